/*
 * Reads a texture file whole, within a size limit, and turns it into RGBA8 levels, choosing the
 * decoder from the leading bytes, or from the file name for TGA. The size query looks at headers
 * only, so the cost can be added up before decoding; the decoding call reads the file again and
 * depends on nothing the query left behind. Refusals are raised as one error type that names the
 * preset location and the path. The mip builder works from memory alone.
 */
#include "runtime/gpu/post/presets/lut_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "runtime/gpu/post/presets/lut_formats.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/image/picture_files.h"

namespace qel::post::presets {
namespace {

constexpr std::uint64_t kLutFileLimit = 64ull << 20;

[[noreturn]] void refuse(const Origin& at, const std::filesystem::path& path, const std::string& why) {
    throw PresetError(at.where() + ": the texture " + path.string() + " " + why);
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Taken as unsigned char because tolower is undefined for the negative values a plain char may
    // hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

}  // namespace

// Halves both sides, rounding down but not below 1, just as lut_mip_levels does; the two must
// agree or the count is wrong. A 4 x 2 picture with mipmaps is 32 + 8 + 4 = 44 bytes.
std::uint64_t lut_decoded_bytes(std::uint32_t width, std::uint32_t height, bool mipmap) {
    std::uint64_t bytes = 0;
    std::uint64_t w = std::max(width, 1u), h = std::max(height, 1u);
    while (true) {
        bytes += w * h * 4;
        if (!mipmap || (w == 1 && h == 1)) return bytes;
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
    }
}

std::pair<std::uint32_t, std::uint32_t> lut_image_size(const std::filesystem::path& path, const Origin& at) {
    FileRead r = read_bounded_file(path, kLutFileLimit);
    if (r.fault != FileReadFault::none) refuse(at, path, "cannot be read");
    const std::vector<std::uint8_t>& b = r.bytes;
    const auto u16 = [&](std::size_t k) { return std::uint32_t(b[k]) | std::uint32_t(b[k + 1]) << 8; };
    std::int64_t w = 0, h = 0;
    if (is_png(b.data(), b.size()) || is_jpeg(b.data(), b.size())) {
        PictureSize size;
        PictureFault fault;
        const bool read = is_png(b.data(), b.size()) ? png_size(b.data(), b.size(), kLutSideLimit, size, fault)
                                                     : jpeg_size(b.data(), b.size(), kLutSideLimit, size, fault);
        if (!read) refuse(at, path, fault.text);
        w = size.width, h = size.height;
    } else if (is_bmp(b) && b.size() >= 26) {
        w = std::int32_t(u16(18) | u16(20) << 16);
        h = std::int32_t(u16(22) | u16(24) << 16);
        // A negative BMP height only marks top-down rows; h is 64 bits wide, so the negation
        // cannot overflow.
        h = h < 0 ? -h : h;
    } else if (lower_extension(path) == ".tga" && b.size() >= 18) {
        w = u16(12), h = u16(14);
    } else {
        // What the decoder refuses, it refuses with its own reason.
        return {1, 1};
    }
    if (w > kLutSideLimit || h > kLutSideLimit)
        refuse(at, path, "is larger than " + std::to_string(kLutSideLimit) + " pixels a side");
    // A zero or negative side is reported as 1 here, which leaves the refusal to the decoder.
    return {std::uint32_t(std::max<std::int64_t>(w, 1)), std::uint32_t(std::max<std::int64_t>(h, 1))};
}

LutImage read_lut_image(const std::filesystem::path& path, const Origin& at) {
    FileRead r = read_bounded_file(path, kLutFileLimit);
    if (r.fault != FileReadFault::none) refuse(at, path, "cannot be read");
    if (!is_png(r.bytes.data(), r.bytes.size()) && !is_jpeg(r.bytes.data(), r.bytes.size())) {
        // A Targa picture has no signature of its own: its name says it.
        const std::string extension = lower_extension(path);
        // The BMP and TGA decoders know neither path nor preset, so their reason is caught here
        // and raised again with both.
        try {
            if (is_bmp(r.bytes)) return decode_bmp(r.bytes, kLutSideLimit);
            if (extension == ".tga") return decode_tga(r.bytes, kLutSideLimit);
        } catch (const LutFormatError& e) {
            refuse(at, path, e.what());
        }
        refuse(at, path, "is not a PNG, JPEG, BMP or TGA picture");
    }
    Picture picture;
    PictureFault fault;
    if (!decode_png_or_jpeg(r.bytes.data(), r.bytes.size(), kLutSideLimit, picture, fault))
        refuse(at, path, fault.text);
    LutImage out;
    out.width = picture.width;
    out.height = picture.height;
    out.rgba = std::move(picture.rgba);
    return out;
}

std::vector<LutImage> lut_mip_levels(LutImage picture) {
    std::vector<LutImage> levels;
    levels.push_back(std::move(picture));
    while (levels.back().width > 1 || levels.back().height > 1) {
        // This reference points into the vector, so the new level may be appended only after the
        // last read through it.
        const LutImage& a = levels.back();
        LutImage b;
        b.width = std::max(a.width / 2, 1u);
        b.height = std::max(a.height / 2, 1u);
        b.rgba.resize(std::size_t(b.width) * b.height * 4);
        for (std::uint32_t y = 0; y < b.height; ++y)
            for (std::uint32_t x = 0; x < b.width; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    std::uint32_t sum = 0;
                    for (std::uint32_t dy = 0; dy < 2; ++dy)
                        for (std::uint32_t dx = 0; dx < 2; ++dx) {
                            // The clamp covers a side that is already 1: for a 4 x 1 picture, row
                            // 0 is read twice in place of rows 0 and 1.
                            const std::uint32_t sx = std::min(2 * x + dx, a.width - 1);
                            const std::uint32_t sy = std::min(2 * y + dy, a.height - 1);
                            sum += a.rgba[(std::size_t(sy) * a.width + sx) * 4 + c];
                        }
                    // Adding 2 rounds to nearest, halves upwards: a sum of 10 gives 3, and the
                    // largest sum, 1020, gives 255.
                    b.rgba[(std::size_t(y) * b.width + x) * 4 + c] = std::uint8_t((sum + 2) / 4);
                }
        levels.push_back(std::move(b));
    }
    return levels;
}

}  // namespace qel::post::presets
