#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace cloudthin::testing {

// Runs `body` in a forked child, so that limits, signals and handlers stay there, and returns
// the child's wait status. A body that returns ends the child with status 0, one that throws
// with 3 (the child must never return into the test runner).
template <typename Body> int wait_status_of_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        ADD_FAILURE() << "cannot run a child process";
    return status;
}

} // namespace cloudthin::testing
