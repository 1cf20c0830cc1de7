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

    // Branch-free: both cases are computed with min/max and one is picked by mask, because the
    // deltas are noisy and a mispredicted branch costs more than the extra arithmetic (the
    // compiler turns ?: back into branches here). Ties give the same values as the nested
    // comparisons.
    void add(std::int32_t x) {
        const std::int32_t v0 = v_[0], v1 = v_[1], v2 = v_[2], v3 = v_[3], v4 = v_[4];
        // After a value went high: x < v2 joins the lower three, which move up; else the top two.
        const std::uint32_t low = mask(x < v2);
        const std::int32_t h0 = pick(low, lesser(v0, x), v0);
        const std::int32_t h1 = pick(low, greater(v0, lesser(v1, x)), v1);
        const std::int32_t h2 = pick(low, greater(v1, x), v2);
        const std::int32_t h3 = pick(low, v2, lesser(v3, x));
        const std::int32_t h4 = pick(low, v3, greater(v3, x));
        // After a value went low: v2 < x joins the upper three, which move down; else the bottom two.
        const std::uint32_t up = mask(v2 < x);
        const std::int32_t l0 = pick(up, v1, lesser(v1, x));
        const std::int32_t l1 = pick(up, v2, greater(v1, x));
        const std::int32_t l2 = pick(up, lesser(v3, x), v2);
        const std::int32_t l3 = pick(up, lesser(v4, greater(v3, x)), v3);
        const std::int32_t l4 = pick(up, greater(v4, x), v4);
        const std::uint32_t high = mask(high_);
        v_[0] = pick(high, h0, l0);
        v_[1] = pick(high, h1, l1);
        v_[2] = pick(high, h2, l2);
        v_[3] = pick(high, h3, l3);
        v_[4] = pick(high, h4, l4);
        high_ = ((high & low) | (~high & ~up)) != 0;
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
