// The 3D heroes of the select screen in a whole window run, in process,
// under a private X server, with the GPU presenter on the CPU Vulkan device:
// the stand-in game stands on its character-select screen with players 1
// and 3 on the Minotaur; the game disk carries the Minotaur's model and the
// warrior's animations. The program's hero renderer, handed to the run as
// main hands it, installed the 3D hero renderer as the presenter's overlay
// texture source. No part of the program
// publishes requests, so the test's own pass does, as a select screen
// would: the hero roster's view of the select screen through the stage
// columns. The probe never reaches an attract, so the title waiting for one
// lifts over its select screen; the presenter's frames after that lift,
// with no interface drawn, draw the stage, and the CPU read-back
// shows the heroes in columns 1 and 3; the main loop's service pass read
// the capture switches. A renderer that cannot start prints its line once
// and the game plays on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "runtime/heroes/hero_roster.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/select3d/instance/select3d_instance.h"
#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_renderer.h"
#include "runtime/select3d/stage_columns.h"
#include "tests/app/window_game_run.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/select3d/stage_disk.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A select screen's publisher: the roster's select screen turned into the
// four stage columns of a request for a picture of 960 x 720.
class SelectScreen {
public:
    explicit SelectScreen(std::string disk) : disk_(std::move(disk)) {}

    // False while the game is not on its select screen.
    bool publish() {
        const hero_roster::Snapshot roster = hero_roster::snapshot();
        if (!roster.select.active) return false;
        select3d::Request r;
        r.serial = ++serial_;
        r.disk = disk_;
        r.width = 960;
        r.height = 720;
        const double now = steady_seconds();
        for (int i = 0; i < 4; ++i) {
            const hero_roster::SelectPlayer& p = roster.select.players[size_t(i)];
            const select3d::ColumnPose pose =
                select3d::column_update(anims_[size_t(i)], p.present ? p.hero_class : -1, p.ready, now, 0.0f);
            select3d::Request::Column& c = r.columns[size_t(i)];
            c.level = p.level;
            c.hero_class = pose.shown;
            c.angle = pose.angle;
            c.scale = pose.scale;
            c.visibility = pose.visibility;
            c.drop = pose.drop;
            c.bounce = pose.bounce;
            c.selected = pose.selected;
            c.time = pose.time;
        }
        select3d::publish_request(r);
        return true;
    }

private:
    std::string disk_;
    uint64_t serial_ = 0;
    std::array<select3d::ColumnAnim, 4> anims_{};
};

// The share of covered pixels in the x range [x0, x1) of the 512 screen units.
double covered(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, float x0, float x1) {
    const uint32_t a = uint32_t(x0 * float(w) / 512), b = uint32_t(x1 * float(w) / 512);
    size_t n = 0, on = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = a; x < b; ++x, ++n) on += (px[size_t(y) * w + x] >> 24) > 128;
    return n ? double(on) / double(n) : 0.0;
}

// The window run of the select probe over a disk with the hero files. The
// guest waits on the select screen as long as it takes: the run is bounded
// by its CPU time, since the presenter's first frames on a CPU graphics
// driver come late on a loaded machine however far the guest has run.
struct SelectRun : test::WindowGameRun {
    SelectRun() : test::WindowGameRun(QEL_TEST_SELECT3D_PROBE_ELF) {
        testing::write_game_disk(disk, testing::read_bytes(QEL_TEST_PROGRAM_ELF),
                                 {{"PLAYERS/MIN/YEL", "OBJECTS.ROM", select3d::test::square_hero_objects(1.2f)},
                                  {"PLAYERS/MIN/YEL", "TEXTURES.ROM", std::vector<uint8_t>(8, 0)},
                                  {"PLAYERS/WAR/ANIM", "ANIM.ROM", select3d::test::stage_anim()}});
        settings.select_3d_models = "on";
        hero_renderer = &heroes;
    }
    select3d::ProgramHeroRenderer heroes;
};

TEST(Select3dRun, ThePresentersFramesDrawTheSelectScreensHeroesAndTheReadBackShowsThem) {
    QEL_REQUIRE_DISPLAY();
    QEL_SKIP_WITHOUT_VULKAN();
    SelectRun run;
    ASSERT_TRUE(run.parsed);
    SelectScreen screen(run.disk.string());
    // The main loop's service pass reads the capture switches once.
    ::setenv("QEL_SELECT3D_CAPTURE", (run.scratch.path() / "select3d").c_str(), 1);
    ::setenv("QEL_SELECT3D_CAPTURE_FRAMES", "0", 1);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    bool presenter_drew = false, shown = false;
    double frame_at_lift = -1;
    test::PicturesSince after_lift;
    const std::string lift = "Front end: the game did not reach its title screen; its own picture is shown";
    run.run([&](Platform& platform) {
        run.where = "the select screen";
        if (!screen.publish()) return;
        // The probe never reaches an attract, so the title waiting in black
        // lifts over its select screen; the frames counted are the ones
        // after that lift (they once stopped with it: the presenter stepped
        // the heroes only while the interface drew something).
        run.where = "the title's lift over the select screen";
        if (!run.output.contains(lift)) return;
        // Past the title's fade, when the interface draws nothing.
        if (platform.front_end_screen() != 0 || after_lift(platform) < 300) return;
        if (frame_at_lift < 0) frame_at_lift = select3d::last_presenter_frame();
        run.where = "a picture drawn on the presenter's thread";
        const select3d::Status s = select3d::status();
        if (!presenter_drew) presenter_drew = s.ready && select3d::last_presenter_frame() > frame_at_lift;
        if (!presenter_drew) return;
        run.where = "the read-back";
        if (!shown) shown = select3d::cpu_renderer() && select3d::cpu_renderer()(px, w, h);
        if (shown) run.close();
    });
    ::unsetenv("QEL_SELECT3D_CAPTURE");
    ::unsetenv("QEL_SELECT3D_CAPTURE_FRAMES");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    EXPECT_TRUE(select3d::renderer_available());
    const select3d::CaptureSwitches& capture = select3d::capture_switches();
    EXPECT_TRUE(capture.read);
    EXPECT_EQ(capture.path, (run.scratch.path() / "select3d").string());
    EXPECT_EQ(capture.frames, 1) << "below 2 becomes 1";
    EXPECT_EQ(capture.step, 0.25);
    EXPECT_FALSE(fs::exists(run.scratch.path() / "select3d")) << "no capture is made";
    EXPECT_EQ(run.out.find("SELECT3D:"), std::string::npos) << run.out;
    ASSERT_TRUE(shown);
    EXPECT_EQ(w, 960u);
    EXPECT_EQ(h, 506u) << "the stage's 270 rows of the 720";
    const select3d::Status s = select3d::status();
    EXPECT_EQ(s.drawn, (std::array<int32_t, 4>{8, -1, 8, -1})) << s.message;
    EXPECT_GT(covered(px, w, h, 0, 112), 0.03) << "player 1's Minotaur";
    EXPECT_GT(covered(px, w, h, 288, 400), 0.03) << "player 3's Minotaur";
    EXPECT_EQ(covered(px, w, h, 112, 288), 0.0) << "player 2 is not in";
    EXPECT_EQ(covered(px, w, h, 400, 512), 0.0) << "nor player 4";
}

TEST(Select3dRun, ARendererThatCannotStartPrintsItsLineOnceAndTheGamePlaysOn) {
    QEL_REQUIRE_DISPLAY();
    QEL_SKIP_WITHOUT_VULKAN();
    SelectRun run;
    ASSERT_TRUE(run.parsed);
    const fs::path missing = run.scratch.path() / "elsewhere.img";
    SelectScreen screen(missing.string());
    ::testing::internal::CaptureStderr();
    uint64_t roster_at_failure = 0;
    test::PicturesSince after_failure;
    run.run([&](Platform& platform) {
        run.where = "the select screen";
        if (!screen.publish()) return;
        run.where = "the renderer turned off";
        if (select3d::status().message.empty()) return;
        if (roster_at_failure == 0) roster_at_failure = hero_roster::snapshot().sequence;
        run.where = "the game going on";
        // The run thread goes on polling the game after the failure.
        if (after_failure(platform) >= 30 && hero_roster::snapshot().sequence > roster_at_failure + 2) run.close();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string line =
        "SELECT3D: cannot read the disk image " + missing.string() + " (3D heroes off for this session)\n";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("SELECT3D:", at + 1), std::string::npos) << "printed once\n" << err;
    EXPECT_FALSE(select3d::status().ready);
    EXPECT_EQ(select3d::status().message, "cannot read the disk image " + missing.string());
}

}  // namespace
}  // namespace qel
