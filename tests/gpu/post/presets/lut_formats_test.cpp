// A preset's BMP, TGA and JPEG look-up textures through the texture reader:
// each form the collections write gives the picture's texels top row first
// (JPEGs within their loss), and truncated, hostile or unsupported files
// are refused with the preset's line and a reason, never read past their
// end. Beside them, why BMP and TGA are not left to stb_image: it reads the
// same truncated files as whole pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// A copy of stb_image of the test's own (every function static), with the
// BMP and TGA readers the program does not compile.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "runtime/gpu/post/presets/lut_image.h"
#include "tests/gpu/post/presets/jpeg_files.h"
#include "tests/gpu/post/presets/picture_files.h"
#include "tests/support/scratch_dir.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;
using test::BmpForm;
using test::TgaForm;
using test::Texels;

// 3 x 2 (an odd row length, padded in a BMP), every texel its own colour
// and alpha, with two equal neighbours for the run-length forms.
Texels picture() {
    Texels t{3, 2, {}};
    t.rgba = {10, 20, 30, 40,  10, 20, 30, 40,  200, 0, 100, 255,
              1, 2, 3, 128,    250, 240, 230, 0, 60, 70, 80, 90};
    return t;
}

Texels opaque(Texels t) {
    for (std::size_t i = 3; i < t.rgba.size(); i += 4) t.rgba[i] = 255;
    return t;
}

class LutFormats : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    LutImage read(const fs::path& p) { return read_lut_image(p, Origin{dir.path() / "look.slangp", 7}); }
    // The reason a file is refused with ("" when it is read).
    std::string refusal(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = write(name, bytes);
        try {
            read(p);
        } catch (const PresetError& e) {
            const std::string head = (dir.path() / "look.slangp").string() + " line 7: the texture " + p.string() + " ";
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(head, 0), 0u) << text;
            return text.substr(std::min(head.size(), text.size()));
        }
        return "";
    }
    ::qel::test::ScratchDir dir{"qel-lut-formats"};
};

TEST_F(LutFormats, EachFormGivesThePictureTopRowFirst) {
    const Texels t = picture();
    BmpForm v5;  // the bit fields of a version 5 header, red in the low byte
    v5.bits = 32;
    v5.info = 124;
    v5.compression = 3;
    v5.masks[0] = 0x000000FFu;
    v5.masks[1] = 0x0000FF00u;
    v5.masks[2] = 0x00FF0000u;
    v5.masks[3] = 0xFF000000u;
    BmpForm three_masks = v5;  // a 40-byte header with its masks after it: no alpha
    three_masks.info = 40;
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::uint8_t> bytes;
        Texels expected;
    };
    const Case cases[] = {
        {"BMP 24-bit, bottom row first", "a.bmp", test::bmp_bytes(t), opaque(t)},
        {"BMP 24-bit, top row first", "b.bmp", test::bmp_bytes(t, {24, true}), opaque(t)},
        {"BMP 32-bit with alpha", "c.bmp", test::bmp_bytes(t, {32}), t},
        {"BMP 32-bit, top row first", "d.bmp", test::bmp_bytes(t, {32, true}), t},
        {"BMP 32-bit without alpha is opaque", "e.bmp", test::bmp_bytes(t, {32, false, 40, 0, {}, false}), opaque(t)},
        {"BMP 32-bit bit fields (version 5 header)", "f.bmp", test::bmp_bytes(t, v5), t},
        {"BMP 32-bit bit fields after a short header", "g.bmp", test::bmp_bytes(t, three_masks), opaque(t)},
        {"a BMP under another name", "lut.png.bak", test::bmp_bytes(t), opaque(t)},
        {"TGA 24-bit, bottom-left origin", "a.tga", test::tga_bytes(t), opaque(t)},
        {"TGA 32-bit, top-left origin", "b.tga", test::tga_bytes(t, {32, false, true}), t},
        {"TGA 24-bit run-length encoded", "c.tga", test::tga_bytes(t, {24, true}), opaque(t)},
        {"TGA 32-bit run-length encoded, top-left", "d.tga", test::tga_bytes(t, {32, true, true}), t},
        {"TGA rows from the right", "e.tga", test::tga_bytes(t, {32, false, false, true}), t},
        {"TGA with an id and a colour map to skip", "f.TGA", test::tga_bytes(t, {24, true, true, false, 5, 4}), opaque(t)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LutImage image;
        ASSERT_NO_THROW(image = read(write(c.name, c.bytes)));
        EXPECT_EQ(image.width, c.expected.width);
        EXPECT_EQ(image.height, c.expected.height);
        EXPECT_EQ(image.rgba, c.expected.rgba);
    }

    // A run that crosses a row end.
    Texels flat{4, 4, std::vector<std::uint8_t>(64, 0)};
    for (std::size_t i = 0; i < 64; i += 4) flat.rgba[i] = i < 24 ? 50 : 90;
    const LutImage runs = read(write("runs.tga", test::tga_bytes(flat, {24, true, true})));
    EXPECT_EQ(runs.rgba, opaque(flat).rgba);
}

std::vector<std::uint8_t> with(std::vector<std::uint8_t> b, std::size_t at, std::vector<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
    return b;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

TEST_F(LutFormats, TruncatedHostileAndUnsupportedFilesAreRefusedWithTheirReason) {
    const Texels t = picture();
    const std::vector<std::uint8_t> bmp = test::bmp_bytes(t), tga = test::tga_bytes(t), rle = test::tga_bytes(t, {24, true});
    const std::string bmp_kinds = "is a BMP picture of a kind that is not read";
    const std::string tga_kinds = "is a TGA picture of a kind that is not read";
    BmpForm five_bits;
    five_bits.bits = 32;
    five_bits.compression = 3;
    five_bits.masks[0] = 0x1Fu;
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string reason;  // the reason's start
    };
    const Case cases[] = {
        {"BMP without its last pixel byte", "a.bmp", cut(bmp, 1), "is truncated"},
        {"BMP cut inside its header", "b.bmp", std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 30), "is truncated"},
        {"BMP whose pixels start past its end", "c.bmp", with(bmp, 10, {0xFF, 0xFF, 0xFF, 0x7F}), "is truncated"},
        {"BMP whose pixels start in its header", "d.bmp", with(bmp, 10, {0, 0, 0, 0}),
         "is damaged (its pixels start inside its header)"},
        {"BMP of 8 bits a pixel", "e.bmp", with(bmp, 28, {8, 0}), bmp_kinds},
        {"BMP of 16 bits a pixel", "f.bmp", with(bmp, 28, {16, 0}), bmp_kinds},
        {"BMP run-length encoded", "g.bmp", with(bmp, 30, {1, 0, 0, 0}), bmp_kinds},
        {"BMP of an old core header", "h.bmp", with(bmp, 14, {12, 0, 0, 0}), bmp_kinds},
        {"BMP with a mask of five bits", "i.bmp", test::bmp_bytes(t, five_bits), bmp_kinds},
        {"BMP 5000 pixels wide", "j.bmp", with(bmp, 18, {0x88, 0x13, 0, 0}), "is larger than 4096 pixels a side"},
        {"BMP of the most negative height", "k.bmp", with(bmp, 22, {0, 0, 0, 0x80}), "is larger than 4096 pixels a side"},
        {"BMP of negative width", "l.bmp", with(bmp, 18, {0xFD, 0xFF, 0xFF, 0xFF}), "is damaged (it has no pixels)"},
        {"TGA cut inside its header", "a.tga", std::vector<std::uint8_t>(tga.begin(), tga.begin() + 10), "is truncated"},
        {"TGA without its last pixel byte", "b.tga", cut(tga, 1), "is truncated"},
        {"TGA whose id runs past its end", "c.tga", with(std::vector<std::uint8_t>(tga.begin(), tga.begin() + 18), 0, {200}),
         "is truncated"},
        {"TGA run-length data cut", "d.tga", cut(rle, 2), "is truncated"},
        {"TGA run past the last pixel", "e.tga", with(rle, 18, {0xFF}), "is damaged (a run goes past the last pixel)"},
        {"TGA colour-mapped", "f.tga", with(tga, 2, {1}), tga_kinds},
        {"TGA grey", "g.tga", with(tga, 2, {3}), tga_kinds},
        {"TGA of 16 bits a pixel", "h.tga", with(tga, 16, {16}), tga_kinds},
        {"TGA of no width", "i.tga", with(tga, 12, {0, 0}), "is damaged (it has no pixels)"},
        {"TGA 5000 pixels high", "j.tga", with(tga, 14, {0x88, 0x13}), "is larger than 4096 pixels a side"},
        {"a TGA's bytes under another name", "k.img", tga, "is not a PNG, JPEG, BMP or TGA picture"},
        {"a GIF", "l.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "is not a PNG, JPEG, BMP or TGA picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal(c.name, c.bytes).rfind(c.reason, 0), 0u) << refusal(c.name, c.bytes);
    }

    // Every shorter piece of each form is refused, none read past its end.
    for (const auto& [name, whole] : {std::pair<std::string, std::vector<std::uint8_t>>{"p.bmp", test::bmp_bytes(t, {32})},
                                      {"p.tga", test::tga_bytes(t, {32, true})}}) {
        for (std::size_t n = 2; n < whole.size(); ++n) {
            SCOPED_TRACE(name + " of " + std::to_string(n) + " bytes");
            EXPECT_EQ(refusal(name, std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n))),
                      "is truncated");
        }
    }
}

// A picture of four colour quarters, large enough for JPEG blocks of its own.
Texels quarters() {
    Texels t{32, 32, {}};
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const bool right = x >= 16, low = y >= 16;
            t.rgba.insert(t.rgba.end(), {std::uint8_t(right ? 220 : 30), std::uint8_t(low ? 200 : 40),
                                         std::uint8_t(right != low ? 180 : 60), 255});
        }
    return t;
}

TEST_F(LutFormats, BaselineProgressiveAndGreyJpegsAreRead) {
    const Texels t = quarters();
    Texels grey = t;
    for (std::size_t i = 0; i < grey.rgba.size(); i += 4) grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
    struct Case {
        const char* what;
        test::JpegForm form;
        const Texels& expected;
    };
    const Case cases[] = {
        {"baseline", {false, false}, t},
        {"progressive", {true, false}, t},
        {"progressive grey", {true, true}, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = test::jpeg_bytes(t, c.form);
        ASSERT_EQ(test::is_progressive(bytes), c.form.progressive);
        LutImage image;
        ASSERT_NO_THROW(image = read(write("lut.jpg", bytes)));
        ASSERT_EQ(image.width, 32u);
        ASSERT_EQ(image.height, 32u);
        ASSERT_EQ(image.rgba.size(), c.expected.rgba.size());
        // The centre of each quarter, within the picture's loss.
        for (const auto& [x, y] : {std::pair{8u, 8u}, {24u, 8u}, {8u, 24u}, {24u, 24u}})
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(image.rgba[(y * 32 + x) * 4 + k], c.expected.at(x, y)[k], 6) << x << "," << y << " " << k;
    }
}

// The largest picture read, progressive: within the decoder's memory limit.
TEST_F(LutFormats, AProgressiveJpegOfTheLargestSizeIsRead) {
    const std::vector<std::uint8_t> bytes = test::jpeg_bytes(test::flat_texels(4096, 4096, 90, 30, 200), {true, false, 75});
    LutImage image;
    ASSERT_NO_THROW(image = read(write("large.jpg", bytes)));
    ASSERT_EQ(image.width, 4096u);
    ASSERT_EQ(image.height, 4096u);
    const std::size_t centre = (std::size_t(2048) * 4096 + 2048) * 4;
    EXPECT_NEAR(image.rgba[centre], 90, 4);
    EXPECT_NEAR(image.rgba[centre + 1], 30, 4);
    EXPECT_NEAR(image.rgba[centre + 2], 200, 4);
}

TEST_F(LutFormats, TruncatedDamagedAndOversizedJpegsAreRefused) {
    const std::vector<std::uint8_t> progressive = test::jpeg_bytes(quarters(), {true});
    // The frame header's height (after FF C2, length and precision) made 5000.
    std::vector<std::uint8_t> tall = progressive;
    for (std::size_t i = 0; i + 6 < tall.size(); ++i)
        if (tall[i] == 0xFF && tall[i + 1] == 0xC2) {
            tall[i + 5] = 0x13;
            tall[i + 6] = 0x88;
            break;
        }
    EXPECT_EQ(refusal("tall.jpg", tall), "is larger than 4096 pixels a side");
    EXPECT_EQ(refusal("cut.jpg", cut(progressive, progressive.size() / 2)), "is truncated");
    EXPECT_EQ(refusal("big.jpg", test::jpeg_bytes(test::flat_texels(4100, 8, 1, 2, 3))), "is larger than 4096 pixels a side");
    // An arithmetic-coded look-up texture is read, and refused once its
    // frame claims more rows than its scan holds (it was taken, the missing
    // rows made up by the decoder).
    for (const bool progressive_arithmetic : {false, true}) {
        SCOPED_TRACE(progressive_arithmetic ? "progressive arithmetic" : "arithmetic");
        const std::vector<std::uint8_t> arithmetic = test::jpeg_bytes(quarters(), {progressive_arithmetic, false, 95, true});
        LutImage whole;
        ASSERT_NO_THROW(whole = read(write("arith.jpg", arithmetic)));
        EXPECT_EQ(whole.height, 32u);
        std::vector<std::uint8_t> taller = arithmetic;
        for (std::size_t i = 0; i + 6 < taller.size(); ++i)
            if (taller[i] == 0xFF && (taller[i + 1] == 0xC9 || taller[i + 1] == 0xCA)) {
                taller[i + 5] = 0x10;  // 4096 rows
                taller[i + 6] = 0x00;
                break;
            }
        const std::string why = refusal("taller.jpg", taller);
        EXPECT_EQ(why.rfind("is truncated (the data of its scan 1 ends at row ", 0), 0u) << why;
    }
    // Every shorter piece is refused (as truncated or damaged), none read
    // past its end; a piece that still holds the whole picture may read.
    for (std::size_t n = 3; n + 2 < progressive.size(); n += 7) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        const std::string why = refusal("piece.jpg", std::vector<std::uint8_t>(progressive.begin(),
                                                                                 progressive.begin() + std::ptrdiff_t(n)));
        EXPECT_TRUE(why.rfind("is truncated", 0) == 0 || why.rfind("is damaged", 0) == 0) << why;
    }
}

// The reason this program reads BMP and TGA itself: stb_image (the
// version the platform ships, compiled here with its BMP and TGA readers)
// takes a truncated file for a whole picture, where this reader refuses it.
TEST_F(LutFormats, StbImageReadsTruncatedBmpAndTgaAsWholePicturesWhereThisReaderRefusesThem) {
    const Texels t = picture();
    for (const auto& [name, whole] : {std::pair<std::string, std::vector<std::uint8_t>>{"s.bmp", test::bmp_bytes(t)},
                                      {"s.tga", test::tga_bytes(t)},
                                      {"r.tga", test::tga_bytes(t, {24, true})}}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> half = cut(whole, 4);  // inside the pixels
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(half.data(), int(half.size()), &w, &h, &channels, 4);
        EXPECT_NE(pixels, nullptr) << "stb_image reads it as a picture";
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        stbi_image_free(pixels);
        EXPECT_EQ(refusal(name, half), "is truncated");
    }
}

}  // namespace
}  // namespace qel::post::presets
