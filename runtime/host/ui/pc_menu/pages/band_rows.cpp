// Band rows: the runs of rows a page draws from the settings descriptors,
// each with the menu's own label, help and entries: a graphics option as
// its option row, a word choice as a dropdown, a number as a slider over the
// descriptor's range in the row's format.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

bool pc_menu::unit_slider(const char* id, float& value, float low, float high, const char* format, float width) {
    ImGui::SetNextItemWidth(ui::px(width));
    bool changed = ImGui::SliderFloat(id, &value, low, high, format, ImGuiSliderFlags_AlwaysClamp);
    if (const int step = ui::nav_step(); step != 0 && !changed) {
        value = std::clamp(std::round(value) + float(step), low, high);
        changed = true;
    }
    return changed;
}

void PcMenu::Impl::band_rows(MenuBand band) {
    for (const SettingInfo* row : menu_band(band)) {
        const MenuRowText& m = row->menu_text;
        if (m.option > 0) {
            option_row(row->key);
            continue;
        }
        const std::string id = m.id != nullptr ? std::string(m.id) : std::string("##") + row->key;
        if (m.format != nullptr) {
            float PcSettings::*field = std::get<float PcSettings::*>(row->member);
            const float low = float(row->range.minimum), high = float(row->range.maximum);
            pc_menu::setting_row(
                row->key, menu_label(*row), m.help,
                [this, field, low, high, id, &m](float w) {
                    push_field_style();
                    if (pc_menu::unit_slider(id.c_str(), draft().*field, low, high, m.format, w))
                        pc_menu::forget_values(draft());
                    pop_field_style();
                },
                "");
            continue;
        }
        std::string PcSettings::*field = std::get<std::string PcSettings::*>(row->member);
        pc_menu::setting_row(
            row->key, menu_label(*row), m.help,
            [this, field, id, &m](float w) {
                std::vector<std::string> values, labels;
                for (const MenuChoice& c : m.choices) {
                    values.push_back(c.value);
                    labels.push_back(c.label);
                }
                push_field_style();
                choice(id.c_str(), values, labels, draft().*field, w);
                pop_field_style();
            },
            "");
    }
}

}  // namespace qel
