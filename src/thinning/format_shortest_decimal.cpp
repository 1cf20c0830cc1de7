/*
 * Splits the scientific text from to_chars into digits and exponent, then lays the same digits out
 * in exponent or fixed notation, so no layout rounds again.
 */
#include "thinning/format_shortest_decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace cloudthin {

std::string format_shortest_decimal(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // to_chars gives the shortest round-trip digits; only their layout is ours.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_at = text.find('e');
    std::string digits(text.substr(0, e_at));
    if (digits.size() > 1)
        digits.erase(1, 1); // the point after the first digit
    int exponent = 0;
    // Starts past the 'e' and the sign, because from_chars rejects a plus; 1.5e+20 gives digits 15
    // and exponent 20.
    std::from_chars(text.data() + e_at + 2, text.data() + text.size(), exponent);
    if (text[e_at + 1] == '-')
        exponent = -exponent;

    // signbit also catches negative zero, which a comparison with 0 would miss: it becomes -0.0.
    std::string out = std::signbit(value) ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    if (exponent >= 16 || exponent < -4) {
        out += digits[0];
        if (count > 1)
            out.append(".").append(digits, 1);
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        // Pads the exponent to two digits: 1e-05.
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
        return out;
    }
    // 1.5e-04 has exponent -4, so three zeros precede the digits: 0.00015.
    if (exponent < 0)
        return out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    const int integer_digits = exponent + 1;
    // Digits 12 with exponent 3 need four integer places: two zeros are added, giving 1200.0.
    if (count <= integer_digits)
        return out.append(digits)
            .append(static_cast<std::size_t>(integer_digits - count), '0')
            .append(".0");
    return out.append(digits, 0, static_cast<std::size_t>(integer_digits))
        .append(".")
        .append(digits, static_cast<std::size_t>(integer_digits));
}

} // namespace cloudthin
