/*
 * Turns one frame's values and views into the frame-dependent volume parameters, in an order that
 * matters: the realm settled early and the view inverse computed later both feed the light shafts
 * at the end. Realm and floor fall back to guest RAM only in certain modes and only where the
 * frame gave none. A lookup that finds nothing leaves the earlier value standing.
 */
#include "runtime/renderer/lighting/plugs/volume_extras.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/lighting/rt_glue.h"
#include "runtime/scene/matrix.h"
#include "runtime/renderer/states/draw_state.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kFrontFogMode = 0x8008;

// The matrix is stored column by column, three values each, so out[1][3] reads m[10].
void rows_of(const scene::Mat34& m, float out[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m[std::size_t(3 * c + r)];
}

}  // namespace

void volume_extras(atmosphere::VolumeParams& out, const VolumeExtrasInput& in) {
    // `values` and `view` must be set, as both are dereferenced unchecked; only `previous_view`
    // and `frame` may be null.
    const FrameSceneValues& v = *in.values;
    const ViewState& view = *in.view;
    const ViewState& before = in.previous_view != nullptr ? *in.previous_view : view;
    const std::uint32_t mode = v.game_mode;

    // 1. The game's fog.
    float rgba[4];
    argb_to_rgba(v.fog_colour, rgba);
    std::copy(rgba, rgba + 3, out.fog_color);
    out.fog_on = in.fog_option && v.fog_switch != 0;
    std::copy(std::begin(v.fog_table), std::end(v.fog_table), out.fog_table);
    if (in.draw_distance > 0) {
        std::array<std::uint8_t, 64> table;
        std::copy(std::begin(v.fog_table), std::end(v.fog_table), table.begin());
        const std::array<float, 64> remapped = atmosphere::remap_fog_table(table, in.draw_distance, false);
        for (std::size_t i = 0; i < 64; ++i)
            out.fog_table[i] = std::uint8_t(std::clamp(int(remapped[i] + 0.5f), 0, 255));
    }

    // 2-3. Realm and floor; in gameplay the guest fills what the frame lacks.
    out.realm = in.realm;
    out.floor_known = in.floor_known;
    out.floor_y = v.floor_height;
    const bool front = mode == kFrontFogMode && in.front_fog && in.living_fog;
    // The front mode further down fills only the realm, never the floor.
    if (mode == 0x400Fu || (mode == 0x400Bu && in.living_fog)) {
        if (out.realm < 0) out.realm = frame_realm(in.ram);
        float floor_y = 0;
        if (!out.floor_known && rt_glue::hero_floor(in.ram, floor_y)) {
            out.floor_y = floor_y;
            out.floor_known = true;
        }
    } else if (front && out.realm < 0) {
        out.realm = frame_realm(in.ram);
    }

    // 4-5. The reference depth and the frame's time word.
    float depth = 0;
    if (in.frame != nullptr && rt_glue::reference_depth(in.frame->objects, depth)) out.ref_depth = depth;
    std::uint32_t word;
    static_assert(sizeof word == sizeof v.time);
    std::memcpy(&word, &v.time, sizeof word);
    out.frame_word = word;

    // 6-7. The previous projection and the transforms.
    out.viewp_prev[0] = before.x_scale;
    out.viewp_prev[1] = before.y_scale;
    out.viewp_prev[2] = before.x_centre + in.extension;
    out.viewp_prev[3] = before.y_centre;
    scene::Mat34 v2w{};  // all zero when the view is singular
    scene::mat_affine_inverse(view.view, v2w);
    rows_of(v2w, out.v2w);
    // Goes from this view to the world, then into the previous view; without a previous view the
    // product is the identity, give or take rounding.
    rows_of(scene::mat_concat(before.view, v2w), out.c2p);

    // 8. The light shafts.
    if (in.exact) {
        out.rays_mode = 0;
        return;
    }
    out.rays_mode = std::clamp(in.god_rays, 0, 2);
    if (in.god_rays <= 0) return;
    // Lets 0x400B and 0x400F through, since both give 0x400F with bit 4 set. The shafts' mode is
    // already stored by now, even when their aim is skipped.
    if ((mode | 4u) != 0x400Fu && !(mode == kFrontFogMode && in.front_fog)) return;
    const rt_glue::Shafts s = rt_glue::light_shafts(v.light, v2w, view.view, out.realm);
    std::copy(s.dir, s.dir + 3, out.ray_dir);
    std::copy(s.color, s.color + 3, out.ray_color);
    out.ray_intensity = s.intensity;
}

}  // namespace qel::scene_render
