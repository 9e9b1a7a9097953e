// The frame's drawables as the effect gatherer's scan reads them: one part
// per GPU batch with the reach of its texture's triangles, only for objects
// with an effect texture; the hero's held item with its tip; and, through
// the real render, an object drawn with a fire texture answered by native
// flames at its place, whose flame picture the effects take over (the
// object pass leaves it out) after 0.3 s unless QEL_SCENE_FX_NOREPLACE;
// the living fog's smoke as the emitter's cover test while the fog runs.
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_drawables.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/held_items.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kFire = 0x00030001u;
constexpr std::uint32_t kTorchMesh = 0x80100000u, kWallMesh = 0x80100100u;
constexpr std::uint32_t kTorch = 0x80200000u, kSlab = 0x80200100u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "FIRE"}) {}
};

// A torch: a small fire triangle around (1, 2, 0) on a large wall triangle.
std::unique_ptr<scene::Mesh> torch_mesh() {
    auto m = std::make_unique<scene::Mesh>();
    const float p[6][3] = {{0.5f, 1.5f, 0}, {1.5f, 1.5f, 0}, {1, 3, 0}, {-5, -5, 0}, {5, -5, 0}, {0, 5, 0}};
    for (const auto& v : p) {
        m->positions.insert(m->positions.end(), {v[0], v[1], v[2]});
        m->uvs.insert(m->uvs.end(), {0.0f, 0.0f});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->normals.insert(m->normals.end(), {0.0f, 0.0f, -1.0f});
        m->tags.push_back(-1);
        m->vertex_flags.push_back(1);
    }
    scene::MeshTri fire, wall;
    fire.vert0 = 0, fire.vert1 = 1, fire.vert2 = 2, fire.texture = kFire;
    wall.vert0 = 3, wall.vert1 = 4, wall.vert2 = 5, wall.texture = kWall;
    m->tris = {fire, wall};
    return m;
}

// The scan's texture side with fixed classes: the fire texture is class 1.
struct FixedClasses final : effects::DrawableServices {
    std::string_view name(std::uint32_t) override { return {}; }
    std::uint8_t kind_of(std::uint32_t texture) override { return texture == kFire ? 1 : 0; }
};

struct DrawableScene {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    NamedDisk disk;
    test::FakeEnvironment env;  // the renderer keeps its lookup
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    ViewState view = test::plain_view();

    // `special_fx` above 0 gives the textures their effect palettes;
    // `traced` makes ray-traced frames (with stand-in tracing shaders).
    explicit DrawableScene(test::FakeEnvironment environment = {}, std::uint32_t fire_rgba = 0xFF8000FFu,
                           int special_fx = 0, bool traced = false)
        : env(std::move(environment)) {
        gpu::RayTracingFeatures features;  // compute: the GPU effects exist
        if (traced)
            features.acceleration_structures = features.ray_queries = features.heap_indexing =
                features.full_binding = features.build_commands = true;
        device.offer_ray_tracing(features);
        RenderOptions o = test::small_options();
        o.gpu_fx = 2;
        o.special_fx = special_fx;
        o.rt_level = traced ? 2 : 0;
        DeviceBinding binding{&device};
        if (traced)
            binding.rt_shaders = [](std::string_view blob) {
                return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
            };
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, env.lookup(), &disk);
        ::testing::internal::GetCapturedStderr();
        const auto fire = test::solid(4, 4, fire_rgba), grey = test::solid(4, 4, 0x808080FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(kFire, r.prepare_texture(fire.data(), 4, 4, 0, true, "fire"), 0, -1, 0);
        r.adopt_texture(kWall, r.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        r.meshes().adopt_mesh(kTorchMesh, torch_mesh());
        r.meshes().adopt_mesh(kWallMesh, test::square_mesh(1.0f, kWall));
        frame.objects.push_back(test::object_at(kTorch, kTorchMesh, 2, 0, 20));
        frame.objects.push_back(test::object_at(kSlab, kWallMesh, -2, 0, 10));
        for (scene::SceneObject& obj : frame.objects) obj.model_04 = 0.5f;
        frame.draw_order = {1, 0};
        view.camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // view space is world space
    }
    void render(float time) {
        FrameRequest req = test::request_for(frame, view);
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = time;
        impl->render(req, caller.views, nullptr);
    }
    void put(std::uint32_t offset, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) ram[offset + std::size_t(b)] = std::uint8_t(value >> (8 * b));
    }
};

TEST(FxDrawables, EachBatchIsAPartWithTheReachOfItsTexturesTriangles) {
    DrawableScene s;
    FixedClasses classes;
    effects::FxGatherInput in;
    FxDrawableStore store;
    fill_fx_drawables({&s.frame, scene::GuestRam{s.ram.data()}, &s.view, 16, true}, *s.impl->object_services, classes,
                      store, in);
    EXPECT_EQ(in.drawable_services, &classes);
    EXPECT_FLOAT_EQ(in.drawables.x_scale, s.view.x_scale);
    EXPECT_FLOAT_EQ(in.drawables.wide_offset, 16);
    ASSERT_EQ(in.drawables.objects.size(), 2u);
    // In draw order: the slab first, then the torch.
    const effects::DrawableObject& slab = in.drawables.objects[0];
    const effects::DrawableObject& torch = in.drawables.objects[1];
    EXPECT_EQ(slab.id, kSlab);
    ASSERT_EQ(slab.parts.size(), 1u);
    EXPECT_EQ(slab.parts[0].extent, 0.0f) << "no effect texture: the reach is not measured";
    EXPECT_EQ(torch.id, kTorch);
    EXPECT_TRUE(torch.has_mesh);
    EXPECT_FLOAT_EQ(torch.radius, 0.5f);
    EXPECT_FLOAT_EQ(torch.origin[0], 2);
    EXPECT_FLOAT_EQ(torch.origin[2], 20);
    EXPECT_FLOAT_EQ(torch.transform[2][3], 20) << "rows of the object-to-view transform";
    EXPECT_EQ(torch.held, nullptr);
    ASSERT_EQ(torch.parts.size(), 2u);
    struct Case {
        std::uint32_t texture;
        float centre[3];
        float reach;
    } cases[] = {{kFire, {1, 2, 0}, 1.0f}, {kWall, {0, -5.0f / 3, 0}, 20.0f / 3}};  // to the top vertex
    for (std::size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        const effects::DrawablePart& p = torch.parts[i];
        EXPECT_EQ(p.texture, c.texture) << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.centre[k], c.centre[k], 1e-5f) << i;
        EXPECT_NEAR(p.extent, c.reach, 1e-5f) << i << ": the farthest vertex of its texture's triangles";
    }
}

// The hero's primary item is the slab: its tip and glow colour come with
// the object; without guest RAM no item is held.
TEST(FxDrawables, AHeldItemComesWithItsObject) {
    DrawableScene s;
    s.put(rules::hero_record::kFirst + rules::hero_record::kActive, 1);
    s.put(rules::hero_record::kFirst + rules::hero_record::kPrimaryItem, kSlab);
    FixedClasses classes;
    for (const bool with_ram : {true, false}) {
        effects::FxGatherInput in;
        FxDrawableStore store;
        const scene::GuestRam ram = with_ram ? scene::GuestRam{s.ram.data()} : scene::GuestRam{};
        fill_fx_drawables({&s.frame, ram, &s.view, 0, true}, *s.impl->object_services, classes, store, in);
        const effects::DrawableObject& slab = in.drawables.objects[0];
        EXPECT_EQ(in.drawables.objects[1].held, nullptr) << "the torch is held by nobody";
        if (!with_ram) {
            EXPECT_EQ(slab.held, nullptr);
            continue;
        }
        ASSERT_NE(slab.held, nullptr);
        const scene::Mesh* mesh = s.impl->resources->meshes().adopted(kWallMesh);
        rules::HeroHeldItem item;
        item.node = kSlab;
        item.kind = 1;
        float tip[3], size = 0.8f;
        ASSERT_TRUE(rules::hero_held_local_tip(*mesh, item, tip, size));
        EXPECT_TRUE(slab.held->tip_found);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(slab.held->tip[k], tip[k]);
        EXPECT_FLOAT_EQ(slab.held->tip_size, size);
        EXPECT_EQ(slab.held->kind, 1);
        EXPECT_GT(slab.held->colour[0] + slab.held->colour[1] + slab.held->colour[2], 0.0f);
    }
}

// The renderer keeps one store from frame to frame: an object filled into
// the place of another (here the slab where the torch and its two parts
// were, without guest RAM where it was held) carries only its own.
TEST(FxDrawables, AKeptStoreFilledAgainHoldsOnlyTheNewFrame) {
    DrawableScene s;
    s.put(rules::hero_record::kFirst + rules::hero_record::kActive, 1);
    s.put(rules::hero_record::kFirst + rules::hero_record::kPrimaryItem, kSlab);
    FixedClasses classes;
    FxDrawableStore kept;
    effects::FxGatherInput in;
    s.frame.draw_order = {0, 1};
    fill_fx_drawables({&s.frame, scene::GuestRam{s.ram.data()}, &s.view, 0, true}, *s.impl->object_services, classes,
                      kept, in);
    ASSERT_EQ(in.drawables.objects.size(), 2u);
    ASSERT_EQ(in.drawables.objects[0].parts.size(), 2u);
    ASSERT_NE(in.drawables.objects[1].held, nullptr);

    s.frame.draw_order = {1};
    fill_fx_drawables({&s.frame, scene::GuestRam{}, &s.view, 0, true}, *s.impl->object_services, classes, kept, in);
    effects::FxGatherInput fresh_in;
    FxDrawableStore fresh;
    fill_fx_drawables({&s.frame, scene::GuestRam{}, &s.view, 0, true}, *s.impl->object_services, classes, fresh,
                      fresh_in);
    ASSERT_EQ(in.drawables.objects.size(), 1u);
    ASSERT_EQ(fresh_in.drawables.objects.size(), 1u);
    const effects::DrawableObject& a = in.drawables.objects[0];
    const effects::DrawableObject& b = fresh_in.drawables.objects[0];
    EXPECT_EQ(a.id, kSlab);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.mesh_address, b.mesh_address);
    EXPECT_EQ(a.held, nullptr);
    EXPECT_FLOAT_EQ(a.origin[0], b.origin[0]);
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(a.parts[i].texture, b.parts[i].texture) << i;
        EXPECT_FLOAT_EQ(a.parts[i].extent, b.parts[i].extent) << i;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(a.parts[i].centre[k], b.parts[i].centre[k]) << i;
    }
}

// Through the real render: the torch's fire part is answered by native
// flames at its world place; from 0.3 s of burning the effects draw it in
// place of the game's picture, so the object pass leaves that batch out,
// unless QEL_SCENE_FX_NOREPLACE is set.
TEST(FxDrawables, AFireTextureBurnsAndIsTakenOverAfterAThirdOfASecond) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "QEL_SCENE_FX_NOREPLACE" : "replacing");
        test::FakeEnvironment env;
        if (keep) env.values["QEL_SCENE_FX_NOREPLACE"] = "1";
        DrawableScene s(env);
        ASSERT_NE(s.impl->fx->gpu, nullptr);
        const std::uint64_t fire_part = (std::uint64_t(kTorch) << 8) | 0;
        bool flames = false, replaced_early = false;
        for (int step = 0; step <= 8; ++step) {
            const float t = 1.0f + 0.05f * float(step);
            s.render(t);
            const effects::EffectFrame& fx = s.impl->fx->frame;
            for (const effects::FxGroup& g : fx.groups)
                if (g.kcfs[0] == std::uint32_t(effects::FxKind::flame) && std::fabs(g.pos_radius[0] - 3) < 1e-4f &&
                    std::fabs(g.pos_radius[1] - 2) < 1e-4f && g.pos_radius[2] == 20)
                    flames = true;
            if (t < 1.25f && fx.replaced.count(fire_part) != 0) replaced_early = true;
        }
        EXPECT_TRUE(flames) << "flames at the fire part's centre (2, 0, 20) + (1, 2, 0)";
        EXPECT_FALSE(replaced_early);
        EXPECT_EQ(s.impl->fx->frame.replaced.count(fire_part), 1u) << "burning for 0.4 s";
        EXPECT_EQ(s.impl->fx->frame.replaced.count(fire_part + 1), 0u) << "the wall part stays the game's";
        EXPECT_EQ(s.impl->object_services->fx_replaces(kTorch, 0), !keep);
        EXPECT_FALSE(s.impl->object_services->fx_replaces(kTorch, 1));
    }
}

// The native flames take their colour from the fire texture's effect
// palette: a blue fire burns blue; without a palette they keep the
// emitter's own orange.
TEST(FxDrawables, ABlueFireTextureGivesBlueFlames) {
    struct Case {
        const char* what;
        std::uint32_t rgba;
        int special_fx;
        bool blue;
    };
    for (const Case& c : {Case{"a blue fire with palettes", 0x2060FFFFu, 1, true},
                          Case{"a blue fire without palettes", 0x2060FFFFu, 0, false},
                          Case{"an orange fire with palettes", 0xFF8000FFu, 1, false}}) {
        SCOPED_TRACE(c.what);
        DrawableScene s({}, c.rgba, c.special_fx);
        ASSERT_NE(s.impl->fx->gpu, nullptr);
        s.render(1.0f);
        s.render(1.05f);
        const effects::FxGroup* flame = nullptr;
        for (const effects::FxGroup& g : s.impl->fx->frame.groups)
            if (g.kcfs[0] == std::uint32_t(effects::FxKind::flame)) flame = &g;
        ASSERT_NE(flame, nullptr);
        const float* rgb = flame->col_heat;
        EXPECT_EQ(rgb[2] > rgb[0], c.blue) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
}

// The native flames' particle rates follow the renderer's load scale: a
// renderer under load asks for fewer particles for the same fire; the
// groups, particles spawned and decals drawn reach the statistics and the
// audit's totals line.
TEST(FxDrawables, TheParticleBudgetFollowsTheLoadScaleAndReachesTheStatistics) {
    const auto spawned = [](float scale, std::uint32_t* groups = nullptr) {
        DrawableScene s;
        s.impl->options.adaptive_samples = 1;  // the load scale is kept, not reset to 1
        std::uint32_t total = 0;
        for (int step = 0; step < 20; ++step) {
            s.impl->sample_scale = scale;
            s.render(1.0f + 0.05f * float(step));
            total += s.impl->stats.fx_spawned;
            if (groups != nullptr) *groups += s.impl->stats.fx_groups;
        }
        return total;
    };
    std::uint32_t groups = 0;
    const std::uint32_t full = spawned(1.0f, &groups);
    const std::uint32_t loaded = spawned(0.35f);
    EXPECT_GT(groups, 0u) << "the flame groups reach the statistics";
    EXPECT_GT(full, 0u);
    EXPECT_LT(loaded, full);

    const std::string path = testing::TempDir() + "fx_audit_" + std::to_string(::getpid()) + ".txt";
    test::FakeEnvironment env;
    env.values["QEL_SCENE_AUDIT"] = path;
    DrawableScene s(env);
    for (int step = 0; step < 3; ++step) s.render(1.0f + 0.05f * float(step));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    const std::string want = "fx_groups " + std::to_string(s.impl->stats.fx_groups) + " fx_spawned " +
                             std::to_string(s.impl->stats.fx_spawned) + " fx_decals " +
                             std::to_string(s.impl->stats.fx_decals) + "\n";
    EXPECT_GT(s.impl->stats.fx_groups, 0u);
    EXPECT_NE(text.find(want), std::string::npos) << text;
}

// In a traced frame the effect particles read the G-buffer: its normal and
// material views are bound, made readable around the draw and given back
// as render targets; other frames bind neither.
TEST(FxDrawables, TracedFramesGiveTheEffectShadersTheGBuffer) {
    for (const bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        DrawableScene s({}, 0xFF8000FFu, 0, traced);
        if (traced) {
            ASSERT_NE(s.impl->rt_lighting, nullptr);
        }
        s.render(1.0f);
        const std::size_t first = s.device.executed().size();
        s.render(1.05f);
        ASSERT_EQ(s.impl->main_targets, traced ? 5u : 2u);
        const gpu::Resource gbuffer = s.impl->targets.rt_gbuffer, material = s.impl->targets.rt_material;
        bool bound = false;
        int to_read = 0, back = 0;
        const auto& calls = s.device.executed();
        for (std::size_t i = first; i < calls.size(); ++i) {
            const gpu::RecordedCall& c = calls[i];
            if (c.op == "set_table" && c.args[0] == 5 && c.args[1] == 11) bound = true;
            if (c.op != "barrier" || c.args.size() < 3 || !traced) continue;
            if (c.args[0] != gbuffer.id && c.args[0] != material.id) continue;
            if (c.args[1] == gpu::state::render_target && c.args[2] == gpu::state::pixel_shader_resource) ++to_read;
            if (c.args[1] == gpu::state::pixel_shader_resource && c.args[2] == gpu::state::render_target) ++back;
        }
        EXPECT_EQ(bound, traced);
        if (traced) {
            EXPECT_GE(to_read, 2);
            EXPECT_EQ(to_read, back);
            EXPECT_EQ(s.device.state_of(gbuffer), gpu::state::render_target);
            EXPECT_EQ(s.device.state_of(material), gpu::state::render_target);
        }
    }
}

// After each effect pass, and after the traced lighting, a traced frame's
// main pass comes back with all five of its targets (scene colour, motion
// and the three G-buffer targets) and the depth; other frames with two.
TEST(FxDrawables, EffectPassesGiveBackEveryMainTarget) {
    for (const bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        DrawableScene s({}, 0xFF8000FFu, 0, traced);
        s.render(1.0f);
        const std::size_t first = s.device.executed().size();
        s.render(1.05f);
        ASSERT_GT(s.impl->stats.fx_groups, 0u) << "the particle pass ran";
        const std::string main = traced ? "0 1 6 7 8" : "0 1";
        int bindings = 0;
        const auto& calls = s.device.executed();
        for (std::size_t i = first; i < calls.size(); ++i) {
            const gpu::RecordedCall& c = calls[i];
            if (c.op != "set_render_targets" || c.args[1] != s.impl->dsv.id || c.args[2] != 0) continue;
            std::string slots;
            for (std::size_t k = 0; k < c.args[0]; ++k) slots += (k ? " " : "") + std::to_string(c.args[4 + 2 * k]);
            EXPECT_EQ(slots, main) << "binding " << bindings;
            ++bindings;
        }
        EXPECT_GE(bindings, 2) << "the main pass, and again after the effect passes";
    }
}

// The sprites reach the scan as the sprite drain reads them: visible flag,
// view place, texture and size.
TEST(FxDrawables, SpritesComeAsTheSpriteDrainReadsThem) {
    DrawableScene s;
    scene::SpriteNode node;
    node.node = 0x80500000u;
    node.serial = 7;
    node.sprite = 0x80510000u;  // a captured record, not hidden
    node.texture = kFire;
    node.view_position[0] = 1, node.view_position[1] = 2, node.view_position[2] = 30;
    node.s_34[0] = 2.0f, node.s_34[1] = 3.0f;
    s.frame.sprites = {node, node};
    s.frame.sprites[1].s_04 = 1;  // hides itself
    FixedClasses classes;
    effects::FxGatherInput in;
    FxDrawableStore store;
    fill_fx_drawables({&s.frame, scene::GuestRam{s.ram.data()}, &s.view, 0, true}, *s.impl->object_services, classes,
                      store, in);
    ASSERT_EQ(in.drawables.sprites.size(), 2u);
    const effects::DrawableSprite& shown = in.drawables.sprites[0];
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(in.drawables.sprites[1].visible);
    EXPECT_EQ(shown.id, 0x80500000u);
    EXPECT_EQ(shown.second, 7u);
    EXPECT_EQ(shown.texture, kFire);
    EXPECT_FLOAT_EQ(shown.pos[2], 30.0f);
    EXPECT_FLOAT_EQ(shown.width, 2.0f);
    EXPECT_FLOAT_EQ(shown.height, 3.0f);
}

// The parts of an object the trap tracker follows (its scene node is the
// trap's instance id) are left to the trap's own effects while the tracker
// has emitters; without the trap the same object stays the game's.
TEST(FxDrawables, ATrackedTrapsPartsAreLeftToItsEffects) {
    for (const bool trap : {false, true}) {
        SCOPED_TRACE(trap ? "a firing trap" : "no trap");
        DrawableScene s;
        ASSERT_NE(s.impl->fx->gpu, nullptr);
        if (trap) {
            constexpr std::uint32_t kRecord = 0x300000, kDefinition = 0x300400;
            s.put(0x21CDA0, 1);
            s.put(0x21CDA8, 0x80000000u | kRecord);
            s.put(kDefinition, 8);       // a trap
            s.put(kDefinition + 4, 1);   // of fire
            s.put(kRecord, 0x80000000u | kDefinition);
            s.put(kRecord + 4, kSlab);
            s.put(kRecord + 0x2C, std::bit_cast<std::uint32_t>(-2.0f));
            s.put(kRecord + 0x34, std::bit_cast<std::uint32_t>(10.0f));
            s.put(kRecord + 0xAC, 1);    // armed
            s.put(kRecord + 0xB0, 2);    // firing
        }
        s.render(1.0f);
        EXPECT_EQ(s.impl->effect_trackers.traps.size(), trap ? 1u : 0u);
        const std::uint64_t slab_part = std::uint64_t(kSlab) << 8;
        EXPECT_EQ(s.impl->fx->frame.replaced.count(slab_part), trap ? 1u : 0u);
        EXPECT_EQ(s.impl->fx->frame.replaced.count(std::uint64_t(kTorch) << 8), 0u) << "not a trap object";
    }
}

// The cover test exists while the living fog runs (in play, or in its
// front state), and answers as the fog's smoke columns do.
TEST(FxDrawables, TheLivingFogsSmokeCoversWhileTheFogRuns) {
    using atmosphere::LivingFog;
    using atmosphere::LivingFogOptions;
    const auto fog_with = [](const char* front) {
        return std::make_unique<LivingFog>(nullptr, LivingFogOptions::parse(nullptr, nullptr, front, nullptr, nullptr,
                                                                            nullptr, nullptr));
    };
    auto front_on = fog_with("1"), front_off = fog_with("0"), gone = fog_with("1");
    gone->set_unavailable();
    struct Case {
        const char* what;
        const LivingFog* fog;
        bool allowed;
        std::uint32_t mode;
        bool runs;
    } cases[] = {{"play", front_on.get(), true, 0x400F, true},
                 {"the second play state", front_off.get(), true, 0x400B, true},
                 {"the front screen with the front fog", front_on.get(), true, 0x8008, true},
                 {"the front screen without it", front_off.get(), true, 0x8008, false},
                 {"another mode", front_on.get(), true, 0x1234, false},
                 {"effects off or exact colour", front_on.get(), false, 0x400F, false},
                 {"a fog that failed", gone.get(), true, 0x400F, false},
                 {"no fog", nullptr, true, 0x400F, false}};
    for (const Case& c : cases) EXPECT_EQ(fx_fog_runs(c.fog, c.allowed, c.mode), c.runs) << c.what;

    atmosphere::FogSmokeOptions quiet;
    quiet.effects = 0x7F, quiet.events = 0x2F, quiet.log_level = 0;
    atmosphere::FogSmoke smoke(quiet);
    atmosphere::FogParams out;
    out.source_count = 1;
    out.sources[0].plume = 1.5f, out.sources[0].style = 1, out.sources[0].radius = 2;
    const float wind[2] = {1, 0};
    smoke.update(10, 0.125f, false, wind, 1, 1, {}, {}, out);
    effects::DrawableEnv env;
    FxFogCover cover;
    set_fx_fog_cover(&smoke, 10.1, cover, env);
    ASSERT_NE(env.fog_covers, nullptr);
    const float inside[3] = {0.5f, 1, 0}, beside[3] = {4, 1, 0};
    EXPECT_TRUE(env.fog_covers(env.fog_user, inside));
    EXPECT_FALSE(env.fog_covers(env.fog_user, beside));
    set_fx_fog_cover(nullptr, 10.1, cover, env);
    EXPECT_EQ(env.fog_covers, nullptr) << "no fog this frame: no cover test";
}

}  // namespace
}  // namespace qel::scene_render
