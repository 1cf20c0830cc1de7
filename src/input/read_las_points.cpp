#include "input/read_las_points.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.hpp"
#include "common/large_allocator.hpp"
#include "input/las_header.hpp"
#include "input/las_records.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/read_laz_points.hpp"

namespace cloudthin {
namespace {

point_array read_uncompressed(std::span<const std::byte> file, const las_header& header) {
    const std::size_t available = file.size() - header.offset_to_point_data;
    if (header.point_count > available / header.record_length)
        throw error("LAS 文件不完整: 声明了 " + std::to_string(header.point_count) +
                    " 个点, 点数据区只有 " + std::to_string(available) + " 字节, 可容纳 " +
                    std::to_string(available / header.record_length) + " 个");
    point_array points(header.point_count);
    convert_las_records(file.data() + header.offset_to_point_data, points.size(),
                        header.record_length, header.transform, points.data());
    return points;
}

class file_descriptor {
  public:
    explicit file_descriptor(int fd) : fd_(fd) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string reason(int code) { return std::strerror(code); }

using file_bytes = std::vector<std::byte, large_allocator<std::byte>>;

file_bytes read_whole_file(const std::string& filepath) {
    const file_descriptor fd(::open(filepath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw error("无法打开输入文件: " + reason(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw error("无法读取输入文件信息: " + reason(errno));
    if (S_ISDIR(info.st_mode))
        throw error("输入路径是一个目录, 不是 LAS/LAZ 文件");
    if (!S_ISREG(info.st_mode))
        throw error("输入路径不是普通文件");

    file_bytes file(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < file.size()) {
        const ssize_t got = ::read(fd.get(), file.data() + done, file.size() - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw error("读取输入文件失败: " + reason(errno));
        }
        if (got == 0)
            throw error("读取输入文件失败: 文件在读取过程中变短");
        done += static_cast<std::size_t>(got);
    }
    return file;
}

} // namespace

point_array decode_las_points(std::span<const std::byte> file, unsigned workers) {
    const las_header header = read_las_header(file);
    const auto laszip_payload = find_laszip_vlr(file, header);
    if (!laszip_payload) {
        if (header.compression_flagged)
            throw error("点记录格式标记为压缩, 但文件中没有 LASzip 描述记录");
        return read_uncompressed(file, header);
    }
    const laz::laszip_info info = laz::read_laszip_vlr(*laszip_payload, header);
    if (info.compressor == laz::compressor::none)
        return read_uncompressed(file, header);
    return laz::read_laz_points(file, header, info, workers);
}

point_array read_las_points(const std::string& filepath) {
    try {
        const file_bytes file = read_whole_file(filepath);
        return decode_las_points(file);
    } catch (const error& e) {
        // The decoders know the bytes, not the file: name it once here.
        throw error(filepath + ": " + e.what());
    }
}

} // namespace cloudthin
