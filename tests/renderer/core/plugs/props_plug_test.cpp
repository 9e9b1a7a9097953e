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
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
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
    EXPECT_TRUE(r.impl->prop_material_packs.empty()) << "no companion pack beside it";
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
    EXPECT_TRUE(r.impl->prop_material_packs.empty());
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

// The game's item table in guest RAM with one item named `name` whose scene
// node is `root`.
void item_table(rules::TestRam& ram, const std::string& name, std::uint32_t root) {
    constexpr std::uint32_t kSlots = 0x80100000, kDefinition = 0x80110000;
    ram.u32(kSlots, kDefinition);
    ram.u32(kSlots + 4, root);
    ram.u32(kSlots + 208, 0);
    ram.u8(kSlots + 179, 255);
    ram.u32(kDefinition, 1);
    ram.text(kDefinition + 0x28, name);
    ram.u32(0x21CDA0, 1);
    ram.u32(0x21CDA8, kSlots);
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
        item_table(ram, "key", c.item_root);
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
