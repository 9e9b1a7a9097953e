// Decoding any PNG (golden pictures, portraits made elsewhere). The file's
// chunk layout is walked first so that a truncated, damaged or foreign file
// is refused with a message naming what is wrong (every chunk's CRC is checked); only a whole file reaches the
// decoder. The decoder is the program's one compiled copy of stb_image (in
// the texture packs), from memory only.
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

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
        if (import::crc32(bytes.data() + at + 4, std::uint64_t(length) + 4, 0) != be32(bytes, at + 8 + length))
            return "damaged (chunk " + type + " at byte " + std::to_string(at) + " fails its CRC)";
        at += 12 + std::size_t(length);
        if (type == "IEND") break;
    }
    if (at != bytes.size()) return "malformed (bytes after IEND)";
    return {};
}

}  // namespace

bool decode_png(const std::string& path, Image& out, std::string& error) {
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
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                int(bytes.size()), &w, &h, &n, 4);
    if (data == nullptr) {
        error = path + ": cannot decode (" + stbi_failure_reason() + ")";
        return false;
    }
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned char* p = data + i * 4;
        image.pixels[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
    }
    stbi_image_free(data);
    out = std::move(image);
    error.clear();
    return true;
}

}  // namespace qel::previews
