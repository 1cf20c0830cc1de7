#pragma once

#include <cstdint>

namespace cloudthin::laz {

// The coder's "median of five" predictor for coordinate deltas (laz-format §6.1). It is not a
// true running median: it keeps five sorted values and, depending on which side the previous
// value went to, shifts the window up or down. The encoder does exactly this, so must we.
class streaming_median {
  public:
    void init() { *this = streaming_median{}; }

    std::int32_t get() const { return v_[2]; }

    // After a value went high the largest of the five leaves, else the smallest, and x joins
    // the four that stay, in order: the same values the shifting by cases gives, ties included.
    // Branch-free, as the deltas are noisy and a mispredicted branch costs more than the few
    // min/max steps: all by mask, since the compiler turns ?: and std::min here into branches.
    void add(std::int32_t x) {
        const std::uint32_t high = mask(high_);
        const std::int32_t w0 = pick(high, v_[0], v_[1]);
        const std::int32_t w1 = pick(high, v_[1], v_[2]);
        const std::int32_t w2 = pick(high, v_[2], v_[3]);
        const std::int32_t w3 = pick(high, v_[3], v_[4]);
        // Going high stays after x < v2 when high, starts after x <= v2 when low.
        high_ = (x < v_[2]) | (!high_ & (x == v_[2]));
        v_[0] = lesser(w0, x);
        v_[1] = greater(w0, lesser(w1, x));
        v_[2] = greater(w1, lesser(w2, x));
        v_[3] = greater(w2, lesser(w3, x));
        v_[4] = greater(w3, x);
    }

  private:
    static std::uint32_t mask(bool condition) { return 0u - static_cast<std::uint32_t>(condition); }

    static std::int32_t lesser(std::int32_t a, std::int32_t b) { return pick(mask(a < b), a, b); }
    static std::int32_t greater(std::int32_t a, std::int32_t b) { return pick(mask(a < b), b, a); }

    // a where mask is all ones, b where it is zero.
    static std::int32_t pick(std::uint32_t mask, std::int32_t a, std::int32_t b) {
        const auto ua = static_cast<std::uint32_t>(a);
        const auto ub = static_cast<std::uint32_t>(b);
        return static_cast<std::int32_t>(ub ^ ((ua ^ ub) & mask));
    }

    std::int32_t v_[5] = {0, 0, 0, 0, 0};
    bool high_ = true;
};

} // namespace cloudthin::laz
