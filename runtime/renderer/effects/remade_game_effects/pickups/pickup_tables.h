// The three tables that decide each pickup effect's look: the style rows
// (one per effect kind of the pickup shader), the model effects placed on a
// prop model by item name, and the glint colours by item name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qel::effects {

struct PickupStyle {
    const char* name;
    float size;    // radius = size x the item's largest extent
    float height;  // centre this fraction of the item's height above its bottom
    bool keep;     // the game's own draw stays and the effect goes over it
    float first[3];
    float second[3];
    float pool;    // light pool strength
};

struct PickupModelFx {
    const char* name;  // the item name the row serves
    std::uint32_t kind;  // a style row 17 to 23
    std::uint32_t variant;
    float height;  // the origin this far up the prop model's height
    float size;    // radius = size x the placed model's largest axis length
    float first[3];
    float second[3];
};

struct PickupSparkle {
    const char* name;
    float first[3];
    float second[3];
    float variant;  // 0 keys, 1 food, 2 potions, 3 power-up icons, 4 the realm boss key
};

constexpr std::uint32_t kPickupKinds = 24;
constexpr std::uint32_t kPickupGlint = 16;
constexpr std::uint32_t kPickupTreasure = 15;

// Row `index`; 24 and above give row 0.
const PickupStyle& pickup_fx_style(std::uint32_t index);
std::span<const PickupModelFx> model_fx_table();
std::span<const PickupSparkle> sparkle_fx_table();

// Rows by exact item name, or -1.
int model_fx_row(std::string_view name);
int sparkle_fx_row(std::string_view name);

}  // namespace qel::effects
