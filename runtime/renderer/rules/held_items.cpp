/*
 * Finds the items held by the four players in guest RAM, then works out where an item glows and in
 * what colour. held_item_glow joins the two mesh rules: the tip is looked for first, and the
 * colour is worked out only once a tip exists. Nothing is stored between calls, so each result
 * follows from the arguments alone.
 */
#include "runtime/renderer/rules/held_items.h"

#include <algorithm>

namespace qel::scene_render::rules {

int collect_hero_held_items(const scene::GuestRam& ram, HeroHeldItem* items) {
    int n = 0;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const std::uint32_t record = hero_record::kFirst + hero_record::kStride * p;
        if (ram.u32(record + hero_record::kActive) != 1) continue;
        const std::uint32_t w = ram.u32(record + hero_record::kItemFlags);
        const std::uint32_t primary = ram.u32(record + hero_record::kPrimaryItem);
        const std::uint32_t secondary = ram.u32(record + hero_record::kSecondaryItem);
        // The primary item is written before the secondary, and a player adds at most one of each,
        // which is why room for eight entries is enough.
        if (primary != 0) items[n++] = {primary, 1, std::uint8_t(w & 0xF), p};
        if (secondary == 0) continue;
        // Low bits 111 give kind 3 and low bits 10 give kind 2, so flags 0xE become kind 2 with
        // bits 14. With other flags the secondary item is left out even though its node is set.
        if ((w & 7) == 7)
            items[n++] = {secondary, 3, std::uint8_t(w & 0xF), p};
        else if ((w & 3) == 2)
            items[n++] = {secondary, 2, std::uint8_t(w & 0xE), p};
    }
    return n;
}

bool hero_held_local_tip(const scene::Mesh& mesh, const HeroHeldItem& item, float tip[3], float& radius) {
    const std::size_t n = mesh.positions.size() / 3;
    if (n < 3) return false;
    // The box starts inside out so that the first vertex replaces both ends on each axis.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.positions[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.positions[3 * i + a]);
        }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const float cx = (lo[0] + hi[0]) * 0.5f, cy = (lo[1] + hi[1]) * 0.5f, mid_z = (lo[2] + hi[2]) * 0.5f;
    if (item.kind == 2) {
        // This rejection comes before anything is written, so the caller's tip and radius stay as
        // they were.
        if (item.bits == 2 && dx < 0.5f && dy < 0.5f) return false;
        tip[0] = cx;
        tip[1] = cy;
        // The tip sits 14% of the depth below the top: z from 0 to 2 gives 1.72, with a radius of
        // 0.7 if the item is narrower than that.
        tip[2] = hi[2] - 0.14f * dz;
        radius = std::max({0.6f, 0.35f * dz, dx, dy});
    } else if (item.kind == 3) {
        tip[0] = cx;
        tip[1] = hi[1] - 0.34f * dy;
        tip[2] = mid_z;
        radius = std::max({0.7f, dx, dy});
    } else {
        tip[0] = cx;
        tip[1] = cy;
        tip[2] = mid_z;
        radius = std::max({0.8f, dx, dy, dz});
    }
    return true;
}

namespace {
void set(float rgb[3], float r, float g, float b) {
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}
}  // namespace

void hero_held_color(const scene::SceneObject& object, const std::vector<HeldBatch>& batches,
                     const HeroHeldItem& item, const HeldTextureLookup& texture, float rgb[3]) {
    // Bits 6 and 14 both pass. The fixed colours return before any texture is looked up.
    if (item.kind == 2 && (item.bits | 8) == 14) return set(rgb, 0.24f, 1.0f, 0.44f);
    if (item.kind == 3) return set(rgb, 1.0f, 0.54f, 0.14f);
    const std::uint32_t override_id = object.extra_texture;
    const std::int16_t selector = object.node_2c;
    float best = 0;
    bool found = false;
    for (const HeldBatch& batch : batches) {
        std::uint32_t id = batch.texture;
        // A batch without a texture never takes the override. A selector below -1 applies it to
        // all the others; any other selector must equal the low 16 bits of the batch's id.
        if (override_id != 0 && id != 0xFFFFFFFFu && (selector < -1 || selector == std::int16_t(id & 0xFFFF)))
            id = override_id;
        if (id == 0xFFFFFFFFu) continue;
        const HeldTexture tex = texture(id);
        if (!tex.valid) continue;
        const float r = tex.weighted_color[0], g = tex.weighted_color[1], b = tex.weighted_color[2];
        const float m = std::max({r, g, b});
        // Written as a negation so that NaN is dropped too; what passes is above zero and can be
        // divided by.
        if (!(m > 0.22f)) continue;
        // Saturation counts as well as brightness: (0.8, 0.4, 0.4) scores 0.68, while pure white
        // scores 0.35. On a tie the earlier batch stays.
        const float score = m * ((m - std::min({r, g, b})) / m + 0.35f);
        if (score > best) {
            best = score;
            found = true;
            set(rgb, r / m, g / m, b / m);
        }
    }
    if (found) return;
    if (item.kind == 2) return item.bits == 10 ? set(rgb, 0.88f, 0.78f, 1.0f) : set(rgb, 1.0f, 0.82f, 0.42f);
    set(rgb, 0.68f, 0.5f, 1.0f);
}

HeldGlow held_item_glow(const scene::SceneObject& object, const scene::Mesh& mesh, const std::vector<HeldBatch>& batches,
                        const HeroHeldItem& item, const HeldTextureLookup& texture) {
    HeldGlow g;
    float radius = g.radius;
    if (!hero_held_local_tip(mesh, item, g.tip, radius)) return g;
    g.tip_found = true;
    g.radius = radius;
    hero_held_color(object, batches, item, texture, g.rgb);
    return g;
}

}  // namespace qel::scene_render::rules
