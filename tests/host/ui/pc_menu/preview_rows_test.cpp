// The Enhancements page's "Preview images" row in a headless menu over a
// fake preview job service: its help text for every job state and cache
// state, the button that starts the job with the host's facts and stops it,
// and the refusal that reaches the menu's error line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/scene_source/previews/preview_cache.h"
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/scene_source/previews/preview_job.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// The job as the menu sees it, with what the menu asked of it.
struct FakeJob {
    previews::JobStatus status;
    // Tests raise this together with a new `status` when the menu has to notice that the job moved
    // on.
    int generation = 1;
    bool accept = true;
    std::vector<previews::JobConfig> started;
    int cancels = 0;

    // The callbacks are, in order, start, cancel, status and generation. They capture `this`, so
    // the service has to be taken out again before this object is destroyed.
    void install() {
        previews::set_job_service({[this](const previews::JobConfig& c, std::string& reason) {
                                       if (!accept) {
                                           // The menu shows this text after its own "Could not
                                           // start preview images: ", which the refusal test
                                           // checks in full.
                                           reason = "already running";
                                           return false;
                                       }
                                       started.push_back(c);
                                       return true;
                                   },
                                   [this] { ++cancels; }, [this] { return status; }, [this] { return generation; }});
    }
};

class PreviewRows : public ::testing::Test {
protected:
    // The job and the host facts are in place before the menu opens, so its first frame already
    // sees them. The facts are process-wide: a test that clears one leaves it cleared until the
    // next run of this function sets it again.
    void SetUp() override {
        job_.install();
        PcMenuHostInfo info = pc_menu_host_info();
        info.program = "/opt/qel/qel_port";
        info.build = "menu build";
        info.disk = "/games/disk.img";
        info.rom_set = "/games/roms.zip";
        set_pc_menu_host_info(info);
        rig_.menu->open();
        rig_.menu->set_tab(1);
        rig_.frame(3);
    }
    // Members are destroyed in reverse order, `job_` before `rig_`, so the menu outlives the fake.
    // Removing the service here keeps the menu from calling into a destroyed job.
    void TearDown() override { previews::set_job_service({}); }

    // Draws a frame first, so that a change of status or clock made by the test is in the rows.
    // The result points into the list of drawn rows; use it before drawing again.
    const pc_menu::RowInfo* row() {
        rig_.frame();
        const pc_menu::RowInfo* found = nullptr;
        for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
            if (r.label == "Option preview images") found = &r;
        return found;
    }
    std::string help() {
        const pc_menu::RowInfo* r = row();
        // A missing row gives a readable mismatch in the test's output instead of a null access.
        return r != nullptr ? r->help : "(no row)";
    }
    // Moves the focus to the row and presses it.
    void press() {
        // The limit of 300 only stops the loop from running forever when the row is missing; the
        // check after it then reports the failure.
        for (int i = 0; i < 300 && !(rig_.impl().subject_valid && rig_.impl().subject.label == "Option preview images");
             ++i)
            rig_.key(SDL_SCANCODE_DOWN);
        // A failed assertion returns from this helper only, and the calling test goes on.
        ASSERT_EQ(rig_.impl().subject.label, "Option preview images");
        rig_.key(SDL_SCANCODE_SPACE);
        rig_.frame();
    }
    void write_manifest(const std::string& version, bool complete) {
        previews::Manifest m;
        m.version = version;
        m.complete = complete;
        ASSERT_TRUE(previews::save_manifest(previews::cache_folder(rig_.settings_file), m));
        rig_.clock += 1.5;  // past the once-a-second refresh
    }

    MenuRig rig_;
    FakeJob job_;
};

const char* const kDefaultHelp =
    "Renders each option off and at its strongest on a few sample levels of your own game, in the background (a "
    "few minutes, no window). The pictures stay on this PC beside your settings.";

TEST_F(PreviewRows, TheLastRowOfThePageWithTheHelpOfEachState) {
    ASSERT_NE(row(), nullptr);
    // After every option of the page.
    bool options_after = false, seen = false;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn) {
        seen = seen || r.label == "Option preview images";
        // Since `seen` is already set on the row itself, this also demands that the row has no key
        // of its own. Any keyed row drawn later makes it fail.
        options_after = options_after || (seen && !r.key.empty());
    }
    EXPECT_FALSE(options_after);
    EXPECT_EQ(help(), kDefaultHelp);
    write_manifest(previews::cache_version("another build"), true);
    EXPECT_EQ(help(), kDefaultHelp) << "a manifest of another build";
    write_manifest(previews::cache_version("menu build"), false);
    EXPECT_EQ(help(), kDefaultHelp) << "an incomplete manifest";
    // Only now do both conditions hold, the version of this build and a finished set. The two
    // steps before failed one each.
    write_manifest(previews::cache_version("menu build"), true);
    EXPECT_EQ(help(), "Preview images are ready. Generate again to remake them.");
    EXPECT_TRUE(rig_.impl().previews_ready);

    struct Case {
        previews::JobState state;
        const char* text;
        const char* help;
    };
    // Running and stopping add the count and the note about playing on. The other states show the
    // job's text with a full stop and leave the count out, although every case passes 12 and 90.
    const Case cases[] = {
        {previews::Running, "Rendering Ice realm, ship deck (four heroes in combat)",
         "Rendering Ice realm, ship deck (four heroes in combat) (12 of 90 pictures). You can keep playing."},
        {previews::Stopping, "Stopping", "Stopping (12 of 90 pictures). You can keep playing."},
        {previews::Ready, "Preview images ready", "Preview images ready."},
        {previews::Paused, "Preview generation paused; Generate resumes it",
         "Preview generation paused; Generate resumes it."},
        {previews::Failed, "Some preview images could not be made", "Some preview images could not be made."},
    };
    for (const Case& c : cases) {
        // The complete manifest written above is still there, so these cases also show that the
        // job's text goes before the "ready" text of the cache.
        job_.status = {c.state, c.text, 12, 90, ""};
        EXPECT_EQ(help(), c.help) << c.text;
    }
}

TEST_F(PreviewRows, GenerateStartsTheJobWithTheHostsFactsAndStopStopsIt) {
    const double before = rig_.clock;
    press();
    // Has to stop the test on failure, because the next statement takes the first element.
    ASSERT_EQ(job_.started.size(), 1u);
    const previews::JobConfig& c = job_.started[0];
    EXPECT_EQ(c.program, "/opt/qel/qel_port");
    EXPECT_EQ(c.settings_path, rig_.settings_file);
    EXPECT_EQ(c.build, "menu build");
    EXPECT_EQ(c.disk, "/games/disk.img");
    EXPECT_EQ(c.rom_set, "/games/roms.zip");
    EXPECT_NE(c.hardware.ray_tracing, 0) << "nothing recorded: ray tracing counts as available";
    EXPECT_EQ(rig_.impl().status_note, "Preparing preview images in the background");
    EXPECT_GT(rig_.impl().previews_read_at, before) << "the cache is read again at once";

    // The fake only records a start and does not change its own status, so the test sets the
    // running state. The same button then cancels instead of starting.
    job_.status = {previews::Running, "Starting", 0, 54, ""};
    press();
    EXPECT_EQ(job_.cancels, 1);
    EXPECT_EQ(job_.started.size(), 1u);
    // While stopping, the button cannot be pressed.
    job_.status = {previews::Stopping, "Stopping", 0, 54, ""};
    // `press` still asserts that the focus reaches the row, so a disabled button must remain
    // focusable; only the press itself is without effect.
    press();
    EXPECT_EQ(job_.cancels, 1);
    EXPECT_EQ(job_.started.size(), 1u);
}

// A job that fails at once (no game files) is not said to be preparing, and
// the strip that grows for the pictures while it runs keeps the focused row
// in the page's view.
TEST_F(PreviewRows, AJobThatEndsAtOnceIsNotPreparingAndTheGrownStripKeepsTheFocusInView) {
    press();
    ASSERT_EQ(rig_.impl().status_note, "Preparing preview images in the background");
    job_.status = {previews::Running, "Starting", 0, 54, ""};
    ++job_.generation;
    rig_.clock += 1.5;
    rig_.frame(3);
    // No manifest was written in this test. The running job alone is enough to set this flag and
    // make the strip grow.
    EXPECT_TRUE(rig_.impl().previews_ready) << "the strip makes room for the pictures";
    ImGuiWindow* page = rig_.impl().page_window;
    ASSERT_NE(page, nullptr);
    const pc_menu::RowState& rows = pc_menu::rows();
    // Without a bar of some height the two comparisons below could pass on empty values and prove
    // nothing.
    ASSERT_GT(rows.bar_bottom, rows.bar_top) << "the focused row has its bar";
    // The bar is compared in the page's scrolled coordinates: the view runs from `Scroll.y` to
    // `Scroll.y` plus the inner height. Half a pixel on each side allows for rounding.
    EXPECT_GE(rows.bar_top, page->Scroll.y - 0.5f);
    EXPECT_LE(rows.bar_bottom, page->Scroll.y + page->InnerRect.GetHeight() + 0.5f)
        << "the focused row below the shortened view";

    job_.status = {previews::Failed, "Some preview images could not be made: the game disk image was not found", 0,
                   54, ""};
    ++job_.generation;
    // `help` also draws the frame in which the menu takes in the failure, so this has to come
    // before the check of the status note.
    EXPECT_EQ(help(), "Some preview images could not be made: the game disk image was not found.");
    EXPECT_EQ(rig_.impl().status_note, "") << "an ended job is not being prepared";
}

TEST_F(PreviewRows, ARefusedStartAndAnUnknownProgram) {
    job_.accept = false;
    press();
    EXPECT_EQ(rig_.impl().error_note, "Could not start preview images: already running");
    // The job would accept again, so in the second half only the missing program can prevent a
    // start. The old error is cleared because the final check expects none.
    job_.accept = true;
    rig_.impl().error_note.clear();
    PcMenuHostInfo info = pc_menu_host_info();
    info.program.clear();
    set_pc_menu_host_info(info);
    press();
    EXPECT_TRUE(job_.started.empty()) << "without the program the button is disabled";
    EXPECT_TRUE(rig_.impl().error_note.empty());
}

// Writes a 320 x 180 thumbnail of one colour.
void thumbnail(const std::string& path, std::uint32_t colour) {
    previews::Image im;
    im.width = 320;
    im.height = 180;
    im.pixels.assign(320u * 180u, colour);
    ASSERT_TRUE(previews::write_png(path, im));
}

// Moves the focus to the row of `key`.
bool focus_key(MenuRig& rig, const std::string& key) {
    for (int i = 0; i < 120 && !(rig.impl().subject_valid && rig.impl().subject.key == key); ++i)
        rig.key(SDL_SCANCODE_DOWN);
    return rig.impl().subject_valid && rig.impl().subject.key == key;
}

TEST_F(PreviewRows, TheFocusedOptionsPicturesGoIntoOneTextureAndTheStripGrows) {
    ui::TextureRegistry textures;
    rig_.menu->set_textures(&textures);
    const std::string folder = previews::cache_folder(rig_.settings_file);
    const std::string version = previews::cache_version("menu build");
    EXPECT_FALSE(rig_.impl().previews_ready);

    const GraphicsOption* gore = find_graphics_option("gore");
    ASSERT_NE(gore, nullptr);
    // The first choice of the option is the before picture and the last one the after picture. The
    // file name carries the version too, so it has to match the manifest's.
    thumbnail(folder + "/" + previews::thumb_name("gore", gore->choices.front().value, version), 0xFF0000FFu);
    thumbnail(folder + "/" + previews::thumb_name("gore", gore->choices.back().value, version), 0xFF00FF00u);
    previews::Manifest m;
    m.version = version;
    m.skipped["motion_blur"] = "Seen only in motion";
    m.no_change["decals"] = "0.0000% of pixels changed";
    ASSERT_TRUE(previews::save_manifest(folder, m));
    // Moves past the refresh interval; without it the menu could go on using the empty folder it
    // read earlier.
    rig_.clock += 1.5;

    ASSERT_TRUE(focus_key(rig_, "gore"));
    rig_.frame(2);
    EXPECT_TRUE(rig_.impl().previews_ready);
    const PcMenu::Impl::PreviewPictures& pics = rig_.impl().preview_pictures;
    ASSERT_TRUE(pics.valid);
    ASSERT_NE(pics.texture, 0u);
    EXPECT_TRUE(textures.contains(pics.texture));
    // Keeps 16:9 in whole numbers by multiplying first: a height of 90 gives 90 x 80 / 45 = 160.
    EXPECT_EQ(pics.width, pics.height * 80 / 45);
    // The pictures fit the strip of 136 design pixels (a 48-pixel one has
    // no room for any): box-filtered below 180 rows, at least 36.
    EXPECT_LT(pics.height, 180);
    EXPECT_GE(pics.height, 36);
    // Taking the changes also empties the list, which the check for no second upload relies on.
    const std::vector<ui::TextureUpload> uploads = textures.take_changes();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 1280u);
    EXPECT_EQ(uploads[0].height, 360u);
    // The before picture from column 0, the after picture right of it.
    EXPECT_EQ(uploads[0].pixels[0], 0xFF0000FFu);
    EXPECT_EQ(uploads[0].pixels[std::size_t(pics.width)], 0xFF00FF00u);
    // The texture is wider than the two pictures together: at a height below 180 each is at most
    // 318 wide, so this column is still in the first row and was left at zero.
    EXPECT_EQ(uploads[0].pixels[std::size_t(2 * pics.width)], 0u);

    // Another frame without a change uploads nothing again.
    rig_.frame(2);
    EXPECT_TRUE(textures.take_changes().empty());

    // Options without pictures say why instead.
    struct Case {
        const char* key;
        const char* message;
    };
    // A skipped option shows its recorded reason, while one without change gets a fixed sentence
    // and not the recorded percentage. An option in neither list has no message.
    const Case cases[] = {{"motion_blur", "No preview: Seen only in motion"},
                          {"decals", "No visible change in the sample level"},
                          {"sky_quality", ""}};
    for (const Case& c : cases) {
        // Starts with text in it, so the last case proves that the call clears the message rather
        // than leaving it alone.
        std::string message = "stale";
        ImDrawList list(ImGui::GetDrawListSharedData());
        EXPECT_EQ(rig_.impl().preview_images(&list, ImRect(0, 0, 1000, 136), 1.0f, c.key, message), 0.0f) << c.key;
        EXPECT_EQ(message, c.message) << c.key;
    }
    // The same `sky_quality` that had no message before now gets one, because a running job may
    // still make its pictures.
    job_.status = {previews::Running, "Starting", 0, 54, ""};
    rig_.clock += 1.5;
    std::string message;
    ImDrawList list(ImGui::GetDrawListSharedData());
    EXPECT_EQ(rig_.impl().preview_images(&list, ImRect(0, 0, 1000, 136), 1.0f, "sky_quality", message), 0.0f);
    EXPECT_EQ(message, "Preview images are being prepared");
    EXPECT_EQ(rig_.impl().preview_images(&list, ImRect(0, 0, 1000, 136), 1.0f, "volume", message), 0.0f);
    EXPECT_EQ(message, "") << "not a graphics option";
}

}  // namespace
}  // namespace qel
