#pragma once

#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace cloudthin::testing {

struct run_result {
    int status = -1; // exit status, or -1 when the process died from a signal
    std::string out;
    std::string err;
    long peak_rss_kib = 0; // the child's maximum resident set size
};

// What the child gets besides its arguments.
struct child_settings {
    rlim_t file_size_limit = RLIM_INFINITY;     // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    rlim_t address_space_limit = RLIM_INFINITY; // RLIMIT_AS in bytes, as `ulimit -v` sets it
};

// Runs the built cloudthin with `args` in `working_dir`, capturing both streams.
run_result run_cloudthin(const std::vector<std::string>& args,
                         const std::filesystem::path& working_dir = std::filesystem::current_path(),
                         const child_settings& settings = {});

// Starts the built cloudthin with `args` in `working_dir`, standard input from /dev/null and its
// standard output and error on the descriptors given (standard output closed when `out_fd` is
// below zero); returns its process id. The child starts
// with no signal blocked and the dispositions the test process has. wait_for_cloudthin returns
// the raw wait status.
pid_t start_cloudthin(const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir, int out_fd, int err_fd,
                      const child_settings& settings = {});
int wait_for_cloudthin(pid_t pid, struct rusage* usage = nullptr);

} // namespace cloudthin::testing
