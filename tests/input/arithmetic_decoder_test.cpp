#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "input/laz/integer_decompressor.hpp"

namespace cloudthin::laz {
namespace {

TEST(arithmetic_decoder, reports_overrun_past_the_stream) {
    const std::array<std::byte, 2> bytes{std::byte{0x12}, std::byte{0x34}};
    arithmetic_decoder decoder;
    decoder.init(bytes);
    EXPECT_TRUE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(bytes), 2u);
}

} // namespace
} // namespace cloudthin::laz
