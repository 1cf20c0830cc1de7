#include <exception>
#include <iostream>
#include <new>
#include <system_error>

#include "app/parse_args.hpp"
#include "app/run.hpp"
#include "app/signal_policy.hpp"
#include "common/error.hpp"
#include "common/system_error_text.hpp"

namespace {

// Reports printed so far stay before the diagnostic, as they happened.
void report_failure(const std::string& message) {
    std::cout.flush();
    std::cerr << "错误：" << message << '\n';
}

} // namespace

// The one place where a failure becomes a diagnostic and an exit status.
int main(int argc, char** argv) {
    cloudthin::install_signal_policy();
    try {
        return cloudthin::run(cloudthin::parse_args(argc, argv));
    } catch (const cloudthin::error& e) {
        report_failure(e.what());
    } catch (const std::bad_alloc&) {
        report_failure("内存不足");
    } catch (const std::system_error& e) {
        // Files are opened and read by the program's own code, which throws error naming the
        // file; what the standard library reports this way here is starting a thread.
        report_failure("无法启动线程: " + cloudthin::describe_system_error(e.code().value()));
    } catch (const std::exception& e) {
        report_failure(std::string("内部错误: ") + e.what());
    }
    return 1;
}
