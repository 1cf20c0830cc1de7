#pragma once

#include <span>
#include <string>

namespace cloudthin {

// The output being written: a temporary file beside the target that replaces the target only in
// commit(), so a failed run leaves no partial file and any previous output as it was. A symbolic
// link at `path` is followed and the file it leads to is replaced; an existing file keeps its
// permission bits. An existing device or pipe is written in place. Every failure throws error
// naming `path`; not reaching commit() removes the temporary.
class output_file {
  public:
    explicit output_file(std::string path);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    // Writes all of `bytes` after what was written before. Throws error when the write fails.
    void write(std::span<const char> bytes);

    // Closes the file and moves it over the target. Throws error when either fails.
    void commit();

  private:
    output_file() = default;

    std::string path_;
    std::string target_name_;
    std::string temporary_name_; // empty when writing in place
    int directory_fd_ = -1;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace cloudthin
