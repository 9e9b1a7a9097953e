// A binding changed in the settings menu reaches the running game, as a user
// changes it: the built program, started as a player starts it, runs the
// input save probe (a stand-in game that reads its input ports in a loop and
// logs each change of their words into the board's CMOS) in a window under
// a private X server; once the game's own picture shows, F1 opens the menu, E moves to the Controls tab, the arrow keys reach
// player 1's Fight row, Return opens its keyboard chip and "Change
// binding", G is pressed, Ctrl+S applies and saves, Escape closes the menu.
// Then G is Fight in the game and J, Fight's default key, no longer is:
// the probe's log in the CMOS image the run saves (timekeeper.bin in the
// save folder) lists the words the guest read, in order. The run's waits
// are bounded by the program's CPU time, not by the wall clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/input_probe_log.h"
#include "tests/app/player_window_run.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

using testing::read_text;

class ControlsRebindWindow : public testing::PlayerWindowRun {
protected:
    void SetUp() override {
        testing::PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_INPUT_SAVE_PROBE_ELF));
    }

    // Starts the program as a player does, with the menu's layout and focus
    // logs, and waits for its window and the game's own picture (the title
    // page holds the game's input until the front end stops waiting for a
    // title screen the probe never reaches).
    void start_game() {
        testing::PlayerCopy& c = start("cwd", {"--save-dir", saves_.string()}, player_settings(),
                                       {{"QEL_UI_LAYOUT_LOG", layout_.string()}, {"QEL_UI_NAV_LOG", nav_.string()}});
        copy_ = &c;
        bound_ = c.bound.get();
        settings_ = c.cwd / "qel_settings.ini";
        ASSERT_TRUE(window_up(c)) << "no window\n" << c.out();
        window_ = c.window;
        // The front end waits its time for the title screen; the net is the
        // program's work over that wait on a loaded machine.
        ASSERT_TRUE(
            until_said(c, "Front end: the game did not reach its title screen; its own picture is shown", 600))
            << c.out();
    }

    bool until(const std::function<bool()>& done) { return testing::until_child(copy_->child.pid, *bound_, done); }
    // Lets the program run for `seconds` of its CPU time (its frames and the
    // game's loop go on meanwhile, however loaded the machine is).
    void run_for(double seconds) {
        const double start = testing::child_cpu_seconds(copy_->child.pid);
        until([&] { return testing::child_cpu_seconds(copy_->child.pid) >= start + seconds; });
    }
    std::string tab() { return layout_log_.tab(); }
    // Moves the focus row by row until `label` on `tab` has it, a key once
    // the last one's move has shown: Down, or Up when the row is above the
    // focus (a walk that went past it under load comes back).
    bool focus_to(const std::string& tab, const std::string& label) {
        test::MenuRowWalk walk(label, tab, 60);
        const bool reached = walk.walk(
            nav_log_, [&] { next_frame(); }, [&] { view_.tap(*window_, XK_Down); }, [&] { view_.tap(*window_, XK_Up); });
        if (!reached) ADD_FAILURE() << walk.failure();
        return reached;
    }
    // Waits for one more of the menu's frames (its layout log is rewritten
    // every frame).
    void next_frame() {
        const int before = layout_log_.frames();
        testing::until_child(copy_->child.pid, *bound_, [&] { return layout_log_.frames() > before; }, 10);
    }
    // The edit popup in the last whole frame: "closed" while it is not open,
    // "showing" while it shows the binding and its choices, "listening"
    // while it waits for the new key; empty when no whole frame could be
    // read.
    std::string popup() {
        const std::vector<std::string> lines = layout_log_.rows();
        if (lines.empty()) return {};
        std::string state = "closed";
        for (const std::string& line : lines) {
            if (line.rfind("I\tmodal\tbutton:Change binding\t", 0) == 0) state = "showing";
            if (line.rfind("I\tmodal\tbutton:Cancel capture\t", 0) == 0) state = "listening";
        }
        return state;
    }
    // A key held while the game reads its input many times, then let go
    // for as long.
    void hold(KeySym key) {
        view_.key(*window_, key, true);
        run_for(0.4);
        view_.key(*window_, key, false);
        run_for(0.4);
    }

    fs::path saves_ = scratch.path() / "saves";
    fs::path settings_;
    fs::path layout_ = scratch.path() / "layout.txt";
    fs::path nav_ = scratch.path() / "nav.txt";
    test::LayoutLog layout_log_{layout_};
    test::NavLog nav_log_{nav_};
    test::ProgramWindowView& view_ = view;
    std::optional<Window> window_;
    testing::PlayerCopy* copy_ = nullptr;
    testing::RunBound* bound_ = nullptr;
};

TEST_F(ControlsRebindWindow, FightRebindInTheMenuMovesTheGamesInputToTheNewKey) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    // F1 again should the window not have got it (F1 also closes the menu,
    // so only after a long wait).
    bool opened = false;
    for (int i = 0; i < 3 && !opened; ++i) {
        view_.tap(*window_, XK_F1);
        opened = until([&] { return !tab().empty(); });
    }
    ASSERT_TRUE(opened) << "the menu never opened";
    // E moves one tab to the right, the frame after it was pressed.
    for (int i = 0; i < 8 && tab() != "Controls"; ++i) {
        const std::string before = tab();
        view_.tap(*window_, XK_e);
        until([&] {
            const std::string now = tab();
            return !now.empty() && now != before;
        });
    }
    ASSERT_EQ(tab(), "Controls");
    ASSERT_TRUE(until([&] { return !nav_log_.focused("Controls").empty(); })) << read_text(nav_);
    ASSERT_TRUE(focus_to("Controls", "Fight")) << read_text(nav_);

    view_.tap(*window_, XK_Return);  // the keyboard chip: the popup shows the binding
    ASSERT_TRUE(until([&] { return popup() == "showing"; })) << "no edit popup";
    // At once, as a quick hand presses it again.
    view_.tap(*window_, XK_Return);  // "Change binding": the popup now listens
    ASSERT_TRUE(until([&] { return popup() == "listening"; })) << "the popup did not start listening";
    view_.tap(*window_, XK_g);
    ASSERT_TRUE(until([&] { return popup() == "closed"; })) << "the capture did not end";

    view_.press(*window_, XK_s, XK_Control_L);
    const bool saved = until(
        [&] { return fs::exists(settings_) && PcSettings::load(settings_.string()).key_bindings[0][4] == "G"; });
    if (!saved) {
        view_.ask_to_close(*window_);
        until([&] { return !testing::child_running(copy_->child.pid); });
        // With a change unsaved the menu asks before it closes.
        if (testing::child_running(copy_->child.pid)) kill(copy_->child.pid, SIGKILL);
        const testing::ChildResult r = testing::finish_child(copy_->child, *bound_);
        copy_->child.pid = -1;
        FAIL() << "not saved: " << read_text(settings_) << "\n" << read_text(layout_) << "\n" << r.err;
    }
    const PcSettings s = PcSettings::load(settings_.string());
    EXPECT_EQ(s.key_bindings[0][4], "G");
    EXPECT_EQ(s.key_bindings[0][0], "W") << "G belonged to no other action";

    view_.tap(*window_, XK_Escape);  // nothing unsaved: the menu closes
    // Closed once it draws no frame of its own any more: a key pressed
    // before that is the menu's, not the game's (on a loaded machine the
    // Escape may take longer than a fixed wait).
    ASSERT_TRUE(until([&] {
        std::error_code ec;
        fs::remove(layout_, ec);
        run_for(0.5);
        return tab().empty();
    })) << "Escape did not close the menu";
    run_for(0.5);
    hold(XK_g);  // Fight now
    hold(XK_w);  // Up, a mark between the two
    hold(XK_j);  // no longer Fight
    hold(XK_w);

    view_.ask_to_close(*window_);
    ASSERT_TRUE(until([&] { return !testing::child_running(copy_->child.pid); })) << bound_->why();
    const testing::ChildResult r = testing::finish_child(copy_->child, *bound_);
    copy_->child.pid = -1;

    // Player 1's port words as the guest read them, repeats and the rest
    // before the first press dropped.
    Pads rest{}, fight{}, up{};
    fight[0].buttons = fight[0].digital = pad_bits::kAttack;
    up[0].buttons = up[0].digital = pad_bits::kUp;
    const CabinetInputs w_rest = map_pad_inputs(rest, false), w_fight = map_pad_inputs(fight, false),
                        w_up = map_pad_inputs(up, false);
    std::uint32_t port = 0;
    for (std::uint32_t p = 1; p <= 3 && port == 0; ++p)
        if (w_rest.port(p) != w_fight.port(p)) port = p;
    ASSERT_NE(port, 0u);
    ASSERT_EQ(w_rest.port(port) != w_up.port(port), true) << "Up and Fight share player 1's port";
    // The run saved the board's CMOS, with the probe's log in it, at its
    // close.
    EXPECT_NE(r.out.find("Saved CMOS image: " + (saves_ / "timekeeper.bin").string()), std::string::npos) << r.out;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> logged =
        testing::logged_words(testing::read_bytes(saves_ / "timekeeper.bin"));
    std::vector<std::string> seen;
    std::string words;
    for (const auto& [p, v] : logged) {
        words += std::to_string(p) + ":" + std::to_string(v) + " ";
        if (p != port) continue;
        const std::string name = v == w_rest.port(port)    ? "rest"
                                 : v == w_fight.port(port) ? "fight"
                                 : v == w_up.port(port)    ? "up"
                                                           : "word " + std::to_string(v);
        if (seen.empty() && name == "rest") continue;
        if (!seen.empty() && seen.back() == name) continue;
        seen.push_back(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"fight", "rest", "up", "rest", "up", "rest"}))
        << words << "\n" << r.out << r.err;
}

// The edit popup opened by a click on the chip has no visible focus; Enter
// and Space still start the capture (the footer's "Enter Select"), and the
// key pressed then is the binding that Ctrl+S saves.
TEST_F(ControlsRebindWindow, EnterOrSpaceStartsTheCaptureOfAPopupOpenedByAClick) {
    ASSERT_NO_FATAL_FAILURE(start_game());
    bool opened = false;
    for (int i = 0; i < 3 && !opened; ++i) {
        view_.tap(*window_, XK_F1);
        opened = until([&] { return !tab().empty(); });
    }
    ASSERT_TRUE(opened) << "the menu never opened";
    for (int i = 0; i < 8 && tab() != "Controls"; ++i) {
        const std::string before = tab();
        view_.tap(*window_, XK_e);
        until([&] {
            const std::string now = tab();
            return !now.empty() && now != before;
        });
    }
    ASSERT_EQ(tab(), "Controls");
    ASSERT_TRUE(until([&] { return !nav_log_.focused("Controls").empty(); })) << read_text(nav_);
    ASSERT_TRUE(focus_to("Controls", "Fight")) << read_text(nav_);

    // The keyboard chip of Fight where a frame drew it whole (the page
    // scrolls the focused row into view over a few frames).
    const auto click_chip = [&] {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const bool seen = until([&] {
            for (const std::string& line : layout_log_.rows()) {
                if (line.rfind("I\tbody\tkey:Fight\t", 0) != 0) continue;
                std::istringstream cells(line.substr(line.find("key:Fight\t") + 10));
                cells >> x0 >> y0 >> x1 >> y1;
                return true;
            }
            return false;
        });
        if (seen) view_.click(*window_, int((x0 + x1) / 2), int((y0 + y1) / 2));
        return seen;
    };
    for (const KeySym select : {XK_Return, XK_space}) {
        SCOPED_TRACE(select == XK_Return ? "Enter" : "Space");
        ASSERT_TRUE(until([&] { return popup() == "closed"; }));
        ASSERT_TRUE(click_chip()) << read_text(layout_);
        ASSERT_TRUE(until([&] { return popup() == "showing"; })) << "the click opened no edit popup";
        run_for(0.2);  // the popup stays as it opened; a key now is a new press
        view_.tap(*window_, select);
        ASSERT_TRUE(until([&] { return popup() == "listening"; })) << "the key did not start the capture";
        view_.tap(*window_, select == XK_Return ? XK_g : XK_h);
        ASSERT_TRUE(until([&] { return popup() == "closed"; })) << "the capture did not end";
    }

    view_.press(*window_, XK_s, XK_Control_L);
    ASSERT_TRUE(until(
        [&] { return fs::exists(settings_) && PcSettings::load(settings_.string()).key_bindings[0][4] == "H"; }))
        << read_text(settings_);
    view_.tap(*window_, XK_Escape);
    run_for(0.3);
    view_.ask_to_close(*window_);
    ASSERT_TRUE(until([&] { return !testing::child_running(copy_->child.pid); })) << bound_->why();
    testing::finish_child(copy_->child, *bound_);
    copy_->child.pid = -1;
}

}  // namespace
}  // namespace qel
