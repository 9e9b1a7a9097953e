// The General tab in headless menu frames: which rows it draws for the
// draft's window mode, widescreen, HDR, free play and the party flag, and
// which are locked and why; the actions of Game & System by what the host
// offers; the value lists of its controls (sizes with the display's modes
// and "(custom)" entries, rates, the menu text size steps) and the HDR
// brightness coupling as tables; Reset saves (two presses within 5.0 s
// write the marker, one press or a late second one nothing, a folder that
// refuses the write shows the error and keeps the saves) and Reset all
// settings; and a catalog setting outside the tracked set marked, timed and
// reset like every other row.
#include <SDL.h>
#include <gtest/gtest.h>
#include <utility>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/general_controls.h"
#include "runtime/host/ui/pc_menu/pages/general_resets.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/host/ui/pc_menu/menu_rig.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using pc_menu::RowInfo;

// A file that cannot be opened reads as an empty string and raises no error, so a comparison with
// non-empty text also proves that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The labels of this frame's rows from `first` up to, not including, `last`.
std::vector<std::string> labels_between(const std::string& first, const std::string& last) {
    std::vector<std::string> out;
    bool in = false;
    for (const RowInfo& r : pc_menu::rows().drawn) {
        if (r.label == first) in = true;
        // The stop is tested after the start and before the push, so `first` is part of the result
        // and `last` is not. If `last` is not drawn, the list runs to the end of the page; if
        // `first` is not drawn, it is empty.
        if (r.label == last) break;
        if (in) out.push_back(r.label);
    }
    return out;
}

// Returns a copy of the first row with this label, so a test can keep it while later frames change
// the shared record. Empty means that the row was not drawn.
std::optional<RowInfo> drawn_row(const std::string& label) {
    for (const RowInfo& r : pc_menu::rows().drawn)
        if (r.label == label) return r;
    return std::nullopt;
}

// A General tab over a draft the test sets up, with a host whose callbacks
// and facts the test chooses.
class GeneralTab : public ::testing::Test {
protected:
    // Can be called once per case: emplace destroys the previous menu before it builds the next
    // one. The draft starts from default settings, so a test must change it after this call, not
    // before.
    void start(const std::function<void(PcMenuCallbacks&)>& more = {}) {
        pc_menu::rows() = pc_menu::RowState{};  // no record of an earlier menu's rows
        rig.emplace(PcSettings{}, more);
        rig->menu->open();
        rig->menu->set_tab(0);
        // The party flag lives outside the rig, so a new menu alone would not clear what an
        // earlier case set.
        set_pc_menu_multiplayer(false);
    }
    // Runs even when a failed ASSERT ends the test early, so a party flag set there does not reach
    // the next test.
    void TearDown() override { set_pc_menu_multiplayer(false); }
    // Refers to the live draft inside the menu: a write shows in the next frame, and the reference
    // ends with the rig.
    PcSettings& draft() { return rig->impl().draft(); }
    void frame() {
        pc_menu::forget_values(draft());
        rig->frame();
    }
    // Moves the keyboard focus down to the row `label` (at most 80 steps).
    bool focus(const std::string& label) {
        // Draws before the first look, because the row record was emptied by start() and names no
        // focus until a frame has run.
        rig->frame(2);
        for (int i = 0; i < 80; ++i) {
            const pc_menu::RowState& st = pc_menu::rows();
            // The check comes before the key press, so a row that already has the focus needs no
            // press. No check follows the last press, so the row must lie within 79 steps below
            // the current focus.
            if (st.focus_seen && st.focus_row.label == label) return true;
            rig->key(SDL_SCANCODE_DOWN);
        }
        return false;
    }
    // Replaces the whole record. The tests therefore copy pc_menu_host_info(), change the fields
    // they need and pass the copy back, which keeps the other facts as they were.
    void host(const PcMenuHostInfo& info) { set_pc_menu_host_info(info); }

    // Empty until start() runs and again after rig.reset(); draft(), frame() and focus()
    // dereference it unchecked.
    std::optional<test::MenuRig> rig;
};

TEST_F(GeneralTab, TheScreenRowsFollowTheWindowModeAndWidescreen) {
    struct Case {
        const char* mode;
        bool widescreen;
        std::vector<std::string> rows;  // from "Window mode" up to "VSync"
        bool note;                      // the borderless note instead of the resolution
    };
    // Resolution is hidden in borderless mode, the refresh rate shows in exclusive fullscreen, and
    // the gameplay row needs widescreen. The last case pins that the mode is matched by exact
    // spelling: "Borderless" with a capital gets the windowed rows.
    const Case cases[] = {
        {"windowed", true, {"Window mode", "Resolution", "Widescreen", "Widescreen gameplay", "Ambient light"}, false},
        {"borderless", true, {"Window mode", "Widescreen", "Widescreen gameplay", "Ambient light"}, true},
        {"fullscreen",
         true,
         {"Window mode", "Resolution", "Refresh rate", "Widescreen", "Widescreen gameplay", "Ambient light"},
         false},
        {"windowed", false, {"Window mode", "Resolution", "Widescreen", "Ambient light"}, false},
        {"Borderless", true, {"Window mode", "Resolution", "Widescreen", "Widescreen gameplay", "Ambient light"}, false},
    };
    start();
    rig->height = 4000;  // the whole page in view, its notes in the layout log
    // The log is shared by the whole process and is switched off again after the loop.
    ui_layout::log().enabled = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.widescreen ? " wide" : " 4:3"));
        draft().window_mode = c.mode;
        draft().widescreen = c.widescreen;
        frame();
        EXPECT_EQ(labels_between("Window mode", "VSync"), c.rows);
        // The log cuts a note to 24 characters, so the search text stops at "Borderless fullscreen
        // us". The windowed cases that follow a borderless one also need the log to hold the
        // latest frame and not add up over frames.
        EXPECT_EQ(ui_layout::log().lines.find("note:Borderless fullscreen us") != std::string::npos, c.note);
    }
    ui_layout::log().enabled = false;
    EXPECT_EQ(draft().width, PcSettings{}.width) << "the hidden resolution keeps the draft's size";
}

TEST_F(GeneralTab, TheHdrRowLocksOnlyOnADisplayWithoutHdrAndItsSlidersFollowTheSwitch) {
    struct Case {
        const char* what;
        bool callback, presenter, hdr_display, hdr;
        bool enabled, sliders;
    };
    // The row locks when four things meet: the host has the callback, a presenter answered, the
    // display lacks HDR, and the draft has HDR off. In the second case hdr_capable is false too,
    // but without a presenter it says nothing about the display. With HDR already on the row stays
    // enabled, so the user can still switch it off. The sliders depend on the draft's switch
    // alone.
    const Case cases[] = {
        {"no display facts", false, false, false, false, true, false},
        {"no presenter answered", true, false, false, false, true, false},
        {"an HDR display", true, true, true, false, true, false},
        {"a display without HDR", true, true, false, false, false, false},
        {"HDR already on there stays switchable", true, true, false, true, true, true},
        {"HDR on", true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start([&](PcMenuCallbacks& cb) {
            // Leaves the callback unset, which is a different case from a callback that reports no
            // presenter.
            if (!c.callback) return;
            cb.display_capabilities = [&] {
                MenuDisplayCapabilities caps;
                caps.presenter_present = c.presenter;
                caps.hdr_capable = c.hdr_display;
                return caps;
            };
        });
        draft().hdr = c.hdr;
        frame();
        const std::optional<RowInfo> row = drawn_row("HDR");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->enabled, c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(row->help, "Not available: this display does not report HDR (check the monitor and the desktop's HDR setting).");
        }
        const std::vector<std::string> with_sliders = {"HDR", "HDR peak brightness", "HDR paper white"};
        const std::vector<std::string> alone = {"HDR"};
        EXPECT_EQ(labels_between("HDR", "Menu text size"), c.sliders ? with_sliders : alone);
        // Ends the menu while the case its callbacks refer to is still in scope.
        rig.reset();
    }
}

// Two independent rules are crossed here: free play decides which rows exist, the party decides
// which of them are enabled. In a party with free play seven rows show and six of them are locked.
TEST_F(GeneralTab, FreePlayBringsTheHealthRowsAndAPartyLocksTheSharedRules) {
    start();
    const std::string rules = std::string("Not available: ") + pc_menu::kPartyRules + ".";
    struct Case {
        bool free_play, party;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> all = {"Save progress automatically", "Free play", "Health cost in gold",
                                          "Buy health hint", "Continue countdown", "On-screen notifications",
                                          "Boss pace"};
    const std::vector<std::string> without_health = {"Save progress automatically", "Free play",
                                                     "Continue countdown", "On-screen notifications", "Boss pace"};
    const Case cases[] = {{true, false, all}, {false, false, without_health}, {true, true, all},
                          {false, true, without_health}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.free_play ? "free play" : "coins") + (c.party ? " in a party" : ""));
        draft().free_play = c.free_play;
        set_pc_menu_multiplayer(c.party);
        frame();
        std::vector<std::string> rows;
        // Goes through the labels in the order of `all`, so this checks which rows are present and
        // not their order on the page.
        for (const std::string& label : all)
            if (std::optional<RowInfo> r = drawn_row(label)) {
                rows.push_back(label);
                // Of the rows in this list, the hint is the one that stays editable in a party.
                const bool shared = label != "Buy health hint";
                EXPECT_EQ(r->enabled, !(c.party && shared)) << label;
                if (c.party && shared) {
                    EXPECT_EQ(r->help, rules) << label;
                }
            }
        EXPECT_EQ(rows, c.rows);
        // The frame rate row stands outside the list above but follows the same party lock.
        const std::optional<RowInfo> rate = drawn_row("Game frame rate");
        ASSERT_TRUE(rate);
        EXPECT_EQ(rate->enabled, !c.party);
        const std::optional<RowInfo> size = drawn_row("Menu text size");
        ASSERT_TRUE(size);
        EXPECT_TRUE(size->enabled) << "the interface rows are no party's business";
    }
    EXPECT_TRUE(draft().health_hint == PcSettings{}.health_hint) << "the hidden rows keep their values";
}

TEST_F(GeneralTab, TheActionsFollowWhatTheHostOffers) {
    struct Case {
        const char* what;
        bool host_action, game_runs, party;
        const char* saves;
        std::vector<std::string> rows;  // Game & System's rows
    };
    // The operator menu needs a host action, a running game and no party. Achievements and the
    // game file setup need just the host action, and Reset saves needs a save folder. Reset all
    // settings shows in every case.
    const Case cases[] = {
        {"a game run", true, true, false, "/saves",
         {"Arcade operator menu", "Achievements", "Set up game files", "Reset saves", "Reset all settings"}},
        {"in a party", true, true, true, "/saves",
         {"Achievements", "Set up game files", "Reset saves", "Reset all settings"}},
        {"the settings menu alone", true, false, false, "/saves",
         {"Achievements", "Set up game files", "Reset saves", "Reset all settings"}},
        {"no host actions", false, true, false, "/saves", {"Reset saves", "Reset all settings"}},
        {"no save folder", true, true, false, "",
         {"Arcade operator menu", "Achievements", "Set up game files", "Reset all settings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start([&](PcMenuCallbacks& cb) {
            // An empty function is enough, since the rows depend on whether a callback is set and
            // no action is pressed here.
            if (c.host_action) cb.host_action = [](const std::string&) {};
        });
        PcMenuHostInfo info = pc_menu_host_info();
        info.game_runs = c.game_runs;
        info.save_folder = c.saves;
        host(info);
        set_pc_menu_multiplayer(c.party);
        frame();
        std::vector<std::string> rows;
        for (const char* label :
             {"Arcade operator menu", "Achievements", "Set up game files", "Reset saves", "Reset all settings"})
            if (drawn_row(label)) rows.push_back(label);
        EXPECT_EQ(rows, c.rows);
        rig.reset();
    }
}

// About names the disk only when it is there: a first start without game
// files has only the path it would look for.
TEST_F(GeneralTab, AboutNamesTheDiskOnlyWhenItExists) {
    test::ScratchDir dir{"qel-about-disk"};
    const std::string there = (dir.path() / "tolvank.img").string();
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // menu looks for it.
    std::ofstream(there) << "disk";
    // The second path lies in a "roms" folder that is not created, as on a first start.
    for (const auto& [disk, shown] : {std::pair<std::string, bool>{there, true},
                                      {(dir.path() / "roms" / "tolvank.img").string(), false}}) {
        SCOPED_TRACE(disk);
        start();
        rig->height = 4000;  // the whole page in view
        PcMenuHostInfo info = pc_menu_host_info();
        info.disk = disk;
        host(info);
        ui_layout::Log& log = ui_layout::log();
        // Keeps the log's earlier state and puts it back after the frames, so the case leaves the
        // shared switch as it found it.
        const bool was = log.enabled;
        log.enabled = true;
        frame();
        frame();
        const bool noted = log.lines.find("\tnote:Disk: ") != std::string::npos;
        log.enabled = was;
        EXPECT_EQ(noted, shown);
        rig.reset();
    }
}

// An exception from the host's action must not leave the menu's frame: its message becomes the
// error note and the menu stays open. The action is known to the host as "reimport", not by the
// row's label.
TEST_F(GeneralTab, AFailingActionShowsItsMessage) {
    std::string asked;
    start([&](PcMenuCallbacks& cb) {
        cb.host_action = [&](const std::string& name) {
            asked = name;
            throw std::runtime_error("This session has no data folder for imported game files.");
        };
    });
    ASSERT_TRUE(focus("Set up game files"));
    rig->key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(asked, "reimport");
    EXPECT_EQ(rig->impl().error_note, "This session has no data folder for imported game files.");
    EXPECT_TRUE(rig->menu->is_open());
}

TEST(GeneralControls, ValueListsAndTheirCustomEntries) {
    using pc_menu::EntryList;
    struct Case {
        const char* what;
        EntryList list;
        std::size_t entries;
        int index;
        const char* shown;
    };
    const std::vector<pc_menu::WindowSize> fixed = pc_menu::window_sizes({});
    // Two of these modes differ only in their rate and match a fixed size, so they add nothing.
    // 1366 x 768 is new and goes to the end, which makes 12 sizes into 13.
    const std::vector<pc_menu::WindowSize> with_modes =
        pc_menu::window_sizes({{1920, 1080, 60}, {1920, 1080, 144}, {1366, 768, 60}});
    // A value outside the list is appended as the last entry, so its index equals the old count:
    // 59 Hz joins 12 rates as index 12 of 13. The two 1366 x 768 cases end with the same numbers,
    // and just the "(custom)" mark tells them apart. An unknown window mode adds no entry and
    // falls back to Windowed.
    const Case cases[] = {
        {"1920 x 1080 is the fourth size", pc_menu::resolution_entries(fixed, 1920, 1080), 12, 3, "1920 x 1080"},
        {"a size the display does not offer", pc_menu::resolution_entries(fixed, 1366, 768), 13, 12,
         "1366 x 768 (custom)"},
        {"the display's own size, listed once", pc_menu::resolution_entries(with_modes, 1366, 768), 13, 12,
         "1366 x 768"},
        {"automatic refresh", pc_menu::refresh_entries(0), 12, 0, "Automatic"},
        {"a refresh outside the list", pc_menu::refresh_entries(59), 13, 12, "59 Hz (custom)"},
        {"144 Hz", pc_menu::refresh_entries(144), 12, 6, "144 Hz"},
        {"unlimited", pc_menu::render_cap_entries(0), 9, 0, "Unlimited"},
        {"360 FPS", pc_menu::render_cap_entries(360), 9, 8, "360 FPS"},
        {"75 is a refresh rate but no limit", pc_menu::render_cap_entries(75), 10, 9, "75 FPS (custom)"},
        {"windowed", pc_menu::window_mode_entries("windowed"), 3, 0, "Windowed"},
        {"borderless", pc_menu::window_mode_entries("borderless"), 3, 1, "Borderless fullscreen"},
        {"exclusive", pc_menu::window_mode_entries("fullscreen"), 3, 2, "Exclusive fullscreen"},
        {"another spelling is windowed", pc_menu::window_mode_entries("Borderless"), 3, 0, "Windowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.list.labels.size(), c.entries);
        // Stops here on a negative index, which the cast below would turn into a huge one.
        ASSERT_GE(c.list.index, 0);
        EXPECT_EQ(c.list.index, c.index);
        EXPECT_EQ(c.list.labels[std::size_t(c.list.index)], c.shown);
        EXPECT_EQ(c.list.custom, std::string(c.shown).find("(custom)") != std::string::npos);
    }
    EXPECT_EQ(with_modes.size(), 13u);
    EXPECT_EQ(with_modes.back().width, 1366);
}

TEST(GeneralControls, MenuTextSizeSteps) {
    struct Case {
        float scale;
        const char* shown;
    };
    // The limits lie a little below the midpoints between the stored steps, so this is not plain
    // rounding to the nearest. 0.87 is closer to 0.75 than to 1.0 and still counts as Normal,
    // while 0.869 is Small. In the same way 1.12 is already Large and 1.37 already Largest.
    const Case cases[] = {{1.0f, "Normal"},  {0.8f, "Small"},   {1.3f, "Large"},    {1.4f, "Largest"},
                          {2.0f, "Largest"}, {0.87f, "Normal"}, {1.12f, "Large"},   {1.37f, "Largest"},
                          {0.75f, "Small"},  {1.1f, "Normal"},  {0.869f, "Small"}};
    for (const Case& c : cases) {
        const pc_menu::EntryList e = pc_menu::ui_scale_entries(c.scale);
        EXPECT_EQ(e.labels[std::size_t(e.index)], c.shown) << c.scale;
    }
    // Quarters are exact in binary floating point, so comparing with EXPECT_EQ is sound here.
    const float stored[] = {0.75f, 1.0f, 1.25f, 1.5f};
    for (int step = 0; step < 4; ++step) EXPECT_EQ(pc_menu::ui_scale_of_step(step), stored[step]);
}

// The two setters keep the same rule in different ways. Moving the peak clamps it to the paper
// white, but moving the paper white raises the peak. With 400 and 200, a paper white of 450 gives
// 450 for both, and lowering the paper white later would not bring the old peak back.
TEST(GeneralControls, PeakBrightnessStaysAtOrAbovePaperWhite) {
    struct Case {
        const char* what;
        std::uint32_t peak, paper;
        bool move_peak;
        std::uint32_t to;
        std::uint32_t peak_after, paper_after;
    };
    const Case cases[] = {
        {"the peak stops at the paper white", 1000, 300, true, 250, 300, 300},
        {"the peak moves freely above it", 1000, 300, true, 400, 400, 300},
        {"paper white pushes the peak up", 400, 200, false, 450, 450, 450},
        {"paper white below the peak leaves it", 1000, 200, false, 500, 1000, 500},
        {"after a push the peak stays", 500, 500, true, 400, 500, 500},
    };
    for (const Case& c : cases) {
        PcSettings s;
        // Written directly to the fields, so the starting pair does not pass through the setters
        // under test.
        s.hdr_peak = c.peak;
        s.hdr_paper_white = c.paper;
        if (c.move_peak)
            pc_menu::set_hdr_peak(s, c.to);
        else
            pc_menu::set_hdr_paper_white(s, c.to);
        EXPECT_EQ(s.hdr_peak, c.peak_after) << c.what;
        EXPECT_EQ(s.hdr_paper_white, c.paper_after) << c.what;
    }
}

TEST_F(GeneralTab, ResetSavesWantsASecondPressWithinFiveSeconds) {
    struct Case {
        const char* what;
        int presses;
        double apart;  // seconds between the presses
        bool marked;
    };
    // The limit itself is outside the window: 4.9 s confirms and 5.0 s does not. A late second
    // press counts as a new first press, so the row is armed again and not disarmed.
    const Case cases[] = {
        {"one press only arms", 1, 0, false},
        {"4.9 s apart", 2, 4.9, true},
        {"5.0 s apart is too late", 2, 5.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir saves("qel-general-saves");
        start();
        PcMenuHostInfo info = pc_menu_host_info();
        info.save_folder = saves.path().string();
        host(info);
        ASSERT_TRUE(focus("Reset saves"));
        for (int i = 0; i < c.presses; ++i) {
            // Moves the rig's own clock, so the test needs no real waiting.
            if (i > 0) rig->clock += c.apart;
            rig->key(SDL_SCANCODE_SPACE);
        }
        const fs::path marker = saves.path() / "reset_on_next_start";
        EXPECT_EQ(fs::exists(marker), c.marked) << rig->impl().error_note << " / " << rig->impl().status_note;
        if (c.marked) {
            EXPECT_EQ(read_file(marker), pc_menu::kResetMarkerText);
            // The comparison above uses the same constant as the code and would follow any edit to
            // it. The fixed size catches a change in the marker's length.
            EXPECT_EQ(fs::file_size(marker), 77u);
            EXPECT_EQ(rig->impl().status_note,
                      "At the next start the game's saves move to a backup folder; hero profiles and achievements "
                      "stay");
            // A negative time stands for "not armed", so a third press would have to start over.
            EXPECT_LT(rig->impl().reset_saves_pressed_at, 0) << "disarmed";
        } else {
            EXPECT_EQ(rig->impl().status_note, "");
            EXPECT_GT(rig->impl().reset_saves_pressed_at, 0) << "armed by the last press";
        }
        rig.reset();
    }
}

TEST_F(GeneralTab, ResetSavesInAFolderThatRefusesTheMarkerShowsWhyAndKeepsTheSaves) {
    test::ScratchDir scratch("qel-general-locked");
    fs::path folder = scratch.path() / "locked";
    fs::create_directory(folder);
    // Written before the folder is locked, since no file can be created in it afterwards.
    std::ofstream(folder / "timekeeper.bin", std::ios::binary) << "cmos";
    if (::geteuid() == 0) {
        // Root writes into read-only folders; /sys refuses even root.
        if (!fs::is_directory("/sys")) GTEST_SKIP() << "no read-only folder for root";
        folder = "/sys";
    } else {
        // Without the write bit no marker can be created. The execute bit stays, because looking
        // up a path inside the folder needs it.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    start();
    PcMenuHostInfo info = pc_menu_host_info();
    info.save_folder = folder.string();
    host(info);
    ASSERT_TRUE(focus("Reset saves"));
    rig->key(SDL_SCANCODE_SPACE);
    rig->key(SDL_SCANCODE_SPACE);
    const std::string error = rig->impl().error_note;
    // rfind with position 0 tests for a prefix, so the system's own reason may follow the path in
    // any wording.
    EXPECT_EQ(error.rfind("Could not mark saves for reset: cannot write " + (folder / "reset_on_next_start").string(), 0),
              0u)
        << error;
    EXPECT_FALSE(fs::exists(folder / "reset_on_next_start"));
    EXPECT_EQ(rig->impl().status_note, "");
    // Gives the write bit back so that the folder's contents can be deleted again.
    if (::geteuid() != 0) fs::permissions(folder, fs::perms::owner_all);
    // Spelled from the scratch folder and not from `folder`, which points to /sys when the test
    // runs as root.
    EXPECT_EQ(read_file(scratch.path() / "locked" / "timekeeper.bin"), "cmos") << "the saves are untouched";
}

TEST_F(GeneralTab, ResetAllSettingsKeepsTheUnknownLinesAndHidesTheRendererNote) {
    start();
    // This renderer is what makes the page show the note that is looked for below.
    draft().renderer = "software";
    draft().vsync = !PcSettings{}.vsync;
    draft().key_bindings[0][0] = "Q";
    draft().unknown_lines.push_back({"from_a_newer_build", "7"});
    // Old messages of an earlier apply are planted here, so the empty strings checked later prove
    // that the reset clears them.
    rig->impl().transaction.status = "Settings saved";
    rig->impl().transaction.error = "old error";
    rig->height = 4000;  // the whole page in view, its notes in the layout log
    ui_layout::log().enabled = true;
    ASSERT_TRUE(focus("Reset all settings"));
    const std::string note = "note:This settings file selec";  // the log keeps 24 characters
    EXPECT_NE(ui_layout::log().lines.find(note), std::string::npos) << "the renderer note shows";
    // One press is enough here, unlike Reset saves: the change stays in the draft until it is
    // applied.
    rig->key(SDL_SCANCODE_SPACE);
    PcSettings expected;
    // Takes the lines from the draft after the reset, so the equality below would also hold if
    // they had been lost. The two checks after it prove that the line survived.
    expected.unknown_lines = draft().unknown_lines;
    EXPECT_TRUE(draft() == expected);
    ASSERT_EQ(draft().unknown_lines.size(), 1u);
    EXPECT_EQ(draft().unknown_lines[0].key, "from_a_newer_build");
    EXPECT_EQ(rig->impl().status_note, "All settings restored to defaults; apply to save");
    EXPECT_EQ(rig->impl().transaction.status, "");
    EXPECT_EQ(rig->impl().transaction.error, "");
    EXPECT_EQ(rig->saves, 0) << "nothing is saved before Apply";
    // The log still describes the frame drawn before, so the note's absence can be seen only after
    // another one.
    rig->frame();
    EXPECT_EQ(ui_layout::log().lines.find(note), std::string::npos) << "the note went with the reference renderer";
    ui_layout::log().enabled = false;
}

TEST_F(GeneralTab, WidescreenBringsTheNativePipelineAndAWideShape) {
    start();
    // All three fields start at values the press has to change, so none of the checks below can
    // pass on a default.
    draft().widescreen = false;
    draft().scene_source = false;
    draft().aspect_ratio = "4:3";
    frame();
    ASSERT_TRUE(focus("Widescreen"));
    rig->key(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(draft().widescreen);
    EXPECT_TRUE(draft().scene_source);
    EXPECT_EQ(draft().aspect_ratio, "auto");
    EXPECT_EQ(rig->impl().status_note, "Native 3D GPU pipeline enabled for this enhancement");
    EXPECT_TRUE(drawn_row("Widescreen gameplay")) << "shown from the next frame";
}

// A catalog setting outside the tracked set is marked changed and
// non-default with its timing, and the row reset sets it back.
TEST_F(GeneralTab, AnUntrackedCatalogRowIsMarkedAndResets) {
    start();
    const SettingInfo* info = setting_info("aspect_ratio");
    ASSERT_NE(info, nullptr);
    draft().aspect_ratio = "21:9";
    frame();
    // Found by the catalog's own label, so rewording the label does not break the test.
    const std::optional<RowInfo> row = drawn_row(info->label);
    ASSERT_TRUE(row) << "drawn under the tab's further settings";
    EXPECT_EQ(row->key, "aspect_ratio");
    // The menu was opened on default settings, so the saved value and the default are the same.
    // One edit therefore sets both marks, and one reset clears both.
    EXPECT_TRUE(row->changed);
    EXPECT_TRUE(row->non_default);
    EXPECT_EQ(row->value, "21:9");
    EXPECT_EQ(row->default_value, PcSettings{}.aspect_ratio);
    EXPECT_EQ(row->timing, "apply");
    // Sets the focused row by hand in place of walking to it. reset_focused() works on this
    // record, and the flag on the next line marks it as valid.
    rig->impl().subject = *row;
    rig->impl().subject_valid = true;
    rig->impl().reset_focused();
    EXPECT_EQ(draft().aspect_ratio, PcSettings{}.aspect_ratio);
    frame();
    const std::optional<RowInfo> after = drawn_row(info->label);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->changed);
    EXPECT_FALSE(after->non_default);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST_F(GeneralTab, TheHighlightedColourAssistModeReachesTheLivePreview) {
    std::vector<PcSettings> sent;
    // Keeps a copy of each preview, so the last element is what the host shows at that moment.
    start([&](PcMenuCallbacks& cb) { cb.preview = [&](const PcSettings& s) { sent.push_back(s); }; });
    ASSERT_TRUE(focus("Colour-blind assist"));
    rig->key(SDL_SCANCODE_RETURN);  // opens the dropdown
    // The dropdown opens on the draft's "off", so one step down highlights "protanopia", the value
    // expected in the preview.
    rig->key(SDL_SCANCODE_DOWN);    // highlights the next mode
    rig->frame(2);
    ASSERT_TRUE(rig->impl().highlight_settings.has_value());
    EXPECT_EQ(rig->impl().highlight_key, "colour_assist");
    EXPECT_EQ(draft().colour_assist, "off") << "nothing is chosen yet";
    // Calling back() on an empty vector is undefined, so the test stops here if no preview was
    // sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().colour_assist, "protanopia");
    rig->key(SDL_SCANCODE_ESCAPE);  // closes it without a pick
    rig->frame(2);
    EXPECT_FALSE(rig->impl().highlight_settings.has_value());
    // Closing must send one more preview with the draft's value; otherwise the host would keep
    // showing the mode that was just highlighted.
    EXPECT_EQ(sent.back().colour_assist, "off") << "the preview goes back to the draft";
}

}  // namespace
}  // namespace qel
