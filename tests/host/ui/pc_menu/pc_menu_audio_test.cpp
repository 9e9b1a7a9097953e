// The Audio tab's mute switch, driven by keys in a headless menu: it sits
// under the master volume, silences the draft's volume and brings back the
// level it had; a level set while muted (by the slider) or a saved
// silence (no level to go back to, so full volume) are handled as well.
#include <gtest/gtest.h>

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// Opens the Audio tab and moves the focus from the master volume to Mute.
void focus_mute(MenuRig& rig) {
    rig.menu->open();
    rig.menu->set_tab(2);
    rig.frame(3);
    ASSERT_TRUE(rig.impl().subject_valid);
    ASSERT_EQ(rig.impl().subject.key, "volume") << "the first row of the tab";
    rig.key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(rig.impl().subject.label, "Mute");
    EXPECT_EQ(rig.impl().subject.key, "");
}

TEST(PcMenuAudio, MuteSilencesTheVolumeAndBringsBackTheLevelItHad) {
    PcSettings saved;
    saved.volume = 0.6f;
    MenuRig rig(saved);
    focus_mute(rig);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(rig.menu->draft().volume, 0.0f);
    EXPECT_TRUE(rig.menu->has_unsaved_changes());
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 0.6f);
    EXPECT_FALSE(rig.menu->has_unsaved_changes()) << "back to the saved level";

    // A level changed in the draft is the one that unmuting brings back.
    rig.menu->draft().volume = 0.3f;
    rig.frame();
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(rig.menu->draft().volume, 0.0f);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 0.3f);
    EXPECT_EQ(rig.saves, 0) << "nothing is applied or saved by the switch";
    EXPECT_EQ(rig.applies, 0);
}

TEST(PcMenuAudio, UnmutingASavedSilenceGivesFullVolume) {
    PcSettings saved;
    saved.volume = 0.0f;
    MenuRig rig(saved);
    focus_mute(rig);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 1.0f);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(rig.menu->draft().volume, 0.0f);
}

}  // namespace
}  // namespace qel
