// The host side of the ray-traced lighting's frame glue: the frame's
// parameter block from the view, the frame and the renderer's options, the
// record-time level caps, the bounce and shadow options, the emitter
// classifier of the light sources, the ghosts of recently drawn objects, the
// churn count, the light hand-over to the water and volume passes, and the
// light shafts' direction. Recording the passes themselves (which needs the
// ray-traced lighting's GPU objects) is the renderer's; every decision it
// takes on the way is here.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/rt/geometry.h"
#include "runtime/rt/params.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rt_glue {

// The renderer's values that step into the frame's parameter block.
struct FrameInputs {
    int32_t rt_level = 2;
    int32_t gi_level = 0;
    int32_t pt_level = 0;
    bool pt_adapt = false;
    int32_t debug_view = 0;
    int32_t width = 0, height = 0;      // target size
    float game_width = 512;             // arcade pixels, 512 scaled to the aspect
    float extension = 0;                // widescreen extension in arcade pixels
    bool fill_band = false;
    float jitter[2] = {};
    float jitter_prev[2] = {};
    bool ray_reconstruction = false;
    int32_t shadow_lights = 4;
    int32_t reflection_option = 0;
    float view_scale = 0;               // the view's scale (1 when none above 0)
};

// The game window in target pixels (left, top, right, bottom).
std::array<int32_t, 4> game_window(const ViewState& view, int32_t W, int32_t H, float game_width, float ext,
                                   bool fill_band);

// Fills the view, frame and option fields of a default block (step 6).
void fill_params(rt::Params& p, const FrameInputs& in, const ViewState& view, const ViewState* previous,
                 const scene::SceneFrame& frame);

// Record-time caps of a dynamic resolution scale (never path tracing).
void cap_levels(rt::Params& p, bool dynamic_resolution, float scale, int32_t reflection_option);

// The bounce, translucent-shadow and ambient-occlusion options. Negative
// renderer options leave the level to `record`, the renderer record the
// renderer was built with; the ambient-occlusion switches are read by name.
struct BounceOptions {
    int32_t bounce_quality = -1;
    int32_t bounce_depth = -1;
    int32_t translucent_shadows = -1;
};
void apply_options(rt::Params& p, const BounceOptions& renderer, const RendererRecord& record, int32_t rt_level,
                   int32_t pt_level, int mood);

// The emitter classifier handed to the light sources: 1 a self-luminous
// texture, 2 a warm additive glow of a small object, 0 otherwise.
struct EmitterFacts {
    bool luminous = false;       // the texture's finish carries the luminous bit
    bool has_object = true;
    float radius = 0;
    bool has_mesh = false;
    uint8_t mesh_kind = 0;       // of the GPU mesh
    uint8_t blend_src = 4, blend_dst = 0;
    float mean[3] = {0.5f, 0.5f, 0.5f};
};
int classify_emitter(const EmitterFacts& f);

// One remembered object of the ghost table.
struct Ghost {
    const void* mesh = nullptr;
    scene::Mat34 transform = scene::kMatIdentity;  // model to world
    std::vector<rt::GeoRecord> records;            // the geometry records as instanced
    uint8_t mask = 0;
    uint8_t alpha = 0;
    uint64_t last_seen = 0;
    uint32_t still_frames = 0;
    uint32_t node = 0;                             // the guest node address, for the churn count
};
using GhostTable = std::unordered_map<uint64_t, Ghost>;

// The ghost pass: ages the table (erasing entries older than the mode's
// limit) and hands each entry that may cast shadows this frame to
// `add_instance` with its object-to-view transform. Returns the number added.
uint32_t ghost_pass(GhostTable& table, uint64_t frame_counter, int world_mode, float world_radius,
                    bool frame_has_world, const ViewState& view, const std::function<bool(const void*)>& has_blas,
                    const std::function<void(const Ghost&, const scene::Mat34&)>& add_instance);

// Sorts `current`, counts its symmetric difference with `previous`, then
// makes it the previous list and empties it.
uint32_t churn_update(std::vector<uint32_t>& current, std::vector<uint32_t>& previous, std::vector<uint32_t>& diff);

// The lights the water pass takes: the first 16 with positive intensity and
// range whose fourth reserved value is not above 0.5 (indices into lights).
std::vector<uint32_t> water_lights(const rt::Params& p);
// The lights the volume passes take: min(light_count, 24).
uint32_t volume_light_count(const rt::Params& p);

// The volumetric tier and contact-shadow mode of a frame.
int volume_tier(bool living_fog, int option, bool dynamic_resolution, float scale);
int contact_mode(int option, bool dynamic_resolution, float scale);

// The light shafts' direction (view space) and colour for a realm, from the
// key-light vector and the view's transforms.
struct Shafts {
    float dir[3] = {};
    float color[3] = {};
    float intensity = 0;
};
Shafts light_shafts(const float key_light[3], const scene::Mat34& v2w, const scene::Mat34& w2v, int realm);

// The mean floor height of the heroes in play (guest records 0x964 bytes
// apart from 0x21E3F0, active word 1 at +0xC8, a finite height at +0x38);
// false when none is.
bool hero_floor(const scene::GuestRam& ram, float& floor_y);
// The median view depth of the objects whose depth lies strictly between 1
// and 5,000; false when there is none.
bool reference_depth(const std::vector<scene::SceneObject>& objects, float& depth);

}  // namespace qel::scene_render::rt_glue
