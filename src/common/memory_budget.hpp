#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cloudthin {

// What limits this process's memory, each absent when nothing sets it.
struct memory_limits {
    // The lowest memory limit of the process's own cgroup and its ancestors (v2 memory.max,
    // v1 memory.limit_in_bytes).
    std::optional<std::uint64_t> cgroup;
    std::optional<std::uint64_t> address_space; // RLIMIT_AS soft limit
    std::optional<std::uint64_t> data;          // RLIMIT_DATA soft limit
    std::uint64_t physical = 0;                 // installed memory; 0 when the system does not say
};

// What the process uses now, as each limit counts it.
struct memory_use {
    std::uint64_t resident = 0;     // VmRSS: against the cgroup and physical memory
    std::uint64_t virtual_size = 0; // VmSize: against RLIMIT_AS
    std::uint64_t data = 0;         // VmData: against RLIMIT_DATA
};

// The lowest memory limit on the cgroups named in `proc_self_cgroup_text` (the text of
// /proc/self/cgroup) and their ancestors, with the hierarchies mounted under `sysfs_root`
// (/sys/fs/cgroup): v2 at the root itself, v1 in its "memory" directory. A missing or unreadable
// file, "max" and the huge values v1 reports for no limit all count as no limit.
std::optional<std::uint64_t> cgroup_limit(const std::string& proc_self_cgroup_text,
                                          const std::string& sysfs_root);

// The VmRSS, VmSize and VmData lines of `proc_self_status_text` (the text of /proc/self/status),
// in bytes; a field that is missing stays 0.
memory_use memory_use_from_status(const std::string& proc_self_status_text);

memory_limits read_memory_limits();
memory_use read_memory_use();

// The bytes a part of the run may still take: the least headroom under any limit (the limit less
// what the process uses against it, never below 0), less room kept for everything the run
// allocates besides (an eighth of the headroom, at least 64 MiB). With no limit known at all,
// the largest value.
std::uint64_t memory_budget(const memory_limits& limits, const memory_use& use);

// The budget under the limits the process runs with, from what it uses now.
std::uint64_t memory_budget();

} // namespace cloudthin
