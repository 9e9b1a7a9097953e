// The captured frame turned into the effect gatherer's input: the game's
// particle systems reach the gatherer (a newborn flame particle becomes a
// native flame), each system's blend factors are those of its particle draw
// state, the view-to-world rows place the weather in front of the camera,
// the realm, level kind and weather come from the guest words in play only,
// and at most 16 dynamic lights are kept.
#include "runtime/renderer/core/plugs/fx_frame_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/renderer/effects/decal_pool.h"
#include "runtime/renderer/effects/footprints.h"
#include "runtime/renderer/effects/sources/living_air.h"
#include "runtime/renderer/states/draw_state.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/weathering.h"

namespace qel::scene_render {
namespace {

namespace character = surfaces::character;
namespace weathering = surfaces::weathering;
namespace weather = surfaces::weather;

// Writes the same mode word to the gates and to the input itself, so the two agree before the
// gather reads them; fields not set here keep their defaults.
effects::FxGatherInput play_input(float t) {
    effects::FxGatherInput in;
    in.gates.fx_level = 2;
    in.gates.has_particles = true;
    in.gates.mode = in.mode = 0x400F;
    in.game_time = t;
    return in;
}

// One system of one orange particle just born (colour word 0xFFE68019).
scene::SceneFrame flame_frame() {
    scene::SceneFrame f;
    scene::ParticleSystem s;
    s.node = 0x80312340u;
    s.first_particle = 0;
    s.particle_count = 1;
    s.h_2c = 0x10;
    f.particle_systems.push_back(s);
    scene::Particle p;
    p.slot = 3;
    p.age = 0.1f;
    p.size = 0.5f;
    p.position[0] = 4, p.position[1] = 1, p.position[2] = 30;
    // The word is copied as raw bytes, so on a little-endian host rgba[0] holds the blue 0x19 and
    // rgba[2] the red 0xE6, despite the field's name.
    const std::uint32_t argb = 0xFFE68019u;
    std::memcpy(p.rgba, &argb, 4);
    f.particles.push_back(p);
    return f;
}

TEST(FxFrameInputs, ACapturedNewbornFlameParticleBecomesANativeFlame) {
    const scene::SceneFrame frame = flame_frame();
    ViewState view;
    view.x_scale = 1;
    effects::FxGatherInput in = play_input(10);
    // The braces hold, in order, the frame, the guest RAM (empty here), the view, the game mode
    // and the weather level.
    fill_fx_frame_inputs({&frame, {}, &view, 0x400F, 0}, in);
    ASSERT_EQ(in.psys.systems.size(), 1u);
    ASSERT_EQ(in.psys.particles.size(), 1u);

    effects::EffectFrame fx;
    effects::DecalPool decals(16);
    effects::FootprintTracker steps;
    // The frame is begun before the gather adds groups to it, with the same decal pool and
    // footprint tracker in both calls; the 10 repeats the game time given to play_input.
    fx.begin({10, 0}, decals, steps);
    effects::fx_gather(fx, decals, steps, in);
    const effects::FxGroup* flame = nullptr;
    // The kind is stored as an integer in kcfs[0]. If several groups are flames the last one is
    // kept, and the pointer stays null when none is, which the assertion below catches before it
    // is dereferenced.
    for (const effects::FxGroup& g : fx.groups)
        if (g.kcfs[0] == static_cast<std::uint32_t>(effects::FxKind::flame)) flame = &g;
    ASSERT_NE(flame, nullptr) << "the orange system is a flame system";
    EXPECT_FLOAT_EQ(flame->pos_radius[0], 4);
    EXPECT_FLOAT_EQ(flame->pos_radius[2], 30);
    // Red from the colour word's red byte (0xE6), blue at least 0.1 (0x19).
    EXPECT_NEAR(flame->col_heat[0], 0xE6 / 255.0f, 1e-6f);
    // 0x19 / 255 is about 0.098, so a result without the 0.1 floor would miss by 0.002, far
    // outside the tolerance.
    EXPECT_NEAR(flame->col_heat[2], 0.1f, 1e-6f);
}

TEST(FxFrameInputs, SystemsBlendAsTheirParticleDrawState) {
    const scene::SceneFrame frame;
    effects::FxGatherInput in;
    // Neither a view nor guest RAM is given: the blend callback has to be set without them.
    fill_fx_frame_inputs({&frame, {}, nullptr, 0, 0}, in);
    ASSERT_TRUE(in.psys.blend);
    for (const std::uint32_t flags : {0u, 0x40000000u, 0x800000u}) {
        scene::ParticleSystem s;
        s.flags = flags;
        s.h_2c = 0x20;
        // The expected factors are computed, not written out, so this holds the callback to
        // particle_state for the same h_2c and flags, whatever factors that function picks.
        const DrawStateA want = particle_state(s.h_2c, s.flags);
        const auto got = in.psys.blend(s);
        EXPECT_EQ(got.first, want.blend_src) << std::hex << flags;
        EXPECT_EQ(got.second, want.blend_dst) << std::hex << flags;
    }
}

TEST(FxFrameInputs, TheWeatherCentresInFrontOfTheCamera) {
    ViewState view;
    view.x_scale = 300;
    // The camera at (10, 2, -5) looking along world x (its z axis's image).
    view.camera = {0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 2, -5};
    effects::FxGatherInput in;
    // With no frame there is no captured camera target, so the centre has to follow from the view
    // alone.
    fill_fx_frame_inputs({nullptr, {}, &view, 0x400F, 0}, in);
    EXPECT_FLOAT_EQ(in.psys.x_scale, 300);
    float centre[3];
    effects::weather_centre(in.camera_target, in.view_to_world, centre);
    // The third row of the camera, (1, 0, 0), is its forward axis and the last three values its
    // position, so 28 units ahead is (10 + 28, 2, -5).
    EXPECT_FLOAT_EQ(centre[0], 10 + 28);
    EXPECT_FLOAT_EQ(centre[1], 2);
    EXPECT_FLOAT_EQ(centre[2], -5);
}

TEST(FxFrameInputs, RealmLevelAndWeatherFromTheGuestInPlayOnly) {
    // Zero-filled and of full guest size, so guest addresses can index it directly.
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t realm = 2, level = 0x0305;
    std::memcpy(&ram[kRealmWordAddress], &realm, 4);
    std::memcpy(&ram[character::kLevelNumber], &level, 4);
    const scene::GuestRam guest{ram.data()};
    // The last field is the expected realm: -1 when RAM is present but the mode is not a play
    // state, 0 when there is no RAM at all.
    struct Case {
        const char* what;
        std::uint32_t mode;
        bool with_ram;
        int realm;
    } cases[] = {{"play", 0x400F, true, 2},
                 {"the second play state", 0x400B, true, 2},
                 {"the front screen", 0x8008, true, -1},
                 {"no guest RAM", 0x400F, false, 0}};
    for (const Case& c : cases) {
        effects::FxGatherInput in;
        fill_fx_frame_inputs({nullptr, c.with_ram ? guest : scene::GuestRam{}, nullptr, c.mode, 2}, in);
        EXPECT_EQ(in.realm, c.realm) << c.what;
        EXPECT_EQ(in.weather_level, 2) << c.what;
        const bool play = weathering::play_state(c.mode) && c.with_ram;
        // The level kind follows the RAM alone: the low byte of 0x0305 gives 5 even on the front
        // screen, whereas the weather profile below also needs a play state.
        EXPECT_EQ(in.level_kind, c.with_ram ? 5 : 0) << c.what;
        const weather::Profile p = play ? weather::profile_for(c.realm, 5, 2) : weather::Profile{};
        EXPECT_EQ(in.weather_kind, int(p.kind)) << c.what;
        EXPECT_FLOAT_EQ(in.weather_intensity, p.intensity) << c.what;
    }
}

TEST(FxFrameInputs, AtMostSixteenLightsAreKeptWithTheirFields) {
    rt::Params list;
    list.light_count = 20;
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Each light's x is its own index, so out[15] having x 15 shows that the first sixteen are
        // kept in order and the last four dropped.
        list.lights[i].pos = {float(i), 1, 2};
        list.lights[i].range = 3;
        list.lights[i].color = {0.5f, 0.25f, 1};
        list.lights[i].intensity = 2;
    }
    std::vector<effects::EffectFrame::Light> out(3);  // stale entries go
    effect_lights(list, out);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_FLOAT_EQ(out[15].pos_range[0], 15);
    EXPECT_FLOAT_EQ(out[15].pos_range[3], 3);
    EXPECT_FLOAT_EQ(out[15].colour_intensity[1], 0.25f);
    EXPECT_FLOAT_EQ(out[15].colour_intensity[3], 2);
    // A second call into the same vector must shrink it from 16 entries to 2, so the list is
    // replaced and not appended to.
    list.light_count = 2;
    effect_lights(list, out);
    EXPECT_EQ(out.size(), 2u);
}

}  // namespace
}  // namespace qel::scene_render
