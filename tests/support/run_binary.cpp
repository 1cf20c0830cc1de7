#include "support/run_binary.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cloudthin::testing {

run_result run_cloudthin(const std::vector<std::string>& args,
                         const std::filesystem::path& working_dir) {
    const temp_dir streams;
    const std::string out_path = (streams / "stdout").string();
    const std::string err_path = (streams / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    std::vector<std::string> argv_strings{CLOUDTHIN_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CLOUDTHIN_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " CLOUDTHIN_BINARY);
    int wait_status = 0;
    struct rusage usage {};
    ::wait4(pid, &wait_status, 0, &usage);

    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

} // namespace cloudthin::testing
