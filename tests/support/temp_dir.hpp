#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace cloudthin::testing {

// A fresh, empty directory under the system's temporary directory, removed with everything in
// it (read-only subdirectories included) on destruction.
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

// Every entry below `dir` as relative path -> mode and content (a link's text).
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

void write_text_file(const std::filesystem::path& path, const std::string& content);

std::string read_text(const std::filesystem::path& path);

} // namespace cloudthin::testing
