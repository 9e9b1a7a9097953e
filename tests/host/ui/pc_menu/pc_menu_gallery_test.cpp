// The gallery switch: with QEL_UI_GALLERY naming another screen, the
// menu's gallery hook draws it at the menu's scale instead of the menu; without
// a hook, or when the hook does not know the name, the menu draws itself.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <string>

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

// The switch is read once: set before anything draws.
const bool kSet = ::setenv("QEL_UI_GALLERY", "setup_welcome", 1) == 0;

bool menu_window_drawn() {
    ImGuiWindow* w = ImGui::FindWindowByName("PC settings##qel-root");
    return w != nullptr && w->LastFrameActive == ImGui::GetFrameCount();
}

TEST(PcMenuGallery, TheHookDrawsTheNamedScreenInsteadOfTheMenu) {
    ASSERT_TRUE(kSet);
    {
        test::MenuRig rig;
        rig.menu->open();
        rig.frame();
        EXPECT_TRUE(menu_window_drawn()) << "no hook: the menu draws itself";
    }

    std::string asked;
    float scale = 0;
    bool known = true;
    test::MenuRig rig({}, [&](PcMenuCallbacks& cb) {
        cb.gallery = [&](const std::string& name, float s) {
            asked = name;
            scale = s;
            return known;
        };
    });
    rig.menu->open();
    rig.frame();
    EXPECT_EQ(asked, "setup_welcome");
    EXPECT_GE(scale, 0.8f) << "the menu's own scale";
    EXPECT_FALSE(menu_window_drawn()) << "the gallery drew the frame";

    known = false;
    rig.frame();
    EXPECT_TRUE(menu_window_drawn()) << "a name the hook does not know: the menu draws";
}

}  // namespace
}  // namespace qel
