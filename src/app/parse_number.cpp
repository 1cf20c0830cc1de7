#include "app/parse_number.hpp"

#include "app/unicode_text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace cloudthin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Every non-ASCII space becomes ' ' and every decimal digit its ASCII digit, so a number typed
// with full-width digits or spaces (as a Chinese input method may produce) reads the same; any
// other non-ASCII character makes the text invalid.
std::optional<std::string> to_ascii(std::string_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const code_point c = read_code_point(text, pos);
        pos += c.length;
        if (!c.is_valid)
            return std::nullopt;
        if (c.value < 0x80) {
            ascii += static_cast<char>(c.value);
            continue;
        }
        if (is_unicode_space(c.value)) {
            ascii += ' ';
            continue;
        }
        const int digit = decimal_digit_value(c.value);
        if (digit < 0)
            return std::nullopt;
        ascii += static_cast<char>('0' + digit);
    }
    return ascii;
}

// Underscores are allowed only singly between two digits, anywhere in the text, and are then
// removed.
std::optional<std::string> without_underscores(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    char previous = '\0';
    for (char c : text) {
        if (c == '_' ? !is_digit(previous) : previous == '_' && !is_digit(c))
            return std::nullopt;
        if (c != '_')
            kept += c;
        previous = c;
    }
    if (previous == '_')
        return std::nullopt;
    return kept;
}

std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != lower_word[i])
            return false;
    }
    return true;
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos]))
        ++pos;
    return pos;
}

// Unsigned digits with at most one point and at least one digit, then optionally e or E, an
// optional sign and at least one digit.
bool is_unsigned_decimal(std::string_view text) {
    std::size_t pos = skip_digits(text, 0);
    std::size_t digits = pos;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        digits += fraction_end - pos - 1;
        pos = fraction_end;
    }
    if (digits == 0)
        return false;
    if (pos == text.size())
        return true;
    if (text[pos] != 'e' && text[pos] != 'E')
        return false;
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        ++pos;
    const std::size_t exponent_end = skip_digits(text, pos);
    return exponent_end > pos && exponent_end == text.size();
}

std::optional<double> parse_unsigned(std::string_view text) {
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
        return std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(text, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (!is_unsigned_decimal(text))
        return std::nullopt;
    // strtod rounds correctly and gives HUGE_VAL or the rounded tiny value out of range. The
    // text is plain digits, so only the decimal point depends on the locale, and the program
    // never leaves the "C" locale.
    const std::string terminated(text);
    return std::strtod(terminated.c_str(), nullptr);
}

} // namespace

std::optional<double> parse_number(std::string_view text) {
    std::optional<std::string> ascii = to_ascii(text);
    if (!ascii)
        return std::nullopt;
    if (ascii->find('_') != std::string::npos) {
        ascii = without_underscores(*ascii);
        if (!ascii)
            return std::nullopt;
    }
    std::string_view body = trim_ascii_space(*ascii);
    bool is_negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        is_negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const std::optional<double> magnitude = parse_unsigned(body);
    if (!magnitude)
        return std::nullopt;
    // copysign keeps the typed sign even on NaN: "-nan" gives a NaN with its sign bit set.
    return std::copysign(*magnitude, is_negative ? -1.0 : 1.0);
}

} // namespace cloudthin
