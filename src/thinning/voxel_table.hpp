#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/error.hpp"
#include "thinning/mapped_memory.hpp"

namespace cloudthin {

struct voxel_key {
    std::int64_t ix;
    std::int64_t iy;
    std::int64_t iz;

    friend bool operator==(const voxel_key&, const voxel_key&) = default;
};

// One occupied voxel while the cloud streams past: the sums of its points so far, from +0.0 in
// input order, and their count. `key_t` is the voxel's three coordinates, or the one word they
// pack into when the cloud's spans allow it.
template <class key_t> struct voxel_sums {
    key_t key;
    double sum_x;
    double sum_y;
    double sum_z;
    std::uint64_t count;
};
using voxel_entry = voxel_sums<voxel_key>;
using packed_voxel_entry = voxel_sums<std::uint64_t>;
static_assert(sizeof(voxel_entry) == 56);
static_assert(sizeof(packed_voxel_entry) == 40);

inline std::uint64_t mix_hash(std::uint64_t h) {
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ (h >> 32);
}

inline std::uint64_t hash_voxel(const voxel_key& key) {
    return mix_hash(static_cast<std::uint64_t>(key.ix) * 0x9e3779b97f4a7c15u +
                    static_cast<std::uint64_t>(key.iy) * 0xc2b2ae3d27d4eb4fu +
                    static_cast<std::uint64_t>(key.iz) * 0x165667b19e3779f9u);
}

inline std::uint64_t hash_voxel(std::uint64_t packed_key) {
    return mix_hash(packed_key * 0x9e3779b97f4a7c15u);
}

// The occupied voxels: entries appended in order of first appearance to memory that grows
// without copying, found again through an open-addressing index of entry numbers. A slot holds
// entry number + 1 in its low bits (0 is an empty slot) and a few bits of the voxel's hash
// above them, so that most slots of other voxels are passed over without reading their entry.
// The index is kept between 53 % and 80 % full: about 5 to 7.5 bytes a voxel with 32-bit slots.
template <class entry_t, class slot_t> class voxel_table {
  public:
    using key_type = decltype(entry_t::key);

    // `max_entries`: the most voxels there can be (the number of points); more throw error.
    explicit voxel_table(std::uint64_t max_entries) : entry_mask_(mask_for(max_entries)) {
        make_index(std::size_t{1} << 16);
    }

    std::uint64_t size() const { return count_; }
    entry_t& operator[](std::uint64_t at) { return entries()[at]; }
    entry_t* entries() const { return static_cast<entry_t*>(entries_.data()); }

    // The probe from a home slot mostly stays within the two cache lines from it.
    void prefetch(std::uint64_t hash) const {
        const slot_t* at = slots() + home(hash);
        __builtin_prefetch(at);
        __builtin_prefetch(at + slots_per_line);
    }

    // The number of the voxel's entry, added with zero sums when the voxel is new.
    std::uint64_t find_or_add(const key_type& key, std::uint64_t hash) {
        const slot_t tag = static_cast<slot_t>(hash) & ~entry_mask_;
        slot_t* slots_at = slots();
        const entry_t* entries_at = entries();
        for (std::size_t s = home(hash);; s = s + 1 == slot_count_ ? 0 : s + 1) {
            const slot_t slot = slots_at[s];
            if (slot == 0)
                return add(key, tag, s);
            if ((slot & ~entry_mask_) == tag) {
                const std::uint64_t at = (slot & entry_mask_) - 1;
                if (entries_at[at].key == key)
                    return at;
            }
        }
    }

    // Places every entry again by its key, after the keys were changed in place.
    void rebuild_index() { make_index(slot_count_); }

    // Frees the index and hands over the entries, in order of first appearance.
    mapped_memory release_entries() {
        index_ = mapped_memory();
        return std::move(entries_);
    }

  private:
    static constexpr unsigned slot_bits = std::numeric_limits<slot_t>::digits;
    static constexpr std::size_t slots_per_line = 64 / sizeof(slot_t);

    static slot_t mask_for(std::uint64_t max_entries) {
        const auto bits = static_cast<unsigned>(std::bit_width(max_entries));
        return bits >= slot_bits ? static_cast<slot_t>(-1)
                                 : static_cast<slot_t>((slot_t{1} << bits) - 1);
    }

    slot_t* slots() const { return static_cast<slot_t*>(index_.data()); }

    std::size_t home(std::uint64_t hash) const {
        __extension__ using uint128 = unsigned __int128;
        return static_cast<std::size_t>((static_cast<uint128>(hash) * slot_count_) >> 64);
    }

    std::uint64_t add(const key_type& key, slot_t tag, std::size_t s) {
        if (count_ == entry_mask_)
            throw error("体素数超过了输入声明的点数");
        if ((count_ + 1) * sizeof(entry_t) > entries_.size())
            entries_.resize(std::max<std::size_t>(entries_.size() * 2, std::size_t{1} << 21));
        const std::uint64_t at = count_++;
        entries()[at] = {key, 0.0, 0.0, 0.0, 0};
        slots()[s] = tag | static_cast<slot_t>(at + 1);
        if (count_ > grow_at_)
            make_index(slot_count_ / 2 * 3);
        return at;
    }

    // A new index of `slot_count` slots holding every entry. The old index goes first so that
    // both are never held at once; the entries' keys give each one's place again.
    void make_index(std::size_t slot_count) {
        index_ = mapped_memory();
        index_ = mapped_memory(slot_count * sizeof(slot_t));
        slot_count_ = slot_count;
        grow_at_ = slot_count / 10 * 7;
        // Hashes are worked out `ahead` entries before their slots are written, and the slots
        // fetched meanwhile.
        constexpr std::uint64_t ahead = 32;
        std::array<std::uint64_t, ahead> hashes;
        slot_t* slots_at = slots();
        const entry_t* entries_at = entries();
        for (std::uint64_t at = 0; at < std::min(ahead, count_); ++at) {
            hashes[at] = hash_voxel(entries_at[at].key);
            prefetch(hashes[at]);
        }
        for (std::uint64_t at = 0; at < count_; ++at) {
            const std::uint64_t hash = hashes[at % ahead];
            if (at + ahead < count_) {
                hashes[at % ahead] = hash_voxel(entries_at[at + ahead].key);
                prefetch(hashes[at % ahead]);
            }
            std::size_t s = home(hash);
            while (slots_at[s] != 0)
                s = s + 1 == slot_count_ ? 0 : s + 1;
            slots_at[s] = (static_cast<slot_t>(hash) & ~entry_mask_) | static_cast<slot_t>(at + 1);
        }
    }

    slot_t entry_mask_; // also the most entries the slots can name
    mapped_memory entries_;
    mapped_memory index_;
    std::uint64_t count_ = 0;
    std::size_t slot_count_ = 0;
    std::uint64_t grow_at_ = 0;
};

} // namespace cloudthin
