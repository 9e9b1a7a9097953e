// The renderer's side of the special effects engine, the parts that need no
// GPU: the effect options (level, flash, distortion, reduced motion), the
// per-frame upload ring's bump allocator, the
// match of scene objects to guest nodes through their parents, and the
// hand-over of flagged effect lights to the ray-traced lighting.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/scene/guest_ram.h"

namespace qel::spfx {

struct SpfxOptions {
    int level = 0;  // 0 off, 1 standard, 2 high
    bool flash = true;
    bool distortion = true;
    bool reduced_motion = false;
};

// A negative field lets the renderer record decide (its level, its
// switches: flash and distortion on, reduced motion off when unset).
struct SpfxOptionFields {
    int level = -1, flash = -1, distortion = -1, reduced_motion = -1;
};
SpfxOptions spfx_resolve_options(const SpfxOptionFields& fields, bool effects_switch, bool exact565,
                                 const RendererRecord& record);

// The bump allocator of one frame slot's upload ring: 256-byte aligned
// blocks, nothing handed out past the ring's end.
class SlotUploadRing {
public:
    static constexpr std::uint32_t kSize = 1u << 20;
    SlotUploadRing(std::uint8_t* mapped, std::uint64_t gpu_base) : mapped_(mapped), gpu_(gpu_base) {}
    // The block's mapped pointer (and GPU address), or null when it does not fit.
    void* allocate(std::uint32_t size, std::uint64_t* gpu_address);
    void reset() { used_ = 0; }
    std::uint32_t used() const { return used_; }

private:
    std::uint8_t* mapped_;
    std::uint64_t gpu_;
    std::uint32_t used_ = 0;
};

// Whether an object's node or one of its ancestors (16 nodes compared in
// all: the node, its recorded parent, then the words at +0x18) is listed.
bool spfx_node_matches(const scene::GuestRam& ram, std::uint32_t node, std::uint32_t parent,
                       std::span<const std::uint32_t> nodes);

// One dynamic light slot of the ray-traced lighting parameters (48 bytes).
struct RtLightSlot {
    float pos[3];
    float range;
    float reserved[4];
    float colour[3];
    float intensity;
};
static_assert(sizeof(RtLightSlot) == 48);

// How many dynamic lights the effect lights may fill.
unsigned spfx_rt_budget(int path_level, int rt_level0, int rt_level1);
// Appends a light while under the budget, else replaces the weakest of the
// first `budget` slots when it is weaker than the new light's intensity.
// Returns whether the light was written.
bool spfx_merge_rt_light(std::span<RtLightSlot> slots, std::uint32_t& count, unsigned budget, const RtLightSlot& light);

}  // namespace qel::spfx
