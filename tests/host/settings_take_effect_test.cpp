// Settings taking effect in a real window: the PC menu's Apply & save runs
// the platform's applier (volume, key bindings, render options at once, then
// the save), a refused change keeps everything in force, an apply from
// outside is refused while the menu is open and rebuilds the menu otherwise,
// a display change is saved only once kept, the menu stops the quality
// detection, and the presentation cap holds 60 Hz while the menu is up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/platform.h"
#include "runtime/host/settings/applied_settings.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/audio/output/audio_output_path.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

// Runs a real Platform against an SDL window and compares what the settings say with what actually
// happened: the audio volume, the pad bits, the window's geometry and what was saved. Changes
// mostly go in through the menu's apply_and_save, and the window is pumped before its geometry is
// read. A display change opens a trial that must end in keep_display or revert_display before the
// next apply. Where saving matters, the callback given to the Platform collects, counts or writes
// the settings. The X server is registered by this variable's initializer, so nothing needs to
// read it.
[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

PcSettings window_settings() { return test::window_settings(320, 240); }

// Window events come back from the window system some time after the request, so one pump may be
// too early to see them. The count is fixed: this gives events a chance to arrive but waits for
// none in particular.
void settle(Platform& p) {
    for (int i = 0; i < 5; ++i) p.pump();
}

using test::HeldKey;

// The key stays held until the function returns, so the pump and the read of the first pad both
// happen while it is down. The result is the attack bit alone, whatever else is pressed.
bool attack_held(Platform& p, SDL_Scancode sc) {
    HeldKey held(sc);
    p.pump();
    return (p.pads()[0].buttons & pad_bits::kAttack) != 0;
}

TEST(SettingsTakeEffect, MenuApplyChangesVolumeKeysAndRenderOptionsAtOnceThenSaves) {
    QEL_REQUIRE_DISPLAY();
    std::vector<PcSettings> saved;
    Platform p(window_settings(), [&](const PcSettings& s) { saved.push_back(s); }, false, true,
               test::sdl_window_options());
    // Set before the first key check, so that the checks do not depend on the window having the
    // focus.
    p.set_input_without_focus(true);
    settle(p);
    // A copy, not a reference, because the apply below replaces this binding and the old name is
    // still needed. Slot 4 of player row 0 is the one whose key sets the attack bit, as the check
    // just below confirms.
    const std::string old_key = p.settings().key_bindings[0][4];
    ASSERT_FALSE(old_key.empty());
    const SDL_Scancode old_sc = SDL_GetScancodeFromName(old_key.c_str());
    ASSERT_TRUE(attack_held(p, old_sc)) << "the default attack key " << old_key;

    PcSettings s = p.settings();
    s.volume = 0.25f;
    // The new key must differ from the old one, or the last two key checks would contradict each
    // other: M is taken, or N if M was already bound.
    s.key_bindings[0][4] = old_key == "M" ? "N" : "M";
    s.render_workers = s.render_workers + 1;
    std::string error;
    ASSERT_TRUE(p.ui().menu().apply_and_save(s, error)) << error;

    EXPECT_FLOAT_EQ(p.audio().volume(), 0.25f);
    EXPECT_FLOAT_EQ(p.settings().volume, 0.25f);
    EXPECT_EQ(p.applied_settings()->raster.workers, s.render_workers);
    const SDL_Scancode new_sc = SDL_GetScancodeFromName(s.key_bindings[0][4].c_str());
    EXPECT_TRUE(attack_held(p, new_sc)) << "the new binding counts at once";
    EXPECT_FALSE(attack_held(p, old_sc)) << "the old binding no longer counts";
    // Exactly one save for one apply. This is an ASSERT because the next line indexes the first
    // element.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FLOAT_EQ(saved[0].volume, 0.25f);
}

TEST(SettingsTakeEffect, RefusedChangesKeepTheSettingsInForceAndSayWhy) {
    QEL_REQUIRE_DISPLAY();
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*edit)(PcSettings&);
        const char* error;
    };
    const Case cases[] = {
        {"F1 bound", [](PcSettings& s) { s.key_bindings[1][0] = "F1"; },
         "F1 and Escape are reserved for the PC settings menu"},
        {"unknown key", [](PcSettings& s) { s.key_bindings[0][0] = "NoSuchKey"; },
         "Unknown keyboard binding: NoSuchKey"},
        {"guide button", [](PcSettings& s) { s.pad_bindings[0][0] = "guide"; }, "Guide is reserved for the PC settings menu"},
    };
    int saves = 0;
    Platform p(window_settings(), [&](const PcSettings&) { ++saves; }, false, true, test::sdl_window_options());
    settle(p);
    const PcSettings before = p.settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the untouched settings, so one bad binding cannot be the reason
        // the next case is refused.
        PcSettings s = before;
        // A valid change travels with the refused one, to show that the apply is all or nothing:
        // the volume must stay as it was too.
        s.volume = 0.5f;
        c.edit(s);
        std::string error;
        EXPECT_FALSE(p.ui().menu().apply_and_save(s, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FLOAT_EQ(p.settings().volume, before.volume);
        EXPECT_FLOAT_EQ(p.audio().volume(), before.volume) << "nothing after the failure ran";
    }
    EXPECT_EQ(saves, 0) << "a refused change is never saved";
}

TEST(SettingsTakeEffect, ApplyFromOutsideIsRefusedWhileTheMenuIsOpenAndRebuildsItOtherwise) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, true, test::sdl_window_options());
    settle(p);
    PcSettings s = p.settings();
    s.volume = 0.3f;

    p.open_settings();
    ASSERT_TRUE(p.settings_open());
    try {
        p.apply_settings(s);
        // Reached only if no exception came. It records the failure without leaving the test, so
        // the checks below still run.
        ADD_FAILURE() << "an apply from outside went through the open menu";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Use the open settings transaction to apply changes.");
    }
    EXPECT_FLOAT_EQ(p.settings().volume, PcSettings{}.volume);
    ASSERT_TRUE(p.ui().menu().close());
    // Closing takes two steps, the menu's own close and then the shell's finish. The same apply
    // that was refused above is expected to pass only after both.
    p.ui().finish_menu_close();

    p.apply_settings(s);
    EXPECT_FLOAT_EQ(p.settings().volume, 0.3f);
    EXPECT_FLOAT_EQ(p.audio().volume(), 0.3f);
    EXPECT_FLOAT_EQ(p.ui().menu().settings().volume, 0.3f) << "the menu starts over from the applied settings";
}

// Asks SDL for the real window's width, so a test can tell the live window from the settings. Call
// it after settle, once a resize has had time to arrive.
int window_width(Platform& p) {
    int w = 0, h = 0;
    SDL_GetWindowSize(p.native_window(), &w, &h);
    return w;
}

TEST(SettingsTakeEffect, ADisplayChangeIsLiveAtOnceButWrittenToTheFileOnlyOnceKept) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir dir;
    const std::string path = dir.file("settings.ini");
    const PcSettings start = window_settings();
    // The file must exist with the starting size before the trial, so that the later loads can
    // show a width of 320 that was left alone.
    start.save(path);
    Platform p(start, MenuSettingsPersister(path, nullptr, start, start), false, true, test::sdl_window_options());
    settle(p);
    PcMenu& menu = p.ui().menu();

    // A plain change is applied and written in one step.
    PcSettings quieter = start;
    // The size stays 320x240, so no trial starts and the volume can be read back from the file
    // straight away.
    quieter.volume = 0.4f;
    std::string error;
    ASSERT_TRUE(menu.apply_and_save(quieter, error)) << error;
    EXPECT_FLOAT_EQ(PcSettings::load(path).volume, 0.4f);

    // A display change: live at once, on trial, not written yet.
    PcSettings wider = quieter;
    // Built on the quieter settings, so keeping this change must leave both the width of 400 and
    // the volume of 0.4 in the file.
    wider.width = 400;
    ASSERT_TRUE(menu.apply_and_save(wider, error)) << error;
    settle(p);
    EXPECT_EQ(window_width(p), 400);
    EXPECT_TRUE(menu.transaction().in_trial);
    EXPECT_EQ(PcSettings::load(path).width, 320);
    // Even a change that would restore the old size is refused during the trial; only keeping or
    // reverting ends it.
    EXPECT_FALSE(menu.apply_and_save(quieter, error)) << "one trial at a time";

    // Reverted: the old window returns and the file keeps the old size.
    menu.revert_display();
    settle(p);
    EXPECT_EQ(window_width(p), 320);
    EXPECT_EQ(p.settings().width, 320);
    EXPECT_EQ(PcSettings::load(path).width, 320);

    // Kept within the trial: written.
    ASSERT_TRUE(menu.apply_and_save(wider, error)) << error;
    ASSERT_TRUE(menu.keep_display(error)) << error;
    EXPECT_EQ(PcSettings::load(path).width, 400);
    EXPECT_FLOAT_EQ(PcSettings::load(path).volume, 0.4f);
    EXPECT_FALSE(menu.transaction().in_trial);
}

TEST(SettingsTakeEffect, ARevertedDisplayTrialReturnsTheWindowToItsSizeAndPlace) {
    QEL_REQUIRE_DISPLAY();
    // A configured size larger than the screen opens fitted to it; a trial
    // of another size and its revert bring that fitted window back, not the
    // bare size of the settings.
    test::ScratchDir dir;
    const std::string path = (dir.path() / "qel_settings.ini").string();
    const PcSettings large = test::window_settings(1920, 1080);
    large.save(path);
    Platform p(large, [&](const PcSettings& s) { s.save(path); }, false, false, test::sdl_window_options());
    settle(p);
    // The fitted place and size are the reference for the revert. Comparing with the configured
    // 1920x1080 instead would miss the fitting.
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    SDL_GetWindowPosition(p.native_window(), &x0, &y0);
    SDL_GetWindowSize(p.native_window(), &w0, &h0);
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &screen), 0);
    ASSERT_LE(w0, screen.w) << "opened fitted to the screen";
    // Guards the premise: on a screen wide enough for 1920 nothing would be fitted, and the test
    // would prove nothing.
    ASSERT_LT(w0, 1920);

    PcMenu& menu = p.ui().menu();
    PcSettings smaller = large;
    smaller.width = 800;
    smaller.height = 600;
    std::string error;
    ASSERT_TRUE(menu.apply_and_save(smaller, error)) << error;
    settle(p);
    EXPECT_EQ(window_width(p), 800);
    ASSERT_TRUE(menu.transaction().in_trial);
    menu.revert_display();
    settle(p);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(p.native_window(), &x, &y);
    SDL_GetWindowSize(p.native_window(), &w, &h);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(p.settings().width, 1920) << "the settings are the saved ones again";
    EXPECT_EQ(PcSettings::load(path).width, 1920);
}

// Regression: a windowed size larger than the screen picked in the menu was
// applied as it was, the window running off the screen.
TEST(SettingsTakeEffect, AWindowedSizeLargerThanTheScreenIsFittedToItAndSaidSo) {
    QEL_REQUIRE_DISPLAY();
    int saves = 0;
    Platform p(test::window_settings(640, 480), [&](const PcSettings&) { ++saves; }, false, false,
               test::sdl_window_options());
    settle(p);
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &screen), 0);
    // Sizes come from the real screen, so the cases hold on any. With a usable area of 1280x720
    // they are 2560x1440, too large both ways, 1680x360, too wide only, and 640x360, which fits.
    const struct {
        int width, height;
        bool fitted;
    } cases[] = {
        {screen.w * 2, screen.h * 2, true},
        {screen.w + 400, screen.h / 2, true},
        {screen.w / 2, screen.h / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PcSettings s = p.settings();
        s.width = c.width;
        s.height = c.height;
        std::ostringstream said;
        // Captures the console while the change is applied and settled, as the notice about
        // fitting is printed there.
        std::streambuf* const console = std::cout.rdbuf(said.rdbuf());
        std::string error;
        const bool applied = p.ui().menu().apply_and_save(s, error);
        settle(p);
        // Restored before the first ASSERT: a failing one returns from the test, and std::cout
        // would be left writing to a destroyed buffer.
        std::cout.rdbuf(console);
        ASSERT_TRUE(applied) << error;
        // Ends this case's trial; otherwise the next case's apply would be refused.
        ASSERT_TRUE(p.ui().menu().keep_display(error)) << error;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(p.native_window(), &x, &y);
        SDL_GetWindowSize(p.native_window(), &w, &h);
        EXPECT_GE(x, screen.x);
        EXPECT_GE(y, screen.y);
        EXPECT_LE(x + w, screen.x + screen.w);
        EXPECT_LE(y + h, screen.y + screen.h);
        EXPECT_EQ(p.settings().width, c.width) << "the settings keep the size asked for";
        if (c.fitted) {
            // Fitting goes no further than needed, so at least one side fills the usable area.
            EXPECT_TRUE(w == screen.w || h == screen.h) << w << "x" << h;
            // The aspect asked for, to a pixel.
            EXPECT_LE(std::abs(static_cast<long>(w) * c.height - static_cast<long>(h) * c.width),
                      static_cast<long>(std::max(c.width, c.height)));
            EXPECT_NE(said.str().find("Window: " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                      " does not fit the display's usable area"),
                      std::string::npos)
                << said.str();
        } else {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EXPECT_EQ(said.str().find("does not fit"), std::string::npos) << said.str();
        }
    }
}

TEST(SettingsTakeEffect, OpeningTheMenuStopsTheQualityDetectionWithoutSaving) {
    QEL_REQUIRE_DISPLAY();
    int saves = 0;
    Platform p(window_settings(), [&](const PcSettings&) { ++saves; }, false, true, test::sdl_window_options());
    settle(p);
    p.start_quality_autodetect();
    settle(p);
    // The detection must still be running here, or finding it stopped after the menu opens would
    // mean nothing.
    EXPECT_TRUE(p.quality_autodetect_active()) << "it waits for the scene";
    p.open_settings();
    p.pump();
    EXPECT_FALSE(p.quality_autodetect_active());
    EXPECT_EQ(saves, 0);
    // Compares the whole settings, so a quality value left behind by the interrupted detection
    // would show.
    EXPECT_EQ(p.settings(), window_settings());
}

TEST(SettingsTakeEffect, PresentationCapHoldsSixtyWhileTheMenuIsUp) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = window_settings();
    // Above 60, so that the menu's cap is seen to lower it and closing the menu to bring it back.
    s.render_cap = 144;
    Platform p(s, nullptr, false, true, test::sdl_window_options());
    settle(p);
    const std::uint32_t playing = p.presentation_cap();
    EXPECT_EQ(playing, 144u);
    p.open_settings();
    EXPECT_EQ(p.presentation_cap(), 60u);
    ASSERT_TRUE(p.ui().menu().close());
    p.ui().finish_menu_close();
    EXPECT_EQ(p.presentation_cap(), playing);
}

}  // namespace
}  // namespace qel
