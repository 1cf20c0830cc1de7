#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"

namespace cloudthin::laz {

// Decodes an integer as a corrector to a prediction: first its magnitude class k, then its
// position within the class (laz-format §5). Every use in the format has bits_high = 8, range 0.
class integer_decompressor {
  public:
    integer_decompressor() = default;
    integer_decompressor(std::uint32_t bits, std::uint32_t contexts) { configure(bits, contexts); }

    void configure(std::uint32_t bits, std::uint32_t contexts) {
        if (bits >= 1 && bits <= 31) {
            corr_bits_ = bits;
            corr_range_ = 1u << bits;
            corr_min_ = -static_cast<std::int32_t>(corr_range_ / 2);
        } else {
            corr_bits_ = 32;
            corr_range_ = 0;
            corr_min_ = INT32_MIN;
        }
        k_models_.resize(contexts);
        k_ready_.resize(contexts);
        corr_models_.resize(corr_bits_ + 1);
        init();
    }

    // Fresh state, as at the start of a chunk. Each model is initialised when first used, which
    // decodes the same (laz-format §6.0) and keeps chunks of a few points cheap: most of the
    // 256-symbol corrector models of a 32-bit decompressor are never touched.
    void init() {
        std::fill(k_ready_.begin(), k_ready_.end(), std::uint8_t{0});
        corr_ready_ = 0;
        k_ = 0;
    }

    std::int32_t decompress(arithmetic_decoder& decoder, std::int32_t prediction,
                            std::uint32_t context) {
        if (!k_ready_[context])
            prepare_k_model(context);
        const std::uint32_t k = decoder.decode_symbol(k_models_[context]);
        k_ = k;
        if (!((corr_ready_ >> k) & 1))
            prepare_corrector_model(k);
        std::uint32_t corrector;
        if (k == 0) {
            corrector = decoder.decode_bit(corr0_);
        } else if (k < 32) {
            std::uint32_t c;
            if (k <= bits_high) {
                c = decoder.decode_symbol(corr_models_[k]);
            } else {
                const std::uint32_t extra = k - bits_high;
                const std::uint32_t high = decoder.decode_symbol(corr_models_[k]);
                c = (high << extra) | decoder.read_bits(extra);
            }
            // c < 2^(k-1) maps to c - (2^k - 1), the rest to c + 1. Unsigned (for k = 31 the
            // corrector reaches 2^31) and with a mask: the sign of a delta is a coin toss for
            // the branch predictor.
            const std::uint32_t negative = 0u - static_cast<std::uint32_t>(c < (1u << (k - 1)));
            corrector = c + 1 - (negative & (1u << k));
        } else {
            corrector = static_cast<std::uint32_t>(corr_min_);
        }
        std::uint32_t real = static_cast<std::uint32_t>(prediction) + corrector;
        // Fold into [0, corr_range); nothing to do for 32 bits (corr_range 0).
        if (corr_range_ != 0) {
            if (static_cast<std::int32_t>(real) < 0)
                real += corr_range_;
            else if (real >= corr_range_)
                real -= corr_range_;
        }
        return static_cast<std::int32_t>(real);
    }

    // The magnitude class of the most recent corrector.
    std::uint32_t k() const { return k_; }

  private:
    static constexpr std::uint32_t bits_high = 8;

    [[gnu::noinline]] void prepare_k_model(std::uint32_t context) {
        k_models_[context].init(corr_bits_ + 1);
        k_ready_[context] = 1;
    }

    [[gnu::noinline]] void prepare_corrector_model(std::uint32_t k) {
        if (k == 0)
            corr0_.init();
        else if (k <= corr_bits_)
            corr_models_[k].init(1u << (k < bits_high ? k : bits_high));
        corr_ready_ |= std::uint64_t{1} << k;
    }

    std::vector<symbol_model> k_models_;
    std::vector<std::uint8_t> k_ready_;
    bit_model corr0_;
    std::vector<symbol_model> corr_models_; // index 1..corr_bits_
    std::uint64_t corr_ready_ = 0;          // bit 0: corr0_, bit k: corr_models_[k]
    std::uint32_t corr_bits_ = 32;
    std::uint32_t corr_range_ = 0;
    std::int32_t corr_min_ = INT32_MIN;
    std::uint32_t k_ = 0;
};

} // namespace cloudthin::laz
