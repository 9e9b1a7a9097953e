// The sky in the frame: the level decided and the pass made with the shader
// family; per frame the flags cleared at the frame begin, the sky frame
// built from the view, the captured frame and its volume record once the
// main pass is set up (a change of level, mode or realm resets the sky's
// measurements and history), and the aerial perspective recorded once,
// between the opaque and the translucent objects, over a fresh copy of the
// scene colour while the scene depth is read through its shader view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <exception>
#include <string>

#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"
#include "runtime/renderer/atmosphere/plugs/sky_switches.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

// Record k starts at the base plus k strides, so record 1 is at 0x21ED54. sky_prepare walks four
// of them.
constexpr std::uint32_t kPlayerRecords = 0x21E3F0, kPlayerStride = 0x964;

// The 3D window of a view in target pixels (left, top, right, bottom).
std::array<std::uint32_t, 4> sky_window(const ViewState& v, float game_width, std::uint32_t w, std::uint32_t h,
                                        bool fill_band) {
    const float margin = side_margin(game_width);
    const float bottom = fill_band && margin > 0.0f ? 0.0f : std::max(v.clip_bottom, 0.0f);
    // Rounds to the nearest pixel, halves upward. The clamp comes before the cast because
    // converting a negative float to an unsigned integer is undefined.
    const auto px = [](float x) { return std::uint32_t(std::max(0.0f, std::floor(x + 0.5f))); };
    std::array<std::uint32_t, 4> r;
    r[0] = px(std::max(v.clip_left, 0.0f) * float(w) / game_width);
    // The left edge takes no margin and the right edge takes both, so a view clipped to 0..512
    // also covers the strips at the sides. The cap at w keeps rounding from passing the target.
    r[2] = std::min(w, px((2.0f * margin + std::min(v.clip_right, 512.0f)) * float(w) / game_width));
    // Game heights count up from the bottom of 384 lines while target rows count down from the
    // top, hence the subtraction. With h 768, a clip_top of 360 gives row 48 and a bottom of 16
    // gives row 736.
    r[1] = px((384.0f - std::min(v.clip_top, 384.0f)) * float(h) / 384.0f);
    r[3] = std::min(h, px((384.0f - bottom) * float(h) / 384.0f));
    return r;
}

}  // namespace

void SceneRenderer::Impl::init_sky(const gpu::ShaderCache& cache, const Environment& environment) {
    // The fog's setup and the backdrop's feature choice create the same state when it is absent,
    // so the three do not depend on which of them runs first.
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    AtmosphereState& a = *atmosphere_state;
    atmosphere::SkyLevelInputs in;
    in.option = options.sky;
    in.draw_distance = levels.draw_distance;
    const SkySwitches switches = SkySwitches::read(environment);
    in.no_maxfog = switches.no_maxfog;
    in.exact565 = options.exact565 != 0;
    in.enhancements = options.effects != 0;
    a.sky_level = atmosphere::sky_level_wanted(in);
    // Dropped before the early return, so that setting up again at level 0 leaves no sky pass
    // behind. The per-frame methods take a null a.sky to mean that there is no sky.
    a.sky_void.reset();
    a.sky_clouds.reset();
    a.sky.reset();
    if (a.sky_level <= 0) return;
    const char* panorama = switch_text(switches.panorama);
    // The half-resolution clouds at the ultra level, on a device that computes.
    if (a.sky_level >= 2 && device->ray_tracing() != nullptr && !switches.cloud_full) {
        try {
            // The heap slots from kSkySlotBase are shared out in a fixed order: the measurement's,
            // then the void map's, then the clouds'. A change to either kHeapSlots moves what
            // follows it, and the offsets here and below must stay in step.
            a.sky_clouds = std::make_unique<atmosphere::SkyClouds>(
                *device, cache, srv,
                kSkySlotBase + atmosphere::SkyMeasure::kHeapSlots + atmosphere::SkyVoid::kHeapSlots, options.width,
                options.height, samples > 1, panorama != nullptr);
        } catch (const std::exception& e) {
            // A failure_of_the_close error is passed over without a message, but the fallback is
            // the same: sky_clouds stays null and the sky is still built.
            if (!gpu::failure_of_the_close(e))
                std::fprintf(stderr, "scene renderer: sky half-resolution clouds not available: %s\n", e.what());
        }
    }
    try {
        atmosphere::SkyPassSetup setup;
        // Reads the outcome of the attempt above, which is why the clouds are made before the sky
        // pass. If they failed, the pass is set up without half-resolution clouds.
        setup.cloud_half = a.sky_clouds != nullptr;
        setup.cloud_steps = atmosphere::sky_cloud_steps(switch_text(switches.cloud_steps));
        setup.debug_view = switches.view;
        setup.sample_count = samples;
        setup.level = a.sky_level;
        setup.width = options.width;
        setup.height = options.height;
        // atof gives 0 for text that is not a number, the same value as with no panorama text at
        // all.
        setup.panorama = panorama != nullptr ? float(std::atof(panorama)) : 0.0f;
        a.sky = std::make_unique<atmosphere::SkyPass>(*device, setup);
        // A pass that fails to initialise ends like one that throws: no pass and level 0. The
        // level matters beyond this file's drawing, since atmosphere_frame_values reads it to
        // choose how the fog table is remapped.
        if (!a.sky->init(cache)) {
            a.sky.reset();
            a.sky_level = 0;
        }
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: sky and atmosphere not available: %s\n", e.what());
        a.sky.reset();
        a.sky_level = 0;
    }
    // The half-resolution clouds are only recorded for the sky pass, so they go when it could not
    // be made.
    if (!a.sky) a.sky_clouds.reset();
    // The measurement needs compute; without it the sky keeps the realm's
    // mood colours.
    if (a.sky && device->ray_tracing() != nullptr) {
        // The measurement and the void map have a try block each, so losing one leaves the other
        // usable. Later code tests each pointer before it records.
        try {
            a.sky_measure = std::make_unique<atmosphere::SkyMeasure>(*device, cache, srv, kSkySlotBase, samples > 1);
        } catch (const std::exception& e) {
            if (!gpu::failure_of_the_close(e))
                std::fprintf(stderr, "scene renderer: sky measurement not available: %s\n", e.what());
        }
        try {
            a.sky_void = std::make_unique<atmosphere::SkyVoid>(*device, cache, srv,
                                                               kSkySlotBase + atmosphere::SkyMeasure::kHeapSlots,
                                                               options.width, options.height, samples > 1);
        } catch (const std::exception& e) {
            if (!gpu::failure_of_the_close(e))
                std::fprintf(stderr, "scene renderer: sky void map not available: %s\n", e.what());
        }
    }
}

namespace {

// QEL_SCENE_SKY_DEBUG: the sky's per-frame lines on standard error.
bool sky_debug() {
    // Read on the first call and kept for the life of the process, so a later change of the switch
    // has no effect.
    static const bool on = atmosphere::atmosphere_switches().sky_debug.has_value();
    return on;
}

}  // namespace

// Formats one read-back as text. Entries 0 to 15 of the table are colours, entry 16 holds the
// open, far, frame and void values, and the last component of entry 17 is the void's height.
std::string sky_read_back_line(double ms, const std::array<atmosphere::F4, 19>& t) {
    char head[160];
    std::snprintf(head, sizeof head, "sky: %.3f ms, open %.3f far %.3f frames %.0f void %.0f y %.1f, table", ms,
                  double(t[16][0]), double(t[16][1]), double(t[16][2]), double(t[16][3]), double(t[17][3]));
    std::string line = head;
    // Clamps to 0..1 and cuts the fraction off instead of rounding: 0.5 becomes 127.5, then 127,
    // printed as 7F.
    const auto code = [](float v) { return unsigned(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    for (int e = 0; e < 16; ++e) {
        // A space, six hex digits and the terminator take 8 of the 12 bytes. The clamp above keeps
        // each code at two digits.
        char rgb[12];
        std::snprintf(rgb, sizeof rgb, " %02X%02X%02X", code(t[std::size_t(e)][0]), code(t[std::size_t(e)][1]),
                      code(t[std::size_t(e)][2]));
        line += rgb;
    }
    return line + "\n";
}

// Hands the frame constants pointers into the atmosphere state, not copies, so that state must
// outlive their use. A pointer that does not apply this frame is left as the caller set it.
void SceneRenderer::Impl::atmosphere_frame_values(const FrameRequest& req, FrameConstantsInput& fin) {
    if (!atmosphere_state) return;
    AtmosphereState& a = *atmosphere_state;
    // At a longer draw distance the fog comes farther: in shape when the
    // sky's aerial perspective takes over the far haze, refitted to a
    // saturating curve at the maximum without it.
    if (levels.draw_distance > 0) {
        std::array<std::uint8_t, 64> table;
        std::copy(std::begin(req.values.fog_table), std::end(req.values.fog_table), table.begin());
        // The last argument is true only when the sky runs and the draw distance is not 1, so
        // distance 1 takes the other form of the remap even with a sky.
        a.fog_remap = atmosphere::remap_fog_table(table, levels.draw_distance,
                                                  a.sky_level > 0 && levels.draw_distance != 1);
        fin.fog_remap = &a.fog_remap;
    }
    // Needs a table accepted since the last scene change. Until then no sky colour is offered from
    // here.
    if (a.sky && a.sky_table_valid && level_mode(req.values.game_mode)) {
        const F4 bg = argb_to_rgb(req.values.background, 0);
        float rgb[3] = {bg[0], bg[1], bg[2]};
        if (atmosphere::sky_environment(rgb, frame_realm(req.ram), a.sky_table)) {
            std::copy(rgb, rgb + 3, a.sky_colour.begin());
            fin.sky_colour = &a.sky_colour;
        }
    }
}

void CorePlugs::sky_begin_frame() {
    if (!r_.atmosphere_state) return;
    AtmosphereState& a = *r_.atmosphere_state;
    // Both flags start false each frame: sky_prepare raises the first and sky_aerial_apply the
    // second, and the aerial pass is pending only between the two.
    a.sky_applied = a.sky_prepared = false;
    if (!a.sky || !a.sky_measure) return;
    // The measurement of two frames ago, now that its slot is free again.
    std::array<atmosphere::F4, 19> table{};
    double ms = 0;
    // The low bit of frame_slot picks one of two slots, and prepare, record and end_frame use the
    // same bit. When nothing can be read, the last accepted table stays in use.
    if (!a.sky_measure->read_back(std::uint32_t(r_.frame_slot) & 1u, table, ms)) return;
    a.sky_ms = ms;
    // This entry is the frame count printed by the debug line. A table with no counted frame is
    // not taken over, though its time is kept and the line is still printed.
    if (table[16][2] > 0.5f) {
        a.sky_table = table;
        a.sky_table_valid = true;
        a.sky->set_table(table);
    }
    if (sky_debug()) std::fputs(sky_read_back_line(ms, table).c_str(), stderr);
}

// Runs whenever the measurement exists, even in a frame where sky_prepare returned early and no
// sky was recorded.
void CorePlugs::sky_end_frame() {
    if (r_.atmosphere_state && r_.atmosphere_state->sky_measure)
        r_.atmosphere_state->sky_measure->end_frame(*r_.list, std::uint32_t(r_.frame_slot) & 1u);
}

bool CorePlugs::sky_present() const {
    return r_.atmosphere_state && r_.atmosphere_state->sky && r_.atmosphere_state->sky->ready();
}

// Builds the sky frame that the object skipping and the aerial pass use later in the same frame.
// Every early return leaves sky_prepared false, and both then do nothing for this frame.
void CorePlugs::sky_prepare(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view,
                            float jitter_x, float jitter_y) {
    if (!r_.atmosphere_state || r_.request == nullptr) return;
    AtmosphereState& a = *r_.atmosphere_state;
    // Stored before the sky's own checks because the living fog reads the jitter from the same
    // state, also when there is no sky.
    a.jitter[0] = jitter_x;
    a.jitter[1] = jitter_y;
    if (!a.sky || !a.sky->ready() || r_.options.effects == 0 || frame.objects.empty()) return;
    const FrameRequest& req = *r_.request;
    const std::uint32_t mode = req.values.game_mode;

    // The frame's volume record: the view-to-world rows, the realm, the
    // median object depth and the floor.
    atmosphere::VolumeParams vp;
    r_.frame_volume_extras(req, vp);

    // A new scene: the sky's measurements and cloud history start again.
    const std::uint32_t level_word = ram.base != nullptr ? ram.u32(kLevelWordAddress) : 0;
    const std::uint32_t id = atmosphere::SkySceneTracker::scene_id(level_word, mode, vp.realm);
    // The first frame only records its id. Without the known flag it would count as a scene change
    // against an id that was never set.
    if (a.scene_id_known && a.scene_id != id) {
        a.sky->scene_changed();
        if (a.sky_measure) a.sky_measure->scene_changed();
        // Also turns off the sky colour for the frame constants and, further down, void_known and
        // sky_visible, until sky_begin_frame accepts a table again.
        a.sky_table_valid = false;
        ++a.sky_scene_changes;
    }
    a.scene_id = id;
    a.scene_id_known = true;

    atmosphere::SkyFrame f;
    std::copy(&vp.v2w[0][0], &vp.v2w[0][0] + 12, &f.v2w[0][0]);
    const float margin = side_margin(r_.levels.game_width);
    f.viewp[0] = view.x_scale;
    f.viewp[1] = view.y_scale;
    // The view's centre is in coordinates without the side margin, while the target starts at the
    // margin's outer edge, so the centre moves right by one margin.
    f.viewp[2] = view.x_centre + margin;
    f.viewp[3] = view.y_centre;
    f.game_width = r_.levels.game_width;
    f.near_z = view.near_value > 0.0f ? view.near_value : 1.0f;
    f.jitter[0] = jitter_x;
    f.jitter[1] = jitter_y;
    f.time = req.values.time;
    const auto win =
        sky_window(view, r_.levels.game_width, r_.options.width, r_.options.height, r_.options.fill_band != 0);
    for (int k = 0; k < 4; ++k) f.window[k] = float(win[std::size_t(k)]);

    // The players' centroid in the two-player mode gives the focus.
    std::optional<float> centroid_depth;
    if (mode == 0x400F && ram.base != nullptr) {
        float sum[3] = {};
        int n = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t rec = kPlayerRecords + kPlayerStride * k;
            // Only records whose word at 0xC8 is exactly 1 enter the mean. With none, the centroid
            // stays unknown and the focus rests on the median depth.
            if (ram.u32(rec + 0xC8) != 1) continue;
            const float p[3] = {ram.f32(rec + 0x34), ram.f32(rec + 0x38), ram.f32(rec + 0x3C)};
            // One test covers all three coordinates, since a NaN or an infinity in any of them
            // makes the sum non-finite. A single such record would otherwise spoil the whole mean.
            if (!std::isfinite(p[0] + p[1] + p[2])) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
        }
        if (n > 0) {
            const float m[3] = {sum[0] / float(n), sum[1] / float(n), sum[2] / float(n)};
            f.centroid_known = true;
            f.centroid[0] = m[0];
            // The second component is world z, not y: the centroid is a point on the ground plane,
            // with y as height.
            f.centroid[1] = m[2];
            // The third row of the view matrix, stored by columns of three, applied to the mean
            // point gives its depth in view space. Outside 1 to 4000 it is discarded, as for a
            // point behind the camera.
            const float z = view.view[2] * m[0] + view.view[5] * m[1] + view.view[8] * m[2] + view.view[11];
            if (z > 1.0f && z < 4000.0f) centroid_depth = z;
        }
    }
    f.focus_depth = atmosphere::sky_focus_depth(centroid_depth, vp.ref_depth);
    f.floor_y = vp.floor_y;
    f.floor_known = vp.floor_known;
    for (int c = 0; c < 3; ++c) f.light_dir[c] = req.values.light[c];
    f.realm = vp.realm;
    // The low byte of the level word, so 0x0305 gives level 5.
    f.level = std::int32_t(level_word & 0xFFu);
    f.game_fog = r_.fog_on;
    f.void_known = a.sky_table_valid && a.sky_table[16][3] > 0.5f;
    // Copied even when the void is not known, so readers must look at void_known first.
    f.void_y = a.sky_table[17][3];
    f.max_draw_distance = r_.levels.draw_distance >= 2;
    f.sky_visible = a.sky_table_valid && a.sky_table[18][0] > 0.004f;
    atmosphere::SkyFogFarInputs far;
    far.volume_runs = r_.rt_active;
    far.volumetric = r_.options.rt_volumetrics;
    far.dynamic_resolution = r_.options.adaptive_samples != 0;
    far.resolution_scale = r_.sample_scale;
    far.ref_depth = vp.ref_depth;
    // Taken from f, so the focus and the near value have to be settled before this block.
    far.focus = f.focus_depth;
    far.near_z = f.near_z;
    f.fog_far = atmosphere::sky_fog_far(far);
    if (sky_debug()) {
        const float camera_y = f.v2w[1][3];
        std::fprintf(stderr, "sky: realm %d focus %.1f (median %.1f) floor %s %.2f camera y %.2f\n", f.realm,
                     double(f.focus_depth), double(vp.ref_depth), f.floor_known ? "yes" : "no", double(f.floor_y),
                     double(camera_y));
    }
    a.sky->prepare(std::uint32_t(r_.frame_slot) & 1u, f);
    // sky_skips_object reads this copy for each object, so it is stored before the flag that
    // declares the frame prepared.
    a.sky_frame = f;
    a.sky_prepared = true;
    // The far-art band of the scene shader's backdrop sampling.
    if (a.sky_backdrop) {
        // The band runs from three to five times the focus depth: a focus of 100 gives 300 to 500.
        // A focus of 1 is first raised to 4 and gives 12 to 20.
        const float o = std::clamp(f.focus_depth, 4.0f, 2000.0f);
        r_.frame_cb.bloom[1] = 3.0f * o;
        r_.frame_cb.bloom[2] = 5.0f * o;
        // Changing frame_cb alone would not reach the constants at frame_constant_ptr, so the one
        // changed vector is copied there too.
        std::memcpy(r_.current->frame_constant_ptr + offsetof(FrameCB, bloom),
                    &r_.frame_cb.bloom, sizeof r_.frame_cb.bloom);
    }
}

bool SceneRenderer::Impl::sky_skips_object(const scene::SceneObject& o, const scene::Mesh& mesh, int mesh_kind) {
    if (!atmosphere_state || !atmosphere_state->sky || request == nullptr) return false;
    AtmosphereState& a = *atmosphere_state;
    atmosphere::SkySkipInputs in;
    in.prepared = a.sky_prepared;
    in.translucent = o.deferred != 0;
    in.deck_mode = a.sky->prepared().deck_mode;
    in.void_known = a.sky_frame.void_known;
    in.bowl_off = atmosphere::sky_options().bowl_off;
    in.mesh_kind = std::uint8_t(mesh_kind);
    in.flags = o.flags;
    in.realm = a.sky_frame.realm;
    in.level = a.sky_frame.level;
    in.floor_y = a.sky_frame.floor_y;
    in.void_y = a.sky_frame.void_y;
    in.focus = a.sky_frame.focus_depth;
    in.has_vertices = mesh.positions.size() >= 3;
    // Every other condition first: the extent walks the mesh's vertices.
    in.horizontal_extent = std::numeric_limits<float>::infinity();
    // An infinite extent stands in for the real one here, so an object refused on other grounds
    // never pays for the walk over its vertices.
    if (!atmosphere::sky_skips_object(in)) return false;
    // The object's world rows (world.k = row k . p + row k.w).
    const scene::Mat34 m = scene::mat_concat(request->view.camera, o.view);
    // Mat34 keeps its columns one after another, three floats each, while the extent wants rows.
    // Row x is therefore elements 0, 3, 6 and 9, with the translation last.
    const float rows[12] = {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11]};
    in.horizontal_extent = atmosphere::horizontal_extent(mesh.positions, rows);
    const bool skip = atmosphere::sky_skips_object(in);
    if (skip) ++a.sky_skipped;
    return skip;
}

bool CorePlugs::sky_aerial_pending() const {
    return r_.atmosphere_state && r_.atmosphere_state->sky_prepared && !r_.atmosphere_state->sky_applied;
}

void CorePlugs::sky_aerial_apply() {
    if (!r_.atmosphere_state || r_.request == nullptr) return;
    AtmosphereState& a = *r_.atmosphere_state;
    if (a.sky_applied) return;
    // Set before the check for a prepared frame, so the first call settles the matter for this
    // frame whether or not anything is drawn.
    a.sky_applied = true;
    if (!a.sky_prepared || !a.sky) return;
    // The pass writes the scene colour and cannot sample it at the same time, so it reads this
    // copy through the destination_copy slot.
    r_.copy_destination_for_read();
    const bool depth_test = a.sky->depth_test();
    // The depth_read state is added only when the pass also tests against depth. It goes with the
    // read-only depth view bound below, which lets the same depth be tested and sampled together.
    const gpu::ResourceStates readable = state::pixel_shader_resource | state::non_pixel_shader_resource |
                                         (depth_test ? state::depth_read : 0);
    const gpu::Barrier in[1] = {{r_.targets.depth, state::depth_write, readable}};
    r_.list->barrier(in);
    const gpu::TargetView colour[1] = {r_.target_view(Rtv::colour)};
    r_.list->set_render_targets(colour, depth_test ? r_.depth_view(Dsv::scene_read_only) : gpu::TargetView{});
    r_.list->set_viewport({0, 0, float(r_.options.width), float(r_.options.height)});
    const auto win = sky_window(r_.request->view, r_.levels.game_width, r_.options.width, r_.options.height,
                                r_.options.fill_band != 0);
    // Kept in the renderer's own scissor, not just set on the list, because the end of this method
    // sets it again after the main bindings are restored.
    r_.scissor = {std::int32_t(win[0]), std::int32_t(win[1]), std::int32_t(win[2]), std::int32_t(win[3])};
    r_.list->set_scissor(r_.scissor);
    atmosphere::SkyInputs inputs;
    inputs.srv = r_.srv;
    inputs.colour_slot = slot(Srv::destination_copy);
    inputs.depth_slot = slot(Srv::depth);
    r_.list->set_descriptor_heap(r_.srv);
    // From here the local name hides the slot() function, which is why the two heap slots are
    // looked up above it.
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    if (a.sky_measure) a.sky_measure->record(*r_.list, slot, a.sky->constants(slot), a.sky->table(), 1, 4);
    // Where the void is, for the edge fade's searches.
    if (a.sky_void && a.sky->prepared().constants.edge[0] > 0) {
        a.sky_void->record(*r_.list, a.sky->constants(slot), a.sky->table(), 1, 4);
        // The tiles are passed on only when the void map was recorded in this frame. Otherwise the
        // inputs keep their default.
        inputs.tiles = a.sky_void->tiles();
    }
    // The clouds at half resolution, on the frames that need them.
    if (a.sky_clouds && a.sky->cloud_half()) {
        a.sky_clouds->record(*r_.list, a.sky->constants(slot), atmosphere::SkyPass::kCloudConstantsOffset,
                             a.sky->table(), 4, a.sky->prepared().clouds_now);
        a.sky->clouds_recorded();
        inputs.cloud_slot = a.sky_clouds->read_slot();
    }
    // Comes after the measurement, void map and clouds, since their results go into its inputs.
    a.sky->aerial(*r_.list, std::uint32_t(r_.frame_slot) & 1u, inputs);
    const gpu::Barrier out[1] = {{r_.targets.depth, readable, state::depth_write}};
    r_.list->barrier(out);
    // The scene's bindings again.
    r_.restore_main(r_.main_views(), r_.depth_view(Dsv::scene));
    r_.list->set_constant_buffer(0, r_.current->draw_constants, 0);
    r_.list->set_scissor(r_.scissor);
    // The sky bound its own state on the list, so what the submitter remembers as bound no longer
    // holds. Without this the next draw could skip a binding it needs.
    r_.submitter->invalidate_bindings();
}

}  // namespace qel::scene_render
