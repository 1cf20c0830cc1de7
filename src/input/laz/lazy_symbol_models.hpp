#pragma once

#include <array>
#include <cstdint>

#include "input/laz/adaptive_models.hpp"

namespace cloudthin::laz {

// 256 symbol models keyed by a previous byte value, each set up the first time it is used in a
// chunk. Most keys never occur, so setting all of them up at every chunk start would dominate
// small chunks; storage of a model once used is kept for later chunks.
template <std::uint32_t symbols> class lazy_symbol_models {
  public:
    // Forgets which models are in use, as at the start of a chunk.
    void reset() { ready_.fill(false); }

    symbol_model& operator[](std::uint8_t key) {
        if (!ready_[key]) {
            models_[key].init(symbols);
            ready_[key] = true;
        }
        return models_[key];
    }

  private:
    std::array<symbol_model, 256> models_;
    std::array<bool, 256> ready_{};
};

} // namespace cloudthin::laz
