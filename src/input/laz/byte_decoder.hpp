#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"

namespace cloudthin::laz {

// BYTE version 2 (laz-format §6.6): each extra byte as a delta to its previous value.
class byte_v2_decoder {
  public:
    // `raw` is the item's `count` bytes of the chunk's first record.
    void init(const std::byte* raw, std::size_t count);
    // Throws chunk_damage when the stream ends before a byte's model is first needed.
    void decode(arithmetic_decoder& decoder);
    const std::vector<std::uint8_t>& last() const { return last_; }

  private:
    std::vector<std::uint8_t> last_;
    std::vector<symbol_model> models_;
    // Models are set up on first use and the stream is checked before each, so a record length
    // the compressed data cannot back never allocates a model per claimed byte.
    std::size_t ready_ = 0;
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
