#include "output/output_stage.hpp"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cloudthin {
namespace {

// A signal handler reads these, so plain storage guarded by lock-free flags: the name is only
// used while `name_ready` is set, and is never changed while it is.
std::atomic<int> stage{static_cast<int>(output_stage::none)};
std::atomic<bool> name_ready{false};
int name_directory = -1;
char name_text[256];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

} // namespace

output_stage current_output_stage() noexcept { return static_cast<output_stage>(stage.load()); }

bool remove_output_temporary() noexcept {
    return name_ready.load() && ::unlinkat(name_directory, name_text, 0) == 0;
}

void publish_output_stage(output_stage new_stage, int directory_fd, const std::string& name) {
    // Keeping the flag set while the name stays the same leaves no moment in which a handler
    // would find the temporary unnamed.
    const bool fits = name.size() < sizeof name_text;
    const bool same = name_ready.load() && name_directory == directory_fd && name == name_text;
    if (!same) {
        name_ready.store(false);
        if (!name.empty() && fits) {
            name_directory = directory_fd;
            std::memcpy(name_text, name.c_str(), name.size() + 1);
        }
    }
    stage.store(static_cast<int>(new_stage));
    if (!same && !name.empty() && fits)
        name_ready.store(true);
}

} // namespace cloudthin
