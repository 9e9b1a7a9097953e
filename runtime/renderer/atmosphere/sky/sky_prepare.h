// The sky's per-frame decisions on the host: the frame's focus depth and
// volumetric fog far plane, whether the half-resolution clouds are marched
// (the slab under the playfield, or the high layer while the sky was seen
// within the last 45 frames), the cloud march's constants with the previous
// marched camera for reprojection, and the one cloud-bowl object the sky
// replaces on the sky decks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/renderer/atmosphere/sky/sky_constants.h"

namespace qel::atmosphere {

// The players' view depth: the centroid's depth when strictly between 1 and
// 4000, else the median object depth when above 0, else 30.
float sky_focus_depth(std::optional<float> centroid_depth, float ref_depth);

struct SkyFogFarInputs {
    bool volume_runs = false;   // the ray-traced volume runs this frame
    int volumetric = 0;         // the render options' volumetric level
    bool dynamic_resolution = false;
    float resolution_scale = 1;
    float ref_depth = 0, focus = 30, near_z = 1;
};
float sky_fog_far(const SkyFogFarInputs& in);

// QEL_SCENE_SKY_CLOUD_STEPS: atoi clamped to 2..12; 4 when unset or empty.
int sky_cloud_steps(const char* text);

// The cloud march's constant block, five float4 rows after three.
struct SkyCloudConstants {
    F4 pw2v[3];
    F4 pviewp, pmisc, hsize, cmisc;
};

// What prepare decides for one frame.
struct SkyPrepared {
    SkyConstants constants;
    const SkyRealm* realm = nullptr;
    bool deck_mode = false;
    bool slab = false, sky_pixels = false, clouds_now = false;
    SkyCloudConstants cloud{};
};

// The sky's frame-to-frame state on the host.
class SkyPlanner {
public:
    SkyPlanner(int level, std::uint32_t width, std::uint32_t height, bool cloud_half, int cloud_steps = 4);
    SkyPrepared prepare(const SkyFrame& frame, const SkyOptions& options = sky_options());
    // After the frame's clouds were recorded (or not, when !clouds_now).
    void clouds_recorded(const SkyPrepared& p);
    // A scene change: no history, no hold.
    void scene_changed();
    int hold() const { return hold_; }
    bool history_valid() const { return history_valid_; }
    static constexpr int kHoldFrames = 45;

private:
    SkyCloudConstants cloud_constants(const SkyConstants& now);

    int level_;
    std::uint32_t width_, height_;
    bool cloud_half_;
    int cloud_steps_;
    int hold_ = 0;
    std::uint32_t frame_counter_ = 0;
    bool history_valid_ = false, marched_last_frame_ = false;
    SkyConstants last_marched_{};
};

// The inverse of an affine view-to-world transform (rows: world.k =
// row k . view + row k.w): zero rotation when the determinant is at most
// 1e-12 in magnitude.
std::array<F4, 3> invert_affine(const F4 rows[3]);

// The object the sky replaces: the dark cloud-bowl ring of the sky decks.
struct SkySkipInputs {
    bool prepared = false, translucent = false, deck_mode = false, void_known = false, bowl_off = false;
    std::uint8_t mesh_kind = 0;
    std::uint32_t flags = 0;
    std::int32_t realm = -1, level = 0;
    float floor_y = 0, void_y = 0, focus = 30;
    float horizontal_extent = 0;  // larger world span in x or z of its vertices; 0 without vertices
    bool has_vertices = false;
};
bool sky_skips_object(const SkySkipInputs& in);

// The larger span in world x or z of 12-byte vertex positions taken through
// an object's 3 x 4 transform rows.
float horizontal_extent(std::span<const float> positions, const float rows[12]);

}  // namespace qel::atmosphere
