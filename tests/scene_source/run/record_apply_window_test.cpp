// A player's journey through the menu's Apply, twice, in one window run of
// the program started as a player starts it (`--disk D --rom-zip Z` in play
// mode, an empty cache folder, the player's settings file), its presenter
// the Vulkan one on the CPU device: F1 opens the menu, E the Enhancements
// tab; on "Anisotropic filtering" Right steps from Off to 2x, on "Living fog"
// Right steps from Off to Standard, and Ctrl+S applies and saves both. The
// renderer record handed to the scene renderer built next carries both as
// their values, and the renderer installed with it samples at anisotropy 2.
// Then, with the menu still open, Right on "Living fog" steps on to High
// and Ctrl+S applies again: the next record carries the new level, and the
// texture filtering stays. Each key waits for what it brings about (the
// menu's frames, the row's focus, the saved file, the record at the
// renderer), bounded by the menu's frames and the program's CPU time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/support/text_file.h"
#include "window_run_harness.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The renderer records handed over so far ("Renderer record N: NAME=WORDS
// ...") that carry `field` at `words`.
std::size_t records_with(const std::string& err, const std::string& field, const std::string& words) {
    std::size_t n = 0;
    const std::string pair = " " + field + "=" + words;
    for (std::size_t at = err.find("Renderer record "); at != std::string::npos;
         at = err.find("Renderer record ", at + 1)) {
        const std::size_t end = err.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = err.substr(at, end - at) + " ";
        if (line.find(pair + " ") != std::string::npos) ++n;
    }
    return n;
}

// Where the last whole line of `err` that begins with `head` and holds
// `part` starts (npos: none).
std::size_t last_line(const std::string& err, const std::string& head, const std::string& part) {
    std::size_t found = std::string::npos;
    for (std::size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
        const std::size_t end = err.find('\n', at);
        if (end == std::string::npos) break;
        if (err.substr(at, end - at).find(part) != std::string::npos) found = at;
    }
    return found;
}

bool saved_file(const fs::path& cwd, const std::function<bool(const PcSettings&)>& holds) {
    const fs::path file = cwd / "qel_settings.ini";
    return fs::exists(file) && holds(PcSettings::load(file.string()));
}

TEST(RecordApplyWindowRun, TwoAppliesHandTheRendererTheLevelsAndTheFilteringAsValues) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu("Enhancements", XK_e);
    test::MenuRowWalk filtering_row("Anisotropic filtering", "Enhancements");
    test::KeySeries filtering_steps(1);
    test::MenuRowWalk fog_row("Living fog", "Enhancements");
    test::KeySeries fog_steps(1);
    test::KeyWait first_apply("the first Apply's settings in the file after Ctrl+S", {40, 60, 3});
    test::KeyWait first_record("the first Apply's record at the renderer", {0, 300, 1});
    test::KeySeries fog_again(1);
    test::KeyWait second_apply("the second Apply's settings in the file after Ctrl+S", {40, 60, 3});
    test::KeyWait second_record("the second Apply's record at the renderer", {0, 300, 1});
    enum class Step { open_menu, find_filtering, step_filtering, find_fog, step_fog, apply, record,
                      step_fog_again, apply_again, record_again, done };
    Step step = Step::open_menu;
    std::string stuck;
    const WindowRun run = scene_window::run_window(
        scratch, guest,
        {"apply",
         true,
         "quality_source=player\nanisotropy=1\nliving_fog=off\n",
         {},
         {{"QEL_UI_NAV_LOG", nav_file.string()},
          {"QEL_UI_LAYOUT_LOG", layout_file.string()},
          {"QEL_PRINT_RENDERER_ENV", "1"}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const std::string err = testing::read_child_file(child.err_file);
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            switch (step) {
            case Step::open_menu:
                if (menu.look(view, r.shown, layout, frames, cpu)) step = Step::find_filtering;
                return menu.ends_run(stuck);
            case Step::find_filtering:
                if (filtering_row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::step_filtering;
                return filtering_row.ends_run(stuck);
            case Step::step_filtering:
                if (filtering_steps.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::find_fog;
                return false;
            case Step::find_fog:
                if (fog_row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::step_fog;
                return fog_row.ends_run(stuck);
            case Step::step_fog:
                if (fog_steps.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::apply;
                return false;
            case Step::apply: {
                const bool saved = saved_file(r.cwd, [](const PcSettings& s) {
                    return s.anisotropy == 2 && s.living_fog == "standard";
                });
                if (first_apply.look(saved, frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::record;
                return first_apply.ends_run(stuck);
            }
            case Step::record:
                if (first_record.look(records_with(err, "QEL_SCENE_LIVING_FOG", "standard") > 0, 0, cpu, {}) ==
                    Now::landed)
                    step = Step::step_fog_again;
                return first_record.ends_run(stuck);
            case Step::step_fog_again:
                // The focus is still on "Living fog".
                if (fog_again.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::apply_again;
                return false;
            case Step::apply_again: {
                const bool saved = saved_file(r.cwd, [](const PcSettings& s) {
                    return s.anisotropy == 2 && s.living_fog == "high";
                });
                if (second_apply.look(saved, frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::record_again;
                return second_apply.ends_run(stuck);
            }
            case Step::record_again:
                if (second_record.look(records_with(err, "QEL_SCENE_LIVING_FOG", "high") > 0, 0, cpu, {}) ==
                    Now::landed) {
                    view.tap(XK_Escape);
                    step = Step::done;
                }
                return second_record.ends_run(stuck);
            case Step::done: {
                // The renderer of the second record is installed.
                const std::size_t record_at = last_line(err, "Renderer record ", " QEL_SCENE_LIVING_FOG=high");
                const std::size_t install_at = last_line(err, "SCENE SOURCE: renderer installed with targets of ", "");
                return record_at != std::string::npos && install_at != std::string::npos && install_at > record_at;
            }
            }
            return false;
        });
    const std::string& err = run.result.err;
    const std::string& out = run.result.out;
    ASSERT_TRUE(run.shown) << run.bound << "\n" << err;
    EXPECT_EQ(run.bound, "") << err;
    EXPECT_EQ(stuck, "") << err;
    EXPECT_EQ(step, Step::done) << err;
    EXPECT_EQ(run.result.code, 0) << out << err;

    // The Vulkan presenter drew the window, on the CPU device.
    EXPECT_EQ((out + err).find("Vulkan presenter unavailable"), std::string::npos) << out << err;
    const std::size_t presenter = err.find("PRESENTER attached: ");
    ASSERT_NE(presenter, std::string::npos) << err;
    const std::string presenter_line = err.substr(presenter, err.find('\n', presenter) - presenter);
    EXPECT_NE(presenter_line.find(", ok"), std::string::npos) << presenter_line;

    // Both choices reached the renderer as values in one record of the
    // first Apply, the new level in one of the second, the filtering kept.
    EXPECT_GE(records_with(err, "QEL_SCENE_ANISO", "2"), 1u) << err;
    EXPECT_GE(records_with(err, "QEL_SCENE_LIVING_FOG", "standard"), 1u) << err;
    EXPECT_GE(records_with(err, "QEL_SCENE_LIVING_FOG", "high"), 1u) << err;
    EXPECT_EQ(records_with(err, "QEL_SCENE_ANISO", "1"), 0u) << "the filtering never went back\n" << err;
    const std::size_t standard_at = last_line(err, "Renderer record ", " QEL_SCENE_LIVING_FOG=standard");
    const std::size_t high_at = last_line(err, "Renderer record ", " QEL_SCENE_LIVING_FOG=high");
    EXPECT_LT(standard_at, high_at) << "the second Apply came after the first\n" << err;
    // The renderer installed last samples at anisotropy 2.
    const std::size_t last_install = err.rfind("SCENE SOURCE: renderer installed with targets of ");
    ASSERT_NE(last_install, std::string::npos) << err;
    EXPECT_NE(err.substr(last_install, err.find('\n', last_install) - last_install).find("anisotropy 2,"),
              std::string::npos)
        << err;
    // The journey's lines, for whoever reads the test's log.
    for (const char* head : {"PRESENTER attached: ", "Renderer record ", "SCENE SOURCE: renderer installed"}) {
        for (std::size_t at = err.find(head); at != std::string::npos; at = err.find(head, at + 1)) {
            const std::size_t end = err.find('\n', at);
            std::printf("%s\n", err.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str());
        }
    }
    // The settings file holds the second Apply.
    const PcSettings saved = PcSettings::load((run.cwd / "qel_settings.ini").string());
    EXPECT_EQ(saved.anisotropy, 2u);
    EXPECT_EQ(saved.living_fog, "high");
}

}  // namespace
}  // namespace qel
