// The option-preview cache: where it lies, and what the menu is told for one
// option in each state of the manifest, the pictures and the job.
#include "runtime/scene_source/previews/preview_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_dir.h"

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

TEST(PreviewCacheFolder, BesideTheSettingsFileOrTheDefaultOneInTheCurrentFolder) {
    EXPECT_EQ(cache_folder("/home/p/qel_settings.ini"), "/home/p/option_previews");
    test::ScratchDir dir;
    // Relative paths depend on the process-wide current folder, so both results are computed while
    // it points at the scratch folder. It is put back before the checks and before the scratch
    // folder goes away.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // Read back from the system rather than taken from dir, since the current folder may be
    // reported with symbolic links resolved.
    const fs::path here = fs::current_path();
    const std::string empty = cache_folder("");
    const std::string relative = cache_folder("conf/s.ini");
    fs::current_path(before);
    EXPECT_EQ(empty, (here / "option_previews").string());
    EXPECT_EQ(relative, (here / "conf" / "option_previews").string());
}

// Gives each test an empty cache folder and a manifest whose version matches the "v1" the tests
// pass to preview_for.
class PreviewFor : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.path().string();
        current_.version = "v1";
    }
    // The content is no real PNG, so a ready state here depends on the file being there, not on
    // decoding it.
    void picture(const std::string& name) { std::ofstream(dir_.path() / name) << "png"; }
    test::ScratchDir dir_;
    std::string folder_;
    Manifest current_;
};

TEST_F(PreviewFor, EachStateWithItsMessage) {
    current_.skipped["motion_blur"] = "Seen only in motion";
    current_.no_change["sky_quality"] = "0.0000% of pixels changed";
    // The order of the rules shows in the rows: a no_change entry wins over a running job, and
    // "gore", with neither entry nor pictures, is preparing only while the job runs. A key that is
    // no option stays at none even then. The skipped reason is shown to the user, but the measured
    // percentage is not.
    struct Case {
        const char* key;
        bool running;
        PreviewState state;
        const char* message;
    } cases[] = {
        {"motion_blur", false, PreviewState::skipped, "No preview: Seen only in motion"},
        {"sky_quality", true, PreviewState::no_change, "No visible change in the sample level"},
        {"gore", true, PreviewState::preparing, "Preview images are being prepared"},
        {"gore", false, PreviewState::none, ""},
        {"no_such_option", true, PreviewState::none, ""},
    };
    for (const Case& c : cases) {
        const Preview p = preview_for(c.key, folder_, "v1", current_, c.running);
        EXPECT_EQ(p.state, c.state) << c.key;
        EXPECT_EQ(p.message, c.message) << c.key;
    }
    const Preview unknown = preview_for("no_such_option", folder_, "v1", current_, false);
    EXPECT_TRUE(unknown.before_label.empty() && unknown.after_file.empty());
}

TEST_F(PreviewFor, BothPicturesMakeItReadyWithTheFirstAndLastChoiceLabels) {
    // Picture names are made of option, choice and version, as in material_model.original.v1.png.
    // The first and last choices supply the two sides.
    picture(thumb_name("material_model", "original", "v1"));
    Preview p = preview_for("material_model", folder_, "v1", current_, false);
    EXPECT_EQ(p.state, PreviewState::none) << "one picture is not enough";
    // Both paths and labels are filled in even though the second picture doesn't exist yet, so
    // callers must go by the state, not by a non-empty path.
    EXPECT_EQ(p.before_file, (dir_.path() / "material_model.original.v1.png").string());
    EXPECT_EQ(p.after_file, (dir_.path() / "material_model.pbr.v1.png").string());
    EXPECT_EQ(p.before_label, "Original");
    EXPECT_EQ(p.after_label, "Enhanced PBR");
    picture(thumb_name("material_model", "pbr", "v1"));
    // The job is said to be running here, yet two pictures on disk are enough: ready wins over
    // preparing.
    p = preview_for("material_model", folder_, "v1", current_, true);
    EXPECT_EQ(p.state, PreviewState::ready);
    EXPECT_EQ(p.message, "");
}

TEST_F(PreviewFor, AManifestOfAnotherVersionIsPassedOver) {
    // The v0 manifest would skip this option, but v1 is asked for, so its entry is ignored and the
    // two v1 pictures decide.
    Manifest old;
    old.version = "v0";
    old.skipped["motion_blur"] = "Seen only in motion";
    picture(thumb_name("motion_blur", "off", "v1"));
    picture(thumb_name("motion_blur", "high", "v1"));
    EXPECT_EQ(preview_for("motion_blur", folder_, "v1", old, false).state, PreviewState::ready);
}

}  // namespace
}  // namespace qel::previews
