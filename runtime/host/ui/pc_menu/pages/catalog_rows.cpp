// Catalog rows: the control of every catalog setting and the pages that are
// built from them (Enhancements, Audio, and the plain rows of General and
// Controls).
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel::pc_menu {
namespace {

std::vector<std::string> split_list(const std::string& values) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= values.size()) {
        std::size_t end = values.find(", ", at);
        if (end == std::string::npos) end = values.size();
        out.push_back(values.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

bool word(const std::string& t) {
    if (t.empty()) return false;
    for (unsigned char c : t)
        if (!(std::isalnum(c) || c == '_' || c == ':' || c == '.')) return false;
    return true;
}

// The numbers in a values text: the range's bounds and any single values.
bool numeric_range(const std::string& values, double& low, double& high) {
    bool range = false;
    double lo = 1e300;
    const char* p = values.c_str();
    while (*p != '\0') {
        if (std::isdigit(static_cast<unsigned char>(*p)) &&
            (p == values.c_str() || !std::isalnum(static_cast<unsigned char>(p[-1])))) {
            char* end = nullptr;
            const double a = std::strtod(p, &end);
            if (end != nullptr && *end == 'x') {  // "512x384": a size, not a bound
                p = end + 1;
                while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
                continue;
            }
            lo = std::min(lo, a);
            if (end != nullptr && *end == '-' && std::isdigit(static_cast<unsigned char>(end[1]))) {
                char* end2 = nullptr;
                const double b = std::strtod(end + 1, &end2);
                if (!range) high = b;
                range = true;
                p = end2;
                continue;
            }
            p = end;
            continue;
        }
        ++p;
    }
    if (!range) return false;
    low = lo;
    return true;
}

}  // namespace

bool accessibility_key(const std::string& key) {
    return key == "colour_assist" || key == "hud_opacity" || key == "menu_high_contrast";
}

RowKind row_kind(const SettingInfo& row) {
    RowKind k;
    const std::string key = row.key;
    if (key.find(" .. ") != std::string::npos || key.rfind("key_", 0) == 0) {
        k.kind = RowKind::binding;
        return k;
    }
    if (key == "crt_param.NAME") {
        k.kind = RowKind::list;
        return k;
    }
    const std::vector<std::string> list = split_list(row.values);
    if (list.size() >= 2 && std::all_of(list.begin(), list.end(), word)) {
        if (list.size() == 2 && list[0] == "0" && list[1] == "1") {
            k.kind = RowKind::toggle;
        } else {
            k.kind = RowKind::choice;
            k.values = list;
        }
        return k;
    }
    if (numeric_range(row.values, k.low, k.high)) {
        PcSettings probe;
        bool real = false;
        try {
            probe.set(player_key(key, 0), "0.5");
            real = true;
        } catch (const std::exception&) {
        }
        k.kind = real ? RowKind::real : RowKind::integer;
        return k;
    }
    k.kind = RowKind::text;
    return k;
}

}  // namespace qel::pc_menu

namespace qel {

using pc_menu::RowKind;

void PcMenu::Impl::catalog_rows(int which) {
    static std::vector<std::pair<const SettingInfo*, RowKind>> kinds[pc_menu::kTabs];
    if (kinds[which].empty())
        for (const SettingInfo* row : pc_menu::tab_rows(which)) kinds[which].emplace_back(row, pc_menu::row_kind(*row));
    std::string page;
    for (const auto& [row, kind] : kinds[which]) {
        const std::string key = row->key;
        if (kind.kind == RowKind::binding) continue;  // the Controls page's own rows
        if (which == 0 && pc_menu::accessibility_key(key)) continue;
        if (which == 4) continue;  // the Cheats page draws its own rows
        if (row->page != page) {
            page = row->page;
            if (which != 0 || page != "Display") section(page.c_str());
        }
        const std::string file_key = pc_menu::player_key(key, player);
        auto write = [this, file_key](const std::string& value) {
            try {
                draft().set(file_key, value);
                error_note.clear();
            } catch (const std::exception& e) {
                error_note = std::string(e.what());
            }
            pc_menu::forget_values(draft());
        };
        const std::string value = pc_menu::row_value(draft(), key, player);
        std::string help = row->note;
        if (!help.empty()) help[0] = char(std::toupper(static_cast<unsigned char>(help[0])));
        if (!help.empty() && help.back() != '.') help += ".";
        if (help.empty()) help = std::string("Values: ") + row->values + ".";
        const std::string id = "##" + key;
        auto draw_control = [&](float w) {
            switch (kind.kind) {
                case RowKind::toggle:
                    if (ui::toggle(id.c_str(), value == "1")) write(value == "1" ? "0" : "1");
                    break;
                case RowKind::choice: {
                    std::vector<std::string> values = kind.values;
                    if (key == "audio_device" && callbacks.audio_device_names) values = callbacks.audio_device_names();
                    std::string v = value;
                    if (choice(id.c_str(), values, values, v, w)) write(v);
                    break;
                }
                case RowKind::integer: {
                    int v = std::atoi(value.c_str());
                    ImGui::SetNextItemWidth(ui::px(w));
                    const int lo = int(kind.low), hi = int(kind.high);
                    const bool changed =
                        hi - lo > 1000 ? ImGui::InputInt(id.c_str(), &v)
                                       : ImGui::SliderInt(id.c_str(), &v, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
                    if (changed) write(std::to_string(std::clamp(v, lo, hi)));
                    break;
                }
                case RowKind::real: {
                    float v = float(std::atof(value.c_str()));
                    ImGui::SetNextItemWidth(ui::px(w));
                    if (ImGui::SliderFloat(id.c_str(), &v, float(kind.low), float(kind.high), "%.2f",
                                           ImGuiSliderFlags_AlwaysClamp)) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, "%.4g", double(v));
                        write(buf);
                    }
                    break;
                }
                case RowKind::list:
                case RowKind::text: {
                    char buf[256] = {};
                    std::strncpy(buf, value.c_str(), sizeof buf - 1);
                    ImGui::SetNextItemWidth(ui::px(w));
                    if (ImGui::InputText(id.c_str(), buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) {
                        if (kind.kind == RowKind::list) {
                            PcSettings copy = draft();
                            copy.crt_params.clear();
                            try {
                                std::string rest = buf;
                                std::size_t at = 0;
                                while (at < rest.size()) {
                                    std::size_t end = rest.find(',', at);
                                    if (end == std::string::npos) end = rest.size();
                                    const std::string part = rest.substr(at, end - at);
                                    const std::size_t eq = part.find('=');
                                    if (eq == std::string::npos) throw std::runtime_error("write name=value pairs");
                                    std::string name = part.substr(0, eq);
                                    name.erase(0, name.find_first_not_of(' '));
                                    copy.set("crt_param." + name, part.substr(eq + 1));
                                    at = end + 1;
                                }
                                draft() = copy;
                                error_note.clear();
                            } catch (const std::exception& e) {
                                error_note = e.what();
                            }
                            pc_menu::forget_values(draft());
                        } else {
                            write(buf);
                        }
                    }
                    break;
                }
                case RowKind::binding:
                    break;
            }
        };
        pc_menu::setting_row(
            row->key, row->label, help,
            [&](float w) {
                push_field_style();
                draw_control(w);
                pop_field_style();
            },
            "");
    }
}

void PcMenu::Impl::enhancements_page() { catalog_rows(1); }

void PcMenu::Impl::audio_page() { catalog_rows(2); }

}  // namespace qel
