// Preview pictures: the crop and shrink, the PPM reader's refusals and the
// PNG writer, whose files are decoded back and checked at a few pixels.
#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/import/digest.h"

#include <zlib.h>

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(PreviewImage, CropOfACaptureKeepsTheSceneWindow) {
    const Image capture = filled(1280, 720, [](int x, int y) { return std::uint32_t(x / 8) | std::uint32_t(y / 4) << 8; });
    const Image window = crop(capture, 0.1, 0.02, 0.8);
    ASSERT_EQ(window.width, 1024);
    ASSERT_EQ(window.height, 576);
    EXPECT_EQ(px(window, 0, 0), capture.pixels[14 * 1280 + 128]);
    const Image thumb = downscale(window, 320, 180);
    // 1024 x 576 is 16:9 already: every target pixel averages a patch of
    // about 3.2 x 3.2 from the window's corner on, nothing cut off.
    EXPECT_EQ(px(thumb, 0, 0), 0xFF000000u | 16u | 3u << 8);  // columns 128..130, rows 14..16
    EXPECT_EQ(px(thumb, 319, 179), 0xFF000000u | 143u | 147u << 8);  // columns 1148..1151, rows 586..589
    EXPECT_EQ(crop(capture, 0, 0, 1).pixels, capture.pixels);
    const Image right = crop(capture, 0.9, 0.0, 0.5);
    EXPECT_EQ(px(right, 0, 0), capture.pixels[640]);
}

TEST(PreviewImage, DownscaleCutsEqualBandsAndRepeatsWhenEnlarging) {
    // 4:3 into 16:9: equal bands off the top and bottom; the kept rows are
    // 12..35 of 48, marked green.
    const Image tall = filled(64, 48, [](int, int y) { return y >= 6 && y < 42 ? 0x0000FF00u : 0x000000FFu; });
    const Image a = downscale(tall, 16, 9);
    for (const std::uint32_t p : a.pixels) EXPECT_EQ(p, 0xFF00FF00u);
    // 21:9 into 16:9: bands off the left and right.
    const Image wide = filled(84, 36, [](int x, int) { return x >= 10 && x < 74 ? 0x00FF0000u : 0x000000FFu; });
    for (const std::uint32_t p : downscale(wide, 16, 9).pixels) EXPECT_EQ(p, 0xFFFF0000u);
    const Image two = filled(2, 2, [](int x, int y) { return std::uint32_t(1 + x + 2 * y); });
    const Image four = downscale(two, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px(four, x, y), 0xFF000000u | std::uint32_t(1 + x / 2 + 2 * (y / 2)));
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
                               "P6\n0 1\n255\n", "P6\n20000 1\n255\n", "P6\n1 1\n255",
                               "P6\n# made by a camera\n1 1\n255\n\x01\x02\x03", "P3\n1 1\n255\n1 2 3",
                               "P6\n16385 1\n255\n" + std::string(16385 * 3, '\x01')};
    for (const std::string& b : bad) {
        Image keep = im;
        EXPECT_FALSE(read_ppm(write("bad.ppm", b), keep)) << b;
        EXPECT_EQ(keep.pixels, im.pixels);
    }
    EXPECT_FALSE(read_ppm((dir_ / "missing.ppm").string(), im));
}

// The file's bytes.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The picture as Debian's libpng reads it (RGBA), or empty when it refuses it.
Image libpng_decode(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    Image im;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return im;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return im;
    im.width = int(png.width);
    im.height = int(png.height);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        im.pixels.push_back(rgba[i] | std::uint32_t(rgba[i + 1]) << 8 | std::uint32_t(rgba[i + 2]) << 16 |
                            std::uint32_t(rgba[i + 3]) << 24);
    return im;
}

// The writer compresses: a preview of smooth colours is a small fraction of
// its pixels' bytes, and libpng (as any viewer) reads back exactly what
// was written, alpha included, as does the program's own reader.
TEST_F(PreviewImageFiles, PngIsCompressedRgbaThatAStandardDecoderReads) {
    struct Case {
        int w, h;
    };
    const Case cases[] = {{320, 180}, {1, 1}, {3, 2}, {4096, 2}};
    for (const Case& c : cases) {
        const Image im = filled(c.w, c.h, [](int x, int y) {
            return std::uint32_t(x & 0xFF) | std::uint32_t(y) << 8 | std::uint32_t(x * 7 + y) % 256u << 16 |
                   std::uint32_t(0x80 + x % 128) << 24;
        });
        const std::string path = (dir_ / "new" / "folder" / "p.png").string();
        ASSERT_TRUE(write_png(path, im)) << c.w;
        EXPECT_FALSE(fs::exists(path + ".tmp"));
        const std::vector<std::uint8_t> b = bytes_of(path);
        if (c.w * c.h >= 1000) {
            EXPECT_LT(b.size(), std::size_t(c.w) * std::size_t(c.h)) << "compressed, " << c.w;
        }
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 8),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
        EXPECT_EQ(be32_at(b, 8), 13u);
        EXPECT_EQ(be32_at(b, 16), std::uint32_t(c.w));
        EXPECT_EQ(be32_at(b, 20), std::uint32_t(c.h));
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 24, b.begin() + 29),
                  (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
        // Every PNG ends with the IEND chunk and its CRC.
        EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 12, b.end()),
                  (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));

        const Image theirs = libpng_decode(path);
        EXPECT_EQ(theirs.width, c.w);
        EXPECT_EQ(theirs.pixels, im.pixels) << "libpng reads the same pixels, alpha included, " << c.w;
        Image ours;
        ASSERT_TRUE(read_png(path, ours));
        EXPECT_EQ(ours.width, c.w);
        EXPECT_EQ(ours.height, c.h);
        EXPECT_EQ(ours.pixels, im.pixels);
    }
    // Truecolour without alpha, for the portraits.
    const Image opaque = filled(5, 4, [](int x, int y) { return std::uint32_t(x * 40 + y) | 0xFF000000u; });
    const std::vector<std::uint8_t> rgb = png_bytes(opaque, PngForm::rgb);
    ASSERT_GT(rgb.size(), 29u);
    EXPECT_EQ(rgb[25], 2) << "colour type 2";
    Image back;
    ASSERT_TRUE(read_png(write("rgb.png", std::string(rgb.begin(), rgb.end())), back));
    EXPECT_EQ(back.pixels, opaque.pixels);
}

TEST_F(PreviewImageFiles, PngWriteRefusesBadPicturesAndKeepsTheOldFile) {
    const Image old = filled(2, 2, [](int, int) { return 0xFF102030u; });
    const std::string target = (dir_ / "p.png").string();
    ASSERT_TRUE(write_png(target, old));
    const std::vector<std::uint8_t> before = bytes_of(target);
    Image shorter = filled(2, 2, [](int, int) { return 0xFF000000u; });
    shorter.pixels.pop_back();
    for (const Image& bad : {shorter, Image{}, Image{0, 3, {}}, Image{3, -1, {}}}) {
        EXPECT_FALSE(write_png(target, bad));
        EXPECT_FALSE(write_png((dir_ / "never.png").string(), bad));
    }
    EXPECT_EQ(bytes_of(target), before);
    EXPECT_FALSE(fs::exists(dir_ / "never.png"));
    // A folder where the file should go: the write fails and nothing is left.
    fs::create_directories(dir_ / "taken.png");
    EXPECT_FALSE(write_png((dir_ / "taken.png").string(), old));
    EXPECT_FALSE(fs::exists(dir_ / "taken.png.tmp"));
    // A good write replaces the old file.
    const Image fresh = filled(2, 2, [](int, int) { return 0xFF405060u; });
    ASSERT_TRUE(write_png(target, fresh));
    Image back;
    ASSERT_TRUE(read_png(target, back));
    EXPECT_EQ(back.pixels, fresh.pixels);
}

// A PNG that libpng writes in one of its own forms, for the reader to take.
std::string libpng_file(const fs::path& path, std::uint32_t format, int w, int h) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = std::uint32_t(w);
    png.height = std::uint32_t(h);
    png.format = format;
    if (format & PNG_FORMAT_FLAG_COLORMAP) png.colormap_entries = 256;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png), 0x55);
    std::vector<std::uint8_t> colours(256 * 4, 0x33);
    EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0,
                                        (format & PNG_FORMAT_FLAG_COLORMAP) ? colours.data() : nullptr));
    return path.string();
}

// The one reader takes every form a PNG may have (compressed by anyone,
// palette, grey, 16 bits) and refuses what is damaged, truncated, foreign
// or larger than a preview may be.
TEST_F(PreviewImageFiles, PngReaderTakesAnyWholePngOfAPreviewsSize) {
    struct Taken {
        const char* name;
        std::string path;
        std::uint32_t pixel;  // the first pixel as read
    };
    const Taken taken[] = {
        {"rgba", libpng_file(dir_ / "rgba.png", PNG_FORMAT_RGBA, 16, 16), 0x55555555u},
        {"rgb", libpng_file(dir_ / "rgb.png", PNG_FORMAT_RGB, 16, 16), 0xFF555555u},
        {"sixteen_bit", libpng_file(dir_ / "linear.png", PNG_FORMAT_LINEAR_RGB_ALPHA, 4, 4), 0},
        {"palette", libpng_file(dir_ / "palette.png", PNG_FORMAT_RGBA_COLORMAP, 4, 4), 0x33333333u},
        {"grey", libpng_file(dir_ / "grey.png", PNG_FORMAT_GRAY, 4, 4), 0xFF555555u},
    };
    for (const Taken& t : taken) {
        Image out;
        ASSERT_TRUE(read_png(t.path, out)) << t.name;
        ASSERT_FALSE(out.pixels.empty()) << t.name;
        if (t.pixel != 0) {
            EXPECT_EQ(out.pixels[0], t.pixel) << t.name;
        }
    }

    const Image im = filled(4, 3, [](int x, int y) { return std::uint32_t(x * 60 + y) | 0xFF000000u; });
    const std::vector<std::uint8_t> good = png_bytes(im);
    const auto patched = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b = good;
        b[at] = value;
        return std::string(b.begin(), b.end());
    };
    struct Case {
        std::string name, path;
    };
    std::vector<Case> cases = {
        {"bit_depth_changed", write("depth.png", patched(24, 16))},
        {"data_changed", write("data.png", patched(45, std::uint8_t(good[45] ^ 0x40)))},
        {"bad_crc", write("bad_crc.png", patched(good.size() - 1, 0))},
        {"truncated", write("short.png", std::string(good.begin(), good.end() - 14))},
        {"tiny", write("tiny.png", std::string(good.begin(), good.begin() + 32))},
        {"not_png", write("ppm.png", "P6\n4 3\n255\n" + std::string(36, '\x10'))},
        {"missing", (dir_ / "missing.png").string()},
    };
    const Image wide = filled(4097, 1, [](int, int) { return 0xFF000000u; });
    const Image tall = filled(1, 4097, [](int, int) { return 0xFF000000u; });
    ASSERT_TRUE(write_png((dir_ / "wide.png").string(), wide));
    ASSERT_TRUE(write_png((dir_ / "tall.png").string(), tall));
    cases.push_back({"wider_than_4096", (dir_ / "wide.png").string()});
    cases.push_back({"taller_than_4096", (dir_ / "tall.png").string()});
    for (const Case& c : cases) {
        Image out;
        EXPECT_FALSE(read_png(c.path, out)) << c.name;
    }
    // Chunks the writer does not make are passed over.
    std::vector<std::uint8_t> extra(good.begin(), good.begin() + 33);
    const std::vector<std::uint8_t> text = {0, 0, 0, 2, 't', 'E', 'X', 't', 'h', 'i'};
    extra.insert(extra.end(), text.begin(), text.end());
    const uLong crc = ::crc32(0L, text.data() + 4, 6);
    for (int shift = 24; shift >= 0; shift -= 8) extra.push_back(std::uint8_t(crc >> shift));
    extra.insert(extra.end(), good.begin() + 33, good.end());
    Image out;
    ASSERT_TRUE(read_png(write("extra.png", std::string(extra.begin(), extra.end())), out));
    EXPECT_EQ(out.pixels, im.pixels);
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

// The decoder for PNGs made elsewhere refuses damaged files with a reason.
TEST_F(PreviewImageFiles, DecoderOfOtherPngsRefusesBadFilesWithAReason) {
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
        EXPECT_FALSE(decode_png(path, out, why)) << c.name;
        EXPECT_NE(why.find(path), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(out.width, 7) << c.name;
        EXPECT_TRUE(out.pixels.empty()) << c.name;
    }

    std::string why;
    Image out;
    EXPECT_FALSE(decode_png((dir_ / "missing.png").string(), out, why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    ASSERT_TRUE(decode_png(write("good.png", good), out, why)) << why;
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(px(out, 3, 2), std::uint32_t(3 * 60 + 2) | 0xFF000000u);
}

}  // namespace
}  // namespace qel::previews
