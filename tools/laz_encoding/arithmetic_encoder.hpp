#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin::testing {

// Adaptive models as the format defines them, kept apart from the decoder's so that a stream
// built here checks the decoder against a second reading of the rules (no lookup table).
struct test_symbol_model {
    explicit test_symbol_model(std::uint32_t symbols);
    void update();
    void count(std::uint32_t symbol); // after coding `symbol`

    std::uint32_t symbols;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> distribution;
    std::uint32_t total = 0;
    std::uint32_t cycle;
    std::uint32_t until_update = 0;
};

struct test_bit_model {
    void count(std::uint32_t bit);

    std::uint32_t bit0_count = 1;
    std::uint32_t bit_count = 2;
    std::uint32_t bit0_prob = 4096;
    std::uint32_t cycle = 4;
    std::uint32_t until_update = 4;
};

// Range encoder producing what arithmetic_decoder reads: symbols, bits and raw values in order,
// then finish() for the bytes.
class test_encoder {
  public:
    void symbol(test_symbol_model& m, std::uint32_t symbol);
    void bit(test_bit_model& m, std::uint32_t bit);
    void bits(std::uint32_t value, std::uint32_t count); // 1 <= count <= 32
    std::vector<std::byte> finish();

  private:
    void add_to_low(std::uint32_t x);
    void narrow(std::uint32_t start, std::uint32_t new_length);

    std::vector<std::byte> out_;
    std::uint32_t low_ = 0;
    std::uint32_t length_ = 0xFFFFFFFFu;
};

// The integer compressor matching integer_decompressor(bits, contexts): codes `real` as a
// corrector to `prediction` in `context`.
class test_integer_compressor {
  public:
    test_integer_compressor(std::uint32_t bits, std::uint32_t contexts);
    void compress(test_encoder& encoder, std::int32_t prediction, std::int32_t real,
                  std::uint32_t context);

  private:
    std::uint32_t bits_;
    std::vector<test_symbol_model> k_models_;
    test_bit_model corr0_;
    std::vector<test_symbol_model> corr_models_;
};

} // namespace cloudthin::testing
