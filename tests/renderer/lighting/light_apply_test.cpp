/*
 * Drives LightSources over hand-made lists, through the whole apply() or through one stage at a
 * time: baked_lights, hero_lights or living_flames. The stages work on one light list with a flag
 * byte and a seed beside each slot; the flags met here are 1 for a light on an emitter, 2 for a
 * torch flame, 4 for a hero light and 8 for a baked one, added together where several hold. Fades,
 * emitters, flame memory and the clock stay in the object between calls, so the order of calls
 * inside a test matters. The last tests read back the stderr log and the dump file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "runtime/renderer/lighting/light_sources.h"

namespace qel::scene_render {
namespace {

using namespace light_sources_detail;
using scene::Vec3;

// A 512 x 384 screen with its centre at (256, 192) and a projection scale of 256, so a point at
// depth z lands at 256 + 256 x / z across. The dump test depends on these numbers.
rt::Params list_of(int level) {
    rt::Params l;
    l.level = level;
    l.viewp[0] = 256;
    l.viewp[1] = 256;
    l.viewp[2] = 256;
    l.viewp[3] = 192;
    l.screen[0] = 512;
    l.screen[1] = 384;
    return l;
}

rt::Params::Light light_at(float x, float y, float z, float intensity = 1, float range = 5, Vec3 colour = {1, 0.5f, 0.2f}) {
    rt::Params::Light l;
    l.pos[0] = x, l.pos[1] = y, l.pos[2] = z;
    l.range = range;
    l.intensity = intensity;
    l.color[0] = colour[0], l.color[1] = colour[1], l.color[2] = colour[2];
    return l;
}

// Starts settled: smooth_pos equals the position and fade is 1, so no easing blurs the expected
// intensities. The colour is fixed, so energy alone ranks lights at the same place.
LightSources::Live live_at(float x, float y, float z, uint8_t attached, uint32_t id, float energy = 1) {
    LightSources::Live l;
    l.light.pos[0] = x, l.light.pos[1] = y, l.light.pos[2] = z;
    std::copy(l.light.pos, l.light.pos + 3, l.smooth_pos);
    l.light.rgb[0] = 1, l.light.rgb[1] = 0.7f, l.light.rgb[2] = 0.4f;
    l.light.energy = energy;
    l.light.range = 8;
    l.light.attached = attached;
    l.light.id = id;
    l.fade = 1;
    return l;
}

TEST(LightApply, CapacityZeroDoesNothingAndTheClockFollowsTheGame) {
    LightSources ls;
    ls.hero = 1;
    rt::Params none = list_of(0);
    LightSourceFrame info;
    info.time = 5;
    ls.apply({}, ViewState{}, info, {}, none, true);
    EXPECT_FLOAT_EQ(ls.clock, 0);
    EXPECT_EQ(ls.frame, 1u);

    rt::Params l = list_of(1);
    ls.apply({}, ViewState{}, info, {}, l, true);
    EXPECT_FLOAT_EQ(ls.clock, 5);  // the first jumps
    info.time = 5.2f;
    ls.apply({}, ViewState{}, info, {}, l, true);
    // 5 + 0.2 / 2 = 5.1. The later step of 3.9 to time 9 is too large for that and is taken at
    // once.
    EXPECT_FLOAT_EQ(ls.clock, 5.1f);  // small steps are halved
    info.time = 9;
    ls.apply({}, ViewState{}, info, {}, l, true);
    EXPECT_FLOAT_EQ(ls.clock, 9);
}

// Baked lights in a list of capacity 4 (level 1): at most 2 of them.
TEST(LightApply, BakedShareMatchingAndFlameMemory) {
    {
        LightSources ls;
        rt::Params l = list_of(1);
        for (uint32_t i = 0; i < 4; ++i) ls.lives.push_back(live_at(0, 0, 10, 0, i + 1, 1 + float(i)));
        uint8_t flags[128] = {};
        uint32_t seeds[128] = {};
        // The arguments after the list are its capacity and the number of gathered lights already
        // in it. Half of 4 leaves 2 places, which go to energies 4 and 3.
        ls.baked_lights(ViewState{}, l, 4, 0, flags, seeds, 0);
        EXPECT_EQ(l.light_count, 2u);
        EXPECT_EQ(ls.baked_out, 2u);
        EXPECT_EQ(flags[0], 8);
        EXPECT_EQ(seeds[0], 4u);  // the strongest first
    }
    {
        // A gathered light on an emitter (flag bit 0) at the baked lights'
        // place: the unattached one is not emitted, the attached one is,
        // dimmed by the attached factor, and remembers the flame.
        LightSources ls;
        rt::Params l = list_of(4);
        // Both baked lights are matched against this one: it already covers the unattached one,
        // and its intensity of 2 is what the attached one stores in flame_energy.
        l.lights[0] = light_at(0, 0, 10, 2, 6, {1, 0.4f, 0.1f});
        l.light_count = 1;
        ls.lives.push_back(live_at(0, 0, 10, 0, 1));
        ls.lives.push_back(live_at(0.5f, 0, 10, 1, 2));
        ls.lives[1].light.torch = 1;
        uint8_t flags[128] = {1};
        uint32_t seeds[128] = {};
        ls.baked_lights(ViewState{}, l, 24, 1, flags, seeds, 0);
        ASSERT_EQ(l.light_count, 2u);
        // 8 for baked plus 1 and 2, because the attached light's source is a torch.
        EXPECT_EQ(flags[1], 11);
        EXPECT_FLOAT_EQ(l.lights[1].intensity, 0.6f);
        EXPECT_EQ(seeds[0], 2u);
        EXPECT_FLOAT_EQ(ls.lives[1].flame_energy, 2);

        // Next frame the gathered light is off-screen: the torch still
        // lights through its memory (a second pick).
        rt::Params next = list_of(4);
        uint8_t f2[128] = {};
        uint32_t s2[128] = {};
        ls.baked_lights(ViewState{}, next, 24, 0, f2, s2, 0);
        ASSERT_EQ(next.light_count, 3u);
        float energies[3] = {next.lights[0].intensity, next.lights[1].intensity, next.lights[2].intensity};
        std::sort(energies, energies + 3);
        EXPECT_FLOAT_EQ(energies[2], 2.0f);   // the memory's intensity
        EXPECT_FLOAT_EQ(energies[1], 1.0f);   // the unattached light, now shown
        EXPECT_FLOAT_EQ(energies[0], 0.6f);
    }
    {
        // Picks close above the first excluded one are dimmed; behind the
        // camera is dropped.
        LightSources ls;
        rt::Params l = list_of(1);  // 2 baked lights
        ls.lives.push_back(live_at(0, 0, 10, 0, 1, 1.0f));
        ls.lives.push_back(live_at(0, 0, 10, 0, 2, 1.2f));
        ls.lives.push_back(live_at(0, 0, 10, 0, 3, 1.1f));
        // The strongest of all, but 40 behind the camera with range 8. It must neither take a
        // place nor become the reference that dims the others.
        ls.lives.push_back(live_at(0, 0, -40, 0, 4, 9.0f));
        uint8_t flags[128] = {};
        uint32_t seeds[128] = {};
        ls.baked_lights(ViewState{}, l, 4, 0, flags, seeds, 0);
        // The light of energy 1.0 is the first one left out. Picks are scaled by (ratio - 1) /
        // 0.35, at most 1: 1.2 x 0.571 = 0.686 and 1.1 x 0.286 = 0.314. A pick thus fades towards
        // nothing as it nears the cut and does not pop when it changes places with another.
        ASSERT_EQ(l.light_count, 2u);
        // Same distance: score ratio 1.2 and 1.1 over the reference 1.0.
        EXPECT_NEAR(l.lights[0].intensity, 1.2f * std::min(1.0f, 0.2f / 0.35f), 1e-5f);
        EXPECT_NEAR(l.lights[1].intensity, 1.1f * (0.1f / 0.35f), 1e-5f);
    }
}

TEST(LightApply, HeroLightsFadeFollowAndReplaceAtMostAQuarter) {
    LightSources ls;
    ls.hero = 1;
    LightSourceFrame info;
    info.mode = 0x400F;
    info.heroes_valid = true;
    for (auto& h : info.heroes) {
        h.present = true;
        h.hero_class = 1;
        h.pos[1] = 2;
        h.pos[2] = 10;
    }
    info.heroes[3].hero_class = 200;
    rt::Params l = list_of(1);  // capacity 4, full of gathered lights
    for (int i = 0; i < 4; ++i) l.lights[size_t(i)] = light_at(float(i), 0, 20, 1 + float(i));
    l.light_count = 4;
    ls.applies = 1;
    uint8_t flags[128] = {};
    ls.hero_lights(info, ViewState{}, l, 4, flags, 0.05f);
    EXPECT_EQ(ls.hero_out, 1u);  // max(1, 4 / 4) replacement
    EXPECT_EQ(flags[0], 4);      // the weakest gathered light
    EXPECT_FLOAT_EQ(l.lights[0].intensity, 0.25f);
    // Red is the plain warm 1.0 moved 38% of the way to the class's 0.6, which gives 0.848.
    EXPECT_FLOAT_EQ(l.lights[0].color[0], 1 + (0.6f - 1) * 0.38f);
    EXPECT_FLOAT_EQ(l.lights[0].range, 11);
    // The up vector is pos - base = (0, 2, 10); the light sits 1 unit along it.
    EXPECT_NEAR(l.lights[0].pos[1], 2 + 2 / std::sqrt(104.0f), 1e-5f);

    // Hero and baked lights are never replaced.
    for (uint8_t& f : flags) f = 8;
    ls.hero_lights(info, ViewState{}, l, 4, flags, 0.05f);
    EXPECT_EQ(ls.hero_out, 1u);

    // Later frames: a hero that leaves fades out over half a second; one
    // that jumps more than 50 units takes the light along at once.
    ls.applies = 5;
    rt::Params big = list_of(4);
    uint8_t f2[128] = {};
    info.heroes[0].present = false;
    // 100 is over the 50-unit limit, so slot 1 is already at its target after this call. Hero 2's
    // move of 10 is under the limit and is eased.
    info.heroes[1].pos[0] = 100;
    const float before = ls.hero_slots[2].pos[0];
    info.heroes[2].pos[0] = 10;
    ls.hero_lights(info, ViewState{}, big, 24, f2, 0.1f);
    // One 0.1 s step out of half a second: 1 - 0.1 / 0.5 = 0.8. The light is still above 0, so it
    // counts among the four below.
    EXPECT_FLOAT_EQ(ls.hero_slots[0].fade, 0.8f);
    // Targets sit one unit along the up vector (pos - base).
    EXPECT_NEAR(ls.hero_slots[1].pos[0], 100 + 100 / std::sqrt(10104.0f), 1e-4f);
    // Easing with a time constant of 0.09 s: a = 1 - exp(-1.11) = 0.671, so from 0 towards 10.70
    // the light reaches about 7.18.
    const float a = 1 - std::exp(-0.1f / 0.09f);
    const float target = 10 + 10 / std::sqrt(204.0f);
    EXPECT_NEAR(ls.hero_slots[2].pos[0], before + (target - before) * a, 1e-4f);
    EXPECT_EQ(big.light_count, 4u);
    EXPECT_FLOAT_EQ(big.lights[3].color[0], 1.0f);  // unclassified hero: plain warm colour
}

// A single triangle is the whole scene, its centroid at (0, 1/3, 0) in the world and (0, 1/3, 10)
// in view space. Its texture 0x50001 is entry 1 of set 5, TORCH1.
struct EmitterScene {
    scene::Mesh mesh;
    scene::SceneFrame frame;
    LightSourceHooks hooks;
    std::vector<std::string> names{"WALL", "TORCH1", "LAMPSHADE"};
    EmitterScene() {
        const float p[3][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (auto& v : p) scene::add_vertex(mesh, v, nullptr, nullptr, -1, nullptr);
        scene::MeshTri t;
        t.vert0 = 0, t.vert1 = 1, t.vert2 = 2;
        t.texture = 0x50001;
        mesh.tris = {t};
        scene::SceneObject o;
        o.node = 0x80123456u;
        o.world = scene::kMatIdentity;
        o.view = scene::kMatIdentity;
        o.view[11] = 10;  // view = world + 10 in z
        frame.objects = {o};
        frame.draw_order = {0};
        hooks.mesh = [this](const scene::SceneObject&) { return &mesh; };
        // Class 1 leaves it to the texture name whether this is a torch. The dump test returns 2
        // instead, a lamp glow, which needs no name.
        hooks.classify = [](uint32_t t, const scene::SceneObject&) { return t == 0x50001 ? 1 : 0; };
        hooks.texture_names = [this](uint32_t) { return names; };
    }
};

TEST(LightApply, GatheredLightsOnEmittersAreFlaggedAndSeeded) {
    EmitterScene s;
    LightSources ls;
    ls.flames = 1;
    rt::Params l = list_of(4);
    l.lights[0] = light_at(0, 1.0f / 3, 10);  // on the run's centroid in view space
    l.lights[1] = light_at(5, 0, 10);
    l.light_count = 2;
    const LightSourceFrame info;
    ls.apply(s.frame, ViewState{}, info, s.hooks, l, true);
    ASSERT_EQ(ls.frame_emitters.size(), 1u);
    EXPECT_EQ(ls.frame_emitters[0].torch, 1);
    EXPECT_EQ(ls.emitters.size(), 1u);
    EXPECT_EQ(ls.flames_out, 1u);  // the torch light lives; the other stays still
    EXPECT_FLOAT_EQ(l.lights[1].pos[0], 5);

    // The torch moved more than 3 units: its light is an emitter light (1),
    // no longer a living flame, even after it comes back.
    s.frame.objects[0].world[9] = 4;
    rt::Params again = list_of(4);
    again.lights[0] = light_at(0, 1.0f / 3, 10, 1, 5, {1, 1, 1});  // white: not warm either
    again.light_count = 1;
    ls.apply(s.frame, ViewState{}, info, s.hooks, again, true);
    EXPECT_EQ(ls.emitters.begin()->second.moved, 1);
    EXPECT_EQ(ls.flames_out, 0u);
    s.frame.objects[0].world[9] = 0;
    ls.apply(s.frame, ViewState{}, info, s.hooks, again, true);
    EXPECT_EQ(ls.flames_out, 0u);
}

TEST(LivingFlames, FlickerBoundsWarmLightsAndWind) {
    LightSources ls;
    LightSourceFrame info;
    // One slot of each kind: a torch flame, two emitter lights that differ in colour, and a hero
    // light.
    uint8_t flags[128] = {2, 1, 1, 4};
    uint32_t seeds[128] = {11, 12, 13, 14};
    for (float wind : {0.0f, 2.0f}) {
        info.wind[0] = wind > 0 ? 1.0f : 0.0f;
        info.wind[2] = wind;
        for (int step = 0; step < 200; ++step) {
            ls.clock = float(step) * 0.037f;
            // The list is rebuilt for each step so that offsets are measured from the rest
            // position and do not add up.
            rt::Params l = list_of(4);
            l.lights[0] = light_at(0, 0, 10, 1, 10, {1, 0.5f, 0.2f});
            // 1.15 x 1.0 is above this light's red of 1, while slot 2 only has to beat 1.15 x 0.5
            // = 0.575.
            l.lights[1] = light_at(3, 0, 10, 1, 10, {1, 0.5f, 1.0f});   // red not above 1.15 blue: still
            l.lights[2] = light_at(6, 0, 10, 1, 10, {1, 0.5f, 0.5f});   // warm emitter light: sways
            l.lights[3] = light_at(9, 0, 10, 1, 10, {1, 0.5f, 0.2f});   // hero: never
            l.light_count = 4;
            ls.living_flames(ViewState{}, info, l, flags, seeds);
            EXPECT_GE(l.lights[0].intensity, 0.45f - 1e-6f);
            for (float c : l.lights[0].color) EXPECT_GE(c, 0.01f);
            // Range 10 x 0.052 = 0.52 is the unit of sway: the bound is 1.4 of it, 0.728, in still
            // air, and about 0.59 more at wind 2.
            EXPECT_LE(std::fabs(l.lights[0].pos[0]), 10 * 0.052f * 1.4f + (wind > 0 ? 10 * 0.052f * 1.35f * 0.42f * 2 : 0) + 1e-4f);
            EXPECT_FLOAT_EQ(l.lights[1].pos[0], 3);
            EXPECT_FLOAT_EQ(l.lights[1].intensity, 1);
            EXPECT_FLOAT_EQ(l.lights[2].pos[1], 0);  // sways along the wind only
            if (wind == 0) {
                EXPECT_FLOAT_EQ(l.lights[2].pos[0], 6);
            }
            EXPECT_FLOAT_EQ(l.lights[3].pos[0], 9);
        }
    }
    EXPECT_GT(ls.flames_out, 0u);
}

TEST(LightDiagnostics, LogLinesInTheFirstFramesThenEvery120th) {
    LightSources ls;
    ls.hero = 1;
    ls.debug = true;
    rt::Params l = list_of(1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 240; ++i) ls.apply({}, ViewState{}, {}, {}, l, true);
    const std::string err = testing::internal::GetCapturedStderr();
    std::istringstream in(err);
    std::vector<std::string> frames;
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.rfind("lights: frame ", 0), 0u) << line;
        frames.push_back(line.substr(14, line.find(' ', 14) - 14));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"1", "2", "120", "240"}));
    EXPECT_NE(err.find(" list 0 (live 0, baked 0, hero 0, flames 0) inventory 0 of 0 pools (flat 0 big 0 small 0 "
                       "blocked 0 merged 0 attached 0) cells 0 hot 0 median 0.00 threshold 0.00 scanned 0 objects 0 "
                       "texels 0.0 ms emitters 0\n"),
              std::string::npos)
        << err;
}

TEST(LightDiagnostics, DumpLinesMatchTheirFormats) {
    const std::string path = testing::TempDir() + "qel_lights_dump.txt";
    EmitterScene s;
    s.hooks.classify = [](uint32_t t, const scene::SceneObject&) { return t == 0x50001 ? 2 : 0; };
    LightSources ls;
    ls.baked = 1;
    ls.hero = 1;
    ls.dump_path = path;
    ls.lives.push_back(live_at(0, 0, 0, 1, 0xABCD));
    rt::Params l = list_of(4);
    l.lights[0] = light_at(1, 1, 10);
    l.lights[1] = light_at(0, 0, -3);  // behind the camera
    l.light_count = 2;
    LightSourceFrame info;
    info.mode = 0x400B;
    info.heroes_valid = true;
    info.heroes[0].present = true;
    info.heroes[0].hero_class = 0;
    info.heroes[0].pos[2] = 20;
    testing::internal::CaptureStderr();
    ls.debug = true;
    ls.apply(s.frame, ViewState{}, info, s.hooks, l, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("lights: lamp glow without a luminous name: node 2148676694 tex 00050001 radius 0.0 at 0.0 "
                       "0.3 0.0\n"),
              std::string::npos)
        << err;

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("# frame 1 lights ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" median 0.000 threshold 0.000 p90 0.000 bright 0.000 scanned 0 texels 0 scan_ms "),
              std::string::npos);
    // 21.00 is the hero's depth of 20 plus the light's 1 unit along up, which here points straight
    // along z.
    EXPECT_EQ(lines[1], "# hero 0.00 0.00 21.00 up 0.00 0.00 20.00 height 0.00 level 1.00");
    // A lamp glow is a torch without asking its name: the names of its set
    // were never fetched.
    EXPECT_EQ(lines[2], "# emitter ? other");
    // For the light at (1, 1, 10): x = (256 + 25.6) / 512 = 0.55 and y = (192 - 25.6) / 384 =
    // 0.43333, as y grows downward on the screen; then depth 10 and size 5 x 256 / 10 / 512 =
    // 0.25. Colour, intensity, range and the mark for being in front follow.
    EXPECT_EQ(lines[3], "other 0.55000 0.43333 10.00 0.25000 1.000 0.500 0.200 1.000 5.00 1");
    EXPECT_EQ(lines[4].substr(0, 6), "other ");
    EXPECT_EQ(lines[4].back(), '0');  // behind the camera
    size_t at = 5;
    EXPECT_EQ(lines[at].rfind("hero ", 0), 0u) << lines[at];
    while (at < lines.size() && lines[at].rfind("src ", 0) != 0) ++at;
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at].rfind("src ", 0), 0u);
    EXPECT_NE(lines[at + 1].find(" attached 1 torch 0 id 0000ABCD"), std::string::npos) << lines[at + 1];
    EXPECT_EQ(lines[at + 1].rfind("inv 0.00 0.00 0.00 pool 0.00 0.00 0.00 half 0.00 lift 0.00 range 8.00 ", 0), 0u)
        << lines[at + 1];
    std::remove(path.c_str());
}

TEST(LightDiagnostics, EmitterNamesFetchedWithADumpAreDumped) {
    const std::string path = testing::TempDir() + "qel_lights_dump2.txt";
    EmitterScene s;
    LightSources ls;
    ls.flames = 1;
    ls.dump_path = path;
    rt::Params l = list_of(1);
    ls.apply(s.frame, ViewState{}, {}, s.hooks, l, true);
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // classify returns 1 in this test, so the set's names are asked for, and the line shows TORCH1
    // where the lamp glow's line had a question mark.
    EXPECT_EQ(second, "# emitter TORCH1 torch");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qel::scene_render
