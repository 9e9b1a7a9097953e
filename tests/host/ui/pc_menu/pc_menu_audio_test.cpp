// The Audio tab, driven by keys in a headless menu: its rows in page order
// with their apply timings, the output device dropdown (a stored device the
// host does not list stays stored as "(not connected)"), and the mute
// switch under the master volume, which silences the draft's volume and
// brings back the level it had; a level set while muted (by the slider) or
// a saved silence (no level to go back to, so full volume) are handled as
// well.
#include <gtest/gtest.h>

#include "runtime/host/ui/pc_menu/audio_device_list.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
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

TEST(PcMenuAudio, RowsInPageOrderWithTheirTimings) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(2);
    rig.frame(3);
    std::vector<std::string> keys;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn) {
        keys.push_back(r.key.empty() ? "-" + r.label : r.key);
        if (r.key.empty()) continue;
        const bool restart = r.key == "audio_music" || r.key == "audio_voice";
        EXPECT_EQ(r.timing, restart ? "restart" : "apply") << r.key;
    }
    const std::vector<std::string> want = {
        "volume", "-Mute", "audio_boost_db", "audio_music_volume", "audio_ambience_volume", "audio_device",
        "audio_spatial", "audio_dynamics", "audio_sound_design", "audio_kill_sound", "audio_music", "audio_voice",
        "audio_ducking", "attract_sound", "menu_music_volume", "audio_reverb"};
    ASSERT_GE(keys.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + std::ptrdiff_t(want.size())), want);
}

TEST(PcMenuAudio, OutputDeviceEntriesByCase) {
    using List = std::vector<std::string>;
    struct Case {
        const char* what;
        List devices;
        const char* stored;
        List labels;
        int selection;
    };
    const Case cases[] = {
        {"system default", {"A", "B"}, "", {"System default", "A", "B"}, 0},
        {"a listed device", {"A", "B"}, "B", {"System default", "A", "B"}, 2},
        {"a stored device not listed", {"A", "B"}, "C", {"System default", "A", "B", "C (not connected)"}, 3},
        {"no devices from the host", {}, "C", {"System default", "C (not connected)"}, 1},
        {"a name listed twice: the last", {"A", "A"}, "A", {"System default", "A", "A"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pc_menu::DeviceList d = pc_menu::audio_device_list(c.devices, c.stored);
        EXPECT_EQ(d.labels, c.labels);
        EXPECT_EQ(d.selection, c.selection);
        ASSERT_EQ(d.values.size(), d.labels.size());
        EXPECT_EQ(d.values[std::size_t(d.selection)], c.stored) << "the selected entry stores the name unchanged";
    }
}

TEST(PcMenuAudio, AnUnlistedDeviceStaysStoredUntilTheUserPicksAnother) {
    PcSettings saved;
    saved.audio_device = "C";
    MenuRig rig(saved, [](PcMenuCallbacks& cb) {
        cb.audio_device_names = [] { return std::vector<std::string>{"A", "B"}; };
    });
    rig.menu->open();
    rig.menu->set_tab(2);
    rig.frame(3);
    for (int i = 0; i < 10 && rig.impl().subject.key != "audio_device"; ++i) rig.key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(rig.impl().subject.key, "audio_device");
    rig.key(SDL_SCANCODE_RIGHT);  // already the last entry
    EXPECT_EQ(rig.menu->draft().audio_device, "C");
    EXPECT_FALSE(rig.menu->has_unsaved_changes());
    rig.key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(rig.menu->draft().audio_device, "B");
    rig.key(SDL_SCANCODE_LEFT);
    rig.key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(rig.menu->draft().audio_device, "") << "System default stores the empty name";
}

}  // namespace
}  // namespace qel
