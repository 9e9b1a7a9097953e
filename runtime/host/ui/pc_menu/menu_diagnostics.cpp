// The rows log, the navigation log and the navigation walk.
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel::pc_menu {
namespace {

int g_tab = 0;

const char* tab_name() { return PcMenu::tab_names()[std::size_t(std::clamp(g_tab, 0, 4))]; }

void append(const std::string& path, const std::string& line) {
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

void set_log_tab(int tab) { g_tab = tab; }

void nav_log(char kind, const std::string& label) {
    static const std::string path = env_text("QEL_UI_NAV_LOG");
    static std::set<std::string> seen;
    if (path.empty()) return;
    const std::string line = std::string(1, kind) + "\t" + tab_name() + "\t" + label;
    if (seen.insert(line).second) append(path, line + "\n");
}

void log_row(const char* key, const char* label, bool enabled) {
    static const std::string path = env_text("QEL_MENU_ROWS_LOG");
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

}  // namespace qel::pc_menu

namespace qel {

void PcMenu::Impl::walk() {}

}  // namespace qel
