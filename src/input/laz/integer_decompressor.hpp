#pragma once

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
        corr_models_.resize(corr_bits_ + 1);
        init();
    }

    // Fresh state, as at the start of a chunk. Symbol models are set up when first used: a
    // model's state only changes when it decodes, and most contexts and large k never occur in
    // a chunk, so setting them all up would dominate small chunks.
    void init() {
        k_ready_.assign(k_models_.size(), 0);
        corr_ready_ = 0;
        corr0_.init();
        k_ = 0;
    }

    std::int32_t decompress(arithmetic_decoder& decoder, std::int32_t prediction,
                            std::uint32_t context) {
        const std::uint32_t k = decoder.decode_symbol(k_model(context));
        k_ = k;
        std::uint32_t corrector;
        if (k == 0) {
            corrector = decoder.decode_bit(corr0_);
        } else if (k < 32) {
            std::uint32_t c;
            if (k <= bits_high) {
                c = decoder.decode_symbol(corr_model(k));
            } else {
                const std::uint32_t extra = k - bits_high;
                const std::uint32_t high = decoder.decode_symbol(corr_model(k));
                c = (high << extra) | decoder.read_bits(extra);
            }
            // Unsigned arithmetic: for k = 31 the corrector reaches 2^31.
            if (c >= (1u << (k - 1)))
                corrector = c + 1;
            else
                corrector = c - ((1u << k) - 1);
        } else {
            corrector = static_cast<std::uint32_t>(corr_min_);
        }
        std::uint32_t real = static_cast<std::uint32_t>(prediction) + corrector;
        if (static_cast<std::int32_t>(real) < 0)
            real += corr_range_;
        else if (real >= corr_range_)
            real -= corr_range_;
        return static_cast<std::int32_t>(real);
    }

    // The magnitude class of the most recent corrector.
    std::uint32_t k() const { return k_; }

  private:
    static constexpr std::uint32_t bits_high = 8;

    symbol_model& k_model(std::uint32_t context) {
        if (!k_ready_[context]) [[unlikely]] {
            k_models_[context].init(corr_bits_ + 1);
            k_ready_[context] = 1;
        }
        return k_models_[context];
    }

    symbol_model& corr_model(std::uint32_t k) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (!(corr_ready_ & bit)) [[unlikely]] {
            corr_models_[k].init(1u << (k < bits_high ? k : bits_high));
            corr_ready_ |= bit;
        }
        return corr_models_[k];
    }

    std::vector<symbol_model> k_models_;
    bit_model corr0_;
    std::vector<symbol_model> corr_models_; // index 1..corr_bits_
    std::vector<std::uint8_t> k_ready_;     // per context: k model set up in this chunk
    std::uint64_t corr_ready_ = 0;          // bit k: corr_models_[k] set up in this chunk
    std::uint32_t corr_bits_ = 32;
    std::uint32_t corr_range_ = 0;
    std::int32_t corr_min_ = INT32_MIN;
    std::uint32_t k_ = 0;
};

} // namespace cloudthin::laz
