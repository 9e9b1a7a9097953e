// "Room ambience" changed in the menu during a run, as a player changes it:
// the built program started with the game files (a stand-in game playing a
// level of realm 1, a ROM set whose sound program plays a block each few
// milliseconds) and a settings file with the room ambience off, under a
// private X server. F1 opens the menu, E moves to the Audio tab, the arrow
// keys move down to "Room ambience" and Right twice picks "Match current
// realm"; Ctrl+S applies and saves. The host audio's enhancer then plays
// the realm's room (a hall), which the host audio reports; before the
// change it played none. Each key waits for what it brings about (the
// menu's frames, the row's focus, the saved file), bounded by the menu's
// frames and the program's CPU time.
#include <gtest/gtest.h>

#include <signal.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Now = test::KeyWait::Now;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

constexpr const char* kHallLine = "Host audio: room ambience realm, room hall\n";

TEST(RoomAmbienceWindowRun, MatchCurrentRealmChosenDuringARunPlaysTheRealmsRoomAtOnce) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "cwd", home = scratch.path() / "home", cache = scratch.path() / "cache";
    fs::create_directories(cwd);
    fs::create_directories(home);
    const fs::path disk = scratch.path() / "tolvank.img", zip = scratch.path() / "tolvank.zip";
    {
        std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_REALM_PROBE_ELF);
        ASSERT_FALSE(program.empty());
        program.resize(release_facts().game_program_size, 0);
        testing::write_game_disk(disk, program);
        import_test::write_bytes(
            zip.string(),
            import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::synthetic_rom())}).bytes);
    }
    const fs::path settings = cwd / "qel_settings.ini";
    std::ofstream(settings) << "quality_source=player\naudio_reverb=off\naudio_music=original\naudio_voice=original\n";
    const fs::path layout_file = scratch.path() / "layout.txt", nav_file = scratch.path() / "nav.txt";
    std::map<std::string, std::string> env = testing::player_window_environment(home, cache, layout_file);
    env["QEL_UI_NAV_LOG"] = nav_file.string();
    test::LayoutLog layout(layout_file);
    test::NavLog nav(nav_file);

    testing::StartedChild child =
        testing::start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd, env);
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    test::ProgramWindowView view;
    ASSERT_TRUE(view.open());

    enum class Step { window, menu, tab, row, keys, apply, close, heard, done };
    Step step = Step::window;
    std::optional<Window> window;
    test::KeyWait menu("the menu's first frame after F1", {0, 60, 3});
    test::KeyWait tab("the Audio tab");
    test::MenuRowWalk row("Room ambience", "Audio");
    test::KeySeries keys(2);
    test::KeyWait apply("Match current realm in the settings file after Ctrl+S", {40, 60, 3});
    test::KeyWait heard("the realm's room from the host audio", {0, 120, 1});
    std::string stuck, err_before_apply;
    const auto saved = [&] {
        return fs::exists(settings) && PcSettings::load(settings.string()).audio_reverb == "realm";
    };
    while (step != Step::done && stuck.empty() && testing::child_running(child.pid) && bound.within()) {
        const int frames = layout.frames();
        const double cpu = testing::child_cpu_seconds(child.pid);
        switch (step) {
        case Step::window:
            // The game plays its level a few CPU seconds before the menu.
            if ((window = view.program_window()) && cpu > 3) step = Step::menu;
            break;
        case Step::menu:
            if (menu.look(!layout.tab().empty(), 0, cpu, [&] { view.press(*window, XK_F1); }) == Now::landed)
                step = Step::tab;
            menu.ends_run(stuck);
            break;
        case Step::tab:
            if (tab.look(layout.tab() == "Audio", frames, cpu, [&] { view.tap(*window, XK_e); }) == Now::landed)
                step = Step::row;
            tab.ends_run(stuck);
            break;
        case Step::row:
            if (row.look(nav, frames, [&] { view.tap(*window, XK_Down); }, [&] { view.tap(*window, XK_Up); }))
                step = Step::keys;
            row.ends_run(stuck);
            break;
        case Step::keys:
            if (keys.look(frames, cpu, [&] { view.tap(*window, XK_Right); })) step = Step::apply;
            break;
        case Step::apply:
            if (apply.look(saved(), frames, cpu, [&] {
                    err_before_apply = testing::read_text(child.err_file);
                    view.press(*window, XK_s, XK_Control_L);
                }) == Now::landed)
                step = Step::close;
            apply.ends_run(stuck);
            break;
        case Step::close:
            view.tap(*window, XK_Escape);  // saved: the menu closes
            step = Step::heard;
            break;
        case Step::heard:
            if (heard.look(testing::read_text(child.err_file).find(kHallLine) != std::string::npos, 0, cpu) ==
                Now::landed)
                step = Step::done;
            heard.ends_run(stuck);
            break;
        case Step::done:
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);  // SDL makes it a quit request
    const testing::ChildResult r = testing::finish_child(child, bound);
    testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
    const std::string tail = r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 4000));
    ASSERT_EQ(stuck, "") << bound.why() << "\n" << r.out << tail;
    ASSERT_EQ(step, Step::done) << bound.why() << "\n" << r.out << tail;
    EXPECT_EQ(PcSettings::load(settings.string()).audio_reverb, "realm");
    EXPECT_EQ(err_before_apply.find("Host audio: room ambience"), std::string::npos)
        << "no room before the change\n" << err_before_apply;
    EXPECT_NE(r.err.find(kHallLine), std::string::npos) << tail;
    EXPECT_EQ(r.code, 0) << r.out << tail;
}

}  // namespace
}  // namespace qel
