// The small readers of the scene source's switch words and of its HUD:
// the HUD words, the common flag and number forms of the switches, and the
// internal render size of a size.
#pragma once

#include "runtime/platform/options/renderer_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::scene_source {

constexpr float kAspect43 = 4.0f / 3.0f;
// Aspects above this (4/3 + 0.01) count as a wide scene.
constexpr float kWideAspect = 1.3433334f;

// The HUD the settings ask for, and what the plan and the picture take of it.
struct HudChoice {
    HudStyle style = HudStyle::high_res;
    HudScale scale = HudScale::fit;
    HudFilter filter = HudFilter::sharp;
    bool operator==(const HudChoice&) const = default;
};
struct HudWords {
    std::uint32_t style = 0;  // 0 default, 1 original, 2 inline
    bool integer = false;
    bool nearest = false;
};
HudWords hud_words(const HudChoice& hud);

// Unset or empty: `fallback`; else the number (strtod) is not 0.
bool flag_value(const char* text, bool fallback);
bool flag_value(const std::optional<std::string>& text, bool fallback);
// Unset or empty: `fallback`; else strtod.
double number_value(const char* text, double fallback);
double number_value(const std::optional<std::string>& text, double fallback);

// The internal render size on a `width` by `height` scene rectangle of
// `aspect`: a size in pixels when it matches the aspect, a multiple 1..8 for
// 384 lines each; anything else (and "match") keeps the size.
std::pair<std::uint32_t, std::uint32_t> scene_render_size(const InternalScale& size, std::uint32_t width,
                                                          std::uint32_t height, float aspect);

}  // namespace qel::scene_source
