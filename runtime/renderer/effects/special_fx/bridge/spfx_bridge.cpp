/*
 * Holds four independent helpers that keep no global state: option resolving, upload ring
 * allocation, a bounded walk up guest parent links, and the budget and merge of effect lights. The
 * two light functions belong together, as the number from spfx_rt_budget is meant to bound the
 * slots that spfx_merge_rt_light may fill or replace.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"

#include <algorithm>

namespace qel::spfx {
namespace {

// The limit leaves room for the parent word: 0x7FFFE4 + 0x18 + 4 is exactly 0x800000.
bool readable_node(std::uint32_t p) { return (p & 0x80000000u) != 0 && scene::GuestRam::offset(p) <= 0x7FFFE4u; }

}  // namespace

SpfxOptions spfx_resolve_options(const SpfxOptionFields& f, bool effects_switch, bool exact565,
                                 const RendererRecord& record) {
    SpfxOptions o;
    o.level = f.level < 0 ? int(record.special_fx.value.value_or(SpecialFxLevel{}).level) : f.level;
    o.flash = f.flash < 0 ? switch_on(record.special_fx_flash.value, true) : f.flash != 0;
    o.distortion = f.distortion < 0 ? switch_on(record.special_fx_distortion.value, true) : f.distortion != 0;
    o.reduced_motion = f.reduced_motion < 0 ? switch_on(record.reduced_motion.value, false) : f.reduced_motion != 0;
    o.level = std::clamp(o.level, 0, 2);
    // Comes after the clamp and overrides both the field and the record.
    if (!effects_switch || exact565) o.level = 0;
    // Reduced motion wins even over flash or distortion fields set explicitly to on.
    if (o.reduced_motion) o.flash = o.distortion = false;
    return o;
}

void* SlotUploadRing::allocate(std::uint32_t size, std::uint64_t* gpu_address) {
    if (mapped_ == nullptr) return nullptr;
    // Rounds up in 64 bits, so neither this nor the sum below can wrap. With 100 bytes used, a
    // 300-byte block starts at 256 and leaves used_ at 556. A refused request leaves used_
    // unchanged, so a smaller one may still fit.
    const std::uint64_t offset = (std::uint64_t{used_} + 255u) & ~std::uint64_t{255};
    if (offset + size > kSize) return nullptr;
    used_ = static_cast<std::uint32_t>(offset + size);
    if (gpu_address != nullptr) *gpu_address = gpu_ + offset;
    return mapped_ + offset;
}

bool spfx_node_matches(const scene::GuestRam& ram, std::uint32_t node, std::uint32_t parent,
                       std::span<const std::uint32_t> nodes) {
    std::uint32_t v = node;
    // The bound of 16 also ends the walk on a cyclic parent chain. A node of 0 matches nothing,
    // whatever its parent.
    for (int compared = 0; compared < 16 && v != 0; ++compared) {
        if (std::find(nodes.begin(), nodes.end(), v) != nodes.end()) return true;
        if (compared == 0) {
            // The first step takes the recorded parent, so the object's own node is never read
            // from guest memory.
            v = parent;
        } else {
            if (!readable_node(v)) return false;
            v = ram.u32(v + 0x18);
        }
        if (v != 0 && (v & 0x80000000u) == 0) return false;
    }
    return false;
}

unsigned spfx_rt_budget(int path_level, int rt_level0, int rt_level1) {
    static constexpr unsigned kPath[] = {0, 40, 72, 128};
    static constexpr unsigned kRt[] = {0, 4, 8, 16, 24};
    // A positive path level decides alone. Otherwise the higher of the two levels counts: 1 and 3
    // give 16 lights.
    if (path_level > 0) return std::min(kPath[std::min(path_level, 3)], 128u);
    return std::min(kRt[std::clamp(std::max(rt_level0, rt_level1), 0, 4)], 128u);
}

bool spfx_merge_rt_light(std::span<RtLightSlot> slots, std::uint32_t& count, unsigned budget, const RtLightSlot& light) {
    budget = std::min<unsigned>(budget, static_cast<unsigned>(slots.size()));
    auto write = [&](RtLightSlot& s) {
        // The slot is cleared before light is read, so light must not refer to a slot of this
        // span.
        std::memset(&s, 0, sizeof s);
        std::copy(light.pos, light.pos + 3, s.pos);
        s.range = light.range;
        std::copy(light.colour, light.colour + 3, s.colour);
        s.intensity = light.intensity;
    };
    if (count < budget) {
        write(slots[count++]);
        return true;
    }
    if (budget == 0) return false;
    std::size_t weakest = 0;
    float weakest_w = 0;
    for (std::size_t i = 0; i < budget; ++i) {
        const RtLightSlot& s = slots[i];
        // A slot with strongest colour 0.5 and intensity 4 weighs 2, so a new light needs an
        // intensity above 2 to replace it. On equal weights the earlier slot is chosen.
        const float w = std::max({s.colour[0], s.colour[1], s.colour[2]}) * s.intensity;
        if (i == 0 || w < weakest_w) weakest = i, weakest_w = w;
    }
    if (!(weakest_w < light.intensity)) return false;
    write(slots[weakest]);
    return true;
}

}  // namespace qel::spfx
