// Portrait pictures: the stored truecolour PNG and its read back, PPM
// captures, border cutting, the aspect-cropping box filter and EPX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runtime/heroes/portrait_pictures.h"
#include "runtime/platform/files/durable_file.h"
#include "tests/support/scratch_dir.h"

namespace qel::hero_roster {
namespace {

Image picture(int w, int h, std::uint32_t fill = 0xFF000000u) {
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(std::size_t(w) * std::size_t(h), fill);
    return image;
}

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The IDAT chunk's data of a file of the writer's form (IHDR, IDAT, IEND).
std::vector<std::uint8_t> idat_of(const std::vector<std::uint8_t>& file) {
    const std::size_t at = 8 + 12 + 13;
    EXPECT_EQ(std::string(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8)), "IDAT");
    const std::uint32_t n = be32(file, at);
    return {file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + n)};
}

// The names in a folder, sorted.
std::vector<std::string> only_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A second write of a portrait made while the first is at its move, as the
// hook of the move runs it.
std::string g_second_path;
int second_write_at_the_move(const char* from, const char* to) {
    if (!g_second_path.empty()) {
        const std::string path = std::exchange(g_second_path, std::string());
        Image second;
        second.width = second.height = 2;
        second.pixels.assign(4, 0xFF00FF00u);
        if (!hero_roster::write_png(path, second)) return -1;
    }
    return std::rename(from, to);
}

class PortraitPictures : public ::testing::Test {
protected:
    test::ScratchDir dir{"qel-portraits"};
};

TEST_F(PortraitPictures, AOnePixelPngIsTruecolourAndReadsBackOpaque) {
    Image one = picture(1, 1, 0x40332211u);
    const std::string path = dir.file("heroes/ABC_WAR.png");
    ASSERT_TRUE(hero_roster::write_png(path, one)) << "the missing folder is created";
    const auto file = bytes_of(path);
    EXPECT_EQ(file[8 + 8 + 9], 2) << "colour type 2";
    const auto idat = idat_of(file);
    ASSERT_GE(idat.size(), 2u);
    EXPECT_EQ(idat[0] & 0x0F, 8) << "a zlib stream";
    EXPECT_EQ(only_files(dir.file("heroes")), std::vector<std::string>{"ABC_WAR.png"}) << "no temporary file is left";
    Image back;
    ASSERT_TRUE(hero_roster::read_png(path, back));
    EXPECT_EQ(back.width, 1);
    EXPECT_EQ(back.pixels[0], 0xFF332211u) << "alpha is dropped and reads back as 0xFF";
}

// Two writes of one portrait at once each write a file of their own and both
// land, the later move standing (they shared one fixed temporary name, and the
// second took the first's file away from under it).
TEST_F(PortraitPictures, TwoWritesOfOnePortraitAtOnceBothLandWhole) {
    const std::string path = dir.file("ABC_WAR.png");
    g_second_path = path;
    durable_file_hooks().rename_file = second_write_at_the_move;
    const bool first = hero_roster::write_png(path, picture(3, 1, 0xFF0000FFu));
    reset_durable_file_hooks();
    EXPECT_TRUE(g_second_path.empty()) << "the second write ran";
    EXPECT_TRUE(first) << "the first write kept its own file";
    Image back;
    ASSERT_TRUE(hero_roster::read_png(path, back));
    EXPECT_EQ(back.width, 3) << "the first write's move came last";
    EXPECT_EQ(only_files(dir.file("")), std::vector<std::string>{"ABC_WAR.png"});
}

// Portraits of the sizes whose rows once filled stored blocks exactly, and
// one past them: each is compressed and reads back pixel for pixel.
TEST_F(PortraitPictures, PortraitsOfAnySizeAreCompressedAndReadBackExactly) {
    struct Case {
        int w, h;
    } cases[] = {{1456, 15}, {5461, 4}, {1680, 13}, {100, 700}};
    for (const Case& c : cases) {
        Image image = picture(c.w, c.h);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | std::uint32_t(i / 64 * 0x010203u);
        const std::string path = dir.file("p.png");
        ASSERT_TRUE(hero_roster::write_png(path, image));
        EXPECT_LT(bytes_of(path).size(), std::size_t(c.w) * std::size_t(c.h) * 3 / 2) << c.w << "x" << c.h;
        Image back;
        ASSERT_TRUE(hero_roster::read_png(path, back)) << c.w << "x" << c.h;
        EXPECT_EQ(back.pixels, image.pixels);
    }
}

TEST_F(PortraitPictures, BadPicturesAreNotWrittenAndTruncatedFilesAreRefused) {
    const std::string path = dir.file("keep.png");
    ASSERT_TRUE(hero_roster::write_png(path, picture(3, 2, 0xFF0000FFu)));
    const auto kept = bytes_of(path);
    Image bad = picture(3, 2);
    bad.pixels.pop_back();
    EXPECT_FALSE(hero_roster::write_png(path, bad));
    EXPECT_FALSE(hero_roster::write_png(path, Image{}));
    EXPECT_EQ(bytes_of(path), kept) << "a refused picture leaves the old file";
    EXPECT_EQ(only_files(dir.file("")), std::vector<std::string>{"keep.png"}) << "no temporary file is left";

    // A write into a folder that cannot be made fails and leaves nothing.
    std::ofstream(dir.file("file")) << "x";
    EXPECT_FALSE(hero_roster::write_png(dir.file("file/p.png"), picture(2, 2)));

    for (std::size_t cut : {kept.size() - 1, kept.size() - 13, std::size_t(40), std::size_t(8)}) {
        const std::string cut_path = dir.file("cut.png");
        std::ofstream(cut_path, std::ios::binary).write(reinterpret_cast<const char*>(kept.data()), std::streamsize(cut));
        Image out;
        EXPECT_FALSE(hero_roster::read_png(cut_path, out)) << "cut at " << cut;
    }
    Image out;
    EXPECT_FALSE(hero_roster::read_png(dir.file("missing.png"), out));
}

TEST_F(PortraitPictures, PpmCapturesReadWithTheirPixels) {
    const std::string path = dir.file("shot.ppm");
    {
        std::ofstream f(path, std::ios::binary);
        f << "P6\n2 1\n255\n";
        const unsigned char px[6] = {1, 2, 3, 250, 251, 252};
        f.write(reinterpret_cast<const char*>(px), 6);
    }
    Image image;
    ASSERT_TRUE(hero_roster::read_ppm(path, image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0xFF030201u, 0xFFFCFBFAu}));
    // Through the PNG and back unchanged.
    ASSERT_TRUE(hero_roster::write_png(dir.file("shot.png"), image));
    Image back;
    ASSERT_TRUE(hero_roster::read_png(dir.file("shot.png"), back));
    EXPECT_EQ(back.pixels, image.pixels);

    const struct {
        const char* header;
        std::size_t pixel_bytes;
    } refused[] = {{"P6\n2 1\n65535\n", 12}, {"P6\n2 1\n255\n", 5}, {"P3\n2 1\n255\n", 6}, {"P6\n0 1\n255\n", 6}};
    for (const auto& r : refused) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << r.header << std::string(r.pixel_bytes, '\x10');
        f.close();
        Image out;
        EXPECT_FALSE(hero_roster::read_ppm(path, out)) << r.header;
    }
}

TEST_F(PortraitPictures, BlackBarsAreCutOnlyWhenEnoughIsLeft) {
    const Image black = picture(9, 9);
    EXPECT_EQ(trim_black_bars(black).pixels, black.pixels);
    EXPECT_EQ(trim_black_bars(black).width, 9);

    // A bright middle third between black thirds above and below.
    Image band = picture(12, 12);
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 12; ++x) band.pixels[std::size_t(y * 12 + x)] = 0xFF808080u;
    const Image cut = trim_black_bars(band);
    EXPECT_EQ(cut.width, 12);
    EXPECT_EQ(cut.height, 4);
    EXPECT_EQ(cut.pixels, std::vector<std::uint32_t>(48, 0xFF808080u));

    // Bars left and right of a bright box; dim pixels (mean 5) count as dark.
    Image box = picture(16, 10, 0xFF050505u);
    for (int y = 0; y < 10; ++y)
        for (int x = 3; x < 13; ++x) box.pixels[std::size_t(y * 16 + x)] = 0xFF0000FFu;
    const Image boxed = trim_black_bars(box);
    EXPECT_EQ(boxed.width, 10);
    EXPECT_EQ(boxed.height, 10);

    // Too little left (a two-pixel bright column of 16): unchanged.
    Image thin = picture(16, 16);
    for (int y = 0; y < 16; ++y) thin.pixels[std::size_t(y * 16 + 7)] = thin.pixels[std::size_t(y * 16 + 8)] = ~0u;
    EXPECT_EQ(trim_black_bars(thin).width, 16);
}

TEST_F(PortraitPictures, DownscaleCropsToTheAspectAtTheFocus) {
    // A 1920 x 1080 picture uses the whole picture: each output pixel
    // averages a 6 x 6 box.
    Image wide = picture(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) wide.pixels[std::size_t(y) * 1920 + std::size_t(x)] = 0xFF000000u | std::uint32_t(x / 6 % 256);
    const Image w = downscale(wide, 320, 180, 0.5f);
    ASSERT_EQ(w.width, 320);
    ASSERT_EQ(w.height, 180);
    EXPECT_EQ(w.pixels[0], 0xFF000000u);
    EXPECT_EQ(w.pixels[319], 0xFF000000u | (319u % 256));

    // 1600 x 1200 at focus 0.3 keeps the full width and rows 90..989.
    Image tall = picture(1600, 1200);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            tall.pixels[std::size_t(y) * 1600 + std::size_t(x)] = y < 90 || y >= 990 ? 0xFF0000FFu : 0xFF00FF00u;
    const Image t = downscale(tall, 320, 180, 0.3f);
    EXPECT_EQ(t.pixels.front(), 0xFF00FF00u);
    EXPECT_EQ(t.pixels.back(), 0xFF00FF00u);
    // Truncated averages: (0 + 255) / 2 is 127.
    Image two = picture(2, 2);
    two.pixels[1] = two.pixels[3] = 0xFF0000FFu;
    EXPECT_EQ(downscale(two, 1, 1, 0.0f).pixels[0], 0xFF00007Fu);
    EXPECT_TRUE(downscale(two, 0, 1, 0.0f).pixels.empty());
    EXPECT_TRUE(downscale(Image{}, 1, 1, 0.0f).pixels.empty());
}

TEST_F(PortraitPictures, EpxDoublesWithItsEdgeRule) {
    const Image one = upscale_epx(picture(1, 1, 0x12345678u));
    EXPECT_EQ(one.width, 2);
    EXPECT_EQ(one.pixels, std::vector<std::uint32_t>(4, 0x12345678u));

    Image pair = picture(2, 1);
    pair.pixels = {1u, 2u};
    const Image blocks = upscale_epx(pair);
    EXPECT_EQ(blocks.pixels, (std::vector<std::uint32_t>{1, 1, 2, 2, 1, 1, 2, 2}));

    // A diagonal edge: the corner pixel takes its two equal neighbours.
    Image diag = picture(3, 3);
    diag.pixels = {5, 5, 0, 5, 0, 0, 0, 0, 0};
    const Image d = upscale_epx(diag);
    // Centre pixel (0) with U = 5 and L = 5: its top left becomes 5.
    EXPECT_EQ(d.pixels[std::size_t(2 * 6 + 2)], 5u);
    EXPECT_EQ(d.pixels[std::size_t(2 * 6 + 3)], 0u);
    EXPECT_EQ(d.pixels[std::size_t(3 * 6 + 3)], 0u);
    EXPECT_TRUE(upscale_epx(Image{}).pixels.empty());
}

}  // namespace
}  // namespace qel::hero_roster
