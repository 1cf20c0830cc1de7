#include "support/shared_data.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace cloudthin::testing {
namespace {

// A test that needs the corpus; the tests below run it alone in a child process.
TEST(shared_data, probe_needs_the_corpus) {
    CLOUDTHIN_REQUIRE_SHARED();
    EXPECT_TRUE(std::filesystem::is_directory(shared_dir() / "fixtures"));
}

struct probe_result {
    int status = -1;
    std::string out;
};

// Runs this test binary on the probe alone, with the corpus pointed nowhere and `ci_setting`
// ("env -u CI" or "env CI=...") deciding whether it runs as under continuous integration.
probe_result run_probe_without_corpus(const std::string& ci_setting) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = ci_setting + " CLOUDTHIN_TEST_SHARED=/nonexistent/shared '" + self +
                                "' --gtest_filter=shared_data.probe_needs_the_corpus 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    probe_result result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int wait_status = ::pclose(pipe);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

TEST(shared_data, missing_corpus_skips_outside_ci) {
    for (const std::string setting : {"env -u CI", "env CI=", "env CI=false", "env CI=0"}) {
        SCOPED_TRACE(setting);
        const probe_result result = run_probe_without_corpus(setting);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_NE(result.out.find("[  SKIPPED ] shared_data.probe_needs_the_corpus"),
                  std::string::npos)
            << result.out;
    }
}

TEST(shared_data, missing_corpus_fails_under_ci) {
    for (const std::string setting : {"env CI=true", "env CI=1"}) {
        SCOPED_TRACE(setting);
        const probe_result result = run_probe_without_corpus(setting);
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_NE(result.out.find("[  FAILED  ] shared_data.probe_needs_the_corpus"),
                  std::string::npos)
            << result.out;
    }
}

} // namespace
} // namespace cloudthin::testing
