// ReSTIR: the mode option, the configuration per level and scale, the
// packed settings words and the recorded passes with their reuse bits.
#include "runtime/rt/passes/restir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/rt/passes/rt_fixture.h"

namespace qel::rt {
namespace {

// Builds a lookup that owns its copy of the map, so it may outlive the argument, and the returned
// text stays valid as long as that lookup does. A name not in the map gives null, which keeps
// "unset" apart from "set but empty".
EnvLookup env_of(const std::map<std::string, std::string>& vars) {
    return [vars](const char* name) -> const char* {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

// Unset and empty text both mean mode 4, the same as "auto". The names are matched in lower case
// only, and text that is not recognised selects mode 3: "DI" therefore gives 3 while "di" gives 1.
TEST(RestirMode, TextsOfTheModeOption) {
    const std::pair<const char*, int> cases[] = {{nullptr, 4}, {"", 4},   {"0", 0},    {"off", 0}, {"di", 1},
                                                 {"gi", 2},    {"auto", 4}, {"both", 3}, {"DI", 3}, {"1", 3}};
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text == nullptr ? "(unset)" : text);
        std::map<std::string, std::string> vars;
        // A null text leaves the variable out of the map instead of storing an empty one.
        if (text != nullptr) vars["QEL_SCENE_PT_RESTIR"] = text;
        EXPECT_EQ(restir_env_mode(env_of(vars)), mode);
        EXPECT_EQ(RestirOverrides::read(env_of(vars)).mode, mode);
    }
}

TEST(RestirConfiguration, LevelsScaleAndHeight) {
    struct Case {
        int mode, pt;
        float scale;
        std::uint32_t height;
        bool di, gi;
        int di_spatial, di_mcap, gi_rays, gi_spatial, gi_mcap;
        float radius;
    };
    // Mode 4 lets the level decide: level 2 runs neither part, levels 3 and 4 run DI alone. The
    // tuning values are filled in even for a part that is off. The radius follows the height as 16
    // at 1080, so 540 gives 8 and 2160 gives 32, and the scale does not touch it. At level 3 a
    // scale of 0.5 lowers di_spatial from 4 to 2 and gi_rays from 3 to 2; 0.4 also lowers
    // gi_spatial from 3 to 1.
    const Case cases[] = {
        {4, 2, 1.0f, 1080, false, false, 2, 16, 2, 2, 12, 16},
        {4, 3, 1.0f, 1080, true, false, 4, 20, 3, 3, 16, 16},
        {4, 4, 1.0f, 2160, true, false, 4, 20, 3, 3, 16, 32},
        {3, 1, 1.0f, 540, true, true, 0, 12, 1, 0, 8, 8},
        {2, 3, 0.5f, 1080, false, true, 2, 20, 2, 3, 16, 16},   // scale below 0.6
        {1, 3, 0.4f, 1080, true, false, 2, 20, 2, 1, 16, 16},   // and below 0.45
        {3, 1, 0.4f, 1080, true, true, 0, 12, 1, 0, 8, 16},     // level 1 keeps one ray and no spatial GI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.pt) + "/" + std::to_string(c.scale));
        const RestirConfig r = restir_config(c.mode, c.pt, c.scale, c.height, 4, RestirOverrides{});
        EXPECT_EQ(r.di, c.di);
        EXPECT_EQ(r.gi, c.gi);
        EXPECT_EQ(r.di_spatial, c.di_spatial);
        EXPECT_EQ(r.di_mcap, c.di_mcap);
        EXPECT_EQ(r.gi_rays, c.gi_rays);
        EXPECT_EQ(r.gi_spatial, c.gi_spatial);
        EXPECT_EQ(r.gi_mcap, c.gi_mcap);
        EXPECT_EQ(r.radius, c.radius);
        EXPECT_TRUE(r.di_split);
        EXPECT_EQ(r.di_init, 0);
        EXPECT_EQ(r.di_global, 2);
    }
}

TEST(RestirConfiguration, OverridesApplyOnlyWithinTheirBounds) {
    // What counts as an override differs per variable: 0 is a real value for DI_VIS but not for
    // DI_MCAP, and an empty GI_RAYS keeps the level's 3. The radius of 24 replaces the 16 that
    // height 1080 would give.
    const RestirOverrides o = RestirOverrides::read(env_of({{"QEL_SCENE_RESTIR_DI_MCAP", "0"},
                                                            {"QEL_SCENE_RESTIR_GI_MCAP", "1000"},
                                                            {"QEL_SCENE_RESTIR_DI_VIS", "0"},
                                                            {"QEL_SCENE_RESTIR_DI_INIT", "-3"},
                                                            {"QEL_SCENE_RESTIR_RADIUS", "24"},
                                                            {"QEL_SCENE_RESTIR_GI_RAYS", ""},
                                                            {"QEL_SCENE_RESTIR_GROUP", "0x"}}));
    const RestirConfig c = restir_config(3, 3, 1.0f, 1080, 4, o);
    EXPECT_EQ(c.di_mcap, 20);    // 0 is no override
    EXPECT_EQ(c.gi_mcap, 1000);  // taken, clamped when packed
    EXPECT_FALSE(c.di_vis);
    EXPECT_EQ(c.di_init, 0);     // negative: no override
    EXPECT_EQ(c.radius, 24.0f);
    EXPECT_EQ(c.gi_rays, 3);
    EXPECT_TRUE(o.group_off);
    // The configuration keeps the full 1000; the limit comes from the nine-bit field at bit 8,
    // which holds at most 511.
    EXPECT_EQ((gi_word(c, false, 0) >> 8) & 511, 511u);
}

TEST(RestirWords, FieldsArePackedAndClamped) {
    RestirConfig c;
    c.di_init = 40;
    c.di_spatial = 20;
    c.di_mcap = 1000;
    c.discard = true;
    c.di_global = 99;
    c.di_vis = true;
    c.di_split = true;
    // Each oversized value stops at its field's maximum instead of spilling into the next one: 40
    // becomes 31 in five bits, 20 becomes 15 in four, 1000 becomes 511 in nine and 99 becomes 15
    // in four. The single bits from 18 to 21 and from 26 to 28 are all set here.
    EXPECT_EQ(di_word(c, true, 1, true),
              31u | 15u << 5 | 511u << 9 | 1u << 18 | 1u << 19 | 1u << 20 | 1u << 21 | 15u << 22 | 1u << 26 | 1u << 27 |
                  1u << 28);
    c = RestirConfig{};
    c.di_mcap = 0;
    c.di_spatial = 3;
    c.di_vis = false;
    c.di_temporal = false;
    // The lower bound matters too: a di_mcap of 0 is packed as 1. Bit 18 stays clear although the
    // second argument is true, because di_temporal is off. The 2 at bit 22 is the default
    // di_global.
    EXPECT_EQ(di_word(c, true, 0, false), 3u << 5 | 1u << 9 | 2u << 22);
    RestirConfig g;
    g.gi_rays = 0;
    g.gi_spatial = 2;
    g.gi_mcap = 600;
    // No rays is raised to one, and 600 is cut to 511. The last argument fills the bits from 19
    // up.
    EXPECT_EQ(gi_word(g, true, 960), 1u | 2u << 4 | 511u << 8 | 1u << 17 | 960u << 19);
    g.gi_spatial = 0;
    g.gi_temporal = false;
    // With gi_spatial at 0 and gi_temporal off, bit 17 is cleared and bit 18 is set.
    EXPECT_EQ(gi_word(g, true, 3), 1u | 511u << 8 | 1u << 18 | 3u << 19);
}

// Records ReSTIR passes on the shared test world and reads back what was executed. The world is a
// base class, so it is destroyed after restir and commands, which were made from its device.
struct RestirRecordTest : ::testing::Test, test::RtWorld {
    std::unique_ptr<RtRestir> restir;
    std::unique_ptr<gpu::RayTracingList> commands;
    std::vector<std::string> marks;
    gpu::Resource constants;
    RestirRecordTest() {
        RtLighting::Setup s = setup(true);
        // Parameter 1 has room for twelve 32-bit constants, the 48 bytes that words() copies back.
        const gpu::RootSignature root = device.create_root_signature(
            {{{gpu::RootParameter::Kind::constant_buffer, 0, 1, gpu::Visibility::all},
              {gpu::RootParameter::Kind::constants, 1, 12, gpu::Visibility::all}},
             {},
             false});
        constants = device.create_buffer({256, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
        // The passes get a 100 by 50 picture and heap slots from 40 on. The pipeline callback
        // holds copies of the root signature and setup, so it stays usable after this constructor
        // returns.
        restir = std::make_unique<RtRestir>(
            device, heap, 40, 100, 50,
            [this, root, s](const char* blob) {
                return Ref<gpu::ComputePipeline>(
                    device, device.ray_tracing()->create_compute_pipeline({root, s.shaders(blob), blob}));
            },
            false);
        restir->set_mark([this](const char* name) { marks.push_back(name); });
    }
    // Records one frame, executes it and returns the text of its commands. Each call advances the
    // frame of the same restir object, so the order of calls within a test is part of what it
    // checks.
    std::vector<std::string> recorded(const RestirConfig& c, std::array<std::uint32_t, 4> window, bool history,
                                      bool traced, bool light_pass, std::uint32_t lights, bool skip) {
        const std::size_t before = device.executed().size();
        list->reset();
        commands = device.ray_tracing()->commands(*list);
        commands->set_compute_root_signature(device_root());
        commands->set_compute_constant_buffer(0, constants, 0);
        restir->record(*commands, c, window, history, traced, light_pass, lights, skip);
        list->close();
        device.execute(*list);
        std::vector<std::string> out;
        // The device's log grows over the whole test, so reading starts at the old size; the 2
        // skips the root signature and constant buffer set above.
        for (std::size_t i = before + 2; i < device.executed().size(); ++i) out.push_back(device.executed()[i].text);
        return out;
    }
    // Takes the first root signature in the device's call log and rebuilds the handle from its
    // recorded argument, so the result depends on creation order.
    gpu::RootSignature device_root() {
        for (const gpu::RecordedCall& c : device.calls())
            if (c.op == "create_root_signature") return gpu::RootSignature{std::uint32_t(c.args[0])};
        return {};
    }
    // The DI and GI words of the last recorded pass constants.
    std::pair<std::uint32_t, std::uint32_t> words() {
        // Searching from the end finds the newest constants. A frame that recorded nothing leaves
        // the previous frame's words as the answer.
        for (auto it = device.executed().rbegin(); it != device.executed().rend(); ++it)
            if (it->op == "set_compute_constants") {
                std::uint32_t v[12];
                std::memcpy(v, it->bytes.data(), 48);
                return {v[pass::pad0], v[pass::pad1]};
            }
        return {};
    }
};

TEST_F(RestirRecordTest, NothingOnMeansOnlyTheFrameAdvances) {
    RestirConfig off;
    EXPECT_TRUE(recorded(off, {0, 0, 100, 50}, true, true, false, 4, false).empty());
    // The frame count starts at 1 and moves on even when no pass runs, while last_frame stays at
    // -1 to say that there is nothing to reuse.
    EXPECT_EQ(restir->frame(), 2u);
    EXPECT_EQ(restir->last_frame(), -1);
    // GI without traced indirect light (ray reconstruction) runs nothing either.
    RestirConfig gi;
    gi.gi = true;
    EXPECT_TRUE(recorded(gi, {0, 0, 100, 50}, true, false, false, 4, false).empty());
    EXPECT_FALSE(restir->has_gi());
    EXPECT_EQ(restir->frame(), 3u);
}

TEST_F(RestirRecordTest, DiAndGiPassesWithGroupsBarriersAndMarks) {
    RestirConfig c;
    c.di = c.gi = true;
    c.gi_spatial = 2;
    c.di_spatial = 2;
    c.di_vis = false;
    // The window is left, top, right, bottom, in groups of 8 pixels: (99 - 3 + 7) / 8 = 12 by (47
    // - 1 + 7) / 8 = 6 for DI. With skip true no barrier stands between the last DI pass and the
    // first GI pass, but the barriers between passes of the same part remain.
    const std::vector<std::string> lines =
        test::RtWorld::only(recorded(c, {3, 1, 99, 47}, true, true, false, 8, true), {"dispatch", "uav_barrier"});
    // Half resolution: (50 - 1 + 7) / 8 = 7 by (24 - 0 + 7) / 8 = 3.
    EXPECT_EQ(lines, (std::vector<std::string>{"dispatch kCSRestirLights 1x1x1", "uav_barrier",
                                               "dispatch kCSRestirDi 12x6x1", "uav_barrier",
                                               "dispatch kCSRestirDiSpatial 12x6x1", "dispatch kCSRestirGi 7x3x1",
                                               "uav_barrier", "dispatch kCSRestirGiSpatial 7x3x1", "uav_barrier"}));
    EXPECT_EQ(marks, (std::vector<std::string>{"restir_lights", "restir_di", "restir_di_spatial", "restir_gi",
                                               "restir_gi_spatial"}));
    EXPECT_TRUE(restir->has_di());
    EXPECT_TRUE(restir->has_gi());
}

TEST_F(RestirRecordTest, TemporalReuseNeedsAnUnbrokenRunOfTheSameParts) {
    RestirConfig di;
    di.di = true;
    RestirConfig both = di;
    both.gi = true;
    const std::array<std::uint32_t, 4> w{0, 0, 100, 50};
    recorded(di, w, true, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 0u);  // first frame: nothing to reuse
    recorded(di, w, true, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 1u);
    // frame() has already advanced past the recorded frame, so the parity is inverted: here frame
    // 2 was recorded, frame() is 3, and the expected bit is 0.
    EXPECT_EQ(words().first >> 20 & 1, restir->frame() & 1 ? 0u : 1u);  // parity of the recorded frame
    // The parts differ from the previous frame's (DI only, then GI only): neither reuse bit.
    RestirConfig gi;
    gi.gi = true;
    recorded(gi, w, true, true, true, 4, false);
    EXPECT_EQ(words().second >> 17 & 1, 0u);
    recorded(gi, w, true, true, true, 4, false);
    EXPECT_EQ(words().second >> 17 & 1, 1u);
    // Each part compares with its own state of the last frame: DI was off, GI on.
    recorded(both, w, true, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 0u);
    EXPECT_EQ(words().second >> 17 & 1, 1u);
    recorded(both, w, true, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 1u);
    // A broken history or an empty window restarts it.
    recorded(both, w, false, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 0u);
    // Left equals right, so the window has no width. The frame records nothing and resets
    // last_frame, and the next one cannot reuse even though its history flag is true.
    EXPECT_TRUE(recorded(both, {5, 5, 5, 9}, true, true, true, 4, false).empty());
    EXPECT_EQ(restir->last_frame(), -1);
    recorded(both, w, true, true, true, 4, false);
    EXPECT_EQ(words().first >> 18 & 1, 0u);
    EXPECT_EQ(words().second >> 19, 50u);  // half width
}

TEST_F(RestirRecordTest, TheFastDiPassServesFewShadowedLightsWithVisibility) {
    RestirConfig c;
    c.di = true;
    const std::array<std::uint32_t, 4> w{0, 0, 100, 50};
    // Four lights still take the fast pass and five do not; a di_init of 1 rules it out even for
    // one light. The whole picture needs (100 + 7) / 8 = 13 by (50 + 7) / 8 = 7 groups.
    EXPECT_EQ(test::RtWorld::only(recorded(c, w, true, true, true, 4, false), {"dispatch"}),
              (std::vector<std::string>{"dispatch kCSRestirDiFast 13x7x1"}));
    EXPECT_EQ(test::RtWorld::only(recorded(c, w, true, true, true, 5, false), {"dispatch"}),
              (std::vector<std::string>{"dispatch kCSRestirDi 13x7x1"}));
    c.di_init = 1;
    EXPECT_EQ(test::RtWorld::only(recorded(c, w, true, true, true, 1, true), {"dispatch", "uav_barrier"}),
              (std::vector<std::string>{"dispatch kCSRestirDi 13x7x1"}));  // barrier skipped when allowed
    // Relighting switches DI to the pipeline with the Rl suffix, without changing the group
    // counts.
    restir->use_relight(true);
    EXPECT_EQ(test::RtWorld::only(recorded(c, w, true, true, true, 1, true), {"dispatch"}),
              (std::vector<std::string>{"dispatch kCSRestirDiRl 13x7x1"}));
}

TEST_F(RestirRecordTest, PassConstantsNameThisAndLastFramesReservoirs) {
    RestirConfig c;
    c.di = c.gi = true;
    c.radius = 0.5f;
    recorded(c, {0, 0, 100, 50}, true, true, true, 4, false);
    for (auto it = device.executed().rbegin(); it != device.executed().rend(); ++it)
        if (it->op == "set_compute_constants") {
            std::uint32_t v[12];
            std::memcpy(v, it->bytes.data(), 48);
            // Frame 1: q = 1.
            EXPECT_EQ(v[pass::src], 40u);
            EXPECT_EQ(v[pass::dst], 42u);
            EXPECT_EQ(v[pass::flags], 41u);
            EXPECT_EQ(v[pass::src_gi], 43u);
            EXPECT_EQ(v[pass::dst_gi], 45u);
            EXPECT_EQ(v[pass::src_dl], 44u);
            EXPECT_EQ(v[pass::dst_dl], 46u);
            float radius;
            // The radius travels as raw float bits in an integer word. The configured 0.5 arrives
            // as 1, the smallest radius that is packed.
            std::memcpy(&radius, &v[pass::pad2], 4);
            EXPECT_EQ(radius, 1.0f);
            EXPECT_EQ(v[pass::pad3], 3u);
            break;
        }
}

}  // namespace
}  // namespace qel::rt
