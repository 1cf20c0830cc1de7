#pragma once

#include <gtest/gtest.h>

#include "common/point_array.hpp"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cloudthin::testing {

// The shared test corpus beside the checkout; empty when it is absent. CLOUDTHIN_TEST_SHARED
// in the environment names another place for it (the harness's own tests point it nowhere).
std::filesystem::path shared_dir();

// True under continuous integration (CI set and neither empty, "0" nor "false"), where tests
// must not pass by skipping because the corpus is missing.
bool shared_data_required();

// Rows of a tab-separated manifest with a header line, as column name -> value.
std::vector<std::map<std::string, std::string>> read_manifest(const std::filesystem::path& tsv);

// The coordinates of a gzipped "x y z" text dump.
point_array read_xyz_dump(const std::filesystem::path& gz);

// The whole file.
std::vector<std::byte> read_file(const std::filesystem::path& path);

// A copy of `bytes` with `value` stored little-endian at `at` (the tests run on little-endian
// machines only, as the reader does).
template <typename T>
std::vector<std::byte> patched(std::vector<std::byte> bytes, std::size_t at, T value) {
    (void)bytes.at(at + sizeof value - 1); // throws when the field lies past the end
    std::memcpy(&bytes[at], &value, sizeof value);
    return bytes;
}

// True when both arrays hold bit-identical coordinates; otherwise describes the first difference.
::testing::AssertionResult same_points(const point_array& actual, const point_array& expected);

} // namespace cloudthin::testing

// Ends the test when the shared corpus is missing: a skip on a developer's machine, a failure
// under continuous integration.
#define CLOUDTHIN_REQUIRE_SHARED()                                                                 \
    do {                                                                                           \
        if (!::cloudthin::testing::shared_dir().empty())                                           \
            break;                                                                                 \
        if (::cloudthin::testing::shared_data_required())                                          \
            GTEST_FAIL() << "shared test data (../shared) not found beside the checkout, and CI "  \
                            "is set: the tests that need it cannot be skipped";                    \
        GTEST_SKIP() << "shared test data (../shared) not found beside the checkout";              \
    } while (0)
