// A whole --generate-option-previews run of the application main whose
// children paint their shots (the child side's picture source stands in for
// the game): every planned picture lands in the cache beside the settings
// file as a PNG, the manifest says the job completed, the run ends with 0,
// and a second run finds nothing to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_manifest.h"
#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(OptionPreviewRun, WritesEveryPictureAndTheManifestAndEndsWithZero) {
    test::ScratchDir dir;
    const fs::path cwd = dir.path() / "run";
    fs::create_directories(cwd);
    const std::map<std::string, std::string> env = {{"QEL_SETTINGS_FILE", (cwd / "qel_settings.ini").string()},
                                                    {"DISPLAY", testing::kUnset}};
    const testing::ChildResult r =
        testing::run_child(QEL_PREVIEW_PAINT_BINARY, {"--generate-option-previews", "--headless"}, cwd, env);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("option previews: Rendering Ice realm, ship deck (four heroes in combat) (0/54)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("option previews: Preview images ready (54/54)\n"), std::string::npos) << r.out;

    const fs::path cache = cwd / "option_previews";
    previews::Manifest m;
    ASSERT_TRUE(previews::load_manifest(cache.string(), m));
    EXPECT_TRUE(m.complete);
    EXPECT_TRUE(m.failed.empty());
    EXPECT_EQ(m.skipped.size(), 23u);
    int pictures = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(cache)) {
        if (e.path().extension() != ".png") continue;
        ++pictures;
        EXPECT_NE(e.path().filename().string().find("." + m.version + ".png"), std::string::npos) << e.path();
    }
    EXPECT_EQ(pictures, 54);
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
    EXPECT_NE(again.out.find("option previews: Preview images ready (54/54)\n"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(cache / "work" / "child_ice.log"));
}

}  // namespace
}  // namespace qel
