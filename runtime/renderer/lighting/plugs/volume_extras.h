// The part of the volume passes' parameters that comes from the frame
// rather than from the lighting's block: the game's fog (its table refitted
// for the draw distance), the realm and floor, the reference depth, the
// previous projection, the camera-to-previous and view-to-world transforms
// and the light shafts. The contact shadows and the fog take them with or
// without ray tracing.
#pragma once

#include <cstdint>

#include "runtime/renderer/atmosphere/fog_types.h"
#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct VolumeExtrasInput {
    const scene::SceneFrame* frame = nullptr;
    const FrameSceneValues* values = nullptr;
    const ViewState* view = nullptr;
    const ViewState* previous_view = nullptr;  // null: the frame's own view
    scene::GuestRam ram;
    int32_t realm = -1;           // the frame's realm number (negative: none)
    bool floor_known = false;     // the frame's floor byte
    float extension = 0;          // widescreen extension per side, arcade pixels
    bool fog_option = true;       // the renderer's fog option
    int draw_distance = 0;        // the resolved draw-distance level, 0..2
    bool living_fog = false;      // fog not unavailable, option above 0, enhancements on, not exact
    bool front_fog = true;        // the front fog switch
    bool exact = false;           // the exact arcade mode
    int god_rays = 0;             // the renderer's light-shaft option
};

// Overwrites the frame-derived fields of `out`; every other field keeps
// what the caller set (ray_dir and ray_color too, when the shafts are not
// aimed this frame).
void volume_extras(atmosphere::VolumeParams& out, const VolumeExtrasInput& in);

}  // namespace qel::scene_render
