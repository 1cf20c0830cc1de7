#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "thinning/voxel/spill_file.hpp"
#include "thinning/voxel/voxel_key_layout.hpp"
#include "thinning/voxel/voxel_records.hpp"

namespace cloudthin {

// A bucket's records once they no longer fit in memory, in one temporary file: the voxel sums
// it held then, and after them the points that came since, in input order. The file is a list
// of stretches, each saying what it holds and how its keys are written (packed under the layout
// of the time, or as three coordinates), so that the cloud may outgrow a layout while its points
// are on disk: they are brought to the current keys as they are read back.
class spilled_bucket {
  public:
    explicit spilled_bucket(const std::string& folder) : file_(folder) {}

    template <class key_t>
    void append_sums(std::span<const voxel_sums<key_t>> sums,
                     const std::optional<voxel_key_layout>& layout) {
        append(true, layout, sums.data(), sums.size(), sizeof(voxel_sums<key_t>));
    }
    template <class key_t>
    void append_points(std::span<const point_record<key_t>> points,
                       const std::optional<voxel_key_layout>& layout) {
        append(false, layout, points.data(), points.size(), sizeof(point_record<key_t>));
    }

    // Writes out what append_points() holds back.
    void flush();

    std::uint64_t sums_count() const { return count(true); }
    std::uint64_t point_count() const { return count(false); }
    // Bytes in the file and held back.
    std::uint64_t bytes() const { return file_.size() + pending_.size(); }

    // Every record read back with keys of `key_t` under `layout` (packed keys only), the sums
    // in key order and the points in input order. Only after flush().
    template <class key_t>
    void load(std::vector<voxel_sums<key_t>>& sums, std::vector<point_record<key_t>>& points,
              const std::optional<voxel_key_layout>& layout) const {
        sums.clear();
        points.clear();
        sums.reserve(static_cast<std::size_t>(sums_count()));
        points.reserve(static_cast<std::size_t>(point_count()));
        for_each<key_t>(
            layout, [&](const voxel_sums<key_t>& v) { sums.push_back(v); },
            [&](const point_record<key_t>& p) { points.push_back(p); });
    }

    // The same records one at a time, in the order of the file, without holding them.
    template <class key_t, class visit_sums, class visit_point>
    void for_each(const std::optional<voxel_key_layout>& layout, visit_sums&& on_sums,
                  visit_point&& on_point) const {
        for (const stretch& s : stretches_) {
            if (s.sums)
                read_stretch<voxel_sums<key_t>>(s, layout, on_sums);
            else
                read_stretch<point_record<key_t>>(s, layout, on_point);
        }
    }

  private:
    struct stretch {
        bool sums;
        std::optional<voxel_key_layout> layout; // none: three-coordinate keys
        std::uint64_t offset;                   // bytes from the start of the file
        std::uint64_t count;                    // records
    };

    static constexpr std::size_t hold_back_bytes = std::size_t{1} << 17;

    void append(bool sums, const std::optional<voxel_key_layout>& layout, const void* data,
                std::size_t count, std::size_t record_bytes);
    std::uint64_t count(bool sums) const;

    // The same record with another key.
    template <class key_t>
    static voxel_sums<key_t> with_key(const voxel_sums<std::uint64_t>& r, const key_t& key) {
        return {key, r.sum_x, r.sum_y, r.sum_z, r.count};
    }
    template <class key_t>
    static point_record<key_t> with_key(const point_record<std::uint64_t>& r, const key_t& key) {
        return {key, r.x, r.y, r.z};
    }

    // Reads stretch `s` in pieces, converting each record's key to `key_t` under `layout`.
    template <class record_t, class visit>
    void read_stretch(const stretch& s, const std::optional<voxel_key_layout>& layout,
                      visit& on_record) const {
        using key_t = decltype(record_t::key);
        constexpr std::size_t piece = 4096;
        if (!s.layout) {
            // Three-coordinate keys are only ever read back as such.
            if constexpr (std::is_same_v<key_t, voxel_key>) {
                std::vector<record_t> buffer(piece);
                for (std::uint64_t done = 0; done < s.count;) {
                    const auto n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(piece, s.count - done));
                    file_.read(s.offset + done * sizeof(record_t), buffer.data(),
                               n * sizeof(record_t));
                    for (std::size_t i = 0; i < n; ++i)
                        on_record(buffer[i]);
                    done += n;
                }
            }
            return;
        }
        using packed_t = std::conditional_t<std::is_same_v<record_t, voxel_sums<key_t>>,
                                            voxel_sums<std::uint64_t>, point_record<std::uint64_t>>;
        std::vector<packed_t> buffer(piece);
        const bool same_layout = layout == s.layout;
        for (std::uint64_t done = 0; done < s.count;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, s.count - done));
            file_.read(s.offset + done * sizeof(packed_t), buffer.data(), n * sizeof(packed_t));
            for (std::size_t i = 0; i < n; ++i) {
                if constexpr (std::is_same_v<key_t, voxel_key>) {
                    on_record(with_key(buffer[i], s.layout->unpack(buffer[i].key)));
                } else if (same_layout) {
                    on_record(buffer[i]);
                } else {
                    const voxel_key v = s.layout->unpack(buffer[i].key);
                    on_record(with_key(buffer[i], layout->pack(v.ix, v.iy, v.iz)));
                }
            }
            done += n;
        }
    }

    spill_file file_;
    std::vector<stretch> stretches_;
    std::vector<unsigned char> pending_; // appended points not written yet
};

} // namespace cloudthin
