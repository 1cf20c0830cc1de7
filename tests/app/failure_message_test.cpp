/*
 * Checks the line that failure_message makes of a captured exception. The first test covers the
 * kinds of exception while no run activity is set; the second sets the activity and expects an
 * out-of-memory failure to name the step and its path. That activity outlives a test, so the
 * second test clears it on leaving.
 */
#include "app/failure_message.hpp"

#include <gtest/gtest.h>

#include "app/run_activity.hpp"
#include "common/error.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cloudthin {
namespace {

TEST(failure_message, renders_every_kind_of_failure_in_one_chinese_line) {
    struct row {
        std::exception_ptr failure;
        std::string expected;
    };
    const std::string disk_full =
        "无法写入输出文件 out.pcd: 磁盘空间不足 (No space left on device)";
    // Expected twice: EAGAIN from the system category and the same condition from the generic
    // category must read alike.
    const std::string no_thread =
        "无法启动线程: 系统资源暂时不足 (Resource temporarily unavailable)";
    // The thrown 42 is no std::exception, so it has no text to follow the prefix.
    const row rows[] = {
        {std::make_exception_ptr(error(disk_full)), disk_full},
        {std::make_exception_ptr(named_error("scan.laz: 损坏")), "scan.laz: 损坏"},
        {std::make_exception_ptr(std::system_error(EAGAIN, std::system_category())), no_thread},
        {std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         no_thread},
        {std::make_exception_ptr(std::bad_alloc()), "内存不足"},
        {std::make_exception_ptr(std::logic_error("unexpected state")),
         "内部错误: unexpected state"},
        {std::make_exception_ptr(42), "内部错误"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(failure_message(r.failure), r.expected);
    }
}

std::string out_of_memory_message() {
    try {
        throw std::bad_alloc();
    } catch (...) {
        // std::current_exception() is null outside a handler, so the call stays inside the catch.
        return failure_message(std::current_exception());
    }
}

// The activity is the process's own; the other tests expect none.
struct activity_cleared_after {
    // A destructor also runs when an exception leaves the test; an activity left set would
    // lengthen the plain bad_alloc message expected above.
    ~activity_cleared_after() { clear_run_activity(); }
};

TEST(failure_message, running_out_of_memory_names_the_step_and_the_way_out) {
    const activity_cleared_after cleared;
    struct row {
        run_phase phase;
        const char* path;
        const char* expected;
    };
    // The last row still passes a path: with run_phase::none it must not appear.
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
    // The loop ends on run_phase::none, so a real phase is set again to show that clearing removes
    // it.
    set_run_activity(run_phase::writing, "out.pcd");
    clear_run_activity();
    EXPECT_EQ(out_of_memory_message(), "内存不足");
}

} // namespace
} // namespace cloudthin
