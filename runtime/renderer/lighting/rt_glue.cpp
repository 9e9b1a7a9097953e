/*
 * Turns view, scene and option values into the numbers the traced passes consume, and into small
 * per-frame decisions. cap_levels lowers what fill_params wrote, so it must run after it, while
 * apply_options adds fields of its own. The light pickers read the block once its lights are in.
 * What lasts from frame to frame lives in containers the caller passes in, such as the ghost table
 * and the churn lists; the one buffer held inside is emptied at each use.
 */
#include "runtime/renderer/lighting/rt_glue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "runtime/renderer/frame/frame_info.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/renderer/lighting/lighting_switches.h"

namespace qel::scene_render::rt_glue {

namespace {

// A record level as the glue's int (the level's default when unset).
template <int Lo, int Hi, int Default>
int level_of(const RecordField<ClampedLevel<Lo, Hi, Default>>& field) {
    return field.value.value_or(ClampedLevel<Lo, Hi, Default>{}).level;
}

// Lowest and highest shaft elevation in degrees, by realm. light_shafts narrows them to 22..52,
// and its clamp needs the low end not above the high end: row 7, 8 to 22, becomes 22 to 22, and
// row 3 becomes 50 to 52.
constexpr float kShaftBands[12][2] = {{30, 50}, {25, 50}, {30, 55}, {50, 72}, {28, 46}, {30, 50},
                                      {20, 40}, {8, 22},  {12, 24}, {14, 26}, {30, 50}, {38, 60}};
constexpr float kShaftColours[13][4] = {
    {0.88f, 0.90f, 0.94f, 0.35f}, {0.70f, 0.84f, 1.00f, 0.58f}, {1.00f, 0.90f, 0.72f, 0.52f},
    {1.00f, 0.86f, 0.58f, 0.68f}, {0.82f, 1.00f, 0.68f, 0.64f}, {1.00f, 0.84f, 0.52f, 0.66f},
    {1.00f, 0.42f, 0.18f, 0.40f}, {0.72f, 0.84f, 1.00f, 0.62f}, {1.00f, 0.66f, 0.42f, 0.54f},
    {0.78f, 0.94f, 1.00f, 0.62f}, {0.86f, 0.70f, 1.00f, 0.58f}, {1.00f, 0.94f, 0.78f, 0.72f},
    {0.80f, 0.86f, 1.00f, 0.20f}};

}  // namespace

std::array<int32_t, 4> game_window(const ViewState& view, int32_t W, int32_t H, float game_width, float ext,
                                   bool fill_band) {
    // A negative size becomes 0 before the unsigned casts, which would otherwise turn it into a
    // huge one.
    const auto r = game_rect_in_pixels(view.clip_left, view.clip_right, view.clip_top, view.clip_bottom, game_width,
                                       ext, uint32_t(std::max(W, 0)), uint32_t(std::max(H, 0)), fill_band);
    return {int32_t(r[0]), int32_t(r[1]), std::min(W, int32_t(r[2])), std::min(H, int32_t(r[3]))};
}

void fill_params(rt::Params& p, const FrameInputs& in, const ViewState& view, const ViewState* previous,
                 const scene::SceneFrame& frame) {
    p.level = in.rt_level;
    p.gi_level = in.pt_level > 0 ? in.pt_level : in.gi_level;
    p.debug_view = in.debug_view;
    p.width = in.width;
    p.height = in.height;
    p.window = game_window(view, in.width, in.height, in.game_width, in.extension, in.fill_band);
    p.viewp = {view.x_scale, view.y_scale, view.x_centre + in.extension, view.y_centre};
    p.screen = {in.game_width, 384.0f, in.view_scale > 0 ? in.view_scale : 1.0f};
    p.jitter = {in.jitter[0], in.jitter[1], in.jitter_prev[0], in.jitter_prev[1]};
    p.light = {frame.state.key_light[0], frame.state.key_light[1], frame.state.key_light[2],
               frame.state.key_light[3]};
    // Transposes: the matrix stores its three columns one after another, while view_rot takes
    // rows, so view_rot[1] comes from view[3].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.view_rot[size_t(3 * r + c)] = view.view[size_t(3 * c + r)];
    p.cam_up = {view.camera[3], view.camera[4], view.camera[5]};
    p.ray_reconstruction = in.ray_reconstruction;
    p.pt_level = in.pt_level;
    p.pt_adapt = in.pt_adapt;
    p.shadow_lights = std::clamp(in.shadow_lights, 1, 16);
    std::copy(view.camera.begin(), view.camera.end(), p.c2w.begin());
    std::copy(view.view.begin(), view.view.end(), p.w2v.begin());
    p.reflections = std::clamp(in.reflection_option, 0, 2);
    if (previous) {
        p.viewp_prev = {previous->x_scale, previous->y_scale, previous->x_centre + in.extension, previous->y_centre};
        // Maps the current camera space through the world into the previous frame's view. Without
        // a previous frame c2p keeps the block's default.
        const scene::Mat34 c2p = scene::mat_concat(previous->view, view.camera);
        p.c2p = transform_rows(c2p);
    } else {
        p.viewp_prev = p.viewp;
    }
}

void cap_levels(rt::Params& p, bool dynamic_resolution, float scale, int32_t reflection_option) {
    if (!dynamic_resolution) return;
    if (scale < 0.5f) {
        p.level = std::min(p.level, 1);
        p.gi_level = std::min(p.gi_level, 1);
        p.reflections = reflection_option > 0 ? 1 : 0;
    } else if (scale < 0.8f) {
        p.level = std::min(p.level, 2);
        p.gi_level = std::min(p.gi_level, 2);
    }
}

void apply_options(rt::Params& p, const BounceOptions& renderer, const RendererRecord& record, int32_t rt_level,
                   int32_t pt_level, int mood) {
    // A change of these levels at the menu's Apply builds a new renderer
    // from the new record.
    const int quality = level_of(record.bounce_quality);
    const int depth = level_of(record.bounce_depth);
    const int translucent = level_of(record.translucent_shadows);
    p.bounce_quality = renderer.bounce_quality >= 0 ? renderer.bounce_quality : quality;
    p.bounce_depth = renderer.bounce_depth >= 0 ? renderer.bounce_depth : depth;
    p.translucent_shadows = renderer.translucent_shadows >= 0 ? renderer.translucent_shadows : translucent;
    const TracedLightSwitches sw = read_traced_light_switches(&::qel::option_words);
    const int ao = sw.enhanced_ao;
    p.enhanced_ao = ao >= 0 ? ao != 0 : (rt_level > 2 || pt_level > 0);
    const int rgb = sw.rgb_translucent_shadows;
    // Coloured shadows need translucent ones, so a switch that asks for them is ignored when those
    // are off.
    if (p.translucent_shadows <= 0) p.rgb_translucent_shadows = false;
    else if (rgb >= 0) p.rgb_translucent_shadows = rgb != 0;
    else p.rgb_translucent_shadows = mood > 0 || rt_level > 2 || pt_level > 0;
}

int classify_emitter(const EmitterFacts& f) {
    if (f.luminous) return 1;
    if (!f.has_object || f.radius > 6) return 0;
    if (!f.has_mesh || f.mesh_kind == 1 || f.mesh_kind == 3) return 0;
    const bool additive = (f.blend_src == 1 && f.blend_dst == 4) || (f.blend_src == 4 && f.blend_dst == 1);
    const float peak = std::max({f.mean[0], f.mean[1], f.mean[2]});
    // With an additive blend and radius 2, a mean of 0.6, 0.4, 0.1 gives 2; 0.1, 0.4, 0.6 gives 0
    // because the third channel exceeds the first.
    return additive && f.radius > 0 && peak >= 0.2f && f.mean[0] >= f.mean[2] ? 2 : 0;
}

uint32_t ghost_pass(GhostTable& table, uint64_t frame_counter, int world_mode, float world_radius,
                    bool frame_has_world, const ViewState& view, const std::function<bool(const void*)>& has_blas,
                    const std::function<void(const Ghost&, const scene::Mat34&)>& add_instance) {
    const uint64_t limit = world_mode <= 0 ? 180 : (world_mode == 1 ? 1800 : 7200);
    const float cam[3] = {view.camera[9], view.camera[10], view.camera[11]};
    const float reach = world_radius + 30;
    uint32_t added = 0;
    for (auto it = table.begin(); it != table.end();) {
        const Ghost& g = it->second;
        // Unsigned, so last_seen must not be ahead of the counter: the difference would wrap to a
        // huge age and the entry would be erased.
        const uint64_t age = frame_counter - g.last_seen;
        if (age > limit) {
            it = table.erase(it);
            continue;
        }
        bool near = true;
        if (world_mode == 1) {
            const float d[3] = {g.transform[9] - cam[0], g.transform[10] - cam[1], g.transform[11] - cam[2]};
            near = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= reach * reach;
        }
        // Age 0 means the entry was seen this very frame. In the world modes a frame with its own
        // world list gets no ghosts, though the table is still aged.
        if (age != 0 && near && (world_mode <= 0 || !frame_has_world) && g.still_frames >= 2 && has_blas(g.mesh)) {
            add_instance(g, scene::mat_concat(view.view, g.transform));
            ++added;
        }
        ++it;
    }
    return added;
}

// previous must already be sorted; the swap keeps that true for the next call and reuses both
// buffers. With previous 1 2 3 and current 4 3 2 the difference is 1 4, so 2 is returned.
// Duplicates count: 5 5 against 5 gives 1.
uint32_t churn_update(std::vector<uint32_t>& current, std::vector<uint32_t>& previous, std::vector<uint32_t>& diff) {
    std::sort(current.begin(), current.end());
    diff.clear();
    std::set_symmetric_difference(current.begin(), current.end(), previous.begin(), previous.end(),
                                  std::back_inserter(diff));
    std::swap(current, previous);
    current.clear();
    return uint32_t(diff.size());
}

std::vector<uint32_t> water_lights(const rt::Params& p) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < std::min(p.light_count, rt::Params::kMaxLights) && out.size() < 16; ++i) {
        const rt::Params::Light& l = p.lights[i];
        // The test and the limit match water_light_prototype, so entry i here is the light in its
        // slot i; change both together.
        if (l.reserved[3] > 0.5f || !(l.intensity > 0) || !(l.range > 0)) continue;
        out.push_back(i);
    }
    return out;
}

uint32_t volume_light_count(const rt::Params& p) { return std::min<uint32_t>(p.light_count, 24); }

// Option 3 gives 1 at scale 0.4, 2 at 0.6 and 3 at 0.9; without dynamic resolution the scale is
// ignored.
int volume_tier(bool living_fog, int option, bool dynamic_resolution, float scale) {
    if (living_fog) return 0;
    int tier = std::clamp(option, 0, 3);
    if (dynamic_resolution && scale < 0.5f) tier = option > 0 ? 1 : 0;
    else if (dynamic_resolution && scale < 0.8f) tier = std::min(tier, 2);
    return tier;
}

int contact_mode(int option, bool dynamic_resolution, float scale) {
    int mode = std::clamp(option, 0, 2);
    if (dynamic_resolution && scale < 0.5f) mode = option > 0 ? 1 : 0;
    return mode;
}

bool hero_floor(const scene::GuestRam& ram, float& floor_y) {
    if (!ram.base) return false;
    float sum = 0;
    int count = 0;
    for (uint32_t j = 0; j < 4; ++j) {
        // Record 1 starts at 0x21ED54, so its height is read at 0x21ED8C.
        const uint32_t record = 0x21E3F0u + j * 0x964u;
        const float y = ram.f32(record + 0x38);
        if (ram.u32(record + 0xC8) != 1 || !std::isfinite(y)) continue;
        sum += y;
        ++count;
    }
    if (count == 0) return false;
    floor_y = sum / float(count);
    return true;
}

bool reference_depth(const std::vector<scene::SceneObject>& objects, float& depth) {
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::vector<float> depths;
    depths.clear();
    for (const scene::SceneObject& o : objects)
        if (o.view[11] > 1 && o.view[11] < 5000) depths.push_back(o.view[11]);
    if (depths.empty()) return false;
    // An even count takes the upper middle: depths 10 20 30 40 give index 2, which is 30.
    const auto mid = depths.begin() + std::ptrdiff_t(depths.size() / 2);
    std::nth_element(depths.begin(), mid, depths.end());
    depth = *mid;
    return true;
}

Shafts light_shafts(const float key[3], const scene::Mat34& v2w, const scene::Mat34& w2v, int realm) {
    Shafts s;
    float lo = 30, hi = 50;
    if (realm >= 1 && realm <= 11) {
        lo = kShaftBands[realm][0];
        hi = kShaftBands[realm][1];
    }
    lo = std::max(lo, 22.0f);
    hi = std::min(hi, 52.0f);
    scene::Vec3 d;
    // The elevation limits are angles above the world's ground, so the key goes to world space
    // first and the result returns to view space at the end.
    scene::mat_rotate(v2w, {key[0], key[1], -key[2]}, d);
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len < 0.4f) {
        d = {0.45f, 0.72f, 0.52f};
        // The length of the fixed direction above, so that the division still yields a unit
        // vector.
        len = 0.995641f;
    }
    for (float& c : d) c /= len;
    float h[2] = {d[0], d[2]};
    // With the fabs below this negates the whole vector, so a direction below the horizon is
    // replaced by its opposite above it.
    if (d[1] < 0) {
        h[0] = -h[0];
        h[1] = -h[1];
    }
    const float e = std::clamp(std::asin(std::clamp(std::fabs(d[1]), 0.0f, 1.0f)), lo * 0.0174533f, hi * 0.0174533f);
    const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    // A vertical light has no heading to normalise, and dividing by its zero length would give
    // NaN.
    if (hl <= 0.0001f) {
        h[0] = 0.62f;
        h[1] = 0.78f;
    } else {
        h[0] /= hl;
        h[1] /= hl;
    }
    scene::Vec3 out;
    scene::mat_rotate(w2v, {std::cos(e) * h[0], std::sin(e), std::cos(e) * h[1]}, out);
    std::copy(out.begin(), out.end(), s.dir);
    const float* row = kShaftColours[realm >= 0 && realm <= 12 ? realm : 0];
    std::copy(row, row + 3, s.color);
    s.intensity = row[3];
    return s;
}

}  // namespace qel::scene_render::rt_glue
