#include "pcd/format_fixed6.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace cloudthin {
namespace {

static_assert(std::endian::native == std::endian::little,
              "digits are assembled with the first one in the lowest byte");

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t micro = 1'000'000;
constexpr std::uint64_t hundred_million = 100'000'000;

// Values below 2^44 give round(|x| * 10^6) < 2^64, so the whole figure fits one 64-bit integer.
constexpr int fast_biased_exponent_limit = 1023 + 44;

// round-half-even(|x| * 10^6) for |x| < 2^44, from the binary fields of x.
std::uint64_t scaled_micro_units(std::uint64_t biased_exponent, std::uint64_t fraction) {
    const std::uint64_t mantissa = biased_exponent == 0 ? fraction : fraction | (1ull << 52);
    // |x| = mantissa * 2^-shift with shift >= 9 below 2^44.
    const auto shift = static_cast<unsigned>(1075 - (biased_exponent == 0 ? 1 : biased_exponent));
    // mantissa * 10^6 < 2^73, so from a shift of 74 on the product is below one half.
    if (shift >= 74)
        return 0;
    const u128 product = static_cast<u128>(mantissa) * micro;
    auto units = static_cast<std::uint64_t>(product >> shift);
    const u128 remainder = product & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (units & 1) != 0))
        ++units;
    return units;
}

// The eight decimal digits of n < 10^8, leading zeros included, one per byte, the first in the
// lowest byte, as values 0-9. Splits into 4-digit, then 2-digit, then 1-digit lanes of one word.
std::uint64_t eight_digit_values(std::uint64_t n) {
    const std::uint64_t quads = n / 10'000 | (n % 10'000) << 32;
    // x * 10486 >> 20 is x / 100 for x < 10^4; x * 103 >> 10 is x / 10 for x < 100.
    const std::uint64_t hundreds = ((quads * 10486) >> 20) & 0x0000'007f'0000'007full;
    const std::uint64_t pairs = hundreds | (quads - hundreds * 100) << 16;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f'000f'000f'000full;
    return tens | (pairs - tens * 10) << 8;
}

constexpr std::uint64_t ascii_zeros = 0x3030'3030'3030'3030ull;

// Stores eight bytes; the caller advances past the valid ones only.
void store8(char* out, std::uint64_t bytes) { std::memcpy(out, &bytes, 8); }

// n < 10^8 without leading zeros (one digit for zero).
char* put_up_to_eight_digits(char* out, std::uint64_t n) {
    const std::uint64_t values = eight_digit_values(n);
    const int leading_zeros = values == 0 ? 7 : std::countr_zero(values) / 8;
    store8(out, (values | ascii_zeros) >> (8 * leading_zeros));
    return out + 8 - leading_zeros;
}

char* put_integer(char* out, std::uint64_t n) {
    if (n < hundred_million)
        return put_up_to_eight_digits(out, n);
    out = put_up_to_eight_digits(out, n / hundred_million);
    store8(out, eight_digit_values(n % hundred_million) | ascii_zeros);
    return out + 8;
}

char* put_six_digits(char* out, std::uint64_t n) {
    // The two leading zeros of the eight shift out.
    store8(out, (eight_digit_values(n) | ascii_zeros) >> 16);
    return out + 6;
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
    *out = '-';
    out += negative ? 1 : 0;
    out = put_integer(out, units / micro);
    *out++ = '.';
    return put_six_digits(out, units % micro);
}

} // namespace cloudthin
