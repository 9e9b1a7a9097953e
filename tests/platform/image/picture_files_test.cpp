// The one PNG and JPEG reader and the one PNG writer: every form a picture
// from outside may take is read, and a damaged or cut file is refused whole
// (never a picture made of what the file left out), including the two
// damaged files kept in fixtures/ that an earlier decoder took as pictures
// from uninitialised memory: a 32 x 32 PNG whose pixel data is broken
// (fails its CRC, and its deflate stream is invalid) and a 1,045-byte
// baseline JPEG with four changed bytes. Run under valgrind or the address
// sanitizer (the fuzz suite's sanitizer build does) this also shows that no
// byte of a refused or accepted picture is read from outside the file.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/platform/image/picture_files.h"

namespace qel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(QEL_PICTURE_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A w x h picture whose every byte says where it is.
Bytes pattern(std::uint32_t w, std::uint32_t h) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t(x ^ y), std::uint8_t(200)});
    return rgba;
}

// libpng's own writer in one of its forms.
Bytes libpng_bytes(std::uint32_t format, std::uint32_t w, std::uint32_t h, const Bytes& pixels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

Bytes jpeg_bytes(std::uint32_t w, std::uint32_t h, bool progressive, bool arithmetic = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    while (c.next_scanline < h) {
        for (std::uint32_t x = 0; x < w; ++x) {
            row[x * 3] = std::uint8_t(x * 8);
            row[x * 3 + 1] = std::uint8_t(c.next_scanline * 8);
            row[x * 3 + 2] = std::uint8_t(128 + ((x * c.next_scanline) & 63));
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The PNG's broken pixel data is refused. The JPEG's changed bytes leave a
// stream the format cannot tell from a good one (JPEG has no checksum): it
// decodes, and every byte of its picture comes from the file, the same on
// every decode whatever the memory held before.
TEST(PictureFiles, TheDamagedFilesAnEarlierDecoderTookAreRefusedOrReadWhole) {
    const Bytes png = fixture("damaged_idat.png");
    ASSERT_EQ(png.size(), 175u);
    Picture out;
    out.width = 7;
    PictureFault fault;
    EXPECT_FALSE(decode_png_or_jpeg(png.data(), png.size(), 4096, out, fault));
    EXPECT_EQ(fault.text.rfind("is damaged (IDAT: ", 0), 0u) << fault.text;
    EXPECT_EQ(out.width, 7u) << "the picture is left as it was";
    EXPECT_TRUE(out.rgba.empty());

    const Bytes jpeg = fixture("damaged_baseline.jpg");
    ASSERT_EQ(jpeg.size(), 1045u);
    std::vector<Bytes> decoded;
    for (int round = 0; round < 3; ++round) {
        // Memory the decoder's buffers may reuse, filled differently each time.
        std::vector<Bytes> litter;
        for (int i = 0; i < 16; ++i) litter.emplace_back(std::size_t(4096) << (i % 4), std::uint8_t(round * 85 + i));
        litter.clear();
        Picture picture;
        ASSERT_TRUE(decode_png_or_jpeg(jpeg.data(), jpeg.size(), 4096, picture, fault)) << fault.text;
        ASSERT_EQ(picture.rgba.size(), 32u * 32 * 4);
        decoded.push_back(picture.rgba);
    }
    EXPECT_EQ(decoded[0], decoded[1]);
    EXPECT_EQ(decoded[0], decoded[2]);
}

TEST(PictureFiles, EveryFormIsReadWholeAndTheWriterRoundTrips) {
    const Bytes rgba = pattern(8, 4);
    Bytes rgb, grey;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        grey.push_back(rgba[i]);
    }
    struct Case {
        const char* name;
        Bytes file;
        Bytes expected;  // RGBA
    };
    Bytes rgb_as_rgba = rgba, grey_as_rgba;
    for (std::size_t i = 3; i < rgb_as_rgba.size(); i += 4) rgb_as_rgba[i] = 255;
    for (std::uint8_t g : grey) grey_as_rgba.insert(grey_as_rgba.end(), {g, g, g, 255});
    const Case cases[] = {
        {"ours rgba", encode_png(8, 4, rgba.data(), 32, 4), rgba},
        {"ours rgb", encode_png(8, 4, rgb.data(), 24, 3), rgb_as_rgba},
        {"libpng rgba", libpng_bytes(PNG_FORMAT_RGBA, 8, 4, rgba), rgba},
        {"libpng grey", libpng_bytes(PNG_FORMAT_GRAY, 8, 4, grey), grey_as_rgba},
    };
    for (const Case& c : cases) {
        Picture out;
        PictureFault fault;
        ASSERT_TRUE(decode_png(c.file.data(), c.file.size(), 64, out, fault)) << c.name << ": " << fault.text;
        EXPECT_EQ(out.width, 8u) << c.name;
        EXPECT_EQ(out.height, 4u) << c.name;
        EXPECT_EQ(out.rgba, c.expected) << c.name;
    }
    // The writer compresses: a flat picture is far smaller than its pixels.
    const Bytes flat(256 * 256 * 4, 0x40);
    EXPECT_LT(encode_png(256, 256, flat.data(), 1024, 4).size(), flat.size() / 50);
    // And refuses what it cannot write.
    EXPECT_TRUE(encode_png(0, 4, rgba.data(), 32, 4).empty());
    EXPECT_TRUE(encode_png(8, 4, rgba.data(), 31, 4).empty());
    EXPECT_TRUE(encode_png(8, 4, rgba.data(), 32, 2).empty());

    for (const bool progressive : {false, true}) {
        const Bytes j = jpeg_bytes(16, 8, progressive);
        Picture out;
        PictureFault fault;
        ASSERT_TRUE(decode_jpeg(j.data(), j.size(), 64, out, fault)) << progressive << ": " << fault.text;
        ASSERT_EQ(out.rgba.size(), 16u * 8 * 4);
        EXPECT_NEAR(out.rgba[4 * 5], 40, 6) << "red of pixel 5";
        EXPECT_EQ(out.rgba[3], 255);
        PictureSize size;
        ASSERT_TRUE(jpeg_size(j.data(), j.size(), 64, size, fault));
        EXPECT_EQ(size.width, 16u);
        EXPECT_EQ(size.height, 8u);
    }
}

// Cut anywhere, a picture is refused: none is made of part of a file.
TEST(PictureFiles, APictureCutAnywhereIsRefused) {
    const Bytes rgba = pattern(8, 4);
    const Bytes files[] = {encode_png(8, 4, rgba.data(), 32, 4), jpeg_bytes(16, 8, false), jpeg_bytes(16, 8, true),
                           jpeg_bytes(16, 8, false, true), jpeg_bytes(16, 8, true, true)};
    for (const Bytes& file : files) {
        // The last two bytes of a JPEG are its end marker, which the decoder
        // may do without once every pixel is there.
        const std::size_t whole = is_jpeg(file.data(), file.size()) ? file.size() - 2 : file.size();
        for (std::size_t cut = 0; cut < whole; ++cut) {
            Picture out;
            PictureFault fault;
            EXPECT_FALSE(decode_png_or_jpeg(file.data(), cut, 64, out, fault)) << "cut at " << cut << " of " << file.size();
            EXPECT_FALSE(fault.text.empty());
        }
    }
}

// A JPEG whose frame header claims more rows than its scans hold is refused
// in every coding: an arithmetic-coded one was taken, its missing rows made
// up by the decoder (a 64 x 64 file made 8192 rows tall held 256 MB). Each
// coding's whole picture still reads.
TEST(PictureFiles, AFrameTallerThanItsScansIsRefusedInEveryCoding) {
    struct Coding {
        const char* name;
        bool progressive, arithmetic;
    };
    const Coding codings[] = {
        {"baseline", false, false},
        {"progressive", true, false},
        {"arithmetic", false, true},
        {"arithmetic progressive", true, true},
    };
    for (const Coding& coding : codings) {
        SCOPED_TRACE(coding.name);
        const Bytes whole = jpeg_bytes(64, 64, coding.progressive, coding.arithmetic);
        Picture out;
        PictureFault fault;
        ASSERT_TRUE(decode_jpeg(whole.data(), whole.size(), 8192, out, fault)) << fault.text;
        EXPECT_EQ(out.height, 64u);
        EXPECT_NEAR(out.rgba[4 * (64 * 40 + 3)], 24, 8) << "red of pixel 3 of row 40";
        for (const std::uint32_t rows : {80u, 8192u}) {
            SCOPED_TRACE(rows);
            Bytes taller = whole;
            // The frame header: FF Cn, length, precision, then the height.
            std::size_t at = 2;
            while (at + 9 < taller.size() &&
                   !(taller[at] == 0xFF && taller[at + 1] >= 0xC0 && taller[at + 1] <= 0xCB && taller[at + 1] != 0xC4 &&
                     taller[at + 1] != 0xC8))
                at += 2 + (std::size_t(taller[at + 2]) << 8 | taller[at + 3]);
            ASSERT_LT(at + 9, taller.size());
            taller[at + 5] = std::uint8_t(rows >> 8);
            taller[at + 6] = std::uint8_t(rows);
            PictureSize size;
            ASSERT_TRUE(jpeg_size(taller.data(), taller.size(), 8192, size, fault)) << fault.text;
            ASSERT_EQ(size.height, rows);
            Picture left{};
            left.width = 7;
            EXPECT_FALSE(decode_jpeg(taller.data(), taller.size(), 8192, left, fault));
            EXPECT_FALSE(fault.text.empty());
            EXPECT_EQ(left.width, 7u) << "the picture is left as it was";
            if (coding.arithmetic) {
                EXPECT_EQ(fault.text.rfind("is truncated (the data of its scan 1 ends at row ", 0), 0u) << fault.text;
            }
        }
    }
}

TEST(PictureFiles, SidesOverTheLimitAreRefusedFromTheHeader) {
    const Bytes rgba = pattern(8, 4);
    const Bytes png = encode_png(8, 4, rgba.data(), 32, 4);
    const Bytes jpeg = jpeg_bytes(16, 8, false);
    PictureSize size;
    PictureFault fault;
    Picture out;
    EXPECT_FALSE(png_size(png.data(), png.size(), 7, size, fault));
    EXPECT_EQ(fault.text, "is larger than 7 pixels a side");
    EXPECT_FALSE(decode_png(png.data(), png.size(), 7, out, fault));
    EXPECT_FALSE(decode_jpeg(jpeg.data(), jpeg.size(), 15, out, fault));
    EXPECT_EQ(fault.text, "is larger than 15 pixels a side");
    ASSERT_TRUE(png_size(png.data(), png.size(), 8, size, fault));
    EXPECT_EQ(size.width, 8u);
    // Neither picture is the other's kind; anything else is neither.
    EXPECT_FALSE(decode_png(jpeg.data(), jpeg.size(), 64, out, fault));
    EXPECT_FALSE(decode_jpeg(png.data(), png.size(), 64, out, fault));
    const Bytes text = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_FALSE(decode_png_or_jpeg(text.data(), text.size(), 64, out, fault));
    EXPECT_EQ(fault.text, "is not a PNG or JPEG picture");
}

}  // namespace
}  // namespace qel
