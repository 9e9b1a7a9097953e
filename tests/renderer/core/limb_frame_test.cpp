// A monster's death through the capture's gore and limb trackers into a
// rendered frame on the recording device: the dying body's parts are cut
// by the real limb split, launched as limb pieces onto the level's floor in
// guest RAM, added to the captured frame in place of the body, drawn by the
// object pass as capped sub-meshes, and their bleeding joins the frame's
// gore.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/gore/gore_settings.h"
#include "runtime/scene/assets/limb_submesh.h"
#include "runtime/scene/limbs/limb_tracker.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/scene/assets/limb_mesh_fixture.h"
#include "tests/scene/collision_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kBody = 0x80100000u;   // the monster's scene node
constexpr std::uint32_t kMesh = 0x80180000u;   // its parts' mesh header
constexpr std::uint32_t kModelSet = 3;

// The parts of the monster decode to two blocks joined by a neck.
struct PartServices final : gore::GoreServices {
    scene::Mesh mesh = scene::test::necked_blocks().mesh;
    bool decode_part(const scene::GuestRam&, std::uint32_t, std::uint32_t, gore::PartMesh& out) override {
        out.positions = mesh.positions;
        out.triangles.clear();
        for (const scene::MeshTri& t : mesh.tris) out.triangles.insert(out.triangles.end(), {t.vert0, t.vert1, t.vert2});
        return true;
    }
};

// Guest RAM: a level floor 0..40 at height 0, a game in play and one
// monster of kind 1 standing at (20, 0, 20).
struct DeathRam : scene::test::CollisionRam {
    DeathRam() {
        const std::uint32_t f = floor_square(0, 0, 40, 40, 0);
        object(0, 0x4, 20, 20, 100, f, 2);
        in_cell(0, 2);
        put(gore::guest::game_state, gore::guest::in_play);
        put(gore::guest::level_word0, 5u);
        put(gore::guest::slot_count, 1u);
        put(gore::guest::model_sets + 4 * kModelSet, 0x80200000u);
        const std::uint32_t rec = gore::guest::monsters;
        put(rec + gore::monster::kind, 1u);
        put(rec + gore::monster::node, kBody);
        put(rec + gore::monster::position, 20.0f);
        put(rec + gore::monster::position + 4, 0.0f);
        put(rec + gore::monster::position + 8, 20.0f);
        put(rec + gore::monster::size, 2.0f);
        live(100);
    }
    void live(float health) {
        put(gore::guest::monsters + gore::monster::state, health > 0 ? 1u : std::uint32_t(gore::monster::dying));
        put(gore::guest::monsters + gore::monster::health, health);
    }
};

TEST(LimbFrame, AMonstersDeathGivesDrawnLimbPiecesAndTheirBleeding) {
    DeathRam ram;
    PartServices services;
    gore::CaptureGore gore;
    gore.tracker().set_services(&services);
    gore.set_level(scene::GoreLevel::high);
    gore.set_enhancements(gore::enhance::dismemberment | gore::enhance::death_spectacle);
    scene::LimbTracker limbs;

    // The body's two parts hang under its node, one block mesh each.
    const auto frame_at = [&](float t) {
        scene::SceneFrame f;
        f.state.ram_21cf58 = t;
        f.state.ram_21cf5c = 1.0f / 60;
        f.camera.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, -20, -1, 0};
        for (std::uint32_t i = 0; i < 2; ++i) {
            scene::SceneObject o;
            o.node = 0x80110000u + 0x100 * i;
            o.serial = 1;
            o.node_18 = kBody;
            o.model_set = kModelSet;
            o.part = kMesh;
            o.model_04 = 2.5f;
            o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 20.0f + float(i), 0.0f, 20.0f};
            o.view = scene::mat_concat(f.camera.view, o.world);
            f.objects.push_back(o);
        }
        scene::rebuild_draw_order(f);
        return f;
    };
    const auto capture = [&](scene::SceneFrame& f, std::size_t* drops_before) {
        gore.observe(ram.view(), f.state, f.gore, f.objects);
        limbs.apply(gore.limb_orders(), f, ram.view());
        if (drops_before != nullptr && f.gore.full) *drops_before = f.gore.full->drops.size();
        gore.add_limb_bleed(limbs.bleeds(), f.gore, ram.view());
    };

    scene::SceneFrame alive = frame_at(1.0f);
    capture(alive, nullptr);
    ASSERT_TRUE(limbs.limbs().empty());
    ram.live(0);
    scene::SceneFrame death = frame_at(1.0f + 1.0f / 60);
    std::size_t drops_before = 0;
    capture(death, &drops_before);

    // The body's parts are gone from the frame; pieces stand in their place.
    std::vector<const scene::SceneObject*> pieces;
    for (const scene::SceneObject& o : death.objects) {
        EXPECT_NE(o.node_18, kBody) << "a part of the dying body is still drawn";
        if (o.node >= scene::kFirstLimbId) pieces.push_back(&o);
    }
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.size(), limbs.bleeds().size());
    std::size_t split = 0;
    for (const scene::SceneObject* p : pieces) split += p->limb != 0;
    EXPECT_GT(split, 0u) << "some part was cut into pieces";
    for (const scene::LimbTracker::Limb& l : limbs.limbs()) {
        EXPECT_EQ(l.vanish, 0) << "every piece lands on the floor";
        EXPECT_GT(l.rest_y, 0.0f) << "resting on the floor";
    }
    for (const scene::LimbBleed& b : limbs.bleeds()) EXPECT_NEAR(b.ground, 0.0f, 1e-4f);
    // Their bleeding is in the frame's gore.
    ASSERT_NE(death.gore.full, nullptr);
    EXPECT_GT(death.gore.full->drops.size() + death.gore.full->pools.size() + death.gore.full->fragments.size(),
              drops_before);

    // The object pass draws every piece from the capped piece of the mesh.
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    qel::test::ScratchDir scratch;
    const std::string audit = (scratch.path() / "audit.txt").string();
    env.values["QEL_SCENE_AUDIT"] = audit;
    auto impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device}, env.lookup());
    const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
    for (std::uint32_t t : {0x10u, 0x11u, 0x12u})
        impl->resources->adopt_texture(t, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0, -1, 0);
    impl->resources->adopt_mesh(kMesh, std::make_unique<scene::Mesh>(services.mesh));
    const std::size_t before = device.executed().size();
    impl->render(test::request_for(death, test::plain_view()), caller.views, nullptr);
    std::size_t draws = 0;
    for (std::size_t i = before; i < device.executed().size(); ++i) draws += device.executed()[i].op == "draw_indexed";
    EXPECT_GE(draws, pieces.size());
    const scene::Mesh* source = impl->resources->meshes().adopted(kMesh);
    for (const scene::SceneObject* p : pieces) {
        if (p->limb == 0) continue;
        const scene::Mesh* sub = impl->resources->meshes().limb_mesh(source, kMesh, p->limb, p->limb_material);
        ASSERT_NE(sub, nullptr) << std::hex << int(p->limb);
        EXPECT_TRUE(impl->resources->meshes().cached(sub)) << "the piece's sub-mesh was drawn";
        EXPECT_GT(sub->positions.size(), source->positions.size()) << "the cap adds its own vertices";
        bool capped = false;
        for (const scene::MeshTri& t : sub->tris) capped |= t.texture == scene::kWoundBoneTexture;
        EXPECT_TRUE(capped) << std::hex << int(p->limb) << ": flesh pieces carry the bone wound cap";
    }
    // The caps are drawn with the procedural bone wound, made for them.
    EXPECT_TRUE(impl->resources->textures().has_world(scene::kWoundBoneTexture));
    ASSERT_TRUE(impl->audit.on());
    {
        std::ifstream in(audit);
        const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const scene::SceneObject* p : pieces) {
            if (p->limb == 0) continue;
            char head[16];
            std::snprintf(head, sizeof head, "B %08X ", p->node);
            bool cap_drawn = false;
            for (std::size_t at = lines.find(head); at != std::string::npos; at = lines.find(head, at + 1)) {
                const std::string line = lines.substr(at, lines.find('\n', at) - at);
                cap_drawn |= line.find(" bone_wound drawn tex1 ") != std::string::npos;
            }
            EXPECT_TRUE(cap_drawn) << head << "has a drawn cap batch with a valid texture\n" << lines;
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
