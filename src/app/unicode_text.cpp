/*
 * Decodes UTF-8 one code point at a time and classifies code points already decoded. Each read
 * covers at least one byte, even of damaged text, so count_code_points, which steps by the
 * returned length, always reaches the end.
 */
#include "app/unicode_text.hpp"

#include <algorithm>
#include <array>

namespace cloudthin {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// First code point of every run of ten decimal digits (general category Nd) in Unicode 14.0;
// each run holds the digits 0 to 9 in order.
constexpr std::array<char32_t, 66> digit_zeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

} // namespace

code_point read_code_point(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80U)
        return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2. The low bits
    // of the lead are the top bits of the value.
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        value = lead & 0x1FU;
        smallest = 0x80;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        value = lead & 0x0FU;
        smallest = 0x800;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        value = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return {lead, 1, false};
    }
    // Keeps the loop below from reading past the end; a sequence cut short counts as one damaged
    // byte.
    if (text.size() - pos < length)
        return {lead, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte))
            return {lead, 1, false};
        // Each continuation byte adds six bits: E4 BD A0 starts at 0x4, becomes 0x13D, then
        // 0x4F60.
        value = (value << 6) | (byte & 0x3FU);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return {lead, 1, false};
    return {value, length, true};
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += read_code_point(text, pos).length)
        ++count;
    return count;
}

bool is_unicode_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

int decimal_digit_value(char32_t c) {
    // Finds the first zero above c, so the entry before it starts the only run that can hold c;
    // this needs the table in ascending order. For U+0665 that entry is 0x660 and the offset 5,
    // while U+003A is 10 past 0x30 and gives -1.
    const auto* after = std::upper_bound(digit_zeros.begin(), digit_zeros.end(), c);
    if (after == digit_zeros.begin())
        return -1;
    const char32_t offset = c - *(after - 1);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

} // namespace cloudthin
