// Living flames (torch lights that flicker, sway in the wind and shift
// colour) and the light sources' diagnostics: the log lines and the dump
// file rewritten every frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "runtime/renderer/lighting/light_sources.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::scene_render {

using namespace light_sources_detail;

namespace {

// Runs the steps of mix32 except its closing shift, which unit() folds in: (m >> 8) ^ (m >> 24)
// equals (m ^ (m >> 16)) >> 8. So rnd(x) is the top 24 bits of mix32(x) as a fraction.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}
// Leaves out the opening shift of mix, so the caller must have folded the high half in already, as
// living_flames does with f.
uint32_t mix2(uint32_t x) {
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x;
}
// 24 bits fit a float exactly, so the result reaches 0 but stays below 1.
float unit(uint32_t m) { return float((m >> 8) ^ (m >> 24)) / 16777216.0f; }
float rnd(uint32_t x) { return unit(mix(x)); }
// Smooth noise in -1..1: hashes the whole numbers on either side of t and blends them with a
// smoothstep, so the curve has no jumps. At t = 2.5 the weight is 0.5 and the result lies halfway
// between the values for 2 and 3.
float noise(uint32_t seed, float t) {
    const float fi = std::floor(t);
    const float s = t - fi;
    const float w = s * s * (3 - 2 * s);
    // Going through int64_t makes a negative t wrap modulo 2^32; converting a negative float
    // straight to unsigned is undefined.
    const uint32_t i = uint32_t(int64_t(fi));
    const float a = rnd(seed + i * 0x9E3779B1u), b = rnd(seed + (i + 1) * 0x9E3779B1u);
    return 2 * (a + (b - a) * w) - 1;
}

// A world offset turned into view space and added to a view position.
void add_world_offset(const ViewState& view, const float off[3], float pos[3]) {
    scene::Vec3 v;
    // Rotates without translating, because off is a direction and the camera's position must not
    // enter it.
    scene::mat_rotate(view.view, {off[0], off[1], off[2]}, v);
    for (int k = 0; k < 3; ++k) pos[k] += v[k];
}

struct Screen {
    float x, y, size;
};
Screen project(const rt::Params& list, const float p[3], float range) {
    // The floor keeps the divisions finite, but a point behind the camera still gets coordinates,
    // so a reader needs its depth too.
    const float z = std::max(p[2], 0.001f);
    const float w = std::max(1.0f, list.screen[0]), h = std::max(1.0f, list.screen[1]);
    return {(p[0] * list.viewp[0] / z + list.viewp[2]) / w, 1 - (p[1] * list.viewp[1] / z + list.viewp[3]) / h,
            std::fabs(list.viewp[0]) * range / z / w};
}

// Bits combine, so the order of the tests decides: bit 4 wins over the rest, and the pairs with
// bit 8 come before the single bits. Flags of 10 (8 + 2) give baked_torch, not torch.
const char* kind_of(uint8_t f) {
    if (f & 4) return "hero";
    if ((f & 2) && (f & 8)) return "baked_torch";
    if (f & 2) return "torch";
    if ((f & 1) && (f & 8)) return "baked_emitter";
    if (f & 1) return "emitter";
    if (f & 8) return "baked";
    return "other";
}

}  // namespace

// Changes the lights in place. flags and seeds must run parallel to list.lights for light_count
// entries; light positions are in view space. clock is read here, not advanced.
void LightSources::living_flames(const ViewState& view, const LightSourceFrame& info, rt::Params& list,
                                 const uint8_t* flags, const uint32_t* seeds) {
    const float wx = info.wind[0], wz = info.wind[1];
    const float S = std::min(3.0f, info.wind[2]);
    for (uint32_t i = 0; i < list.light_count; ++i) {
        rt::Params::Light& l = list.lights[i];
        const bool torch = flags[i] & 2;
        // Other emitters sway only if red exceeds blue by more than 15%: red 1.0 with blue 0.8
        // passes (1.0 > 0.92), with blue 0.9 it does not (1.035).
        const bool warm = !torch && (flags[i] & 1) && !(flags[i] & 4) && l.color[0] > 1.15f * l.color[2];
        if (!torch && !warm) continue;
        const uint32_t e = seeds[i];
        // The opening shift of mix, done once. The constants xored in later fit in 16 bits, so
        // unit(mix2(f ^ 0x77)) equals rnd(e ^ 0x77).
        const uint32_t f = e ^ (e >> 16);
        // Shifts the light's time by up to 64, so lights with different seeds do not flicker in
        // step.
        const float g = rnd(e) * 64 + clock;
        scene::Vec3 w;
        scene::mat_xform(view.camera, {l.pos[0], l.pos[1], l.pos[2]}, w);
        const float d = w[0] * wx + w[2] * wz;
        // Gust level in 0..1, since the two amplitudes add up to 0.5. Subtracting the distance
        // along the wind makes gusts travel downwind instead of reaching all lights at once.
        const float h = std::clamp(0.5f + 0.32f * std::sin(0.37f * clock - 0.045f * d) +
                                       0.18f * std::sin(0.83f * clock - 0.11f * d + 1.7f),
                                   0.0f, 1.0f);
        if (torch) {
            // The weights add up to 1, which keeps flick within -1..1.
            const float flick = 0.52f * noise(e, 2.1f * g) + 0.33f * noise(e ^ 0x51ED27u, 5.6f * g) +
                                0.15f * noise(e ^ 0xA53C9u, 0.65f * g);
            const float r = unit(mix2(f ^ 0x77u));
            const float A = 0.85f + 0.45f * r, B = 0.85f + 0.55f * h;
            const float k = A * B * flick;
            l.intensity *= std::max(0.45f, 1 + tune.flame_amp * k);
            // With a positive flame_temp a dimming flame turns redder, as blue moves most and red
            // least: c = -0.35 scales red by 0.979, green by 0.8425 and blue by 0.685.
            const float c = std::clamp(k * tune.flame_temp, -0.35f, 0.35f);
            l.color[0] = std::max(0.01f, l.color[0] * (1 + 0.06f * c));
            l.color[1] = std::max(0.01f, l.color[1] * (1 + 0.45f * c));
            l.color[2] = std::max(0.01f, l.color[2] * (1 + 0.9f * c));
            const float F = tune.flame_move * l.range;
            // Downwind lean, growing with gust and wind strength; it is zero in still air.
            const float G = (0.4f + 0.95f * h) * F * 0.42f * S;
            const float off[3] = {noise(e ^ 0x1111u, 1.8f * g) * F * B + wx * G,
                                  (0.85f * noise(e ^ 0x2222u, 2.4f * g) - 0.15f * h * 0.42f * S) * F,
                                  noise(e ^ 0x3333u, 2 * g) * F * B + wz * G};
            add_world_offset(view, off, l.pos.data());
            ++flames_out;
        } else {
            // A warm light swings back and forth along the wind direction with no vertical part,
            // through a random starting phase; a gust widens the swing from 0.35 to the full
            // distance.
            const float r2 = unit(mix2(f ^ 0x4444u));
            const float t = std::sin(1.15f * g + 6.2831f * r2);
            const float u = tune.flame_move * 0.38f * l.range;
            const float hh = (0.35f + 0.65f * h) * t;
            const float off[3] = {wx * u * hh, 0, wz * u * hh};
            add_world_offset(view, off, l.pos.data());
            l.intensity *= 1 + 0.045f * noise(e ^ 0x9999u, 1.2f * g);
        }
    }
}

void LightSources::log_frame(const rt::Params& list, uint32_t gathered) const {
    const auto& s = stats;
    std::fprintf(stderr,
                 "lights: frame %llu list %u (live %u, baked %u, hero %u, flames %u) inventory %u of %u pools (flat %u "
                 "big %u small %u blocked %u merged %u attached %u) cells %u hot %u median %.2f threshold %.2f "
                 "scanned %u objects %llu texels %.1f ms emitters %zu\n",
                 static_cast<unsigned long long>(frame), list.light_count, gathered, baked_out, hero_out, flames_out,
                 s.inventory, s.pools, s.flat, s.big, s.small, s.blocked, s.merged, s.attached, s.cells, s.hot,
                 double(s.median), double(s.threshold), objects_scanned, static_cast<unsigned long long>(texels),
                 scan_ms, emitters.size());
}

void LightSources::write_dump(const ViewState& view, const rt::Params& list, const uint8_t* flags) const {
    std::FILE* f = open_diagnostic_output(dump_path, "light dump", OutputMode::replace);
    if (!f) return;
    const auto& s = stats;
    std::fprintf(f,
                 "# frame %llu lights %u inventory %u pools %u flat %u big %u small %u blocked %u sunlit %u merged %u "
                 "attached %u median %.3f threshold %.3f p90 %.3f bright %.3f scanned %u texels %llu scan_ms %.2f "
                 "cells %u emitters %zu\n",
                 static_cast<unsigned long long>(frame), list.light_count, s.inventory, s.pools, s.flat, s.big,
                 s.small, s.blocked, s.sunlit, s.merged, s.attached, double(s.median), double(s.threshold),
                 double(s.p90), double(s.bright), objects_scanned, static_cast<unsigned long long>(texels), scan_ms,
                 s.cells, emitters.size());
    // Lines starting with # carry the summary; inactive hero slots are left out.
    for (const HeroSlot& h : hero_slots)
        if (h.active)
            std::fprintf(f, "# hero %.2f %.2f %.2f up %.2f %.2f %.2f height %.2f level %.2f\n", double(h.pos[0]),
                         double(h.pos[1]), double(h.pos[2]), double(h.up[0]), double(h.up[1]), double(h.up[2]),
                         double(h.height), double(h.fade));
    // The set writes a texture shared by several emitters once, in ascending order.
    std::set<uint32_t> textures;
    for (const FrameEmitter& e : frame_emitters) textures.insert(e.texture);
    for (uint32_t t : textures) {
        std::string name = "?";
        auto it = texture_names.find(t >> 16);
        // The high 16 bits pick the texture set and the low 16 the name in it: 0x00030005 is name
        // 5 of set 3. torch_flag fills texture_names; a texture not found there stays "?".
        if (it != texture_names.end() && (t & 0xFFFFu) < it->second.size()) name = it->second[t & 0xFFFFu];
        std::fprintf(f, "# emitter %s %s\n", name.c_str(), name != "?" && torch_name(name) ? "torch" : "other");
    }
    for (uint32_t i = 0; i < list.light_count; ++i) {
        const rt::Params::Light& l = list.lights[i];
        const Screen p = project(list, l.pos.data(), l.range);
        // The last column tells lights in front of the camera from those behind it, which
        // project() also gives a screen position.
        std::fprintf(f, "%s %.5f %.5f %.2f %.5f %.3f %.3f %.3f %.3f %.2f %d\n", kind_of(flags[i]), double(p.x),
                     double(p.y), double(l.pos[2]), double(p.size), double(l.color[0]), double(l.color[1]),
                     double(l.color[2]), double(l.intensity), double(l.range), l.pos[2] > 0 ? 1 : 0);
    }
    for (const Live& live : lives) {
        float a[3], b[3];
        scene::Vec3 v;
        // Live lights are kept in world space, unlike those in list, so they need the view
        // transform before project().
        scene::mat_xform(view.view, {live.light.pos[0], live.light.pos[1], live.light.pos[2]}, v);
        std::copy(v.begin(), v.end(), a);
        scene::mat_xform(view.view, {live.light.pool[0], live.light.pool[1], live.light.pool[2]}, v);
        std::copy(v.begin(), v.end(), b);
        const Screen pa = project(list, a, 0), pb = project(list, b, 0);
        std::fprintf(f, "src %.5f %.5f %.2f %.5f %.5f %.2f %d %d %.2f %.3f\n", double(pa.x), double(pa.y),
                     double(a[2]), double(pb.x), double(pb.y), double(b[2]), live.light.attached, live.light.torch,
                     double(live.light.range), double(live.light.energy));
    }
    for (const Live& live : lives) {
        const BakedLight& l = live.light;
        std::fprintf(f,
                     "inv %.2f %.2f %.2f pool %.2f %.2f %.2f half %.2f lift %.2f range %.2f energy %.3f contrast "
                     "%.3f rgb %.3f %.3f %.3f attached %d torch %d id %08X\n",
                     double(l.pos[0]), double(l.pos[1]), double(l.pos[2]), double(l.pool[0]), double(l.pool[1]),
                     double(l.pool[2]), double(l.half), double(l.lift), double(l.range), double(l.energy),
                     double(l.contrast), double(l.rgb[0]), double(l.rgb[1]), double(l.rgb[2]), l.attached, l.torch,
                     l.id);
    }
    std::fclose(f);
}

}  // namespace qel::scene_render
