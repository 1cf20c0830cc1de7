#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace cloudthin::laz {

// laz-format §4.1
inline constexpr std::uint32_t bm_length_shift = 13;
inline constexpr std::uint32_t bm_max_count = 1u << bm_length_shift;
inline constexpr std::uint32_t dm_length_shift = 15;
inline constexpr std::uint32_t dm_max_count = 1u << dm_length_shift;

// A model of up to this many symbols is decoded without a lookup table; its distribution is
// stored in this many slots, the ones past its last symbol above every value they are compared to.
inline constexpr std::uint32_t small_symbol_slots = 16;

// Adaptive probability of a single bit (laz-format §4.4).
struct bit_model {
    std::uint32_t bit0_count = 1;
    std::uint32_t bit_count = 2;
    std::uint32_t bit0_prob = 1u << (bm_length_shift - 1);
    std::uint32_t update_cycle = 4;
    std::uint32_t bits_until_update = 4;

    void init() { *this = bit_model{}; }

    void update() {
        bit_count += update_cycle;
        if (bit_count > bm_max_count) {
            bit_count = (bit_count + 1) >> 1;
            bit0_count = (bit0_count + 1) >> 1;
            if (bit0_count == bit_count)
                ++bit_count;
        }
        const std::uint32_t scale = 0x80000000u / bit_count;
        bit0_prob = (bit0_count * scale) >> (31 - bm_length_shift);
        update_cycle = (5 * update_cycle) >> 2;
        if (update_cycle > 64)
            update_cycle = 64;
        bits_until_update = update_cycle;
    }
};

// Adaptive distribution over 2..2048 symbols, with a lookup table for more than 16
// (laz-format §4.5). init() may be called again at every chunk start; storage is reused.
// The table only narrows the search, so its size is ours to choose: about one entry per symbol
// (up to 1024), finer than the format's, leaves most lookups a single candidate.
class symbol_model {
  public:
    symbol_model() = default;
    explicit symbol_model(std::uint32_t symbols) { init(symbols); }

    void init(std::uint32_t symbols) {
        symbols_ = symbols;
        last_symbol_ = symbols - 1;
        if (symbols > small_symbol_slots) {
            const auto table_bits = std::min<std::uint32_t>(
                static_cast<std::uint32_t>(std::bit_width(symbols - 1)), 10);
            table_size_ = 1u << table_bits;
            table_shift_ = dm_length_shift - table_bits;
            table_.assign(table_size_ + 2, 0);
        } else {
            table_size_ = 0;
            table_shift_ = 0;
            table_.clear();
        }
        // One slot more than is compared to: the decoder reads the slot after the last symbol.
        distribution_.assign(std::max(symbols, small_symbol_slots) + 1, UINT32_MAX);
        counts_.assign(symbols, 1);
        total_count_ = 0;
        update_cycle_ = symbols;
        update();
        update_cycle_ = (symbols + 6) >> 1;
        symbols_until_update_ = update_cycle_;
    }

  private:
    friend class arithmetic_decoder;

    void update() {
        total_count_ += update_cycle_;
        if (total_count_ > dm_max_count) {
            total_count_ = 0;
            for (std::uint32_t s = 0; s < symbols_; ++s) {
                counts_[s] = (counts_[s] + 1) >> 1;
                total_count_ += counts_[s];
            }
        }
        const std::uint32_t scale = 0x80000000u / total_count_;
        std::uint32_t cumulative = 0;
        if (table_size_ != 0) {
            std::uint32_t filled = 0;
            for (std::uint32_t s = 0; s < symbols_; ++s) {
                distribution_[s] = (scale * cumulative) >> (31 - dm_length_shift);
                cumulative += counts_[s];
                const std::uint32_t w = distribution_[s] >> table_shift_;
                while (filled < w)
                    table_[++filled] = static_cast<std::uint16_t>(s - 1);
            }
            table_[0] = 0;
            while (filled <= table_size_)
                table_[++filled] = static_cast<std::uint16_t>(symbols_ - 1);
        } else {
            for (std::uint32_t s = 0; s < symbols_; ++s) {
                distribution_[s] = (scale * cumulative) >> (31 - dm_length_shift);
                cumulative += counts_[s];
            }
        }
        update_cycle_ = (5 * update_cycle_) >> 2;
        const std::uint32_t max_cycle = (symbols_ + 6) << 3;
        if (update_cycle_ > max_cycle)
            update_cycle_ = max_cycle;
        symbols_until_update_ = update_cycle_;
    }

    std::vector<std::uint32_t> distribution_;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint16_t> table_;
    std::uint32_t symbols_ = 0;
    std::uint32_t last_symbol_ = 0;
    std::uint32_t table_size_ = 0;
    std::uint32_t table_shift_ = 0;
    std::uint32_t total_count_ = 0;
    std::uint32_t update_cycle_ = 0;
    std::uint32_t symbols_until_update_ = 0;
};

} // namespace cloudthin::laz
