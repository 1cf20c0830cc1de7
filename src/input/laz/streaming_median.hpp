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

    void add(std::int32_t x) {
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
    std::int32_t v_[5] = {0, 0, 0, 0, 0};
    bool high_ = true;
};

} // namespace cloudthin::laz
