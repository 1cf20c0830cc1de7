#pragma once

#include <cstdint>

namespace cloudthin {

// Shifts and masks for fields of 0 to 64 bits in one word: a field of 0 bits at the top of a
// full word sits 64 bits up, which a plain shift does not allow.
inline std::uint64_t shift_up(std::uint64_t v, unsigned s) { return s >= 64 ? 0 : v << s; }
inline std::uint64_t shift_down(std::uint64_t v, unsigned s) { return s >= 64 ? 0 : v >> s; }
inline std::uint64_t low_bits(unsigned bits) {
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

} // namespace cloudthin
