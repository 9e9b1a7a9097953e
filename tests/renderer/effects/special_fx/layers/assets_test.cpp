// The effect pictures: the lookup order of the asset folders (the
// QEL_SPFX_ASSETS folder first, a folder of the file's name skipped),
// halving with rounding, PNG decoding, and the atlas's levels, upload and
// release of the upload buffer on the recording back end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/layers/assets/atlas.h"
#include "runtime/renderer/effects/special_fx/layers/assets/images.h"
#include "tests/support/scratch_dir.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wextra"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qel::spfx {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(EffectAssets, TheAssetFolderWinsAndFoldersOfTheSameNameAreSkipped) {
    test::ScratchDir dir("qel-spfx-assets");
    const fs::path root = dir.path();
    const std::string exe = (root / "a" / "b" / "bin").string();
    touch(root / "a" / "assets" / "fx" / "decals.png");  // two parents up
    EXPECT_EQ(find_asset("decals.png", "", exe), (root / "a" / "assets" / "fx" / "decals.png").string());
    touch(fs::path(exe) / "fx" / "decals.png");  // beside the program
    EXPECT_EQ(find_asset("decals.png", "", exe), exe + "/fx/decals.png");
    fs::create_directories(root / "env" / "decals.png");  // a folder: skipped
    EXPECT_EQ(find_asset("decals.png", (root / "env").string(), exe), exe + "/fx/decals.png");
    touch(root / "env2" / "decals.png");
    EXPECT_EQ(find_asset("decals.png", (root / "env2").string(), exe), (root / "env2" / "decals.png").string());
    EXPECT_EQ(find_asset("particles.png", "", exe), "");
}

TEST(EffectAssets, HalvingRoundsTheMeanAndClampsAtTheEdges) {
    Image img{3, 1, {10, 0, 0, 255, 11, 0, 0, 255, 200, 1, 2, 3}};
    const Image h = half(img);
    ASSERT_EQ(h.width, 1u);
    ASSERT_EQ(h.height, 1u);  // a height below 2 stays 1
    // (10 + 11 + 10 + 11 + 2) / 4 with the row clamped to itself
    EXPECT_EQ(h.pixels[0], 11);
    EXPECT_EQ(h.pixels[3], 255);
    const Image one = half(Image{1, 1, {1, 2, 3, 4}});
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(EffectAssets, PngPicturesDecodeToRgbaAndOtherFilesGiveNothing) {
    test::ScratchDir dir("qel-spfx-png");
    const std::uint8_t px[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9};
    const std::string file = (dir.path() / "p.png").string();
    ASSERT_NE(stbi_write_png(file.c_str(), 2, 2, 4, px, 8), 0);
    const Image img = load_png(file);
    ASSERT_EQ(img.width, 2u);
    ASSERT_EQ(img.height, 2u);
    EXPECT_EQ(img.pixels, std::vector<std::uint8_t>(px, px + 16));
    std::ofstream(dir.path() / "bad.png") << "not a picture";
    EXPECT_TRUE(load_png((dir.path() / "bad.png").string()).empty());
    EXPECT_TRUE(load_png((dir.path() / "missing.png").string()).empty());
}

TEST(EffectAtlas, WidePicturesAreHalvedAndFourLevelsUploadedOnce) {
    struct Case {
        std::uint32_t w, h;
        std::uint32_t levels[4];
        std::uint32_t texture_levels;
    };
    // A 1 x 1 picture gives four 1 x 1 levels of which the texture keeps one.
    const Case cases[] = {
        {4096, 8, {1024, 512, 256, 128}, 4}, {1, 1, {1, 1, 1, 1}, 1}, {64, 64, {64, 32, 16, 8}, 4}};
    for (const auto& c : cases) {
        gpu::RecordingDevice device;
        Atlas atlas;
        Image img{c.w, c.h, std::vector<std::uint8_t>(std::size_t(c.w) * c.h * 4, 200)};
        ASSERT_TRUE(atlas.load_image(device, img, 1024));
        for (std::uint32_t l = 0; l < 4; ++l) EXPECT_EQ(atlas.level_width(l), c.levels[l]) << c.w;
        EXPECT_EQ(device.texture_desc(atlas.texture()).mip_levels, c.texture_levels);
        auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
        auto list = device.create_command_list();
        atlas.ready(*list, heap, 2);
        EXPECT_TRUE(atlas.uploaded());
        EXPECT_TRUE(device.descriptor(heap, 2) == atlas.texture());
        list->close();
        device.execute(*list);  // the frame of the upload runs
        EXPECT_EQ(device.state_of(atlas.texture()), gpu::state::pixel_shader_resource);
        const auto copies = device.executed_lines("copy_buffer_to_texture_level").size();
        list->reset();
        for (int frame = 0; frame < 4; ++frame) atlas.ready(*list, heap, 2);
        EXPECT_TRUE(atlas.has_upload());  // four calls after the upload
        atlas.ready(*list, heap, 2);
        EXPECT_FALSE(atlas.has_upload());  // freed on the fifth
        list->close();
        device.execute(*list);
        EXPECT_EQ(device.executed_lines("copy_buffer_to_texture_level").size(), copies);  // recorded once
        const auto last = device.texture_level_bytes(atlas.texture(), c.texture_levels - 1);
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last[0], 200);
        atlas.release();
        EXPECT_EQ(device.live_objects(), 1u);  // only the test's heap is left
    }
    gpu::RecordingDevice device;
    Atlas atlas;
    EXPECT_FALSE(atlas.load_image(device, Image{}, 1024));
}

}  // namespace
}  // namespace qel::spfx
