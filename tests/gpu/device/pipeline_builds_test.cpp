// The stop of the pipeline builds at the close: a compile under way when it
// comes finishes and is counted, every later one is refused, and the next
// run of the process builds again.
#include "runtime/gpu/device/pipeline_builds.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qel::gpu {
namespace {

TEST(PipelineBuilds, TheCompileInFlightFinishesLaterOnesAreRefusedAndAResumeBuildsAgain) {
    resume_pipeline_builds();
    {
        const PipelineBuild before;  // begun and ended before any stop: not counted
    }
    std::optional<PipelineBuild> in_flight;
    in_flight.emplace();
    stop_pipeline_builds();
    stop_pipeline_builds();  // a second close changes nothing
    EXPECT_TRUE(pipeline_builds_stopped());
    for (int i = 0; i < 3; ++i) EXPECT_THROW(PipelineBuild{}, BuildsStopped);
    PipelineBuildCounts c = pipeline_build_counts();
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.in_flight_at_stop, 1u);
    EXPECT_EQ(c.finished_after_stop, 0u);
    EXPECT_EQ(c.refused, 3u);
    EXPECT_FALSE(wait_for_pipeline_builds(0)) << "one compile is under way";
    in_flight.reset();
    EXPECT_TRUE(wait_for_pipeline_builds(0));
    c = pipeline_build_counts();
    EXPECT_EQ(c.finished_after_stop, 1u);

    resume_pipeline_builds();
    EXPECT_FALSE(pipeline_builds_stopped());
    EXPECT_FALSE(pipeline_build_counts().stopped);
    EXPECT_NO_THROW(PipelineBuild{});
    // A compile of the new run, stopped again, is counted once more.
    in_flight.emplace();
    stop_pipeline_builds();
    in_flight.reset();
    c = pipeline_build_counts();
    EXPECT_EQ(c.in_flight_at_stop, 1u);
    EXPECT_EQ(c.finished_after_stop, 1u);
    EXPECT_EQ(c.refused, 0u);
    resume_pipeline_builds();
}

// A failure is the close's when it is the refusal itself, or anything that
// failed while the builds are stopped (a step's own error wrapping the
// refusal); any other failure is the feature's own.
TEST(PipelineBuilds, AFailureIsTheClosesWhenTheBuildsAreStoppedOrItIsTheRefusal) {
    struct Case {
        const char* name;
        bool stopped;
        bool refusal;  // the exception is the refusal itself
        bool closes;
    };
    const Case cases[] = {
        {"a compile that failed in play", false, false, false},
        {"a compile refused at the close", true, true, true},
        {"a step's own error at the close", true, false, true},
        {"a refusal seen after the next run began", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resume_pipeline_builds();
        if (c.stopped) stop_pipeline_builds();
        const BuildsStopped refusal;
        const std::runtime_error own("fx sim pipeline failed (out of memory)");
        const std::exception& e = c.refusal ? static_cast<const std::exception&>(refusal) : own;
        EXPECT_EQ(failure_of_the_close(e), c.closes);
    }
    resume_pipeline_builds();
}

// A background build's thread is waited for as a compile is, for as long as
// it runs; a build let go at the close is said until the next run.
TEST(PipelineBuilds, ABuildThreadIsWaitedForAndABuildLetGoIsSaidUntilTheNextRun) {
    resume_pipeline_builds();
    EXPECT_FALSE(builds_let_go());
    std::optional<BuildThread> thread;
    thread.emplace();
    stop_pipeline_builds();
    EXPECT_FALSE(wait_for_pipeline_builds(0)) << "a build thread still runs";
    let_go_of_builds();
    EXPECT_TRUE(builds_let_go());
    thread.reset();
    EXPECT_TRUE(wait_for_pipeline_builds(0));
    EXPECT_TRUE(builds_let_go()) << "its objects live on after its end";
    EXPECT_EQ(pipeline_build_counts().in_flight_at_stop, 0u) << "a thread is no compile";
    resume_pipeline_builds();
    EXPECT_FALSE(builds_let_go());
}

}  // namespace
}  // namespace qel::gpu
