// Catalog rows: the control of every catalog setting and the pages that
// follow their own rows with them (the plain rows of General and Audio).
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/settings/settings_text.h"

namespace qel::pc_menu {
namespace {

// Tells plain tokens from prose and ranges: letters, digits, "_", ":" and "." pass, while a space,
// a "-" or an empty text fails. row_help uses it to decide whether a value list can be shown label
// by label.
bool word(const std::string& t) {
    if (t.empty()) return false;
    for (unsigned char c : t)
        if (!(std::isalnum(c) || c == '_' || c == ':' || c == '.')) return false;
    return true;
}

// Stored words and what the menu calls them.
struct Word {
    const char* key;  // null: any key
    const char* value;
    const char* label;
};
constexpr Word kWords[] = {
    {"aa_mode", "off", "Off"},
    {"aa_mode", "dlaa", "NVIDIA DLAA (best)"},
    {"aa_mode", "fsr_native", "FSR Native AA"},
    {"aa_mode", "xess_native", "XeSS Native AA"},
    {"aa_mode", "dlss_quality", "DLSS Quality"},
    {"aa_mode", "dlss_balanced", "DLSS Balanced"},
    {"aa_mode", "dlss_performance", "DLSS Performance"},
    {"aa_mode", "dlss_ultra_performance", "DLSS Ultra Performance"},
    {"aa_mode", "fsr_quality", "FSR Quality"},
    {"aa_mode", "fsr_balanced", "FSR Balanced"},
    {"aa_mode", "fsr_performance", "FSR Performance"},
    {"aa_mode", "fsr_ultra_performance", "FSR Ultra Performance"},
    {"aa_mode", "xess_ultra_quality", "XeSS Ultra Quality"},
    {"aa_mode", "xess_quality", "XeSS Quality"},
    {"aa_mode", "xess_balanced", "XeSS Balanced"},
    {"aa_mode", "xess_performance", "XeSS Performance"},
    {"aa_mode", "msaa2", "MSAA 2x (no ray tracing)"},
    {"aa_mode", "msaa4", "MSAA 4x (no ray tracing)"},
    {"aa_mode", "msaa8", "MSAA 8x (no ray tracing)"},
    {"frame_generation", "dlss_g", "DLSS Frame Generation"},
    {"frame_generation", "fsr_fg", "FSR Frame Generation"},
    {nullptr, "gpu_fast", "GPU (fast)"},
    {nullptr, "gpu_exact", "GPU (exact)"},
    {nullptr, "gamma22", "Gamma 2.2"},
    {nullptr, "srgb", "sRGB"},
    {nullptr, "16bit", "16-bit"},
    {nullptr, "hdr10", "HDR10"},
    {nullptr, "scrgb", "scRGB"},
};

// A null key in the table matches under any setting, so "srgb" is found everywhere but "dlaa" only
// for aa_mode. A null result means no special name, and value_label then builds one from the
// value.
const Word* word_of(const std::string& key, const std::string& value) {
    for (const Word& w : kWords)
        if ((w.key == nullptr || key == w.key) && value == w.value) return &w;
    return nullptr;
}

// "A; B (C). D" into its clauses, each ended by the mark that followed it.
std::vector<std::pair<std::string, char>> clauses(const std::string& note) {
    std::vector<std::pair<std::string, char>> out;
    std::string cur;
    for (std::size_t i = 0; i < note.size(); ++i) {
        const char c = note[i];
        // A mark ends a clause only before a space or at the end of the note, so the dot in "2.2"
        // stays inside its clause.
        const bool end = (c == ';' || c == '.') && (i + 1 == note.size() || note[i + 1] == ' ');
        if (!end) {
            cur += c;
            continue;
        }
        out.emplace_back(cur, c);
        cur.clear();
        if (i + 1 < note.size()) ++i;  // the space
    }
    if (!cur.empty()) out.emplace_back(cur, '.');
    return out;
}

// Takes out every "(...)" that holds an internal name.
std::string without_internal_brackets(std::string text) {
    for (std::size_t open = text.find('('); open != std::string::npos; open = text.find('(', open)) {
        const std::size_t close = text.find(')', open);
        if (close == std::string::npos) break;
        // npos is the largest value, so the test also fails when no QEL_ follows at all, and the
        // bracket is kept.
        if (text.find("QEL_", open) < close) {
            std::size_t from = open;
            // The space before the bracket goes too: "on (QEL_X); off" becomes "on; off", not "on
            // ; off".
            if (from > 0 && text[from - 1] == ' ') --from;
            text.erase(from, close + 1 - from);
            open = from;
        } else {
            open = close;
        }
    }
    return text;
}

// Raw tokens of the note by their labels.
std::string with_labels(const std::string& key, std::string text) {
    for (const Word& w : kWords) {
        if (w.key != nullptr && key != w.key) continue;
        const std::string token = w.value;
        // Ordinary words such as "off" occur in normal sentences, so only tokens with "_" and the
        // two named here are replaced.
        if (token.find('_') == std::string::npos && token != "gamma22" && token != "srgb") continue;  // plain words stay
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
            // Both neighbours must lie outside a name, so "gpu_fast" within "gpu_faster" is left
            // alone.
            const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
            const std::size_t end = at + token.size();
            const bool ends = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
            if (starts && ends) {
                text.replace(at, token.size(), w.label);
                at += std::strlen(w.label);
            } else {
                at = end;
            }
        }
    }
    return text;
}

}  // namespace

// "dlss_quality" under aa_mode gives "DLSS Quality" from the table; a value the table lacks, such
// as "low_power", becomes "Low power". An empty value stays empty.
std::string value_label(const std::string& key, const std::string& value) {
    if (const Word* w = word_of(key, value)) return w->label;
    std::string out = value;
    for (char& c : out)
        if (c == '_') c = ' ';
    if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string row_label(const SettingInfo& row) {
    // The renderer's internal name of its picture ("source B") means
    // nothing to a player.
    if (std::strcmp(row.key, "scene_source") == 0) return "Native 3D renderer";
    return row.label;
}

std::string row_help(const SettingInfo& row) {
    const std::string key = row.key;
    if (key == "volume") return "Values: 0-100 percent.";  // drawn on the percent scale of the other volumes
    // Rows the catalog leaves without a note say what they do.
    if (key == "aspect_mode") return "Original keeps the game's shape with bars beside it; Stretch fills the window.";
    if (key == "integer_scaling") return "Scales the picture by whole multiples only, so that every pixel keeps one size.";
    std::string help;
    // A note "scales it (QEL_X); off by default" loses the bracket, splits into "scales it" and
    // "off by default", and comes out as "Scales it; off by default."
    for (auto [clause, mark] : clauses(without_internal_brackets(row.note))) {
        // A QEL_ name outside brackets drops its whole clause, as cutting out the name alone would
        // leave a broken sentence.
        if (clause.find("QEL_") != std::string::npos) continue;
        while (!clause.empty() && clause.front() == ' ') clause.erase(0, 1);
        if (clause.empty()) continue;
        // Labels go in before the first letter is raised: "srgb" would no longer match as "Srgb".
        clause = with_labels(key, clause);
        if (help.empty() || help.back() == '.') {
            if (!help.empty()) help += ' ';
            clause[0] = char(std::toupper(static_cast<unsigned char>(clause[0])));
        } else {
            help += "; ";
        }
        help += clause;
        if (mark == '.') help += '.';
    }
    if (!help.empty() && help.back() != '.') help += '.';
    if (!help.empty()) return help;
    // Reached when the note is empty or nothing of it survived the filter. Two or more plain
    // tokens are listed by label; anything else, such as a range, is shown as the catalog writes
    // it apart from known tokens.
    const std::vector<std::string> list = setting_value_list(row.values);
    if (list.size() >= 2 && std::all_of(list.begin(), list.end(), word)) {
        help = "Values: ";
        for (std::size_t i = 0; i < list.size(); ++i) help += (i ? ", " : "") + value_label(key, list[i]);
        return help + ".";
    }
    return std::string("Values: ") + with_labels(key, row.values) + ".";
}

// Picks the control from the key first and then from the type of the member. The order matters: a
// flag stays a toggle even if row.choice() holds as well, and a number with a word list becomes a
// choice, not a slider.
RowKind row_kind(const SettingInfo& row) {
    RowKind k;
    const std::string key = row.key;
    // Binding rows return without values or range, as catalog_rows passes over them.
    if (key.find(" .. ") != std::string::npos || key.rfind("key_", 0) == 0) {
        k.kind = RowKind::binding;
        return k;
    }
    if (key == "crt_param.NAME") {
        k.kind = RowKind::list;
        return k;
    }
    const SettingMember& m = row.member;
    if (std::holds_alternative<bool PcSettings::*>(m) || std::holds_alternative<PlayerFlags PcSettings::*>(m)) {
        k.kind = RowKind::toggle;
    } else if (row.choice()) {
        k.kind = RowKind::choice;
        k.values = row.words;
    } else if (std::holds_alternative<float PcSettings::*>(m) || std::holds_alternative<PlayerReals PcSettings::*>(m)) {
        k.kind = RowKind::real;
    } else if (!std::holds_alternative<std::string PcSettings::*>(m) &&
               !std::holds_alternative<PlayerTexts PcSettings::*>(m)) {
        // What is left is numeric; string members match no branch and keep the default kind, text.
        k.kind = RowKind::integer;
    }
    k.low = row.range.minimum;
    k.high = row.range.maximum;
    return k;
}

namespace {

// A whole-number slider (an input field for a range over 1000): the new
// value as text when it changed. Left and Right step the focused slider: by
// one, or a hundredth of a wide range.
bool integer_control(const char* id, const std::string& value, const RowKind& kind, float w, std::string& text) {
    int v = std::atoi(value.c_str());
    ImGui::SetNextItemWidth(ui::px(w));
    const int lo = int(kind.low), hi = int(kind.high);
    bool changed = hi - lo > 1000 ? ImGui::InputInt(id, &v)
                                  : ImGui::SliderInt(id, &v, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
    if (const int step = ui::nav_step(); step != 0 && !changed) {
        // A range of 0 to 60 steps by 1, 0 to 500 by 5 and 0 to 4000 by 40.
        v += step * std::max(1, (hi - lo) / 100);
        changed = true;
    }
    // InputInt has no limits of its own and a step can overshoot, so the range is enforced here
    // before the value leaves as text.
    if (changed) text = std::to_string(std::clamp(v, lo, hi));
    return changed;
}

// A slider over a real range (the master volume in percent, like the other
// volumes): the new value as text when it changed.
bool real_control(const char* id, const std::string& key, const std::string& value, const RowKind& kind, float w,
                  std::string& text) {
    float v = float(std::atof(value.c_str()));
    if (key == "volume") {
        // The setting is stored as 0 to 1 and edited as 0 to 100: 0.35 shows as 35, and one step
        // right stores 0.36. Rounding keeps a product just under a whole number from losing a
        // percent.
        int percent = int(std::lround(v * 100));
        ImGui::SetNextItemWidth(ui::px(w));
        bool changed = ImGui::SliderInt(id, &percent, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp);
        if (const int step = ui::nav_step(); step != 0 && !changed) {
            percent += step;
            changed = true;
        }
        if (changed) text = settings_float_text(float(std::clamp(percent, 0, 100)) / 100.0f);
        return changed;
    }
    ImGui::SetNextItemWidth(ui::px(w));
    bool changed =
        ImGui::SliderFloat(id, &v, float(kind.low), float(kind.high), "%.2f", ImGuiSliderFlags_AlwaysClamp);
    if (const int step = ui::nav_step(); step != 0 && !changed) {
        // A twentieth of the range, kept on that grid.
        const double grid = (kind.high - kind.low) / 20;
        // With a range of 0 to 2 the grid is 0.1: from 0.53 the nearest grid line is 5, so a step
        // right gives 0.6 and a step left 0.4. The clamp holds the ends.
        v = float(std::clamp(kind.low + (std::round((v - kind.low) / grid) + step) * grid, kind.low, kind.high));
        changed = true;
    }
    if (changed) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.4g", double(v));
        text = buf;
    }
    return changed;
}

// The shader parameters' list "name=value, name=value" into the settings
// (all of them replaced); throws on a pair without '='.
void set_crt_params(PcSettings& settings, const std::string& text) {
    // Clearing comes first, so a throw further on leaves settings half filled; catalog_rows
    // therefore passes a copy. An empty text removes all parameters.
    settings.crt_params.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        // For "a=1, b=2" the parts are "a=1" and " b=2", whose leading space is trimmed from the
        // name below. One comma after the last pair is accepted, because the loop then ends, but
        // an empty part between two commas throws.
        const std::string part = text.substr(at, end - at);
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) throw std::runtime_error("write name=value pairs");
        std::string name = part.substr(0, eq);
        name.erase(0, name.find_first_not_of(' '));
        settings.set("crt_param." + name, part.substr(eq + 1));
        at = end + 1;
    }
}

}  // namespace

}  // namespace qel::pc_menu

namespace qel {

using pc_menu::RowKind;

// Draws the catalog rows of one tab. Each pass reads the stored value as text, lets the control
// for its RowKind offer a new text and writes that to the draft, from which the next call starts
// again. The argument indexes kinds and must be below pc_menu::kTabs.
void PcMenu::Impl::catalog_rows(int which) {
    // process-wide: made once from the fixed catalog, then only read
    static std::vector<std::pair<const SettingInfo*, RowKind>> kinds[pc_menu::kTabs];
    if (kinds[which].empty())
        for (const SettingInfo* row : pc_menu::tab_rows_by_page(which))
            kinds[which].emplace_back(row, pc_menu::row_kind(*row));
    std::string page;
    for (const auto& [row, kind] : kinds[which]) {
        const std::string key = row->key;
        // The pages draw the rows of their own; the tab's other catalog
        // settings follow from their descriptors (on General under one
        // heading).
        if (row->menu != MenuRow::catalog || kind.kind == RowKind::binding) continue;
        if (!setting_row_shown(*row, pc_menu::menu_switches().show_hidden)) continue;  // a heading only over rows drawn
        // On tab 0, page only records that the heading was drawn. The other tabs start a section
        // whenever the page changes, which relies on the rows of a page being adjacent; a page
        // split in two would get its heading twice.
        if (which == 0) {
            if (page.empty()) section("Picture fit and HUD");
            page = row->page;
        } else if (row->page != page) {
            page = row->page;
            section(page.c_str());
        }
        const std::string file_key = pc_menu::player_key(key, player);
        auto write = [this, file_key](const std::string& value) {
            // A rejected value ends as a message in error_note instead of leaving the drawing code
            // as an exception, and forget_values runs in either case.
            try {
                draft().set(file_key, value);
                error_note.clear();
            } catch (const std::exception& e) {
                error_note = std::string(e.what());
            }
            pc_menu::forget_values(draft());
        };
        // The value as it was before the control ran; a write in this pass shows up in it on the
        // next call.
        const std::string value = pc_menu::file_value(draft(), key, player);
        const std::string help = pc_menu::row_help(*row);
        const std::string id = "##" + key;
        auto draw_control = [&](float w) {
            switch (kind.kind) {
                case RowKind::toggle:
                    if (ui::toggle(id.c_str(), value == "1")) write(value == "1" ? "0" : "1");
                    break;
                case RowKind::choice: {
                    std::vector<std::string> values = kind.values;
                    std::vector<std::string> labels;
                    // The names from the callback replace the catalog's words and serve as both
                    // stored value and label. Without a callback the catalog's words are used.
                    if (key == "audio_device" && callbacks.audio_device_names) {
                        values = labels = callbacks.audio_device_names();
                    } else {
                        for (const std::string& v : values) labels.push_back(pc_menu::value_label(key, v));
                    }
                    std::string v = value;
                    if (choice(id.c_str(), values, labels, v, w)) write(v);
                    // A chosen technique this PC lacks says so under the control.
                    if (key == "aa_mode" || key == "frame_generation") {
                        // The check looks at value, not at v, so after a new choice the line
                        // follows on the next call. An unavailable technique stays selected.
                        const MenuTechniqueStatus t = technique_status(value);
                        if (!t.available) {
                            ui::gap(5);
                            ui::text(pc_menu::not_running_line(pc_menu::value_label(key, value), t.reason).c_str(),
                                     ui::Font::Body, 12.5f, ui::palette().text_faint, w);
                        }
                    }
                    break;
                }
                case RowKind::integer:
                    if (std::string text; pc_menu::integer_control(id.c_str(), value, kind, w, text)) write(text);
                    break;
                case RowKind::real:
                    if (std::string text; pc_menu::real_control(id.c_str(), key, value, kind, w, text)) write(text);
                    break;
                case RowKind::list:
                case RowKind::text: {
                    char buf[256] = {};
                    // At most 255 bytes are copied, and the zeroed buffer supplies the terminator
                    // that strncpy leaves out for longer text.
                    std::strncpy(buf, value.c_str(), sizeof buf - 1);
                    ImGui::SetNextItemWidth(ui::px(w));
                    // Only Enter commits. Until then ImGui keeps the edited text while the field
                    // is active, although buf is filled from the draft on each call.
                    if (ImGui::InputText(id.c_str(), buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) {
                        if (kind.kind == RowKind::list) {
                            try {
                                // The draft is replaced only after the whole list has been taken
                                // in, so a bad third pair does not leave the first two applied.
                                PcSettings copy = draft();
                                pc_menu::set_crt_params(copy, buf);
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
        const std::string menu_key = pc_menu::menu_key_of(key);
        pc_menu::setting_row(
            menu_key.c_str(), pc_menu::row_label(*row), help,
            [&](float w) {
                push_field_style();
                draw_control(w);
                pop_field_style();
            },
            unavailable_reason(key));
    }
}

}  // namespace qel
