#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace cloudthin::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class scratch_dir {
  public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Every entry below `dir` as relative path -> kind, permission bits and content (a link's text).
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

void write_text_file(const std::string& path, const std::string& content);

std::string read_text_file(const std::string& path);

} // namespace cloudthin::testing
