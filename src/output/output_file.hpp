#pragma once

#include "output/background_writeback.hpp"
#include "output/output_stage.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace cloudthin {

// The output being written. A regular file (or a new one) is written as a temporary beside the
// target that replaces it only in commit(), so a failed run leaves no partial file and any
// previous output as it was: where the file system allows, the temporary has no name at all
// until the commit, so even a killed run leaves nothing behind; elsewhere it is a hidden
// `.{name}.tmp.XXXXXX` removed on failure. A symbolic link at `path` is followed and the file it
// leads to is replaced; an existing file keeps its permission bits, and its owner and group as
// far as the process may set them. A pipe, device or socket, or anything reached through an open
// descriptor (/dev/stdout, /dev/fd/N), is written in place. The data replacing a file goes out to
// the disk as it is written (background_writeback). Every failure throws error naming
// `path`; not reaching commit() discards the data. The stage reached is published for signal
// handlers (output/output_stage.hpp).
class output_file {
  public:
    explicit output_file(std::string path);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    // Writes all of `bytes` after what was written before. Throws error when the write fails.
    void write(std::span<const char> bytes);

    // Completes the file and puts it in place of the target. Throws error when that fails.
    void commit();

  private:
    output_file() = default;
    void open_in_place(int named_descriptor);
    void open_replacement(const std::string& target);
    bool open_unnamed_temporary();
    void open_named_temporary();
    void name_unnamed_temporary();
    void publish(output_stage stage);
    void stop_writeback();

    std::string path_;
    std::string target_name_;
    std::string temporary_name_; // empty when writing in place or while the temporary is unnamed
    int directory_fd_ = -1;
    int fd_ = -1;
    bool unnamed_ = false;
    bool committed_ = false;
    std::uint64_t written_ = 0; // bytes written so far
    bool replaces_a_file_ = false;
    std::unique_ptr<background_writeback> writeback_; // only when replacing a file
};

} // namespace cloudthin
