/*
 * Keeps five values in ascending order and gives the middle one as the prediction. add puts a new
 * value in its place and lets one go from an end: the largest while high_ is set, the smallest
 * while it is clear.
 */
#pragma once

#include <array>
#include <cstdint>

namespace cloudthin::laz {

// The "median of five" predictor of coordinate deltas (laz-format §6.1). It is not a true running
// median; the insertion rule below is what encoders use, so it must be kept exactly.
class streaming_median5 {
  public:
    void init() {
        v_ = {0, 0, 0, 0, 0};
        high_ = true;
    }

    std::int32_t get() const { return v_[2]; }

    void add(std::int32_t x) {
        // From five zeros, adding 5, 7 and 9 gives 0 0 0 0 5, then 0 0 0 5 7, then 0 0 5 7 9, so
        // the prediction becomes 5 only after the third.
        if (high_) {
            if (x < v_[2]) {
                v_[4] = v_[3];
                v_[3] = v_[2];
                if (x < v_[0]) {
                    v_[2] = v_[1];
                    v_[1] = v_[0];
                    v_[0] = x;
                } else if (x < v_[1]) {
                    v_[2] = v_[1];
                    v_[1] = x;
                } else {
                    v_[2] = x;
                }
            } else {
                if (x < v_[3]) {
                    v_[4] = v_[3];
                    v_[3] = x;
                } else {
                    v_[4] = x;
                }
                // A value equal to the middle changes sides from either state: x >= v_[2] clears
                // high_ here, x <= v_[2] sets it below.
                high_ = false;
            }
        } else {
            if (v_[2] < x) {
                v_[0] = v_[1];
                v_[1] = v_[2];
                if (v_[4] < x) {
                    v_[2] = v_[3];
                    v_[3] = v_[4];
                    v_[4] = x;
                } else if (v_[3] < x) {
                    v_[2] = v_[3];
                    v_[3] = x;
                } else {
                    v_[2] = x;
                }
            } else {
                if (v_[1] < x) {
                    v_[0] = v_[1];
                    v_[1] = x;
                } else {
                    v_[0] = x;
                }
                high_ = true;
            }
        }
    }

  private:
    std::array<std::int32_t, 5> v_{};
    bool high_ = true;
};

} // namespace cloudthin::laz
