#pragma once

#include <optional>
#include <string>

namespace cloudthin {

// The parsed command line.
struct run_options {
    std::string input;
    std::string output;
    std::optional<std::string> sample_mode; // "uniform", "random" or "voxel"
    std::optional<double> sample_param;
    std::string format = "binary"; // "ascii" or "binary"
};

} // namespace cloudthin
