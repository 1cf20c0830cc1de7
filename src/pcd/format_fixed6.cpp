#include "pcd/format_fixed6.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace cloudthin {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t micro = 1'000'000;

// Values below 2^44 give round(|x| * 10^6) < 2^64, so the whole figure fits one 64-bit integer.
constexpr int fast_biased_exponent_limit = 1023 + 44;

constexpr std::array<char, 200> make_digit_pairs() {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> digit_pairs = make_digit_pairs();

constexpr std::array<std::uint64_t, 20> make_powers_of_ten() {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}

constexpr std::array<std::uint64_t, 20> powers_of_ten = make_powers_of_ten();

char* put_pair(char* out, std::uint64_t two_digits) {
    std::memcpy(out, &digit_pairs[2 * two_digits], 2);
    return out + 2;
}

int decimal_length(std::uint64_t v) {
    // bit_width * log10(2), then one correction against the exact power; zero has one digit.
    const std::uint64_t nonzero = v | 1;
    const int guess = (static_cast<int>(std::bit_width(nonzero)) * 1233) >> 12;
    return guess + (nonzero >= powers_of_ten[static_cast<std::size_t>(guess)] ? 1 : 0);
}

char* put_integer(char* out, std::uint64_t v) {
    char* const end = out + decimal_length(v);
    char* at = end;
    while (v >= 100) {
        at -= 2;
        put_pair(at, v % 100);
        v /= 100;
    }
    if (v >= 10)
        put_pair(at - 2, v);
    else
        at[-1] = static_cast<char>('0' + v);
    return end;
}

// round-half-even(|x| * 10^6) for |x| < 2^44, from the binary fields of x.
std::uint64_t scaled_micro_units(std::uint64_t biased_exponent, std::uint64_t fraction) {
    const std::uint64_t mantissa = biased_exponent == 0 ? fraction : fraction | (1ull << 52);
    // |x| = mantissa * 2^-shift with shift >= 9 below 2^44.
    const unsigned shift =
        static_cast<unsigned>(1075 - (biased_exponent == 0 ? 1 : biased_exponent));
    // mantissa * 10^6 < 2^73, so from a shift of 74 on the product is below one half.
    if (shift >= 74)
        return 0;
    const u128 product = static_cast<u128>(mantissa) * micro;
    std::uint64_t units = static_cast<std::uint64_t>(product >> shift);
    const u128 remainder = product & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (units & 1) != 0))
        ++units;
    return units;
}

char* put_word(char* out, const char* word, std::size_t length) {
    std::memcpy(out, word, length);
    return out + length;
}

} // namespace

char* format_fixed6(char* out, double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t biased_exponent = (bits >> 52) & 0x7ff;
    const std::uint64_t fraction = bits & ((1ull << 52) - 1);

    if (biased_exponent == 0x7ff) {
        if (fraction != 0)
            return put_word(out, "nan", 3);
        return negative ? put_word(out, "-inf", 4) : put_word(out, "inf", 3);
    }
    if (biased_exponent >= fast_biased_exponent_limit)
        return std::to_chars(out, out + fixed6_max_chars, value, std::chars_format::fixed, 6).ptr;

    const std::uint64_t units = scaled_micro_units(biased_exponent, fraction);
    if (negative)
        *out++ = '-';
    out = put_integer(out, units / micro);
    *out++ = '.';
    const std::uint64_t decimals = units % micro;
    out = put_pair(out, decimals / 10'000);
    out = put_pair(out, decimals / 100 % 100);
    return put_pair(out, decimals % 100);
}

} // namespace cloudthin
