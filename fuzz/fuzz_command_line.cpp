// Any argument vector either parses, asks for help or is a usage error; the number reader
// accepts or rejects any text. Arguments are the input split at NUL bytes.
#include "app/parse_command_line.hpp"
#include "app/parse_number.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)cloudthin::parse_number(input);
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= input.size(); ++at) {
        if (at == input.size() || input[at] == '\0') {
            args.emplace_back(input.substr(start, at - start));
            start = at + 1;
        }
    }
    (void)cloudthin::parse_command_line("cloudthin", args);
    return 0;
}
