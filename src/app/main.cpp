#include "app/allocator_policy.hpp"
#include "app/failure_message.hpp"
#include "app/parse_args.hpp"
#include "app/run.hpp"
#include "app/signal_policy.hpp"

#include <exception>
#include <iostream>

// The one place where a failure becomes a diagnostic and an exit status.
int main(int argc, char** argv) {
    cloudthin::install_signal_policy();
    cloudthin::set_allocator_policy();
    try {
        return cloudthin::run(cloudthin::parse_args(argc, argv));
    } catch (...) {
        // Reports printed so far stay before the diagnostic, as they happened.
        std::cout << std::flush;
        std::cerr << "错误：" << cloudthin::failure_message(std::current_exception()) << '\n'
                  << std::flush;
    }
    return 1;
}
