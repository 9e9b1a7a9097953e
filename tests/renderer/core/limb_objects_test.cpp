// Limb objects through the whole frame on the recording device: an object
// whose limb byte is set draws the sub-mesh the mesh cache's limb split gives
// for its mesh, limb and part; without a sub-mesh it is left out without an
// audit line; it never takes a key-shape blend; and the cache makes the
// sub-mesh again when its source mesh changes or is replaced.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kTexture = 0x00030001u;
constexpr std::uint32_t kBody = 0x80100000u, kOldShape = 0x80100100u;
constexpr std::uint32_t kNode = 0x80200000u;

struct LimbScene {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::filesystem::path path;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    // What the split was asked for, and the sub-meshes it made.
    std::vector<std::tuple<const scene::Mesh*, int, int>> asked;
    std::vector<const scene::Mesh*> made;
    bool split_gives = true;

    explicit LimbScene(bool with_split = true) {
        path = std::filesystem::temp_directory_path() / ("qel_limb_audit_" + std::to_string(::getpid()) + ".txt");
        env.values["QEL_SCENE_AUDIT"] = path.string();
        impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        impl->resources->adopt_mesh(kBody, test::square_mesh(1.0f, kTexture));
        impl->resources->adopt_mesh(kOldShape, test::square_mesh(0.5f, kTexture));
        // The limb split keeps the first `part + 1` triangles of the mesh;
        // without one the cache has no split at all.
        if (!with_split) impl->resources->meshes().set_limb_split(nullptr);
        if (with_split)
            impl->resources->meshes().set_limb_split(
                [this](const scene::Mesh& m, std::uint8_t limb, std::uint8_t part) -> std::unique_ptr<scene::Mesh> {
                    asked.emplace_back(&m, limb, part);
                    if (!split_gives) return nullptr;
                    auto sub = std::make_unique<scene::Mesh>(m);
                    sub->tris.resize(std::min<std::size_t>(part + 1u, m.tris.size()));
                    made.push_back(sub.get());
                    return sub;
                });
        frame.objects.push_back(test::object_at(kNode, kBody, 0, 0, 10));
        frame.draw_order = {0};
    }
    ~LimbScene() {
        impl.reset();
        std::filesystem::remove(path);
    }
    scene::SceneObject& object() { return frame.objects[0]; }
    // The index counts of the indexed draws of one rendered frame.
    std::vector<std::uint64_t> render() {
        const std::size_t before = device.executed().size();
        impl->render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        std::vector<std::uint64_t> counts;
        for (std::size_t i = before; i < device.executed().size(); ++i)
            if (device.executed()[i].op == "draw_indexed") counts.push_back(device.executed()[i].args[0]);
        return counts;
    }
    std::string audit_text() const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

using Counts = std::vector<std::uint64_t>;

TEST(LimbObjects, ALimbObjectDrawsItsSubMeshAndNothingWithoutOne) {
    // The square has two triangles drawn from both sides: 12 indices whole,
    // 6 per kept triangle.
    const struct {
        const char* what;
        bool with_split, split_gives;
        std::uint8_t limb, part;
        Counts drawn;
        std::size_t asked;
    } cases[] = {
        {"no limb draws the whole mesh and never asks the split", true, true, 0, 3, {12}, 0},
        {"limb 2 part 0 draws one triangle", true, true, 2, 0, {6}, 1},
        {"limb 1 part 1 draws both triangles of its sub-mesh", true, true, 1, 1, {12}, 1},
        {"a split without a sub-mesh leaves the object out", true, false, 2, 0, {}, 1},
        {"no split at all leaves the object out", false, true, 2, 0, {}, 0},
    };
    for (const auto& c : cases) {
        LimbScene s(c.with_split);
        s.split_gives = c.split_gives;
        s.object().limb = c.limb;
        s.object().limb_material = c.part;
        EXPECT_EQ(s.render(), c.drawn) << c.what;
        ASSERT_EQ(s.asked.size(), c.asked) << c.what;
        if (c.asked != 0) {
            EXPECT_EQ(std::get<0>(s.asked[0]), s.impl->resources->meshes().adopted(kBody)) << c.what;
            EXPECT_EQ(std::get<1>(s.asked[0]), c.limb) << c.what;
            EXPECT_EQ(std::get<2>(s.asked[0]), c.part) << c.what;
        }
        EXPECT_EQ(s.impl->stats.triangles, c.drawn.empty() ? 0u : c.drawn[0] / 3) << c.what;
        // Left out silently: counted neither as an object without a mesh
        // nor written to the audit log.
        EXPECT_EQ(s.impl->object_pass->counters.without_mesh, 0u) << c.what;
        if (s.impl->audit.on()) {
            EXPECT_EQ(s.audit_text().find("O 80200000"), std::string::npos) << c.what;
        }
        // The sub-mesh drawn is the one the GPU mesh cache holds.
        if (!s.made.empty()) {
            EXPECT_TRUE(s.impl->resources->meshes().cached(s.made[0])) << c.what;
        }
    }
}

TEST(LimbObjects, TheSubMeshIsMadeOncePerLimbAndAgainWhenItsSourceChanges) {
    LimbScene s;
    s.object().limb = 2;
    s.frame.objects.push_back(s.object());
    s.frame.objects[1].node = kNode + 0x40;
    s.frame.objects[1].limb_material = 1;
    s.frame.draw_order = {0, 1};
    EXPECT_EQ(s.render(), (Counts{6, 12}));
    EXPECT_EQ(s.render(), (Counts{6, 12}));
    ASSERT_EQ(s.made.size(), 2u) << "one sub-mesh per limb part, kept across frames";
    // Freed sub-meshes may lend their address to new ones: what is forgotten
    // is noted when it happens.
    std::vector<const scene::Mesh*> forgotten;
    s.impl->resources->meshes().on_forget([&](const scene::Mesh* m) { forgotten.push_back(m); });
    const std::vector<const scene::Mesh*> first(s.made.begin(), s.made.end());

    // The source mesh holds other triangles now (a mesh decoded again in
    // the same place): its sub-meshes are made again and the old ones' GPU
    // meshes forgotten.
    auto* body = const_cast<scene::Mesh*>(s.impl->resources->meshes().adopted(kBody));
    body->tris.push_back(body->tris[0]);
    EXPECT_EQ(s.render(), (Counts{6, 12}));
    ASSERT_EQ(s.made.size(), 4u);
    EXPECT_EQ((std::set<const scene::Mesh*>(forgotten.begin(), forgotten.end())),
              (std::set<const scene::Mesh*>(first.begin(), first.end())));
    EXPECT_EQ(forgotten.size(), 2u);
    EXPECT_TRUE(s.impl->resources->meshes().cached(s.made[2]));
    EXPECT_TRUE(s.impl->resources->meshes().cached(s.made[3]));

    // A new mesh adopted under the key drops every sub-mesh of the old one;
    // the next frame splits the new mesh.
    const scene::Mesh* old_body = s.impl->resources->meshes().adopted(kBody);
    forgotten.clear();
    s.impl->resources->adopt_mesh(kBody, test::square_mesh(2.0f, kTexture));
    ASSERT_EQ(forgotten.size(), 3u);
    EXPECT_EQ(forgotten[0], old_body);
    // The limb table has no order.
    EXPECT_EQ((std::set<const scene::Mesh*>(forgotten.begin() + 1, forgotten.end())),
              (std::set<const scene::Mesh*>(s.made.begin() + 2, s.made.end())));
    EXPECT_EQ(s.render(), (Counts{6, 12}));
    ASSERT_EQ(s.made.size(), 6u);
    EXPECT_EQ(std::get<0>(s.asked.back()), s.impl->resources->meshes().adopted(kBody));
}

TEST(LimbObjects, ALimbObjectTakesNoKeyShapeBlend) {
    for (const std::uint8_t limb : {std::uint8_t(0), std::uint8_t(3)}) {
        LimbScene s;
        s.object().limb = limb;
        s.object().blend_part = kOldShape;
        s.object().blend_weight = 0.5f;
        EXPECT_EQ(s.render().size(), 1u) << int(limb);
        EXPECT_EQ(s.impl->stats.morphs, limb == 0 ? 1u : 0u) << int(limb);
        EXPECT_EQ(s.impl->stats.morph_mismatches, 0u) << int(limb);
    }
}

// The stain shading bit of the one textured draw of the last frame.
std::uint32_t stain_bit(LimbScene& s) {
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (s.device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* base = static_cast<const std::uint8_t*>(s.device.map(r));
        for (std::uint32_t i = 0; i < s.impl->stats.draws; ++i) {
            DrawConstants cb;
            std::memcpy(&cb, base + std::size_t(kDrawConstantSlot) * i, sizeof cb);
            if ((cb.flags & draw_flag::tex0) != 0) return cb.rtpad2 & 1u;
        }
    }
    ADD_FAILURE() << "no textured draw";
    return 0;
}

TEST(LimbObjects, ALimbPartCarriesNoGoreStains) {
    for (const std::uint8_t limb : {std::uint8_t(0), std::uint8_t(1)}) {
        LimbScene s;
        s.object().limb = limb;
        s.object().model_04 = 1;
        gore::GoreState gore;
        gore.generation = 1;
        gore::GoreSplash splash;
        splash.pos[0] = 1.5f, splash.pos[2] = 10;  // beside the square
        splash.colour[0] = 0.7f;
        splash.size = 0.5f;
        splash.birth = 2.8f;
        splash.seed = 1;
        gore.splashes.push_back(splash);
        FrameRequest req = test::request_for(s.frame, test::plain_view());
        req.values.time = 3;
        req.gore.state = &gore;
        req.gore.level = 2;
        s.impl->render(req, s.caller.views, nullptr);
        EXPECT_EQ(stain_bit(s), limb == 0 ? 1u : 0u) << int(limb);
    }
}

}  // namespace
}  // namespace qel::scene_render
