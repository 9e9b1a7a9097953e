// The fixed-point mesh: a vertex table (compact 6- or 12-byte records with
// back-references, or full 24-byte float records with shared positions), an
// optional normal table and an 8-byte triangle table, all found from the
// model set's base word.
#include <algorithm>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/model_sets.h"

namespace qel::scene {
namespace {

constexpr uint32_t kMaxVertices = 3999;
constexpr uint32_t kMaxTriangles = 7999;

// Records are 6 or 12 bytes long depending on their first byte, so the table can only be walked
// from its start. A record past the end of RAM stops the walk, leaving fewer than n vertices,
// which the caller checks for.
void compact_vertices(const GuestRam& ram, uint32_t table, uint32_t n, Mesh& mesh) {
    uint32_t at = table;
    for (uint32_t i = 0; i < n; ++i) {
        if (!GuestRam::valid(at, 6)) {
            mesh.complete = 0;
            mesh.status |= mesh_status::kBadHeader;
            return;
        }
        const uint8_t r = ram.u8(at);
        const uint8_t tag = ram.u8(at + 1);
        // Texture coordinates are in quarters, so a raw 10 becomes 2.5; positions below are in
        // 256ths, so a raw 384 becomes 1.5.
        const float uv[2] = {ram.i16(at + 2) * 0.25f, ram.i16(at + 4) * 0.25f};
        float pos[3] = {0, 0, 0};
        if (r == 0) {
            if (!GuestRam::valid(at, 12)) {
                mesh.complete = 0;
                mesh.status |= mesh_status::kBadHeader;
                return;
            }
            for (int k = 0; k < 3; ++k) pos[k] = ram.i16(at + 6 + 2 * uint32_t(k)) / 256.0f;
            at += 12;
        } else {
            // A reference to before the first vertex keeps position zero and marks the mesh
            // incomplete, yet the vertex is still added: dropping it would shift the indices of
            // all later ones.
            if (r > i) {
                mesh.complete = 0;
                mesh.status |= mesh_status::kBadIndex;
            } else {
                // r counts back from this vertex: vertex 5 with r = 2 takes the position of vertex
                // 3. The copy goes through pos because add_vertex grows the same array and could
                // move it.
                std::copy_n(&mesh.positions[3 * (i - r)], 3, pos);
            }
            at += 6;
        }
        add_vertex(mesh, pos, uv, nullptr, tag, nullptr);
    }
}

void full_vertices(const GuestRam& ram, uint32_t table, uint32_t n, bool has_normals, uint32_t normals,
                   Mesh& mesh) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rec = table + 24 * i;
        const int32_t share = ram.i16(rec + 0x14);
        uint32_t from = rec;
        // The share is a signed record offset: vertex 10 with -3 reads its position from record 7.
        // Zero, 0x7FFF or a target outside the table means the record's own position. Since the
        // target is read from RAM, it may lie ahead; its own share is not followed. Texture
        // coordinates still come from rec.
        if (share != 0 && share != 0x7FFF && int64_t{i} + share >= 0 && int64_t{i} + share < int64_t{n})
            from = table + 24 * uint32_t(int64_t{i} + share);
        const float pos[3] = {ram.f32(from), ram.f32(from + 4), ram.f32(from + 8)};
        const float uv[2] = {ram.f32(rec + 12), ram.f32(rec + 16)};
        if (!has_normals) {
            add_vertex(mesh, pos, uv, nullptr, ram.u8(rec + 0x16), nullptr);
            continue;
        }
        // The sum is formed in 64 bits so that a large table address cannot wrap round before the
        // range check. A normal out of range only leaves that vertex without one.
        const uint64_t at = uint64_t{normals} + 12ull * i;
        if (model_sets::usable(at, 12)) {
            const uint32_t a = uint32_t(at);
            const float normal[3] = {ram.f32(a), ram.f32(a + 4), ram.f32(a + 8)};
            add_vertex(mesh, pos, uv, nullptr, -1, normal);
        } else {
            add_vertex(mesh, pos, uv, nullptr, -1, nullptr);
        }
    }
}

void triangles(const GuestRam& ram, uint32_t model_set, uint32_t table, uint32_t t, uint32_t n, Mesh& mesh) {
    mesh.tris.reserve(t);
    for (uint32_t j = 0; j < t; ++j) {
        const uint32_t rec = table + 8 * j;
        const uint32_t i0 = ram.u16(rec), i1 = ram.u16(rec + 2), i2 = ram.u16(rec + 4);
        // A triangle naming a vertex past the table is dropped and the rest are still read, so the
        // list can end up shorter than t.
        if (std::max({i0, i1, i2}) >= n) {
            mesh.complete = 0;
            mesh.status |= mesh_status::kBadIndex;
            continue;
        }
        MeshTri tri;
        // The corners are stored in reverse order of the record, and with keep_winding set this
        // reversed order is the one that faces front.
        tri.vert0 = i2;
        tri.vert1 = i1;
        tri.vert2 = i0;
        tri.texture = model_set << 16 | ram.u16(rec + 6);
        tri.one_sided = 1;
        tri.keep_winding = 1;
        mesh.tris.push_back(tri);
    }
}

}  // namespace

void decode_c_path(const GuestRam& ram, uint32_t model_set, uint32_t address, Mesh& mesh) {
    start_mesh(ram, model_set, address, 0, 255, mesh);
    if (!GuestRam::valid(address, mesh_header::kSize)) {
        mesh.complete = 0;
        mesh.status = mesh_status::kBadHeader;
        return;
    }
    const uint32_t flags = ram.u32(address + mesh_header::kFlags);
    const uint32_t n = ram.u32(address + mesh_header::kVertexCount);
    const uint32_t t = ram.u32(address + mesh_header::kTriangleCount);
    // Only a header with both counts zero is empty, and it stays complete. One zero count alone
    // fails the range check below as a bad header.
    if (n == 0 && t == 0) {
        mesh.status = mesh_status::kEmptyHeader;
        return;
    }
    const uint32_t base = mesh.set_base;
    const uint32_t vertices = base + ram.u32(address + mesh_header::kVertexTable);
    const uint32_t tris = base + ram.u32(address + mesh_header::kTriangleTable);
    const bool compact = (flags >> 2) & 1;
    // For compact vertices 6 is the least a record can take, so this check is a lower bound;
    // compact_vertices tests each record again as it goes.
    const uint64_t stride = compact ? 6 : 24;
    // The end offsets are compared in 64 bits, and the count limits are tested along with them,
    // before anything is reserved or read from the tables.
    const bool ok = n >= 1 && n <= kMaxVertices && t >= 1 && t <= kMaxTriangles && GuestRam::valid(vertices, 0) &&
                    GuestRam::valid(tris, 0) && GuestRam::offset(vertices) + stride * n <= kGuestRamSize &&
                    GuestRam::offset(tris) + 8ull * t <= kGuestRamSize;
    if (!ok) {
        mesh.complete = 0;
        mesh.status = mesh_status::kBadHeader;
        return;
    }
    // Normals need bit 1 set with bits 2 and 4 clear: flags of 0x02 have them, 0x12 and 0x06 do
    // not. A compact mesh therefore never reads a normal table.
    const bool has_normals = (flags & 0x16) == 2;
    const uint32_t normals = has_normals ? base + ram.u32(address + mesh_header::kNormalTable) : 0;
    mesh.positions.reserve(3 * n);
    if (compact) {
        compact_vertices(ram, vertices, n, mesh);
        // Vertex data that ran off RAM leaves the mesh without triangles.
        if (mesh.vertex_count() < n) return;
    } else {
        full_vertices(ram, vertices, n, has_normals, normals, mesh);
    }
    triangles(ram, model_set, tris, t, n, mesh);
    if ((flags >> 4) & 1) mesh.status |= mesh_status::kHeaderFlag4;
}

}  // namespace qel::scene
