#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cloudthin::testing {

// A pseudo-terminal: the code under test draws on its terminal side, the test reads the other
// side.
class pseudo_terminal {
  public:
    pseudo_terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (terminal_ < 0)
            throw std::runtime_error("cannot open the terminal side");
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
    ~pseudo_terminal() {
        ::close(terminal_);
        ::close(master_);
    }
    int terminal() const { return terminal_; }

    // Tells programs on the terminal side that it is `columns` wide.
    bool set_columns(unsigned short columns) const {
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        return ::ioctl(terminal_, TIOCSWINSZ, &size) == 0;
    }

    // Everything drawn since the last call.
    std::string drawn() const {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

  private:
    int master_ = -1;
    int terminal_ = -1;
};

} // namespace cloudthin::testing
