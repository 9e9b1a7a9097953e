// The special effects engine in the renderer on the recording device: its
// level from the options and the environment (off in the exact mode and with
// the effects switch off), the layers it keeps with an upload ring per slot,
// and a frame whose explosion texture feeds the director: the scan adds the
// draw, the surface stage draws the effect lights with the scene depth
// readable and hands the depth back for writing; objects that feed nothing
// are remembered as plain, those whose names cannot be read are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/effects/remade_game_effects/plugs/particle_atlas.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"
#include "tests/support/hooks_scope.h"

namespace qel::scene_render {
namespace {

using test::small_options;

constexpr std::uint32_t kMesh = 0x80100000u;
constexpr std::uint32_t kWall = 0x00030000u, kExplosion = 0x00030001u, kUnnamed = 0x00040000u;
constexpr std::uint32_t kBossFire = 0x00050000u;

// Names for texture set 3 only.
class NamedSets final : public TextureSupply {
public:
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        ++asked;
        if (set == 3) return set3;
        if (set == 5) return {"FIREX"};
        return {};
    }
    std::string model_dir(const scene::GuestRam&, std::uint32_t set) override { return set == 5 ? folder : ""; }
    std::vector<std::string> set3 = {"wall", "EXPLOSION"};  // a level change may give other names
    int asked = 0;
    std::string folder;  // the model folder of set 5
};

struct SpfxFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    NamedSets names;
    std::unique_ptr<SceneRenderer::Impl> impl;
    effects::testing::GuestTables guest;
    scene::SceneFrame frame;

    void make(RenderOptions o = with_level(1)) {
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup(), &names);
    }
    static RenderOptions with_level(int level) {
        RenderOptions o = small_options();
        o.special_fx = level;
        return o;
    }
    // One square of texture `tid`, 10 ahead, of model 0, whose one part has
    // a plain name.
    void square(std::uint32_t tid) {
        part_names(0, {"body"});
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(tid, r.prepare_texture(red.data(), 4, 4, 0, true, "fx"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, tid, 255));
        frame.objects = {test::object_at(0x80200000u, kMesh, 0, 0, 10)};
        frame.objects[0].model_04 = 1.5f;
        frame.draw_order = {0};
    }
    std::size_t render(bool with_mask = false, float time = 2) {
        const std::size_t first = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = guest.ram();
        req.values.time = time;
        OutputTargets out = caller.views;
        if (with_mask) {
            if (!mask_heap) {
                mask = device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
                mask_heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
                device.write_descriptor(mask_heap, 0, mask);
            }
            out.mask = {mask_heap, 0};
        }
        impl->render(req, out, nullptr);
        return first;
    }
    gpu::Resource mask;  // the reactive mask, made by the first render that asks for it
    gpu::DescriptorHeap mask_heap;

    // Model `model`'s part names in the guest's model table, one record per
    // name in part order.
    void part_names(std::uint32_t model, const std::vector<std::string>& names) {
        const std::uint32_t header = 0x80300000u + 0x1000u * model;
        guest.put32(0x247F30 + 4 * model, header);
        guest.put32(header + 0x58, 0x100);
        guest.put32(header + 0x5C, 0x100 + 24 * std::uint32_t(names.size()));
        guest.put32(header + 0x60, std::uint32_t(names.size()));
        for (std::uint32_t k = 0; k < names.size(); ++k) {
            const std::uint32_t record = header + 0x100 + 24 * k;
            for (std::size_t c = 0; c < names[k].size(); ++c) guest.put(record + std::uint32_t(c), names[k][c]);
            guest.put32(record + 0x14, k);
        }
    }
};

TEST(SpfxSlots, LayerViewsHaveEightSlotsPerLayerClampedToSevenInTheirHeapBlock) {
    // Eight distinct views per layer, every one (clamped past 7) inside the
    // heap's block of effect layers.
    std::vector<std::uint32_t> seen;
    for (std::uint32_t layer = 0; layer < 10; ++layer) {
        for (std::uint32_t k = 0; k < 10; ++k) {
            const std::uint32_t at = spfx::layer_descriptor(layer, k);
            EXPECT_GE(at, heap_slot::kSpfxLayers) << layer << " " << k;
            EXPECT_LT(at, heap_slot::kSpfxLayers + heap_slot::kSpfxLayerCount) << layer << " " << k;
            if (layer < 8 && k < 8) seen.push_back(at);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(spfx::layer_descriptor(2, 3), heap_slot::kSpfxLayers + 19);
    EXPECT_EQ(spfx::layer_descriptor(9, 12), heap_slot::kSpfxLayers + 63);
}

TEST(SpfxPlug, TheLevelFollowsTheOptionsAndTheEnvironment) {
    struct Case {
        int field;
        const char* value;  // QEL_SCENE_SPECIAL_FX when the field is negative
        int level;          // 0: no engine
    };
    const Case cases[] = {{-1, "High", 2}, {-1, "STD", 1}, {-1, "3", 0}, {-1, "yes", 0},
                          {-1, "0", 0},    {-1, nullptr, 0}, {2, "0", 2}, {7, nullptr, 2}};
    for (const Case& c : cases) {
        SpfxFrame f;
        if (c.value != nullptr) f.env.values["QEL_SCENE_SPECIAL_FX"] = c.value;
        f.make(SpfxFrame::with_level(c.field));
        EXPECT_EQ(f.impl->levels.special_fx, c.level) << (c.value ? c.value : "unset") << " " << c.field;
        ASSERT_EQ(f.impl->spfx != nullptr, c.level > 0);
        if (f.impl->spfx) {
            EXPECT_EQ(f.impl->spfx->options.level, c.level);
        }
    }
    for (const bool exact : {false, true}) {
        SpfxFrame f;
        RenderOptions o = SpfxFrame::with_level(2);
        (exact ? o.exact565 : o.effects) = exact ? 1 : 0;
        f.make(o);
        EXPECT_EQ(f.impl->spfx, nullptr) << (exact ? "exact mode" : "effects off");
        EXPECT_EQ(f.impl->levels.special_fx, 0);
    }
    // Reduced motion takes flash and distortion away, whatever they say.
    SpfxFrame f;
    RenderOptions o = SpfxFrame::with_level(1);
    o.spfx_flash = o.spfx_distortion = 1;
    o.reduced_motion = 1;
    f.make(o);
    ASSERT_NE(f.impl->spfx, nullptr);
    EXPECT_FALSE(f.impl->spfx->options.flash);
    EXPECT_FALSE(f.impl->spfx->options.distortion);
}

TEST(SpfxPlug, StartUpKeepsLayersWithTheirRingsAndSaysSo) {
    SpfxFrame f;
    f.env.values["QEL_SCENE_RENDER_DEBUG"] = "1";
    testing::internal::CaptureStderr();
    f.make();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(f.impl->spfx, nullptr);
    const SpfxState& s = *f.impl->spfx;
    EXPECT_TRUE(s.ready);
    EXPECT_TRUE(s.light_pass) << "the default layer mask has the lights bit";
    ASSERT_FALSE(s.layers.layers().empty()) << err;
    for (std::uint32_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(s.rings[k]);
        ASSERT_TRUE(s.ring[k].has_value());
        EXPECT_EQ(s.ring[k]->used(), 0u);
    }
    const std::string line = "scene renderer: special_fx standard (flash 1, distortion 1), ";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_NE(err.find("lights on, " + std::to_string(s.layers.layers().size()) + " layers, layer mask FFFFFFFF"),
              std::string::npos)
        << err;

    // A mask without layers keeps no rings; a mask without the lights bit no light pass.
    SpfxFrame none;
    none.env.values["QEL_SPFX_LAYERS"] = "0x1";
    none.make();
    ASSERT_NE(none.impl->spfx, nullptr);
    EXPECT_TRUE(none.impl->spfx->layers.layers().empty());
    EXPECT_FALSE(none.impl->spfx->rings[0]);
    EXPECT_FALSE(none.impl->spfx->light_pass);
}

TEST(SpfxPlug, AnExplosionFeedsTheDirectorAndTheSurfaceStageDrawsItsLights) {
    SpfxFrame f;
    f.make();
    f.square(kExplosion);
    const std::size_t first = f.render();
    const SpfxState& s = *f.impl->spfx;
    EXPECT_TRUE(s.frame_active);
    EXPECT_EQ(s.core->draws_offered(), 1u);
    EXPECT_EQ(f.impl->stats.spfx_emitters, 1u);
    const std::uint32_t slot = std::uint32_t(f.impl->frame_slot) & 1u;
    EXPECT_EQ(s.layers_recorded[slot], 1u) << "the kept layers recorded their stages";
    ASSERT_GT(f.impl->stats.spfx_lights, 0u) << "an explosion gives light";
    {
        EXPECT_EQ(s.lights_drawn[slot], std::min(f.impl->stats.spfx_lights, 32u));
        // The light pass between the depth made readable and handed back.
        const auto& calls = f.device.executed();
        std::ptrdiff_t to_read = -1, lights = -1, to_write = -1;
        for (std::size_t i = first; i < calls.size(); ++i) {
            const std::string& t = calls[i].text;
            const std::string depth = "barrier r" + std::to_string(f.impl->targets.depth.id) + " ";
            if (lights < 0 && t.starts_with(depth + "0x10 -> 0x80")) to_read = std::ptrdiff_t(i);
            if (to_read >= 0 && lights < 0 && t.starts_with("draw 6 x")) lights = std::ptrdiff_t(i);
            if (lights >= 0 && to_write < 0 && t.starts_with(depth + "0x80 -> 0x10")) to_write = std::ptrdiff_t(i);
        }
        EXPECT_GT(lights, to_read);
        EXPECT_GT(to_write, lights);
    }
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
    EXPECT_EQ(s.slot_valid[0], 0) << "an object that fed the director is not plain";
}

// One bit of the layer mask, 0x02, makes the director's lights, the light
// pass and its drawing; the particles' bit 0x04 alone gives none of them.
TEST(SpfxPlug, TheLightsBitAloneMakesAndDrawsTheEffectLights) {
    struct Case {
        const char* mask;
        bool pass, drawn;
    };
    for (const Case c : {Case{"0x2", true, true}, Case{"0x4", false, false}, Case{"0xFFFFFFFD", false, false}}) {
        SpfxFrame f;
        f.env.values["QEL_SPFX_LAYERS"] = c.mask;
        f.make();
        f.square(kExplosion);
        f.render();
        const SpfxState& s = *f.impl->spfx;
        EXPECT_EQ(s.light_pass != nullptr, c.pass) << c.mask;
        EXPECT_EQ(f.impl->stats.spfx_lights > 0, c.drawn) << c.mask << ": the director's lights";
        EXPECT_EQ(s.lights_drawn[std::uint32_t(f.impl->frame_slot) & 1u] > 0, c.drawn) << c.mask;
    }
}

TEST(SpfxPlug, PlainObjectsAreSkippedAndUnreadNamesAreAskedAgain) {
    SpfxFrame f;
    f.make();
    f.square(kWall);
    f.render();
    const SpfxState& s = *f.impl->spfx;
    EXPECT_EQ(s.core->draws_offered(), 0u);
    ASSERT_EQ(s.slot_valid.size(), 1u);
    EXPECT_EQ(s.slot_valid[0], 1) << "the wall fed nothing: plain";
    EXPECT_EQ(s.plain.size(), 1u);
    const int asked = f.names.asked;
    f.render();
    EXPECT_EQ(f.names.asked, asked) << "a plain object is not classified again";

    SpfxFrame g;
    g.make();
    g.square(kUnnamed);
    for (int i = 0; i < 3; ++i) g.render();
    EXPECT_EQ(g.impl->spfx->slot_valid[0], 0) << "never plain while its names fail";
    EXPECT_EQ(g.impl->spfx->plain.size(), 0u);
    EXPECT_GE(g.impl->spfx->failed_reads, 3u);
}

// A level change gives set 3 other textures under the same ids and the
// objects the same nodes and mesh keys: what the engine classified or found
// plain in the old level must not decide the new level's draws.
TEST(SpfxPlug, ALevelChangeForgetsTheOldLevelsEffectClasses) {
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        std::uint32_t offered_before, offered_after;
    };
    const Case cases[] = {
        {"an explosion becomes stone", {"wall", "EXPLOSION"}, {"wall", "stone"}, 1, 0},
        {"a plain wall becomes an explosion", {"EXPLOSION", "wall"}, {"EXPLOSION", "EXPLOSION"}, 0, 1},
    };
    for (const Case& c : cases) {
        SpfxFrame f;
        f.names.set3 = c.before;
        f.make();
        f.square(0x00030001u);
        f.render();
        f.render();
        EXPECT_EQ(f.impl->spfx->core->draws_offered(), c.offered_before) << c.name;
        f.impl->flush_caches();
        EXPECT_TRUE(f.impl->spfx->core->tracks().empty()) << c.name << ": no emitter carried over";
        EXPECT_EQ(f.impl->spfx->plain.size(), 0u) << c.name;
        f.names.set3 = c.after;
        f.square(0x00030001u);
        f.render();
        EXPECT_EQ(f.impl->spfx->core->draws_offered(), c.offered_after) << c.name;
    }
}

// With QEL_SPFX_PROF each scan prints one "spfxprof" line: the explosion
// square is visited, processed with its mesh and its one batch fed; on the
// wall's second frame it is skipped as plain. Without the switch: no line.
// The scan's clocks are stepped by hand: one tick per mark, 1 ms per read.
TEST(SpfxPlug, TheProfileLineCountsTheScansWork) {
    struct Case {
        const char* what;
        bool profiling;
        std::uint32_t texture;
        int frames;
        const char* counts;
    };
    const Case cases[] = {
        {"an explosion", true, kExplosion, 1, "| objs 1 plain 0 meshes 1 batches 1 hits 1\n"},
        {"a plain wall, second frame", true, kWall, 2, "| objs 1 plain 1 meshes 0 batches 0 hits 0\n"},
        {"not asked", false, kExplosion, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpfxFrame f;
        if (c.profiling) f.env.values["QEL_SPFX_PROF"] = "1";
        f.make();
        std::uint64_t ticks = 0;
        double ms = 0;
        f.impl->spfx->profile = spfx::SpfxScanProfile([&] { return ++ticks; }, [&] { return ms += 1.0; });
        f.square(c.texture);
        for (int i = 1; i < c.frames; ++i) f.render();
        testing::internal::CaptureStderr();
        f.render();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::size_t at = err.find("spfxprof pre ");
        if (c.counts == nullptr) {
            EXPECT_EQ(at, std::string::npos) << err;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << err;
        const std::size_t end = err.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = err.substr(at, end + 1 - at);
        EXPECT_TRUE(line.ends_with(c.counts)) << line;
        EXPECT_EQ(err.find("spfxprof", end), std::string::npos) << "one line a scan";
        // The scan read 1 ms between its start and the director's finish:
        // the ten phases share exactly that time.
        float p[10] = {};
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "spfxprof pre %f plain %f geo %f cls %f body %f add %f polys %f psys %f finish %f "
                              "prepare %f",
                              &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9]),
                  10);
        float sum = 0;
        for (const float v : p) sum += v;
        EXPECT_NEAR(sum, 1.0f, 1e-3f) << line;
        EXPECT_GT(p[8], 0.0f) << "the finish took its ticks";
    }
}

// With the special-effects engine each prepared texture carries its effect
// palette into its installed record (a pure (200, 40, 40): core and rim that
// colour, smoke a quarter of it, the whole weight in band 12); without the
// engine the empty palette stays. The scan reads the record the scene's
// draws use, so the palette reaches the director's emitter.
TEST(SpfxPlug, PreparedTexturesCarryTheirEffectPalette) {
    for (const int level : {1, 0}) {
        SCOPED_TRACE(level);
        SpfxFrame f;
        f.make(SpfxFrame::with_level(level));
        ASSERT_EQ(f.impl->spfx != nullptr, level != 0);
        const auto red = test::solid(4, 4, 0xC82828FFu);
        SceneResources& r = *f.impl->resources;
        r.adopt_texture(kExplosion, r.prepare_texture(red.data(), 4, 4, 0, true, "fx"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, kExplosion, 255));
        f.frame.objects = {test::object_at(0x80200000u, kMesh, 0, 0, 10)};
        f.frame.draw_order = {0};
        f.render();
        Tex scratch;
        const Tex* t = r.textures().texture_ref(f.guest.ram(), kExplosion, scratch, true);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->valid);
        if (level == 0) {
            for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(t->palette[i], kEmptyPalette[i]) << i;
            continue;
        }
        const float core[3] = {200 / 255.0f, 40 / 255.0f, 40 / 255.0f};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(t->palette[c], core[c], 1e-5f);
            EXPECT_NEAR(t->palette[3 + c], core[c], 1e-5f) << "rim";
            EXPECT_NEAR(t->palette[6 + c], 0.25f * core[c], 1e-5f) << "smoke";
        }
        EXPECT_NEAR(t->palette[9], 0.2126f * core[0] + 0.7152f * core[1] + 0.0722f * core[2], 1e-5f);
        EXPECT_EQ(t->palette[10], 1.0f) << "valid";
        EXPECT_NEAR(t->palette[11 + 12], 1.0f, 1e-6f);
        // The scan hands the director the record the draw uses: the
        // explosion's emitter starts from the texture's palette.
        const spfx::SpfxFrame& out = f.impl->spfx->core->frame();
        ASSERT_EQ(out.count, 1u);
        EXPECT_EQ(out.emitters[0].palette.valid, 1);
        EXPECT_NEAR(out.emitters[0].palette.histogram[12], 1.0f, 1e-6f);
    }
}

// The scan hands the classification the model folder of the draw's texture
// set: a boss's breath texture takes its boss row in the boss's folder and
// not elsewhere.
TEST(SpfxPlug, ABossModelFolderSelectsItsBossRow) {
    struct Case {
        const char* folder;
        bool boss;
    };
    for (const Case& c : {Case{"/monsters/dragon", true}, Case{"/monsters/dragon/wings", true},
                          Case{"/monsters/dragonfly", false}, Case{"", false}}) {
        SCOPED_TRACE(c.folder);
        SpfxFrame f;
        f.names.folder = c.folder;
        f.make();
        f.square(kBossFire);
        f.render();
        const spfx::SpfxCore& core = *f.impl->spfx->core;
        const spfx::SpfxFrame& out = core.frame();
        bool boss_row = false;
        for (std::uint32_t i = 0; i < out.count; ++i)
            boss_row = boss_row || core.effect_map().part_name(out.emitters[i].part) == "breath_boss";
        EXPECT_EQ(boss_row, c.boss);
    }
}

// An object's part is classified by its name in the guest's model table
// before its textures: an effect part feeds the director whatever texture
// it wears, a plain part leaves the class to the texture, and while the
// names cannot be read the texture decides and the object is not plain.
TEST(SpfxPlug, AnObjectsPartNameComesBeforeItsTextures) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;  // of model 9; none: no table
        std::uint32_t texture;
        std::uint32_t offered;
        bool plain;
    };
    const Case cases[] = {
        {"an explosion part on a wall texture", {"arm", "EXPLOSION"}, kWall, 1, false},
        {"a plain part on a wall texture", {"arm", "leg"}, kWall, 0, true},
        {"a plain part on an explosion texture", {"arm", "leg"}, kExplosion, 1, false},
        {"a part past the model's parts", {"arm"}, kWall, 0, true},
        {"no name table", {}, kWall, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpfxFrame f;
        f.make();
        f.square(c.texture);
        if (!c.parts.empty()) f.part_names(9, c.parts);
        f.frame.objects[0].model_set = 9;
        f.frame.objects[0].model_low = 1;
        f.render();
        const SpfxState& s = *f.impl->spfx;
        EXPECT_EQ(s.core->draws_offered(), c.offered);
        EXPECT_EQ(s.slot_valid[0] == 1, c.plain);
        EXPECT_EQ(s.failed_reads > 0, c.parts.empty()) << "an unread table counts as a failed read";
    }
}

// The scan takes the heroes' words the capture reads: rage, power, weapon
// and state words, the power table, body size, health, hit marker, item
// counter, potions and the partner the hero acts with.
TEST(SpfxPlug, TheScanHandsTheDirectorTheHeroesWords) {
    SpfxFrame f;
    f.make();
    f.square(kWall);
    f.frame.heroes_valid = true;
    scene::HeroRecord& g = f.frame.heroes[1];
    g.valid = 1;
    g.hero_class = 2;
    g.b_c8 = 1;
    g.b_0c = 0x80400000u;
    g.turbo = 64.0f;
    g.b_f4 = 0x20;
    g.b_fc = 0x4;
    g.b_f8 = 0x100;
    g.slot_a[0] = 7.0f, g.slot_b[0] = 12.5f;
    g.slot_a[1] = std::nanf(""), g.slot_b[1] = 3.0f;
    g.b_7d4 = 3.5f;
    g.b_748 = 80.0f;
    g.b_e4 = 1.0f;
    g.b_7a0 = 9;
    g.b_8f2 = 2;
    g.b_640 = 0x8021E3F0u + 0x964u * 3;  // points at hero 3
    f.frame.heroes[2] = g;
    f.frame.heroes[2].b_640 = 0x8021E3F4u;  // inside a block, not at its start
    f.frame.heroes[2].b_644 = 0x8021E3F0u;  // the second word names hero 0
    f.frame.heroes[3] = g;
    f.frame.heroes[3].b_640 = 0;
    f.render();
    const spfx::SpfxHero& h = f.impl->spfx->core->frame().heroes[1];
    EXPECT_EQ(h.active, 1);
    EXPECT_FLOAT_EQ(h.rage, 64.0f);
    EXPECT_EQ(h.power, 0x20u);
    EXPECT_EQ(h.weapon, 0x4u);
    EXPECT_EQ(h.state, 0x100u);
    EXPECT_EQ(h.powers[0], 7u);
    EXPECT_FLOAT_EQ(h.power_time[0], 12.5f);
    EXPECT_EQ(h.powers[1], 0u) << "a slot that holds no number holds no power";
    EXPECT_FLOAT_EQ(h.height, 3.5f);
    EXPECT_FLOAT_EQ(h.health, 80.0f);
    EXPECT_FLOAT_EQ(h.hit, 1.0f);
    EXPECT_EQ(h.counter, 9);
    EXPECT_EQ(h.potions, 2);
    EXPECT_EQ(h.partner, 3);
    EXPECT_EQ(f.impl->spfx->core->frame().heroes[2].partner, 0);
    EXPECT_EQ(f.impl->spfx->core->frame().heroes[3].partner, -1);
    EXPECT_FLOAT_EQ(f.impl->spfx->core->frame().unit, 3.5f * 0.5f) << "the world unit follows the heroes' size";
}

// The node mask in the frame: with the node-mask hook set the present
// hero's body node is drawn into the reactive mask through the mask
// pipeline (1021) by the objects that are that node or lie under it, the
// 16th node of an object's chain still matching and the 17th not; the other
// square, an absent hero or the switch unset draw no mask. The layers are
// offered the service.
TEST(SpfxPlug, TheNodeMaskDrawsTheObjectsUnderTheGivenNodes) {
    constexpr std::uint32_t kNear = 0x80200000u, kFar = 0x80200100u, kMesh2 = 0x80100100u;
    constexpr std::uint32_t kChain = 0x80300000u;  // ancestors 0x80300000, 0x80300100, ...
    const auto ancestor = [](int k) { return kChain + 0x100u * std::uint32_t(k - 1); };  // k-th above the node
    struct Case {
        const char* what;
        bool test, hero_valid;
        std::uint32_t hero_node;
        int near_draws, far_draws;
    };
    const Case cases[] = {
        {"the object's own node", true, true, kNear, 1, 0},
        {"its recorded parent", true, true, ancestor(1), 1, 0},
        {"the 16th node of its chain", true, true, ancestor(15), 1, 0},
        {"the 17th node", true, true, ancestor(16), 0, 0},
        {"the other square", true, true, kFar, 0, 1},
        {"no hero present", true, false, kNear, 0, 0},
        {"the hook unset", false, true, kNear, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qel::test::HooksScope hooks;
        hooks->spfx_node_mask_heroes = c.test;
        SpfxFrame f;
        f.make();
        ASSERT_TRUE(f.impl->has_node_mask());
        f.square(kWall);
        SceneResources& r = *f.impl->resources;
        r.adopt_mesh(kMesh2, test::square_mesh(0.5f, kWall, 255));
        f.frame.objects.push_back(test::object_at(kFar, kMesh2, 2, 0, 12));
        f.frame.draw_order = {0, 1};
        f.frame.objects[0].node_18 = ancestor(1);
        for (int k = 1; k < 20; ++k) f.guest.put32(ancestor(k) + 0x18, ancestor(k + 1));
        f.frame.heroes_valid = true;
        f.frame.heroes[0].valid = c.hero_valid ? 1 : 0;
        f.frame.heroes[0].b_0c = c.hero_node;
        f.frame.heroes[1].valid = 1;  // present without a node: not drawn
        const std::size_t first = f.render(true);
        EXPECT_NE(f.impl->spfx_context(1).node_mask, nullptr) << "the layers are offered the service";
        const std::string mask_pipeline = "set_pipeline p" + std::to_string(f.impl->special_pipeline(SpecialPipeline::node_mask).id);
        const auto& calls = f.device.executed();
        // The base vertex tells the two squares' meshes apart.
        const std::string near_base =
            " base " + std::to_string(r.meshes().gpu_mesh({}, r.meshes().adopted(kMesh)).first_vertex);
        const std::string far_base =
            " base " + std::to_string(r.meshes().gpu_mesh({}, r.meshes().adopted(kMesh2)).first_vertex);
        bool masking = false;
        int near = 0, far = 0;
        for (std::size_t i = first; i < calls.size(); ++i) {
            const std::string& t = calls[i].text;
            if (t.starts_with("set_pipeline")) masking = t == mask_pipeline;
            if (!masking || !t.starts_with("draw_indexed")) continue;
            near += t.ends_with(near_base);
            far += t.ends_with(far_base);
        }
        EXPECT_EQ(near, c.near_draws);
        EXPECT_EQ(far, c.far_draws);
    }
}

TEST(SpfxPlug, CapturedPolygonsOfAnEffectTextureAreFed) {
    struct Case {
        std::uint8_t count;
        std::uint32_t first;
        std::uint8_t flag;
        std::uint32_t texture;
        bool fed;
    };
    const Case cases[] = {
        {3, 0, 0, kExplosion, true},  {4, 0, 0, kExplosion, true},   {2, 0, 0, kExplosion, false},
        {3, 2, 0, kExplosion, false}, {3, 0, 1, kExplosion, false},  {3, 0, 0, kWall, false},
        {3, 0, 0, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SpfxFrame f;
        f.make();
        scene::Poly poly;
        poly.texture = c.texture;
        poly.vertex_count = c.count;
        poly.first_vertex = c.first;
        poly.r_01 = c.flag;
        poly.r_08 = 0xFFFFFFFFu;
        f.frame.polys = {poly};
        f.frame.poly_vertices.resize(4);
        const float corners[4][3] = {{-1, -1, 10}, {1, -1, 10}, {1, 1, 10}, {-1, 1, 10}};
        for (int v = 0; v < 4; ++v) std::memcpy(f.frame.poly_vertices[std::size_t(v)].raw, corners[v], 12);
        f.render();
        EXPECT_EQ(f.impl->spfx->core->draws_offered(), c.fed ? 1u : 0u)
            << int(c.count) << " from " << c.first << " flag " << int(c.flag) << std::hex << " tex " << c.texture;
    }
}

TEST(SpfxPlug, FlaggedEffectLightsJoinTheTracedLightsAtTheHighLevel) {
    for (const int level : {1, 2}) {
        SpfxFrame f;
        f.make(SpfxFrame::with_level(level));
        f.square(kExplosion);
        f.render();
        spfx::SpfxFrame& out = f.impl->spfx->core->frame();
        ASSERT_GT(out.light_count, 0u);
        // Every light flagged for ray tracing, one of them already known.
        for (std::uint32_t k = 0; k < out.light_count; ++k) out.lights[k].shadowed = 1;
        rt::Params p;
        p.level = 2;  // a budget of 8
        p.light_count = 1;
        p.lights[0].intensity = 0.5f;
        p.lights[0].reserved[0] = 7;
        f.impl->spfx_rt_lights(p);
        const std::uint32_t expected = level == 2 ? std::min(1u + out.light_count, 8u) : 1u;
        EXPECT_EQ(p.light_count, expected) << "level " << level;
        if (level == 2) {
            EXPECT_EQ(p.lights[1].intensity, out.lights[0].intensity);
            EXPECT_EQ(p.lights[1].pos[2], out.lights[0].view_pos[2]);
            EXPECT_EQ(p.lights[0].reserved[0], 7.0f) << "the lights already there stay as they were";
        }
    }
}

// The scan finds a particle system's texture through the guest's texture-set
// tables (a record address of set 3 gives its id), and feeds the system as
// one draw at the alpha-weighted centre of its particles; systems without
// particles, marked unused, of a record the tables do not give, or of a
// texture without effects feed nothing.
TEST(SpfxPlug, CapturedParticleSystemsAreFedByTheirTextureRecord) {
    constexpr std::uint32_t kRecords = 0x80300000u;  // set 3's texture records, 80 bytes each
    struct Case {
        const char* what;
        std::uint32_t texture;   // the system's texture record address
        std::uint32_t sets;      // the frame's model-set count
        std::uint8_t h_37;
        std::uint32_t count;
        bool fed;
    };
    const Case cases[] = {
        {"the explosion's record", kRecords + 80, 4, 0, 3, true},
        {"the wall's record: no effect", kRecords, 4, 0, 3, false},
        {"inside a record", kRecords + 80 + 8, 4, 0, 3, false},
        {"past the set's two records", kRecords + 160, 4, 0, 3, false},
        {"set 3 not examined", kRecords + 80, 3, 0, 3, false},
        {"an unused system", kRecords + 80, 4, 0xFF, 3, false},
        {"no particles", kRecords + 80, 4, 0, 0, false},
    };
    for (const Case& c : cases) {
        SpfxFrame f;
        f.make();
        // Set 3: a header at 0x80280000 saying two textures, its records from kRecords on.
        f.guest.put32(0x247F30 + 4 * 3, 0x80280000u);
        f.guest.put32(0x80280000u + 0x64, 2);
        f.guest.put32(0x249B30 + 4 * 3, kRecords);
        f.frame.state.model_set_count = c.sets;
        scene::ParticleSystem system;
        system.node = 0x80250000u;
        system.texture = c.texture;
        system.h_37 = c.h_37;
        system.first_particle = 1;
        system.particle_count = c.count;
        system.flags = 0;
        f.frame.particle_systems = {system};
        // Particle 0 belongs to no system; 1..3 are the system's, the last
        // one twice as opaque as the first two.
        f.frame.particles.resize(4);
        const float xs[4] = {50, -1, 1, 3};
        const std::uint8_t alpha[4] = {255, 100, 100, 210};
        for (std::size_t i = 0; i < 4; ++i) {
            scene::Particle& q = f.frame.particles[i];
            q.position[0] = xs[i], q.position[1] = 0, q.position[2] = 10;
            q.size = 0.5f;
            q.rgba[scene::kParticleRed] = q.rgba[scene::kParticleGreen] = q.rgba[scene::kParticleBlue] = 200;
            q.rgba[scene::kParticleAlpha] = alpha[i];
        }
        f.render();
        const spfx::SpfxCore& core = *f.impl->spfx->core;
        EXPECT_EQ(core.draws_offered(), c.fed ? 1u : 0u) << c.what;
        if (!c.fed || core.frame().count == 0) {
            EXPECT_FALSE(c.fed) << c.what << ": no emitter";
            continue;
        }
        const spfx::SpfxEmitter& e = core.frame().emitters[0];
        EXPECT_EQ(e.tex, kExplosion) << c.what;
        EXPECT_EQ(e.src, spfx::kSrcParticles);
        EXPECT_EQ(e.node, system.node);
        // Weights alpha / 255 + 0.05: 0.442, 0.442, 0.874.
        const double w[3] = {100.0 / 255 + 0.05, 100.0 / 255 + 0.05, 210.0 / 255 + 0.05};
        const double centre = (-1 * w[0] + 1 * w[1] + 3 * w[2]) / (w[0] + w[1] + w[2]);
        EXPECT_NEAR(e.pos[0], centre, 1e-3);
        EXPECT_NEAR(e.pos[2], 10.0, 1e-4);
        EXPECT_NEAR(e.radius, centre + 1.0, 1e-3) << "the farthest particle from the centre";
    }
}

// The first call of `calls` from `from` on whose text starts with `text`; -1 when none.
std::ptrdiff_t first_at(const std::vector<gpu::RecordedCall>& calls, std::size_t from, const std::string& text) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].text.starts_with(text)) return std::ptrdiff_t(i);
    return -1;
}

TEST(SpfxPlug, TheExplosionsParticlesSpawnDrawAndMarkTheReactiveMask) {
    test::ParticleAtlas atlas;
    SpfxFrame f;
    f.device.offer_ray_tracing({});
    f.env.values["QEL_SPFX_LAYERS"] = "0x5";  // the particles alone
    f.make();
    ASSERT_EQ(f.impl->spfx->layers.layers().size(), 1u);
    auto* layer = dynamic_cast<spfx::ParticleLayer*>(f.impl->spfx->layers.layers()[0].get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(f.impl->spfx->layers.active_stages(), spfx::stage::effects);
    f.square(kExplosion);
    const std::string pool_draw = "draw 6 x" + std::to_string(layer->pool_size()) + " ";
    f.render(false);  // the first frame has no step: nothing spawns yet
    EXPECT_EQ(layer->emission().new_particles(), 0u);
    std::size_t first = f.render(true, 2.016f);
    ASSERT_GT(layer->emission().new_particles(), 0u) << "the explosion spawns particles";
    const auto& calls = f.device.executed();
    // The spawn step, then the pool drawn into the scene colour before the
    // delivery, and again into the mask after it.
    const std::ptrdiff_t spawn = first_at(calls, first, "dispatch");
    const std::ptrdiff_t drawn = first_at(calls, first, pool_draw);
    const std::ptrdiff_t mask_bind = first_at(calls, first, "set_render_targets h" + std::to_string(f.mask_heap.id) + "[0]");
    ASSERT_GE(spawn, 0);
    EXPECT_GT(drawn, spawn);
    ASSERT_GT(mask_bind, drawn);
    EXPECT_GT(first_at(calls, std::size_t(mask_bind), pool_draw), mask_bind) << "the particles' share of the mask";
    // Without a mask target the pool is drawn once.
    first = f.render(false, 2.032f);
    const std::ptrdiff_t again = first_at(f.device.executed(), first, pool_draw);
    ASSERT_GE(again, 0);
    EXPECT_EQ(first_at(f.device.executed(), std::size_t(again) + 1, pool_draw), -1);
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
}

// The director learns whether the heroes are on show and which one the
// camera follows: the first present, active hero with bit 3 of its +0xFC word.
TEST(SpfxPlug, TheScanHandsTheDirectorTheFocusHero) {
    struct Hero {
        std::uint8_t valid;
        std::uint32_t active, fc;
    };
    constexpr Hero kFocus{1, 1, 0x08}, kPlain{1, 1, 0x07}, kAbsent{0, 1, 0x08}, kNotOne{1, 2, 0xFF};
    struct Case {
        const char* what;
        bool read;
        std::uint32_t display;
        Hero heroes[4];
        bool shown;
        std::uint8_t focus;
    };
    const Case cases[] = {
        {"first qualifying hero", true, 1, {kPlain, kFocus, kFocus, kPlain}, true, 1},
        {"absent and +0xC8 not 1 are passed over", true, 0x80, {kAbsent, kNotOne, kPlain, kFocus}, true, 3},
        {"shown without a focus", true, 1, {kPlain, kAbsent, kNotOne, kPlain}, true, 255},
        {"display word clear", true, 0, {kFocus, kFocus, kFocus, kFocus}, false, 255},
        {"records not read", false, 1, {kFocus, kFocus, kFocus, kFocus}, false, 255},
    };
    for (const Case& c : cases) {
        SpfxFrame f;
        f.make();
        f.frame.heroes_valid = c.read;
        f.frame.hero_extra = c.display;
        for (std::size_t k = 0; k < 4; ++k) {
            scene::HeroRecord& h = f.frame.heroes[k];
            h.valid = c.heroes[k].valid;
            h.hero_class = 0;
            h.b_0c = 0x80300000u;
            h.b_c8 = c.heroes[k].active;
            h.b_fc = c.heroes[k].fc;
        }
        f.render();
        const spfx::SpfxCore& core = *f.impl->spfx->core;
        EXPECT_EQ(core.heroes_shown(), c.shown) << c.what;
        EXPECT_EQ(int(core.focus_hero()), int(c.focus)) << c.what;
        // A later frame without heroes takes the focus away again.
        f.frame.heroes_valid = false;
        f.render();
        EXPECT_FALSE(core.heroes_shown()) << c.what;
        EXPECT_EQ(int(core.focus_hero()), 255) << c.what;
    }
}

TEST(SpfxPlug, AnEmptyFrameStillRunsTheDirectorAndPreparesTheLayers) {
    SpfxFrame f;
    f.make();
    f.render();
    EXPECT_TRUE(f.impl->spfx->frame_active);
    EXPECT_EQ(f.impl->spfx->core->finished_frames(), 1u);
    EXPECT_EQ(f.impl->stats.spfx_emitters, 0u);
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

gpu::ShaderCode rt_stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

// In a rendered traced frame the director's lights that it flagged for ray
// tracing (its nearest, at the high level) are among the lights handed to
// the lighting.
TEST(SpfxPlug, ATracedFrameHandsTheFlaggedEffectLightsToTheLighting) {
    {
        SpfxFrame f;
        f.device.offer_ray_tracing([] {
            gpu::RayTracingFeatures rt;
            rt.acceleration_structures = rt.ray_queries = rt.heap_indexing = rt.full_binding = rt.build_commands = true;
            return rt;
        }());
        RenderOptions o = SpfxFrame::with_level(2);
        o.rt_level = 2;
        DeviceBinding b{&f.device};
        b.rt_shaders = rt_stand_in;
        f.impl = std::make_unique<SceneRenderer::Impl>(o, b, f.env.lookup(), &f.names);
        ASSERT_NE(f.impl->rt_lighting, nullptr);
        f.square(kExplosion);
        f.render();
        ASSERT_TRUE(f.impl->rt_apply_state.executed);
        const spfx::SpfxFrame& out = f.impl->spfx->core->frame();
        ASSERT_GT(out.light_count, 0u);
        std::uint32_t flagged = 0, found = 0;
        for (std::uint32_t k = 0; k < out.light_count; ++k) {
            if (out.lights[k].shadowed != 1) continue;
            ++flagged;
            const rt::Params& p = f.impl->rt_params;
            for (std::uint32_t n = 0; n < p.light_count; ++n)
                found += p.lights[n].intensity == out.lights[k].intensity && p.lights[n].pos[2] == out.lights[k].view_pos[2];
        }
        ASSERT_GT(flagged, 0u) << "the director flags its nearest lights";
        EXPECT_EQ(found, flagged);
    }
}

}  // namespace
}  // namespace qel::scene_render
