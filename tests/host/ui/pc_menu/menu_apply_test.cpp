// Apply & save over a real settings transaction writing a settings file in
// a scratch folder the way the program does (the menu's changes merged over
// the file's own settings): nothing is written when nothing changed, a save
// names the changed next-start settings, the run's own overrides never reach
// the file, a display change waits for its trial, a refused or failed write
// leaves the file as it was and shows why, and the live preview carries the
// draft's picture settings to the host until they are applied.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host/settings/menu_callbacks.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/settings/durable_file.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int refuse_rename(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// The settings file holds the user's own settings; the run started with a
// window size of its own from the command line, which the menu's saved
// settings carry but the file must never get.
class MenuApply : public ::testing::Test {
protected:
    MenuApply() : rig(run_settings()) {
        file.gamma = 1.25f;
        file.save(rig.settings_file);
        MenuSettingsPersister persister(rig.settings_file, nullptr, file, run_settings());
        rig.impl().transaction.persist = [this, persister](const PcSettings& s) mutable {
            ++writes;
            persister(s);
        };
        rig.menu->open();
    }
    ~MenuApply() override { settings_io::reset_file_system_hooks(); }

    static PcSettings run_settings() {
        PcSettings s;
        s.gamma = 1.25f;
        s.width = 800;  // --width 800 --height 600
        s.height = 600;
        return s;
    }
    PcSettings& draft() { return rig.menu->draft(); }
    PcMenu::Impl& m() { return rig.impl(); }
    PcSettings on_disk() { return PcSettings::load(rig.settings_file); }

    PcSettings file;
    test::MenuRig rig;
    int writes = 0;
};

TEST_F(MenuApply, NothingChangedWritesNothing) {
    const std::string before = read_file(rig.settings_file);
    EXPECT_EQ(m().apply_and_save(), 0);
    EXPECT_EQ(m().transaction.status, "Settings are already saved");
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(read_file(rig.settings_file), before);
    EXPECT_EQ(draft().quality_source, "default") << "nothing to save keeps the detection";
    EXPECT_EQ(m().restart_note, "");
}

TEST_F(MenuApply, ASaveWritesTheChangeWithoutTheRunsOverridesAndNamesTheNextStartSettings) {
    draft().renderer = "gpu_exact";
    draft().skip_boot = !draft().skip_boot;
    draft().vsync = !draft().vsync;
    EXPECT_EQ(m().apply_and_save(), 1);
    EXPECT_EQ(m().transaction.status, "Settings saved");
    EXPECT_EQ(m().restart_note, "Next start: Skip start-up screens, Renderer");
    EXPECT_EQ(rig.menu->restart_note(), m().restart_note);
    const PcSettings saved = on_disk();
    EXPECT_EQ(saved.renderer, "gpu_exact");
    EXPECT_EQ(saved.skip_boot, !PcSettings{}.skip_boot);
    EXPECT_FLOAT_EQ(saved.gamma, 1.25f) << "the file's own setting stays";
    EXPECT_EQ(saved.width, file.width) << "the run's window size is not written";
    EXPECT_EQ(saved.height, file.height);
    EXPECT_EQ(saved.quality_source, "player") << "the first saved change ends the quality detection";
    EXPECT_EQ(rig.menu->saved_settings().width, 800) << "the run keeps its own size";

    // A later save of settings that apply at once empties the note.
    draft().vsync = !draft().vsync;
    EXPECT_EQ(m().apply_and_save(), 1);
    EXPECT_EQ(m().restart_note, "");

    // A detected quality choice stays detected.
    draft().quality_source = "detected";
    draft().gore = "low";
    EXPECT_EQ(m().apply_and_save(), 1);
    EXPECT_EQ(on_disk().quality_source, "detected");
}

TEST_F(MenuApply, AFailedWriteKeepsTheOldFileAndShowsWhy) {
    draft().vsync = !draft().vsync;
    draft().skip_boot = !draft().skip_boot;
    const std::string before = read_file(rig.settings_file);
    m().restart_note = "Next start: earlier";
    settings_io::file_system_hooks().rename_file = &refuse_rename;
    EXPECT_EQ(m().apply_and_save(), 4);
    settings_io::reset_file_system_hooks();
    EXPECT_EQ(m().transaction.error.rfind("Settings were not saved: ", 0), 0u) << m().transaction.error;
    EXPECT_EQ(read_file(rig.settings_file), before) << "the old file is whole";
    EXPECT_EQ(draft().vsync, !PcSettings{}.vsync) << "the edits stay in the draft to be tried again";
    EXPECT_EQ(m().restart_note, "Next start: earlier") << "a failure leaves the note";
    EXPECT_EQ(rig.applied.vsync, PcSettings{}.vsync) << "the saved settings were applied again";

    // The help strip shows the error.
    ui_layout::log().enabled = true;
    rig.frame();
    const std::string lines = ui_layout::log().lines;
    ui_layout::log().enabled = false;
    EXPECT_NE(lines.find("\thelp\terror0\t"), std::string::npos) << lines;

    // A draft the settings refuse is neither applied nor written.
    const int applies = rig.applies;
    draft().analog_deadzone[0] = 40000;
    EXPECT_EQ(m().apply_and_save(), 4);
    EXPECT_EQ(m().transaction.error, "analog deadzone must be between 0 and 30000");
    EXPECT_EQ(rig.applies, applies);
    EXPECT_EQ(draft().analog_deadzone[0], 40000);
    EXPECT_EQ(read_file(rig.settings_file), before);
}

TEST_F(MenuApply, ADisplayChangeWaitsForItsTrialAndTheNoteComesAtOnce) {
    draft().window_mode = "borderless";
    draft().renderer = "gpu_exact";
    EXPECT_EQ(m().apply_and_save(), 2);
    EXPECT_EQ(m().transaction.status, "Confirm the new display settings");
    EXPECT_EQ(m().restart_note, "Next start: Renderer");
    EXPECT_EQ(writes, 0) << "nothing is written during the trial";
    EXPECT_EQ(rig.applied.window_mode, "borderless");

    // A second apply during the trial is refused and changes nothing here.
    draft().skip_boot = !draft().skip_boot;
    const std::string quality = draft().quality_source;
    EXPECT_EQ(m().apply_and_save(), 4);
    EXPECT_EQ(m().transaction.error, "Finish or revert the current display preview first");
    EXPECT_EQ(m().restart_note, "Next start: Renderer");
    EXPECT_EQ(draft().quality_source, quality);

    // Running out of time puts the saved settings back; the note stays.
    rig.clock += 16;
    m().transaction.tick();
    EXPECT_EQ(draft(), rig.menu->saved_settings());
    EXPECT_EQ(m().restart_note, "Next start: Renderer");
    EXPECT_EQ(writes, 0);
}

TEST_F(MenuApply, TheLivePreviewCarriesTheDraftsPictureUntilItIsApplied) {
    std::vector<PcSettings> shown;
    m().callbacks.preview = [&](const PcSettings& s) { shown.push_back(s); };
    rig.frame();
    EXPECT_TRUE(shown.empty()) << "nothing to show";

    draft().vsync = !draft().vsync;  // not a picture setting
    rig.frame(2);
    EXPECT_TRUE(shown.empty());

    draft().colour_assist = "deuteranopia";
    rig.frame(3);
    ASSERT_EQ(shown.size(), 1u) << "sent once, when it changed";
    EXPECT_EQ(shown[0].colour_assist, "deuteranopia");
    EXPECT_EQ(shown[0].vsync, rig.menu->saved_settings().vsync) << "only the picture settings of the draft";

    draft().colour_assist = rig.menu->saved_settings().colour_assist;
    rig.frame(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], rig.menu->saved_settings()) << "the saved picture once more";

    draft().hud_opacity = 50;
    rig.frame();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(m().apply_and_save(), 1);
    EXPECT_FALSE(m().live_preview) << "applied for real";
    rig.frame(2);
    EXPECT_EQ(shown.size(), 3u);

    // Closing with a previewed draft shows the saved picture again.
    draft().hud_opacity = 20;
    rig.frame();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(rig.menu->close());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[4].hud_opacity, 50u);
}

TEST_F(MenuApply, AFailingPreviewStopsForUnsavedSettingsAndTheSavedOnesAreShownAgain) {
    // The host refuses the previewed settings, having taken part of them;
    // it may refuse the saved ones too.
    for (const bool saved_refused : {false, true}) {
        SCOPED_TRACE(saved_refused);
        rig.menu->close();
        rig.menu->open();
        std::vector<PcSettings> sent;
        m().callbacks.preview = [&](const PcSettings& s) {
            sent.push_back(s);
            if (s != rig.menu->saved_settings() || saved_refused) throw std::runtime_error("the presenter is busy");
        };
        draft().colour_assist = "protanopia";
        rig.frame();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].colour_assist, "protanopia");
        EXPECT_EQ(m().error_note, "Live preview stopped: the presenter is busy");
        rig.frame(3);
        ASSERT_EQ(sent.size(), 2u) << "the next frame puts the saved settings back, once";
        EXPECT_EQ(sent[1], rig.menu->saved_settings());
        EXPECT_FALSE(m().live_preview);
        draft().hud_opacity = 40;
        rig.frame(2);
        EXPECT_EQ(sent.size(), 2u) << "stopped for unsaved settings";
        EXPECT_TRUE(rig.menu->close());
        EXPECT_EQ(sent.size(), 2u) << "nothing on show to end";
        m().callbacks.preview = nullptr;
    }
}

}  // namespace
}  // namespace qel
