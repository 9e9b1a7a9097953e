#include "runtime/scene/texture_packs/pack_images.h"

#include <webp/decode.h>

#include <cstring>
#include <string>

#include "runtime/platform/image/picture_files.h"
#include "runtime/scene/texture_packs/pack_files.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/pack_report.h"


namespace qel::textures {
namespace {

std::string size_text(std::uint64_t w, std::uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The scale the picture's size gives, or 0 when it fits neither 4x nor an
// allowed 8x; a refusal line says why.
std::uint32_t picture_scale(const std::filesystem::path& file, std::uint64_t w, std::uint64_t h, std::uint32_t width,
                            std::uint32_t height, bool allow_8x) {
    if (allow_8x && w == std::uint64_t{8} * width && h == std::uint64_t{8} * height) return 8;
    if (w == std::uint64_t{4} * width && h == std::uint64_t{4} * height) return 4;
    std::string why = "picture is " + size_text(w, h) + "; the texture needs " + size_text(4ull * width, 4ull * height);
    if (allow_8x) why += " or " + size_text(8ull * width, 8ull * height);
    report_refusal(file, why);
    return 0;
}

bool read_picture(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes) {
    if (read_pack_file(file.parent_path(), file, kMaxImageFileBytes, bytes) != PackRead::ok) return false;
    if (bytes.empty()) {
        report_refusal(file, "empty file");
        return false;
    }
    return true;
}

}  // namespace

bool decode_webp(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height, bool allow_8x,
                 std::vector<std::uint8_t>& out, std::uint32_t& scale) {
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) return false;
    std::vector<std::uint8_t> bytes;
    if (!read_picture(file, bytes)) return false;
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) {
        report_refusal(file, "not a readable WebP picture");
        return false;
    }
    scale = allow_8x && std::uint64_t(w) == 8ull * width && std::uint64_t(h) == 8ull * height ? 8 : 4;
    if (picture_scale(file, std::uint64_t(w), std::uint64_t(h), width, height, allow_8x) != scale) return false;
    out.resize(std::size_t(w) * std::size_t(h) * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data(), out.size(), w * 4)) {
        report_refusal(file, "damaged WebP picture");
        return false;
    }
    return true;
}

bool decode_png_or_jpeg(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height, bool allow_8x,
                        std::vector<std::uint8_t>& out, std::uint32_t& scale) {
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) return false;
    std::vector<std::uint8_t> bytes;
    if (!read_picture(file, bytes)) return false;
    // Whatever is not a PNG is read as a JPEG (and refused when it is none).
    const bool png = is_png(bytes.data(), bytes.size());
    // The sides from the header first: a picture of the wrong size is
    // refused before any pixel is decoded.
    // Far more than any texture is replaced by: a picture within it is
    // refused by its size below, with the sizes the texture needs.
    const std::uint32_t largest = 8192;
    PictureSize size;
    PictureFault fault;
    const bool header = png ? png_size(bytes.data(), bytes.size(), largest, size, fault)
                            : jpeg_size(bytes.data(), bytes.size(), largest, size, fault);
    if (!header) {
        report_refusal(file, "not a readable PNG or JPEG picture: it " + fault.text);
        return false;
    }
    const std::uint32_t s = picture_scale(file, size.width, size.height, width, height, allow_8x);
    if (s == 0) return false;
    Picture picture;
    const bool decoded = png ? decode_png(bytes.data(), bytes.size(), largest, picture, fault)
                             : decode_jpeg(bytes.data(), bytes.size(), largest, picture, fault);
    if (!decoded || picture.width != size.width || picture.height != size.height) {
        report_refusal(file, "damaged picture: it " + (decoded ? std::string("changed size") : fault.text));
        return false;
    }
    out = std::move(picture.rgba);
    scale = s;
    return true;
}

}  // namespace qel::textures
