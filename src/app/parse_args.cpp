#include "app/parse_args.hpp"

#include "app/parse_command_line.hpp"
#include "app/terminal_columns.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace cloudthin {

run_options parse_args(int argc, char** argv) {
    const std::string_view invoked = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::string_view program_name = invoked.substr(invoked.rfind('/') + 1);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    // The help screen goes to standard output, so its texts wrap to the terminal there.
    parse_outcome outcome = parse_command_line(program_name, args, terminal_columns(STDOUT_FILENO));
    if (auto* options = std::get_if<run_options>(&outcome))
        return std::move(*options);
    if (const auto* help = std::get_if<help_screen>(&outcome)) {
        std::cout << help->text << std::flush;
        std::exit(0);
    }
    std::cerr << std::get<usage_error>(outcome).text << std::flush;
    std::exit(2);
}

} // namespace cloudthin
