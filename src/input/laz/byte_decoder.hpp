#pragma once

#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"
#include "input/laz/lazy_symbol_models.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin::laz {

// BYTE version 2 (laz-format §6.6): each extra byte as a delta to its previous value.
class byte_v2_decoder {
  public:
    // `raw` is the item's `count` bytes of the chunk's first record.
    void init(const std::byte* raw, std::size_t count);
    // Throws chunk_damage when the stream ends before a byte's model is first needed.
    void decode(arithmetic_decoder& decoder);

  private:
    std::vector<std::uint8_t> last_;
    lazy_symbol_models models_; // one per byte
};

// BYTE version 1 (laz-format §6.8.4).
class byte_v1_decoder {
  public:
    void init(const std::byte* raw, std::size_t count);
    void decode(arithmetic_decoder& decoder);
    const std::vector<std::uint8_t>& last() const { return last_; }

  private:
    std::vector<std::uint8_t> last_;
    integer_decompressor ic_;
};

} // namespace cloudthin::laz
