#include "app/failure_message.hpp"

#include "app/run_activity.hpp"
#include "common/error.hpp"
#include "common/system_error_text.hpp"

#include <new>
#include <system_error>

namespace cloudthin {
namespace {

// Memory can run out anywhere, far from any file name: the run's current step says where, and the
// user is told what can give the process more.
std::string out_of_memory_message() {
    const std::string plain = "内存不足"; // short enough to need no allocation
    try {
        const std::string activity = run_activity_text();
        if (activity.empty())
            return plain;
        return plain + ": " + activity +
               " 时无法再分配内存; 请释放内存或提高本进程的内存限制 (ulimit -v, cgroup)";
    } catch (const std::bad_alloc&) {
        return plain;
    }
}

} // namespace

std::string failure_message(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return out_of_memory_message();
    } catch (const std::system_error& e) {
        // Files are opened, read and written by the program's own code, which throws error
        // naming the file; what the standard library reports this way is starting a thread.
        return "无法启动线程: " + describe_system_error(e.code().value());
    } catch (const std::exception& e) {
        return std::string("内部错误: ") + e.what();
    } catch (...) {
        return "内部错误";
    }
}

} // namespace cloudthin
