#include "app/signal_policy.hpp"

#include <gtest/gtest.h>

#include "output/output_file.hpp"
#include "output/output_stage.hpp"
#include "support/child_process.hpp"
#include "support/for_each_temporary.hpp"
#include "support/temp_dir.hpp"
#include "support/unnamed_temporaries_refused.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace cloudthin {
namespace {

using testing::for_each_temporary;
using testing::read_text;
using testing::snapshot;
using testing::temp_dir;
using testing::unnamed_temporaries_refused;
using testing::write_text_file;

// Runs `body` in a forked child with the program's signal policy installed (after `prepare`);
// returns the wait status.
template <typename Prepare, typename Body> int status_under_policy(Prepare prepare, Body body) {
    return testing::wait_status_of_child([&] {
        prepare();
        install_signal_policy();
        body();
    });
}

template <typename Body> int status_under_policy(Body body) {
    return status_under_policy([] {}, body);
}

// The handler's decision at each stage, without any handler installed.
TEST(signal_policy, discards_the_output_until_it_is_in_place) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    {
        const unnamed_temporaries_refused refused;
        output_file file(out);
        file.write(std::string(1000, 'x'));
        EXPECT_TRUE(discard_output_for_ending_signal());
        EXPECT_EQ(snapshot(dir.path()), before) << "the named temporary is still there";
    }
    {
        output_file file(out);
        file.write(std::string("new"));
        file.commit();
        EXPECT_FALSE(discard_output_for_ending_signal());
    }
    EXPECT_EQ(read_text(out), "new");

    // During the commit: whoever comes first wins. A name still there is removed and the
    // signal ends the run; a name the commit has moved already means the output is complete.
    write_text_file(dir / ".out.pcd.tmp.abcdef", "data");
    const int directory = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    publish_output_stage(output_stage::committing, directory, ".out.pcd.tmp.abcdef");
    EXPECT_TRUE(discard_output_for_ending_signal());
    EXPECT_FALSE(std::filesystem::exists(dir / ".out.pcd.tmp.abcdef"));
    EXPECT_FALSE(discard_output_for_ending_signal());
    publish_output_stage(output_stage::none, -1, "");
    ::close(directory);
    EXPECT_TRUE(discard_output_for_ending_signal());
}

// A signal in the middle of writing ends the process the way the signal would have, with
// nothing left of the output and the old one as it was, for either kind of temporary.
TEST(signal_policy, an_ending_signal_while_writing_leaves_the_old_output) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    for_each_temporary([&](bool) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGRTMIN}) {
            SCOPED_TRACE(signal_number);
            const int status = status_under_policy([&] {
                output_file file(out);
                file.write(std::string(1 << 16, 'x'));
                std::raise(signal_number);
                ::_exit(4); // the signal did not end the process
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal_number);
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    });
}

// The output is complete and in place: the run finishes as if no signal had come.
TEST(signal_policy, a_signal_after_the_commit_lets_the_run_finish) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    for_each_temporary([&](bool) {
        const int status = status_under_policy([&] {
            output_file file(out);
            file.write(std::string("new output"));
            file.commit();
            std::raise(SIGINT);
            std::raise(SIGTERM);
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_text(out), "new output");
        EXPECT_EQ(snapshot(dir.path()).size(), 1u);
    });
}

// Under nohup a hang-up is ignored, and stays so; a file size limit and a pipe without reader
// are ignored so that the write itself fails and is reported.
TEST(signal_policy, keeps_inherited_ignores_and_ignores_size_limit_and_broken_pipe) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    const int status = status_under_policy([] { std::signal(SIGHUP, SIG_IGN); },
                                           [&] {
                                               output_file file(out);
                                               file.write(std::string("data"));
                                               std::raise(SIGHUP);
                                               std::raise(SIGXFSZ);
                                               std::raise(SIGPIPE);
                                               file.commit();
                                           });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_text(out), "data");
}

} // namespace
} // namespace cloudthin
