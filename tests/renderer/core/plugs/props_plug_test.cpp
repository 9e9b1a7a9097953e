// The prop library in the renderer on the recording device: the packs the
// environment names load at construction, their textures reach the texture
// cache under the prop ids, a damaged companion material pack is refused
// without losing the props, and the exact mode loads nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/props/prop_loading.h"
#include "runtime/renderer/props/prop_model.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

struct PropsRenderer {
    qel::test::ScratchDir dir{"qel-props-plug"};
    gpu::RecordingDevice device;
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    std::string pack;

    PropsRenderer() {
        pack = dir.file("pickups.qelprop");
        props::test::write_bytes(pack, props::test::pack_bytes(1, {props::test::pyramid("key")}));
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

}  // namespace
}  // namespace qel::scene_render
