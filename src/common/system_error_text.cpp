/*
 * Builds a message for an errno value by looking it up in a fixed table and appending the system's
 * own wording. Lookup is a plain scan, so the order of the entries carries no meaning as long as
 * no code appears twice.
 */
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
    {EPIPE, "读取端已关闭"},
    {ECONNRESET, "连接被对方重置"},
    {EBADF, "文件描述符未打开或不可写"},
    {ENXIO, "设备或地址不存在"},
    {ENODEV, "设备不存在"},
    {EBUSY, "设备或资源忙"},
    {ETXTBSY, "文件正被执行"},
    {EINVAL, "参数无效"},
    {EEXIST, "文件已存在"},
    {EOPNOTSUPP, "文件系统不支持该操作"},
    {EXDEV, "不能跨文件系统操作"},
    {EMLINK, "链接过多"},
    {ESTALE, "网络文件句柄已失效"},
    {ETIMEDOUT, "操作超时"},
};

} // namespace

std::string describe_system_error(int code) {
    const char* reason = "系统错误";
    // The scan does not stop at a match, so a repeated code would take its later text; a code not
    // listed keeps the general reason.
    for (const known_reason& known : known_reasons)
        if (known.code == code)
            reason = known.text;
    return std::string(reason) + " (" + std::system_category().message(code) + ")";
}

} // namespace cloudthin
