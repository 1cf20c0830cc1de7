#include <exception>
#include <iostream>
#include <new>

#include "app/parse_args.hpp"
#include "app/run.hpp"
#include "common/error.hpp"

// The one place where a failure becomes a diagnostic and an exit status.
int main(int argc, char** argv) {
    try {
        return cloudthin::run(cloudthin::parse_args(argc, argv));
    } catch (const cloudthin::error& e) {
        std::cout.flush();
        std::cerr << "错误：" << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "错误：内存不足\n";
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "错误：内部错误: " << e.what() << '\n';
    }
    return 1;
}
