// The option-preview job with real child processes of a stand-in program:
// a job whose children paint their pictures ends Ready with skipped,
// no-change and failed entries in the manifest; children that hang are
// stopped and ended at their time limit (the job ends Failed) or at a stop
// (it ends Paused). The waits for a child run on a stepped clock, so the
// outcome does not depend on the machine's speed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "runtime/app/option_previews.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_plan.h"
#include "tests/app/preview_job_waits.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

class PreviewChildProgram : public ::testing::Test {
protected:
    void SetUp() override {
        reset_job_for_test();
        set_child_runner_for_test({});
        config_.program = QEL_PREVIEW_FAKE_CHILD;
        config_.settings_path = (dir_.path() / "qel_settings.ini").string();
        config_.build = "stand-in build";
        cache_ = dir_.path() / "option_previews";
    }
    void TearDown() override {
        cancel_job();
        reset_job_for_test();
        set_child_clock_for_test({});
        for (const char* name : {"PREVIEW_FAKE_SAME", "PREVIEW_FAKE_FAIL", "PREVIEW_FAKE_HANG"}) ::unsetenv(name);
    }
    // Polls the status as the menu does; every poll returns at once.
    JobStatus wait_for_end() { return wait_for_job_end(20 * 60); }
    Manifest manifest() const { return manifest_in(cache_); }
    test::ScratchDir dir_;
    JobConfig config_;
    fs::path cache_;
};

TEST_F(PreviewChildProgram, PaintingChildrenEndReadyWithEveryKindOfEntry) {
    ::setenv("PREVIEW_FAKE_SAME", "contact_shadows", 1);
    ::setenv("PREVIEW_FAKE_FAIL", "forest", 1);
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason)) << reason;
    JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Failed);
    EXPECT_EQ(st.text, "Some preview images could not be made: the sample level was not reached");
    Manifest m = manifest();
    EXPECT_EQ(m.failed["scene:forest"], "the sample level was not reached");
    EXPECT_FALSE(m.complete);

    // Generate again: only the forest is run, and now it reaches its level.
    ::unsetenv("PREVIEW_FAKE_FAIL");
    fs::remove(cache_ / "work" / "child_ice.log");
    ASSERT_TRUE(start_job(config_, reason)) << reason;
    st = wait_for_end();
    EXPECT_EQ(st.state, Ready);
    EXPECT_EQ(st.text, "Preview images ready");
    // Every shot of the plan, and its skipped options recorded.
    const Plan plan = make_plan("", "", config_.hardware);
    EXPECT_EQ(st.done, int(plan.shots.size()));
    EXPECT_EQ(st.total, int(plan.shots.size()));
    EXPECT_FALSE(fs::exists(cache_ / "work" / "child_ice.log")) << "the ice scene had all its pictures";
    EXPECT_TRUE(fs::exists(cache_ / "work" / "child_forest.log"));
    m = manifest();
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.version, cache_version(config_.build));
    EXPECT_EQ(m.skipped.size(), plan.skipped.size());
    EXPECT_EQ(m.skipped["motion_blur"], "Seen only in motion");
    EXPECT_EQ(m.no_change, (std::map<std::string, std::string>{{"contact_shadows", "0.0000% of pixels changed"}}));
    EXPECT_EQ(m.failed, (std::map<std::string, std::string>{{"scene:forest", "the sample level was not reached"}}))
        << "a scene's entry stays with the cache version";
    Image gore;
    EXPECT_TRUE(read_png((cache_ / thumb_name("gore", "extreme", m.version)).string(), gore));
    EXPECT_EQ(preview_for("gore", cache_.string(), m.version, m, false).state, PreviewState::ready);
    EXPECT_EQ(preview_for("contact_shadows", cache_.string(), m.version, m, false).message,
              "No visible change in the sample level");
}

TEST_F(PreviewChildProgram, HungChildrenAreEndedAtTheirLimitOrAtAStop) {
    ::setenv("PREVIEW_FAKE_HANG", "1", 1);
    // Past the time limit at the first look: every child is stopped, then
    // ended once the grace time has passed, and the job goes on.
    std::atomic<double> clock{0.0};
    set_child_clock_for_test([&clock] { return clock.fetch_add(1e5) + 1e5; });
    std::string reason;
    ASSERT_TRUE(start_job(config_, reason)) << reason;
    JobStatus st = wait_for_end();
    EXPECT_EQ(st.state, Failed);
    EXPECT_EQ(st.text, "Some preview images could not be made: the game did not finish in time and was ended");
    Manifest m = manifest();
    for (const char* scene : {"scene:ice", "scene:castle", "scene:forest"})
        EXPECT_EQ(m.failed[scene], "the game did not finish in time and was ended") << scene;
    EXPECT_EQ(m.failed["gore"], "not captured") << "an ended child's missing pictures are failures";
    EXPECT_EQ(m.failed["water_quality"], "not captured");
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(fs::exists(cache_ / "work" / "cancel"), false);

    // A stop while a child hangs: the clock moves slowly until the stop, so
    // only the stop ends the child (after the grace time).
    std::atomic<bool> stopped{false};
    set_child_clock_for_test([&clock, &stopped] { return clock.fetch_add(stopped ? 10.0 : 0.001); });
    ASSERT_TRUE(start_job(config_, reason)) << reason;
    test::eventually([] { return job_status().detail == "ice"; }, std::chrono::milliseconds(10));
    ASSERT_EQ(job_status().detail, "ice");
    stopped = true;
    cancel_job();
    EXPECT_EQ(job_status().state, Stopping);
    st = wait_for_end();
    EXPECT_EQ(st.state, Paused);
    EXPECT_EQ(st.text, "Preview generation paused; Generate resumes it");
    m = manifest();
    EXPECT_FALSE(m.complete);
    EXPECT_TRUE(fs::exists(cache_ / "work" / "child_ice.log"));
}

}  // namespace
}  // namespace qel::previews
