/*
 * Decides which undrawn objects of a captured frame can still matter to the traced light.
 * collect_rt_world turns the key light into view space, builds a Region from the view and tests
 * each candidate against it, then chooses detail levels for the nearest ones and stores them as a
 * separate list on the frame. rt_world_limits gives a capture radius, and a radius of 0 turns that
 * search off. The key functions pack an object's identity, detail and look into integers.
 */
#include "runtime/renderer/lighting/rt_world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/frame/captured_frame.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/renderer/lighting/lighting_switches.h"

namespace qel::scene_render {

namespace {

// The traced world's ratios, read once in a run.
const RtWorldSwitches& world_ratios() {
    static const RtWorldSwitches s = read_rt_world_switches(&::qel::option_words);
    return s;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A vector of almost no length, or a NaN one, stays as it is; key_light_view relies on this to
// spot it.
void normalise(float v[3]) {
    const float l = std::sqrt(dot3(v, v));
    if (l > 1e-12f)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

constexpr uint8_t kDrawn = 0x10;

}  // namespace

int rt_world_mode(int option, const RendererRecord& record) {
    if (option >= 0) return std::min(option, 2);
    return int(record.rt_world.value.value_or(RtWorld::nearby));
}

float rt_world_default_radius() { return read_rt_world_switches(&::qel::option_words).radius; }

RtWorldLimits rt_world_limits(int mode, float radius, bool traced) {
    RtWorldLimits l;
    const bool full = mode >= 2;
    l.list_size = full ? 4096 : 1536;
    l.budget = full ? 4096 : 1536;
    l.blas_cap = full ? 6000 : 1600;
    l.idle_frames = full ? 3600 : 1200;
    l.max_entries = full ? 16384 : 6144;
    // A nearby radius of 100 captures out to 125, while the full mode's 1e9 is in effect no limit.
    // The 0 of an untraced frame makes collect_rt_world skip its search.
    l.capture_radius = !traced || mode <= 0 ? 0.0f : (full ? 1e9f : radius * 1.25f);
    return l;
}

namespace rtw {

float margin_ratio() {
    return world_ratios().margin;
}
float far_ratio() {
    return world_ratios().far;
}
float reach_k() {
    return world_ratios().reach;
}
float sweep_k() {
    return world_ratios().sweep;
}

void key_light_view(const float light[3], const scene::Mat34& m, const float up[3], float out[3]) {
    // Picks the world axis closest to up, and below its sign, so that a tilted view does not tilt
    // the horizon.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(up[i]) > std::fabs(up[k])) k = i;
    const float s = up[k] >= 0 ? 1.0f : -1.0f;
    // Row k of the linear part: the view-space image of world axis k.
    float a[3] = {s * m[size_t(3 * k)], s * m[size_t(3 * k + 1)], s * m[size_t(3 * k + 2)]};
    float v[3];
    for (int r = 0; r < 3; ++r) v[r] = light[0] * m[size_t(r)] + light[1] * m[size_t(3 + r)] + light[2] * m[size_t(6 + r)];
    normalise(a);
    normalise(v);
    // A unit vector's absolute components sum to at least 1, so only a light without usable length
    // or with a NaN fails here; it becomes straight up.
    if (!(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > 0.5f)) std::copy(a, a + 3, v);
    if (dot3(v, a) < 0)
        for (float& c : v) c = -c;
    const float c = std::fabs(dot3(v, a));
    // 0.574 is the sine of about 35 degrees. A light at least that far above the horizon is kept
    // as it is.
    if (c >= 0.574f) {
        std::copy(v, v + 3, out);
        return;
    }
    // Removes the upward part, leaving the heading, then rebuilds a unit vector, as 0.8188553
    // squared plus 0.574 squared is 1. The heading cannot be near zero here, because c is below
    // 0.574.
    float w[3] = {v[0] - c * a[0], v[1] - c * a[1], v[2] - c * a[2]};
    normalise(w);
    for (int i = 0; i < 3; ++i) out[i] = 0.8188553f * w[i] + 0.574f * a[i];
}

Region make_region(const ViewState& view, float aspect, float radius, float scale, const float* light) {
    Region r;
    const float W = aspect * 512.0f / 1.3333334f;
    // At 16:9 W is about 682.7 and ext about 85.3; at 4:3 or narrower ext is 0.
    const float ext = std::max((W - 512.0f) / 2, 0.0f);
    const float R = radius * scale;
    r.near_radius = R;
    r.margin = margin_ratio() * R;
    r.far = far_ratio() * R;
    r.reach_k = reach_k();
    if (light) {
        std::copy(light, light + 3, r.light);
        r.sweep_cap = R;
        r.sweep_base = R * margin_ratio();
        r.sweep_k = sweep_k();
    }
    if (view.x_scale > 0) {
        const float base = (W / 2) / view.x_scale;
        // An off-centre view reaches further to one side, so each edge gets its own slope, never
        // below that of the centred half width.
        r.tan_left = std::max(base, (view.x_centre + ext - std::max(view.clip_left, 0.0f)) / view.x_scale);
        r.tan_right = std::max(base, (std::min(view.clip_right, 512.0f) + ext - view.x_centre) / view.x_scale);
    } else {
        r.tan_left = r.tan_right = view.slope_x;
    }
    const float t = view.slope_y;
    if (view.y_scale > 0) {
        r.tan_bottom = std::max(t, view.y_centre / view.y_scale);
        r.tan_top = std::max(t, (std::min(view.clip_top, 384.0f) - view.y_centre) / view.y_scale);
    } else {
        r.tan_bottom = r.tan_top = t;
    }
    auto cosine = [](float tan) { return 1.0f / std::sqrt(1 + tan * tan); };
    r.cos_left = cosine(r.tan_left);
    r.cos_right = cosine(r.tan_right);
    r.cos_bottom = cosine(r.tan_bottom);
    r.cos_top = cosine(r.tan_top);
    return r;
}

// Slides the object's centre away from the light, to c - t * light, and asks whether some t keeps
// it inside the padded view volume, so an object off screen counts when its shadow can reach the
// picture. Each plane narrows the range tmin..tmax. For the plane with normal 0, 0, 1 and c[2] =
// -10, pad 4 and light[2] = -0.5, d is -6 and tmin becomes 12; a tmax of 10 then rejects the
// object.
bool relevant(const Region& g, const float c[3], float r) {
    const float e = std::max(r, 0.0f);
    if ((g.near_radius + e) * (g.near_radius + e) >= dot3(c, c)) return true;
    float tmin = 0, tmax = std::min(g.sweep_base + g.sweep_k * e, g.sweep_cap);
    bool ok = true;
    const float pad = g.margin + g.reach_k * e;
    const float normals[5][3] = {{g.cos_left, 0, g.tan_left * g.cos_left},
                                 {-g.cos_right, 0, g.tan_right * g.cos_right},
                                 {0, g.cos_bottom, g.tan_bottom * g.cos_bottom},
                                 {0, -g.cos_top, g.tan_top * g.cos_top},
                                 {0, 0, 1}};
    for (const auto& n : normals) {
        const float d = dot3(n, c) + pad;
        const float dn = dot3(n, g.light);
        if (dn > 1e-6f) tmax = std::min(tmax, d / dn);
        else if (dn < -1e-6f) tmin = std::max(tmin, d / dn);
        else if (!(d > 0)) ok = false;
    }
    const float f = c[2] - r - g.far;
    if (g.light[2] > 1e-6f) tmin = std::max(tmin, f / g.light[2]);
    else if (g.light[2] < -1e-6f) tmax = std::min(tmax, f / g.light[2]);
    else if (f > 0) ok = false;
    return ok && tmax >= tmin;
}

uint64_t identity_key(const scene::SceneObject& o) {
    return uint64_t(o.node) << 32 | (uint32_t{o.model_set} << 16 | o.model_low);
}

// The part address differs between detail levels, so the key does not depend on the object alone
// but also on the level chosen.
uint64_t world_key(const scene::SceneObject& o) {
    uint64_t x = identity_key(o) ^ (uint64_t{o.part} * 0x9E3779B97F4A7C15ull);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return x;
}

uint32_t appearance_key(const scene::SceneObject& o) {
    // Through uint16_t a negative node_0e cannot spread its sign over the upper half.
    const uint32_t look = (uint32_t(uint16_t(o.node_0c)) << 16) | uint16_t(o.node_0e);
    return ((o.extra_texture * 0x9E3779B1u) ^ look ^ (o.flags & 0x10000000u)) * 0x85EBCA77u;
}

}  // namespace rtw

namespace {

// The detail level of an object for the view, from its model header; false
// leaves the object out.
bool choose_detail(const scene::GuestRam& ram, scene::SceneObject& o) {
    const uint32_t m = o.model;
    // The highest offset let through, 0x7FFF74, plus a 12-byte header and four 32-byte levels ends
    // at exactly 0x800000, so the reads below stay within that size.
    if (!(m & 0x80000000u) || (m & 0x7FFFFFFFu) >= 0x7FFF75u) return false;
    const float d2 = o.view[9] * o.view[9] + o.view[10] * o.view[10] + o.view[11] * o.view[11];
    const float max_distance = ram.f32(m);
    if (max_distance > 0 && d2 >= max_distance * max_distance) return false;
    const int32_t count = ram.i32(m + 8);
    if (count < 1 || count > 4) return false;
    uint32_t level = uint32_t(count - 1);
    for (uint32_t k = 0; k + 1 < uint32_t(count); ++k) {
        // The thresholds hold squared distances, unlike max_distance. With 3 levels and thresholds
        // 100 and 400, a d2 of 250 picks level 1 and 900 falls through to level 2; the last
        // level's own threshold is not tested.
        if (!(d2 > ram.f32(m + 12 + 32 * k))) {
            level = k;
            break;
        }
    }
    o.part_index = uint8_t(level);
    o.part = m + 12 + 32 * level;
    o.part_flags = ram.u32(o.part + 4);
    o.part_marked = (o.part_flags & 8u) ? 1 : 0;
    o.part_byte = o.part_marked ? ram.u8(o.part + 0x1C) : 255;
    return true;
}

}  // namespace

uint32_t collect_rt_world(const scene::GuestRam* ram, scene::SceneFrame& frame, const ViewState& view,
                          float capture_radius, uint32_t max_objects, bool strip_hidden, float aspect) {
    uint32_t count = 0;
    if (capture_radius > 0 && max_objects > 0) {
        float light[3];
        rtw::key_light_view(frame.state.key_light, view.view, &view.camera[3], light);
        const rtw::Region region = rtw::make_region(view, aspect, capture_radius, 1.0f, light);
        struct Candidate {
            float dist2;
            uint32_t index;
        };
        // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
        thread_local std::vector<Candidate> candidates;
        candidates.clear();
        const float cam[3] = {view.camera[9], view.camera[10], view.camera[11]};
        for (uint32_t i = 0; i < frame.objects.size(); ++i) {
            const scene::SceneObject& o = frame.objects[i];
            // Drawn objects are in the frame already, so the list takes only from the rest.
            if ((o.node_flags & kDrawn) || o.part == 0 || o.billboard_raw || o.billboard || o.ancestor_deferred ||
                o.node_02 != 0 || (o.flags & ((1u << 23) | (1u << 30))))
                continue;
            if (!rtw::relevant(region, &o.view[9], o.model_04)) continue;
            const float d[3] = {o.world[9] - cam[0], o.world[10] - cam[1], o.world[11] - cam[2]};
            candidates.push_back({d[0] * d[0] + d[1] * d[1] + d[2] * d[2], i});
        }
        auto nearer = [](const Candidate& a, const Candidate& b) { return a.dist2 < b.dist2; };
        if (candidates.size() > max_objects) {
            std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(max_objects), candidates.end(),
                             nearer);
            candidates.resize(max_objects);
        }
        std::sort(candidates.begin(), candidates.end(), nearer);
        auto list = std::make_shared<std::vector<scene::SceneObject>>();
        list->reserve(candidates.size());
        for (const Candidate& c : candidates) {
            scene::SceneObject o = frame.objects[c.index];
            if (ram && !choose_detail(*ram, o)) continue;
            o.node_flags = uint8_t((o.node_flags | kDrawn) | (o.part_index & 7u));
            // Worked out again because choose_detail may have changed part_flags. Objects dropped
            // here are not replaced, so the list can end shorter than max_objects.
            o.deferred = scene::alpha_deferred(o.flags, o.part_flags, o.node_02, o.ancestor_deferred != 0) ? 1 : 0;
            if (o.deferred) continue;
            list->push_back(o);
        }
        if (!list->empty()) {
            count = uint32_t(list->size());
            frame.rt_world = std::move(list);
        }
    }
    // Must come after the search, which needs the undrawn objects and holds indices into the list.
    // Erasing shifts positions, hence the new draw order.
    if (strip_hidden) {
        const size_t before = frame.objects.size();
        std::erase_if(frame.objects, [](const scene::SceneObject& o) { return !(o.node_flags & kDrawn); });
        if (frame.objects.size() != before) scene::rebuild_draw_order(frame);
    }
    return count;
}

uint32_t collect_frame_rt_world(const scene::GuestRam* ram, scene::SceneFrame& frame, float capture_radius,
                                uint32_t max_objects, bool strip_hidden, float aspect) {
    return collect_rt_world(ram, frame, view_of_frame(frame), capture_radius, max_objects, strip_hidden, aspect);
}

}  // namespace qel::scene_render
