// The rows log, the navigation log and the navigation walk.
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"

#include <imgui.h>
#include <iostream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/screens/pages/front_end_pages.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"
#include "runtime/platform/process/test_hooks.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::pc_menu {
namespace {

// process-wide: the menu's diagnostic logs and walks, for the process's run
int g_tab = 0;

const char* tab_name() { return PcMenu::tab_names()[std::size_t(std::clamp(g_tab, 0, 4))]; }

void append(const std::string& path, const std::string& line) {
    if (FILE* f = open_diagnostic_output(path, "menu diagnostic log", OutputMode::append)) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

constexpr int kDpadDown = 12;       // SDL_CONTROLLER_BUTTON_DPAD_DOWN
constexpr int kRightShoulder = 10;  // SDL_CONTROLLER_BUTTON_RIGHTSHOULDER
constexpr int kMaxSteps = 201;

struct Walk {
    std::function<WalkButton()> attach;
    bool attached = false;
    WalkButton button;
    int frames = 0;
    int steps = 0;
    int start_tab = -1;
    int tabs_walked = 0;        // menu tabs finished
    std::string page;           // the tab being walked
    std::string last_label;
    int repeats = 0;
    int held = -1;
    bool done = false;
    // Usable rows drawn and rows focused, per page.
    std::map<std::string, std::set<std::string>> drawn, seen;
};

Walk& walk() {
    // process-wide: the menu's diagnostic logs and walks, for the process's run
    static Walk w;
    return w;
}

// The page's usable rows the focus never reached.
void report_unreached(Walk& w) {
    const std::set<std::string>& seen = w.seen[w.page];
    for (const std::string& label : w.drawn[w.page])
        if (seen.count(label) == 0) std::cout << "Nav walk: " << w.page << ": focus never reaches " << label << "\n";
    std::cout << std::flush;
}

}  // namespace

void set_log_tab(int tab) { g_tab = tab; }

void nav_log(char kind, const std::string& label) {
    if (walk_enabled()) {
        Walk& w = walk();
        // Rows count for the tab being drawn.
        const std::string page = tab_name();
        if (!page.empty()) (kind == 'D' ? w.drawn : w.seen)[page].insert(label);
    }
    static const std::string path = menu_switches().nav_log;
    // process-wide: the menu's diagnostic logs and walks, for the process's run
    static std::set<std::string> seen;
    if (path.empty()) return;
    const std::string line = std::string(1, kind) + "\t" + tab_name() + "\t" + label;
    // 'F' notes every move of the shown focus, also back to a row reached
    // before: the row that has the focus now is the last 'F' line.
    static std::string last_focus;
    if (kind == 'F') {
        if (line != last_focus) append(path, line + "\n");
        last_focus = line;
        return;
    }
    if (seen.insert(line).second) append(path, line + "\n");
}

void log_row(const char* key, const char* label, bool enabled) {
    static const std::string path = menu_switches().rows_log;
    // process-wide: the menu's diagnostic logs and walks, for the process's run
    static std::set<std::string> seen;
    static std::map<std::string, int> frame_of;
    if (path.empty()) return;
    const std::string k = std::string(key != nullptr ? key : "-") + "\t" + label + "\t" + tab_name();
    const int f = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
    if (f != 0 && frame_of[k] == f) append(path, std::string("!duplicate\t") + label + "\t0\t" + tab_name() + "\n");
    frame_of[k] = f;
    if (seen.insert(k).second)
        append(path, std::string(key != nullptr ? key : "-") + "\t" + label + "\t" + (enabled ? "1" : "0") + "\t" +
                         tab_name() + "\n");
}

void set_walk_controller(std::function<WalkButton()> attach) {
    // A controller attached through an earlier maker goes with it.
    Walk& w = walk();
    w.attach = std::move(attach);
    w.button = {};
    w.attached = false;
}

bool walk_enabled() {
    static const bool on = menu_switches().nav_walk;
    return on;
}

bool walk_finished() { return walk().done; }

void walk_frame(const std::string& page, const std::string& focused, int menu_tab) {
    if (!walk_enabled()) return;
    Walk& w = walk();
    if (!w.attached) {
        w.attached = true;
        if (w.attach) w.button = w.attach();
        std::cout << "Nav walk: virtual controller " << (w.button ? "attached" : "FAILED") << "\n" << std::flush;
    }
    if (!w.button || w.done) return;
    const int n = ++w.frames;
    if (n <= 7) return;
    if (w.start_tab < 0 && menu_tab >= 0) w.start_tab = menu_tab;
    if (w.page != page) {
        // A new tab came up: its walk starts afresh.
        w.page = page;
        w.steps = w.repeats = 0;
        w.last_label.clear();
    }
    if (n % 3 == 1 && w.held >= 0) {
        w.button(w.held, false);
        w.held = -1;
    }
    if (n % 3 != 0) return;
    bool finished = false;
    if (focused == w.last_label) {
        finished = ++w.repeats > 3;
    } else {
        w.repeats = 0;
        w.last_label = focused;
    }
    if (!finished && w.steps < kMaxSteps) {
        ++w.steps;
        w.button(kDpadDown, true);
        w.held = kDpadDown;
        return;
    }
    report_unreached(w);
    w.repeats = w.steps = 0;
    w.last_label.clear();
    if (menu_tab >= 0 && ++w.tabs_walked < 5) {
        w.button(kRightShoulder, true);
        w.held = kRightShoulder;
        return;
    }
    w.done = true;
    std::cout << "Nav walk: done\n" << std::flush;
}

}  // namespace qel::pc_menu

namespace qel {

bool PcMenu::Impl::draw_gallery(float scale) {
    return draw_gallery_named(pc_menu::menu_switches().ui_gallery, scale);
}

namespace {

// The gallery's front end: the title and pause screens over a made-up world
// (no presenter; the steady clock).
struct GalleryFront {
    ui::PictureHold hold;
    ui::FrontEndPages pages{hold, ui::FrontEndHooks{}, front_end::Timing{}};
    bool shown = false;
    int frame = 0, moves = 0;
};

std::unique_ptr<GalleryFront>& gallery_front() {
    // process-wide: the setup screens' gallery the menu reaches before any run owns a window
    static std::unique_ptr<GalleryFront> front;
    return front;
}

}  // namespace

bool PcMenu::Impl::draw_gallery_named(const std::string& which, float scale) {
    if (which.empty() || which.rfind("options", 0) == 0) return false;
    if (which == "title" || which == "pause" || which == "pause_confirm") {
        std::unique_ptr<GalleryFront>& front = gallery_front();
        if (!front) front = std::make_unique<GalleryFront>();
        front_end::Model& model = front->pages.model();
        if (!front->shown) {
            front->shown = true;
            if (which == "title") {
                // Ready before it shows: no start's black, the menu at once.
                model.set_game_ready(true);
                model.show_title();
            } else {
                model.show_pause(0);
            }
        }
        // The confirmation of the pause screen's last entry.
        if (which == "pause_confirm" && !model.confirming())
            for (const SDL_Scancode sc : {SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}) {
                SDL_Event e{};
                e.type = SDL_KEYDOWN;
                e.key.keysym.scancode = sc;
                front->pages.process_event(e);
            }
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), size, IM_COL32(40, 34, 30, 255));
        front->pages.draw(draft().ui_scale);
        gallery_walk_front(front->pages);
        return true;
    }
    const UiGalleryHook& hook = callbacks.gallery;
    return hook ? hook(which, scale) : false;
}

void PcMenu::Impl::gallery_walk_front(ui::FrontEndPages& front) {
    if (!pc_menu::walk_enabled()) return;
    GalleryFront& g = *gallery_front();
    const int c = g.frame++;
    if (c > 2 && c % 2 == 1 && g.moves <= 7) {
        pc_menu::nav_log('V', front.model().selected_label());
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
        front.process_event(e);
        ++g.moves;
    }
}

void reset_ui_gallery_front() { gallery_front().reset(); }

const front_end::Model* ui_gallery_front_model() {
    return gallery_front() ? &gallery_front()->pages.model() : nullptr;
}

void PcMenu::Impl::test_hooks() {
    if (hooks_done || frames_open < 2) return;
    hooks_done = true;
    if (const std::string& test_draft = ::qel::test_hooks().menu_draft; !test_draft.empty()) {
        try {
            PcSettings loaded = PcSettings::load(test_draft);
            loaded.unknown_lines = draft().unknown_lines;
            loaded.unread_lines = draft().unread_lines;
            draft() = loaded;
        } catch (const std::exception& e) {
            error_note = std::string("Test draft not loaded: ") + e.what();
        }
    }
    if (const std::string& kind = pc_menu::menu_test_hooks().dialog; !kind.empty()) {
        if (!profiles_loaded) refresh_profiles();
        if (kind == "rename" && !profiles.empty()) {
            managed_profile = profiles.front().name;
            open_profile_dialog(ProfileDialog::Rename);
        } else if (kind == "save") {
            open_profile_dialog(ProfileDialog::Save);
        }
    }
}

void PcMenu::Impl::walk() {
    if (!pc_menu::walk_enabled()) return;
    const pc_menu::RowState& rs = pc_menu::rows();
    pc_menu::walk_frame(PcMenu::tab_names()[std::size_t(std::clamp(tab, 0, 4))], rs.focus_seen ? rs.focus_row.label : "",
                        tab);
}

}  // namespace qel
