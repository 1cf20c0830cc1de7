#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace cloudthin::testing {

struct run_result {
    int status = -1; // exit status, or -1 when the process died from a signal
    std::string out;
    std::string err;
    long peak_rss_kib = 0; // the child's maximum resident set size
};

// Runs the built cloudthin with `args` in `working_dir`, capturing both streams.
run_result run_cloudthin(const std::vector<std::string>& args,
                         const std::filesystem::path& working_dir = std::filesystem::current_path());

} // namespace cloudthin::testing
