#pragma once

#include <cstddef>
#include <string_view>

namespace cloudthin {

// One code point read from UTF-8 text. A byte that does not start a well-formed sequence is
// read alone with is_valid false, so every byte of damaged text is accounted for.
struct code_point {
    char32_t value;
    std::size_t length;
    bool is_valid;
};

// The code point that starts at text[pos]; pos must be inside text.
code_point read_code_point(std::string_view text, std::size_t pos);

// Number of code points in text, damaged bytes counting one each, so that an argument that is
// not valid UTF-8 still has a width in the usage synopsis.
std::size_t count_code_points(std::string_view text);

// True for white space as Unicode 14.0 defines it for text: the characters of bidirectional
// class WS, B or S or of general category Zs (ASCII tab to carriage return, U+001C-U+001F,
// space, U+0085, no-break space and the other Unicode spaces and separators).
bool is_unicode_space(char32_t c);

// The value 0-9 of a Unicode decimal digit (general category Nd), or -1.
int decimal_digit_value(char32_t c);

} // namespace cloudthin
