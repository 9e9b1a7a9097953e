// The Enhancements tab's quality row in a headless menu: it follows the
// Preset row and asks the host for the detection; with unsaved changes, in a
// settings menu without the game or without a host, it stays disabled and
// asks nothing; a host that refuses leaves its reason in the error note.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

void focus_quality(MenuRig& rig) {
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(3);
    // Under the Preset row and its cost readout.
    for (int i = 0; i < 4 && rig.impl().subject.label != "Find the best settings"; ++i) rig.key(SDL_SCANCODE_DOWN);
    ASSERT_TRUE(rig.impl().subject_valid);
    ASSERT_EQ(rig.impl().subject.label, "Find the best settings");
}

TEST(PcMenuQuality, TheFirstRowOfEnhancementsAsksTheHostToDetect) {
    MenuRig rig;
    std::vector<std::string> asked;
    rig.impl().callbacks.host_action = [&](const std::string& a) { asked.push_back(a); };
    focus_quality(rig);
    EXPECT_TRUE(rig.impl().subject.enabled);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(asked, std::vector<std::string>{"detect_quality"});

    rig.impl().callbacks.host_action = [](const std::string&) {
        throw std::runtime_error("This session cannot measure the settings.");
    };
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(rig.impl().error_note, "This session cannot measure the settings.");
}

TEST(PcMenuQuality, TheRowAsksNothingWhileItCannotRun) {
    {
        SCOPED_TRACE("unsaved changes");
        MenuRig rig;
        int asked = 0;
        rig.impl().callbacks.host_action = [&](const std::string&) { ++asked; };
        focus_quality(rig);
        rig.menu->draft().volume = 0.25f;
        rig.frame(2);
        rig.key(SDL_SCANCODE_SPACE);
        rig.key(SDL_SCANCODE_RETURN);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(rig.menu->is_open());
    }
    struct Case {
        const char* why;
        bool host, settings_only;
    };
    const Case cases[] = {{"settings menu without the game", true, true}, {"no host", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MenuRig rig;
        int asked = 0;
        if (c.host) rig.impl().callbacks.host_action = [&](const std::string&) { ++asked; };
        rig.impl().callbacks.settings_only = c.settings_only;
        rig.menu->open();
        rig.menu->set_tab(1);
        rig.frame(3);
        // A disabled row never takes the focus: the tab starts below it.
        ASSERT_TRUE(rig.impl().subject_valid);
        EXPECT_NE(rig.impl().subject.label, "Find the best settings");
        rig.key(SDL_SCANCODE_UP);
        EXPECT_NE(rig.impl().subject.label, "Find the best settings");
        rig.key(SDL_SCANCODE_SPACE);
        EXPECT_EQ(asked, 0);
    }
}

}  // namespace
}  // namespace qel
