#pragma once

#include "common/error.hpp"
#include "common/mapped_memory.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace cloudthin {

// Records (a voxel's sums, say; `record_t` has a `key` and a static `hash` of it) appended in order
// of first appearance to memory that grows without copying, found again by key through an
// open-addressing index of record numbers. A slot holds record number + 1 in its low bits (0 is an
// empty slot) and bits of the key's hash above them, so that most slots of other records are
// passed over without reading the record. The index is kept between 47 % and 70 % full.
template <class record_t, class slot_t> class record_table {
  public:
    using key_type = decltype(record_t::key);

    // `max_records`: the most records there can be (the number of points); more throw error.
    explicit record_table(std::uint64_t max_records) : record_mask_(mask_for(max_records)) {
        make_index(std::size_t{1} << 16);
    }

    std::uint64_t size() const { return count_; }
    // The most records the slots can number.
    std::uint64_t capacity() const { return record_mask_ - 1; }
    record_t& operator[](std::uint64_t at) { return records()[at]; }
    record_t* records() const { return static_cast<record_t*>(records_.data()); }

    // The probe from a home slot mostly stays within the two cache lines from it.
    void prefetch(std::uint64_t hash) const {
        const slot_t* at = slots() + home(hash);
        __builtin_prefetch(at);
        __builtin_prefetch(at + slots_per_line);
    }

    // The number of the key's record, added with the other fields zero when the key is new.
    std::uint64_t find_or_add(const key_type& key, std::uint64_t hash) {
        const slot_t tag = static_cast<slot_t>(hash) & ~record_mask_;
        slot_t* slots_at = slots();
        const record_t* records_at = records();
        for (std::size_t s = home(hash);; s = s + 1 == slot_count_ ? 0 : s + 1) {
            const slot_t slot = slots_at[s];
            if (slot == 0) {
                const std::uint64_t at = append(key);
                put_in_slot(at, tag, s);
                return at;
            }
            if ((slot & ~record_mask_) == tag) {
                const std::uint64_t at = (slot & record_mask_) - 1;
                if (records_at[at].key == key)
                    return at;
            }
        }
    }

    // Bytes the records and the index take, reserved or not.
    std::size_t reserved_bytes() const { return records_.size() + index_.size(); }

    // Places every record again by its key, after the keys were changed in place.
    void rebuild_index() { make_index(slot_count_); }

    // Frees the index and hands over the records, in order of first appearance.
    mapped_memory release_records() {
        index_ = mapped_memory();
        return std::move(records_);
    }

  private:
    std::uint64_t append(const key_type& key) {
        if (count_ == record_mask_)
            throw error("体素数超过了输入声明的点数");
        if ((count_ + 1) * sizeof(record_t) > records_.size())
            records_.resize(std::max<std::size_t>(records_.size() * 2, std::size_t{1} << 21));
        const std::uint64_t at = count_++;
        record_t& r = records()[at];
        r = record_t{};
        r.key = key;
        return at;
    }

    static constexpr unsigned slot_bits = std::numeric_limits<slot_t>::digits;
    static constexpr std::size_t slots_per_line = 64 / sizeof(slot_t);

    static slot_t mask_for(std::uint64_t max_records) {
        const auto bits = static_cast<unsigned>(std::bit_width(max_records));
        return bits >= slot_bits ? static_cast<slot_t>(-1)
                                 : static_cast<slot_t>((slot_t{1} << bits) - 1);
    }

    // The index is grown before it is more than 70 % full.
    static std::uint64_t grow_at(std::size_t slot_count) { return slot_count / 10 * 7; }

    slot_t* slots() const { return static_cast<slot_t*>(index_.data()); }

    std::size_t home(std::uint64_t hash) const {
        __extension__ using uint128 = unsigned __int128;
        return static_cast<std::size_t>((static_cast<uint128>(hash) * slot_count_) >> 64);
    }

    void put_in_slot(std::uint64_t at, slot_t tag, std::size_t s) {
        slots()[s] = tag | static_cast<slot_t>(at + 1);
        if (count_ > grow_at_)
            make_index(slot_count_ / 2 * 3);
    }

    // A new index of `slot_count` slots holding every record. The old index goes first
    // so that both are never held at once; the records' keys give each one's place again.
    void make_index(std::size_t slot_count) {
        index_ = mapped_memory();
        index_ = mapped_memory(slot_count * sizeof(slot_t));
        slot_count_ = slot_count;
        grow_at_ = grow_at(slot_count);
        // Hashes are worked out `ahead` records before their slots are written, and the slots
        // fetched meanwhile.
        constexpr std::size_t ahead = 32;
        std::array<std::uint64_t, ahead> hashes;
        std::array<std::uint64_t, ahead> numbers;
        slot_t* slots_at = slots();
        const record_t* records_at = records();
        std::size_t queued = 0;
        const auto place = [&](std::uint64_t hash, std::uint64_t at) {
            std::size_t s = home(hash);
            while (slots_at[s] != 0)
                s = s + 1 == slot_count_ ? 0 : s + 1;
            slots_at[s] = (static_cast<slot_t>(hash) & ~record_mask_) | static_cast<slot_t>(at + 1);
        };
        for (std::uint64_t at = 0; at < count_; ++at) {
            const std::size_t k = queued++ % ahead;
            if (queued > ahead)
                place(hashes[k], numbers[k]);
            hashes[k] = record_t::hash(records_at[at].key);
            numbers[k] = at;
            prefetch(hashes[k]);
        }
        for (std::size_t i = queued - std::min(queued, ahead); i < queued; ++i)
            place(hashes[i % ahead], numbers[i % ahead]);
    }

    slot_t record_mask_; // also the most records the slots can name
    mapped_memory records_;
    mapped_memory index_;
    std::uint64_t count_ = 0;
    std::size_t slot_count_ = 0;
    std::uint64_t grow_at_ = 0;
};

} // namespace cloudthin
