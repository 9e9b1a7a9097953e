// The traced routes beyond the sun shadow's, each dispatched on the Vulkan
// device (Mesa 25's lavapipe here) over the traced world's wall and
// occluders and compared with a CPU twin of what it computes: the temporal
// accumulation over a history just made, the glossy reflections, the
// indirect light of both routes with the radiance cache, the cache's
// update, ReSTIR DI with its fast and spatial passes, ReSTIR GI with its
// spatial pass, the composite, and each pass's mood variant. Rays that pass
// within a hair of an edge, and reservoir picks that a rounding could turn,
// are left out of the comparison (and counted, so most pixels are
// compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "runtime/rt/passes/restir.h"
#include "tests/rt/passes/traced_world.h"

namespace qel::rt::test {
namespace {

using W = TracedWorld;
constexpr std::uint32_t kW = W::kWidth, kH = W::kHeight;
constexpr double kHair = 1e-3;  // rays passing closer to an edge are left out

V3 mood(V3 c, const RtFrame& f, bool on) { return on ? mood_curve(c, f) : c; }
V3 rgb(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }
V3 rgb(const F4& c, double k) { return {c[0] * k, c[1] * k, c[2] * k}; }
V3 plus(V3 a, V3 b) { return add(a, b, 1); }
V3 scaled(V3 a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float as_float(std::uint32_t u) { return std::bit_cast<float>(u); }
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A blob and its mood variant.
struct Variant {
    const char* blob;
    bool mood;
};

// Expected and found values of a pass, compared within a tolerance.
struct Comparison {
    int compared = 0, left_out = 0, wrong = 0;
    std::string first;
    void expect(const char* what, std::uint32_t x, std::uint32_t y, double got, double want, double tol) {
        if (std::abs(got - want) <= tol * std::max(1.0, std::abs(want))) return;
        if (wrong++ == 0)
            first = std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y) + " is " +
                    std::to_string(got) + ", not " + std::to_string(want);
    }
    void check(int least) const {
        EXPECT_EQ(wrong, 0) << "the first: " << first;
        EXPECT_GE(compared, least) << left_out << " left out";
    }
};

class TracedRoutesVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        world = W::get(&why);
        if (world == nullptr) GTEST_SKIP() << why;
    }
    static float at(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y, int c) {
        return texels[(std::size_t(y) * kW + x) * 4 + std::size_t(c)];
    }
    // Fills a float4 texture of the tests' own at `slot` by `texel(x, y)`.
    void put_float4(std::uint32_t slot,
                    const std::function<std::array<float, 4>(std::uint32_t, std::uint32_t)>& texel) {
        std::vector<float> t(std::size_t(kW) * kH * 4);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const auto v = texel(x, y);
                std::copy(v.begin(), v.end(), t.begin() + std::ptrdiff_t((y * kW + x) * 4));
            }
        world->put_texture(slot, gpu::Format::r32g32b32a32_float, t.data());
    }
    W* world = nullptr;
};

// The tests' own heap slots start here.
constexpr std::uint32_t kOwn = W::kOwnSlot;

// The temporal pass over a history just made: the last frame's targets may
// hold anything (NaN too, left by an earlier renderer on the device), and
// without history none of them may reach this frame's; with history each
// term blends towards its last value by its own weight.
TEST_F(TracedRoutesVulkan, TemporalAccumulationReadsNoHistoryWhenThereIsNone) {
    constexpr std::uint32_t kSa = kOwn, kShadowHistory = kOwn + 1, kDirect = kOwn + 2, kDirectHistory = kOwn + 3,
                            kIndirect = kOwn + 4, kIndirectHistory = kOwn + 5, kShadowOut = kOwn + 6;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float history;  // temporal w
        float stale;  // what the last frame's float targets hold
        std::uint32_t stale_shadow;  // and its packed shadow and occlusion
    };
    const Case cases[] = {
        {"a history just made, holding NaN", 0, nan, 0xFFFFFFFFu},
        {"a history just made, holding noise", 0, 1e30f, 0x12345678u},
        {"a history to blend with", 1, 0.875f, 0x4000C000u},
    };
    auto sa = [](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        return {0.25f + float(x) / 256, 0.75f - float(y) / 256, 0, 0};
    };
    auto direct = [](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        return {0.5f, float(x) / 64, float(y) / 48, 1};
    };
    // The indirect light is half resolution: pixel (x, y) reads (x / 2, y / 2).
    auto indirect = [](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        return {float(x) / 32, float(y) / 24, 0.5f, 1};
    };
    put_float4(kSa, sa);
    put_float4(kDirect, direct);
    put_float4(kIndirect, indirect);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_float4(kDirectHistory, [&](std::uint32_t, std::uint32_t) {
            return std::array<float, 4>{c.stale, c.stale, c.stale, c.stale};
        });
        put_float4(kIndirectHistory, [&](std::uint32_t, std::uint32_t) {
            return std::array<float, 4>{c.stale, c.stale, c.stale, c.stale};
        });
        std::vector<std::uint32_t> shadow(std::size_t(kW) * kH, c.stale_shadow);
        world->put_texture(kShadowHistory, gpu::Format::r32_uint, shadow.data());
        world->put_texture(kShadowOut, gpu::Format::r32_uint, shadow.data(), true);

        RtFrame f = world->frame();
        f.counts = {0, 0, 0, 1};
        f.temporal = {4, 8, 0.06f, c.history};
        f.u0 = {0, 0, kShadowHistory, kIndirectHistory};
        f.u1 = {kShadowOut, W::kOutSlot + 2, 0, 0};
        f.u5 = {0, 0, kDirectHistory, W::kOutSlot};
        f.u7 = {0, 0, W::kOutSlot + 1, 0};
        std::array<std::uint32_t, 12> pass{};
        pass[pass::step] = kSa;
        pass[pass::src] = kIndirect;
        pass[pass::dst] = kDirect;
        pass[pass::flags] = 1;
        const auto out = world->run("kCSTemporal", f, pass);
        const auto packed = world->read_texture<std::uint32_t>(kShadowOut);

        // lerp(now, old, keep) with history; without it, now alone.
        auto blend = [&](double now, double old, double keep) {
            return c.history > 0 ? now + (old - now) * keep : now;
        };
        const double old_s = double(c.stale_shadow & 0xFFFFu) / 65535, old_a = double(c.stale_shadow >> 16) / 65535;
        Comparison cmp;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                ++cmp.compared;
                const auto s = sa(x, y), d = direct(x, y), g = indirect(x / 2, y / 2);
                const std::uint32_t v = packed[y * kW + x];
                cmp.expect("shadow", x, y, double(v & 0xFFFFu) / 65535, blend(s[0], old_s, 0.75), 2.0 / 65535);
                cmp.expect("occlusion", x, y, double(v >> 16) / 65535, blend(s[1], old_a, 0.75), 2.0 / 65535);
                for (int ch = 0; ch < 4; ++ch) {
                    cmp.expect("direct", x, y, at(out[0], x, y, ch), blend(d[ch], c.stale, 0.75), 1e-5);
                    cmp.expect("this frame's direct", x, y, at(out[1], x, y, ch), d[ch], 0);
                    cmp.expect("indirect", x, y, at(out[2], x, y, ch), blend(g[ch], c.stale, 0.875), 1e-5);
                }
            }
        cmp.check(int(kW * kH));
    }
}

// The glossy reflections: along the mirror direction where the material is
// smooth, bent towards a cosine-spread direction by its squared roughness
// where it is rough; the nearest record's colour (with a quarter of the
// point light at the hit, seen from the ray) or the sky, and the hit's
// distance.
TEST_F(TracedRoutesVulkan, GlossyReflectionsFollowTheMaterialsRoughness) {
    constexpr std::uint32_t kMaterial = kOwn;
    auto roughness = [](std::uint32_t x, std::uint32_t) { return x < kW / 2 ? 0.0f : 0.7f; };
    put_float4(kMaterial, [&](std::uint32_t x, std::uint32_t y) {
        return std::array<float, 4>{0, roughness(x, y), 0, 0};
    });
    for (const Variant v : {Variant{"kCSTraceGlossy", false}, Variant{"kCSTraceGlossyRl", true}}) {
        SCOPED_TRACE(v.blob);
        RtFrame f = world->frame();
        f.radii = {1, 1, 50, 0.001f};
        f.sky = {0, 0.5f, 0.25f, 0};
        f.quality = {1, 0, 0, 0};
        f.light_data[0] = {-4, 0, 2, 30};
        f.light_data[2] = {1, 0.5f, 0.25f, 2};
        f.u4 = {0, 0, 0, kMaterial};
        f.u8 = {W::kOutSlot, 0, 0, 0};
        if (v.mood) set_mood(f);
        const auto out = world->run(v.blob, f);
        Comparison cmp;
        int hits = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const V3 pos = W::wall_point(x, y), n = W::wall_normal();
                std::uint32_t s = seed_of(x, y, 11);
                const double r2 = double(roughness(x, y)) * roughness(x, y);
                const V3 mirror = reflect(normalized(pos), n), spread = cosine_dir(n, s);
                const V3 d = normalized(add(scaled(mirror, 1 - r2), spread, r2));
                double margin = 1e9;
                const auto hit = cpu_hit(add(pos, n, f.radii[3]), d, 0.001, f.radii[2] * 2, false, &margin);
                if (margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                ++cmp.compared;
                V3 c = rgb(f.sky, 1);
                if (hit) {
                    ++hits;
                    c = rgb(world_rects()[hit->first].colour);
                    // The light at the hit, its normal facing back along the ray.
                    const V3 h = add(pos, d, hit->second), hn = scaled(d, -1);
                    const V3 lp{f.light_data[0][0], f.light_data[0][1], f.light_data[0][2]};
                    V3 l = add(lp, h, -1);
                    const double dist = std::sqrt(dot(l, l));
                    l = normalized(l);
                    const double fall = std::clamp(1 - dist / f.light_data[0][3], 0.0, 1.0);
                    const double ndl = std::clamp(dot(hn, l), 0.0, 1.0);
                    if (dist < f.light_data[0][3] && ndl > 0)
                        c = plus(c, rgb(f.light_data[2], f.light_data[2][3] * ndl * fall * fall * 0.25));
                }
                c = mood(c, f, v.mood);
                for (int ch = 0; ch < 3; ++ch) cmp.expect("colour", x, y, at(out[0], x, y, ch), c[ch], 1e-3);
                cmp.expect("distance", x, y, at(out[0], x, y, 3), hit ? hit->second : -1.0, 1e-3);
            }
        cmp.check(int(kW * kH * 9 / 10));
        EXPECT_GT(hits, 200);
        EXPECT_LT(hits, int(kW * kH) - 200) << "some rays reach the sky";
    }
}

// The radiance cache's cells as the passes place them: a grid of 64 x 16 x
// (entries / 1024) cells of `size` world units, each entry serving the cell
// of its grid position nearest the camera.
struct CacheGrid {
    double size;
    std::array<int, 3> dims;
    V3 origin;  // the camera in the world (the fixture's camera turns nothing)
    static int wrap(int a, int n) { return ((a % n) + n) % n; }
    std::array<int, 3> eye() const {
        return {int(std::floor(origin[0] / size)), int(std::floor(origin[1] / size)),
                int(std::floor(origin[2] / size))};
    }
    // The entry of the cell holding view point v (-1 beyond the grid), and
    // how close v lies to a cell's side.
    int entry(V3 v, double* margin) const {
        std::array<int, 3> k{};
        const auto e = eye();
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            const double w = (v[std::size_t(i)] + origin[std::size_t(i)]) / size;
            const int c = int(std::floor(w));
            *margin = std::min(*margin, std::min(w - c, c + 1 - w) * size);
            const int r = c - e[std::size_t(i)];
            inside = inside && r >= -(dims[std::size_t(i)] / 2) && r < dims[std::size_t(i)] - dims[std::size_t(i)] / 2;
            k[std::size_t(i)] = wrap(c, dims[std::size_t(i)]);
        }
        return inside ? k[0] + k[1] * 64 + k[2] * 1024 : -1;
    }
    // The view-space centre of the cell that entry e serves.
    V3 centre(std::uint32_t e) const {
        const int k[3] = {int(e % 64), int((e / 64) % 16), int(e / 1024)};
        const auto eye_cell = eye();
        V3 v;
        for (int i = 0; i < 3; ++i) {
            const int n = dims[std::size_t(i)];
            const int r = wrap(k[i] - eye_cell[std::size_t(i)] + n / 2, n) - n / 2;
            v[std::size_t(i)] = (eye_cell[std::size_t(i)] + r + 0.5) * size - origin[std::size_t(i)];
        }
        return v;
    }
    void set(RtFrame& f) const {
        f.pt0[2] = float(size);
        f.pu0[2] = std::uint32_t(dims[0] * dims[1] * dims[2] - 1);
        f.c2w0 = {1, 0, 0, float(origin[0])};
        f.c2w1 = {0, 1, 0, float(origin[1])};
        f.c2w2 = {0, 0, 1, float(origin[2])};
        f.w2v0 = {1, 0, 0, float(-origin[0])};
        f.w2v1 = {0, 1, 0, float(-origin[1])};
        f.w2v2 = {0, 0, 1, float(-origin[2])};
    }
};
// The fixture's grid: the wall (view depth 10) and the occluders (6) a
// unit inside their cells' depth.
const CacheGrid kGrid{4, {64, 16, 64}, {3, 1, -7}};

// A cache of distinct colours, entry by entry (four words each).
std::vector<std::uint32_t> cache_of_colours() {
    std::vector<std::uint32_t> cache(std::size_t(64) * 16 * 64 * 4);
    for (std::uint32_t e = 0; e < cache.size() / 4; ++e) {
        cache[e * 4 + 0] = bits(float(e % 7) / 7);
        cache[e * 4 + 1] = bits(float(e % 11) / 11);
        cache[e * 4 + 2] = bits(float(e % 13) / 13);
    }
    return cache;
}
V3 cached(const std::vector<std::uint32_t>& cache, int e) {
    return {as_float(cache[std::size_t(e) * 4]), as_float(cache[std::size_t(e) * 4 + 1]),
            as_float(cache[std::size_t(e) * 4 + 2])};
}

// The indirect light of its own pass at half resolution, on both routes:
// the mean of cosine-spread rays bringing the sky or the record they meet
// (scaled by the bounce), and on the path-tracing route the cached light of
// the cell they meet instead.
TEST_F(TracedRoutesVulkan, IndirectLightOfBothRoutesMatchesItsTwin) {
    const std::vector<std::uint32_t> cache = cache_of_colours();
    world->put_buffer(31, cache.data(), cache.size() * 4);
    const Variant variants[] = {
        {"kCSTraceGi", false}, {"kCSTraceGiRl", true}, {"kCSTraceGiPt", false}, {"kCSTraceGiPtRl", true}};
    for (const Variant v : variants) {
        SCOPED_TRACE(v.blob);
        const bool pt = std::string(v.blob).find("Pt") != std::string::npos;
        RtFrame f = world->frame();
        f.radii = {1, 30, 1, 0.001f};
        f.counts = {0, 4, 0, 1};
        f.sky = {0.1f, 0.2f, 0.4f, 0};
        f.gi_ref = {0, 0.8f, 0, 0};
        f.strength = {1, 1, 1.5f, 1};
        f.u0 = {0, W::kOutSlot, 0, 0};
        f.u5 = {0, W::kOutSlot + 1, 0, 0};
        f.pt1 = {0, 0, 0.5f, 0};
        kGrid.set(f);
        if (v.mood) set_mood(f);
        const auto out = world->run(v.blob, f);
        Comparison cmp;
        int from_cache = 0;
        for (std::uint32_t hy = 0; hy < kH / 2; ++hy)
            for (std::uint32_t hx = 0; hx < kW / 2; ++hx) {
                const std::uint32_t x = hx * 2, y = hy * 2;
                const V3 pos = W::wall_point(x, y), n = W::wall_normal();
                std::uint32_t s = seed_of(x, y, 7);
                V3 sum{0, 0, 0};
                double margin = 1e9;
                for (int k = 0; k < 4; ++k) {
                    const V3 d = cosine_dir(n, s);
                    const V3 o = add(pos, n, f.radii[3]);
                    const auto hit = cpu_hit(o, d, 0.001, f.radii[1], false, &margin);
                    if (pt && hit) {
                        const int e = kGrid.entry(add(pos, d, hit->second), &margin);
                        if (e >= 0) {
                            sum = plus(sum, scaled(cached(cache, e), f.pt1[2]));
                            ++from_cache;
                            continue;
                        }
                    }
                    sum = plus(sum, hit ? rgb(world_rects()[hit->first].colour, f.gi_ref[1]) : rgb(f.sky, 1));
                }
                if (margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                ++cmp.compared;
                const V3 want = scaled(mood(scaled(sum, 0.25), f, v.mood), f.strength[2]);
                for (int ch = 0; ch < 3; ++ch) {
                    cmp.expect("indirect", hx, hy, at(out[0], hx, hy, ch), want[ch], 1e-4);
                    cmp.expect("its copy", hx, hy, at(out[1], hx, hy, ch), want[ch], 1e-4);
                }
            }
        cmp.check(int(kW * kH / 4 * 8 / 10));
        if (pt) {
            EXPECT_GT(from_cache, 500) << "rays take the cell's cached light";
        }
    }
}

// The cache update: a slice of entries per frame, each lit at its cell's
// centre by rays around the up axis (the sky where they escape, a tenth of
// the key light where something opaque stops them) and blended a tenth of
// the way from its old light; the other entries keep theirs.
TEST_F(TracedRoutesVulkan, RadianceCacheUpdateLightsItsSliceOfCells) {
    constexpr std::uint32_t kPerFrame = 256, kFrame = 3;
    for (const Variant v : {Variant{"kCSCacheUpdate", false}, Variant{"kCSCacheUpdateRl", true}}) {
        SCOPED_TRACE(v.blob);
        const std::vector<std::uint32_t> cache = cache_of_colours();
        world->put_buffer(31, cache.data(), cache.size() * 4);
        RtFrame f = world->frame();
        f.sky = {0.6f, 0.7f, 0.9f, 0};
        f.light = {1, 0.8f, 0.5f, 3};
        f.pt1 = {6, 0, 0, 0};
        f.pt4 = {0, 0, 0, 40};
        f.pu1 = {24, 14, 16, kPerFrame};
        kGrid.set(f);
        f.pt0[3] = float(kFrame);
        if (v.mood) set_mood(f);
        // One thread an entry of the slice: a second thread of the same entry
        // would blend it twice.
        world->run_in_turn({{v.blob, {}, {kPerFrame / 64, 1, 1}}}, f, false);
        const std::vector<std::uint32_t> now = world->read_buffer(31);
        Comparison cmp;
        int blocked = 0;
        for (std::uint32_t e = kPerFrame * kFrame - 64; e < kPerFrame * (kFrame + 1) + 64; ++e) {
            const V3 old = cached(cache, int(e));
            V3 want = old;
            if (e >= kPerFrame * kFrame && e < kPerFrame * (kFrame + 1)) {
                const V3 o = kGrid.centre(e);
                std::uint32_t s = hash(e * 3 + kFrame);
                V3 sum{0, 0, 0};
                double margin = 1e9;
                for (int k = 0; k < 6; ++k) {
                    const V3 d = cosine_dir({0, 1, 0}, s);
                    const bool stopped = cpu_hit(o, d, 0.001, f.pt4[3], true, &margin).has_value();
                    blocked += stopped ? 1 : 0;
                    sum = plus(sum, stopped ? rgb(f.light, f.light[3] * 0.1) : rgb(f.sky, 1));
                }
                if (margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                const V3 lit = mood(scaled(sum, 1.0 / 6), f, v.mood);
                want = plus(scaled(old, 0.9), scaled(lit, 0.1));
            }
            ++cmp.compared;
            for (int ch = 0; ch < 3; ++ch) cmp.expect("cached light", e, 0, as_float(now[e * 4 + ch]), want[ch], 1e-5);
        }
        cmp.check(int(kPerFrame * 9 / 10));
        EXPECT_GT(blocked, 100) << "some of the cells' rays meet the wall or the occluder";
    }
}

// Three point lights of path tracing: one the opaque occluder hides from
// much of the wall, one behind the translucent occluder, one between the
// occluders and the wall.
std::vector<PtLight> restir_lights() {
    return {
        {{-6, 0, 2, 50}, {1, 0.8f, 0.6f, 30}, {}},
        {{6, 2, 3, 50}, {0.3f, 0.5f, 1, 20}, {}},
        {{0, -8, 8, 50}, {1, 1, 1, 4}, {}},
    };
}
// The light map: entry i names light (i * 7 + i / 5) % 3.
std::vector<std::uint32_t> restir_light_map() {
    std::vector<std::uint32_t> map(2820);
    for (std::uint32_t i = 0; i < map.size(); ++i) map[i] = (i * 7 + i / 5) % 3;
    return map;
}
bool light_visible(const PtLight& L, V3 pos, double* margin) {
    const V3 n = W::wall_normal();
    const V3 l = add({L.pos_range[0], L.pos_range[1], L.pos_range[2]}, pos, -1);
    return !cpu_hit(add(pos, n, 0.001), normalized(l), 0.001, std::sqrt(dot(l, l)), true, margin).has_value();
}
// A pick `r` wsum <= w that a rounding could turn.
bool close_pick(double r, double wsum, double w) { return std::abs(r * wsum - w) < 1e-4 * std::max(wsum, 1e-9); }

// ReSTIR DI over the three lights: weighted picks of candidates from the
// light map, the last frame's reservoir reused, the pick's light tested
// for visibility; the fast pass draws four candidates and leaves the
// second reservoir alone.
TEST_F(TracedRoutesVulkan, RestirDiPicksItsLightAsItsTwinDoes) {
    constexpr std::uint32_t kPrev = kOwn, kOut = kOwn + 1, kSecond = kOwn + 2;
    const std::vector<PtLight> lights = restir_lights();
    world->set_lights(lights);
    const std::vector<std::uint32_t> map = restir_light_map();
    world->put_buffer(39, map.data(), map.size() * 4);
    // The last frame's reservoirs: light 2 or 1 with weights of a few tenths.
    std::vector<std::uint32_t> prev(std::size_t(kW) * kH * 2), untouched(prev.size(), 0xDEADu);
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        prev[i * 2] = 1 + i % 2;
        prev[i * 2 + 1] = bits(0.05f + float(hash(i) % 1000) / 2000);
    }
    world->put_texture(kPrev, gpu::Format::r32g32_uint, prev.data(), true);
    const Variant variants[] = {
        {"kCSRestirDi", false}, {"kCSRestirDiRl", true}, {"kCSRestirDiFast", false}, {"kCSRestirDiFastRl", true}};
    for (const Variant v : variants) {
        SCOPED_TRACE(v.blob);
        const bool fast = std::string(v.blob).find("Fast") != std::string::npos;
        world->put_texture(kOut, gpu::Format::r32g32_uint, untouched.data(), true);
        world->put_texture(kSecond, gpu::Format::r32g32_uint, untouched.data(), true);
        RtFrame f = world->frame();
        f.pt1 = {0, 0, 0, 3};
        if (v.mood) set_mood(f);
        std::array<std::uint32_t, 12> pass{};
        pass[pass::src] = kPrev;
        pass[pass::flags] = kOut;
        pass[pass::dst] = kSecond;
        pass[pass::pad0] = 4u | 1u << 18 | 1u << 26;  // four more candidates, reuse, visibility
        world->run(v.blob, f, pass, false);
        const auto out = world->read_texture<std::uint32_t>(kOut), second = world->read_texture<std::uint32_t>(kSecond);
        Comparison cmp;
        int shadowed = 0, reused = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const V3 pos = W::wall_point(x, y), n = W::wall_normal();
                std::uint32_t s = seed_of(x, y, 13);
                std::uint32_t best = 0;
                double wsum = 0, best_w = 0;
                bool close = false;
                for (std::uint32_t k = 0; k < (fast ? 4u : 8u); ++k) {
                    const std::uint32_t i = map[hash(s + k) % 3] % 3;
                    const PtLight& L = lights[i];
                    const V3 l = add({L.pos_range[0], L.pos_range[1], L.pos_range[2]}, pos, -1);
                    const double w = luma(rgb(L.color_intensity, 1)) * L.color_intensity[3] *
                                     std::clamp(dot(n, normalized(l)), 0.0, 1.0) / std::max(dot(l, l), 1e-3);
                    wsum += w;
                    const float r = rand01(s);
                    close = close || (k > 0 && close_pick(r, wsum, w));
                    if (r * wsum <= w) {
                        best = i;
                        best_w = w;
                    }
                }
                const std::size_t at = std::size_t(y) * kW + x;
                const double pw = as_float(prev[at * 2 + 1]);
                wsum += pw;
                const float r = rand01(s);
                close = close || close_pick(r, wsum, pw);
                if (r * wsum <= pw) {
                    best = prev[at * 2];
                    ++reused;
                }
                double margin = 1e9;
                const bool lit = light_visible(lights[best], pos, &margin);
                if (close || margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                ++cmp.compared;
                shadowed += lit ? 0 : 1;
                cmp.expect("pick", x, y, out[at * 2], best, 0);
                cmp.expect("weight", x, y, as_float(out[at * 2 + 1]), lit ? wsum : 0, 1e-4);
                if (fast) {
                    cmp.expect("the second reservoir", x, y, second[at * 2], 0xDEADu, 0);
                } else {
                    cmp.expect("second pick", x, y, second[at * 2], best, 0);
                    cmp.expect("its weight", x, y, as_float(second[at * 2 + 1]), best_w, 1e-4);
                }
            }
        cmp.check(int(kW * kH * 9 / 10));
        EXPECT_GT(shadowed, 100) << "the opaque occluder hides some picks";
        EXPECT_GT(reused, 100) << "some pixels keep the last frame's pick";
    }
}

// ReSTIR DI's spatial reuse: a few neighbours within the radius (held in
// the window), each taken when it weighs more and its light is visible.
TEST_F(TracedRoutesVulkan, RestirDiSpatialReuseTakesVisibleHeavierNeighbours) {
    constexpr std::uint32_t kIn = kOwn, kOut = kOwn + 1;
    const std::vector<PtLight> lights = restir_lights();
    world->set_lights(lights);
    std::vector<std::uint32_t> in(std::size_t(kW) * kH * 2), untouched(in.size(), 0xDEADu);
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        in[i * 2] = (i * 5 + i / kW) % 3;
        in[i * 2 + 1] = bits(0.1f + float(hash(i + 77) % 1000) / 1000);
    }
    world->put_texture(kIn, gpu::Format::r32g32_uint, in.data(), true);
    for (const Variant v : {Variant{"kCSRestirDiSpatial", false}, Variant{"kCSRestirDiSpatialRl", true}}) {
        SCOPED_TRACE(v.blob);
        world->put_texture(kOut, gpu::Format::r32g32_uint, untouched.data(), true);
        RtFrame f = world->frame();
        f.pt1 = {0, 0, 0, 3};
        if (v.mood) set_mood(f);
        std::array<std::uint32_t, 12> pass{};
        pass[pass::flags] = kIn;
        pass[pass::dst] = kOut;
        pass[pass::pad0] = 4u << 5;  // four taps
        pass[pass::pad2] = bits(4.0f);
        world->run(v.blob, f, pass, false);
        const auto out = world->read_texture<std::uint32_t>(kOut);
        Comparison cmp;
        int taken = 0, refused = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const V3 pos = W::wall_point(x, y);
                std::uint32_t s = seed_of(x, y, 17);
                std::size_t mine = std::size_t(y) * kW + x;
                double margin = 1e9;
                for (int k = 0; k < 4; ++k) {
                    const float rx = rand01(s), ry = rand01(s);
                    const int qx = std::clamp(int(x) + int((rx * 2 - 1) * 4.0f), 0, int(kW) - 1);
                    const int qy = std::clamp(int(y) + int((ry * 2 - 1) * 4.0f), 0, int(kH) - 1);
                    const std::size_t other = std::size_t(qy) * kW + std::size_t(qx);
                    if (as_float(in[other * 2 + 1]) <= as_float(in[mine * 2 + 1])) continue;
                    if (light_visible(lights[in[other * 2]], pos, &margin)) {
                        mine = other;
                        ++taken;
                    } else {
                        ++refused;
                    }
                }
                if (margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                ++cmp.compared;
                const std::size_t at = std::size_t(y) * kW + x;
                cmp.expect("pick", x, y, out[at * 2], in[mine * 2], 0);
                cmp.expect("weight", x, y, out[at * 2 + 1], in[mine * 2 + 1], 0);
            }
        cmp.check(int(kW * kH * 9 / 10));
        EXPECT_GT(taken, 500);
        EXPECT_GT(refused, 50) << "the occluder hides some neighbours' lights";
    }
}

// ReSTIR GI at half resolution: weighted picks among cosine-spread rays by
// the light they bring (the sky or the record met, through the mood's
// curve), the last frame's reservoir reused with its weight capped; then
// the spatial pass takes the heaviest of a few neighbours, held in the
// window's half-resolution rectangle.
TEST_F(TracedRoutesVulkan, RestirGiAndItsSpatialReuseMatchTheirTwins) {
    constexpr std::uint32_t kHalfW = kW / 2, kHalfH = kH / 2, kRays = 3, kMcap = 8;
    std::vector<std::uint32_t> prev(std::size_t(kHalfW) * kHalfH * 2 * 4, 0);
    for (std::uint32_t i = 0; i < kHalfW * kHalfH; ++i) {
        prev[i * 8 + 0] = bits(0.9f);
        prev[i * 8 + 1] = bits(0.3f);
        prev[i * 8 + 2] = bits(float(i % 10) / 10);
        prev[i * 8 + 3] = bits(0.2f + float(hash(i) % 1000) / 500);
    }
    for (const Variant v : {Variant{"kCSRestirGi", false}, Variant{"kCSRestirGiRl", true}}) {
        SCOPED_TRACE(v.blob);
        world->put_buffer(36, prev.data(), prev.size() * 4);
        RtFrame f = world->frame();
        f.radii = {1, 30, 1, 0.001f};
        f.sky = {0.1f, 0.2f, 0.4f, 0};
        f.strength = {1, 1, 1.5f, 1};
        f.u0 = {0, W::kOutSlot, 0, 0};
        if (v.mood) set_mood(f);
        std::array<std::uint32_t, 12> pass{};
        pass[pass::pad1] = kRays | kMcap << 8 | 1u << 17 | kHalfW << 19;
        const auto out = world->run(v.blob, f, pass);
        const std::vector<std::uint32_t> now = world->read_buffer(36);
        Comparison cmp;
        int reused = 0;
        for (std::uint32_t hy = 0; hy < kHalfH; ++hy)
            for (std::uint32_t hx = 0; hx < kHalfW; ++hx) {
                const std::uint32_t x = hx * 2, y = hy * 2;
                const V3 pos = W::wall_point(x, y), n = W::wall_normal();
                std::uint32_t s = seed_of(x, y, 19);
                V3 best{0, 0, 0};
                double wsum = 0, margin = 1e9;
                bool close = false;
                for (std::uint32_t k = 0; k < kRays; ++k) {
                    const auto hit =
                        cpu_hit(add(pos, n, f.radii[3]), cosine_dir(n, s), 0.001, f.radii[1], false, &margin);
                    const V3 c = mood(hit ? rgb(world_rects()[hit->first].colour) : rgb(f.sky, 1), f, v.mood);
                    const double w = luma(c);
                    wsum += w;
                    const float r = rand01(s);
                    close = close || (k > 0 && close_pick(r, wsum, w));
                    if (r * wsum <= w) best = c;
                }
                const std::size_t slot = std::size_t(hy) * kHalfW + hx;
                const double pw = std::min<double>(as_float(prev[slot * 8 + 3]), wsum * kMcap);
                wsum += pw;
                const float r = rand01(s);
                close = close || close_pick(r, wsum, pw);
                if (r * wsum <= pw) {
                    best = {as_float(prev[slot * 8]), as_float(prev[slot * 8 + 1]), as_float(prev[slot * 8 + 2])};
                    ++reused;
                }
                if (close || margin < kHair) {
                    ++cmp.left_out;
                    continue;
                }
                ++cmp.compared;
                for (int ch = 0; ch < 3; ++ch) {
                    cmp.expect("reservoir", hx, hy, as_float(now[slot * 8 + std::size_t(ch)]), best[ch], 1e-4);
                    cmp.expect("indirect", hx, hy, at(out[0], hx, hy, ch), best[ch] * f.strength[2], 1e-4);
                }
                cmp.expect("reservoir weight", hx, hy, as_float(now[slot * 8 + 3]), wsum, 1e-4);
            }
        cmp.check(int(kHalfW * kHalfH * 8 / 10));
        EXPECT_GT(reused, 20);
    }

    // The spatial pass over reservoirs of distinct weights.
    constexpr std::uint32_t kTaps = 4;
    for (const Variant v : {Variant{"kCSRestirGiSpatial", false}, Variant{"kCSRestirGiSpatialRl", true}}) {
        SCOPED_TRACE(v.blob);
        world->put_buffer(36, prev.data(), prev.size() * 4);
        RtFrame f = world->frame();
        f.strength = {1, 1, 1.5f, 1};
        f.u0 = {0, W::kOutSlot, 0, 0};
        if (v.mood) set_mood(f);
        std::array<std::uint32_t, 12> pass{};
        pass[pass::pad1] = kTaps << 4 | kHalfW << 19;
        pass[pass::pad2] = bits(8.0f);  // four half-resolution pixels
        const auto out = world->run(v.blob, f, pass);
        const std::vector<std::uint32_t> now = world->read_buffer(36);
        Comparison cmp;
        int at_edges = 0;
        for (std::uint32_t hy = 0; hy < kHalfH; ++hy)
            for (std::uint32_t hx = 0; hx < kHalfW; ++hx) {
                std::uint32_t s = seed_of(hx, hy, 23);
                std::size_t best = std::size_t(hy) * kHalfW + hx;
                for (std::uint32_t k = 0; k < kTaps; ++k) {
                    const float rx = rand01(s), ry = rand01(s);
                    const int qx = int(hx) + int((rx * 2 - 1) * 4.0f), qy = int(hy) + int((ry * 2 - 1) * 4.0f);
                    at_edges += qx >= int(kHalfW) || qy >= int(kHalfH) ? 1 : 0;
                    const std::size_t other = std::size_t(std::clamp(qy, 0, int(kHalfH) - 1)) * kHalfW +
                                              std::size_t(std::clamp(qx, 0, int(kHalfW) - 1));
                    if (as_float(prev[other * 8 + 3]) > as_float(prev[best * 8 + 3])) best = other;
                }
                ++cmp.compared;
                const std::size_t slot = std::size_t(hy) * kHalfW + hx;
                for (int ch = 0; ch < 4; ++ch)
                    cmp.expect("reused reservoir", hx, hy, now[slot * 8 + 4 + std::size_t(ch)],
                               prev[best * 8 + std::size_t(ch)], 0);
                for (int ch = 0; ch < 3; ++ch)
                    cmp.expect("indirect", hx, hy, at(out[0], hx, hy, ch),
                               as_float(prev[best * 8 + std::size_t(ch)]) * 1.5, 1e-5);
            }
        cmp.check(int(kHalfW * kHalfH));
        EXPECT_GT(at_edges, 20) << "taps beyond the right and bottom edges";
    }
}

// The composite, each of its eight pixel shaders: the traced light added
// (the direct light, the indirect by its strength, the reflections by the
// path-tracing mix, by the exposure, softened by the light knee; the mood
// variants through the mood's curve and its vertex shade), the picture
// under it scaled by the shadow and the occlusion, lifted towards 1 by the
// atmosphere (not in the fast variants) and by the character mark (in the
// character variants).
TEST_F(TracedRoutesVulkan, TheCompositeOfEachVariantAddsAndShadesAsItsTwin) {
    constexpr std::uint32_t kShadow = kOwn, kDirect = kOwn + 1, kIndirect = kOwn + 2, kReflection = kOwn + 3,
                            kMark = kOwn + 4;
    auto sa = [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint32_t, 2>{x * 65535u / (kW - 1), y * 65535u / (kH - 1)};
    };
    auto direct = [](std::uint32_t x, std::uint32_t y) -> std::array<float, 4> {
        return {0.05f + float(x) / 200, 0.1f, 0.05f + float(y) / 300, 1};
    };
    const std::array<float, 4> indirect{0.05f, 0.1f, 0.15f, 1}, reflection{0.1f, 0.05f, 0, 1};
    std::vector<std::uint32_t> packed(std::size_t(kW) * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) packed[y * kW + x] = sa(x, y)[0] | sa(x, y)[1] << 16;
    world->put_texture(kShadow, gpu::Format::r32_uint, packed.data());
    put_float4(kDirect, direct);
    put_float4(kIndirect, [&](std::uint32_t, std::uint32_t) { return indirect; });
    put_float4(kReflection, [&](std::uint32_t, std::uint32_t) { return reflection; });
    put_float4(kMark, [](std::uint32_t x, std::uint32_t) { return std::array<float, 4>{0, 0, 0, float(x % 2)}; });
    const std::array<float, 4> under{0.5f, 0.25f, 0.75f, 1};
    struct Case {
        const char* blob;
        bool fast, character, mood;
    };
    const Case cases[] = {
        {"kPSComposite", false, false, false},     {"kPSCompositeFast", true, false, false},
        {"kPSCompositeChar", false, true, false},  {"kPSCompositeCharFast", true, true, false},
        {"kPSCompositeRl", false, false, true},    {"kPSCompositeRlFast", true, false, true},
        {"kPSCompositeCharRl", false, true, true}, {"kPSCompositeCharRlFast", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blob);
        RtFrame f = world->frame();
        f.u2 = {kShadow, kIndirect, 0, 0};
        f.u3 = {0, 0, 0, 0};
        f.u6 = {kDirect, 0, 0, 0};
        f.u8 = {0, 0, 0, kReflection};
        f.u9 = {0, 1, 0, 0};
        f.srv0[3] = kMark;
        f.counts = {0, 0, 0, 1};
        f.strength = {0.6f, 1, 1.2f, 1};
        f.emit = {0.9f, 0, 0, 0};
        f.pt3 = {2, 0.5f, 0, 0};
        f.atmosphere = {0, 0.25f, 0, 0};
        f.rl3 = {1.1f, 0, 0, 0};
        if (c.mood) set_mood(f);
        const std::vector<std::uint8_t> picture = world->composite(c.blob, f, under);
        Comparison cmp;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                ++cmp.compared;
                const double s = sa(x, y)[0] / 65535.0, a = sa(x, y)[1] / 65535.0;
                double shade = s * (1 + (a - 1) * f.strength[0]);
                if (!c.fast) shade += (1 - shade) * f.atmosphere[1];
                if (c.character) shade += (1 - shade) * (x % 2) * 0.5;
                const V3 d = rgb(direct(x, y));
                V3 add = plus(plus(d, rgb(indirect, f.strength[2])), rgb(reflection, f.pt3[1]));
                add = scaled(add, f.emit[0] / (1 + luma(d) * f.pt3[0] * 0.1));
                if (c.mood) add = scaled(mood_curve(add, f), f.rl3[0]);
                for (int ch = 0; ch < 4; ++ch) {
                    const double below = std::round(under[std::size_t(ch)] * 255) / 255;
                    const double want = ch == 3 ? below : std::clamp(add[std::size_t(ch)] + below * shade, 0.0, 1.0);
                    cmp.expect("picture", x, y, picture[(std::size_t(y) * kW + x) * 4 + std::size_t(ch)] / 255.0, want,
                               1.5 / 255);
                }
            }
        cmp.check(int(kW * kH));
    }
}

}  // namespace
}  // namespace qel::rt::test
