// Preview picture files: the PPM the presenter's capture writes, the PNG a
// preview is kept in. The PNG encoder is stb_image_write, built here with
// internal linkage so that no other unit of the program sees its symbols.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/import/atomic_file.h"
#include "runtime/import/digest.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {
namespace {

// Reads binary PPM pictures into packed 32-bit pixels and turns such pixels into PNG bytes or
// files. A PNG is made in one of two ways: stb_image_write compresses RGBA and delivers its output
// through append_bytes, or stored_rgb_png assembles the chunks by hand with uncompressed data and
// no alpha. write_png builds all the bytes before it touches the disk and takes an empty result as
// failure.
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// One header number of a PPM after whitespace and comments; -1 when absent.
long header_number(const std::string& bytes, std::size_t& at) {
    // Blanks and comments can alternate, so the search starts again after each comment and ends at
    // the first byte that is neither, or at the end of the data.
    for (;;) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n') ++at;
            continue;
        }
        break;
    }
    long v = 0;
    std::size_t digits = 0;
    // Seven digits at most keep `v` at 9999999 or below, which fits even a 32-bit long.
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && digits < 7) {
        v = v * 10 + (bytes[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 ? -1 : v;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Highest byte first, as PNG and zlib store their numbers: 320 goes out as 00 00 01 40.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// One chunk: length, type, data and the CRC-32 of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, import::crc32(out.data() + at, out.size() - at, 0));
}

// Lays out the rows, wraps them in a zlib stream of stored blocks and puts that into one IDAT
// chunk. The pixels are indexed unchecked, so the caller must have made sure that their count is
// width times height.
std::vector<std::uint8_t> stored_rgb_png(const Image& image) {
    const std::size_t w = std::size_t(image.width), h = std::size_t(image.height);
    std::vector<std::uint8_t> raw;
    // A row is one filter byte and three bytes a pixel: a 2 by 2 picture takes 2 * (3 * 2 + 1) =
    // 14 bytes.
    raw.reserve(h * (3 * w + 1));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);  // filter: none
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = image.pixels[y * w + x];
            raw.push_back(std::uint8_t(p));
            raw.push_back(std::uint8_t(p >> 8));
            raw.push_back(std::uint8_t(p >> 16));
        }
    }
    // The zlib header for deflate with a 32K window. Its two bytes read as one number must be a
    // multiple of 31: 0x7801 is 30721, or 31 * 991.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    do {
        // A stored block's length field has 16 bits, so longer data is split: 70000 bytes become
        // blocks of 65535 and 4465.
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        // The lowest bit marks the last block; the zero bits above it say "stored" and pad to a
        // whole byte.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length and then its complement, both low byte first, unlike the numbers written by
        // put32.
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 over the uncompressed bytes, which closes the zlib stream. A single byte 5 gives a
    // = 6 and b = 6, stored as 00 06 00 06.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(w));
    put32(header, std::uint32_t(h));
    // Bit depth 8, colour type 2 (RGB), then deflate, the standard filters and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

bool read_ppm(const std::string& path, Image& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return false;
    std::size_t at = 2;
    // The three initialisers run from left to right, each moving `at` on, so the order of the
    // names must follow the order in the file.
    const long w = header_number(bytes, at), h = header_number(bytes, at), max = header_number(bytes, at);
    if (w < 1 || w > 16384 || h < 1 || h > 16384 || max != 255) return false;
    // Just one whitespace byte ends the header. Skipping more would swallow pixel bytes that
    // happen to have a blank's value.
    if (at >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[at]))) return false;
    ++at;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // `at` is at most the size here, so the subtraction cannot wrap. Bytes after the last pixel
    // are ignored.
    if (bytes.size() - at < count * 3) return false;
    Image image;
    image.width = int(w);
    image.height = int(h);
    image.pixels.resize(count);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    // Bytes 10 20 30 (hex) become 0xFF302010.
    for (std::size_t i = 0; i < count; ++i, p += 3)
        image.pixels[i] = 0xFF000000u | std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    out = std::move(image);
    return true;
}

std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form) {
    std::vector<std::uint8_t> out;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return out;
    if (form == PngForm::stored_rgb) return stored_rgb_png(image);
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    // Shifting the channels out gives red, green, blue, alpha in memory whatever the machine's
    // byte order.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) rgba[i * 4 + std::size_t(c)] = std::uint8_t(image.pixels[i] >> (8 * c));
    // Cleared on failure, so that an empty result is the one sign of an error.
    if (!stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, rgba.data(), image.width * 4))
        out.clear();
    return out;
}

bool write_png(const std::string& path, const Image& image) {
    const std::vector<std::uint8_t> bytes = png_bytes(image);
    if (bytes.empty()) return false;
    // Creating the folders reports failure by throwing; the catch turns that into the false
    // result.
    try {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        write_file_atomically(path, bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace qel::previews
