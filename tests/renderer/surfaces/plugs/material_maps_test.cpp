// Authored material maps in the frame, on the recording device: a texture
// that the pack lists draws with its own four material slots (its normal
// and roughness maps, the neutral height and albedo maps where it has
// none) and the entry's values in its constants; a texture the pack does
// not list, and every texture under a damaged pack, reads the neutral maps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/surfaces/material_pack_fixture.h"

namespace qel::scene_render {
namespace {

namespace fs = std::filesystem;
namespace pf = surfaces::pack_fixture;

constexpr std::uint32_t kListed = 0x00030001u, kUnlisted = 0x00030002u;

class MaterialMapsFrame : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("qel_frame_maps_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write_pack(const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / "materials.qelmat";
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    // One frame of two squares, the listed texture's and the other's; the
    // material table (root parameter 5) bound at each indexed draw.
    std::vector<std::uint32_t> tables(const std::string& pack) {
        RenderOptions o = test::small_options();
        o.materials = 1;
        o.material_maps = 1;
        o.material_pack = pack;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        SceneResources& r = *impl->resources;
        r.adopt_texture(kListed, r.prepare_texture(listed.data(), 4, 4, 0, true, "listed"), 0, -1, 0);
        r.adopt_texture(kUnlisted, r.prepare_texture(unlisted.data(), 4, 4, 0, true, "unlisted"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kListed, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(1.0f, kUnlisted, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, -1.5f, 0, 10));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 1.5f, 0, 10));
        frame.draw_order = {0, 1};
        impl->render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        std::vector<std::uint32_t> out;
        std::uint32_t table = ~0u;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op == "set_table" && c.args[0] == 5) table = std::uint32_t(c.args[1]);
            if (c.op == "draw_indexed") out.push_back(table);
        }
        return out;
    }
    std::string name_at(std::uint32_t slot) {
        const gpu::Resource r = device.descriptor(impl->srv, slot);
        return r ? device.texture_desc(r).name : std::string("(empty)");
    }

    fs::path dir;
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    const std::vector<std::uint8_t> listed = test::solid(4, 4, 0x807060FFu), unlisted = test::solid(4, 4, 0x406080FFu);
};

TEST_F(MaterialMapsFrame, AListedTextureDrawsWithItsMapsAndTheRestWithTheNeutralOnes) {
    const std::uint64_t key = surfaces::material_key(listed.data(), 4, 4);
    // Normal and roughness/metal maps of 4 x 4 texels, one level each.
    const std::string pack = write_pack(pf::make_pack({{key, pf::make_entry(4, 4, 1, {{0, 2}, {1, 2}}, 0)}}));
    const std::vector<std::uint32_t> t = tables(pack);
    ASSERT_NE(impl->surface_systems, nullptr);
    ASSERT_TRUE(impl->material_maps_on()) << impl->surface_systems->pack_state.status;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[0], 16u) << "the listed texture has its own material slots";
    EXPECT_GE(t[0], kFirstTextureSlot);
    EXPECT_EQ(t[1], 16u) << "the other reads the neutral maps";
    const gpu::Resource normal = device.descriptor(impl->srv, t[0]);
    ASSERT_TRUE(normal);
    EXPECT_EQ(device.texture_desc(normal).width, 4u);
    EXPECT_TRUE(device.descriptor(impl->srv, t[0] + 1));
    EXPECT_EQ(name_at(t[0] + 2), "neutral height map");
    EXPECT_EQ(name_at(t[0] + 3), "neutral albedo map");

    // The cached texture carries the entry's words: class override 7,
    // normal strength 0.75, roughness override 0.25, map mask 3.
    Tex scratch;
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const Tex* tex = impl->resources->textures().texture_ref(scene::GuestRam{ram.data()}, kListed, scratch, true);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->material_srv, t[0]);
    EXPECT_EQ(tex->material[0], 7.0f);
    EXPECT_EQ(tex->material[3], 0.75f);
    EXPECT_EQ(tex->material[12], 0.25f);
    EXPECT_EQ(tex->material[13], 3.0f);
    EXPECT_GT(impl->surface_systems->budget->in_use(), 0u) << "the maps are charged to the budget";
}

TEST_F(MaterialMapsFrame, ADamagedPackLeavesEveryTextureOnTheNeutralMaps) {
    const std::uint64_t key = surfaces::material_key(listed.data(), 4, 4);
    std::vector<std::uint8_t> bytes = pf::make_pack({{key, pf::make_entry(4, 4, 1, {{0, 2}}, 0)}});
    bytes.resize(bytes.size() - 7);  // the index runs past the end
    const std::vector<std::uint32_t> t = tables(write_pack(bytes));
    EXPECT_FALSE(impl->material_maps_on());
    EXPECT_NE(impl->surface_systems->pack_state.status.find("material pack:"), std::string::npos)
        << impl->surface_systems->pack_state.status;
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], 16u);
    EXPECT_EQ(t[1], 16u);
}

// The texture variant names what preparation builds, so that a caller that
// keeps prepared textures prepares them again when it changes: the map level
// while the pack is open, nothing for a pack that did not open, and no
// de-lighting bits while no de-lit copies are made (no ray tracing here).
TEST_F(MaterialMapsFrame, TheTextureVariantFollowsTheMapLevelOfAnOpenPack) {
    const std::uint64_t key = surfaces::material_key(listed.data(), 4, 4);
    const std::vector<std::uint8_t> good = pf::make_pack({{key, pf::make_entry(4, 4, 1, {{0, 2}}, 0)}});
    std::vector<std::uint8_t> damaged = good;
    damaged.resize(damaged.size() - 7);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* pack;
        std::int32_t maps;
        int variant;
    };
    const Case cases[] = {{"level 1", &good, 1, 1},
                          {"level 2", &good, 2, 2},
                          {"maps off", &good, 0, 0},
                          {"damaged pack", &damaged, 2, 0}};
    for (const Case& c : cases) {
        RenderOptions o = test::small_options();
        o.materials = 1;
        o.material_maps = c.maps;
        o.material_pack = write_pack(*c.pack);
        test::FakeEnvironment env;
        env.values["QEL_SCENE_DELIT"] = "2";
        SceneRenderer::Impl r(o, DeviceBinding{&device}, env.lookup());
        EXPECT_EQ(r.texture_variant(), c.variant) << c.name;
    }
}

}  // namespace
}  // namespace qel::scene_render
