// The program's PNG writer and the reader of what it writes. The pixel data
// is stored, not compressed: a 320 by 180 thumbnail is 230,663 bytes, and
// neither side needs a deflate implementation.
#include <algorithm>
#include <filesystem>
#include <utility>

#include "runtime/import/atomic_file.h"
#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {

namespace detail {

void be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    be32(out, std::uint32_t(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc32(out.data() + at, out.size() - at, 0));
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    return import::crc32(data, size, crc);
}

}  // namespace detail

namespace {

constexpr std::size_t kStoredBlock = 65535;
constexpr int kLargestRead = 4096;

std::uint32_t read_be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           std::uint32_t(b[at + 3]);
}

// A zlib stream of stored deflate blocks over `raw` (at least one block).
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> z = {0x78, 0x01};
    z.reserve(raw.size() + 6 + 5 * (raw.size() / kStoredBlock + 1));
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(raw.size() - at, kStoredBlock);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t s1 = 1, s2 = 0;
    for (std::uint8_t byte : raw) {
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    detail::be32(z, s2 << 16 | s1);
    return z;
}

}  // namespace

std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return {};
    const std::size_t w = std::size_t(image.width), h = std::size_t(image.height);
    const std::size_t channels = form == PngForm::rgba ? 4 : 3;
    std::vector<std::uint8_t> raw;
    raw.reserve(h * (channels * w + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);  // filter: none
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = image.pixels[y * w + x];
            for (std::size_t c = 0; c < channels; ++c) raw.push_back(std::uint8_t(p >> (8 * c)));
        }
    }
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    detail::be32(header, std::uint32_t(w));
    detail::be32(header, std::uint32_t(h));
    header.insert(header.end(), {8, std::uint8_t(form == PngForm::rgba ? 6 : 2), 0, 0, 0});
    detail::chunk(out, "IHDR", header);
    detail::chunk(out, "IDAT", stored_zlib(raw));
    detail::chunk(out, "IEND", {});
    return out;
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
    const FileRead read = read_bounded_file(path, kMaxPngFileBytes);
    if (read.fault != FileReadFault::none) return false;
    const std::vector<std::uint8_t>& file = read.bytes;
    if (file.size() <= 32 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') return false;
    int width = 0, height = 0;
    bool header = false;
    std::vector<std::uint8_t> compressed;
    for (std::size_t at = 8; file.size() - at >= 12;) {
        const std::uint32_t length = read_be32(file, at);
        if (length > file.size() - at - 12) return false;
        const std::uint8_t* type = file.data() + at + 4;
        const std::size_t data = at + 8;
        if (std::equal(type, type + 4, "IHDR")) {
            if (length < 13) return false;
            const auto w = std::int32_t(read_be32(file, data)), h = std::int32_t(read_be32(file, data + 4));
            if (file[data + 8] != 8 || file[data + 9] != 6 || file[data + 12] != 0 || w < 1 || w > kLargestRead ||
                h < 1 || h > kLargestRead)
                return false;
            width = w;
            height = h;
            header = true;
        } else if (std::equal(type, type + 4, "IDAT")) {
            compressed.insert(compressed.end(), file.begin() + std::ptrdiff_t(data),
                              file.begin() + std::ptrdiff_t(data + length));
        } else if (std::equal(type, type + 4, "IEND")) {
            break;
        }
        at = data + length + 4;
    }
    if (!header || compressed.size() < 2) return false;
    std::vector<std::uint8_t> raw;
    for (std::size_t at = 2;;) {
        if (compressed.size() - at < 5) return false;
        const std::uint8_t head = compressed[at];
        if ((head >> 1 & 3) != 0) return false;  // only stored blocks
        const std::size_t n = std::size_t(compressed[at + 1]) | std::size_t(compressed[at + 2]) << 8;
        at += 5;
        if (compressed.size() - at < n) return false;
        raw.insert(raw.end(), compressed.begin() + std::ptrdiff_t(at), compressed.begin() + std::ptrdiff_t(at + n));
        at += n;
        if (head & 1) break;
    }
    const std::size_t row = 4 * std::size_t(width) + 1;
    if (raw.size() < std::size_t(height) * row) return false;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        const std::uint8_t* r = raw.data() + y * row;
        if (r[0] != 0) return false;
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            const std::uint8_t* p = r + 1 + 4 * x;
            out.pixels[y * std::size_t(width) + x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                                      std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        }
    }
    return true;
}

}  // namespace qel::previews
