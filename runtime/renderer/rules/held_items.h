// What the heroes hold: the held items of the four player records in guest
// RAM, the glowing tip of an item in its own mesh, and the colour of its
// glow. The lighting and the weapon-tip effects ask; nothing is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

struct HeroHeldItem {
    std::uint32_t node = 0;   // guest node of the held item's scene object
    std::uint8_t kind = 0;    // 1 primary item; 2 or 3 secondary item
    std::uint8_t bits = 0;    // the player's item flags, masked
    std::uint8_t player = 0;  // 0 to 3
};

// Player records in guest RAM.
namespace hero_record {
constexpr std::uint32_t kFirst = 0x21E3F0;
constexpr std::uint32_t kStride = 0x964;
constexpr std::uint32_t kItemFlags = 8;
constexpr std::uint32_t kActive = 0xC8;
constexpr std::uint32_t kPrimaryItem = 0x630;
constexpr std::uint32_t kSecondaryItem = 0x638;
}  // namespace hero_record

// Fills `items` (room for 8) and answers how many were written.
int collect_hero_held_items(const scene::GuestRam& ram, HeroHeldItem* items);

// The tip in the mesh's coordinates and a glow radius; false when the item
// has no usable tip (`radius` is written on every true answer).
bool hero_held_local_tip(const scene::Mesh& mesh, const HeroHeldItem& item, float tip[3], float& radius);

// One batch of the item's GPU mesh, as the colour rule sees it.
struct HeldBatch {
    std::uint32_t texture = 0xFFFFFFFFu;
};
// A texture's installed state and weighted colour.
struct HeldTexture {
    bool valid = false;
    float weighted_color[3] = {0, 0, 0};
};
using HeldTextureLookup = std::function<HeldTexture(std::uint32_t id)>;

// The glow colour (0 to 1) of a held item drawn with this object and these
// batches; `texture` resolves a texture id the way the texture cache does.
void hero_held_color(const scene::SceneObject& object, const std::vector<HeldBatch>& batches,
                     const HeroHeldItem& item, const HeldTextureLookup& texture, float rgb[3]);

// A held item drawn with this object and these batches: its tip in the
// mesh's coordinates with its glow radius (0.8 unless the tip rule gives
// one) and its glow colour, both only when the tip is found.
struct HeldGlow {
    bool tip_found = false;
    float tip[3] = {};
    float radius = 0.8f;
    float rgb[3] = {};
};
HeldGlow held_item_glow(const scene::SceneObject& object, const scene::Mesh& mesh, const std::vector<HeldBatch>& batches,
                        const HeroHeldItem& item, const HeldTextureLookup& texture);

}  // namespace qel::scene_render::rules
