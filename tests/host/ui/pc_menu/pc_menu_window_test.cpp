// The PC menu in a real window under a private X server: each tab is shown
// in turn (E moves on), and the window's picture, read back, shows the
// current tab's label in its gold gradient while the others stay dim, the
// focused row's focus bar in the accent colour, and the footer's prompts as
// key caps for the keyboard and as coloured face buttons for a controller.
// At ui_scale=2 the sliders' values grow as their labels do. Where to look
// comes from the interface layout log of the same frame. The
// help strip's lines are checked in the same log, headless, on a stepped
// clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/host/platform.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/ui/pc_menu/menu_rig.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
constexpr int kW = 960, kH = 600;

// The layout log's path is read once: set before anything draws.
const std::string& layout_log() {
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("qel-menu-layout-" + std::to_string(::getpid()) + ".txt")).string();
        ::setenv("QEL_UI_LAYOUT_LOG", p.c_str(), 1);
        ::unsetenv("QEL_MENU_PROMPTS");
        return p;
    }();
    return path;
}
const bool kLogSet = !layout_log().empty();

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool found = false;
};

// The layout items of the last frame by their keys.
std::map<std::string, Box> items() {
    std::ifstream in(layout_log());
    std::map<std::string, Box> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string kind, region, key;
        Box b;
        std::getline(f, kind, '\t');
        std::getline(f, region, '\t');
        std::getline(f, key, '\t');
        if (kind != "I" && kind != "R") continue;
        f >> b.x0 >> b.y0 >> b.x1 >> b.y1;
        b.found = true;
        out[key] = b;
    }
    return out;
}

struct Rgb {
    int r, g, b;
};
Rgb at(const PresentedPicture& pic, int x, int y) {
    const std::uint32_t w = pic.at(x, y);
    return {int(w & 0xFF), int((w >> 8) & 0xFF), int((w >> 16) & 0xFF)};
}

// The brightest red of any pixel in the box.
int max_red(const PresentedPicture& pic, const Box& b) {
    int m = 0;
    for (int y = int(b.y0); y < int(b.y1); ++y)
        for (int x = int(b.x0); x < int(b.x1); ++x) m = std::max(m, at(pic, x, y).r);
    return m;
}

bool any_pixel(const PresentedPicture& pic, const Box& b, bool (*test)(Rgb)) {
    for (int y = int(b.y0); y < int(b.y1); ++y)
        for (int x = int(b.x0); x < int(b.x1); ++x)
            if (test(at(pic, x, y))) return true;
    return false;
}

class PcMenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
        ASSERT_TRUE(kLogSet);
    }
};

TEST_F(PcMenuWindow, EachTabShowsItsStripFocusBarAndFooterPrompts) {
    Platform p(test::window_settings(kW, kH), nullptr, true, false, test::sdl_window_options());
    p.open_settings();
    test::run_for(p, 0.4);
    const char* tabs[] = {"General", "Enhancements", "Audio", "Controls", "Cheats"};
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(tabs[t]);
        if (t > 0) {
            test::push_key(p, SDL_SCANCODE_E);
            test::run_for(p, 0.4);
        }
        ASSERT_EQ(p.ui().menu().tab(), t);
        PresentedPicture pic;
        ASSERT_TRUE(p.capture_window(pic));
        ASSERT_EQ(pic.width, kW);
        const auto lay = items();

        // Tab strip: the current label in its gold gradient, the others dim.
        const Box current = lay.count(std::string("tab:") + tabs[t]) ? lay.at(std::string("tab:") + tabs[t]) : Box{};
        ASSERT_TRUE(current.found);
        EXPECT_GE(max_red(pic, current), 215) << "the current tab's label is bright";
        const char* other = tabs[(t + 1) % 5];
        ASSERT_TRUE(lay.count(std::string("tab:") + other));
        EXPECT_LT(max_red(pic, lay.at(std::string("tab:") + other)), 215) << other << " stays dim";

        // The focused row's focus bar: the accent strip left of its label.
        int bars = 0;
        for (const auto& [key, box] : lay) {
            if (key.rfind("label:", 0) != 0) continue;
            const int x = int(box.x0) - 18, y = int((box.y0 + box.y1) / 2);
            if (x < 0) continue;
            const Rgb c = at(pic, x, y);
            if (std::abs(c.r - 242) <= 8 && std::abs(c.g - 192) <= 8 && std::abs(c.b - 84) <= 8) ++bars;
        }
        EXPECT_EQ(bars, 1) << "one row carries the focus bar";

        // Keyboard prompts: the Enter key cap's face.
        ASSERT_TRUE(lay.count("glyph0:Enter"));
        EXPECT_TRUE(any_pixel(pic, lay.at("glyph0:Enter"), [](Rgb c) {
            return std::abs(c.r - 78) <= 6 && std::abs(c.g - 60) <= 6 && std::abs(c.b - 48) <= 6;
        })) << "a key cap";
    }

    // Controller prompts: the south button in its Xbox green.
    ::setenv("QEL_MENU_PROMPTS", "xbox", 1);
    test::run_for(p, 0.3);
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    const auto lay = items();
    ASSERT_TRUE(lay.count("glyph0:Enter"));
    EXPECT_TRUE(any_pixel(pic, lay.at("glyph0:Enter"), [](Rgb c) { return c.g > 170 && c.g > c.r + 60 && c.g > c.b + 60; }))
        << "the green A button";
    EXPECT_FALSE(any_pixel(pic, lay.at("glyph0:Enter"), [](Rgb c) {
        return std::abs(c.r - 78) <= 3 && std::abs(c.g - 60) <= 3 && std::abs(c.b - 48) <= 3;
    })) << "no key cap";
    ::unsetenv("QEL_MENU_PROMPTS");
    std::remove(layout_log().c_str());
}

// The rows between the first and the last that hold a light text pixel in
// the box (the value's digits, a label's letters; the slider's gold grab and
// the focus frame are no text).
int text_height(const PresentedPicture& pic, const Box& b) {
    int first = -1, last = -1;
    for (int y = int(b.y0); y < int(b.y1); ++y)
        for (int x = int(b.x0); x < int(b.x1); ++x) {
            const Rgb c = at(pic, x, y);
            if (std::min({c.r, c.g, c.b}) < 140) continue;
            if (first < 0) first = y;
            last = y;
            break;
        }
    return first < 0 ? 0 : last - first + 1;
}

// At ui_scale=2 the values drawn in the sliders grow as the labels beside
// them do (they once stayed at the size of scale 1 while the rows grew).
TEST_F(PcMenuWindow, SliderValuesGrowWithTheInterfaceScaleAsTheLabelsDo) {
    struct Shot {
        float scale;
        int value = 0, label = 0;
    };
    Shot shots[] = {{1.0f}, {2.0f}};
    for (Shot& shot : shots) {
        SCOPED_TRACE(shot.scale);
        PcSettings s = test::window_settings(1280, 1000);
        s.ui_scale = shot.scale;
        s.volume = 1.0f;
        Platform p(s, nullptr, true, false, test::sdl_window_options());
        p.open_settings();
        test::run_for(p, 0.4);
        for (int t = 0; t < 2; ++t) {
            test::push_key(p, SDL_SCANCODE_E);  // to the Audio tab
            test::run_for(p, 0.4);
        }
        ASSERT_EQ(p.ui().menu().tab(), 2);
        PresentedPicture pic;
        ASSERT_TRUE(p.capture_window(pic));
        const auto lay = items();
        ASSERT_TRUE(lay.count("control:Music volume") && lay.count("label:Music volume"));
        shot.value = text_height(pic, lay.at("control:Music volume"));
        shot.label = text_height(pic, lay.at("label:Music volume"));
        EXPECT_GT(shot.value, 4) << "the slider's value is drawn";
        EXPECT_GT(shot.label, 4);
    }
    const double label_growth = double(shots[1].label) / shots[0].label;
    const double value_growth = double(shots[1].value) / shots[0].value;
    EXPECT_GT(label_growth, 1.3) << "the interface grew";
    EXPECT_NEAR(value_growth, label_growth, 0.25 * label_growth)
        << "value " << shots[0].value << " -> " << shots[1].value << " px, label " << shots[0].label << " -> "
        << shots[1].label << " px";
    std::remove(layout_log().c_str());
}

// The keyboard alone in the window: the arrow keys and Tab move down the
// Enhancements rows and the one focus bar stays inside the page's band on
// every picture; Enter flips the Cheats tab's unlock switch.
TEST_F(PcMenuWindow, ArrowKeysAndTabKeepTheFocusBarInViewAndEnterFlipsASwitch) {
    Platform p(test::window_settings(kW, kH), nullptr, true, false, test::sdl_window_options());
    p.open_settings();
    test::run_for(p, 0.3);
    test::push_key(p, SDL_SCANCODE_E);
    test::run_for(p, 0.3);
    ASSERT_EQ(p.ui().menu().tab(), 1);
    int shown = 0;
    for (int i = 0; i < 30; ++i) {
        test::push_key(p, i < 20 ? SDL_SCANCODE_DOWN : SDL_SCANCODE_TAB);
        test::run_for(p, 0.12);
        if (i % 5 != 4) continue;
        SCOPED_TRACE(i);
        PresentedPicture pic;
        ASSERT_TRUE(p.capture_window(pic));
        const auto lay = items();
        ASSERT_TRUE(lay.count("body"));
        const Box body = lay.at("body");
        int bars = 0;
        for (const auto& [key, box] : lay) {
            if (key.rfind("label:", 0) != 0) continue;
            const int x = int(box.x0) - 18, y = int((box.y0 + box.y1) / 2);
            if (x < 0 || y < 0 || y >= kH) continue;
            const Rgb c = at(pic, x, y);
            if (std::abs(c.r - 242) > 8 || std::abs(c.g - 192) > 8 || std::abs(c.b - 84) > 8) continue;
            ++bars;
            EXPECT_GE(box.y0, body.y0) << key << " above the page";
            EXPECT_LE(box.y1, body.y1) << key << " below the page";
        }
        EXPECT_EQ(bars, 1) << "the focused row carries the bar, on screen";
        ++shown;
    }
    EXPECT_EQ(shown, 6);

    // Round to Cheats; its first row, the unlock switch, takes the focus.
    for (int i = 0; i < 2; ++i) {
        test::push_key(p, SDL_SCANCODE_Q);
        test::run_for(p, 0.2);
    }
    ASSERT_EQ(p.ui().menu().tab(), 4);
    const bool before = p.ui().menu().draft().cheat_unlock_characters;
    test::push_key(p, SDL_SCANCODE_RETURN);
    test::run_for(p, 0.2);
    EXPECT_NE(p.ui().menu().draft().cheat_unlock_characters, before) << "Enter flipped the switch";
    std::remove(layout_log().c_str());
}

// The same in the window: Q goes round to Cheats, Space flips the unlock
// switch, Ctrl+S saves through the platform's save, and the file reads back
// as the menu's saved settings.
TEST_F(PcMenuWindow, KeysFlipACheatAndCtrlSSavesTheSettingsFile) {
    test::ScratchDir dir("qel-menu-window");
    const std::string file = (dir.path() / "qel_settings.ini").string();
    int saves = 0;
    Platform p(test::window_settings(kW, kH), [&](const PcSettings& s) {
        s.save(file);
        ++saves;
    }, true, false, test::sdl_window_options());
    p.open_settings();
    test::run_for(p, 0.3);
    test::push_key(p, SDL_SCANCODE_Q);
    test::run_for(p, 0.2);
    ASSERT_EQ(p.ui().menu().tab(), 4);
    test::push_key(p, SDL_SCANCODE_SPACE);
    test::run_for(p, 0.2);
    ASSERT_TRUE(p.ui().menu().draft().cheat_unlock_characters);
    for (const auto& [sc, down] : {std::pair{SDL_SCANCODE_LCTRL, true}, std::pair{SDL_SCANCODE_S, true},
                                   std::pair{SDL_SCANCODE_S, false}, std::pair{SDL_SCANCODE_LCTRL, false}}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(p.native_window());
        e.key.keysym.scancode = sc;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
        test::run_for(p, 0.05, 1);
    }
    test::run_for(p, 0.2);
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    const PcSettings back = PcSettings::load(file);
    EXPECT_TRUE(back.cheat_unlock_characters);
    EXPECT_EQ(back, p.ui().menu().saved_settings());
}

// The help strip of a headless menu on a stepped clock, read from the same
// layout log: the focused row's help and apply timing, a status note for six
// seconds only, then "Unsaved changes" and the "Default:" line once the
// focused option differs from its default.
TEST(PcMenuHelpStrip, StatusNotesLastSixSecondsAndAChangedOptionShowsItsDefault) {
    ASSERT_TRUE(kLogSet);
    test::MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(4);
    rig.frame(3);
    auto lay = items();
    EXPECT_TRUE(lay.count("help0")) << "the focused row's help";
    EXPECT_TRUE(lay.count("detail")) << "its apply timing";
    EXPECT_FALSE(lay.count("status"));
    EXPECT_FALSE(lay.count("default")) << "at its default";

    rig.impl().set_status("Binding updated");
    rig.frame();
    EXPECT_TRUE(items().count("status"));
    rig.clock += 5.5;
    rig.frame();
    EXPECT_TRUE(items().count("status")) << "within six seconds";
    rig.clock += 1.0;
    rig.frame();
    EXPECT_FALSE(items().count("status")) << "gone after six seconds";

    rig.key(SDL_SCANCODE_SPACE);
    rig.frame();
    lay = items();
    EXPECT_TRUE(lay.count("status")) << "Unsaved changes";
    EXPECT_TRUE(lay.count("default")) << "the option's default";
}

}  // namespace
}  // namespace qel
