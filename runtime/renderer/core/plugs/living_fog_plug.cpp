// The living fog in the frame: made once with the shader family (the froxel
// passes on a device that computes, in the heap block from kFogSlotBase;
// the full-screen fog pass otherwise), then each frame after the contact
// shadows: the frame's volume record from the view and the captured frame,
// the fog's frame state from the frame's records, and its passes over the
// scene colour while the scene depth is read through its shader view. A
// frame with nothing in it to fog drops the fog's history, so that the next
// frame with objects starts afresh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "runtime/renderer/atmosphere/screen_space_volume.h"
#include "runtime/renderer/core/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

constexpr std::uint32_t kRealmWord = 0x21CE90;
// Record k starts at kHeroRecords + k * kHeroStride, so record 1 is at 0x21ED54.
constexpr std::uint32_t kHeroRecords = 0x21E3F0, kHeroStride = 0x964;

// The view-to-world rows of a view (its camera transform).
void view_to_world_rows(const ViewState& v, float out[3][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = v.camera[std::size_t(3 * c + r)];
        out[r][3] = v.camera[std::size_t(9 + r)];
    }
}

}  // namespace

// -1 stands for no realm. The compare is unsigned, so a word of 0xFFFFFFFF is also refused rather
// than passed on as a negative number.
std::int32_t frame_realm(const scene::GuestRam& ram) {
    if (ram.base == nullptr) return -1;
    const std::uint32_t w = ram.u32(kRealmWord);
    return w < 256 ? std::int32_t(w) : -1;
}

// Completes a volume record that screen_space_fog_volume has already built. The request, its frame
// and the scratch vector must be set, as none is checked here.
void frame_volume_extras(atmosphere::VolumeParams& vp, const FrameExtrasInput& in) {
    const FrameRequest& req = *in.request;
    const FrameSceneValues& v = req.values;
    const std::uint32_t c = v.fog_colour;
    // The colour is packed as 0xRRGGBB: 0x336699 becomes 0.2, 0.4, 0.6.
    vp.fog_color[0] = float((c >> 16) & 255u) / 255.0f;
    vp.fog_color[1] = float((c >> 8) & 255u) / 255.0f;
    vp.fog_color[2] = float(c & 255u) / 255.0f;
    vp.fog_on = in.fog_option && v.fog_switch != 0;
    std::copy(v.fog_table, v.fog_table + 64, vp.fog_table);
    vp.realm = -1;
    vp.floor_known = false;
    // The captured floor height is the fallback; floor_known turns true only when hero heights
    // replace it below.
    vp.floor_y = v.floor_height;
    const std::uint32_t mode = v.game_mode;
    // In other modes the realm stays -1 and no hero is read. The 0x8008 mode gets a realm but
    // keeps the fallback floor.
    if (mode == kModeLevelAlt || (mode == kModeLevel && in.fog_conditions) || (mode == 0x8008 && in.front_fog)) {
        vp.realm = frame_realm(req.ram);
        if (mode != 0x8008 && req.ram.base != nullptr) {
            float sum = 0;
            int n = 0;
            for (std::uint32_t k = 0; k < 4; ++k) {
                const std::uint32_t rec = kHeroRecords + kHeroStride * k;
                // Only records whose word at 0xC8 is 1 count towards the mean. Heights of 2 and 4
                // give a floor of 3; a height that is not finite is skipped, since one NaN would
                // spoil the whole sum.
                if (req.ram.u32(rec + 0xC8) != 1) continue;
                const float y = req.ram.f32(rec + 0x38);
                if (!std::isfinite(y)) continue;
                sum += y;
                ++n;
            }
            if (n > 0) {
                vp.floor_y = sum / float(n);
                vp.floor_known = true;
            }
        }
    }
    // The median view depth of the objects between 1 and 5000.
    std::vector<float>& depths = *in.scratch;
    depths.clear();
    for (const scene::SceneObject& o : req.frame->objects)
        if (o.view[11] > 1.0f && o.view[11] < 5000.0f) depths.push_back(o.view[11]);
    // With no object in range ref_depth keeps the value it came in with. Otherwise nth_element
    // places just the middle entry without a full sort; for an even count that is the upper of the
    // two, so depths 10, 20, 30, 40 give 30.
    if (!depths.empty()) {
        const auto mid = depths.begin() + std::ptrdiff_t(depths.size() / 2);
        std::nth_element(depths.begin(), mid, depths.end());
        vp.ref_depth = *mid;
    }
    std::uint32_t word = 0;
    static_assert(sizeof word == sizeof v.time);
    // The bits of the time are copied, not its value converted: 1.0f arrives as 0x3F800000.
    std::memcpy(&word, &v.time, sizeof word);
    vp.frame_word = word;
    // Without a previous view the current one stands in, so the reprojection below sees no camera
    // movement.
    const ViewState& prev = req.previous_view != nullptr ? *req.previous_view : req.view;
    vp.viewp_prev[0] = prev.x_scale;
    vp.viewp_prev[1] = prev.y_scale;
    vp.viewp_prev[2] = prev.x_centre + in.side_margin;
    vp.viewp_prev[3] = prev.y_centre;
    view_to_world_rows(req.view, vp.v2w);
    // The previous world-to-view after this view-to-world.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            // The rows of v2w have an implied last row of 0 0 0 1, so the previous view's
            // translation enters only column 3.
            float s = k == 3 ? prev.view[std::size_t(9 + r)] : 0.0f;
            for (int j = 0; j < 3; ++j) s += prev.view[std::size_t(3 * j + r)] * vp.v2w[j][k];
            vp.c2p[r][k] = s;
        }
    }
    vp.rays_mode = 0;  // no light shafts without ray tracing
}

atmosphere::ScreenSpaceView SceneRenderer::Impl::screen_space_view(const FrameRequest& req) const {
    const ViewState& v = req.view;
    atmosphere::ScreenSpaceView view;
    view.width = options.width;
    view.height = options.height;
    view.game_width = levels.game_width;
    // The extra width on each side of a 512-wide picture: a game width of 640 gives 64.
    view.ext = (levels.game_width - 512.0f) * 0.5f;
    view.widescreen = levels.game_width > 512.0f;
    view.x0 = v.clip_left;
    view.x1 = v.clip_right;
    view.y0 = v.clip_bottom;
    view.y1 = v.clip_top;
    view.fx = v.x_scale;
    view.fy = v.y_scale;
    view.cx = v.x_centre;
    view.cy = v.y_centre;
    view.near_value = v.near_value;
    for (int c = 0; c < 3; ++c) view.key_light[c] = req.values.light[c];
    view.key_intensity = req.values.light[3];
    for (int c = 0; c < 4; ++c) view.shade[c] = req.values.shadeg[c];
    // The view matrix is stored axis by axis and view_rot row by row, so view_rot[1] takes
    // view[3].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.view_rot[3 * r + c] = v.view[std::size_t(3 * c + r)];
    return view;
}

// The shared state is made before the options are tested, so it exists even with the fog switched
// off. At most one of the two pass objects is created, and the per-frame code picks its path by
// which pointer is set.
void SceneRenderer::Impl::init_living_fog(const gpu::ShaderCache& cache) {
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    AtmosphereState& a = *atmosphere_state;
    if (options.living_fog <= 0 || options.exact565 != 0 || options.effects == 0) return;
    try {
        a.fog = std::make_unique<atmosphere::LivingFog>(nullptr);
        // Ray tracing support is the test for the froxel path; a device without it gets the
        // full-screen pass.
        if (device->ray_tracing() != nullptr)
            a.fog_compute = std::make_unique<atmosphere::FogCompute>(*device, cache, options.width, options.height,
                                                                      kFogSlotBase);
        else
            a.fog_passes = std::make_unique<atmosphere::FogPasses>(*device, cache, options.width, options.height, 0,
                                                                    gpu::Format::r8g8b8a8_unorm, samples);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene renderer: living fog not available: %s\n", e.what());
        // Whichever constructor threw, all three pointers end up empty. living_fog_screen_space
        // then returns at its first test and the renderer runs on without fog.
        a.fog.reset();
        a.fog_compute.reset();
        a.fog_passes.reset();
    }
}

void SceneRenderer::Impl::drop_fog_history() {
    if (!atmosphere_state) return;
    AtmosphereState& a = *atmosphere_state;
    if (a.fog_compute) a.fog_compute->builder().drop_history();
    if (a.fog_passes) a.fog_passes->builder().drop_history();
    ++a.fog_history_drops;
}

// Returns true only if the fog passes ran. The early returns come before anything is recorded, so
// they leave the command list and its bindings untouched.
bool SceneRenderer::Impl::living_fog_screen_space(const FrameRequest& req) {
    if (!atmosphere_state || !atmosphere_state->fog) return false;
    AtmosphereState& a = *atmosphere_state;
    atmosphere::LivingFog& fog = *a.fog;
    const std::uint32_t mode = req.values.game_mode;
    if (fog.unavailable() || options.exact565 != 0 || options.effects == 0) return false;
    // Bit 2 is cleared before the compare, so setting it does not change the outcome; front-end
    // modes pass through front_state instead.
    if ((mode & ~4u) != kModeLevel && !fog.front_state(mode)) return false;
    if (req.frame->objects.empty()) {
        drop_fog_history();
        return false;
    }
    // The volume record of the frame.
    atmosphere::ScreenSpaceView view = screen_space_view(req);
    view.jitter[0] = a.jitter[0];
    view.jitter[1] = a.jitter[1];
    a.radii.clear();
    for (const scene::SceneObject& o : req.frame->objects) a.radii.push_back(o.model_04);
    std::vector<float> scratch;
    auto built = atmosphere::screen_space_fog_volume(view, atmosphere::median_radius(a.radii, scratch),
                                                     req.previous != nullptr);
    if (!built) return false;
    atmosphere::VolumeParams& vp = *built;
    FrameExtrasInput ex;
    ex.request = &req;
    ex.fog_option = true;
    ex.fog_conditions = true;
    ex.front_fog = fog.front_state(mode);
    ex.side_margin = side_margin(levels.game_width);
    // The vector that served the median radius is lent on for the depths; frame_volume_extras
    // clears it before use.
    ex.scratch = &scratch;
    frame_volume_extras(vp, ex);

    // The fog's frame state.
    FogFrameSource src;
    src.frame = req.frame;
    src.previous = req.previous;
    src.ram = req.ram;
    src.view = &req.view;
    src.values = &req.values;
    src.fluids = &fluid_values;
    src.previous_time = a.previous_time;
    const atmosphere::LivingFogFrame& ff = a.fog_inputs.gather(src);
    atmosphere::LivingFogSettings settings;
    settings.exact = options.exact565 != 0;
    // Levels above 2 count as 2, so a setting of 5 runs as 2.
    settings.living_level = std::clamp(options.living_fog, 0, 2);
    settings.volumetric_level = options.rt_volumetrics;
    settings.dynamic_resolution = options.adaptive_samples != 0;
    settings.resolution_scale = sample_scale;
    settings.lighting_mood = mood.mood;
    atmosphere::FogParams fp = fog.run(vp, ff, settings);
    fp.samples = samples;

    // The passes, with the depth readable by the compute and pixel shaders.
    atmosphere::FogPassTargets t;
    t.rtv = rtv;
    t.rtv_slot = 0;
    t.srv = srv;
    t.depth_slot = 4;
    t.viewport = {0, 0, float(options.width), float(options.height)};
    t.scissor = {std::int32_t(vp.window[0]), std::int32_t(vp.window[1]), std::int32_t(vp.window[2]),
                 std::int32_t(vp.window[3])};
    // Both read states are needed because the froxel passes read depth in compute shaders and the
    // full-screen pass in a pixel shader.
    const gpu::ResourceStates readable = state::pixel_shader_resource | state::non_pixel_shader_resource;
    const gpu::Barrier in[1] = {{targets.depth, state::depth_write, readable}};
    list->barrier(in);
    bool ran = false;
    try {
        if (a.fog_compute) ran = a.fog_compute->record(*list, {t, targets.colour}, vp, fp).run;
        else if (a.fog_passes) ran = a.fog_passes->record_fog(*list, t, vp, fp).run;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene renderer: living fog not available: %s\n", e.what());
        // Makes the unavailable() test above turn away later frames, so a failing pass is not
        // tried and logged again each frame.
        fog.set_unavailable();
        ran = false;
    }
    // Reached after a caught exception too, so the depth is writable again for the draws that
    // follow.
    const gpu::Barrier out[1] = {{targets.depth, readable, state::depth_write}};
    list->barrier(out);
    // Stored only after gather has read the old value. Frames that returned early do not move it,
    // so the next fog frame measures from the last one that reached the passes.
    a.previous_time = req.values.time;
    if (ran) ++a.fog_frames;
    // The fog bound its own root signature, heap and pipeline.
    const gpu::TargetView main[2] = {{rtv, 0}, {rtv, 1}};
    restore_main(main, {dsv, 0});
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    // The submitter must forget what it believes is bound, or later draws could skip binds that
    // the fog has overwritten.
    submitter->invalidate_bindings();
    return ran;
}

void CorePlugs::living_fog_screen_space() {
    if (r_.request != nullptr) r_.living_fog_screen_space(*r_.request);
}

}  // namespace qel::scene_render
