// The graphics options of the enhancements page: every option that changes
// how the native scene, its effects or the title screen look, with its
// settings key and member, group, menu label and help, whether it needs
// hardware ray tracing, how a change takes effect, its choices with their
// GPU cost classes, and its default. The settings descriptors carry them.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

struct OptionChoice {
    std::string value;  // stored in the settings member and the settings file
    std::string label;  // what the option's dropdown and its preview pictures show
    int cost = 0;       // GPU cost class: 0 none, 1 low, 2 medium, 3 high
};

struct GraphicsOption {
    enum Needs : int { standard = 1, needs_ray_tracing = 2 };

    const char* key;    // settings key, unique in the table; also the member's name
    const char* group;  // "upscaling", "lighting", "materials" or "effects"
    const char* label;
    const char* help;
    std::string PcSettings::*member;
    Needs needs;
    // How a change takes effect: 0 leaves it to the key (the menu's apply
    // timing), 1 at the next start of the game, any other value in play.
    int applies;
    std::vector<OptionChoice> choices;  // in dropdown order; the last is the top choice
    const char* default_value;          // null: the first choice's value
};

// The options: the settings descriptors with a graphics option number, in
// that number's order (their menu texts give label, help and choices);
// built once on first use, never changed afterwards.
const std::vector<GraphicsOption>& graphics_options();
// The option of `key`, or null.
const GraphicsOption* find_graphics_option(const std::string& key);
// The option's default value (its first choice's when it names none).
std::string option_default(const GraphicsOption& option);

}  // namespace qel
