#include "support/run_binary.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cloudthin::testing {

pid_t start_cloudthin(const std::vector<std::string>& args,
                      const std::filesystem::path& working_dir, int out_fd, int err_fd,
                      const child_settings& settings) {
    std::vector<std::string> argv_strings{CLOUDTHIN_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string directory = working_dir.string();

    // Between fork and exec only async-signal-safe calls: everything is prepared above.
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " CLOUDTHIN_BINARY);
    if (pid == 0) {
        const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const rlimit limit{settings.file_size_limit, settings.file_size_limit};
        const rlimit address_space{settings.address_space_limit, settings.address_space_limit};
        sigset_t none;
        sigemptyset(&none);
        // An out_fd below zero leaves standard output closed, as `>&-` does.
        const bool out_ready =
            out_fd < 0 ? ::close(1) == 0 || errno == EBADF : ::dup2(out_fd, 1) >= 0;
        if (in_fd < 0 || ::dup2(in_fd, 0) < 0 || !out_ready || ::dup2(err_fd, 2) < 0 ||
            ::chdir(directory.c_str()) != 0 ||
            (settings.file_size_limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ||
            (settings.address_space_limit != RLIM_INFINITY &&
             ::setrlimit(RLIMIT_AS, &address_space) != 0) ||
            ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
            ::_exit(127);
        ::execve(CLOUDTHIN_BINARY, argv.data(), environ);
        ::_exit(127);
    }
    return pid;
}

int wait_for_cloudthin(pid_t pid, struct rusage* usage) {
    int wait_status = 0;
    while (::wait4(pid, &wait_status, 0, usage) < 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " CLOUDTHIN_BINARY);
    return wait_status;
}

run_result run_cloudthin(const std::vector<std::string>& args,
                         const std::filesystem::path& working_dir, const child_settings& settings) {
    const temp_dir streams;
    const std::string out_path = (streams / "stdout").string();
    const std::string err_path = (streams / "stderr").string();
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0 || err_fd < 0)
        throw std::runtime_error("cannot capture the streams of " CLOUDTHIN_BINARY);
    struct rusage usage {};
    int wait_status = 0;
    try {
        wait_status = wait_for_cloudthin(
            start_cloudthin(args, working_dir, out_fd, err_fd, settings), &usage);
    } catch (...) {
        ::close(out_fd);
        ::close(err_fd);
        throw;
    }
    ::close(out_fd);
    ::close(err_fd);

    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

} // namespace cloudthin::testing
