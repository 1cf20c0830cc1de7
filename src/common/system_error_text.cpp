#include "common/system_error_text.hpp"

#include <cerrno>
#include <system_error>

namespace cloudthin {
namespace {

struct known_reason {
    int code;
    const char* text;
};

constexpr known_reason known_reasons[] = {
    {ENOENT, "文件或目录不存在"},
    {ENOTDIR, "路径中的某一级不是目录"},
    {EISDIR, "该路径是一个目录"},
    {EACCES, "权限不足"},
    {EPERM, "权限不足"},
    {EROFS, "文件系统为只读"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EFBIG, "文件超出允许的大小"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "打开的文件过多"},
    {ENAMETOOLONG, "路径过长"},
    {ELOOP, "符号链接层数过多或成环"},
    {EIO, "输入输出错误"},
    {ENOMEM, "内存不足"},
    {EAGAIN, "系统资源暂时不足"},
};

} // namespace

std::string describe_system_error(int code) {
    const char* reason = "系统错误";
    for (const known_reason& known : known_reasons)
        if (known.code == code)
            reason = known.text;
    return std::string(reason) + " (" + std::system_category().message(code) + ")";
}

} // namespace cloudthin
