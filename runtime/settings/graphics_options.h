// Graphics options of the menu's enhancements page, as the settings code
// reads them: key, member, ray-tracing mark, choices with their GPU cost
// classes and display labels, and fallback.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct OptionChoice {
    std::string value;
    int cost = 0;  // GPU cost class: 0 none, 1 low, 2 medium, 3 high
    std::string label;  // what the option's dropdown and its preview pictures show
};

struct GraphicsOption {
    enum Kind : int { standard = 1, needs_ray_tracing = 2 };

    const char* key;
    std::string PcSettings::*member;
    Kind kind;
    std::vector<OptionChoice> choices;  // lowest setting first
    std::string fallback;               // value without ray tracing; empty: the first choice
};

// Built once on first use; never changes afterwards.
const std::vector<GraphicsOption>& graphics_options();

}  // namespace qel
