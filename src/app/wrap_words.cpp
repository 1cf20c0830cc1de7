/*
 * Fills each line greedily, tracking the column reached, and breaks before a word that no longer
 * fits.
 */
#include "app/wrap_words.hpp"

#include "app/display_width.hpp"

namespace cloudthin {

std::string wrap_words(std::string_view text, std::size_t indent, std::size_t width) {
    std::string wrapped;
    std::size_t column = indent;
    bool line_has_words = false;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        // After the last space the length is larger than what remains, and substr stops at the end
        // of text.
        const std::string_view word = text.substr(start, space - start);
        const std::size_t word_width = display_width(word);
        // At column 6 with width 10, a word of 3 columns still fits and one of 4 breaks.
        if (line_has_words && column + 1 + word_width > width) {
            wrapped += '\n';
            wrapped.append(indent, ' ');
            column = indent;
        } else if (line_has_words) {
            wrapped += ' ';
            ++column;
        }
        wrapped += word;
        column += word_width;
        line_has_words = true;
        if (space == std::string_view::npos)
            return wrapped;
        start = space + 1;
    }
}

} // namespace cloudthin
