// The table of graphics options, made from the settings descriptors.
#include "runtime/settings/graphics_options.h"

#include <algorithm>

#include "runtime/settings/settings_catalog.h"

namespace qel {

const std::vector<GraphicsOption>& graphics_options() {
    // The settings descriptors that carry a graphics option number, in that
    // number's order; the menu's label, help and choices are theirs.
    static const std::vector<GraphicsOption> options = [] {
        std::vector<const SettingInfo*> rows;
        for (const SettingInfo& row : setting_descriptors())
            if (row.menu_text.option > 0) rows.push_back(&row);
        std::sort(rows.begin(), rows.end(), [](const SettingInfo* a, const SettingInfo* b) {
            return a->menu_text.option < b->menu_text.option;
        });
        std::vector<GraphicsOption> out;
        for (const SettingInfo* row : rows) {
            const MenuRowText& m = row->menu_text;
            GraphicsOption o{row->key,
                             m.group,
                             menu_label(*row),
                             m.help,
                             std::get<std::string PcSettings::*>(row->member),
                             m.ray_tracing ? GraphicsOption::needs_ray_tracing : GraphicsOption::standard,
                             0,
                             {},
                             nullptr};
            for (const MenuChoice& c : m.choices) o.choices.push_back({c.value, c.label, c.cost});
            // A default other than the first choice is named.
            if (o.choices.empty() || o.choices.front().value != row->default_value) o.default_value = row->default_value;
            out.push_back(std::move(o));
        }
        return out;
    }();
    return options;
}

const GraphicsOption* find_graphics_option(const std::string& key) {
    for (const GraphicsOption& o : graphics_options())
        if (key == o.key) return &o;
    return nullptr;
}

std::string option_default(const GraphicsOption& option) {
    if (option.default_value != nullptr) return option.default_value;
    return option.choices.empty() ? std::string() : option.choices.front().value;
}

}  // namespace qel
