#include "app/signal_policy.hpp"

#include "output/output_stage.hpp"

#include <cerrno>
#include <csignal>

namespace cloudthin {
namespace {

// Asynchronous signals whose default action ends the process. Faults (SIGSEGV, SIGBUS, ...)
// are left alone: a process in that state should do nothing more, and an unnamed temporary
// vanishes with it anyway.
constexpr int ending_signals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGXCPU, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGPOLL, SIGPWR};

constexpr int ignored_signals[] = {SIGXFSZ, SIGPIPE};

extern "C" void end_by_signal(int signal_number) {
    const int saved_errno = errno;
    if (discard_output_for_ending_signal()) {
        // The signal is blocked while its handler runs, so it is delivered again, with its
        // default action, the moment the handler returns.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    errno = saved_errno;
}

bool inherited_as_ignored(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

template <typename Each> void for_each_ending_signal(Each each) {
    for (const int signal_number : ending_signals)
        each(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        each(signal_number);
}

} // namespace

bool discard_output_for_ending_signal() noexcept {
    switch (current_output_stage()) {
    case output_stage::committed:
        return false;
    case output_stage::committing:
        // Either the name is removed before the commit moves it, and the target keeps its old
        // content, or the commit moved it first and the output is complete.
        return remove_output_temporary();
    case output_stage::writing:
        remove_output_temporary();
        return true;
    case output_stage::none:
        break;
    }
    return true;
}

void install_signal_policy() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    // Interrupted system calls resume after a handler that lets the run finish.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for_each_ending_signal([&](int signal_number) { sigaddset(&action.sa_mask, signal_number); });
    for_each_ending_signal([&](int signal_number) {
        if (!inherited_as_ignored(signal_number))
            ::sigaction(signal_number, &action, nullptr);
    });
    for (const int signal_number : ignored_signals)
        std::signal(signal_number, SIG_IGN);
}

} // namespace cloudthin
