#include "thinning/voxel/background_job.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

// A job runs while the caller goes on, the next one only once it is done, and what a job throws
// comes back to the caller at the next start() or wait().

namespace cloudthin {
namespace {

TEST(background_job, runs_jobs_one_after_another_and_gives_their_failures_back) {
    std::vector<int> done;
    {
        background_job job;
        for (int i = 0; i < 3; ++i)
            job.start([&done, i] { done.push_back(i); });
        job.wait();
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));

        job.start([] { throw std::runtime_error("first"); });
        EXPECT_THROW(job.start([&done] { done.push_back(3); }), std::runtime_error);
        // The job that came back failing kept the next from starting.
        job.wait();
        EXPECT_EQ(done.size(), 3u);

        job.start([] { throw std::runtime_error("second"); });
        EXPECT_THROW(job.wait(), std::runtime_error);
        EXPECT_NO_THROW(job.wait()) << "a failure is given back once";

        // Left running and failing: the job is waited for and its failure dropped.
        job.start([] { throw std::runtime_error("third"); });
    }
}

} // namespace
} // namespace cloudthin
