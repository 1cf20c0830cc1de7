#include "app/parse_args.hpp"

#include <cstdlib>
#include <iostream>

namespace cloudthin {

run_options parse_args(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: cloudthin input output\n";
        std::exit(2);
    }
    run_options options;
    options.input = argv[1];
    options.output = argv[2];
    return options;
}

} // namespace cloudthin
