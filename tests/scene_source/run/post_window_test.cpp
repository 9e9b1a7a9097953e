// The post stage in window runs of the program over the scene view guest,
// started as a user starts them: the settings file chooses a look, no
// preset runtime lies beside the program, and the run's end report
// (QEL_PRESENT_LOG) has the post stage's line with the frames it drew.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "scene_view_run.h"

namespace qel {
namespace {

using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

struct PostRun {
    const char* name;
    const char* settings;
    const char* counts;  // the line's loads, failures and last error, as a pattern
};

class PostWindowRun : public ::testing::TestWithParam<PostRun> {};

TEST_P(PostWindowRun, TheStageDrawsTheRunsFramesAndReportsThemAtTheEnd) {
    QEL_REQUIRE_DISPLAY();
    const PostRun& c = GetParam();
    test::ScratchDir scratch;
    const WindowRun run = scene_window::run_scene_view(scratch, c.name, c.settings);
    const std::string& err = run.result.err;
    const std::regex line("POST stage: runtime missing \\(librashader\\.so not found or not loadable \\([^)\n]*\\)\\); "
                          "active preset \"\"; " +
                          std::string(c.counts) +
                          "; frames=(\\d+) new images=(\\d+); beam span 0\\.00000, clock from presenter 0, resyncs 0, "
                          "missed refreshes 0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "frames the stage drew";
    EXPECT_GT(std::stoul(m[2].str()), 0u) << "new pictures it processed";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PostWindowRun,
    ::testing::Values(PostRun{"clean", "crt_preset=clean\n", "loads=0 failures=0"},
                      // The look's preset needs the runtime: counted once, with the reason.
                      PostRun{"royale", "crt_preset=royale\n",
                              "loads=0 failures=1; last error: shader presets are unavailable: librashader\\.so not "
                              "found or not loadable \\([^)\n]*\\)"}),
    [](const ::testing::TestParamInfo<PostRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
