#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/byte_window.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cloudthin::laz {

inline constexpr std::uint32_t ac_min_length = 0x01000000u;
inline constexpr std::uint32_t ac_max_length = 0xFFFFFFFFu;

// Range decoder over one arithmetic-coded stream (laz-format §4), held whole in memory or read
// from a window a piece at a time. It never reads outside the stream: past its end it feeds zeros
// and remembers the overrun, which the caller checks once per point (a valid stream is consumed
// exactly, §3.7).
class arithmetic_decoder {
  public:
    // Starts decoding at the first byte of `bytes` (reads the 4 initial bytes).
    void init(std::span<const std::byte> bytes) {
        window_ = nullptr;
        start(bytes);
    }

    // Starts decoding at the window's start, reading on up to its limit; the window must outlive
    // the decoding.
    void init(byte_window& window) {
        window_ = &window;
        start(window.piece_at(window.start()));
    }

    // Bytes consumed so far, counted from the start of the stream.
    std::uint64_t consumed() const {
        return piece_position_ + static_cast<std::uint64_t>(next_ - piece_);
    }
    // True once the decoder has wanted more bytes than the stream holds.
    bool overrun() const { return overrun_; }

    std::uint32_t decode_bit(bit_model& m) {
        // Without a branch: which bit comes is close to a coin toss for the predictor.
        const std::uint32_t x = m.bit0_prob * (length_ >> bm_length_shift);
        const std::uint32_t bit = value_ >= x ? 1u : 0u;
        const std::uint32_t one = 0u - bit;
        value_ -= x & one;
        length_ = x + ((length_ - x - x) & one); // x for a 0, length_ - x for a 1
        m.bit0_count += bit ^ 1u;
        renormalise();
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
            // dv can pass 2^15 a little (laz-format §4.7), and by any amount in a corrupt stream;
            // every such value means the last symbol, which the last entry covers.
            if (t > m.table_size_)
                t = m.table_size_;
            // The symbol is the last one in [table[t], table[t + 1]] whose distribution value is
            // at most dv. Halving the range without branches: the comparison is near random.
            symbol = m.table_[t];
            std::uint32_t range = m.table_[t + 1] + 1 - symbol;
            while (range > 1) {
                const std::uint32_t half = range >> 1;
                symbol += distribution[symbol + half] <= dv ? half : 0;
                range -= half;
            }
            x = distribution[symbol] * length_;
            y = upper_bound(m, symbol, y);
        } else {
            // The last symbol whose scaled distribution value is at most value_, that is whose
            // distribution value is at most value_ / length_ (the products stay below 2^32).
            // Counting the values at most dv over all small_symbol_slots, the unused ones above
            // any dv, takes the same steps whatever the alphabet: no search whose length the
            // branch predictor would have to guess, and the comparisons run side by side.
            length_ >>= dm_length_shift;
            const std::uint32_t dv = value_ / length_;
            symbol = 0;
            for (std::uint32_t s = 1; s < small_symbol_slots; ++s)
                symbol += distribution[s] <= dv ? 1u : 0u;
            x = length_ * distribution[symbol];
            y = upper_bound(m, symbol, y);
        }
        value_ -= x;
        length_ = y - x;
        renormalise();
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
        renormalise();
        return symbol;
    }

    std::uint32_t read_short() {
        length_ >>= 16;
        const std::uint32_t symbol = value_ / length_;
        value_ -= symbol * length_;
        renormalise();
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
    // The top of `symbol`'s range: the next symbol's scaled distribution value, or the whole
    // length (before scaling) for the last symbol. Picked by mask, as in small alphabets either
    // case is common; the slot read past the last symbol exists and its value is dropped.
    [[gnu::always_inline]] std::uint32_t upper_bound(const symbol_model& m, std::uint32_t symbol,
                                                     std::uint32_t whole_length) const {
        const std::uint32_t next = m.distribution_[symbol + 1] * length_;
        const std::uint32_t last = 0u - static_cast<std::uint32_t>(symbol == m.last_symbol_);
        return (whole_length & last) | (next & ~last);
    }

    void start(std::span<const std::byte> bytes) {
        use_piece(bytes, 0);
        overrun_ = false;
        length_ = ac_max_length;
        value_ = 0;
        for (int i = 0; i < 4; ++i)
            value_ = (value_ << 8) | next_byte();
    }

    void use_piece(std::span<const std::byte> bytes, std::uint64_t position) {
        piece_ = reinterpret_cast<const std::uint8_t*>(bytes.data());
        next_ = piece_;
        end_ = piece_ + bytes.size();
        piece_position_ = position;
    }

    std::uint32_t next_byte() {
        if (next_ < end_)
            return *next_++;
        overrun_ = true;
        return 0;
    }

    // Shifts in the bytes that bring length_ back to at least ac_min_length: none to three,
    // without a branch on how many, as whether any are needed is close to random.
    void renormalise() {
        const std::uint32_t shift = static_cast<std::uint32_t>(std::countl_zero(length_)) & ~7u;
        if (end_ - next_ >= 4) [[likely]] {
            const std::uint32_t ahead = (std::uint32_t{next_[0]} << 24) |
                                        (std::uint32_t{next_[1]} << 16) |
                                        (std::uint32_t{next_[2]} << 8) | next_[3];
            value_ =
                static_cast<std::uint32_t>(((std::uint64_t{value_} << 32) | ahead) >> (32 - shift));
            next_ += shift >> 3;
        } else {
            *this = renormalised_near_the_end(*this, shift);
        }
        length_ <<= shift;
    }

    // Fewer than four bytes left in memory: the window's next piece when it holds more, from the
    // first byte not consumed yet, then byte by byte (zeros past the stream's end). Out of line
    // and by value: the decoder's address is never taken, so wherever it is a local its state
    // stays in registers, and the hot path around this call stays small.
    [[gnu::noinline, gnu::cold]] static arithmetic_decoder
    renormalised_near_the_end(arithmetic_decoder d, std::uint32_t shift) {
        if (d.window_ != nullptr) {
            const std::uint64_t position = d.window_->start() + d.consumed();
            if (d.window_->limit() - position > static_cast<std::uint64_t>(d.end_ - d.next_))
                d.use_piece(d.window_->piece_at(position), d.consumed());
        }
        for (std::uint32_t done = 0; done < shift; done += 8)
            d.value_ = (d.value_ << 8) | d.next_byte();
        return d;
    }

    const std::uint8_t* piece_ = nullptr; // the bytes in memory, from the stream's byte
    const std::uint8_t* next_ = nullptr;  // piece_position_ on
    const std::uint8_t* end_ = nullptr;
    std::uint64_t piece_position_ = 0;
    byte_window* window_ = nullptr; // none: the whole stream is in memory
    std::uint32_t value_ = 0;
    std::uint32_t length_ = ac_max_length;
    bool overrun_ = false;
};

} // namespace cloudthin::laz
