#include "app/failure_message.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "app/run_activity.hpp"

namespace cloudthin {
namespace {

std::string out_of_memory_message() {
    try {
        throw std::bad_alloc();
    } catch (...) {
        return failure_message(std::current_exception());
    }
}

// The activity is the process's own; the other tests expect none.
struct activity_cleared_after {
    ~activity_cleared_after() { clear_run_activity(); }
};

TEST(failure_message, running_out_of_memory_names_the_step_and_the_way_out) {
    const activity_cleared_after cleared;
    struct row {
        run_phase phase;
        const char* path;
        const char* expected;
    };
    const row rows[] = {
        {run_phase::reading, "data/scan.laz",
         "内存不足: 读取 data/scan.laz 时无法再分配内存; 请释放内存或提高本进程的内存限制 "
         "(ulimit -v, cgroup)"},
        {run_phase::thinning, "data/scan.laz",
         "内存不足: 抽稀 data/scan.laz 时无法再分配内存; 请释放内存或提高本进程的内存限制 "
         "(ulimit -v, cgroup)"},
        {run_phase::writing, "out.pcd",
         "内存不足: 写入 out.pcd 时无法再分配内存; 请释放内存或提高本进程的内存限制 "
         "(ulimit -v, cgroup)"},
        {run_phase::none, "out.pcd", "内存不足"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        set_run_activity(r.phase, r.path);
        EXPECT_EQ(out_of_memory_message(), r.expected);
    }
    set_run_activity(run_phase::writing, "out.pcd");
    clear_run_activity();
    EXPECT_EQ(out_of_memory_message(), "内存不足");
}

} // namespace
} // namespace cloudthin
