// Preview pictures: the crop and shrink, the PPM reader's refusals and the
// PNG writer, whose files are decoded back and checked at a few pixels.
#include "runtime/scene_source/previews/preview_image.h"
#include "tests/scene_source/previews/png_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

Image filled(int w, int h, std::uint32_t (*f)(int, int)) {
    Image im;
    im.width = w;
    im.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.pixels.push_back(f(x, y));
    return im;
}

std::uint32_t px(const Image& im, int x, int y) { return im.pixels[std::size_t(y) * im.width + x]; }

class PreviewImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_preview_image_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir_;
};

TEST(PreviewImage, CropTakesTheAskedPartInsideThePicture) {
    const Image im = filled(100, 50, [](int x, int y) { return std::uint32_t(x | y << 8) | 0xFF000000u; });
    const Image whole = crop(im, 0, 0, 1);
    EXPECT_EQ(whole.width, 100);
    const Image part = crop(im, 0.25, 0.2, 0.5);
    ASSERT_EQ(part.width, 50);
    ASSERT_EQ(part.height, 25);
    EXPECT_EQ(px(part, 0, 0), std::uint32_t(25 | 10 << 8) | 0xFF000000u);
    // A crop that would run off the picture is moved back inside it.
    const Image edge = crop(im, 0.9, 0.9, 0.5);
    EXPECT_EQ(px(edge, 0, 0), std::uint32_t(50 | 25 << 8) | 0xFF000000u);
}

TEST(PreviewImage, DownscaleAveragesTheCentredPart) {
    // 8x2 picture into 2x1: the centred 4x2 part (columns 2..5), halves
    // black and white in red.
    const Image im = filled(8, 2, [](int x, int) { return x < 4 ? 0x00000010u : 0x000000F0u; });
    const Image out = downscale(im, 2, 1);
    ASSERT_EQ(out.pixels.size(), 2u);
    EXPECT_EQ(out.pixels[0], 0xFF000010u);
    EXPECT_EQ(out.pixels[1], 0xFF0000F0u);
    // Box average rounds to nearest: 1, 2, 1, 2 average to 2.
    const Image two = filled(2, 2, [](int x, int) { return std::uint32_t(x + 1) << 8; });
    EXPECT_EQ(downscale(two, 1, 1).pixels[0], 0xFF000200u);
    EXPECT_EQ(downscale(Image{}, 4, 2).pixels, std::vector<std::uint32_t>(8, 0xFF000000u));
}

TEST_F(PreviewImageFiles, ReadsPpmAndRefusesBrokenOnes) {
    Image im;
    ASSERT_TRUE(read_ppm(write("ok.ppm", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xFA\xFB\xFC"), im));
    ASSERT_EQ(im.width, 2);
    EXPECT_EQ(im.pixels[0], 0xFF030201u);
    EXPECT_EQ(im.pixels[1], 0xFFFCFBFAu);
    const std::string bad[] = {"P5\n1 1\n255\n\x01", "P6\n2 1\n255\n\x01\x02\x03", "P6\n1 1\n65535\n\x01\x02\x03",
                               "P6\n0 1\n255\n", "P6\n20000 1\n255\n", "P6\n1 1\n255"};
    for (const std::string& b : bad) {
        Image keep = im;
        EXPECT_FALSE(read_ppm(write("bad.ppm", b), keep)) << b;
        EXPECT_EQ(keep.pixels, im.pixels);
    }
    EXPECT_FALSE(read_ppm((dir_ / "missing.ppm").string(), im));
}

TEST_F(PreviewImageFiles, WritesPngThatDecodesBack) {
    const Image im = filled(320, 180, [](int x, int y) {
        return std::uint32_t(x & 0xFF) | std::uint32_t(y) << 8 | 0x40u << 16 | 0xFF000000u;
    });
    const std::string path = (dir_ / "new" / "folder" / "p.png").string();
    ASSERT_TRUE(write_png(path, im));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    Image png;
    ASSERT_TRUE(test::read_png(path, png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 180);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 179}, std::pair{100, 50}}) {
        const std::uint32_t v = png.pixels[std::size_t(y) * 320 + std::size_t(x)];
        EXPECT_EQ(v & 0xFFu, std::uint32_t(x & 0xFF));
        EXPECT_EQ((v >> 8) & 0xFFu, std::uint32_t(y));
        EXPECT_EQ((v >> 16) & 0xFFu, 0x40u);
        EXPECT_EQ(v >> 24, 0xFFu);
    }

    Image broken = im;
    broken.pixels.pop_back();
    EXPECT_FALSE(write_png((dir_ / "b.png").string(), broken));
    EXPECT_FALSE(write_png((dir_ / "e.png").string(), Image{}));
    // A folder where the file should go: the write fails and nothing is left.
    fs::create_directories(dir_ / "taken.png");
    EXPECT_FALSE(write_png((dir_ / "taken.png").string(), im));
    EXPECT_FALSE(fs::exists(dir_ / "taken.png.tmp"));
}

}  // namespace
}  // namespace qel::previews
