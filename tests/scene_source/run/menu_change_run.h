// A menu change in a window run of the program, as a user makes it: the
// menu opened on the Enhancements tab, a row found and changed with keys,
// applied and saved with Ctrl+S and closed, then a wait for what the
// change brings about. Each key waits for what it brings about (the menu's
// frames, the row's focus, the saved file), bounded by the menu's frames
// and the program's CPU time. For test programs built with the scene view
// guest's definitions.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/support/text_file.h"
#include "window_run_harness.h"

namespace qel::scene_window {

// A run that opens the Enhancements tab, moves to `label`, sends `key`
// `count` times, applies with Ctrl+S until `saved` holds for the settings
// file, closes the menu and goes on until `done` holds for the standard
// error so far and the window.
struct MenuChange {
    const char* name;
    std::string settings;
    const char* label;
    KeySym key;
    int count;
    std::function<bool(const PcSettings&)> saved;
    std::function<bool(const std::string& err, ServerView& view)> done;
    const scene_window::Guest* guest = nullptr;  // null: the scene view guest
    // What the standard error and the window show before the menu opens
    // (none: nothing): a change made while the first renderer is still
    // building reaches that first build, and there is no rebuild to see.
    std::function<bool(const std::string& err, ServerView& view)> ready = {};
    // Shown the layout log at every look, from the start to the end.
    std::function<void(const test::LayoutLog& layout)> watch = {};
};

struct ChangeRun {
    WindowRun run;
    std::string stuck;
    bool done = false;
};

inline ChangeRun run_change(const test::ScratchDir& scratch, const MenuChange& change) {
    const fs::path nav_file = scratch.path() / (std::string(change.name) + "_nav.txt");
    const fs::path layout_file = scratch.path() / (std::string(change.name) + "_layout.txt");
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    const scene_window::Guest scene_view{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const scene_window::Guest& guest = change.guest ? *change.guest : scene_view;
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu("Enhancements", XK_e);
    test::MenuRowWalk row(change.label, "Enhancements");
    test::KeySeries keys(change.count);
    test::KeyWait apply(std::string("the change of \"") + change.label + "\" in the settings file after Ctrl+S",
                        {40, 60, 3});
    // Bounded by the CPU time the program spends while no renderer build
    // works: a build the machine's load starves goes on as long as it works.
    test::KeyWait taken("the change taken by the renderer", {0, 240, 1});
    std::optional<testing::CpuWhileIdle> build_idle;
    enum class Step { open_menu, find_row, keys, apply, close, taken };
    Step step = Step::open_menu;
    ChangeRun c;
    const auto saved = [&](const fs::path& cwd) {
        const fs::path file = cwd / "qel_settings.ini";
        return fs::exists(file) && change.saved(PcSettings::load(file.string()));
    };
    c.run = scene_window::run_window(
        scratch, guest, {change.name,
         true,
         change.settings,
         {},
         {{"QEL_UI_NAV_LOG", nav_file.string()},
          {"QEL_UI_LAYOUT_LOG", layout_file.string()},
          {"QEL_RENDER_LOG", "1"}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            if (change.watch) change.watch(layout);
            switch (step) {
            case Step::open_menu:
                if (change.ready && !change.ready(testing::read_text(child.err_file), view)) return false;
                if (menu.look(view, r.window_seen, layout, frames, cpu)) step = Step::find_row;
                return menu.ends_run(c.stuck);
            case Step::find_row:
                if (row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::keys;
                return row.ends_run(c.stuck);
            case Step::keys:
                if (keys.look(frames, cpu, [&] { view.tap(change.key); })) step = Step::apply;
                return false;
            case Step::apply:
                if (apply.look(saved(r.cwd), frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::close;
                return apply.ends_run(c.stuck);
            case Step::close:
                view.tap(XK_Escape);  // saved: the menu closes
                step = Step::taken;
                return false;
            case Step::taken:
                if (!build_idle) build_idle.emplace(child.pid, "qel scene build");
                taken.look(change.done(testing::read_text(child.err_file), view), 0, build_idle->look(), {});
                return taken.landed() || taken.failed();
            }
            return false;
        });
    c.done = taken.landed();
    return c;
}

}  // namespace qel::scene_window
