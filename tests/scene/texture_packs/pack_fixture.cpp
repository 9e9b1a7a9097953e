/*
 * Makes the inputs for texture pack tests and isolates each test from shared settings. Pixel
 * generators return tightly packed RGBA, which the encoders turn into PNG, JPEG or WebP bytes in
 * memory; the PNG chunk helpers and the marker search serve tests that need unusual or altered
 * files, and the write functions put the bytes on disk. PackTest points the program folder at its
 * own root and collects refusal messages in lines_ until a test drains them. TearDown must run
 * after SetUp, because the installed sink refers to the fixture object.
 */
#include "tests/scene/texture_packs/pack_fixture.h"

#include <atomic>
#include <webp/encode.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "runtime/scene/texture_packs/texture_key.h"

namespace qel::textures::fixture {
namespace {

// Write callback for stb, which may hand over the output in several pieces, so each is added at
// the end of the vector passed as context.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

void push_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

// The seed shifts the colours, and values wrap at 256: pixel (0, 0) with seed 1 is 31, 17, 46,
// 255. Alpha varies from 253 to 255, so a lost alpha channel can be noticed while no pixel is
// fully transparent.
Pixels pattern(std::uint32_t w, std::uint32_t h, int seed) {
    Pixels px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 13 + seed * 31);
            p[1] = static_cast<std::uint8_t>(y * 7 + seed * 17);
            p[2] = static_cast<std::uint8_t>(seed * 41 + 5);
            p[3] = static_cast<std::uint8_t>(255 - (x + y) % 3);
        }
    return px;
}

Pixels flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Pixels px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

// Repeats each pixel as a scale by scale block without blending: at scale 2, pixel (3, 1) of the
// result comes from (1, 0). The input must hold w * h * 4 bytes.
Pixels enlarge(const Pixels& small, std::uint32_t w, std::uint32_t h, std::uint32_t scale) {
    Pixels big(small.size() * scale * scale);
    const std::uint32_t bw = w * scale;
    for (std::uint32_t y = 0; y < h * scale; ++y)
        for (std::uint32_t x = 0; x < bw; ++x)
            for (int c = 0; c < 4; ++c)
                big[(std::size_t{y} * bw + x) * 4 + c] = small[(std::size_t{y / scale} * w + x / scale) * 4 + c];
    return big;
}

std::vector<std::uint8_t> png_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, int(w), int(h), 4, rgba.data(), int(w * 4)))
        throw std::runtime_error("PNG encode failed");
    return out;
}

// JPEG is lossy and has no alpha, so even at quality 95 the decoded pixels need not equal the
// input.
std::vector<std::uint8_t> jpeg_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out;
    if (!stbi_write_jpg_to_func(append, &out, int(w), int(h), 4, rgba.data(), 95))
        throw std::runtime_error("JPEG encode failed");
    return out;
}

std::vector<std::uint8_t> webp_bytes(const Pixels& rgba, std::uint32_t w, std::uint32_t h) {
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(w), int(h), int(w * 4), &data);
    if (size == 0) throw std::runtime_error("WebP encode failed");
    std::vector<std::uint8_t> out(data, data + size);
    // The encoder allocated this buffer, so it goes back through WebPFree once the bytes are
    // copied.
    WebPFree(data);
    return out;
}

// Gives the signature and a header chunk with a correct checksum, 8 + 25 = 33 bytes and no image
// data, so a huge size can be claimed without allocating its pixels.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    push_be32(out, 13);
    // The checksum covers the chunk type and data but not the length, so the start is noted after
    // the length is written.
    const std::size_t chunk = out.size();
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    push_be32(out, w);
    push_be32(out, h);
    out.insert(out.end(), {8, 6, 0, 0, 0});
    push_be32(out, crc32(out.data() + chunk, out.size() - chunk));
    return out;
}

// The data goes in verbatim, including any keyword and separator. The input must be longer than 33
// bytes: the loop never reaches index 33 for the output of png_header_only, which comes back
// without the chunk.
std::vector<std::uint8_t> png_with_text(const std::vector<std::uint8_t>& png, const std::vector<std::uint8_t>& data) {
    // Length, type and data laid out in a chunk of its final size.
    std::vector<std::uint8_t> chunk(8 + data.size());
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) chunk[std::size_t(i)] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    const char type[4] = {'t', 'E', 'X', 't'};
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    push_be32(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
    std::vector<std::uint8_t> out;
    out.reserve(png.size() + chunk.size());
    for (std::size_t i = 0; i < png.size(); ++i) {
        if (i == 33) out.insert(out.end(), chunk.begin(), chunk.end());  // after the signature and header chunk
        out.push_back(png[i]);
    }
    return out;
}

// Returns the offset of the 0xFF byte in the first matching pair. This is a plain byte scan that
// does not step from segment to segment.
std::size_t jpeg_marker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    throw std::runtime_error("JPEG marker not found");
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string key_of(const Pixels& rgba, std::uint32_t w, std::uint32_t h) { return key_text(texture_key(rgba.data(), w, h)); }

void PackTest::SetUp() {
    for (const char* v : {"QEL_TEXTURE_DIR", "QEL_HUD_TEXTURE_DIR"}) ::unsetenv(v);
    set_program_folder(root());
    packs = PackSwitches{};
    reread();
    // Installed after reread(), so lines_ holds only refusals reported from here on.
    previous_ = set_refusal_sink([this](const std::string& line) { lines_.push_back(line); });
}

void PackTest::TearDown() {
    set_refusal_sink(std::move(previous_));
    set_hud_aliases({});
    set_program_folder({});
    reread();
}

// The first call returns 2, and the atomic step keeps values distinct across threads.
std::uint64_t PackTest::next_revision() {
    static std::atomic<std::uint64_t> last{1};
    return last.fetch_add(1) + 1;
}

std::vector<std::string> PackTest::take_lines() { return std::exchange(lines_, {}); }

// Drains lines_ whether or not it finds a match, so a second call does not see the same refusals;
// use take_lines() to check several parts.
bool PackTest::refused_with(const std::string& part) {
    bool found = false;
    for (const std::string& line : take_lines()) found = found || line.find(part) != std::string::npos;
    return found;
}

}  // namespace qel::textures::fixture
