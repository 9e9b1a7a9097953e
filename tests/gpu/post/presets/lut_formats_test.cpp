// A preset's BMP and TGA look-up textures through the texture reader: each
// form the collections write gives the picture's texels top row first, and
// truncated, hostile or unsupported files are refused with the preset's
// line and a reason, never read past their end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/gpu/post/presets/lut_image.h"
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

}  // namespace
}  // namespace qel::post::presets
