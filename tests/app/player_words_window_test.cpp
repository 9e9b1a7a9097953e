// What the player is told, in whole window runs of the built program started
// as a player starts it (`qel_port --disk D --rom-zip Z`, an empty cache
// folder) over the input probe under a private X server, keys sent to the
// window as a keyboard sends them, and what the menu showed read back from
// the interface's layout log:
// - the profile dialog takes typing after the menu was closed and opened
//   again;
// - a CRT look on the SDL renderer says that it needs the GPU presenter and
//   what is drawn instead, on its row and in the status line, for the look
//   the settings file chose and for one chosen in the menu and saved;
// - a look whose preset is refused is said at the start, and on its row and
//   in the status line before and after Ctrl+S; the anti-aliasing row's help
//   names XeSS's kit library;
// - a settings file that gives one key to two bindings starts with a line
//   naming both, the later one left out and the file as it was; a --set that
//   puts a player's key on a cabinet switch's is refused;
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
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
    bool focus_down_to(const std::string& tab, const std::string& label) {
        until([&] { return !nav_log_.last_focused(tab).empty(); }, 20);
        test::MenuFocusWalk walk(90);
        for (int frames = 0; nav_log_.last_focused(tab) != label && !walk.done(frames); ++frames) {
            if (walk.tap_now(nav_log_.lines(), frames)) view.tap(*window_, XK_Down);
            next_frame();
        }
        return nav_log_.last_focused(tab) == label;
    }
    // The words of the last frame's text rows `region`/`key` ("help"/"status"
    // and its wrapped lines "status1", ...), joined by a space.
    std::string words(const std::string& region, const std::string& key) const {
        std::string out;
        for (const std::string& row : layout_log_.rows()) {
            const std::string head = "T\t" + region + "\t" + key;
            if (row.rfind(head, 0) != 0) continue;
            const std::size_t tab = row.find('\t', head.size());
            if (tab == std::string::npos) continue;
            const std::string id = row.substr(head.size(), tab - head.size());
            if (!id.empty() && id.find_first_not_of("0123456789") != std::string::npos) continue;
            if (!out.empty()) out += ' ';
            out += row.substr(tab + 1);
        }
        return out;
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
// saves the profile.
TEST_F(PlayerWordsWindow, TheProfileDialogTakesTypingAfterTheMenuClosedAndOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings(), true));
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    ASSERT_TRUE(close_menu()) << "Escape did not close the menu";
    ASSERT_TRUE(open_menu()) << "F1 opened no menu the second time\n" << copy_->out();
    ASSERT_EQ(layout_log_.tab(), "General");
    ASSERT_TRUE(focus_down_to("General", "Save as profile")) << nav_log_.text();
    view.tap(*window_, XK_Return);  // the row's one button: the dialog opens
    ASSERT_TRUE(until([&] { return !words("modal", "profile_name").empty(); }, 30)) << "no profile dialog";
    EXPECT_EQ(words("modal", "profile_name"), "Couch TV") << "the suggestion, all of it selected";
    // Typed at once, as the dialog shows.
    for (const KeySym k : {XK_a, XK_b, XK_c}) view.tap(*window_, k);
    const std::string typed = until_words("modal", "profile_name", "abc");
    EXPECT_EQ(typed, "abc") << "the letters typed replace the selected suggestion\n" << err();
    view.tap(*window_, XK_Escape);  // the dialog closes
    EXPECT_TRUE(until([&] { return words("modal", "profile_name").empty() && !layout_log_.tab().empty(); }, 30));
    // Return in the field confirms the dialog (it once only left the field,
    // Save two rows below): the name typed is saved and the dialog closes.
    ASSERT_TRUE(focus_down_to("General", "Save as profile")) << nav_log_.text();
    view.tap(*window_, XK_Return);
    ASSERT_TRUE(until([&] { return !words("modal", "profile_name").empty(); }, 30)) << "no profile dialog again";
    for (const KeySym k : {XK_x, XK_y, XK_z}) view.tap(*window_, k);
    ASSERT_EQ(until_words("modal", "profile_name", "xyz"), "xyz") << err();
    view.tap(*window_, XK_Return);
    EXPECT_NE(until_words("help", "status", "Saved as profile xyz").find("Saved as profile xyz"), std::string::npos)
        << words("help", "status");
    EXPECT_TRUE(until([&] { return words("modal", "profile_name").empty(); }, 30)) << "the dialog stayed open";
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    expect_vulkan_presenter();
}

// The SDL renderer (the presenter of a PC without a graphics card) has no
// shader stage: the look the settings file chose, and the one chosen in the
// menu and saved, each say so on their row and in the status line, and what
// is drawn instead.
TEST_F(PlayerWordsWindow, ACrtLookOnTheSdlRendererSaysItNeedsTheGpuPresenter) {
    ASSERT_NO_FATAL_FAILURE(start_copy(player_settings("crt_preset=royale\nscanline_strength=0.3\n"), false));
    ASSERT_TRUE(open_menu()) << "F1 opened no menu\n" << copy_->out();
    // On the General tab already, the status line says it.
    const std::string needs = "needs the GPU presenter: this window shows through the SDL renderer, which runs no CRT "
                              "look. It draws only plain scanlines instead (scanline_strength, now 0.30; 0 draws "
                              "none).";
    EXPECT_NE(until_words("help", "status", needs).find("The CRT look CRT Royale " + needs), std::string::npos)
        << words("help", "status");
    ASSERT_TRUE(tab_to("Enhancements"));
    // On the way down, the anti-aliasing row's help names the kit library
    // XeSS needs, as DLSS's and FSR's.
    ASSERT_TRUE(focus_down_to("Enhancements", "Anti-aliasing & upscaling")) << nav_log_.text();
    const std::string help = until_words("help", "help", "XeSS need kit");
    EXPECT_NE(help.find("DLSS, FSR and XeSS need kit libraries made for this program in runtime_dlls beside the "
                        "program."),
              std::string::npos)
        << help;
    EXPECT_EQ(help.find("..."), std::string::npos) << "shown whole: " << help;
    ASSERT_TRUE(focus_down_to("Enhancements", "CRT filter")) << nav_log_.text();
    EXPECT_EQ(until_words("rows", "crt_preset:note", "CRT Royale"), "The CRT look CRT Royale " + needs);
    view.tap(*window_, XK_Right);  // the next look
    EXPECT_EQ(until_words("rows", "crt_preset:note", "Kurozumi"), "The CRT look CRT Royale Kurozumi " + needs);
    view.press(*window_, XK_s, XK_Control_L);
    ASSERT_TRUE(until([&] { return PcSettings::load(settings_file_.string()).crt_preset == "kurozumi"; }))
        << read_text(settings_file_);
    const std::string saved = until_words("help", "status", "Settings saved");
    EXPECT_NE(saved.find("The CRT look CRT Royale Kurozumi " + needs), std::string::npos) << saved;
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("PRESENTER attached: "), std::string::npos) << "the SDL renderer showed the window";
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
    ASSERT_TRUE(focus_down_to("Enhancements", "Texture filtering")) << nav_log_.text();
    const std::uint32_t anisotropy = PcSettings::load(settings_file_.string()).anisotropy;
    view.tap(*window_, XK_Right);
    run_for(0.5);
    view.press(*window_, XK_s, XK_Control_L);
    ASSERT_TRUE(until([&] { return PcSettings::load(settings_file_.string()).anisotropy != anisotropy; }))
        << read_text(settings_file_);
    const std::string saved = until_words("help", "status", "Settings saved. " + refused);
    EXPECT_NE(saved.find("Settings saved. " + refused), std::string::npos) << "the status line, after Ctrl+S: " << saved;
    ASSERT_TRUE(focus_down_to("Enhancements", "CRT filter")) << nav_log_.text();
    EXPECT_EQ(until_words("rows", "crt_preset:note", refused).rfind(refused, 0), 0u)
        << "the row, after Ctrl+S: " << words("rows", "crt_preset:note");
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(PcSettings::load(settings_file_.string()).crt_preset, "custom") << "the look stays chosen";
    expect_vulkan_presenter();
}

// One key plays one binding. A settings file that gives player 1 player 2's
// Up starts with a line naming both; player 2's up is left out, and the
// file keeps its text. A --set that puts player 1's start on the service
// credit's key is refused before the window opens.
TEST_F(PlayerWordsWindow, OneKeyForTwoBindingsIsSaidAndTheLaterOneLeftOut) {
    const std::string file = player_settings("p1_up=Up\n");
    ASSERT_NO_FATAL_FAILURE(start_copy(file, true));
    ASSERT_TRUE(until_said(*copy_, "Player 1 keyboard: move Up/S/A/D")) << copy_->out();
    EXPECT_NE(err().find("WARNING: settings file qel_settings.ini: p2_up=Up is left out: the key Up plays both player 1's up and player 2's up; one key "
                         "plays one action of one player. The file keeps its line; choose another key in the "
                         "settings menu (F1, Controls).\n"),
              std::string::npos)
        << err();
    const testing::ChildResult r = quit();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_text(settings_file_), file) << "the start wrote nothing over the player's file";
    expect_vulkan_presenter();

    testing::PlayerCopy& set = start("set", {"--set", "p1_start=9"}, player_settings(), logs(true));
    PlayerWindowRun::until(set, [&] { return !set.running(); }, 60);
    const testing::ChildResult refused = end(set);
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.err.find("--set p1_start=9: the key 9 plays both the service credit switch and player 1's "
                               "start; one key plays one action of one player"),
              std::string::npos)
        << refused.out << refused.err;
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
