// Compile keys, cache file names, macro lists, the worker count and the
// start-up job list of the scene shader.
#include "runtime/renderer/shader/scene_shader_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace qel::scene_render {
namespace {

TEST(SceneShaderKey, SwitchesAndTheExtraMacroMakeDistinctKeysAndTheProfileDoesNot) {
    const std::string text = "float4 PS() : SV_Target0 { return 0; }";
    const ShaderVariant ps{"PS", "ps_5_0", "", false};
    SceneShaderLevels base;
    // The key without any switch, which the later checks compare against.
    const std::uint64_t plain = scene_shader_key(base, ps, text);
    // Start value, then FNV-1a over the text alone.
    EXPECT_EQ(plain, gpu::fnv1a64(kKeyStart, text.data(), text.size()));
    SceneShaderLevels maps = base;
    maps.material_maps = true;
    // Material maps use a start value of their own, while the other switches are XORed into the
    // start value.
    EXPECT_EQ(scene_shader_key(maps, ps, text), gpu::fnv1a64(kKeyStartMaterialMaps, text.data(), text.size()));
    struct Case {
        const char* what;
        SceneShaderLevels levels;
        std::uint64_t start;
    };
    // Each copy differs from base in one level, so a wrong key points to a single switch.
    SceneShaderLevels p1 = base, p2 = base, ch = base, water = base;
    p1.parallax = 1;
    p2.parallax = 2;
    ch.character_shading = 2;
    water.water_quality = 1;
    // The expected start value is built by hand. Parallax 2 includes the constant of parallax 1
    // and adds kKeyDisplace, so the two levels differ by that constant alone.
    for (const Case& c : {Case{"parallax 1", p1, kKeyStart ^ kKeyParallax},
                          Case{"parallax 2", p2, kKeyStart ^ kKeyParallax ^ kKeyDisplace},
                          Case{"character", ch, kKeyStart ^ kKeyCharacter},
                          Case{"water", water, kKeyStart ^ kKeyFluids}})
        EXPECT_EQ(scene_shader_key(c.levels, ps, text), gpu::fnv1a64(c.start, text.data(), text.size())) << c.what;

    // Five variants must leave five keys in the set. The last combines the ice macro with early
    // depth, so it must differ from the variants that have only one of the two.
    std::set<std::uint64_t> keys;
    for (const ShaderVariant& v : {ps, ShaderVariant{"PS", "ps_5_0", "QEL_FLUID_LAVA", false},
                                   ShaderVariant{"PS", "ps_5_0", "QEL_FLUID_ICE", false},
                                   ShaderVariant{"PS", "ps_5_0", "", true},
                                   ShaderVariant{"PS", "ps_5_0", "QEL_FLUID_ICE", true}})
        keys.insert(scene_shader_key(base, v, text));
    EXPECT_EQ(keys.size(), 5u);
    // Two variants of one entry that differ only in the profile would share a cache file.
    EXPECT_EQ(scene_shader_key(base, {"PS", "vs_5_0", "", false}, text), plain);
    EXPECT_EQ(scene_shader_key(base, {"VS", "vs_5_0", "", false}, text), plain);  // the entry names the file
    // A single added space changes the key, so any edit of the shader text leads to a new cache
    // file.
    EXPECT_NE(scene_shader_key(base, ps, text + " "), plain);
}

TEST(SceneShaderKey, CacheFileNameCarriesEntryAndSixteenHexDigits) {
    // The leading zeros must stay: without padding this key would lose its first two digits and
    // the names would vary in length.
    EXPECT_EQ(scene_shader_file("PSRT", 0x00ab00000000cd01ull), "scene_PSRT_00ab00000000cd01.cso");
    EXPECT_EQ(scene_shader_file("VS", 0), "scene_VS_0000000000000000.cso");
}

TEST(SceneShaderKey, MacrosFollowTheFixedOrder) {
    SceneShaderLevels l;
    l.material_maps = true;
    l.parallax = 2;
    l.character_shading = 1;
    l.slime = 1;
    l.water_quality = 2;
    using M = std::vector<std::pair<std::string, std::string>>;
    // Macros of the levels come first, then the extra macro of the variant, then early depth.
    // Parallax 2 sets both QEL_PARALLAX and QEL_DISPLACE. The slime level gives QEL_SLIME_GLOW,
    // while QEL_SLIME comes only from the variant. Water quality 2 still gives the value 1.
    const M all = {{"QEL_MATERIAL_MAPS", "1"}, {"QEL_PARALLAX", "1"},  {"QEL_DISPLACE", "1"},
                   {"QEL_CHARACTER_SHADING", "1"}, {"QEL_SLIME_GLOW", "1"}, {"QEL_FLUIDS", "1"},
                   {"QEL_SLIME", "1"},         {"QEL_EARLY_DEPTH", "1"}};
    EXPECT_EQ(scene_shader_macros(l, {"PS", "ps_5_0", "QEL_SLIME", true}), all);
    EXPECT_EQ(scene_shader_macros({}, {"PS", "ps_5_0", "", false}), M{});
    // This macro follows from the entry name, as the levels are all at their defaults.
    EXPECT_EQ(scene_shader_macros({}, {"PSDeliverMS", "ps_5_0", "", false}), (M{{"QEL_WRITES_DEPTH", "1"}}));
    SceneShaderLevels p1;
    p1.parallax = 1;
    EXPECT_EQ(scene_shader_macros(p1, {"HS", "hs_5_0", "", false}), (M{{"QEL_PARALLAX", "1"}}));
}

TEST(SceneShaderKey, WorkerCountIsHalfTheThreadsAtMostTwelveAndTheJobs) {
    struct Case {
        std::size_t jobs;
        unsigned hardware, workers;
    };
    // The rows cover each limit: 3 threads halve to 1, a single thread halves to 0 and is raised
    // to 1, 64 threads halve to 32 and are cut to 12, and 15 threads halve to 7 but only 5 jobs
    // exist. No jobs need no workers, so the minimum of 1 does not apply there.
    for (const Case& c : {Case{17, 1, 1}, Case{17, 2, 1}, Case{17, 3, 1}, Case{17, 4, 2}, Case{17, 16, 8},
                          Case{17, 64, 12}, Case{1, 64, 1}, Case{5, 15, 5}, Case{0, 8, 0}})
        EXPECT_EQ(compile_workers(c.jobs, c.hardware), c.workers) << c.jobs << " jobs, " << c.hardware << " threads";
}

// Turns each job into one readable string so that a whole list, with its order, is compared at
// once: the ice variant with early depth reads PS+QEL_FLUID_ICE+early:ps_5_0.
std::vector<std::string> labels(const std::vector<CompileJob>& jobs) {
    std::vector<std::string> out;
    for (const CompileJob& j : jobs)
        out.push_back(j.variant.entry + (j.variant.extra.empty() ? "" : "+" + j.variant.extra) +
                      (j.variant.early_depth ? "+early" : "") + ":" + j.variant.profile);
    return out;
}

TEST(SceneShaderKey, StartupJobsFollowTheLevels) {
    SceneShaderSet set;
    SceneShaderLevels plain;
    // Early depth is on in default levels, which is why full below gets its early jobs without
    // setting it. Turned off, only three shaders remain.
    plain.early_depth = false;
    EXPECT_EQ(labels(startup_jobs(plain, set)),
              (std::vector<std::string>{"PS:ps_5_0", "PSMask:ps_5_0", "VS:vs_5_0"}));

    SceneShaderLevels full;
    full.rt_lighting = true;
    full.water_pass = true;
    full.slime = 1;
    full.weathering = 1;
    full.parallax = 2;
    full.geometry = 3;
    full.particles = 2;
    // The early forms come last, as pairs of PS and PSRT for the plain shader and the three
    // fluids, eight in all. The slime variants have none: they write their own depth, which early
    // tests would make useless.
    EXPECT_EQ(labels(startup_jobs(full, set)),
              (std::vector<std::string>{
                  "PSRT:ps_5_0", "PSRT+QEL_FLUID_LAVA:ps_5_0", "PSRT+QEL_FLUID_ICE:ps_5_0",
                  "PSRT+QEL_FLUID_MISC:ps_5_0", "PSRT+QEL_SLIME:ps_5_0", "PS:ps_5_0", "PS+QEL_FLUID_LAVA:ps_5_0",
                  "PS+QEL_FLUID_ICE:ps_5_0", "PS+QEL_FLUID_MISC:ps_5_0", "PS+QEL_SLIME:ps_5_0",
                  "PSRT+QEL_RT_SOLID_POM:ps_5_0", "PSRT+QEL_RT_SOLID_WORLD:ps_5_0", "PSWater+QEL_WATER_PASS:ps_5_0",
                  "PSWaterResolve:ps_5_0", "HS:hs_5_0", "DS:ds_5_0", "HSPN+QEL_PN_TESS:hs_5_0",
                  "DSPN+QEL_PN_TESS:ds_5_0", "GSParticleUltra:gs_5_0", "PSMask:ps_5_0", "VS:vs_5_0", "PS+early:ps_5_0",
                  "PSRT+early:ps_5_0", "PS+QEL_FLUID_LAVA+early:ps_5_0", "PSRT+QEL_FLUID_LAVA+early:ps_5_0",
                  "PS+QEL_FLUID_ICE+early:ps_5_0", "PSRT+QEL_FLUID_ICE+early:ps_5_0", "PS+QEL_FLUID_MISC+early:ps_5_0",
                  "PSRT+QEL_FLUID_MISC+early:ps_5_0"}));
    // Exact mode drops the PN pair; relief needs parallax or weathering.
    SceneShaderLevels exact = full;
    exact.exact565 = true;
    exact.parallax = 0;
    exact.weathering = 0;
    exact.particles = 1;
    // Only the jobs that these changes affect are counted, so the rest of the list may change
    // without touching this part.
    const auto e = labels(startup_jobs(exact, set));
    for (const char* absent : {"HSPN+QEL_PN_TESS:hs_5_0", "HS:hs_5_0", "PSRT+QEL_RT_SOLID_POM:ps_5_0"})
        EXPECT_EQ(std::count(e.begin(), e.end(), absent), 0) << absent;
    EXPECT_EQ(std::count(e.begin(), e.end(), "GSParticle:gs_5_0"), 1);
}

TEST(SceneShaderKey, PostJobsPickTheMultisampledFormsAndBloomOnRequest) {
    SceneShaderSet set;
    SceneShaderLevels ms;
    ms.samples = 4;
    ms.soft_depth = true;
    // Soft depth, deliver and down depth take their MS form at four samples; the other entries
    // have one form for any count. The four bloom shaders close the list.
    EXPECT_EQ(labels(post_jobs(ms, set, true)),
              (std::vector<std::string>{"PSSoftDepthMS:ps_5_0", "VSPost:vs_5_0", "PSAccum:ps_5_0", "PSSmoke:ps_5_0",
                                        "PSDeliverMS:ps_5_0", "PSDown:ps_5_0", "PSDownDepthMS:ps_5_0",
                                        "PSRatio:ps_5_0", "PSSmooth:ps_5_0", "PSApply:ps_5_0", "PSLoRefresh:ps_5_0",
                                        "PSBloomDown:ps_5_0", "PSBloomBlurH:ps_5_0", "PSBloomBlurV:ps_5_0",
                                        "PSBloomAdd:ps_5_0"}));
    // With default levels and no bloom the soft depth job and the four bloom jobs fall away, so 15
    // jobs become 10 and VSPost moves to the front.
    const auto single = labels(post_jobs({}, set, false));
    EXPECT_EQ(single.front(), "VSPost:vs_5_0");
    EXPECT_EQ(single.size(), 10u);
    EXPECT_EQ(std::count(single.begin(), single.end(), "PSDeliver:ps_5_0"), 1);
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

TEST(SceneShaderEarlyDepth, OnByDefaultSetByANumberAndOffWithTheMoodDebug) {
    struct Case {
        // A null pointer stands for a setting that is not given, which is a different case from
        // the empty string, although both leave early depth on.
        const char* early_z;
        const char* mood_debug;
        bool on;
    };
    // Only text that reads as the number zero turns early depth off; " -2" is a number other than
    // zero, and "off" is no number, so both leave it on. A mood debug of "3" wins even over an
    // explicit "1", while "0" and "yes" do not count as debugging.
    for (const Case& c : {Case{nullptr, nullptr, true}, Case{"0", nullptr, false}, Case{"1", nullptr, true},
                          Case{" -2", nullptr, true}, Case{"off", nullptr, true}, Case{"", nullptr, true},
                          Case{"1", "3", false}, Case{nullptr, "0", true}, Case{nullptr, "yes", true}})
        EXPECT_EQ(early_depth_switch(c.early_z, c.mood_debug), c.on)
            << (c.early_z ? c.early_z : "unset") << " / " << (c.mood_debug ? c.mood_debug : "unset");
}

}  // namespace
}  // namespace qel::scene_render
