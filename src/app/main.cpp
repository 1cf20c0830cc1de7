#include <exception>
#include <iostream>

#include "app/parse_args.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    try {
        return cloudthin::run(cloudthin::parse_args(argc, argv));
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "错误：" << e.what() << '\n';
        return 1;
    }
}
