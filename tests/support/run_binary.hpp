#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// A fresh, empty directory under the system temporary directory, removed on destruction.
class temp_dir {
  public:
    temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);

} // namespace cloudthin::testing
