/*
 * Checks the memory budget from its inputs to its result. Fake cgroup trees and a fixed status
 * text test how limits and current use are read, and a table of limits and uses tests the
 * arithmetic that turns them into a budget. The last test joins the steps: a child process sets
 * real limits on itself, reads them back and sends the budget it gets to the parent through a
 * pipe.
 */
#include "common/memory_budget.hpp"

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::temp_dir;
using testing::write_text_file;

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

TEST(memory_budget, takes_the_lowest_cgroup_limit_on_the_way_up) {
    struct row {
        const char* name;
        const char* proc_self_cgroup;
        std::map<std::string, std::string> files; // under the fake /sys/fs/cgroup
        std::optional<std::uint64_t> expected;
    };
    // A v2 line has the form 0::path, a v1 line id:controllers:path, and only v1 lines that list
    // memory count, so the 1024 under cpu is ignored. In the first row the limits from child to
    // root are 8, 2 and 4 GiB, and the parent's 2 GiB wins. The v1 values 2^63 - 4096 and 2^63 - 1
    // stand for no limit.
    const row rows[] = {
        {"v2 parent lower than its child",
         "0::/a/b\n",
         {{"a/b/memory.max", "8589934592\n"},
          {"a/memory.max", "2147483648\n"},
          {"memory.max", "4294967296\n"}},
         2 * gib},
        {"v2 max everywhere",
         "0::/a/b\n",
         {{"a/b/memory.max", "max\n"}, {"a/memory.max", "max\n"}},
         std::nullopt},
        {"v1 line with several controllers",
         "5:devices:/\n4:memory,foo:/x\n3:cpu:/x\n",
         {{"memory/x/memory.limit_in_bytes", "536870912\n"},
          {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"cpu/x/memory.limit_in_bytes", "1024\n"}},
         512 * mib},
        {"v1 unlimited",
         "4:memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/memory.limit_in_bytes", "9223372036854775807\n"}},
         std::nullopt},
        {"no files at all", "0::/gone/deeper\n4:memory:/also/gone\n", {}, std::nullopt},
        {"a container that mounts only its own cgroup",
         "4:memory:/docker/abc\n",
         {{"memory/memory.limit_in_bytes", "1073741824\n"}},
         gib},
        {"v1 and v2 both limit",
         "0::/a\n4:memory:/a\n",
         {{"a/memory.max", "5000000\n"}, {"memory/a/memory.limit_in_bytes", "7000000\n"}},
         5000000},
        {"not a number",
         "0::/a\n",
         {{"a/memory.max", "12ab\n"}, {"memory.max", "\n"}},
         std::nullopt},
        {"a cgroup outside the mounted view",
         "0::/../sibling\n",
         {{"memory.max", "4000000000\n"}, {"../sibling/memory.max", "1000\n"}},
         4000000000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const temp_dir dir;
        // The root sits one level below the temporary folder so that the row writing to ../sibling
        // still stays inside that folder.
        const fs::path root = dir / "cgroup";
        fs::create_directories(root);
        for (const auto& [name, content] : r.files) {
            fs::create_directories((root / name).parent_path());
            write_text_file(root / name, content);
        }
        EXPECT_EQ(cgroup_limit(r.proc_self_cgroup, root.string()), r.expected);
    }
}

TEST(memory_budget, reads_what_the_process_uses_from_its_status) {
    const std::string status = "Name:\tcloudthin\nVmPeak:\t  9000 kB\nVmSize:\t    3892 kB\n"
                               "VmLck:\t       0 kB\nVmHWM:\t    2100 kB\nVmRSS:\t    2036 kB\n"
                               "VmData:\t     424 kB\nVmStk:\t     132 kB\n";
    // VmPeak and VmHWM hold other numbers than VmSize and VmRSS, so taking a peak for a current
    // value would show. The kB of this text are units of 1024 bytes.
    const memory_use use = memory_use_from_status(status);
    EXPECT_EQ(use.resident, 2036u * 1024);
    EXPECT_EQ(use.virtual_size, 3892u * 1024);
    EXPECT_EQ(use.data, 424u * 1024);

    const memory_use real = read_memory_use();
    EXPECT_GT(real.resident, 0u);
    EXPECT_GT(real.data, 0u);
    EXPECT_GE(real.virtual_size, real.resident);
}

TEST(memory_budget, keeps_room_below_the_smallest_headroom) {
    struct row {
        const char* name;
        memory_limits limits;
        memory_use use;
        std::uint64_t expected;
    };
    const auto none = std::nullopt;
    // An eighth of the smallest headroom is held back, and at least 64 MiB. In the second row the
    // headrooms are 3, 2, 99 and 63 GiB, so the budget is 2 GiB less 256 MiB. With 100 MiB of
    // headroom an eighth would be 12.5 MiB, so 64 MiB are held back and 36 remain. Use above a
    // limit must give 0, not wrap around, and a physical memory of 0 means unknown.
    const row rows[] = {
        {"physical memory only",
         {none, none, none, 16 * gib},
         {gib, 2 * gib, gib},
         15 * gib / 8 * 7},
        {"the address space is the tightest",
         {4 * gib, 10 * gib, 100 * gib, 64 * gib},
         {gib, 8 * gib, gib},
         2 * gib - 256 * mib},
        {"the data limit is the tightest",
         {none, none, gib, 64 * gib},
         {100 * mib, 4 * gib, 512 * mib},
         448 * mib},
        {"at least 64 MiB kept", {100 * mib, none, none, 64 * gib}, {0, 0, 0}, 36 * mib},
        {"less headroom than is kept", {gib, none, none, 64 * gib}, {gib - 50 * mib, 0, 0}, 0},
        {"already above a limit", {gib, none, none, 64 * gib}, {gib + gib / 2, 0, 0}, 0},
        {"physical memory unknown", {gib, none, none, 0}, {0, 0, 0}, gib - 128 * mib},
        {"nothing known",
         {none, none, none, 0},
         {gib, gib, gib},
         std::numeric_limits<std::uint64_t>::max()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(memory_budget(r.limits, r.use), r.expected);
    }
}

// The limits set with ulimit reach the budget; in a child, so that the test runner keeps its own.
// The limits sit above what the child uses already: sanitizers reserve terabytes at the start.
TEST(memory_budget, follows_the_process_limits) {
    // Travels through the pipe as raw bytes, which works because the child is a fork of this
    // program and the members hold no pointers.
    struct seen {
        std::uint64_t address_space_set;
        std::uint64_t data_set;
        std::optional<std::uint64_t> address_space;
        std::optional<std::uint64_t> data;
        std::uint64_t budget;
    } child_saw{};
    const std::uint64_t budget_without = memory_budget();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The parent waits for the child before it reads. That cannot block the child, as the small
    // record fits in the pipe's buffer.
    const int status = testing::wait_status_of_child([&] {
        ::close(channel[0]);
        const memory_use before = read_memory_use();
        seen result{before.virtual_size + 2 * gib, before.data + 3 * gib, {}, {}, 0};
        const struct rlimit address_space = {result.address_space_set, RLIM_INFINITY};
        const struct rlimit data = {result.data_set, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &address_space) != 0 || ::setrlimit(RLIMIT_DATA, &data) != 0)
            ::_exit(2);
        const memory_limits limits = read_memory_limits();
        result.address_space = limits.address_space;
        result.data = limits.data;
        result.budget = memory_budget();
        if (::write(channel[1], &result, sizeof result) != sizeof result)
            ::_exit(2);
    });
    ::close(channel[1]);
    // The parent's own write end has to be closed by now. Otherwise a child that ended without
    // writing would leave this read waiting for ever instead of returning 0 and failing the check.
    ASSERT_EQ(::read(channel[0], &child_saw, sizeof child_saw), sizeof child_saw);
    ::close(channel[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // An empty optional never equals a number, so a limit that was not read back fails here as
    // well.
    EXPECT_EQ(child_saw.address_space, child_saw.address_space_set);
    EXPECT_EQ(child_saw.data, child_saw.data_set);
    // The address space is the tighter of the two; the child allocates little in between.
    EXPECT_LT(child_saw.budget, 2 * gib);
    if (budget_without > 2 * gib) { // nothing else here is tighter
        // 2 GiB of headroom less an eighth is 1.75 GiB, so a bound of 1 GiB leaves slack for what
        // the child maps after measuring its use.
        EXPECT_GT(child_saw.budget, gib);
    }
}

} // namespace
} // namespace cloudthin
