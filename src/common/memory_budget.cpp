/*
 * Works out how many more bytes the process may take, from text the kernel publishes and a few
 * system calls. Limits and current use are gathered separately, then each limit is paired with the
 * use that counts against it and the smallest remainder, less a reserve, is the answer. An absent
 * optional means "no limit" throughout, and lower() keeps that meaning while results are merged.
 * The parsers take text or a root directory as arguments, so they run without the real system
 * files.
 */
#include "common/memory_budget.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace cloudthin {
namespace {

// v1 reports "no limit" as the largest page-aligned signed value; no machine has 2^62 bytes.
constexpr std::uint64_t no_limit_from = std::uint64_t{1} << 62;

// Outweighs the eighth kept back in memory_budget while the headroom is below 512 MiB.
constexpr std::uint64_t least_kept = std::uint64_t{64} << 20;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here, since substr with npos as its start would throw.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Accepts only text that is a decimal number from end to end: "max", an empty string, trailing
// characters and values beyond 64 bits all give nullopt.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A file that cannot be opened yields an empty string, not an exception; the parsers downstream
// then find no number or no lines in it.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One memory.max or memory.limit_in_bytes; whatever cannot be read as a real limit is none.
std::optional<std::uint64_t> limit_in(const std::filesystem::path& file) {
    const std::optional<std::uint64_t> value = whole_number(trimmed(file_text(file)));
    if (!value || *value >= no_limit_from)
        return std::nullopt;
    return value;
}

// The smaller of two limits, where an absent one never wins: with one present that one is
// returned, and with none the result stays absent.
std::optional<std::uint64_t> lower(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

// The lowest `file_name` in the cgroup's directory under `hierarchy` and every directory above it
// up to `hierarchy` itself: a parent's limit holds for its children too. The directories that a
// container does not mount are simply missing, and the walk reaches what it does mount.
std::optional<std::uint64_t> lowest_up_to(const std::filesystem::path& hierarchy,
                                          std::string_view cgroup_path, const char* file_name) {
    // These are views into the caller's text, split at slashes; empty parts from leading or
    // doubled slashes are dropped, so "/a//b" gives "a" and "b".
    std::vector<std::string_view> parts;
    while (!cgroup_path.empty()) {
        const std::size_t slash = cgroup_path.find('/');
        const std::string_view part = cgroup_path.substr(0, slash);
        cgroup_path = slash == std::string_view::npos ? "" : cgroup_path.substr(slash + 1);
        if (part == "..") {
            // A cgroup outside this namespace's view: only what is mounted here can be read.
            parts.clear();
            break;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    std::optional<std::uint64_t> lowest;
    // The test reads depth before lowering it, so the body sees parts.size() down to 0 without an
    // unsigned wrap. For "/a/b" it reads the file in hierarchy/a/b, then hierarchy/a, then
    // hierarchy itself.
    for (std::size_t depth = parts.size() + 1; depth-- > 0;) {
        std::filesystem::path dir = hierarchy;
        for (std::size_t i = 0; i < depth; ++i)
            dir /= parts[i];
        lowest = lower(lowest, limit_in(dir / file_name));
    }
    return lowest;
}

// Compares whole names between commas, so "cpu,memory" matches while a longer name that merely
// contains "memory" does not.
bool lists_memory(std::string_view controllers) {
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory")
            return true;
        controllers = comma == std::string_view::npos ? "" : controllers.substr(comma + 1);
    }
    return false;
}

// A failed query is treated like RLIM_INFINITY: the limit is left out of the budget.
std::optional<std::uint64_t> soft_limit(int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Returns 0 when either value is unavailable; sysconf reports that as -1, which must not reach the
// unsigned multiplication.
std::uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

} // namespace

std::optional<std::uint64_t> cgroup_limit(const std::string& proc_self_cgroup_text,
                                          const std::string& sysfs_root) {
    std::optional<std::uint64_t> lowest;
    std::string_view text = proc_self_cgroup_text;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? "" : text.substr(newline + 1);

        // hierarchy:controllers:path, where the path itself may hold a colon.
        const std::size_t first = line.find(':');
        // Searches past the first colon only if there was one; a line with fewer than two colons
        // is skipped below.
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view hierarchy = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // A v2 line looks like "0::/a/b" and a v1 line like "4:memory:/a/b". Both kinds may appear
        // in one text, and the lowest limit over all of them is kept.
        if (hierarchy == "0" && controllers.empty())
            lowest = lower(lowest, lowest_up_to(sysfs_root, path, "memory.max"));
        else if (lists_memory(controllers))
            lowest = lower(lowest, lowest_up_to(std::filesystem::path(sysfs_root) / "memory", path,
                                                "memory.limit_in_bytes"));
    }
    return lowest;
}

memory_use memory_use_from_status(const std::string& proc_self_status_text) {
    memory_use use;
    // Each entry refers to a member of use, so storing through field.bytes fills the result
    // directly. The colon is part of the name, so a longer field name with the same beginning
    // cannot match.
    const struct {
        std::string_view name;
        std::uint64_t& bytes;
    } fields[] = {{"VmRSS:", use.resident}, {"VmSize:", use.virtual_size}, {"VmData:", use.data}};
    std::string_view text = proc_self_status_text;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? "" : text.substr(newline + 1);
        for (const auto& field : fields) {
            if (!line.starts_with(field.name))
                continue;
            // "VmRSS:	    2036 kB": the kernel gives these in KiB, whatever the unit's spelling.
            std::string_view value = trimmed(line.substr(field.name.size()));
            // The leading blanks must be gone before the cut at the first space. "2036 kB" becomes
            // "2036", which is stored as 2036 * 1024 = 2084864 bytes; a value that does not parse
            // leaves the field unchanged.
            value = trimmed(value.substr(0, value.find(' ')));
            if (const std::optional<std::uint64_t> kib = whole_number(value))
                field.bytes = *kib * 1024;
        }
    }
    return use;
}

memory_limits read_memory_limits() {
    memory_limits limits;
    limits.cgroup = cgroup_limit(file_text("/proc/self/cgroup"), "/sys/fs/cgroup");
    limits.address_space = soft_limit(RLIMIT_AS);
    limits.data = soft_limit(RLIMIT_DATA);
    limits.physical = physical_memory();
    return limits;
}

memory_use read_memory_use() { return memory_use_from_status(file_text("/proc/self/status")); }

std::uint64_t memory_budget(const memory_limits& limits, const memory_use& use) {
    std::optional<std::uint64_t> least;
    // Use at or above the limit counts as 0 left, since the unsigned subtraction would otherwise
    // wrap to a huge headroom.
    const auto consider = [&](std::optional<std::uint64_t> limit, std::uint64_t used) {
        if (limit)
            least = lower(least, *limit > used ? *limit - used : 0);
    };
    consider(limits.cgroup, use.resident);
    consider(limits.address_space, use.virtual_size);
    consider(limits.data, use.data);
    // Here 0 means unknown; taken as a limit it would force the budget to 0.
    if (limits.physical != 0)
        consider(limits.physical, use.resident);
    if (!least)
        return std::numeric_limits<std::uint64_t>::max();
    // With 8 GiB of headroom 1 GiB is kept and 7 GiB returned; with 256 MiB the floor of 64 MiB
    // applies and 192 MiB is returned; at 64 MiB or less nothing is left.
    const std::uint64_t kept = std::max(*least / 8, least_kept);
    return *least > kept ? *least - kept : 0;
}

std::uint64_t memory_budget() { return memory_budget(read_memory_limits(), read_memory_use()); }

} // namespace cloudthin
