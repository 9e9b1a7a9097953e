// Settings profiles from the menu in a scratch folder: save, rename, switch
// (load) and delete round-trip; names with path characters never leave the
// profiles folder and unusable names are refused with the store's message;
// a damaged profile file is reported and left in place. Binding capture: a
// key or controller button becomes the binding, a taken one swaps, Escape
// cancels.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::MenuRig;

void type_name(PcMenu::Impl& m, const std::string& name) {
    m.profile_name.fill('\0');
    std::strncpy(m.profile_name.data(), name.c_str(), 32);
}

TEST(PcMenuProfiles, SaveRenameSwitchAndDeleteRoundTrip) {
    MenuRig rig;
    PcMenu::Impl& m = rig.impl();
    rig.menu->open();
    rig.frame(2);
    m.refresh_profiles();
    EXPECT_TRUE(m.profiles.empty());

    rig.menu->draft().volume = 0.4f;
    m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);
    EXPECT_STREQ(m.profile_name.data(), "Couch TV") << "the first free suggestion";
    type_name(m, "Desk");
    m.profile_action();
    EXPECT_EQ(m.profile_dialog_error, "");
    EXPECT_EQ(rig.menu->status_note(), "Saved as profile Desk");
    ASSERT_EQ(m.profiles.size(), 1u);
    EXPECT_EQ(fs::path(m.profiles[0].path).parent_path(), rig.dir.path());

    m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);
    EXPECT_STREQ(m.profile_name.data(), "Couch TV");
    type_name(m, "desk");
    m.profile_action();
    EXPECT_TRUE(m.profile_replace_armed) << "a taken name asks first";
    EXPECT_EQ(m.profile_dialog_error, "A profile named desk exists already. Press Replace to overwrite it.");

    m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Rename);
    EXPECT_STREQ(m.profile_name.data(), "Desk");
    type_name(m, "Living room");
    m.profile_action();
    EXPECT_EQ(rig.menu->status_note(), "Profile renamed to Living room");
    ASSERT_EQ(m.profiles.size(), 1u);
    EXPECT_EQ(m.profiles[0].name, "Living room");

    // Switching applies and saves the profile's settings.
    rig.menu->draft().volume = 1.0f;
    m.switch_profile("Living room");
    EXPECT_FLOAT_EQ(rig.menu->saved_settings().volume, 0.4f);
    EXPECT_EQ(rig.menu->status_note(), "Switched to profile Living room");
    EXPECT_FLOAT_EQ(PcSettings::load(rig.settings_file).volume, 0.4f);

    m.delete_managed();
    EXPECT_EQ(rig.menu->status_note(), "Profile Living room deleted");
    EXPECT_TRUE(m.profiles.empty());
    EXPECT_FLOAT_EQ(rig.menu->saved_settings().volume, 0.4f) << "deleting keeps the current settings";
}

// Regression: from the dialog's second opening its suggestion was no longer
// selected and the cursor stayed where the last edit left it ("Den" typed
// gave "CouchDen TV"), and letters typed just after the Enter that opened it
// were lost. Each opening selects the suggestion, and the letters typed as it
// opens are the dialog's.
TEST(PcMenuProfiles, TheNameDialogOpensSelectedAndKeepsTheLettersTypedAsItOpens) {
    MenuRig rig;
    PcMenu::Impl& m = rig.impl();
    rig.menu->open();
    rig.frame(2);
    const auto type = [&](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        rig.send(e);
    };
    const auto cancel = [&] {
        m.profile_dialog = PcMenu::Impl::ProfileDialog::None;
        rig.frame(4);
    };
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        // Typed once the dialog has settled: over the whole suggestion.
        m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);
        rig.frame(4);
        ASSERT_TRUE(m.profile_field_active);
        type("Den");
        rig.frame(2);
        EXPECT_STREQ(m.profile_name.data(), "Den");
        cancel();

        // Typed in the frame the dialog opens, before its field has the keyboard.
        m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);
        type("Lo");
        rig.frame();
        type("ft");
        rig.frame(4);
        EXPECT_STREQ(m.profile_name.data(), "Loft");
        cancel();
    }
}

TEST(PcMenuProfiles, NamesNeverFormAPathOutsideTheFolderAndBadNamesAreRefused) {
    MenuRig rig;
    PcMenu::Impl& m = rig.impl();
    rig.menu->open();
    struct Case {
        const char* name;
        const char* error;  // empty: saved inside the folder
    };
    const Case cases[] = {
        {"../../escape", ""},
        {"/etc/passwd", ""},
        {"a\\b:c", ""},
        {"../..", "a profile name needs a letter or digit"},
        {"   ", "a profile needs a name"},
        {"tab\there", "a profile name cannot contain control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);
        type_name(m, c.name);
        m.profile_action();
        EXPECT_EQ(m.profile_dialog_error, c.error);
    }
    for (const auto& e : fs::recursive_directory_iterator(rig.dir.path().parent_path() / rig.dir.path().filename()))
        EXPECT_EQ(e.path().parent_path(), rig.dir.path()) << e.path();
    EXPECT_EQ(m.profiles.size(), 3u);
    EXPECT_FALSE(fs::exists(rig.dir.path().parent_path() / "escape"));

    // The dialog's field holds 32 characters; the store refuses a longer name.
    const std::string long_name(300, 'x');
    type_name(m, long_name);
    EXPECT_EQ(std::strlen(m.profile_name.data()), 32u);
    const ProfileStore store(rig.settings_file);
    try {
        store.save(long_name, PcSettings{}, false);
        ADD_FAILURE() << "a 300-byte name was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "a profile name has at most 32 characters");
    }
}

TEST(PcMenuProfiles, ADamagedProfileIsReportedAndLeftInPlace) {
    MenuRig rig;
    PcMenu::Impl& m = rig.impl();
    const fs::path broken = rig.dir.path() / "qel_profile.broken.ini";
    {
        std::ofstream out(broken);
        out << "# QEL settings profile: Broken\nwidth=wide\n";
    }
    rig.menu->open();
    rig.frame(2);
    m.refresh_profiles();
    ASSERT_EQ(m.profiles.size(), 1u);
    EXPECT_NE(m.profiles[0].error, "");
    const PcSettings before = rig.menu->draft();
    m.switch_profile("Broken");
    EXPECT_EQ(rig.menu->error_note().rfind("Profile Broken cannot be used: ", 0), 0u) << rig.menu->error_note();
    EXPECT_EQ(rig.menu->draft(), before) << "the draft is left alone";
    EXPECT_TRUE(fs::exists(broken)) << "the damaged file stays";
    EXPECT_EQ(rig.saves, 0);
}

TEST(PcMenuBindings, AKeyOrButtonBecomesTheBindingATakenOneSwapsAndEscapeCancels) {
    MenuRig rig;
    PcMenu::Impl& m = rig.impl();
    rig.menu->open();
    rig.menu->set_tab(3);
    rig.frame(2);
    m.capture.player = 0;
    m.capture.action = 0;  // up
    m.capture.controller = false;
    m.start_capture();
    EXPECT_TRUE(rig.menu->capturing());
    EXPECT_TRUE(rig.send(MenuRig::key_event(SDL_SCANCODE_KP_7, true)));
    EXPECT_FALSE(rig.menu->capturing());
    EXPECT_EQ(rig.menu->draft().key_bindings[0][0], "Keypad 7");
    EXPECT_EQ(rig.menu->status_note(), "Binding updated");

    // A key another action has: the two swap, and the menu says so.
    const std::string down = rig.menu->draft().key_bindings[0][1];
    m.start_capture();
    rig.send(MenuRig::key_event(SDL_GetScancodeFromName(down.c_str()), true));
    EXPECT_EQ(rig.menu->draft().key_bindings[0][0], down);
    EXPECT_EQ(rig.menu->draft().key_bindings[0][1], "Keypad 7");
    EXPECT_EQ(rig.menu->status_note(), "Binding updated; the previous action was swapped");

    // A controller button, and the Guide button never.
    m.capture.controller = true;
    m.capture.action = 4;
    m.start_capture();
    SDL_Event b{};
    b.type = SDL_CONTROLLERBUTTONDOWN;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_GUIDE;
    EXPECT_TRUE(rig.send(b));
    EXPECT_FALSE(rig.menu->capturing()) << "Guide cancels";
    EXPECT_EQ(rig.menu->status_note(), "Binding edit cancelled");
    m.start_capture();
    EXPECT_TRUE(rig.send(MenuRig::key_event(SDL_SCANCODE_J, true))) << "a key is consumed while a button is wanted";
    EXPECT_TRUE(rig.menu->capturing());
    b.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    rig.send(b);
    EXPECT_EQ(rig.menu->draft().pad_bindings[0][4], "south");

    // Escape cancels and changes nothing.
    m.capture.controller = false;
    m.start_capture();
    const PcSettings before = rig.menu->draft();
    EXPECT_TRUE(rig.send(MenuRig::key_event(SDL_SCANCODE_ESCAPE, true)));
    EXPECT_FALSE(rig.menu->capturing());
    EXPECT_EQ(rig.menu->status_note(), "Binding edit cancelled");
    EXPECT_EQ(rig.menu->draft(), before);
    EXPECT_TRUE(rig.menu->is_open()) << "the Escape that cancels a capture does not leave";
}

}  // namespace
}  // namespace qel
