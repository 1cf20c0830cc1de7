/*
 * Keeps the directory descriptor and name of one temporary file in static storage, where a signal
 * handler can reach them to unlink the file. Registering fills that storage and then raises an
 * atomic flag; the handler reads the storage only when it finds the flag up.
 */
#include "pcd/temporary_on_signal.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace cloudthin {
namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, so plain storage guarded by a lock-free flag.
std::atomic<bool> registered{false};
int registered_directory = -1;
char registered_name[256];

// An atomic built on a lock could deadlock the handler if the signal interrupted the lock's
// holder.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void remove_temporary_and_die(int signal_number) {
    if (registered.load())
        ::unlinkat(registered_directory, registered_name, 0);
    std::signal(signal_number, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and takes effect
    // when the handler returns.
    std::raise(signal_number);
}

void install_handlers() {
    for (const int signal_number : handled_signals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_die;
        sigemptyset(&action.sa_mask);
        for (const int other : handled_signals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

void remove_temporary_on_signal(int directory_fd, const std::string& name) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    // Lowered before the copy, so a signal arriving halfway through it does not unlink a
    // half-written name.
    registered.store(false);
    // The terminator needs a byte too: 255 characters fit, while a longer name stays unregistered.
    if (name.size() >= sizeof registered_name)
        return;
    registered_directory = directory_fd;
    std::memcpy(registered_name, name.c_str(), name.size() + 1);
    registered.store(true);
}

void forget_temporary_on_signal() { registered.store(false); }

} // namespace cloudthin
