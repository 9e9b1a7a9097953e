// Opening the PC menu in a whole run as a player does, with F1, and seeing
// it open in the interface's layout log (QEL_UI_LAYOUT_LOG).
#pragma once

#include <sys/types.h>

#include <X11/keysym.h>

#include <filesystem>

#include "tests/app/child_process.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"

namespace qel::testing {

// Taps F1 until the layout log shows the menu (a few times: a key the
// window gets before it takes keys is lost), each wait bounded by the
// program's CPU time; true once the menu shows.
inline bool open_pc_menu(test::ProgramWindowView& view, Window window, pid_t pid, RunBound& bound,
                         const std::filesystem::path& layout) {
    const test::LayoutLog log(layout);
    const auto shown = [&] { return log.has("F\toptions:"); };
    for (int i = 0; i < 5 && !shown(); ++i) {
        view.tap(window, XK_F1);
        until_child(pid, bound, shown, 10);
    }
    return shown();
}

}  // namespace qel::testing
