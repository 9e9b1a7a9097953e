// The prop library in the renderer on the recording device: the packs the
// environment names load at construction, their textures reach the texture
// cache under the prop ids, a damaged companion material pack is refused
// without losing the props, the exact mode loads nothing, and a pickup the
// library knows is drawn as its prop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/props/prop_loading.h"
#include "runtime/renderer/props/prop_model.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/props/plugs/prop_item_table.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/renderer/surfaces/material_pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

struct PropsRenderer {
    qel::test::ScratchDir dir{"qel-props-plug"};
    gpu::RecordingDevice device;
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    std::string pack;

    explicit PropsRenderer(std::uint32_t model_flags = 0) {
        pack = dir.file("pickups.qelprop");
        props::test::PackModel key = props::test::pyramid("key");
        key.flags = model_flags;
        props::test::write_bytes(pack, props::test::pack_bytes(1, {key}));
        env.values["QEL_SCENE_PROPS"] = "1";
        env.values["QEL_SCENE_PROPS_PACK"] = pack;
    }
    void make(RenderOptions o = test::small_options()) {
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
    }
};

TEST(PropsPlug, APackLoadsAndItsTexturesReachTheTextureCache) {
    PropsRenderer r;
    r.make();
    ASSERT_TRUE(r.impl->props_on) << r.impl->prop_status;
    EXPECT_EQ(r.impl->prop_library->size(), 1u);
    EXPECT_EQ(r.impl->pickup_material_pack, nullptr) << "no companion pack beside it";
    Tex scratch;
    const scene::GuestRam ram;
    r.impl->list->reset();  // uploads are recorded inside a frame
    const Tex* t = r.impl->resources->textures().texture_ref(ram, props::kPropTextureBase, scratch, true);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->valid);
    EXPECT_EQ(t->width, r.impl->prop_library->model(0).texture_width);
    EXPECT_FALSE(r.impl->resources->textures().texture_ref(ram, props::kPropTextureBase + 1, scratch, true)->valid);
}

TEST(PropsPlug, ADamagedCompanionMaterialPackIsRefusedAndThePropsStay) {
    PropsRenderer r;
    std::ofstream(props::companion_material_path(r.pack), std::ios::binary) << "not a material pack";
    r.make();
    EXPECT_TRUE(r.impl->props_on);
    EXPECT_EQ(r.impl->pickup_material_pack, nullptr);
}

// The material packs beside the prop packs feed the models' textures: with
// the material maps on, a model texture takes its maps from the first of the
// material pack, the pickup pack's companion and the world pack's companion
// that lists its key (each entry is told by its surface code); with the maps
// off the companions are not opened, and a damaged one is refused while the
// props stay.
TEST(PropsPlug, TheCompanionMaterialPacksGiveTheModelTexturesTheirMaps) {
    namespace pf = surfaces::pack_fixture;
    struct Case {
        const char* what;
        bool maps_on;
        bool main_lists_pickup;  // the material pack lists the pickup model's texture too
        bool damaged_pickup_companion;
        float pickup_code, world_code;  // the surface codes read (0: no maps)
    };
    const Case cases[] = {
        {"each companion serves its pack's models", true, false, false, 2, 3},
        {"the material pack comes first", true, true, false, 1, 3},
        {"the maps off: no companion is opened", false, false, false, 0, 0},
        {"a damaged companion is refused", true, false, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropsRenderer r;
        auto texture_model = [](const std::string& name, std::uint32_t rgba) {
            props::test::PackModel m = props::test::pyramid(name);
            m.width = m.height = 4;
            m.pixels = test::solid(4, 4, rgba);
            return m;
        };
        const props::test::PackModel pickup = texture_model("key", 0x807060FFu), world = texture_model("tree", 0x406080FFu);
        props::test::write_bytes(r.pack, props::test::pack_bytes(1, {pickup}));
        const std::string world_pack = r.dir.file("world.qelprop");
        props::test::write_bytes(world_pack, props::test::pack_bytes(1, {world}));
        r.env.values["QEL_SCENE_WORLD_PROPS"] = "on";
        r.env.values["QEL_SCENE_WORLD_PROPS_PACK"] = world_pack;
        const std::uint64_t pickup_key = surfaces::material_key(pickup.pixels.data(), 4, 4);
        const std::uint64_t world_key = surfaces::material_key(world.pixels.data(), 4, 4);
        const auto entry = [](std::uint8_t code) { return pf::make_entry(4, 4, 1, {{0, 2}, {1, 2}}, code); };
        std::vector<pf::PackEntry> main = {{0x1234u, entry(9)}};
        if (c.main_lists_pickup) main.push_back({pickup_key, entry(1)});
        const std::string main_pack = r.dir.file("materials.qelmat");
        props::test::write_bytes(main_pack, pf::make_pack(main));
        std::vector<std::uint8_t> pickup_maps = pf::make_pack({{pickup_key, entry(2)}});
        if (c.damaged_pickup_companion) pickup_maps.resize(pickup_maps.size() - 7);
        props::test::write_bytes(props::companion_material_path(r.pack), pickup_maps);
        props::test::write_bytes(props::companion_material_path(world_pack), pf::make_pack({{world_key, entry(3)}}));
        RenderOptions o = test::small_options();
        o.materials = c.maps_on ? 1 : 0;
        o.material_maps = 1;
        o.material_pack = main_pack;
        r.make(o);
        ASSERT_TRUE(r.impl->props_on) << r.impl->prop_status;
        ASSERT_EQ(r.impl->prop_library->size(), 2u);
        EXPECT_EQ(r.impl->pickup_material_pack != nullptr, c.pickup_code != 0 || c.main_lists_pickup);
        EXPECT_EQ(r.impl->world_material_pack != nullptr, c.world_code != 0);
        const std::string pickup_maps_text = ", maps " + props::companion_material_path(r.pack);
        EXPECT_EQ(r.impl->prop_status.find(pickup_maps_text) != std::string::npos, r.impl->pickup_material_pack != nullptr)
            << r.impl->prop_status;
        EXPECT_EQ(r.impl->prop_status.find(", maps " + props::companion_material_path(world_pack)) != std::string::npos,
                  r.impl->world_material_pack != nullptr)
            << r.impl->prop_status;
        Tex scratch;
        const scene::GuestRam ram;
        r.impl->list->reset();
        const float codes[2] = {c.pickup_code, c.world_code};
        for (std::uint32_t k = 0; k < 2; ++k) {
            const Tex* t = r.impl->resources->textures().texture_ref(ram, props::kPropTextureBase + k, scratch, true);
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(t->valid);
            EXPECT_EQ(t->material_srv != 0, codes[k] != 0) << "model " << k;
            if (t->material_srv != 0) {
                EXPECT_EQ(t->material[14], codes[k]) << "model " << k << ": the entry read";
            }
        }
    }
}

TEST(PropsPlug, NothingLoadsUnaskedOrInTheExactMode) {
    PropsRenderer r;
    RenderOptions exact = test::small_options();
    exact.exact565 = 1;
    r.make(exact);
    EXPECT_FALSE(r.impl->props_on);
    EXPECT_EQ(r.impl->prop_library->size(), 0u);
    r.env.values.erase("QEL_SCENE_PROPS");
    r.make();
    EXPECT_FALSE(r.impl->props_on);
}

// A small item card (a stream-9 mesh of two triangles) whose item the
// library has a model for is drawn as that model's mesh (a mesh of no guest
// model, kind -1) in the card's place; a card of another item stays itself.
TEST(PropsPlug, AKnownPickupCardIsDrawnAsItsProp) {
    struct Case {
        const char* what;
        std::uint32_t item_root;
        const char* batch_line;
    };
    constexpr std::uint32_t kNode = 0x80200000u, kCard = 0x80180000u, kTexture = 0x00030001u;
    const Case cases[] = {
        {"the card's own item", kNode, "B 80200000 0 -1 "},
        {"another item", kNode + 0x100, "B 80200000 0 9 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropsRenderer r(1);  // the small-card flag: the model stands for cards of up to 4 triangles
        const std::filesystem::path audit = r.dir.file("audit.txt");
        r.env.values["QEL_SCENE_AUDIT"] = audit.string();
        r.make();
        ASSERT_TRUE(r.impl->props_on) << r.impl->prop_status;
        if (!r.impl->audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
        const auto texels = test::solid(4, 4, 0x808080FFu);
        SceneResources& res = *r.impl->resources;
        res.adopt_texture(kTexture, res.prepare_texture(texels.data(), 4, 4, 0, true, "card"), 0, -1, 0);
        res.adopt_mesh(kCard, test::square_mesh(0.5f, kTexture, -1, 9));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(kNode, kCard, 0, 0, 10));
        frame.draw_order = {0};
        rules::TestRam ram;
        test::item_table(ram, "key", c.item_root);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = ram.ram;
        test::CallerTargets caller(r.device, 64, 48);
        r.impl->render(req, caller.views, nullptr);
        std::ifstream in(audit);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.batch_line), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qel::scene_render
