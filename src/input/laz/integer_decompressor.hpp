#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/lazy_symbol_models.hpp"

#include <cstdint>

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
        corr_models_.resize(corr_bits_ + 1);
        init();
    }

    // Fresh state, as at the start of a chunk. Each symbol model is set up when first used,
    // which decodes the same (laz-format §6.0) and keeps chunks of a few points cheap: most of
    // the 256-symbol corrector models of a 32-bit decompressor are never touched.
    void init() {
        k_models_.reset();
        corr_models_.reset();
        corr0_.init(); // a bit model is a few words: nothing to save by waiting
        k_ = 0;
    }

    std::int32_t decompress(arithmetic_decoder& decoder, std::int32_t prediction,
                            std::uint32_t context) {
        const std::uint32_t k = decoder.decode_symbol(k_models_.get(context, corr_bits_ + 1));
        k_ = k;
        std::uint32_t corrector;
        if (k == 0) {
            corrector = decoder.decode_bit(corr0_);
        } else if (k < 32) {
            std::uint32_t c;
            if (k <= bits_high) {
                c = decoder.decode_symbol(corr_models_.get(k, 1u << k));
            } else {
                const std::uint32_t extra = k - bits_high;
                const std::uint32_t high =
                    decoder.decode_symbol(corr_models_.get(k, 1u << bits_high));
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

    lazy_symbol_models k_models_;    // one per context
    bit_model corr0_;                // the corrector of class 0
    lazy_symbol_models corr_models_; // index k: the corrector of class k, 1..min(corr_bits_, 31)
    std::uint32_t corr_bits_ = 32;
    std::uint32_t corr_range_ = 0;
    std::int32_t corr_min_ = INT32_MIN;
    std::uint32_t k_ = 0;
};

} // namespace cloudthin::laz
