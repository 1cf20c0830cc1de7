#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace cloudthin::testing {

temp_dir::temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cloudthin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    // Tests leave read-only directories, whose entries cannot be removed otherwise.
    std::error_code ignored;
    const auto writable = [&](const std::filesystem::path& dir) {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    };
    writable(path_);
    for (const auto& [name, description] : snapshot(path_))
        if (S_ISDIR(std::stoul(description)))
            writable(path_ / name);
    std::filesystem::remove_all(path_, ignored);
}

static void add_entries(const std::filesystem::path& root, const std::filesystem::path& dir,
                        std::map<std::string, std::string>& entries) {
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator(dir, unreadable)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string description = std::to_string(status.st_mode) + " ";
        if (S_ISLNK(status.st_mode))
            description += std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(status.st_mode))
            description += read_text(entry.path());
        entries[entry.path().lexically_relative(root).string()] = description;
        if (S_ISDIR(status.st_mode))
            add_entries(root, entry.path(), entries);
    }
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> entries;
    add_entries(dir, dir, entries);
    return entries;
}

void write_text_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace cloudthin::testing
