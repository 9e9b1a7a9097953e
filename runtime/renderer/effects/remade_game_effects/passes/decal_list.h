// The decals of one frame's decal pass: the pool's decals that lie in front
// of the camera, within reach and on screen, nearest first up to the
// level's cap, each faded by its life and its distance and packed as the
// decal shader reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"

namespace qel::effects {

// The CPU image of the decal shader's Decal record (112 bytes).
struct FxDecalGpu {
    float c[4];    // view-space box centre; kind
    float ax[4];   // view-space pattern x axis; radius
    float ay[4];   // view-space world up; half height
    float az[4];   // view-space pattern z axis; radius
    float col[4];  // tint; opacity x life fade x distance fade
    float prm[4];  // seed fraction; age 0..1; glow; wet
    float ext[4];  // 1; flip; centre to ground point along up; 0
};
static_assert(sizeof(FxDecalGpu) == 112);

struct DecalView {
    float world_to_view[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float x_scale = 1, x_centre = 320, wide_offset = 0, game_width = 640;
    float near = 1;  // not above 0: 1
};

// The distances and cap of a decals level (1 or 2).
struct DecalReach {
    float fade_start, fade_length, maximum;
    std::size_t cap;
};
DecalReach decal_reach(int decals_level);

// The decal in the shader's form (col.w left at the opacity).
FxDecalGpu pack_decal(const DecalDesc& d, const DecalView& view, float now);

struct DecalListStats {
    std::size_t visible = 0;
    float nearest = 0;
};
// The frame's list (empty for decals level 0).
std::vector<FxDecalGpu> decal_list(const DecalPool& pool, const DecalView& view, int decals_level, float now,
                                   DecalListStats* stats = nullptr);

}  // namespace qel::effects
