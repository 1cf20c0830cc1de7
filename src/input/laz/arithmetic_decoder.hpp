#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "input/laz/adaptive_models.hpp"

namespace cloudthin::laz {

inline constexpr std::uint32_t ac_min_length = 0x01000000u;
inline constexpr std::uint32_t ac_max_length = 0xFFFFFFFFu;

// Range decoder over one arithmetic-coded stream (laz-format §4). It never reads outside the
// bytes it was given: past their end it feeds zeros and remembers the overrun, which the caller
// checks once per chunk (a valid stream is consumed exactly, §3.7).
class arithmetic_decoder {
  public:
    // Starts decoding at the first byte of `bytes` (reads the 4 initial bytes).
    void init(std::span<const std::byte> bytes) {
        next_ = reinterpret_cast<const std::uint8_t*>(bytes.data());
        end_ = next_ + bytes.size();
        overrun_ = false;
        length_ = ac_max_length;
        value_ = 0;
        for (int i = 0; i < 4; ++i)
            value_ = (value_ << 8) | next_byte();
    }

    // Bytes consumed so far, counted from the start of the stream.
    std::size_t consumed(std::span<const std::byte> bytes) const {
        return static_cast<std::size_t>(next_ -
                                        reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    // True once the decoder has wanted more bytes than it was given.
    bool overrun() const { return overrun_; }

    std::uint32_t decode_bit(bit_model& m) {
        const std::uint32_t x = m.bit0_prob * (length_ >> bm_length_shift);
        std::uint32_t bit;
        if (value_ < x) {
            bit = 0;
            length_ = x;
            ++m.bit0_count;
        } else {
            bit = 1;
            value_ -= x;
            length_ -= x;
        }
        normalise();
        if (--m.bits_until_update == 0)
            m.update();
        return bit;
    }

    std::uint32_t decode_symbol(symbol_model& m) {
        std::uint32_t symbol;
        std::uint32_t x;
        std::uint32_t y = length_;
        const std::uint32_t* distribution = m.distribution_.data();
        if (m.table_size_ != 0) {
            length_ >>= dm_length_shift;
            const std::uint32_t dv = value_ / length_;
            std::uint32_t t = dv >> m.table_shift_;
            // dv may pass 2^15 by less than 64 (laz-format §4.7), more in a corrupt stream; the
            // table's last two slots both hold the last symbol, which is then the answer.
            if (t > m.table_size_)
                t = m.table_size_;
            symbol = m.table_[t];
            std::uint32_t high = m.table_[t + 1] + 1;
            // Most slots hold one or two candidates: settle those without a branch, and bisect
            // only what is left.
            const bool beyond = distribution[symbol + 1] <= dv;
            symbol += beyond ? 1u : 0u;
            high = beyond ? high : symbol + 1;
            while (high > symbol + 1) {
                const std::uint32_t mid = (symbol + high) >> 1;
                if (distribution[mid] > dv)
                    high = mid;
                else
                    symbol = mid;
            }
            x = distribution[symbol] * length_;
            if (symbol != m.last_symbol_)
                y = distribution[symbol + 1] * length_;
        } else {
            x = 0;
            symbol = 0;
            length_ >>= dm_length_shift;
            std::uint32_t high = m.symbols_;
            std::uint32_t mid = high >> 1;
            do {
                const std::uint32_t z = length_ * distribution[mid];
                if (z > value_) {
                    high = mid;
                    y = z;
                } else {
                    symbol = mid;
                    x = z;
                }
            } while ((mid = (symbol + high) >> 1) != symbol);
        }
        value_ -= x;
        length_ = y - x;
        normalise();
        ++m.counts_[symbol];
        if (--m.symbols_until_update_ == 0)
            m.update();
        return symbol;
    }

    // Raw bits, 1 <= bits <= 32 (laz-format §4.8).
    std::uint32_t read_bits(std::uint32_t bits) {
        if (bits > 19) {
            const std::uint32_t low = read_short();
            return (read_bits(bits - 16) << 16) | low;
        }
        length_ >>= bits;
        const std::uint32_t symbol = value_ / length_;
        value_ -= symbol * length_;
        normalise();
        return symbol;
    }

    std::uint32_t read_short() {
        length_ >>= 16;
        const std::uint32_t symbol = value_ / length_;
        value_ -= symbol * length_;
        normalise();
        return symbol;
    }

    std::uint32_t read_int() {
        const std::uint32_t low = read_short();
        return (read_short() << 16) | low;
    }

    std::uint64_t read_int64() {
        const std::uint64_t low = read_int();
        return (static_cast<std::uint64_t>(read_int()) << 32) | low;
    }

  private:
    std::uint32_t next_byte() {
        if (next_ < end_)
            return *next_++;
        overrun_ = true;
        return 0;
    }

    // Shifts in as many bytes as length_ has leading zero bytes (0..3: length_ >= 2^5 after
    // any step), without branching on that count while 4 bytes remain.
    void normalise() {
        const unsigned shift = static_cast<unsigned>(std::countl_zero(length_)) & ~7u;
        if (end_ - next_ >= 4) {
            const std::uint32_t word = (std::uint32_t{next_[0]} << 24) |
                                       (std::uint32_t{next_[1]} << 16) |
                                       (std::uint32_t{next_[2]} << 8) | std::uint32_t{next_[3]};
            value_ = static_cast<std::uint32_t>((std::uint64_t{value_} << shift) |
                                                (std::uint64_t{word} >> (32 - shift)));
            length_ <<= shift;
            next_ += shift >> 3;
        } else if (length_ < ac_min_length) {
            renormalise();
        }
    }

    void renormalise() {
        do {
            value_ = (value_ << 8) | next_byte();
        } while ((length_ <<= 8) < ac_min_length);
    }

    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = ac_max_length;
    bool overrun_ = false;
};

} // namespace cloudthin::laz
