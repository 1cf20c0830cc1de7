#include "thinning/voxel_sampling.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "thinning/format_param.hpp"
#include "thinning/mapped_memory.hpp"
#include "thinning/radix_sort_in_place.hpp"
#include "thinning/voxel_table.hpp"

namespace cloudthin {
namespace {

// -2^63 is an int64, 2^63 is not; a nan fails both tests.
bool floor_fits_int64(double quotient) { return quotient >= -0x1p63 && quotient < 0x1p63; }

// floor(quotient) for a quotient that passed floor_fits_int64, without a library call:
// truncation rounds up below zero, so step back to the floor.
std::int64_t floor_to_int64(double quotient) {
    auto voxel = static_cast<std::int64_t>(quotient);
    voxel -= static_cast<double>(voxel) > quotient ? 1 : 0;
    return voxel;
}

// The error for a point that has no voxel coordinate; `number` counts from 1.
[[noreturn]] void throw_no_voxel(const point_xyz& p, std::uint64_t number, double voxel_size) {
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
        throw error("第 " + std::to_string(number) + " 个点的坐标是 nan, 无法确定所属体素");
    for (const double c : {p.x, p.y, p.z})
        if (!floor_fits_int64(c / voxel_size))
            throw error("体素坐标无法表示为 64 位整数: 坐标 " + format_param(c) + " ÷ 体素大小 " +
                        format_param(voxel_size));
    throw error("体素坐标无法确定"); // not reached: the caller saw a coordinate fail
}

// The entries as records for the in-place radix sort: the key fields are the voxel
// coordinates as offsets from the lowest occupied one, which order as the signed values do.
struct entry_records {
    voxel_entry* entries;
    std::size_t count;
    std::array<std::int64_t, 3> low;
    std::array<unsigned, 3> bits;

    using value = voxel_entry;
    std::size_t size() const { return count; }
    value get(std::size_t at) const { return entries[at]; }
    void set(std::size_t at, const value& v) { entries[at] = v; }
    unsigned field_count() const { return 3; }
    unsigned field_bits(unsigned field) const { return bits[field]; }
    std::uint64_t field(const value& v, unsigned field) const {
        const std::int64_t c = field == 0 ? v.key.ix : field == 1 ? v.key.iy : v.key.iz;
        return static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(low[field]);
    }

    static point_xyz mean(const voxel_entry& e) {
        const auto count = static_cast<double>(e.count);
        return {e.sum_x / count, e.sum_y / count, e.sum_z / count};
    }
};

// A voxel's mean with its three offsets packed into one word, x highest, when they fit: the
// records to sort shrink from 56 to 32 bytes and compare on one field.
struct packed_mean {
    std::uint64_t key;
    point_xyz mean;
};
static_assert(sizeof(packed_mean) == 32);

struct packed_records {
    packed_mean* records;
    std::size_t count;
    unsigned bits;

    using value = packed_mean;
    std::size_t size() const { return count; }
    value get(std::size_t at) const { return records[at]; }
    void set(std::size_t at, const value& v) { records[at] = v; }
    unsigned field_count() const { return 1; }
    unsigned field_bits(unsigned) const { return bits; }
    std::uint64_t field(const value& v, unsigned) const { return v.key; }

    static point_xyz mean(const packed_mean& r) { return r.mean; }
};

// Replaces each entry by its packed record, front to back: record k ends where entry k ends at
// the latest, so no entry is overwritten before it is read.
void pack_entries(mapped_memory& memory, std::uint64_t count,
                  const std::array<std::int64_t, 3>& low, const std::array<unsigned, 3>& bits) {
    auto* bytes = static_cast<std::byte*>(memory.data());
    // An axis of a single voxel has offset 0, so its shift does not matter, but it must stay
    // below 64 even when the other axes fill the word.
    const unsigned x_shift = bits[0] == 0 ? 0 : bits[1] + bits[2];
    const unsigned y_shift = bits[1] == 0 ? 0 : bits[2];
    for (std::uint64_t k = 0; k < count; ++k) {
        voxel_entry e;
        std::memcpy(&e, bytes + k * sizeof e, sizeof e);
        const auto offset = [&](std::int64_t c, std::size_t axis) {
            return static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(low[axis]);
        };
        const packed_mean r{offset(e.key.ix, 0) << x_shift | offset(e.key.iy, 1) << y_shift |
                                offset(e.key.iz, 2),
                            entry_records::mean(e)};
        std::memcpy(bytes + k * sizeof r, &r, sizeof r);
    }
    memory.resize(count * sizeof(packed_mean));
}

// The means of the sorted records, copied out a block at a time as they are asked for.
template <class records> class voxel_means_stream final : public point_stream {
  public:
    voxel_means_stream(mapped_memory memory, std::uint64_t count)
        : memory_(std::move(memory)), count_(count),
          block_(static_cast<std::size_t>(std::min<std::uint64_t>(count, block_points))) {}

    std::uint64_t size() const override { return count_; }

    std::span<const point_xyz> next() override {
        const auto* rows = static_cast<const typename records::value*>(memory_.data());
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), count_ - next_));
        for (std::size_t i = 0; i < n; ++i)
            block_[i] = records::mean(rows[next_ + i]);
        next_ += n;
        return {block_.data(), n};
    }

  private:
    static constexpr std::uint64_t block_points = 65536;

    mapped_memory memory_;
    std::uint64_t count_;
    std::uint64_t next_ = 0;
    std::vector<point_xyz> block_;
};

template <class slot_t>
std::unique_ptr<point_stream> average_voxels(point_stream& points, double voxel_size) {
    voxel_table<slot_t> table(points.size());

    // Voxel coordinates go a batch ahead of the lookups, so that each lookup's slot can be
    // fetched from memory while earlier points are added.
    constexpr std::size_t batch = 256;
    constexpr std::size_t ahead = 16;
    std::array<voxel_key, batch> keys;
    std::array<std::uint64_t, batch> hashes;

    // Consecutive points mostly share a voxel: the last one is checked before any lookup.
    voxel_key last_key{};
    std::uint64_t last_entry = 0;
    bool has_last = false;
    std::uint64_t position = 0; // of the first point of the block
    for (auto block = points.next(); !block.empty(); block = points.next()) {
        for (std::size_t first = 0; first < block.size(); first += batch) {
            const std::size_t n = std::min(batch, block.size() - first);
            const point_xyz* p = block.data() + first;
            bool fits = true;
            for (std::size_t i = 0; i < n; ++i) {
                const double qx = p[i].x / voxel_size;
                const double qy = p[i].y / voxel_size;
                const double qz = p[i].z / voxel_size;
                fits &= floor_fits_int64(qx) & floor_fits_int64(qy) & floor_fits_int64(qz);
                keys[i] = {floor_fits_int64(qx) ? floor_to_int64(qx) : 0,
                           floor_fits_int64(qy) ? floor_to_int64(qy) : 0,
                           floor_fits_int64(qz) ? floor_to_int64(qz) : 0};
                hashes[i] = hash_voxel(keys[i]);
            }
            if (!fits)
                for (std::size_t i = 0; i < n; ++i)
                    if (!(floor_fits_int64(p[i].x / voxel_size) &&
                          floor_fits_int64(p[i].y / voxel_size) &&
                          floor_fits_int64(p[i].z / voxel_size)))
                        throw_no_voxel(p[i], position + first + i + 1, voxel_size);

            for (std::size_t i = 0; i < n; ++i) {
                if (i + ahead < n)
                    table.prefetch(hashes[i + ahead]);
                if (!has_last || !(keys[i] == last_key)) {
                    last_entry = table.find_or_add(keys[i], hashes[i]);
                    last_key = keys[i];
                    has_last = true;
                }
                voxel_entry& e = table[last_entry];
                e.sum_x += p[i].x;
                e.sum_y += p[i].y;
                e.sum_z += p[i].z;
                ++e.count;
            }
        }
        position += block.size();
    }

    const std::uint64_t count = table.size();
    std::array<unsigned, 3> bits{};
    for (std::size_t axis = 0; axis < 3; ++axis)
        bits[axis] = count == 0 ? 0
                                : static_cast<unsigned>(std::bit_width(
                                      static_cast<std::uint64_t>(table.high()[axis]) -
                                      static_cast<std::uint64_t>(table.low()[axis])));
    const std::array<std::int64_t, 3> low = table.low();
    mapped_memory entries = table.release_entries();
    const unsigned key_bits = bits[0] + bits[1] + bits[2];
    if (key_bits <= 64) {
        pack_entries(entries, count, low, bits);
        packed_records records{static_cast<packed_mean*>(entries.data()),
                               static_cast<std::size_t>(count), key_bits};
        radix_sort_in_place<packed_records>::sort(records);
        return std::make_unique<voxel_means_stream<packed_records>>(std::move(entries), count);
    }
    // Spans whose voxel counts multiply beyond 2^64: a stray point very far away at a fine
    // voxel size, say.
    entry_records records{static_cast<voxel_entry*>(entries.data()),
                          static_cast<std::size_t>(count), low, bits};
    radix_sort_in_place<entry_records>::sort(records);
    return std::make_unique<voxel_means_stream<entry_records>>(std::move(entries), count);
}

} // namespace

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points->size() == 0)
        return points;
    if (points->size() < std::numeric_limits<std::uint32_t>::max())
        return average_voxels<std::uint32_t>(*points, voxel_size);
    return average_voxels<std::uint64_t>(*points, voxel_size);
}

} // namespace cloudthin
