// The gallery's front-end names: "title" shows the title screen with the
// game ready, "pause" the pause screen of player 1, "pause_confirm" the pause
// screen with its confirmation asked for; each draws instead of the menu.
// With the navigation walk on, the gallery walks the front end's entries
// and logs each one it reached.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runtime/host/ui/front_end/front_end_model.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

// Both switches are read once: set before anything draws.
const std::string kNavLog = (std::filesystem::temp_directory_path() / ("qel-gallery-nav-" + std::to_string(::getpid()) + ".log")).string();
const bool kSet = ::setenv("QEL_UI_NAV_WALK", "1", 1) == 0 && ::setenv("QEL_UI_NAV_LOG", kNavLog.c_str(), 1) == 0;

bool menu_window_drawn() {
    ImGuiWindow* w = ImGui::FindWindowByName("PC settings##qel-root");
    return w != nullptr && w->LastFrameActive == ImGui::GetFrameCount();
}

// First in this file: the log writes each line once per process.
TEST(PcMenuGalleryFront, TheWalkMovesDownTheTitleEntriesAndLogsEach) {
    ASSERT_TRUE(kSet);
    reset_ui_gallery_front();
    std::remove(kNavLog.c_str());
    test::MenuRig rig;
    rig.menu->open();
    for (int i = 0; i < 30; ++i) {
        rig.context().begin_frame(1280, 720, 1.0 / 60);
        rig.impl().draw_gallery_named("title", 1.0f);
        rig.context().end_frame();
    }
    std::ifstream in(kNavLog);
    std::stringstream text;
    text << in.rdbuf();
    // Each entry reached is logged once.
    std::set<std::string> entries;
    for (std::string line; std::getline(text, line);)
        if (line.rfind("V\t", 0) == 0) entries.insert(line.substr(line.rfind('\t') + 1));
    EXPECT_GE(entries.size(), 2u) << "the D-pad moved the selection: " << text.str();
    EXPECT_LE(entries.size(), 8u) << "at most eight moves";
    std::remove(kNavLog.c_str());
}

TEST(PcMenuGalleryFront, TheFrontEndNamesShowTheirScreenInsteadOfTheMenu) {
    ASSERT_TRUE(kSet);
    struct Case {
        const char* name;
        front_end::Screen screen;
        bool confirming;
    };
    for (const Case& c : {Case{"title", front_end::Screen::title, false}, Case{"pause", front_end::Screen::pause, false},
                          Case{"pause_confirm", front_end::Screen::pause, true}}) {
        SCOPED_TRACE(c.name);
        reset_ui_gallery_front();
        test::MenuRig rig;
        rig.menu->open();
        bool drawn = false;
        for (int i = 0; i < 4; ++i) {
            rig.context().begin_frame(1280, 720, 1.0 / 60);
            drawn = rig.impl().draw_gallery_named(c.name, 1.0f);
            EXPECT_FALSE(menu_window_drawn());
            rig.context().end_frame();
        }
        EXPECT_TRUE(drawn);
        const front_end::Model* model = ui_gallery_front_model();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->screen(), c.screen);
        EXPECT_EQ(model->confirming(), c.confirming);
        EXPECT_FALSE(model->selected_label().empty());
    }
    // Names of the menu itself, and unknown ones without a hook: the menu draws.
    test::MenuRig rig;
    rig.menu->open();
    rig.context().begin_frame(1280, 720, 1.0 / 60);
    EXPECT_FALSE(rig.impl().draw_gallery_named("options", 1.0f));
    EXPECT_FALSE(rig.impl().draw_gallery_named("no_such_screen", 1.0f));
    rig.context().end_frame();
}

}  // namespace
}  // namespace qel
