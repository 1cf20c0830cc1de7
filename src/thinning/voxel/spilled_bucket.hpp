#pragma once

#include "common/coordinate_transform.hpp"
#include "common/overwritten_vector.hpp"
#include "common/shared_work.hpp"
#include "thinning/voxel/point_grid.hpp"
#include "thinning/voxel/spill_file.hpp"
#include "thinning/voxel/voxel_key_layout.hpp"
#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace cloudthin {

// A bucket's records once they no longer fit in memory, in one temporary file: the voxel sums
// it held then, and after them the points that came since, in input order. The file is a list
// of stretches, each saying what it holds and, for sums, how their keys are written (packed
// under the layout of the time, or as three coordinates), so that the cloud may outgrow a layout
// while its sums are on disk: they are brought to the current keys as they are read back.
// Points are written without keys, which are worked out again from them: as the three integers
// the cloud's grid makes them from (12 bytes), or whole where no integers give them back.
class spilled_bucket {
  public:
    spilled_bucket(const std::string& folder, const coordinate_transform& grid)
        : file_(folder), grid_(grid) {}

    template <class key_t>
    void append_sums(std::span<const voxel_sums<key_t>> sums,
                     const std::optional<voxel_key_layout>& layout) {
        append(kind::sums, layout, sums.data(), sums.size(), sizeof(voxel_sums<key_t>));
    }
    void append_points(std::span<const point_xyz> points) {
        append(kind::points, std::nullopt, points.data(), points.size(), sizeof(point_xyz));
    }
    // Points made by the grid from these integers (none kept aside).
    void append_stored(std::span<const stored_point> points) {
        append(kind::stored, std::nullopt, points.data(), points.size(), sizeof(stored_point));
    }
    // Points `first` .. `end` - 1 of a batch: those it stored as integers under the grid as
    // such, the ones kept aside whole (all of them when it stored none).
    void append_batch(std::span<const point_xyz> points, std::span<const stored_point> stored,
                      std::size_t first, std::size_t end);

    // Writes out what the appends hold back.
    void flush();

    const coordinate_transform& grid() const { return grid_; }
    std::uint64_t sums_count() const { return sums_count_; }
    std::uint64_t point_count() const { return point_count_; }
    // Bytes of the records as they are read back, a point as its coordinates: what finishing
    // the file in memory holds of them.
    std::uint64_t bytes() const { return loaded_bytes_; }

    // Every record read back, the sums with keys of `key_t` under `layout` (packed keys only)
    // in key order and the points in input order, the points in pieces on up to `threads`
    // threads: reading the file is copying from the page cache, which both cores do faster.
    // Only after flush().
    template <class key_t>
    void load(std::vector<voxel_sums<key_t>>& sums, overwritten_vector<point_xyz>& points,
              const std::optional<voxel_key_layout>& layout, unsigned threads = 1) const {
        sums.clear();
        sums.reserve(static_cast<std::size_t>(sums_count()));
        const auto keep_sums = [&](const voxel_sums<key_t>& v) { sums.push_back(v); };
        for (const stretch& s : stretches_)
            if (s.holds == kind::sums)
                read_sums<key_t>(s, layout, keep_sums);
        points.resize(static_cast<std::size_t>(point_count()));
        const std::vector<piece_of_points> pieces = point_pieces();
        share_work(threads, pieces.size(), [&](std::size_t k, std::size_t) {
            read_piece(pieces[k], points.data() + pieces[k].at);
        });
    }

    // The same records one at a time, in the order of the file, without holding them.
    template <class key_t, class visit_sums, class visit_point>
    void for_each(const std::optional<voxel_key_layout>& layout, visit_sums&& on_sums,
                  visit_point&& on_point) const {
        for_each_as_written<key_t>(layout, on_sums, on_point, [&](const stored_point& p) {
            on_point(grid_.apply(p.x, p.y, p.z));
        });
    }

    // The same, the points written as integers given as such.
    template <class key_t, class visit_sums, class visit_point, class visit_stored>
    void for_each_as_written(const std::optional<voxel_key_layout>& layout, visit_sums&& on_sums,
                             visit_point&& on_point, visit_stored&& on_stored) const {
        for (const stretch& s : stretches_) {
            if (s.holds == kind::sums)
                read_sums<key_t>(s, layout, on_sums);
            else if (s.holds == kind::points)
                read_records<point_xyz>(s, on_point);
            else
                read_records<stored_point>(s, on_stored);
        }
    }

  private:
    enum class kind { sums, points, stored };

    struct stretch {
        kind holds;
        std::optional<voxel_key_layout> layout; // of sums; none: three-coordinate keys
        std::uint64_t offset;                   // bytes from the start of the file
        std::uint64_t count;                    // records
    };

    static constexpr std::size_t hold_back_bytes = std::size_t{1} << 17;

    void append(kind holds, const std::optional<voxel_key_layout>& layout, const void* data,
                std::size_t count, std::size_t record_bytes);

    // Records `first` .. `first + count` - 1 of a stretch of points, which go to point `at` on.
    struct piece_of_points {
        const stretch* from;
        std::uint64_t first;
        std::size_t count;
        std::size_t at;
    };
    std::vector<piece_of_points> point_pieces() const;
    void read_piece(const piece_of_points& part, point_xyz* out) const;

    static constexpr std::size_t piece = 4096; // records read at a time

    // Reads stretch `s` as records of `record_t`, as they were written.
    template <class record_t, class visit>
    void read_records(const stretch& s, visit& on_record) const {
        std::vector<record_t> buffer(piece);
        for (std::uint64_t done = 0; done < s.count;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, s.count - done));
            file_.read(s.offset + done * sizeof(record_t), buffer.data(), n * sizeof(record_t));
            for (std::size_t i = 0; i < n; ++i)
                on_record(buffer[i]);
            done += n;
        }
    }

    // Reads the sums of stretch `s`, converting each key to `key_t` under `layout`.
    template <class key_t, class visit>
    void read_sums(const stretch& s, const std::optional<voxel_key_layout>& layout,
                   visit& on_sums) const {
        if (!s.layout) {
            // Three-coordinate keys are only ever read back as such.
            if constexpr (std::is_same_v<key_t, voxel_key>)
                read_records<voxel_sums<voxel_key>>(s, on_sums);
            return;
        }
        const bool same_layout = layout == s.layout;
        const auto convert = [&](const voxel_sums<std::uint64_t>& v) {
            const voxel_key key = s.layout->unpack(v.key);
            if constexpr (std::is_same_v<key_t, voxel_key>) {
                on_sums(voxel_sums<voxel_key>{key, v.sum_x, v.sum_y, v.sum_z, v.count});
            } else if (same_layout) {
                on_sums(v);
            } else {
                on_sums(voxel_sums<std::uint64_t>{layout->pack(key.ix, key.iy, key.iz), v.sum_x,
                                                  v.sum_y, v.sum_z, v.count});
            }
        };
        read_records<voxel_sums<std::uint64_t>>(s, convert);
    }

    spill_file file_;
    coordinate_transform grid_;
    std::vector<stretch> stretches_;
    std::vector<unsigned char> pending_; // appended records not written yet
    std::uint64_t sums_count_ = 0;
    std::uint64_t point_count_ = 0;
    std::uint64_t loaded_bytes_ = 0;
};

} // namespace cloudthin
