/*
 * Builds prop packs in memory, field by field, and writes them to disk. pack_bytes puts down a
 * header and then each model's names, numbers, geometry and picture, filling in a generated
 * picture where the model has none. Values given by the model are written without being checked,
 * so a test can produce a pack that contradicts itself.
 */
#include "tests/renderer/props/pack_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <webp/encode.h>

namespace qel::props::test {
namespace {

// Lowest byte first on any host: 0x0102 becomes 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Writes the float's bit pattern, so 1.0 becomes 00 00 80 3F.
void put_f32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}
// The bytes follow i * 37 + 11 modulo 256 with alpha forced to 255, so the first pixel is 11, 48,
// 85, 255 and the next starts at 159.
std::vector<std::uint8_t> checker(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 37 + 11);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

}  // namespace

PackModel pyramid(const std::string& name) {
    PackModel m;
    m.names = {name};
    const float corners[5][3] = {{-1, 1, 0}, {3, 1, 0}, {3, 1, 2}, {-1, 1, 2}, {1, 3, 1}};
    for (int v = 0; v < 5; ++v) {
        // Position, a normal along +y, then u and v. Corner 3 gets (1, 0.5) and the apex (0, 1).
        m.vertices.insert(m.vertices.end(), {corners[v][0], corners[v][1], corners[v][2], 0.0f, 1.0f, 0.0f,
                                             float(v & 1), float(v >> 1) * 0.5f});
    }
    m.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    return m;
}

std::vector<std::uint8_t> encode_webp(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                      std::uint32_t height) {
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), int(width), int(height), int(width * 4), &data);
    // The encoder reports failure as size 0. On success it hands over a buffer that must be
    // released with WebPFree once copied.
    if (size == 0) throw std::runtime_error("WebP encode failed");
    std::vector<std::uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

std::vector<std::uint8_t> pack_bytes(std::uint32_t version, const std::vector<PackModel>& models,
                                     long count_override) {
    std::vector<std::uint8_t> out = {'Q', 'E', 'L', 'P', 'R', 'O', 'P', '1'};
    put_u32(out, version);
    // The override changes only this number; all the models given are still written after it.
    put_u32(out, count_override >= 0 ? std::uint32_t(count_override) : std::uint32_t(models.size()));
    for (const PackModel& m : models) {
        put_u32(out, std::uint32_t(m.names.size()));
        for (const std::string& name : m.names) {
            // Names are cut at 16 bytes and padded with zeros, so a name of 16 characters has no
            // terminator.
            char field[16] = {};
            std::memcpy(field, name.data(), std::min<std::size_t>(16, name.size()));
            out.insert(out.end(), field, field + 16);
        }
        put_f32(out, m.scale);
        put_f32(out, m.spin);
        put_f32(out, m.lift);
        put_u32(out, m.flags);
        put_u32(out, std::uint32_t(m.vertices.size() / 8));
        put_u32(out, std::uint32_t(m.indices.size()));
        for (const float f : m.vertices) put_f32(out, f);
        for (const std::uint32_t i : m.indices) put_u32(out, i);
        put_u32(out, m.width);
        put_u32(out, m.height);
        const std::vector<std::uint8_t> px = m.pixels.empty() ? checker(m.width, m.height) : m.pixels;
        // Version 1 pixels carry no length, so a reader has to work it out from width and height.
        // Any other version stores the picture's byte count first.
        if (version == 1) {
            out.insert(out.end(), px.begin(), px.end());
        } else {
            const std::vector<std::uint8_t> enc = m.webp.empty() ? encode_webp(px, m.width, m.height) : m.webp;
            put_u32(out, std::uint32_t(enc.size()));
            out.insert(out.end(), enc.begin(), enc.end());
        }
    }
    return out;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also makes the write fail, so this one check covers both.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace qel::props::test
