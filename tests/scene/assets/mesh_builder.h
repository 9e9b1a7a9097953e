// Test fixture: game meshes laid out in a synthetic guest RAM image: byte
// streams assembled little-endian, fixed-point mesh headers with their tables
// found from a model set's base word, and stream mesh headers followed by
// their command, vertex and extra-data streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "tests/scene/scene_builder.h"

namespace qel::scene::test {

class Bytes {
public:
    Bytes& u8(uint32_t v) {
        data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& i16(int v) { return u16(uint32_t(v) & 0xFFFF); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& f3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    Bytes& f2(float x, float y) { return f32(x).f32(y); }
    Bytes& append(const Bytes& other) {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    uint32_t size() const { return uint32_t(data.size()); }

    std::vector<uint8_t> data;
};

inline void put_bytes(SceneBuilder& b, uint32_t at, const Bytes& bytes) {
    if (!bytes.data.empty()) std::memcpy(b.bytes() + (at & 0x7FFFFFFF), bytes.data.data(), bytes.data.size());
}

inline uint32_t place(SceneBuilder& b, const Bytes& bytes) {
    const uint32_t at = b.alloc(bytes.size() + 16);
    put_bytes(b, at, bytes);
    return at;
}

// Base word of a model set: the address its objects.rom image is loaded at.
inline void set_base(SceneBuilder& b, uint32_t set, uint32_t base) {
    b.put32(ram_layout::kModelSetTable + 4 * set, base);
}

// A fixed-point mesh header at a fresh address; the table addresses are
// stored as offsets from the set's base word.
inline uint32_t fixed_header(SceneBuilder& b, uint32_t base, uint32_t flags, uint32_t n, uint32_t vertices,
                             uint32_t t, uint32_t tris, uint32_t normals = 0) {
    const uint32_t h = b.alloc(32);
    b.put32(h + mesh_header::kFlags, flags & ~mesh_header::kStreamFlag);
    b.put32(h + mesh_header::kVertexCount, n);
    b.put32(h + mesh_header::kVertexTable, vertices - base);
    b.put32(h + mesh_header::kTriangleCount, t);
    b.put32(h + mesh_header::kTriangleTable, tris - base);
    b.put32(h + mesh_header::kNormalTable, normals - base);
    return h;
}

// A stream mesh header at h with its streams after it: commands, then vertex
// data, then extra data.
inline void stream_header_at(SceneBuilder& b, uint32_t h, uint32_t type, const Bytes& commands,
                             const Bytes& vertices = {}, const Bytes& extra = {}) {
    const uint32_t c = 32;
    const uint32_t j = c + ((commands.size() + 15) & ~15u);
    const uint32_t x = j + ((vertices.size() + 15) & ~15u);
    b.put32(h + mesh_header::kFlags, mesh_header::kStreamFlag);
    b.put32(h + mesh_header::kVertexTable, j);
    b.put32(h + mesh_header::kTriangleCount, x);
    b.put32(h + mesh_header::kTriangleTable, c);
    b.put32(h + mesh_header::kNormalTable, type);
    put_bytes(b, h + c, commands);
    put_bytes(b, h + j, vertices);
    put_bytes(b, h + x, extra);
}

inline uint32_t stream_header(SceneBuilder& b, uint32_t type, const Bytes& commands, const Bytes& vertices = {},
                              const Bytes& extra = {}) {
    const uint32_t h = b.alloc(32 + commands.size() + vertices.size() + extra.size() + 64);
    stream_header_at(b, h, type, commands, vertices, extra);
    return h;
}

}  // namespace qel::scene::test
