// The preview pictures' PNG files: written through the program's one PNG
// writer, read back through its one PNG reader. The file's chunk layout is
// walked first so that a truncated, damaged or foreign file is refused with
// a message naming what is wrong (every chunk's CRC is checked); only a
// whole file reaches the decoder.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "runtime/import/atomic_file.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/image/picture_files.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The most a side of a preview (and of what read_png takes) may have.
constexpr std::uint32_t kLargestPreviewSide = 4096;
// The most a side of any other PNG read may have.
constexpr std::uint32_t kLargestPictureSide = 8192;

std::uint32_t be32(const std::string& b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// Empty when `bytes` is a signature followed by whole chunks whose CRCs
// match, IHDR first and IEND last; otherwise what is wrong.
std::string check_layout(const std::string& bytes) {
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return "not a PNG file (wrong signature)";
    std::size_t at = sizeof kSignature;
    bool first = true;
    for (;;) {
        if (bytes.size() - at < 12) return "truncated (chunk header or CRC missing at byte " + std::to_string(at) + ")";
        const std::uint32_t length = be32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12)
            return "truncated (chunk " + type + " at byte " + std::to_string(at) + " claims " +
                   std::to_string(length) + " bytes)";
        if (first && (type != "IHDR" || length != 13)) return "malformed (first chunk is not a 13-byte IHDR)";
        first = false;
        // The CRC covers the type and the data.
        const auto* chunk = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        if (::crc32(0L, chunk, uInt(length) + 4) != be32(bytes, at + 8 + length))
            return "damaged (chunk " + type + " at byte " + std::to_string(at) + " fails its CRC)";
        at += 12 + std::size_t(length);
        if (type == "IEND") break;
    }
    if (at != bytes.size()) return "malformed (bytes after IEND)";
    return {};
}

bool read_picture(const std::string& path, std::uint32_t side_limit, Image& out, std::string& error) {
    const FileRead read = read_bounded_file(path, kMaxPngFileBytes);
    if (read.fault != FileReadFault::none) {
        error = file_read_fault_text(read, path, kMaxPngFileBytes);
        return false;
    }
    const std::string bytes(read.bytes.begin(), read.bytes.end());
    if (std::string why = check_layout(bytes); !why.empty()) {
        error = path + ": " + why;
        return false;
    }
    Picture picture;
    PictureFault fault;
    if (!qel::decode_png(read.bytes.data(), read.bytes.size(), side_limit, picture, fault)) {
        error = path + ": cannot decode, the picture " + fault.text;
        return false;
    }
    Image image;
    image.width = int(picture.width);
    image.height = int(picture.height);
    image.pixels.resize(std::size_t(picture.width) * picture.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t* p = picture.rgba.data() + i * 4;
        image.pixels[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
    }
    out = std::move(image);
    error.clear();
    return true;
}

}  // namespace

std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return {};
    const std::size_t channels = form == PngForm::rgba ? 4 : 3;
    std::vector<std::uint8_t> rows;
    rows.reserve(image.pixels.size() * channels);
    for (const std::uint32_t p : image.pixels)
        for (std::size_t c = 0; c < channels; ++c) rows.push_back(std::uint8_t(p >> (8 * c)));
    return encode_png(std::uint32_t(image.width), std::uint32_t(image.height), rows.data(),
                      std::size_t(image.width) * channels, int(channels));
}

bool write_png(const std::string& path, const Image& image) {
    const std::vector<std::uint8_t> bytes = png_bytes(image);
    if (bytes.empty()) return false;
    try {
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        write_file_atomically(path, bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool read_png(const std::string& path, Image& out) {
    std::string error;
    return read_picture(path, kLargestPreviewSide, out, error);
}

bool decode_png(const std::string& path, Image& out, std::string& error) {
    return read_picture(path, kLargestPictureSide, out, error);
}

}  // namespace qel::previews
