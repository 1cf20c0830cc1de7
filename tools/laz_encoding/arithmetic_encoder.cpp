/*
 * Turns integers into an arithmetic-coded byte stream using models that adapt as they go. The
 * compressor reduces a value to a corrector, codes its size class and then its place in that
 * class; the encoder narrows an interval for each of these and emits leading bytes as the interval
 * shrinks. A model counts a symbol only after it is coded, because a decoder knows it no earlier.
 */
#include "laz_encoding/arithmetic_encoder.hpp"

#include <algorithm>
#include <bit>

namespace cloudthin::testing {

// Each count starts at 1 and cycle at n, so update() begins with a total equal to their sum. The
// first real interval is then set: 131 symbols for n = 256.
test_symbol_model::test_symbol_model(std::uint32_t n)
    : symbols(n), counts(n, 1), distribution(n), cycle(n) {
    update();
    cycle = (n + 6) >> 1;
    until_update = cycle;
}

void test_symbol_model::update() {
    total += cycle;
    if (total > (1u << 15)) {
        total = 0;
        // Halving rounds up so that no count reaches zero and every symbol stays codable.
        for (auto& c : counts) {
            c = (c + 1) >> 1;
            total += c;
        }
    }
    const std::uint32_t scale = 0x80000000u / total;
    std::uint32_t cumulative = 0;
    for (std::uint32_t s = 0; s < symbols; ++s) {
        // Cumulative shares are scaled to 32768: two symbols with equal counts start at 0 and
        // 16384.
        distribution[s] = (scale * cumulative) >> 16;
        cumulative += counts[s];
    }
    cycle = std::min((5 * cycle) >> 2, (symbols + 6) << 3);
    until_update = cycle;
}

void test_symbol_model::count(std::uint32_t symbol) {
    ++counts[symbol];
    if (--until_update == 0)
        update();
}

void test_bit_model::count(std::uint32_t bit) {
    if (bit == 0)
        ++bit0_count;
    if (--until_update != 0)
        return;
    bit_count += cycle;
    if (bit_count > (1u << 13)) {
        bit_count = (bit_count + 1) >> 1;
        bit0_count = (bit0_count + 1) >> 1;
        // Keeps some probability for a one bit.
        if (bit0_count == bit_count)
            ++bit_count;
    }
    bit0_prob = (bit0_count * (0x80000000u / bit_count)) >> 18;
    cycle = std::min((5 * cycle) >> 2, 64u);
    until_update = cycle;
}

// A wrapped sum means a carry: written bytes 12 FF FF become 13 00 00.
void test_encoder::add_to_low(std::uint32_t x) {
    const std::uint32_t before = low_;
    low_ += x;
    if (low_ >= before)
        return;
    auto at = out_.end(); // carry into the bytes already written
    while (*--at == std::byte{0xFF})
        *at = std::byte{0};
    *at = static_cast<std::byte>(std::to_integer<unsigned>(*at) + 1);
}

void test_encoder::narrow(std::uint32_t start, std::uint32_t new_length) {
    add_to_low(start);
    length_ = new_length;
    // Keeping at least 24 bits of length ensures the divisions in symbol(), bit() and bits() leave
    // a nonzero unit.
    while (length_ < (1u << 24)) {
        out_.push_back(static_cast<std::byte>(low_ >> 24));
        low_ <<= 8;
        length_ <<= 8;
    }
}

void test_encoder::symbol(test_symbol_model& m, std::uint32_t s) {
    const std::uint32_t unit = length_ >> 15;
    const std::uint32_t x = m.distribution[s] * unit;
    // The last symbol takes the rest of the interval, including what the division dropped.
    const std::uint32_t y = s + 1 == m.symbols ? length_ : m.distribution[s + 1] * unit;
    narrow(x, y - x);
    m.count(s);
}

void test_encoder::bit(test_bit_model& m, std::uint32_t b) {
    const std::uint32_t x = m.bit0_prob * (length_ >> 13);
    if (b == 0)
        narrow(0, x);
    else
        narrow(x, length_ - x);
    m.count(b);
}

void test_encoder::bits(std::uint32_t value, std::uint32_t count) {
    if (count > 19) {
        bits(value & 0xFFFFu, 16);
        bits(value >> 16, count - 16);
        return;
    }
    const std::uint32_t unit = length_ >> count;
    narrow(value * unit, unit);
}

std::vector<std::byte> test_encoder::finish() {
    // Any value inside the final interval decodes the same: write its middle in 4 bytes.
    add_to_low(length_ >> 1);
    for (int i = 0; i < 4; ++i) {
        out_.push_back(static_cast<std::byte>(low_ >> 24));
        low_ <<= 8;
    }
    return out_;
}

test_integer_compressor::test_integer_compressor(std::uint32_t bits, std::uint32_t contexts)
    : bits_(bits), k_models_(contexts, test_symbol_model(bits + 1)) {
    for (std::uint32_t k = 0; k <= bits; ++k)
        corr_models_.emplace_back(1u << std::clamp(k, 1u, 8u));
}

void test_integer_compressor::compress(test_encoder& encoder, std::int32_t prediction,
                                       std::int32_t real, std::uint32_t context) {
    // Fold the corrector into the range the decoder wraps over.
    std::int64_t c = std::int64_t{real} - prediction;
    if (bits_ < 32) {
        const std::int64_t range = std::int64_t{1} << bits_;
        // With 16 bits, prediction 65535 and real 0 give -65535, which folds to 1.
        if (c < -(range / 2))
            c += range;
        else if (c > range / 2 - 1)
            c -= range;
    } else {
        c = static_cast<std::int32_t>(static_cast<std::uint32_t>(c));
    }
    const std::uint64_t magnitude =
        c > 0 ? static_cast<std::uint64_t>(c - 1) : static_cast<std::uint64_t>(-c);
    const auto k = static_cast<std::uint32_t>(std::bit_width(magnitude));
    encoder.symbol(k_models_[context], k);
    if (k == 0) {
        encoder.bit(corr0_, static_cast<std::uint32_t>(c));
        return;
    }
    // Only the lowest 32-bit value has this class, so k alone identifies it.
    if (k == 32)
        return;
    // Maps both halves of class k onto 0..2^k-1: for k = 3, 5 becomes 4 and -5 becomes 2.
    const auto code = static_cast<std::uint32_t>(c > 0 ? c - 1 : c + ((std::int64_t{1} << k) - 1));
    if (k <= 8) {
        encoder.symbol(corr_models_[k], code);
        return;
    }
    encoder.symbol(corr_models_[k], code >> (k - 8));
    encoder.bits(code & ((1u << (k - 8)) - 1), k - 8);
}

} // namespace cloudthin::testing
