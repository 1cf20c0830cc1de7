#include "input/laz/streaming_median.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>

namespace cloudthin::laz {
namespace {

// The predictor as the coder states it, case by case: after a value went high, one below the
// middle joins the lower three and the top two shift up, any other the top two; mirrored after
// a value went low.
class case_by_case_median {
  public:
    std::int32_t get() const { return v[2]; }

    void add(std::int32_t x) {
        if (high) {
            if (x < v[2]) {
                v[4] = v[3];
                v[3] = v[2];
                if (x < v[0]) {
                    v[2] = v[1];
                    v[1] = v[0];
                    v[0] = x;
                } else if (x < v[1]) {
                    v[2] = v[1];
                    v[1] = x;
                } else {
                    v[2] = x;
                }
            } else {
                if (x < v[3]) {
                    v[4] = v[3];
                    v[3] = x;
                } else {
                    v[4] = x;
                }
                high = false;
            }
            return;
        }
        if (v[2] < x) {
            v[0] = v[1];
            v[1] = v[2];
            if (v[4] < x) {
                v[2] = v[3];
                v[3] = v[4];
                v[4] = x;
            } else if (v[3] < x) {
                v[2] = v[3];
                v[3] = x;
            } else {
                v[2] = x;
            }
        } else {
            if (v[1] < x) {
                v[0] = v[1];
                v[1] = x;
            } else {
                v[0] = x;
            }
            high = true;
        }
    }

  private:
    std::array<std::int32_t, 5> v{};
    bool high = true;
};

// Every prediction along long runs of deltas matches: narrow ranges give ties in every
// position, the widest reaches both ends of the 32-bit range.
TEST(streaming_median, predicts_as_the_case_by_case_rules) {
    const std::pair<std::int32_t, std::int32_t> ranges[] = {
        {0, 1}, {-1, 1}, {-3, 3}, {-100, 100}, {-5, 40}, {INT32_MIN, INT32_MAX}};
    std::mt19937 random(11);
    for (const auto& [low, high] : ranges) {
        SCOPED_TRACE(testing::Message() << "deltas in [" << low << ", " << high << "]");
        std::uniform_int_distribution<std::int32_t> draw(low, high);
        std::size_t mismatches = 0;
        for (int run = 0; run < 200; ++run) {
            streaming_median median;
            case_by_case_median expected;
            for (int i = 0; i < 300; ++i) {
                const std::int32_t x = draw(random);
                median.add(x);
                expected.add(x);
                mismatches += median.get() != expected.get();
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(streaming_median, starts_at_zero_after_init) {
    streaming_median median;
    for (std::int32_t x : {5, 9, 7, 8, 6})
        median.add(x);
    EXPECT_NE(median.get(), 0);
    median.init();
    EXPECT_EQ(median.get(), 0);
    median.add(-4);
    EXPECT_EQ(median.get(), 0); // the lower three move up: -4, 0, 0
    median.add(-4);
    EXPECT_EQ(median.get(), 0);
    median.add(-4);
    EXPECT_EQ(median.get(), -4);
}

} // namespace
} // namespace cloudthin::laz
