#pragma once

#include "input/laz/adaptive_models.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin::laz {

// Symbol models that are each set up the first time they are used after reset(), as at the start
// of a chunk. A small chunk touches few of them, so setting all of them up at every chunk start
// would dominate its decoding; the storage of a model once used is kept for later chunks. Every
// item decoder that keeps models lazily keeps them here.
class lazy_symbol_models {
  public:
    lazy_symbol_models() = default;
    explicit lazy_symbol_models(std::size_t count) { resize(count); }

    // Room for `count` models, none of them set up.
    void resize(std::size_t count) {
        models_.resize(count);
        ready_.assign(count, 0);
    }

    // Forgets which models are set up.
    void reset() { std::fill(ready_.begin(), ready_.end(), std::uint8_t{0}); }

    bool is_ready(std::size_t i) const { return ready_[i] != 0; }

    // Model `i`, set up for `symbols` symbols when this is its first use since reset().
    symbol_model& get(std::size_t i, std::uint32_t symbols) {
        if (!ready_[i]) [[unlikely]]
            start(i, symbols);
        return models_[i];
    }

  private:
    // Out of line: a model starts at most once per chunk, and that code would only crowd the
    // point loops.
    [[gnu::noinline]] void start(std::size_t i, std::uint32_t symbols) {
        models_[i].init(symbols);
        ready_[i] = 1;
    }

    std::vector<symbol_model> models_;
    std::vector<std::uint8_t> ready_;
};

} // namespace cloudthin::laz
