#pragma once

#include "common/float32_rounding.hpp"
#include "common/mapped_memory.hpp"
#include "common/overwritten_vector.hpp"
#include "common/point_stream.hpp"
#include "common/shared_work.hpp"
#include "thinning/voxel/background_job.hpp"
#include "thinning/voxel/key_order.hpp"
#include "thinning/voxel/point_blocks.hpp"
#include "thinning/voxel/sorted_runs.hpp"
#include "thinning/voxel/spill_file.hpp"
#include "thinning/voxel/spilled_bucket.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"
#include "thinning/voxel/voxel_limits.hpp"
#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <malloc.h>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloudthin {

inline constexpr std::size_t means_per_block = 65536;

// The steps after reading, as a progress line names them.
inline constexpr std::string_view finishing_phase = "整理体素";
inline constexpr std::string_view writing_phase = "输出体素";

// The means of a table's voxels, whose records lie in sorted runs, merged into key order as the
// writer asks for them.
template <class sums_t> class table_means final : public point_stream {
  public:
    table_means(mapped_memory records, const std::vector<std::uint64_t>& run_ends,
                std::uint64_t count)
        : records_(std::move(records)),
          runs_(static_cast<const sums_t*>(records_.data()), run_ends), count_(count) {}

    std::uint64_t size() const override { return count_; }

    std::span<const point_xyz> next() override {
        block_.clear();
        while (block_.size() < means_per_block && runs_.left() > 0) {
            block_.push_back(runs_.peek().mean());
            runs_.pop();
        }
        return block_;
    }

  private:
    mapped_memory records_;
    sorted_runs<sums_t> runs_;
    std::uint64_t count_;
    std::vector<point_xyz> block_;
};

// The means of buckets finished in memory, bucket after bucket; each bucket's memory goes once
// its means are out.
template <class key_t> class bucket_means final : public point_stream {
  public:
    bucket_means(std::vector<voxel_bucket<key_t>> buckets, std::unique_ptr<block_pool> pool)
        : pool_(std::move(pool)), buckets_(std::move(buckets)) {
        for (const auto& b : buckets_) {
            count_ += b.mean_count();
            if (b.float_means) {
                if (!rounding_)
                    rounding_.emplace();
                rounding_->then(b.rounding);
            }
        }
        pool_->return_free_pages();
    }

    std::uint64_t size() const override { return count_; }
    std::optional<float32_rounding> rounded_to_float32() const override { return rounding_; }

    std::span<const point_xyz> next() override {
        while (bucket_ < buckets_.size()) {
            voxel_bucket<key_t>& b = buckets_[bucket_];
            if (at_ == b.mean_count()) {
                b.sums = {};
                b.block_means.reset();
                b.float_block_means.reset();
                // The sums just freed leave holes in the heap: their pages go back, for the
                // output's file pages to take.
                if (bucket_ % 64 == 63)
                    ::malloc_trim(0);
                ++bucket_;
                at_ = 0;
                continue;
            }
            // Means in blocks are handed on where they lie; means over sums are copied out.
            if (b.block_means) {
                const std::span<const point_xyz> block = b.block_means->block_from(at_);
                at_ += block.size();
                return block;
            }
            if (b.float_block_means) {
                const std::span<const float_mean> block = b.float_block_means->block_from(at_);
                at_ += block.size();
                block_.resize(block.size());
                for (std::size_t i = 0; i < block.size(); ++i)
                    block_[i] = widened(block[i]);
                return block_;
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(means_per_block, b.mean_count() - at_));
            block_.resize(n);
            b.copy_means_from_sums(at_, n, block_.data());
            at_ += n;
            return block_;
        }
        return {};
    }

  private:
    std::unique_ptr<block_pool> pool_; // holds the blocks of the means
    std::vector<voxel_bucket<key_t>> buckets_;
    std::uint64_t count_ = 0;
    std::size_t bucket_ = 0;
    std::uint64_t at_ = 0;
    std::vector<point_xyz> block_;
    std::optional<float32_rounding> rounding_; // when the means are float32
};

// The means of buckets on disk. Each file is finished in memory in turn: read back, its points
// sorted by key and carried into its sums. A file too large for that is first split by key
// ranges into smaller files, and a file of a single voxel is summed as it is read. The count
// must be known before the first mean. For an output that keeps float32 only, each file's
// means go, narrowed, to a temporary file of means as the file is finished (and the file goes),
// and are read back from there as they are asked for: 12 bytes a voxel cost less than
// finishing every file again. Exact means would take 24, more than the points' own files (12
// bytes a point): for them the files are finished twice, once to count their voxels and again
// as the means are asked for.
template <class key_t> class spilled_means final : public point_stream {
  public:
    spilled_means(std::vector<voxel_bucket<key_t>> buckets, voxel_keyer<key_t> keyer,
                  voxel_limits limits)
        : keyer_(std::move(keyer)), limits_(std::move(limits)) {
        // The buckets' memory is free again.
        if (limits_.remaining_memory)
            limits_.memory_budget = limits_.remaining_memory();
        if (limits_.means_to_float32)
            rounding_.emplace();
        for (auto& b : buckets)
            parts_.push_back({std::move(b.disk), false});
        buckets.clear();
        for (std::size_t i = 0; i < parts_.size();) {
            part& p = parts_[i];
            // With no descriptors left for pieces, a file is finished as it is, budget or not.
            // Files finished count too: under a budget too small for any file, splitting only
            // while files are open would end at a file for every voxel.
            if (!p.one_voxel && !fits(*p.disk) && parts_.size() + 2 <= limits_.max_spill_files) {
                std::vector<part> pieces = split(*p.disk);
                if (pieces.size() == 1) {
                    p.one_voxel = true;
                } else {
                    parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(i));
                    parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(i),
                                  std::make_move_iterator(pieces.begin()),
                                  std::make_move_iterator(pieces.end()));
                }
                continue;
            }
            if (rounding_) {
                means_of(p, narrowed_means_);
                // The file's descriptor is free for the file of means.
                p.disk.reset();
                keep(narrowed_means_);
                count_ += narrowed_means_.size();
            } else {
                count_ += p.one_voxel ? 1 : finish<point_xyz>(*p.disk, nullptr);
            }
            ++i;
            limits_.show_progress(finishing_phase, i, parts_.size());
        }
        if (rounding_) {
            means_written_.wait();
            // Nothing is finished again: the memory goes back for the output's file pages to
            // take (see next_kept).
            parts_.clear();
            narrowed_means_ = {};
            piece_rounding_ = {};
            sums_ = {};
            points_ = {};
            order_.release_scratch();
            ::malloc_trim(0);
        }
    }

    std::uint64_t size() const override { return count_; }
    std::optional<float32_rounding> rounded_to_float32() const override { return rounding_; }

    std::span<const point_xyz> next() override {
        if (rounding_)
            return next_kept();
        while (at_ == means_.size() && part_ < parts_.size()) {
            at_ = 0;
            part& p = parts_[part_++];
            means_of(p, means_);
            p.disk.reset();
            limits_.show_progress(writing_phase, part_, parts_.size());
        }
        const std::size_t n = std::min(means_per_block, means_.size() - at_);
        const std::span<const point_xyz> block(means_.data() + at_, n);
        at_ += n;
        return block;
    }

  private:
    struct part {
        std::unique_ptr<spilled_bucket> disk;
        bool one_voxel;
    };

    // A file is finished in memory holding its records, their order and the sums carried on.
    bool fits(const spilled_bucket& disk) const {
        return disk.bytes() * 3 <= limits_.memory_budget &&
               disk.point_count() < (std::uint64_t{1} << 32);
    }

    // The file's voxels in key order: their count, and when `out` is given their means in
    // place of what it held, as coordinates or narrowed to float32 (`float_mean`, what that
    // cost noted in `rounding_` as if in key order). One file at a time takes the cores: its
    // keys, its sort and its sums in pieces of their own, in room made before the threads start.
    template <class mean_t>
    std::uint64_t finish(const spilled_bucket& disk, overwritten_vector<mean_t>* out) {
        std::vector<voxel_sums<key_t>>& sums = sums_;
        overwritten_vector<point_xyz>& points = points_;
        const unsigned threads = limits_.file_threads();
        disk.load(sums, points, keyer_.layout, threads);
        constexpr std::size_t points_a_piece = 65536;
        key_order<key_t>& order = order_;
        order.sort(
            points.size(),
            [&](key_t* keys) {
                share_work(threads, (points.size() + points_a_piece - 1) / points_a_piece,
                           [&](std::size_t k, std::size_t) {
                               const std::size_t first = k * points_a_piece;
                               const std::size_t n =
                                   std::min(points_a_piece, points.size() - first);
                               keyer_.keys(std::span<const point_xyz>(points.data() + first, n),
                                           keys + first);
                           });
            },
            threads);
        return order.with_sorted([&](const auto& sorted) -> std::uint64_t {
            const folding_pieces pieces(sums, sorted, 4 * std::size_t{threads});
            const auto prefix_of = [&](std::size_t k) {
                return pieces.prefix_of(k, std::span<const voxel_sums<key_t>>(sums));
            };
            const auto sorted_of = [&](std::size_t k) { return pieces.sorted_of(k, sorted); };
            std::vector<std::uint64_t> voxels(pieces.size());
            share_work(threads, pieces.size(), [&](std::size_t k, std::size_t) {
                voxels[k] = folded_voxels(prefix_of(k), sorted_of(k));
            });
            std::uint64_t count = 0;
            for (std::uint64_t& v : voxels)
                count += std::exchange(v, count); // from now on: where piece k's means begin
            if (!out)
                return count;
            // The means before may still be on their way to the file of means.
            means_written_.wait();
            out->resize(static_cast<std::size_t>(count));
            constexpr bool narrowing = std::is_same_v<mean_t, float_mean>;
            // Each piece notes what its narrowing cost; taken in in piece order, that is as
            // narrowing the means one by one in key order would have noted it.
            if constexpr (narrowing)
                piece_rounding_.assign(pieces.size(), {});
            share_work(threads, pieces.size(), [&](std::size_t k, std::size_t) {
                mean_t* to = out->data() + voxels[k];
                fold_points(prefix_of(k), sorted_of(k), points, [&](const voxel_sums<key_t>& v) {
                    if constexpr (narrowing)
                        *to++ = narrowed(v.mean(), piece_rounding_[k]);
                    else
                        *to++ = v.mean();
                });
            });
            if constexpr (narrowing)
                for (const float32_rounding& r : piece_rounding_)
                    rounding_->then(r);
            return count;
        });
    }

    // The means of part `p`'s voxels in key order, as `finish` makes them, in place of what
    // `means` held.
    template <class mean_t> void means_of(const part& p, overwritten_vector<mean_t>& means) {
        if (!p.one_voxel) {
            finish(*p.disk, &means);
            return;
        }
        const point_xyz mean = sum_one_voxel(*p.disk).mean();
        means_written_.wait();
        means.clear();
        if constexpr (std::is_same_v<mean_t, float_mean>)
            means.push_back(narrowed(mean, *rounding_));
        else
            means.push_back(mean);
    }

    // Appends a file's means, narrowed and in key order, to the file of means: on a thread of
    // its own while the next file is read back and sorted, which leave the means alone. Copying
    // them into the file's pages is work for one core, which the other cores waited on (at 1 cm
    // on 100 M points under a 1 GiB limit, 1.2 GB of means).
    void keep(const overwritten_vector<float_mean>& means) {
        if (means.empty())
            return;
        // Made once the first file is finished and closed: it takes that file's descriptor.
        if (!means_file_)
            means_file_.emplace(limits_.spill_folder);
        means_written_.start([this, &means] {
            means_file_->append(means.data(), means.size() * sizeof(float_mean));
        });
    }

    // The next block of the means kept in the file of means, widened back. The block after it
    // is read on a thread of its own while this one is written out: copying the means from the
    // file's pages and writing the output's are each work for one core.
    std::span<const point_xyz> next_kept() {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(means_per_block, count_ - given_));
        block_.resize(n);
        if (n == 0)
            return block_;
        if (given_ == 0)
            read_kept(0, n, floats_ahead_);
        means_read_.wait();
        floats_.swap(floats_ahead_);
        // The means read are not read again. Their pages go back as the output's are written,
        // which then take memory just used instead of pages the kernel must fetch anew (on a
        // virtual machine several times the cost of the copy into them).
        means_file_->forget_before((given_ + n) * sizeof(float_mean));
        const std::uint64_t after = given_ + n;
        const auto next_n =
            static_cast<std::size_t>(std::min<std::uint64_t>(means_per_block, count_ - after));
        if (next_n > 0)
            means_read_.start([this, after, next_n] { read_kept(after, next_n, floats_ahead_); });
        for (std::size_t i = 0; i < n; ++i)
            block_[i] = widened(floats_[i]);
        given_ = after;
        limits_.show_progress(writing_phase, given_, count_);
        return block_;
    }

    // Means `first` .. `first + n` - 1 of the file of means, into `out`.
    void read_kept(std::uint64_t first, std::size_t n, std::vector<float_mean>& out) const {
        out.resize(n);
        means_file_->read(first * sizeof(float_mean), out.data(), n * sizeof(float_mean));
    }

    voxel_sums<key_t> sum_one_voxel(const spilled_bucket& disk) const {
        voxel_sums<key_t> v{};
        disk.for_each<key_t>(
            keyer_.layout, [&](const voxel_sums<key_t>& s) { v = s; },
            [&](const point_xyz& p) { v.add(p.x, p.y, p.z); });
        return v;
    }

    // Splits a file by key ranges taken from a sample of its keys, the highest key in a piece
    // of its own, so that every piece is smaller than the file. One piece when the file holds
    // a single voxel.
    std::vector<part> split(const spilled_bucket& disk) {
        const std::uint64_t records = disk.sums_count() + disk.point_count();
        const std::uint64_t stride = std::max<std::uint64_t>(1, records / 4096);
        std::vector<key_t> sample;
        std::optional<key_t> low;
        std::optional<key_t> high;
        std::uint64_t seen = 0;
        const auto look = [&](const key_t& key) {
            if (!low || key < *low)
                low = key;
            if (!high || *high < key)
                high = key;
            if (seen++ % stride == 0)
                sample.push_back(key);
        };
        disk.for_each<key_t>(
            keyer_.layout, [&](const voxel_sums<key_t>& v) { look(v.key); },
            [&](const point_xyz& p) { look(keyer_(p)); });
        if (!(*low < *high))
            return std::vector<part>(1);

        const std::uint64_t wanted_pieces =
            disk.bytes() * 3 / std::max<std::uint64_t>(limits_.memory_budget, 1) * 2 + 2;
        // The file splits into at most `pieces` + 1 pieces, and goes itself.
        const std::size_t room = limits_.max_spill_files - parts_.size();
        const auto pieces = static_cast<std::size_t>(std::min<std::uint64_t>(wanted_pieces, room));
        std::sort(sample.begin(), sample.end());
        std::vector<key_t> bounds; // piece k holds keys from bounds[k - 1] below bounds[k]
        for (std::size_t k = 1; k < pieces; ++k) {
            const key_t& b = sample[k * sample.size() / pieces];
            if (*low < b && b < *high && (bounds.empty() || bounds.back() < b))
                bounds.push_back(b);
        }
        bounds.push_back(*high);

        std::vector<part> out(bounds.size() + 1);
        for (part& p : out)
            p.disk = std::make_unique<spilled_bucket>(limits_.spill_folder, disk.grid());
        const auto piece_of = [&](const key_t& key) -> spilled_bucket& {
            const auto at = std::upper_bound(bounds.begin(), bounds.end(), key) - bounds.begin();
            return *out[static_cast<std::size_t>(at)].disk;
        };
        const coordinate_transform& grid = disk.grid();
        disk.for_each_as_written<key_t>(
            keyer_.layout,
            [&](const voxel_sums<key_t>& v) {
                piece_of(v.key).append_sums(std::span<const voxel_sums<key_t>>(&v, 1),
                                            keyer_.layout);
            },
            [&](const point_xyz& p) {
                piece_of(keyer_(p)).append_points(std::span<const point_xyz>(&p, 1));
            },
            [&](const stored_point& s) {
                piece_of(keyer_(grid.apply(s.x, s.y, s.z)))
                    .append_stored(std::span<const stored_point>(&s, 1));
            });
        std::erase_if(out, [](part& p) {
            p.disk->flush();
            return p.disk->bytes() == 0;
        });
        return out;
    }

    voxel_keyer<key_t> keyer_;
    voxel_limits limits_;
    std::vector<part> parts_;
    std::uint64_t count_ = 0;
    overwritten_vector<point_xyz> means_; // a file's
    std::size_t part_ = 0;                // the next file to give the means of, and where in means_
    std::size_t at_ = 0;
    // For float32 means: a file's on their way to the file they are kept in, what narrowing
    // them cost (all of them, and each piece of a file's), the ones being given back and how
    // many were.
    overwritten_vector<float_mean> narrowed_means_;
    std::optional<spill_file> means_file_;
    std::optional<float32_rounding> rounding_;
    std::vector<float32_rounding> piece_rounding_;
    background_job means_written_; // the last file's means on their way to the file of means
    std::vector<float_mean> floats_;
    std::vector<float_mean> floats_ahead_; // the next block, read while this one is written
    background_job means_read_;
    std::uint64_t given_ = 0;
    std::vector<point_xyz> block_;
    // A file's records and their order, kept from one file to the next: arrays this large are
    // mapped afresh each time they are made, and fresh pages are slow to come by on a virtual
    // machine (100 M points at 5 cm under a 1 GiB limit, when each of 22 files was finished
    // twice: 9.6 s and 3.7 s of system time, against 15.3 s and 8.5 s with arrays made for each
    // file).
    std::vector<voxel_sums<key_t>> sums_;
    overwritten_vector<point_xyz> points_;
    key_order<key_t> order_;
};

} // namespace cloudthin
