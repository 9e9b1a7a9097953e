// A whole --generate-option-previews run of the application main whose
// children paint their shots (the child side's picture source stands in for
// the game): every planned picture lands in the cache beside the settings
// file as a PNG, the manifest says the job completed, the run ends with 0,
// and a second run finds nothing to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "runtime/scene_source/previews/preview_plan.h"
#include "tests/app/child_process.h"
#include "tests/app/preview_menu_run.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The plan's shots on a device that may trace rays, as the job's count shows them.
const previews::Plan& full_plan() {
    static const previews::Plan plan = previews::make_plan("", "", previews::Hardware{});
    return plan;
}
std::string shot_count() { return std::to_string(full_plan().shots.size()); }

// A folder to start the program in, with its settings file there and no display.
struct RunFolder {
    test::ScratchDir dir;
    fs::path cwd = dir.path() / "run";
    std::map<std::string, std::string> env = {{"QEL_SETTINGS_FILE", (cwd / "qel_settings.ini").string()},
                                              {"DISPLAY", testing::kUnset}};
    RunFolder() { fs::create_directories(cwd); }
};

TEST(OptionPreviewRun, WritesEveryPictureAndTheManifestAndEndsWithZero) {
    const RunFolder run;
    const fs::path& cwd = run.cwd;
    const std::map<std::string, std::string>& env = run.env;
    const testing::ChildResult r =
        testing::run_child(QEL_PREVIEW_PAINT_BINARY, {"--generate-option-previews", "--headless"}, cwd, env);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The job's state is read twice a second, so which scenes' lines show
    // depends on how fast they render; at least one does, with its count.
    EXPECT_NE(r.out.find("option previews: Rendering "), std::string::npos) << r.out;
    const std::string all = shot_count() + "/" + shot_count();
    EXPECT_NE(r.out.find("/" + shot_count() + ")\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("option previews: Preview images ready (" + all + ")\n"), std::string::npos) << r.out;

    const fs::path cache = cwd / "option_previews";
    previews::Manifest m;
    ASSERT_TRUE(previews::load_manifest(cache.string(), m));
    EXPECT_TRUE(m.complete);
    EXPECT_TRUE(m.failed.empty());
    EXPECT_EQ(m.skipped.size(), full_plan().skipped.size());
    int pictures = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(cache)) {
        if (e.path().extension() != ".png") continue;
        ++pictures;
        EXPECT_NE(e.path().filename().string().find("." + m.version + ".png"), std::string::npos) << e.path();
    }
    EXPECT_EQ(pictures, int(full_plan().shots.size())) << "every planned picture";
    previews::Image gore;
    ASSERT_TRUE(previews::read_png((cache / previews::thumb_name("gore", "extreme", m.version)).string(), gore));
    EXPECT_EQ(gore.width, previews::kPreviewWidth);
    EXPECT_EQ(gore.height, previews::kPreviewHeight);
    EXPECT_FALSE(fs::exists(cache / "preview_tmp.ppm"));

    // Nothing is missing now: no child runs, so no child log is written anew.
    fs::remove(cache / "work" / "child_ice.log");
    const testing::ChildResult again =
        testing::run_child(QEL_PREVIEW_PAINT_BINARY, {"--generate-option-previews", "--headless"}, cwd, env);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("option previews: Preview images ready (" + all + ")\n"), std::string::npos)
        << again.out;
    EXPECT_FALSE(fs::exists(cache / "work" / "child_ice.log"));
}

// The program itself as the child: its command line takes the child's
// arguments, and without game files the child says what it needs and ends;
// the job records it and ends with the child's reason, without starting the
// other scenes' children, which would end the same way.
TEST(OptionPreviewRun, ChildrenOfTheProgramWithoutGameFilesEndAndTheJobFails) {
    const RunFolder run;
    const fs::path& cwd = run.cwd;
    const std::map<std::string, std::string>& env = run.env;
    // A data folder of its own: game files imported on this machine are never found.
    const testing::ChildResult r = testing::run_child(
        QEL_PORT_BINARY, {"--generate-option-previews", "--headless", "--data", (cwd / "data").string()}, cwd, env);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("option previews: Some preview images could not be made: the game disk image was not "
                         "found (0/" +
                             shot_count() + ")\n"),
              std::string::npos)
        << r.out;
    const fs::path cache = cwd / "option_previews";
    previews::Manifest m;
    ASSERT_TRUE(previews::load_manifest(cache.string(), m));
    EXPECT_FALSE(m.complete);
    EXPECT_EQ(m.failed["scene:ice"], "capture stopped (exit 1)");
    std::ifstream in(cache / "work" / "child_ice.log");
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(log.find("takes the game files imported into its data folder"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown option"), std::string::npos) << log;
    for (const char* scene : {"castle", "forest"}) {
        EXPECT_EQ(m.failed.count(std::string("scene:") + scene), 0u) << scene;
        EXPECT_FALSE(fs::exists(cache / "work" / (std::string("child_") + scene + ".log"))) << scene;
    }
}

TEST(OptionPreviewRun, TheMenuOfTheSameBuildReadsTheCacheThatTheRunFilled) {
    const RunFolder run;
    const fs::path& cwd = run.cwd;
    const std::map<std::string, std::string>& env = run.env;
    const testing::PreviewMenuSeen before = testing::preview_menu_run(QEL_PREVIEW_PAINT_BINARY, cwd, env);
    EXPECT_TRUE(before.preview_row) << before.out;
    ASSERT_GT(before.help_height, 0.0) << before.out;
    EXPECT_EQ(before.help_words.rfind("Renders each option off and at its strongest", 0), 0u) << before.help_words;

    const testing::ChildResult r =
        testing::run_child(QEL_PREVIEW_PAINT_BINARY, {"--generate-option-previews", "--headless"}, cwd, env);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // With this build's complete manifest the help strip makes room for the
    // pictures: 136 design pixels instead of 48.
    const testing::PreviewMenuSeen after = testing::preview_menu_run(QEL_PREVIEW_PAINT_BINARY, cwd, env);
    EXPECT_TRUE(after.preview_row) << after.out;
    EXPECT_NEAR(after.help_height / before.help_height, 136.0 / 48.0, 0.05) << after.out;
    EXPECT_EQ(after.help_words, "Preview images are ready. Generate again to remake them.") << after.out;
}

}  // namespace
}  // namespace qel
