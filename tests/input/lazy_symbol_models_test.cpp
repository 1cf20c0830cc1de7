#include "input/laz/lazy_symbol_models.hpp"

#include <gtest/gtest.h>

#include "input/laz/arithmetic_decoder.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

#include <random>
#include <vector>

namespace cloudthin::laz {
namespace {

using testing::test_encoder;
using testing::test_symbol_model;

// Each model adapts on its own from its first use, with the symbol count of that use; after
// reset() every model starts over, as at a new chunk, whatever it held and however many symbols
// it had. Two chunks are coded with fresh models each, the second with other counts.
TEST(lazy_symbol_models, each_model_starts_at_its_first_use_after_reset) {
    const std::vector<std::vector<std::uint32_t>> symbols_per_chunk{{16, 256, 3, 40},
                                                                    {256, 16, 40, 0}};
    struct use {
        std::size_t model;
        std::uint32_t symbol;
    };
    std::mt19937 random(11);
    std::vector<std::vector<use>> uses(symbols_per_chunk.size());
    test_encoder encoder;
    for (std::size_t chunk = 0; chunk < uses.size(); ++chunk) {
        const auto& symbols = symbols_per_chunk[chunk];
        std::vector<test_symbol_model> coded;
        std::vector<std::size_t> used;
        for (std::size_t m = 0; m < symbols.size(); ++m) {
            coded.emplace_back(symbols[m] != 0 ? symbols[m] : 2);
            if (symbols[m] != 0)
                used.push_back(m);
        }
        for (int i = 0; i < 3000; ++i) {
            const std::size_t m = used[random() % used.size()];
            const auto symbol =
                static_cast<std::uint32_t>(std::geometric_distribution<>(0.3)(random)) % symbols[m];
            encoder.symbol(coded[m], symbol);
            uses[chunk].push_back({m, symbol});
        }
    }
    const auto bytes = encoder.finish();

    arithmetic_decoder decoder;
    decoder.init(bytes);
    lazy_symbol_models models(4);
    for (std::size_t chunk = 0; chunk < uses.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        models.reset();
        std::size_t mismatches = 0;
        for (const use& u : uses[chunk])
            mismatches += decoder.decode_symbol(
                              models.get(u.model, symbols_per_chunk[chunk][u.model])) != u.symbol;
        EXPECT_EQ(mismatches, 0u);
        for (std::size_t m = 0; m < 4; ++m)
            EXPECT_EQ(models.is_ready(m), symbols_per_chunk[chunk][m] != 0) << "model " << m;
    }
    EXPECT_FALSE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

} // namespace
} // namespace cloudthin::laz
