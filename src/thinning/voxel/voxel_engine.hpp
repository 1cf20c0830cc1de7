#pragma once

#include "common/shared_work.hpp"
#include "thinning/voxel/batch_reader.hpp"
#include "thinning/voxel/bucket_cutting.hpp"
#include "thinning/voxel/bucket_directory.hpp"
#include "thinning/voxel/bucket_finishing.hpp"
#include "thinning/voxel/bucket_weighing.hpp"
#include "thinning/voxel/distinct_key_count.hpp"
#include "thinning/voxel/key_order.hpp"
#include "thinning/voxel/point_grid.hpp"
#include "thinning/voxel/record_table.hpp"
#include "thinning/voxel/sorted_runs.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_groups.hpp"
#include "thinning/voxel/voxel_key_layout.hpp"
#include "thinning/voxel/voxel_limits.hpp"
#include "thinning/voxel/voxel_output.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloudthin {

// Sums a cloud's points by voxel as they stream past, in two ways, and chooses between them from
// what the cloud shows:
//
// - While the voxels are few, a hash table keeps each voxel's sums and each point is added to
//   its voxel at once; a batch's voxels are met once each, in key order, so new voxels are
//   appended in sorted runs. This pays while the table stays small.
// - Once the table is large and the points keep finding new voxels (fine cells), a lookup a
//   point would be a random access into gigabytes. The voxels so far then become buckets of
//   key ranges, and points are only appended to their bucket; a bucket whose points have come
//   to half its voxels sorts them and carries its sums on (a bucket's work stays within the
//   bucket), and splits when it holds too many voxels.
//
// When the state would pass the memory budget, every bucket goes to a temporary file and later
// points are appended there: each file is finished in memory when the cloud is read, split into
// smaller files first when it does not fit.
//
// `key_t` is the packed one-word key while the cloud's spans allow it, or the three coordinates.
template <class key_t> class voxel_engine {
    static constexpr bool packed = std::is_same_v<key_t, std::uint64_t>;
    using sums_t = voxel_sums<key_t>;
    using bucket_t = voxel_bucket<key_t>;

  public:
    voxel_engine(std::uint64_t max_points, double voxel_size, voxel_limits limits,
                 std::optional<coordinate_transform> grid)
        : limits_(std::move(limits)), max_points_(max_points), voxel_size_(voxel_size),
          grid_(grid) {
        if constexpr (packed)
            table_.emplace(max_points);
        else
            buckets_.emplace_back(pool_.get());
    }

    // The packed engine's voxels, with three-coordinate keys from now on. Bucket by bucket, so
    // that both forms are held together for one bucket only.
    explicit voxel_engine(voxel_engine<std::uint64_t>&& narrow) requires(!packed)
        : limits_(std::move(narrow.limits_)), max_points_(narrow.max_points_),
          voxel_size_(narrow.voxel_size_), grid_(std::move(narrow.grid_)), added_(narrow.added_),
          spilled_(narrow.spilled_) {
        if (narrow.table_)
            narrow.leave_table();
        // The points' blocks come along as they are.
        pool_ = std::move(narrow.pool_);
        const std::optional<voxel_key_layout> layout = narrow.layout_;
        for (auto& from : narrow.buckets_) {
            bucket_t& to = buckets_.emplace_back(pool_.get());
            if (layout)
                to.low = layout->unpack(from.low);
            to.disk = std::move(from.disk);
            if (from.lowest)
                to.lowest = layout->unpack(*from.lowest);
            if (from.highest)
                to.highest = layout->unpack(*from.highest);
            to.sums.reserve(from.sums.size());
            for (const auto& v : from.sums)
                to.sums.push_back({layout->unpack(v.key), v.sum_x, v.sum_y, v.sum_z, v.count});
            from.sums = {};
            // Points have no keys to convert.
            to.points = std::move(from.points);
        }
        narrow.buckets_.clear();
        if (buckets_.empty())
            buckets_.emplace_back(pool_.get());
        held_bytes_ = 0;
        for (const bucket_t& b : buckets_)
            held_bytes_ += b.held_bytes();
        index_buckets();
    }

    // Adds a batch of at most voxel_groups::max_points points, stored under the grid the engine
    // was made with. With packed keys: false, with nothing added, when the cloud with this batch
    // spans more voxels than one word can tell apart.
    bool add(const voxel_batch& batch) {
        const std::span<const point_xyz> points(batch.points);
        const voxel_coordinates& c = batch.coordinates;
        assert(points.size() == c.size() && points.size() <= voxel_groups::max_points);
        assert(batch.stored.empty() || batch.stored.size() == points.size());
        if constexpr (packed) {
            if (!fit_layout(c.bounds()))
                return false;
        }
        added_ += points.size();
        if (table_) {
            groups_.group(c);
            aggregate(points, c);
            if (table_outgrown())
                leave_table();
        } else {
            // Out of core before the batch when the chunks mapped for its points could pass the
            // budget: under a tight limit the mapping itself would fail.
            if (!spilled_ &&
                held_bytes() + pool_->bytes_to_take(blocks_a_batch_may_take(points.size())) >
                    limits_.memory_budget)
                spill();
            keys_.resize(points.size());
            for (std::size_t i = 0; i < points.size(); ++i)
                keys_[i] = key_of(c.at(0, i), c.at(1, i), c.at(2, i));
            std::span<const stored_point> stored(batch.stored);
            if (!spilled_ && (stored.empty() || !batch.aside.empty())) {
                // A batch read before the engine asked for stored points is stored here; points
                // the grid cannot give back are numbered in the engine's own list.
                renumbered_.resize(points.size());
                if (stored.empty()) {
                    aside_.clear();
                    grid_.store(points, renumbered_.data(), aside_);
                    grid_.take_aside(renumbered_, aside_);
                } else {
                    std::copy(stored.begin(), stored.end(), renumbered_.begin());
                    grid_.take_aside(renumbered_, batch.aside);
                }
                stored = renumbered_;
            }
            distribute(points, stored);
        }
        if (!spilled_ && ++batches_ % batches_to_remeasure == 0) {
            // Sums that outgrow their arrays leave holes in the heap; their pages go back.
            if (!table_)
                ::malloc_trim(0);
            if (limits_.remaining_memory)
                limits_.memory_budget = held_bytes() + limits_.remaining_memory();
        }
        if (!spilled_ && held_bytes() > limits_.memory_budget)
            spill();
        return true;
    }

    // Whether batches are best given stored points: buckets keep them, in memory or in files.
    bool keeps_points() const { return !table_; }

    // The voxels' means in key order; the engine is used up.
    std::unique_ptr<point_stream> means() {
        if (table_) {
            const std::uint64_t count = table_->size();
            return std::make_unique<table_means<sums_t>>(table_->release_records(), run_ends_,
                                                         count);
        }
        if (!spilled_) {
            compactor_.release_scratch();
            finish_in_memory();
            return std::make_unique<bucket_means<key_t>>(std::move(buckets_), std::move(pool_));
        }
        for (bucket_t& b : buckets_)
            b.disk->flush();
        return std::make_unique<spilled_means<key_t>>(
            std::move(buckets_), voxel_keyer<key_t>{voxel_size_, disk_layout()}, limits_);
    }

  private:
    template <class> friend class voxel_engine;

    void finish_in_memory() {
        finish_buckets(buckets_, *pool_, keyer(), limits_.means_to_float32, [&](std::size_t done) {
            // The sums just freed leave holes in the heap: their pages go back.
            if (done % 64 == 0)
                ::malloc_trim(0);
            limits_.show_progress(finishing_phase, done, buckets_.size());
        });
    }

    // The memory the process may still take is asked again every this many batches.
    static constexpr std::uint64_t batches_to_remeasure = 16;

    voxel_keyer<key_t> keyer() const { return {voxel_size_, disk_layout(), &grid_}; }

    // The new blocks `points` points may take: their own room, and one block more for each
    // bucket they reach, whose last block may be full.
    std::uint64_t blocks_a_batch_may_take(std::size_t points) const {
        const std::uint64_t room = (points * sizeof(stored_point) + point_blocks::block_bytes - 1) /
                                   point_blocks::block_bytes;
        return room + std::min<std::uint64_t>(points, buckets_.size());
    }

    // How keys are written to disk now: packed under the current layout, or as coordinates.
    std::optional<voxel_key_layout> disk_layout() const {
        if constexpr (packed)
            return layout_;
        else
            return std::nullopt;
    }

    std::uint64_t held_bytes() const {
        return table_ ? table_->reserved_bytes()
                      : held_bytes_ + pool_->reserved_bytes() + grid_.held_bytes();
    }

    key_t key_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        if constexpr (packed)
            return layout_->pack(ix, iy, iz);
        else
            return voxel_key{ix, iy, iz};
    }

    // Makes the layout cover the batch too: a cloud that outgrows it gets a wider one, and the
    // keys so far are packed again, which keeps every order.
    bool fit_layout(const voxel_bounds& batch) requires packed {
        voxel_bounds bounds = batch;
        bounds.widen(bounds_);
        if (!layout_ || !layout_->covers(bounds)) {
            const std::optional<voxel_key_layout> wider = voxel_key_layout::around(bounds);
            if (!wider)
                return false;
            if (layout_)
                repack(*layout_, *wider);
            layout_ = wider;
        }
        bounds_ = bounds;
        return true;
    }

    void repack(const voxel_key_layout& from, const voxel_key_layout& to) requires packed {
        const auto again = [&](std::uint64_t key) {
            const voxel_key v = from.unpack(key);
            return to.pack(v.ix, v.iy, v.iz);
        };
        if (table_) {
            sums_t* all = table_->records();
            for (std::uint64_t k = 0; k < table_->size(); ++k)
                all[k].key = again(all[k].key);
            table_->rebuild_index();
        }
        // Points on disk keep the layout they were written with.
        for (bucket_t& b : buckets_) {
            b.low = again(b.low);
            if (b.lowest)
                b.lowest = again(*b.lowest);
            if (b.highest)
                b.highest = again(*b.highest);
            // Points have no keys: theirs are worked out under the layout of the time.
            for (sums_t& v : b.sums)
                v.key = again(v.key);
        }
        if (!table_)
            index_buckets();
    }

    void aggregate(std::span<const point_xyz> points, const voxel_coordinates& c) {
        const std::uint32_t* order = groups_.order();
        const auto key_of_group = [&](std::size_t g) {
            const std::uint32_t first = order[groups_.begin(g)];
            return key_of(c.at(0, first), c.at(1, first), c.at(2, first));
        };
        // Each lookup's slot is fetched from memory while the voxels before it are added; the
        // keys and hashes of the lookups on their way are kept in a ring.
        constexpr std::size_t ahead = 16;
        const std::size_t count = groups_.count();
        std::array<key_t, ahead> keys{};
        std::array<std::uint64_t, ahead> hashes{};
        const auto fetch = [&](std::size_t g) {
            keys[g % ahead] = key_of_group(g);
            hashes[g % ahead] = sums_t::hash(keys[g % ahead]);
            table_->prefetch(hashes[g % ahead]);
        };
        for (std::size_t g = 0; g < std::min(ahead, count); ++g)
            fetch(g);
        const std::uint64_t before = table_->size();
        for (std::size_t g = 0; g < count; ++g) {
            const key_t key = keys[g % ahead];
            const std::uint64_t hash = hashes[g % ahead];
            if (g + ahead < count)
                fetch(g + ahead);
            sums_t& v = (*table_)[table_->find_or_add(key, hash)];
            for (std::uint32_t j = groups_.begin(g); j < groups_.begin(g + 1); ++j) {
                const point_xyz& p = points[order[j]];
                v.add(p.x, p.y, p.z);
            }
        }
        // The voxels new to this batch were appended in key order: one sorted run.
        if (table_->size() > before)
            run_ends_.push_back(table_->size());
    }

    // Once the table is large, weighs it: a cloud that keeps finding new voxels (fine cells)
    // leaves it, one whose points come back to the same voxels stays (see voxel_tuning).
    bool table_outgrown() {
        if (table_->reserved_bytes() * 2 > limits_.memory_budget)
            return true;
        // The next batch may bring a new voxel for each of its points.
        if (table_->size() + voxel_groups::max_points > table_->capacity())
            return true;
        const voxel_tuning& tuning = limits_.tuning;
        if (table_->size() < tuning.table_voxels_to_judge_early)
            return false;
        const std::uint64_t came_back = added_ - table_->size();
        if (window_end_ == 0 && came_back * tuning.points_per_return_to_leave_early < added_)
            return true;
        if (table_->size() < tuning.table_voxels_to_weigh)
            return false;
        if (window_end_ == 0) {
            // The first weighing takes the whole cloud so far: fine cells, whose points nearly
            // all started voxels of their own, leave at once instead of filling the table for a
            // window more.
            window_end_ = added_ + tuning.window_points;
            window_voxels_ = table_->size();
            return came_back * tuning.points_per_return_to_leave_at_once < added_;
        }
        if (added_ >= window_end_) {
            const std::uint64_t new_voxels = table_->size() - window_voxels_;
            window_end_ = added_ + tuning.window_points;
            window_voxels_ = table_->size();
            return new_voxels * tuning.points_per_new_voxel_to_stay > tuning.window_points;
        }
        return false;
    }

    // The table's voxels, merged into key order, become buckets of bucket_voxels each.
    void leave_table() {
        const std::uint64_t count = table_->size();
        mapped_memory records = table_->release_records();
        table_.reset();
        sorted_runs<sums_t> merged(static_cast<const sums_t*>(records.data()), run_ends_);
        run_ends_ = {};
        buckets_.clear();
        held_bytes_ = 0;
        for (std::uint64_t done = 0; done < count || buckets_.empty();) {
            bucket_t& b = buckets_.emplace_back(pool_.get());
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(limits_.tuning.bucket_voxels, count - done));
            b.sums.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                b.sums.push_back(merged.peek());
                merged.pop();
            }
            if (n > 0)
                b.low = b.sums.front().key;
            done += n;
            held_bytes_ += b.held_bytes();
            // The records copied into buckets give their pages back as they go: the table and
            // its buckets are never held whole at once.
            merged.for_each_run_taken([&](std::uint64_t first, std::uint64_t end) {
                records.discard(first * sizeof(sums_t), end * sizeof(sums_t));
            });
        }
        index_buckets();
    }

    // Appends each point to the bucket of its key; then lets the buckets that got points carry
    // on their sums, or split, as they need.
    void distribute(std::span<const point_xyz> points, std::span<const stored_point> stored) {
        touched_.clear();
        touched_now_.assign(buckets_.size(), false);
        std::size_t b = 0;
        std::size_t run = 0; // points run .. i - 1 go to bucket b
        for (std::size_t i = 0; i < points.size(); ++i) {
            const key_t& key = keys_[i];
            // Neighbouring points mostly share a bucket.
            if (i == 0 || key < buckets_[b].low ||
                (b + 1 < buckets_.size() && !(key < buckets_[b + 1].low))) {
                const std::size_t found = directory_.find(key);
                if (i == 0 || found != b) {
                    append_run(b, points, stored, run, i);
                    // Each bucket once, however often the batch comes back to it.
                    if (!touched_now_[found]) {
                        touched_now_[found] = true;
                        touched_.push_back(found);
                    }
                    b = found;
                    run = i;
                }
            }
        }
        append_run(b, points, stored, run, points.size());
        if (spilled_) {
            open_ends();
            return;
        }
        std::sort(touched_.begin(), touched_.end());
        const std::size_t bucket_count = buckets_.size();
        bool compacted = false;
        // From the highest bucket down, so that splits leave the lower numbers as they are.
        for (auto t = touched_.rbegin(); t != touched_.rend(); ++t) {
            bucket_t& bucket = buckets_[*t];
            const std::uint64_t held = bucket.points.size();
            if (held <
                std::max<std::uint64_t>(limits_.tuning.points_to_compact, bucket.sums.size() / 2))
                continue;
            if (bucket.compaction_pays) {
                held_bytes_ -= bucket.held_bytes();
                const std::size_t voxels_before = bucket.sums.size();
                compactor_.compact(bucket, keyer());
                compacted = true;
                held_bytes_ += bucket.held_bytes();
                // The points took less room as voxels than they did as points?
                bucket.weighed(static_cast<double>(bucket.sums.size() - voxels_before), held,
                               limits_.tuning);
                if (bucket.sums.size() >= 2 * limits_.tuning.bucket_voxels)
                    split(*t, bucket.sums.size() / limits_.tuning.bucket_voxels);
            } else if (held >= limits_.tuning.points_to_split) {
                // Points that mostly find voxels of their own (fine cells) stay points until the
                // cloud is read; the bucket is cut up so that each piece sorts in the caches.
                // The pieces keep points too: trying again would sort every point once more
                // each time its bucket is cut, for points whose neighbours said it does not pay.
                split(*t, limits_.tuning.split_ways);
            } else if (bucket.points_to_weigh_again != 0 && held >= bucket.points_to_weigh_again) {
                weigh_points(bucket, keyer(), voxel_count_, limits_.tuning);
            }
        }
        if (buckets_.size() != bucket_count)
            index_buckets();
        if (compacted)
            pool_->return_surplus_pages(limits_.tuning.free_point_bytes_to_keep);
    }

    void index_buckets() {
        std::vector<key_t> lows;
        lows.reserve(buckets_.size());
        for (const bucket_t& bucket : buckets_)
            lows.push_back(bucket.low);
        directory_.build(std::move(lows));
    }

    // Appends points `first` .. `end` - 1 of the batch to bucket `b`, stored under the grid, to
    // its file or in memory.
    void append_run(std::size_t b, std::span<const point_xyz> points,
                    std::span<const stored_point> stored, std::size_t first, std::size_t end) {
        if (first == end)
            return;
        bucket_t& bucket = buckets_[b];
        if (bucket.disk) {
            bucket.disk->append_batch(points, stored, first, end);
            for (std::size_t i = first; i < end; ++i)
                bucket.note_key(keys_[i]);
        } else {
            bucket.points.append(stored.data() + first, end - first);
        }
    }

    // A cloud that grows past the keys it had when it went to disk sends every new point to the
    // first or the last file. Once such a file holds what each file held then, the keys beyond
    // those it has get a file of their own, so that it grows no more than the others.
    void open_ends() {
        const std::uint64_t enough = file_bytes_;
        bucket_t& last = buckets_.back();
        if (buckets_.size() >= limits_.max_spill_files)
            return;
        if (last.disk->bytes() > enough && last.highest && *last.highest < highest_key<key_t>()) {
            bucket_t& next = buckets_.emplace_back();
            next.low = key_after(*buckets_[buckets_.size() - 2].highest);
            next.disk = std::make_unique<spilled_bucket>(limits_.spill_folder, grid_.transform());
            index_buckets();
        }
        bucket_t& first = buckets_.front();
        if (first.disk->bytes() > enough && first.lowest &&
            buckets_.size() < limits_.max_spill_files) {
            bucket_t before;
            first.low = *first.lowest;
            before.disk = std::make_unique<spilled_bucket>(limits_.spill_folder, grid_.transform());
            buckets_.insert(buckets_.begin(), std::move(before));
            index_buckets();
        }
    }

    static key_t key_after(const key_t& key) {
        if constexpr (packed) {
            return key + 1;
        } else {
            constexpr auto top = std::numeric_limits<std::int64_t>::max();
            constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
            if (key.iz < top)
                return {key.ix, key.iy, key.iz + 1};
            if (key.iy < top)
                return {key.ix, key.iy + 1, bottom};
            return {key.ix + 1, bottom, bottom};
        }
    }

    // Cuts a bucket into about `pieces` buckets of as many records each, by keys taken from a
    // sample of its own; the points keep their order.
    void split(std::size_t at, std::size_t pieces) {
        bucket_t whole = std::move(buckets_[at]);
        held_bytes_ -= whole.held_bytes();
        std::vector<bucket_t> cut =
            cut_bucket(whole, pieces, *pool_, keyer(), voxel_count_, limits_.tuning);
        for (const bucket_t& piece : cut)
            held_bytes_ += piece.held_bytes();
        buckets_.erase(buckets_.begin() + static_cast<std::ptrdiff_t>(at));
        buckets_.insert(buckets_.begin() + static_cast<std::ptrdiff_t>(at),
                        std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
    }

    // Everything goes to temporary files, neighbouring buckets sharing one, so that each file
    // is likely to fit in memory when it is finished and the files stay few.
    void spill() {
        if (table_)
            leave_table();
        // What a bucket takes on disk and when its file is finished: points as coordinates.
        const auto bytes_of = [](const bucket_t& b) {
            return b.sums.size() * sizeof(sums_t) + b.points.size() * sizeof(point_xyz);
        };
        std::uint64_t held = 1;
        for (const bucket_t& b : buckets_)
            held += bytes_of(b);
        // As many files as the whole cloud will fill when each takes an eighth of the budget,
        // which leaves room to finish one in memory.
        const double whole = static_cast<double>(held) * static_cast<double>(max_points_) /
                             static_cast<double>(std::max<std::uint64_t>(added_, 1));
        const double per_file = std::max(1.0, static_cast<double>(limits_.memory_budget) / 8);
        const auto wanted = static_cast<std::size_t>(
            std::clamp(whole / per_file, 1.0, static_cast<double>(limits_.max_spill_files)));
        const std::uint64_t target = held / wanted + 1;
        file_bytes_ = target;
        for (std::size_t at = buckets_.size(); at-- > 0;)
            if (bytes_of(buckets_[at]) > target)
                split(at, static_cast<std::size_t>(bytes_of(buckets_[at]) / target + 1));
        const std::optional<voxel_key_layout> layout = disk_layout();
        const voxel_keyer<key_t> keyer = this->keyer();
        // Neighbouring buckets share a file; file f takes buckets first_bucket[f] on.
        std::vector<bucket_t> files;
        std::vector<std::size_t> first_bucket;
        std::uint64_t in_file = 0;
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            const std::uint64_t bytes = bytes_of(buckets_[i]);
            if (files.empty() || (in_file > 0 && in_file + bytes > target &&
                                  files.size() < limits_.max_spill_files)) {
                bucket_t& f = files.emplace_back();
                f.low = buckets_[i].low;
                f.disk = std::make_unique<spilled_bucket>(limits_.spill_folder, grid_.transform());
                first_bucket.push_back(i);
                in_file = 0;
            }
            in_file += bytes;
        }
        first_bucket.push_back(buckets_.size());
        // The files are written side by side: copying the points into their pages is most of
        // the work of this moment, and each file's is work for one core.
        share_work(limits_.file_threads(), files.size(), [&](std::size_t f, std::size_t) {
            bucket_t& file = files[f];
            std::vector<point_xyz> coordinates;
            std::vector<key_t> keys;
            for (std::size_t i = first_bucket[f]; i < first_bucket[f + 1]; ++i) {
                bucket_t& b = buckets_[i];
                file.disk->append_sums(std::span<const sums_t>(b.sums), layout);
                for (const sums_t& v : b.sums)
                    file.note_key(v.key);
                b.sums = {};
                for (std::size_t k = 0; k < b.points.block_count(); ++k) {
                    const std::span<const stored_point> block(b.points.block(k),
                                                              b.points.points_in_block(k));
                    coordinates.resize(block.size());
                    keys.resize(block.size());
                    grid_.points(block, coordinates.data());
                    file.disk->append_batch(coordinates, block, 0, block.size());
                    keyer.keys(std::span<const point_xyz>(coordinates), keys.data());
                    for (const key_t& key : keys)
                        file.note_key(key);
                }
                b.points.clear();
            }
        });
        // No point in memory refers to those kept aside any more.
        grid_.forget_aside();
        buckets_ = std::move(files);
        pool_->trim();
        index_buckets();
        held_bytes_ = 0;
        compactor_.release_scratch();
        spilled_ = true;
    }

    voxel_limits limits_;
    std::uint64_t max_points_;
    double voxel_size_;
    point_grid grid_; // of the points in buckets in memory
    std::uint64_t added_ = 0;
    std::uint64_t batches_ = 0;
    bool spilled_ = false;
    std::optional<voxel_key_layout> layout_; // packed keys only
    voxel_bounds bounds_;                    // of the voxel coordinates added so far

    // Slots of 32 bits: half the index of 64-bit slots, with fewer bits of the hash in each to
    // tell other records apart; the table is left before its records outnumber the slots' room.
    std::optional<record_table<sums_t, std::uint32_t>> table_;
    std::vector<std::uint64_t> run_ends_; // of the table's sorted runs
    std::uint64_t window_end_ = 0;        // of the window of points the table is weighed over
    std::uint64_t window_voxels_ = 0;     // the table's size when the window began

    std::unique_ptr<block_pool> pool_ = std::make_unique<block_pool>(point_blocks::block_bytes);
    std::vector<bucket_t> buckets_; // once the table is left, in key order
    bucket_directory<key_t> directory_;
    std::uint64_t held_bytes_ = 0; // by the sums of the buckets in memory
    std::uint64_t file_bytes_ = 0; // what each file got when the buckets went to disk

    voxel_groups groups_;
    distinct_key_count voxel_count_;       // of the points of a bucket being weighed
    std::vector<key_t> keys_;              // per point of the batch, once the table is left
    std::vector<stored_point> renumbered_; // a batch's stored points, made or renumbered here
    std::vector<point_xyz> aside_;         // what the grid could not store of such a batch
    std::vector<std::size_t> touched_;     // buckets the batch added points to, each once
    std::vector<bool> touched_now_;        // per bucket: whether touched_ has it
    bucket_compactor<key_t> compactor_;
};

} // namespace cloudthin
