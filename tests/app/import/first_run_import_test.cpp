// The first-run import screen in a window under a private X server: given
// fixture files and the player's Return presses on the focused buttons it
// imports them through the importer and hands the run the imported paths; a
// failing import shows its error and one picture per change into the error
// state; Escape while a path is typed ends the typing and leaves the screen
// up; Escape exits with status 0 and closing the window ends with status 4.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime/app/import/first_run_import.h"
#include "runtime/app/import/import_screen.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/kit/layout.h"
#include <imgui.h>
#include "runtime/import/importer/manifest.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/import/import_fixture.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

namespace fs = std::filesystem;
using namespace import_test;

constexpr int kW = 640, kH = 480;

Platform::Options sdl_options() { return test::sdl_window_options(); }
PcSettings window_settings() { return test::window_settings(kW, kH); }
using test::push_key;

// Reads a P6 picture's pixel as RGB.
std::array<int, 3> ppm_pixel(const fs::path& path, int x, int y) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || x >= w || y >= h) return {-1, -1, -1};
    in.seekg(std::streamoff(3) * (std::streamoff(y) * w + x), std::ios::cur);
    unsigned char rgb[3] = {};
    in.read(reinterpret_cast<char*>(rgb), 3);
    return {rgb[0], rgb[1], rgb[2]};
}

// The setup backdrop near a corner: dark, with the theme's faint glow.
void expect_dark(const fs::path& picture, int x, int y) {
    const std::array<int, 3> got = ppm_pixel(picture, x, y);
    EXPECT_GE(got[0], 0) << picture;
    EXPECT_LT(got[0] + got[1] + got[2], 3 * 64) << picture << " at " << x << "," << y;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class FirstRunImport : public ::testing::Test {
protected:
    void SetUp() override {
        facts_ = small_release_facts();
        zip_ = (dir_.path() / "in" / "tolvank.zip").string();
        disk_ = (dir_.path() / "in" / "tolvank.img").string();
        fs::create_directories(dir_.path() / "in");
        write_fixture_rom_set(zip_);
        write_fixture_disk(disk_, facts_, fixture_program(facts_));
        folder_ = dir_.path() / "game";
        captures_ = dir_.path() / "captures";
        options_.facts = &facts_;
    }

    std::shared_ptr<ImportScreen> make_screen(Platform& p) {
        ImportScreenSwitches switches;
        switches.no_autodetect = true;
        return std::make_shared<ImportScreen>(ImportScreen::Mode::FirstRun, folder_, p.native_window(), options_,
                                              switches);
    }

    test::ScratchDir dir_{"first_run"};
    ReleaseFacts facts_;
    std::string zip_, disk_;
    fs::path folder_, captures_;
    import::Options options_;
};

TEST_F(FirstRunImport, ImportsTheFixtureFilesAndHandsTheRunTheImportedPaths) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    auto screen = make_screen(p);
    screen->choose(zip_, disk_);
    std::ostringstream log;
    FirstRunImportLoop loop;
    loop.out = &log;
    loop.ui_capture_dir = captures_.string();
    test::WorkBound bound;
    bool pressed = false;
    bool last = false;
    loop.pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        // The player reads the page until its picture was taken, then
        // presses Return on the focused "Accept & install" and Return again
        // on "Play" once it is done. Only a hang meets the bound.
        if (!pressed && fs::exists(captures_ / "ui_import_choose.ppm")) {
            pressed = true;
            push_key(p, SDL_SCANCODE_RETURN);
        }
        const bool ready = screen->step() == ImportScreen::Step::Ready;
        if (ready && !last) push_key(p, SDL_SCANCODE_RETURN);
        last = ready;
        if (!bound.within()) push_key(p, SDL_SCANCODE_ESCAPE);
    };
    testing::internal::CaptureStdout();
    const FirstRunImportResult r = run_first_run_import(p, screen, folder_, loop);
    const std::string captured = testing::internal::GetCapturedStdout();

    ASSERT_EQ(r.end, FirstRunImportResult::End::imported) << screen->error();
    EXPECT_EQ(r.exit_status(), -1);
    EXPECT_EQ(r.disk_image, import::path_text(screen->result().disk_image));
    EXPECT_EQ(r.rom_zip, import::path_text(folder_ / "tolvank.zip"));
    import::GameData loaded;
    std::string error;
    ASSERT_TRUE(import::load(folder_, loaded, &error, facts_)) << error;
    EXPECT_EQ(log.str(), "First-run import screen shown (data folder " + import::path_text(folder_) +
                             ")\nFirst-run import: done; starting from " + r.disk_image + "\n");
    EXPECT_FALSE(p.screen_active());

    EXPECT_EQ(count(captured, "ui_import_choose.ppm: saved"), 1u) << captured;
    EXPECT_EQ(count(captured, "ui_import_done.ppm: saved"), 1u) << captured;
    EXPECT_NE(captured.find("Import: started (ROM set " + zip_), std::string::npos) << captured;
    // The page is the dark setup backdrop, not the game.
    expect_dark(captures_ / "ui_import_choose.ppm", kW - 6, kH - 6);
    expect_dark(captures_ / "ui_import_done.ppm", 6, 6);
}

TEST_F(FirstRunImport, AFailingImportShowsItsErrorOncePerFailureAndEscapeExitsWithStatus0) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    auto screen = make_screen(p);
    screen->choose((dir_.path() / "in" / "none.zip").string(), disk_);
    std::ostringstream log;
    FirstRunImportLoop loop;
    loop.out = &log;
    loop.ui_capture_dir = captures_.string();
    int errors_seen = 0, passes = 0;
    bool last = false;
    loop.pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        ++passes;
        const bool failed = screen->failure_view();
        if (failed && !last) ++errors_seen;
        last = failed;
        // Try, fail, choose again, try again, fail, then leave. The steps
        // go through the screen (its Accept button is disabled once the ROM
        // set check has failed).
        if (passes % 10 == 0) {
            if (screen->step() == ImportScreen::Step::Files && errors_seen < 2) {
                // The try fails before the loop looks again, so the loop
                // never sees it working: each try must still get its picture.
                screen->start();
                test::eventually([&] { return screen->stage() == import::Stage::failed; },
                                 std::chrono::milliseconds(1));
                last = false;  // the failure view of the last try is gone
            } else if (failed && errors_seen < 2) {
                screen->go(ImportScreen::Step::Files);
            } else if (errors_seen >= 2) {
                push_key(p, SDL_SCANCODE_ESCAPE);
            }
        }
        if (passes > 2000) push_key(p, SDL_SCANCODE_ESCAPE);
    };
    testing::internal::CaptureStdout();
    const FirstRunImportResult r = run_first_run_import(p, screen, folder_, loop);
    const std::string captured = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.end, FirstRunImportResult::End::exit_chosen);
    EXPECT_EQ(r.exit_status(), 0);
    EXPECT_EQ(errors_seen, 2);
    EXPECT_EQ(count(captured, "ui_import_error.ppm: saved"), 2u) << "one picture per change into the error state";
    EXPECT_EQ(count(captured, "ui_import_done.ppm"), 0u);
    EXPECT_NE(screen->error().find("The ROM set was not found"), std::string::npos) << screen->error();
    EXPECT_NE(log.str().find("First-run import: exit chosen without game files\n"), std::string::npos);
    EXPECT_EQ(count(captured, "Import: failed: The ROM set was not found"), 2u) << captured;
    EXPECT_FALSE(fs::exists(folder_ / "game_data.ini"));
}

// The player clicks into the disk's path field, types, and presses Escape:
// the typing ends and the screen stays on its files; only the next Escape
// leaves it (a first run then exits with status 0). The events go through
// the window's own queue and the platform's routing, as a player's do.
TEST_F(FirstRunImport, EscapeWhileTypingAPathLeavesTheFieldNotTheScreen) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    auto screen = make_screen(p);
    if (screen->dialog_available()) GTEST_SKIP() << "this desktop has a file dialog: the path field is not shown";
    screen->choose((dir_.path() / "in" / "none.zip").string(), disk_);
    ui_layout::Log& layout = ui_layout::log();
    const bool was = layout.enabled;
    layout.enabled = true;
    std::ostringstream log;
    FirstRunImportLoop loop;
    loop.out = &log;
    enum Step { finding, clicking, typing, escaped, left } step = finding;
    int passes = 0, since = 0;
    bool typed = false, kept_after_escape = false, typing_after_escape = true;
    const std::string item = "\tpath:Hard disk (tolvank.chd)\t";
    loop.pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        ++passes;
        ++since;
        const bool text_input = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput;
        switch (step) {
        case finding: {
            const std::size_t at = layout.lines.rfind(item);
            if (at == std::string::npos || screen->step() != ImportScreen::Step::Files) break;
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            std::istringstream(layout.lines.substr(at + item.size())) >> x0 >> y0 >> x1 >> y1;
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = SDL_GetWindowID(p.native_window());
            e.motion.x = int((x0 + x1) / 2);
            e.motion.y = int((y0 + y1) / 2);
            SDL_PushEvent(&e);
            e = SDL_Event{};
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.windowID = SDL_GetWindowID(p.native_window());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = SDL_PRESSED;
            e.button.clicks = 1;
            e.button.x = int((x0 + x1) / 2);
            e.button.y = int((y0 + y1) / 2);
            SDL_PushEvent(&e);
            step = clicking;
            since = 0;
            break;
        }
        case clicking: {
            if (since == 10) {
                SDL_Event e{};
                e.type = SDL_MOUSEBUTTONUP;
                e.button.windowID = SDL_GetWindowID(p.native_window());
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = SDL_RELEASED;
                SDL_PushEvent(&e);
            }
            if (since < 20 || !text_input) break;
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = SDL_GetWindowID(p.native_window());
            std::snprintf(e.text.text, sizeof e.text.text, "/mnt");
            SDL_PushEvent(&e);
            typed = true;
            step = typing;
            since = 0;
            break;
        }
        case typing:
            if (since < 10) break;
            push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = escaped;
            since = 0;
            break;
        case escaped:
            if (since < 30) break;
            kept_after_escape = !screen->done() && screen->step() == ImportScreen::Step::Files;
            typing_after_escape = text_input;
            push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = left;
            break;
        case left: break;
        }
        if (passes > 5000) push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    };
    const FirstRunImportResult r = run_first_run_import(p, screen, folder_, loop);
    layout.enabled = was;
    EXPECT_TRUE(typed) << "the click did not start the typing (step " << int(step) << ")";
    EXPECT_TRUE(kept_after_escape) << "Escape left the screen while a path was typed";
    EXPECT_FALSE(typing_after_escape) << "Escape did not end the typing";
    EXPECT_EQ(step, left);
    EXPECT_EQ(r.end, FirstRunImportResult::End::exit_chosen);
    EXPECT_EQ(r.exit_status(), 0);
}

// A home nothing can be written into (here a file stands where its folder
// would be, which refuses root too): the import fails with its reason on
// the screen, and the screen still offers its way out (Escape exits with
// status 0).
TEST_F(FirstRunImport, AnUnwritableHomeFailsTheImportWithItsReasonAndTheScreenStillExits) {
    QEL_REQUIRE_DISPLAY();
    const fs::path blocked = dir_.path() / "blocked";
    std::ofstream(blocked) << "not a folder\n";
    const fs::path home = blocked / "home";
    folder_ = home / ".local" / "share" / "TolvaneAK" / "data";
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    auto screen = make_screen(p);
    screen->choose(zip_, disk_);
    std::ostringstream log;
    FirstRunImportLoop loop;
    loop.out = &log;
    loop.ui_capture_dir = captures_.string();
    bool started = false, failed = false;
    int passes = 0;
    std::string shown;
    loop.pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        ++passes;
        if (!started && passes > 20) {
            push_key(p, SDL_SCANCODE_RETURN);  // "Accept & install"
            started = true;
        }
        if (started && !failed && screen->failure_view()) {
            failed = true;
            shown = screen->error();
            push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        }
        if (passes > 5000) push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    };
    const FirstRunImportResult r = run_first_run_import(p, screen, folder_, loop);
    EXPECT_TRUE(failed) << "the import did not fail";
    EXPECT_NE(shown.find(blocked.string()), std::string::npos) << "the reason names the folder: " << shown;
    EXPECT_EQ(r.end, FirstRunImportResult::End::exit_chosen);
    EXPECT_EQ(r.exit_status(), 0);
    EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(FirstRunImport, ClosingTheWindowEndsWithStatus4AndStartsNothing) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, false, sdl_options());
    auto screen = make_screen(p);
    screen->choose(zip_, disk_);
    std::ostringstream log;
    FirstRunImportLoop loop;
    loop.out = &log;
    int passes = 0;
    loop.pause = [&] {
        if (++passes != 3) return;
        screen->start();  // the import starts ...
        SDL_Event quit{};
        quit.type = SDL_QUIT;  // ... and the window is closed in the same pass
        SDL_PushEvent(&quit);
    };
    testing::internal::CaptureStdout();
    const FirstRunImportResult r = run_first_run_import(p, screen, folder_, loop);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.end, FirstRunImportResult::End::window_closed);
    EXPECT_EQ(r.exit_status(), 4);
    EXPECT_TRUE(r.disk_image.empty());
    EXPECT_NE(log.str().find("First-run import: window closed without game files\n"), std::string::npos);
}

}  // namespace
}  // namespace qel
