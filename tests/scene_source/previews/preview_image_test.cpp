// Preview pictures: the crop and shrink, the PPM reader's refusals and the
// PNG writer, whose files are decoded back and checked at a few pixels.
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/import/digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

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
    std::string why;
    ASSERT_TRUE(read_png(path, png, why)) << why;
    EXPECT_TRUE(why.empty());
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

// A PNG's bytes as a string, for cutting and patching.
std::string small_png() {
    const Image im = filled(4, 3, [](int x, int y) { return std::uint32_t(x * 60 + y) | 0xFF000000u; });
    const std::vector<std::uint8_t> b = png_bytes(im);
    return {b.begin(), b.end()};
}

// Offsets where each chunk of `png` starts, and its end.
std::vector<std::size_t> chunk_boundaries(const std::string& png) {
    std::vector<std::size_t> at;
    for (std::size_t i = 8; i + 8 <= png.size();) {
        at.push_back(i);
        const auto u = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(png[k])); };
        i += 12 + (u(i) << 24 | u(i + 1) << 16 | u(i + 2) << 8 | u(i + 3));
    }
    at.push_back(png.size());
    return at;
}

void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = char(v >> (24 - 8 * k));
}

// Puts the right CRC behind the chunk at `at` after its bytes were patched.
void fix_crc(std::string& b, std::size_t at) {
    const auto u = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(b[k])); };
    const std::uint32_t length = u(at) << 24 | u(at + 1) << 16 | u(at + 2) << 8 | u(at + 3);
    put_be32(b, at + 8 + length, import::crc32(b.data() + at + 4, std::uint64_t(length) + 4, 0));
}

TEST_F(PreviewImageFiles, PngReaderRefusesBadFilesWithAReason) {
    const std::string good = small_png();
    const std::vector<std::size_t> bounds = chunk_boundaries(good);
    // The starts of IHDR, at least one IDAT and IEND, then the end.
    ASSERT_GE(bounds.size(), 4u);
    ASSERT_EQ(good.substr(bounds[0] + 4, 4), "IHDR");
    ASSERT_EQ(good.substr(bounds[bounds.size() - 2] + 4, 4), "IEND");

    struct Case {
        std::string name, bytes, reason;
    };
    std::vector<Case> cases;
    // Cut at every chunk boundary (the signature alone included), inside
    // each chunk, and one byte short of the end.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        cases.push_back({"cut_at_" + std::to_string(bounds[i]), good.substr(0, bounds[i]), "truncated"});
        cases.push_back({"cut_in_" + std::to_string(bounds[i]), good.substr(0, bounds[i] + 9), "truncated"});
    }
    cases.push_back({"one_short", good.substr(0, good.size() - 1), "truncated"});
    cases.push_back({"empty", "", "wrong signature"});
    cases.push_back({"half_signature", good.substr(0, 4), "wrong signature"});
    std::string sig = good;
    sig[1] = 'Q';
    cases.push_back({"wrong_signature", sig, "wrong signature"});
    cases.push_back({"ppm", "P6\n4 3\n255\n" + std::string(36, '\x10'), "wrong signature"});
    std::string no_ihdr = good;
    no_ihdr.replace(bounds[0] + 4, 4, "IHDX");
    cases.push_back({"first_chunk_not_ihdr", no_ihdr, "IHDR"});
    std::string long_chunk = good;
    put_be32(long_chunk, bounds[1], 0x7FFFFFFFu);
    cases.push_back({"chunk_longer_than_file", long_chunk, "truncated"});
    cases.push_back({"bytes_after_end", good + "x", "after IEND"});
    // Wrong sizes in the header: none, beyond the limit, and more rows or
    // columns than the pixel data holds.
    for (auto [name, width, height] : {std::tuple{"zero_width", 0u, 3u}, std::tuple{"zero_height", 4u, 0u},
                                       std::tuple{"huge_width", 40000u, 3u}, std::tuple{"wider", 64u, 3u},
                                       std::tuple{"taller", 4u, 64u}}) {
        std::string b = good;
        put_be32(b, bounds[0] + 8, width);
        put_be32(b, bounds[0] + 12, height);
        fix_crc(b, bounds[0]);
        cases.push_back({name, b, "cannot decode"});
    }
    // A changed byte in any chunk's type, data or CRC fails that chunk's CRC.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        for (const std::size_t offset : {std::size_t(4), std::size_t(8), bounds[i + 1] - bounds[i] - 1}) {
            std::string b = good;
            b[bounds[i] + offset] = char(b[bounds[i] + offset] ^ 0x20);
            const std::string type = good.substr(bounds[i] + 4, 4);
            if (offset == 4 && i == 0) continue;  // a renamed IHDR is no IHDR (above)
            if (offset == 8 && type == "IEND") continue;  // IEND has no data: that byte is its CRC
            cases.push_back({"damaged_" + type + "_" + std::to_string(offset), b, "fails its CRC"});
        }
    }

    for (const Case& c : cases) {
        const std::string path = write(c.name + ".png", c.bytes);
        Image out;
        out.width = 7;
        std::string why;
        EXPECT_FALSE(read_png(path, out, why)) << c.name;
        EXPECT_NE(why.find(path), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(out.width, 7) << c.name;
        EXPECT_TRUE(out.pixels.empty()) << c.name;
    }

    std::string why;
    Image out;
    EXPECT_FALSE(read_png((dir_ / "missing.png").string(), out, why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    ASSERT_TRUE(read_png(write("good.png", good), out, why)) << why;
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(px(out, 3, 2), std::uint32_t(3 * 60 + 2) | 0xFF000000u);
}

}  // namespace
}  // namespace qel::previews
