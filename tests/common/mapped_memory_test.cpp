/*
 * Takes one block of memory through growth, shrinking, a move and release, checking that old bytes
 * survive and new ones read as zero.
 */
#include "common/mapped_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace cloudthin {
namespace {

bool all_equal(const void* data, std::size_t from, std::size_t to, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes + from, bytes + to, [&](unsigned char b) { return b == value; });
}

TEST(mapped_memory, keeps_its_bytes_while_it_grows_and_shrinks) {
    mapped_memory memory(100);
    ASSERT_TRUE(all_equal(memory.data(), 0, 100, 0));
    std::memset(memory.data(), 7, 100);
    // Only the first 100 bytes are ever written, so at each size everything from byte 100 on must
    // still be zero, including what earlier rounds added.
    for (std::size_t bytes : {std::size_t{5000}, std::size_t{3} << 20, std::size_t{9} << 20}) {
        SCOPED_TRACE(bytes);
        memory.resize(bytes);
        ASSERT_EQ(memory.size(), bytes);
        EXPECT_TRUE(all_equal(memory.data(), 0, 100, 7));
        EXPECT_TRUE(all_equal(memory.data(), 100, bytes, 0));
    }
    memory.resize(60);
    EXPECT_TRUE(all_equal(memory.data(), 0, 60, 7));

    // The moved-from object is read on purpose: it must be left empty, with a null pointer.
    mapped_memory moved = std::move(memory);
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_EQ(memory.data(), nullptr);
    EXPECT_TRUE(all_equal(moved.data(), 0, 60, 7));
    moved.resize(0);
    EXPECT_EQ(moved.data(), nullptr);
}

} // namespace
} // namespace cloudthin
