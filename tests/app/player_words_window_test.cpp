// What the player is told, in whole window runs of the built program started
// as a player starts it (`qel_port --disk D --rom-zip Z`, an empty cache
// folder) over the input probe under a private X server, keys sent to the
// window as a keyboard sends them, and what the menu showed read back from
// the interface's layout log:
// - the profile dialog takes typing after the menu was closed and opened
//   again;
// - a CRT look on the SDL renderer says that it needs the GPU presenter and
//   what is drawn instead, with the row that sets it, on its row and in the
//   status line, for the look the settings file chose and for one chosen in
//   the menu and saved;
// - a look whose preset is refused is said at the start, and on its row and
//   in the status line before and after Ctrl+S; the anti-aliasing row's help
//   names XeSS's kit library, and XeSS chosen without its kit file says the
//   file is not there;
// - settings files written by hand whose bindings clash start with what the
//   player wrote in force, say what they settled in one line each and save
//   the bindings in force; a --set that gives one input twice is refused;
//   in a window start the keys the player gave play in the game;
// - over a level in play (the kill probe): the hero capture of a window
//   start at the default 1920 x 1080 is a working file of the cache folder,
//   never in the save folder's heroes folder and not left after a quit at
//   once; an achievement toast showing when F1 opens the menu is not drawn
//   over it, and shows again once it closed.
// The window journeys run the Vulkan presenter (lavapipe), but those about
// the SDL renderer itself. Beside them, --list-settings's words of XeSS. Every wait is bounded by the program's CPU time.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/input_probe_log.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/app/pc_menu_opening.h"
#include "tests/app/player_window_run.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// As large as the settings' default window (1920 x 1080).
[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");

using testing::read_text;

class PlayerWordsWindow : public testing::PlayerWindowRun {
protected:
    void SetUp() override {
        testing::PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(write_game_files(QEL_TEST_INPUT_SAVE_PROBE_ELF));
    }

    // The interface's logs, and the Vulkan presenter a player with a graphics
    // card gets (lavapipe here), which says that it was attached.
    std::map<std::string, std::string> logs(bool gpu) const {
        std::map<std::string, std::string> env{{"QEL_UI_LAYOUT_LOG", layout_.string()},
                                               {"QEL_UI_NAV_LOG", nav_.string()}};
        if (gpu) {
            env["QEL_PRESENTER"] = testing::kUnset;
            env["QEL_GPU_ALLOW_CPU_DEVICE"] = "1";
            env["QEL_PRESENT_LOG"] = "1";
        }
        return env;
    }
    // Starts the player's copy and waits for its window.
    void start_copy(const std::string& settings, bool gpu, const std::vector<std::string>& args = {}) {
        // The run's presenter, whose attached line the end checks.
        presenter = gpu ? testing::WindowPresenter::vulkan : testing::WindowPresenter::sdl;
        copy_ = &start("cwd", args, settings, logs(gpu));
        settings_file_ = copy_->cwd / "qel_settings.ini";
        ASSERT_TRUE(window_up(*copy_)) << "no window\n" << copy_->out();
        window_ = copy_->window;
    }
    std::string err() const { return testing::read_child_file(copy_->child.err_file); }

    bool until(const std::function<bool()>& done, double cpu_seconds = 120) {
        return testing::until_child(copy_->child.pid, *copy_->bound, done, cpu_seconds);
    }
    void run_for(double seconds) {
        const double from = testing::child_cpu_seconds(copy_->child.pid);
        until([&] { return testing::child_cpu_seconds(copy_->child.pid) >= from + seconds; }, seconds + 30);
    }
    void next_frame() {
        const int before = layout_log_.frames();
        until([&] { return layout_log_.frames() > before; }, 10);
    }
    bool open_menu() {
        return testing::open_pc_menu(view, *window_, copy_->child.pid, *copy_->bound, layout_);
    }
    // Escape; true once the menu is closed: it draws no frame of its own any
    // more.
    bool close_menu() {
        view.tap(*window_, XK_Escape);
        return until([&] {
            std::error_code ec;
            fs::remove(layout_, ec);
            run_for(0.5);
            return layout_log_.tab().empty();
        }, 60);
    }
    // E moves one tab to the right, the frame after it was pressed.
    bool tab_to(const std::string& name) {
        for (int i = 0; i < 8 && layout_log_.tab() != name; ++i) {
            const std::string before = layout_log_.tab();
            view.tap(*window_, XK_e);
            until([&] {
                const std::string now = layout_log_.tab();
                return !now.empty() && now != before;
            }, 20);
        }
        return layout_log_.tab() == name;
    }
    // Moves the focus row by row until `label` on `tab` has it, a key once
    // the last one's move has shown: Down, or Up when the row is above the
    // focus (a walk that went past it under load comes back).
    bool focus_to(const std::string& tab, const std::string& label) {
        until([&] { return !nav_log_.focused(tab).empty(); }, 20);
        test::MenuRowWalk walk(label, tab, 90);
        const bool reached = walk.walk(
            nav_log_, [&] { next_frame(); }, [&] { view.tap(*window_, XK_Down); }, [&] { view.tap(*window_, XK_Up); });
        if (!reached) ADD_FAILURE() << walk.failure();
        return reached;
    }
    // Return on the focused "Save as profile" row, at once (the row the
    // menu lights as it opens, the row a dialog that closed gives the focus
    // back to); true once the profile-name dialog shows. A Return on the lit
    // row always acts: a press that opened nothing in thirty frames fails the
    // run (such a Return was lost in the menu's first frames and in those
    // after the dialog closed), and is pressed again so that the run goes on
    // to say what else it sees.
    bool press_for_profile_dialog() {
        for (int press = 1; press <= 3; ++press) {
            view.tap(*window_, XK_Return);
            const int from = layout_log_.frames();
            until([&] { return !words("modal", "profile_name").empty() || layout_log_.frames() > from + 30; }, 60);
            if (!words("modal", "profile_name").empty()) return true;
            ADD_FAILURE() << "Return " << press << " on the lit \"Save as profile\" opened nothing in thirty frames\n"
                          << nav_log_.text();
        }
        return false;
    }
    // The words of the last frame's text rows `region`/`key` ("help"/"status"
    // and its wrapped lines "status1", ...), joined by a space.
    std::string words(const std::string& region, const std::string& key) const {
        return layout_log_.words(region, key);
    }
    // Waits until the words of `region`/`key` hold `part`; the words seen last.
    std::string until_words(const std::string& region, const std::string& key, const std::string& part) {
        std::string seen;
        until([&] {
            seen = words(region, key);
            return seen.find(part) != std::string::npos;
        }, 30);
        return seen;
    }
    // The rest of the first line of the copy's output that starts with
    // `head`; "" while there is none.
    std::string said_line(const std::string& head) const {
        const std::string out = "\n" + copy_->out();
        const std::size_t at = out.find("\n" + head);
        if (at == std::string::npos) return "";
        const std::size_t from = at + 1 + head.size(), end = out.find('\n', from);
        return end == std::string::npos ? "" : out.substr(from, end - from);
    }
    void expect_vulkan_presenter() {
        EXPECT_NE(err().find("PRESENTER attached: "), std::string::npos) << err();
    }
    testing::ChildResult quit() {
        view.ask_to_close(*window_);
        until([&] { return !copy_->running(); }, 60);
        return end(*copy_);
    }

    fs::path layout_ = scratch.path() / "layout.txt";
    fs::path nav_ = scratch.path() / "nav.txt";
    test::LayoutLog layout_log_{layout_};
    test::NavLog nav_log_{nav_};
    testing::PlayerCopy* copy_ = nullptr;
    fs::path settings_file_;
    std::optional<Window> window_;
};

// F1, Escape, F1: the menu closed once, and its own dialog's field still
// takes the letters typed into it (closing the menu stopped the text input
// and nothing started it again for the menu's dialog); Return in the field
// saves the profile. Return on the lit row opens the dialog at once, in the
// menu's first frames and right after the dialog closed, and pressed
// together with the F1 that opens the menu.
TEST_F(PlayerWordsWindow, TheProfileDialogTakesTypingAfterTheMenuClosedAndOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings(), true));
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    ASSERT_TRUE(close_menu()) << "Escape did not close the menu";
    ASSERT_TRUE(open_menu()) << "F1 opened no menu the second time\n" << copy_->out();
    ASSERT_EQ(layout_log_.tab(), "General");
    ASSERT_TRUE(focus_to("General", "Save as profile")) << nav_log_.text();
    // The row's one button: the dialog opens.
    ASSERT_TRUE(press_for_profile_dialog()) << "no profile dialog\n" << nav_log_.text();
    EXPECT_EQ(words("modal", "profile_name"), "Couch TV") << "the suggestion, all of it selected";
    // Typed at once, as the dialog shows.
    for (const KeySym k : {XK_a, XK_b, XK_c}) view.tap(*window_, k);
    const std::string typed = until_words("modal", "profile_name", "abc");
    EXPECT_EQ(typed, "abc") << "the letters typed replace the selected suggestion\n" << err();
    view.tap(*window_, XK_Escape);  // the dialog closes
    EXPECT_TRUE(until([&] { return words("modal", "profile_name").empty() && !layout_log_.tab().empty(); }, 30));
    // Return in the field confirms the dialog (it once only left the field,
    // Save two rows below): the name typed is saved and the dialog closes.
    // The row is pressed again at once, the focus back on it.
    ASSERT_TRUE(focus_to("General", "Save as profile")) << nav_log_.text();
    ASSERT_TRUE(press_for_profile_dialog()) << "no profile dialog again\n" << nav_log_.text();
    for (const KeySym k : {XK_x, XK_y, XK_z}) view.tap(*window_, k);
    ASSERT_EQ(until_words("modal", "profile_name", "xyz"), "xyz") << err();
    view.tap(*window_, XK_Return);
    EXPECT_NE(until_words("help", "status", "Saved as profile xyz").find("Saved as profile xyz"), std::string::npos)
        << words("help", "status");
    EXPECT_TRUE(until([&] { return words("modal", "profile_name").empty(); }, 30)) << "the dialog stayed open";
    // F1 and Return pressed together, as one hand's quick F1, Return: the
    // Return is the menu's, on the row it lights as it opens (SDL's keyboard
    // state, read as F1 opened the menu, already held that Return, which
    // was taken for a key held from before and dropped).
    ASSERT_TRUE(close_menu()) << "Escape did not close the menu";
    view.key(*window_, XK_F1, true);
    view.key(*window_, XK_Return, true);
    view.key(*window_, XK_F1, false);
    EXPECT_TRUE(until([&] { return !layout_log_.tab().empty(); }, 60)) << "F1 opened no menu the third time";
    view.key(*window_, XK_Return, false);
    EXPECT_TRUE(until([&] { return !words("modal", "profile_name").empty(); }, 60))
        << "Return pressed with F1 opened no profile dialog\n" << nav_log_.text();
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    expect_vulkan_presenter();
}

// The SDL renderer (the presenter of a PC without a graphics card) has no
// shader stage: the look the settings file chose, and the one chosen in the
// menu and saved, each say so on their row and in the status line, and what
// is drawn instead with the row that sets it, whose change the note follows
// and a save keeps. The anti-aliasing row's long help is shown whole.
TEST_F(PlayerWordsWindow, ACrtLookOnTheSdlRendererSaysItNeedsTheGpuPresenter) {
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings("crt_preset=royale\nscanline_strength=0.3\n"), false));
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    // On the General tab already, the status line says it.
    const std::string needs = "needs the GPU presenter: this window shows through the SDL renderer, which runs no CRT "
                              "look. It draws only plain scanlines instead: Scanlines on the Enhancements tab, now ";
    EXPECT_NE(until_words("help", "status", needs).find("The CRT look CRT Royale " + needs + "0.30 (0 draws none)."),
              std::string::npos)
        << words("help", "status");
    ASSERT_TRUE(tab_to("Enhancements"));
    // On the way down, the anti-aliasing row's help names the kit library
    // XeSS needs, as DLSS's and FSR's.
    ASSERT_TRUE(focus_to("Enhancements", "Anti-aliasing & upscaling")) << nav_log_.text();
    const std::string help = until_words("help", "help", "XeSS need kit");
    EXPECT_NE(help.find("DLSS, FSR and XeSS need kit libraries made for this program in runtime_dlls beside the "
                        "program."),
              std::string::npos)
        << help;
    EXPECT_EQ(help.find("..."), std::string::npos) << "shown whole: " << help;
    ASSERT_TRUE(focus_to("Enhancements", "CRT filter")) << nav_log_.text();
    EXPECT_EQ(until_words("rows", "crt_preset:note", "CRT Royale"),
              "The CRT look CRT Royale " + needs + "0.30 (0 draws none).");
    view.tap(*window_, XK_Right);  // the next look
    EXPECT_EQ(until_words("rows", "crt_preset:note", "Kurozumi"),
              "The CRT look CRT Royale Kurozumi " + needs + "0.30 (0 draws none).");
    view.press(*window_, XK_s, XK_Control_L);
    ASSERT_TRUE(until([&] { return PcSettings::load(settings_file_.string()).crt_preset == "kurozumi"; }))
        << read_text(settings_file_);
    const std::string saved = until_words("help", "status", "Settings saved");
    EXPECT_NE(saved.find("The CRT look CRT Royale Kurozumi " + needs), std::string::npos) << saved;
    // The row the note points to: one step up on it shows in the note and is
    // saved.
    ASSERT_TRUE(focus_to("Enhancements", "Scanlines")) << nav_log_.text();
    view.tap(*window_, XK_Right);
    EXPECT_NE(until_words("help", "status", "now 0.35").find(needs + "0.35 (0 draws none)."), std::string::npos)
        << words("help", "status");
    view.press(*window_, XK_s, XK_Control_L);
    EXPECT_TRUE(until([&] { return PcSettings::load(settings_file_.string()).scanline_strength > 0.34f; }))
        << read_text(settings_file_);
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("PRESENTER attached: "), std::string::npos) << "the SDL renderer showed the window";
}

// An upscaler whose kit file is not beside the program: its row says that
// the file is not there, not that the PC lacks something, on the Vulkan
// presenter a player with a graphics card gets.
TEST_F(PlayerWordsWindow, AnUpscalerWhoseKitFileIsMissingSaysTheFileIsNotThere) {
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings("aa_mode=xess_quality\n"), true));
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    ASSERT_TRUE(tab_to("Enhancements"));
    const std::string note = until_words("rows", "aamode:note", "XeSS Quality");
    // Named by the presenter once it has looked for the kit, by the menu's
    // own look into the folder before.
    EXPECT_TRUE(std::regex_match(note, std::regex("XeSS Quality does not run on this PC: (libxess\\.so|the Intel XeSS "
                                                  "file) is not in the runtime_dlls folder( beside the program)?\\. "
                                                  "The game plays without it\\.")))
        << note << "\n" << read_text(layout_);
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    expect_vulkan_presenter();
}

// A look the settings file chose whose preset the post stage refuses: said
// at the start, then in the status line and on its row for as long as it is
// chosen, a Ctrl+S of another change included.
TEST_F(PlayerWordsWindow, ARefusedLookIsSaidAtTheStartAndStandsPastASave) {
    const fs::path preset = scratch.path() / "broken.slangp";
    std::ofstream(preset) << "shaders = 1\nshader0 = no_such_shader.slang\n";
    ASSERT_NO_FATAL_FAILURE(start_copy(
        player_settings("crt_preset=custom\ncrt_preset_path=" + preset.string() + "\n"), true));
    const std::string refused = "The CRT look Custom (.slangp) could not be loaded, so the picture stays without it: ";
    ASSERT_TRUE(until_said(*copy_, "CRT filter: " + refused, 300)) << copy_->out() << err();
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    EXPECT_NE(until_words("help", "status", refused).find(refused), std::string::npos) << words("help", "status");
    ASSERT_TRUE(tab_to("Enhancements"));
    // Another change, saved with Ctrl+S.
    ASSERT_TRUE(focus_to("Enhancements", "Anisotropic filtering")) << nav_log_.text();
    const std::uint32_t anisotropy = PcSettings::load(settings_file_.string()).anisotropy;
    view.tap(*window_, XK_Right);
    run_for(0.5);
    view.press(*window_, XK_s, XK_Control_L);
    ASSERT_TRUE(until([&] { return PcSettings::load(settings_file_.string()).anisotropy != anisotropy; }))
        << read_text(settings_file_);
    const std::string saved = until_words("help", "status", "Settings saved. " + refused);
    EXPECT_NE(saved.find("Settings saved. " + refused), std::string::npos) << "the status line, after Ctrl+S: " << saved;
    ASSERT_TRUE(focus_to("Enhancements", "CRT filter")) << nav_log_.text();
    EXPECT_EQ(until_words("rows", "crt_preset:note", refused).rfind(refused, 0), 0u)
        << "the row, after Ctrl+S: " << words("rows", "crt_preset:note");
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(PcSettings::load(settings_file_.string()).crt_preset, "custom") << "the look stays chosen";
    expect_vulkan_presenter();
}

// What the player wrote wins. Settings files written by hand, each started
// as a player starts the program with --save-settings: a line against a
// default (keys, controller buttons, a cabinet switch's key and button), two
// of the player's lines of one key. The start says in one line each what it
// settled, and the file it saves holds the bindings in force and no line the
// player did not write; restarted on that file, the start settles nothing
// and saves it again as it was. A --set that gives one input twice is refused,
// naming both. Then a window start on the Vulkan presenter with a file that
// gives player 1's attack key to player 1's up and player 1's magic key to
// the service credit: its lines show the bindings in force, and in the game
// J moves up and W attacks; the player's file is left as it was.
TEST_F(PlayerWordsWindow, ClashesOfTheBindingsAreSettledAsThePlayerWroteThem) {
    const std::string kWarning = "WARNING: settings file qel_settings.ini";
    const std::string kMenu = "choose one in the settings menu (F1, Controls)";
    struct Case {
        const char* what;
        std::string lines;                          // after the player's three lines of the window
        std::vector<std::string> said;              // the start's lines
        std::vector<std::string> saved;             // lines of the saved file
        std::vector<std::string> kept;              // its lines the player wrote, commented out
    };
    const Case cases[] = {
        {"a player's key against a default",
         "p1_up=J\n",
         {kWarning + ": p1_up=J gives the key J to player 1's up; player 1's attack, which had it, plays W now (the "
                     "key player 1's up had)."},
         {"p1_up=J", "p1_attack=W"},
         {}},
        {"a player's key against another player's default",
         "p2_up=W\n",
         {kWarning + ": p2_up=W gives the key W to player 2's up; player 1's up, which had it, plays Up now (the "
                     "key player 2's up had)."},
         {"p2_up=W", "p1_up=Up"},
         {}},
        {"two of the player's lines: the later wins",
         "p1_up=Q\np2_down=Q\n",
         {kWarning + ", line 4: p1_up=Q is left out: line 5, p2_down=Q, gives the key Q to player 2's down, and of "
                     "two lines the later wins; player 1's up plays W now, its default. Saving the settings keeps "
                     "the line, commented out."},
         {"p1_up=W", "p2_down=Q"},
         {"#! p1_up=Q"}},
        {"a player's button against the same player's default",
         "p1_pad_up=south\n",
         {kWarning + ": p1_pad_up=south gives the controller button south to player 1's up; player 1's attack, "
                     "which had it, plays dpad_up now (the button player 1's up had)."},
         {"p1_pad_up=south", "p1_pad_attack=dpad_up", "p2_pad_attack=south"},
         {}},
        {"a cabinet switch's key against another's",
         "key_tilt=F2\n",
         {kWarning + ": key_tilt=F2 gives the key F2 to the tilt switch; the operator test switch, which had it, "
                     "has no key now; give it one with a key_test line in the settings file."},
         {"key_tilt=F2", "key_test="},
         {}},
        {"a cabinet switch's button, read on every controller",
         "pad_test=south\n",
         [&] {
             std::vector<std::string> four;
             for (const char* player : {"1", "2", "3", "4"})
                 four.push_back(kWarning + ": pad_test=south gives the controller button south to the operator test "
                                           "switch; player " + player + "'s attack, which had it, has no controller "
                                           "button now; " + kMenu + ".");
             return four;
         }(),
         {"pad_test=south", "p1_pad_attack=", "p2_pad_attack=", "p3_pad_attack=", "p4_pad_attack="},
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::PlayerCopy& copy = start("save" + std::to_string(n++), {"--save-settings", "saved.ini"},
                                          player_settings(c.lines), logs(false));
        PlayerWindowRun::until(copy, [&] { return !copy.running(); }, 60);
        const testing::ChildResult r = end(copy);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        for (const std::string& line : c.said) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << "\n" << r.err;
        std::size_t warnings = 0;
        for (std::size_t at = r.err.find(kWarning); at != std::string::npos; at = r.err.find(kWarning, at + 1)) ++warnings;
        EXPECT_EQ(warnings, c.said.size()) << "one line for each binding settled\n" << r.err;
        const std::vector<std::string> saved = testing::lines_of(read_text(copy.cwd / "saved.ini"));
        for (const std::string& line : c.saved)
            EXPECT_NE(std::find(saved.begin(), saved.end(), line), saved.end()) << line;
        std::vector<std::string> kept;
        for (const std::string& line : saved)
            if (line.rfind("#! ", 0) == 0) kept.push_back(line);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(read_text(copy.cwd / "qel_settings.ini"), player_settings(c.lines)) << "the player's file as it was";

        // The restart on the saved file: nothing left to settle, so the
        // start says nothing of the bindings, and its save is the same file.
        testing::PlayerCopy& again = start("again" + std::to_string(n), {"--save-settings", "saved.ini"},
                                           read_text(copy.cwd / "saved.ini"), logs(false));
        PlayerWindowRun::until(again, [&] { return !again.running(); }, 60);
        const testing::ChildResult restarted = end(again);
        ASSERT_EQ(restarted.code, 0) << restarted.out << restarted.err;
        EXPECT_EQ(restarted.err.find(kWarning), std::string::npos) << "the restart settled something\n" << restarted.err;
        EXPECT_EQ(read_text(again.cwd / "saved.ini"), read_text(copy.cwd / "saved.ini"))
            << "the bindings in force and the kept lines, saved again as they were";
    }

    testing::PlayerCopy& set = start("set", {"--set", "p1_pad_magic=south"}, player_settings(), logs(true));
    PlayerWindowRun::until(set, [&] { return !set.running(); }, 60);
    const testing::ChildResult refused = end(set);
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.err.find("--set p1_pad_magic=south: the controller button south plays both player 1's attack "
                               "and player 1's magic; one button of a controller plays one action"),
              std::string::npos)
        << refused.out << refused.err;

    // The window start: J moves player 1 up, W attacks.
    const std::string file = player_settings("p1_up=J\nkey_service=K\n");
    const fs::path saves = scratch.path() / "saves";
    ASSERT_NO_FATAL_FAILURE(start_copy(file, true, {"--save-dir", saves.string()}));
    ASSERT_TRUE(until_said(*copy_, "Player 1 keyboard: move J/S/A/D, attack W, magic 9, turbo L, start Return, "
                                   "coin 5\n"))
        << copy_->out();
    EXPECT_NE(copy_->out().find("Cabinet switches: operator test F2, service credit K, tilt  "), std::string::npos)
        << copy_->out();
    EXPECT_NE(err().find(kWarning + ": key_service=K gives the key K to the service credit switch; player 1's magic, "
                                    "which had it, plays 9 now (the key the service credit switch had).\n"),
              std::string::npos)
        << err();
    // The title page holds the game's input until the front end stops
    // waiting for a title screen the probe never reaches.
    ASSERT_TRUE(until_said(*copy_, "Front end: the game did not reach its title screen; its own picture is shown", 600))
        << copy_->out();
    const auto hold = [&](KeySym key) {
        view.key(*window_, key, true);
        run_for(0.4);
        view.key(*window_, key, false);
        run_for(0.4);
    };
    // Twice over: a press that reaches the window before the game reads its
    // keys is not the game's.
    run_for(1.0);
    for (int round = 0; round < 2; ++round) {
        hold(XK_j);  // up now
        hold(XK_w);  // attack now
    }
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_text(settings_file_), file) << "the start wrote nothing over the player's file";
    expect_vulkan_presenter();

    Pads rest{}, attack{}, up{};
    attack[0].buttons = attack[0].digital = pad_bits::kAttack;
    up[0].buttons = up[0].digital = pad_bits::kUp;
    const CabinetInputs w_rest = map_pad_inputs(rest, false), w_attack = map_pad_inputs(attack, false),
                        w_up = map_pad_inputs(up, false);
    std::uint32_t port = 0;
    for (std::uint32_t p = 1; p <= 3 && port == 0; ++p)
        if (w_rest.port(p) != w_attack.port(p)) port = p;
    ASSERT_NE(port, 0u);
    std::vector<std::string> seen;
    for (const auto& [p, v] : testing::logged_words(testing::read_bytes(saves / "timekeeper.bin"))) {
        if (p != port) continue;
        const std::string name = v == w_rest.port(port)     ? "rest"
                                 : v == w_attack.port(port) ? "attack"
                                 : v == w_up.port(port)     ? "up"
                                                            : "word " + std::to_string(v);
        if ((seen.empty() && name == "rest") || (!seen.empty() && seen.back() == name)) continue;
        seen.push_back(name);
    }
    // From the first up on: J up, W attack, each let go, once or twice.
    const auto first_up = std::find(seen.begin(), seen.end(), "up");
    const std::vector<std::string> from_up(first_up, seen.end());
    const std::vector<std::string> once = {"up", "rest", "attack", "rest"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_TRUE(from_up == once || from_up == twice) << ::testing::PrintToString(seen) << "\n" << r.out << r.err;
    EXPECT_TRUE(std::all_of(seen.begin(), first_up, [](const std::string& n) { return n == "attack" || n == "rest"; }))
        << ::testing::PrintToString(seen);
}

// A window start at the settings' default size (1920 x 1080) over a level
// in play: the hero roster asks for a capture of the window, the picture a
// later save's portrait is cut from. The capture is a working file of the
// cache folder, read and removed: the save folder's heroes folder holds
// none while the copy runs, and nothing of it stays after a quit that comes
// as soon as the window wrote it.
TEST_F(PlayerWordsWindow, TheHeroCaptureOfAWindowStartStaysOutOfTheSaveFolder) {
    ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(disk, zip));
    ASSERT_NO_FATAL_FAILURE(start_copy("", true));  // the settings file holds no line: the defaults
    std::set<std::string> listed;  // what the heroes folder held at any look
    fs::path heroes;
    const auto look = [&] {
        if (heroes.empty()) {
            const std::string saves = said_line("Saves are kept in ");
            if (!saves.empty()) heroes = fs::path(saves) / "heroes";
        }
        std::error_code ec;
        for (fs::directory_iterator it(heroes, ec), end; !heroes.empty() && !ec && it != end; it.increment(ec))
            listed.insert(it->path().filename().string());
    };
    std::string capture;
    ASSERT_TRUE(until([&] {
        look();
        capture = said_line("UI capture ");
        return !capture.empty();
    }, 900)) << "no capture\n" << copy_->out() << err();
    const testing::ChildResult r = quit();  // at once
    look();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_FALSE(heroes.empty()) << r.out;
    const std::string saved = ": saved";
    ASSERT_GT(capture.size(), saved.size());
    ASSERT_EQ(capture.substr(capture.size() - saved.size()), saved) << capture;
    const fs::path file = capture.substr(0, capture.size() - saved.size());
    const fs::path working = cache / "TolvaneAK" / "hero_captures";
    EXPECT_EQ(file.parent_path(), working) << "a working file of the cache folder";
    std::string held;
    for (const std::string& name : listed) held += name + "\n";
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [](const std::string& name) { return name.find("capture") != std::string::npos; }))
        << "the heroes folder held:\n" << held;
    EXPECT_FALSE(fs::exists(file)) << "read and removed, or removed as the run ended";
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(working, ec) || ec) << "nothing of the capture stays in the cache folder";
    EXPECT_NE(err().find("PRESENTER attached: "), std::string::npos) << err();
    EXPECT_NE(err().find(" on screen, 1920x1080 at "), std::string::npos) << "the window at the default size\n"
                                                                          << err();
}


// Pixels of First Blood's emblem (a pure red star and ring on a dark red
// disc, in the toast's medallion) in the top right of the picture, where the
// toasts show over the open menu's value column. Nothing the menu draws is
// that red: its theme is dark, brown and gold.
int first_blood_pixels(const test::WindowPicture& pic) {
    int n = 0;
    for (int y = 0; y < pic.height / 3; ++y)
        for (int x = pic.width / 2; x < pic.width; ++x) {
            const std::uint32_t c = pic.at(x, y);
            if (int(c >> 16 & 0xFF) > 190 && int(c >> 8 & 0xFF) < 30 && int(c & 0xFF) < 30) ++n;
        }
    return n;
}

// Whether the picture shows the open menu: its panels cover the window, where
// the kill probe's level is black but for the toasts and its status line.
bool menu_on_screen(const test::WindowPicture& pic) {
    std::size_t black = 0;
    for (const std::uint32_t c : pic.pixels) black += (c & 0xFFFFFF) == 0 ? 1 : 0;
    return !pic.empty() && black * 10 < pic.pixels.size();
}

// A level in play unlocks First Blood at its first kill. F1 while its toast
// shows: the open menu holds the toasts (the game rests under it, so no kill
// and no unlock comes until it closes), none is drawn over its value column,
// and once it closes First Blood's toast shows again.
TEST_F(PlayerWordsWindow, AnAchievementToastWaitsForTheOpenMenuToClose) {
    ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(disk, zip));
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings(), true));
    const auto toast_shown = [&] { return first_blood_pixels(view.picture(*window_)) > 100; };
    ASSERT_TRUE(until([&] { return copy_->said("Achievement unlocked: First Blood (5)\n") && toast_shown(); }))
        << "no toast of First Blood\n" << copy_->out();
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    // The menu's pictures from the first the window shows (the frames laid
    // out go to the screen a few pictures later on a busy machine), while the
    // toast had most of its life to go, and on past a toast's whole life in
    // the program's work.
    ASSERT_TRUE(until([&] { return layout_log_.frames() >= 3 && menu_on_screen(view.picture(*window_)); }, 30))
        << "the menu drew no frames";
    int most = 0, looks = 0, shown = 0;
    for (; looks < 12 && !layout_log_.tab().empty(); ++looks) {
        const test::WindowPicture pic = view.picture(*window_);
        if (!menu_on_screen(pic)) continue;
        ++shown;
        most = std::max(most, first_blood_pixels(pic));
        run_for(looks < 6 ? 0.2 : 1.0);
    }
    EXPECT_EQ(looks, 12) << "the menu closed by itself";
    EXPECT_EQ(shown, 12) << "the window left the menu while it was open";
    EXPECT_EQ(most, 0) << "a toast was drawn over the open menu";
    ASSERT_TRUE(close_menu()) << "Escape did not close the menu";
    EXPECT_TRUE(until(toast_shown, 60)) << "First Blood's toast did not show after the menu closed";
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    expect_vulkan_presenter();
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// What --list-settings says of a setting is what the program does and the
// name the menu's row bears: FXAA acts on the SDL renderer (it was listed
// as kept and not acted on); the Enhancements row of `anisotropy` and the
// catalog share one name, and "Texture filtering" names `texture_filter`
// alone; the General row Brightness is `gamma`, and `brightness` has a name
// of its own; the scanlines have the row the CRT note points to.
TEST(PlayerWordsListing, EachSettingIsListedAsItActsUnderTheNameOfItsRow) {
    test::ScratchDir scratch;
    const testing::ChildResult r = testing::run_child(QEL_PORT_BINARY, {"--list-settings"}, scratch.path(),
                                                      {{"HOME", (scratch.path() / "home").string()}});
    ASSERT_EQ(r.code, 0) << r.err;
    const struct {
        const char* key;
        const char* line;  // from the page on
    } cases[] = {
        {"anti_aliasing",
         "| Post & HDR | Post-process smoothing (FXAA) | `anti_aliasing` | off, fxaa, fxaa_high | off | live | smooths the "
         "picture of the SDL renderer (the presenter of a PC without a graphics card), applies on Apply; the Vulkan "
         "presenter has no such pass | file only |"},
        {"anisotropy",
         "| Surfaces | Anisotropic filtering | `anisotropy` | 1, 2, 4, 8, 16 | 1 | live | texture filtering of the "
         "native scene renderer, applies on Apply | row |"},
        {"texture_filter", "| Advanced | Texture filtering | `texture_filter` |"},
        {"gamma", "| Post & HDR | Brightness | `gamma` | 0.5-2.5 | 1 | live |  | row |"},
        {"brightness", "| Post & HDR | Brightness offset | `brightness` |"},
        {"scanline_strength", "| Post & HDR | Scanlines | `scanline_strength` | 0-0.8 | 0 | live |  | row |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::size_t key = r.out.find(std::string("| `") + c.key + "` |");
        ASSERT_NE(key, std::string::npos) << r.out;
        const std::size_t from = r.out.rfind('\n', key) + 1;
        EXPECT_EQ(r.out.substr(from, std::strlen(c.line)), c.line);
    }
}

// What --list-settings tells of XeSS: a kit library in runtime_dlls, as for
// DLSS and FSR, not that it cannot run.
TEST(PlayerWordsListing, XessIsListedWithTheKitLibraryItNeeds) {
    test::ScratchDir scratch;
    const testing::ChildResult r = testing::run_child(QEL_PORT_BINARY, {"--list-settings"}, scratch.path(),
                                                      {{"HOME", (scratch.path() / "home").string()}});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::size_t row = r.out.find("`aa_mode`");
    ASSERT_NE(row, std::string::npos) << r.out;
    const std::string line = r.out.substr(row, r.out.find('\n', row) - row);
    EXPECT_NE(line.find("DLSS, FSR and XeSS need kit libraries made for this program in the runtime_dlls folder "
                        "beside the program and fall back to none without them"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("XeSS cannot run"), std::string::npos) << line;
}

}  // namespace
}  // namespace qel
