// Test fixture: character-like meshes built at test time for the limb split
// and the limb pieces. Every face of a box has vertices of its own, so the
// faces only join once coincident vertices are welded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene::test {

struct LimbMeshBuilder {
    Mesh mesh;
    bool uvs = true, normals = true, tags = true;

    uint32_t vertex(float x, float y, float z) {
        const uint32_t i = uint32_t(mesh.positions.size() / 3);
        mesh.positions.insert(mesh.positions.end(), {x, y, z});
        if (uvs) mesh.uvs.insert(mesh.uvs.end(), {x, z});
        if (normals) mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
        if (tags) mesh.tags.push_back(100);
        if (tags) mesh.vertex_flags.push_back(normals ? 1 : 0);
        return i;
    }
    void tri(uint32_t a, uint32_t b, uint32_t c, uint32_t texture) {
        MeshTri t;
        t.vert0 = a;
        t.vert1 = b;
        t.vert2 = c;
        t.texture = texture;
        t.one_sided = 1;
        mesh.tris.push_back(t);
    }
    // An n x n grid of quads from `o` along `u` and `v`.
    void grid(std::array<float, 3> o, std::array<float, 3> u, std::array<float, 3> v, int n, uint32_t texture) {
        std::vector<uint32_t> at;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float a = float(i) / float(n), b = float(j) / float(n);
                at.push_back(vertex(o[0] + a * u[0] + b * v[0], o[1] + a * u[1] + b * v[1], o[2] + a * u[2] + b * v[2]));
            }
        const auto idx = [&](int i, int j) { return at[size_t(j * (n + 1) + i)]; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                tri(idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), texture);
                tri(idx(i, j), idx(i + 1, j + 1), idx(i, j + 1), texture);
            }
    }
    // A closed box [x0,x1] x [y0,y1] x [z0,z1], each face an n x n grid.
    void box(float x0, float y0, float z0, float x1, float y1, float z1, int n, uint32_t texture) {
        const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
        grid({x0, y0, z0}, {dx, 0, 0}, {0, dy, 0}, n, texture);
        grid({x0, y0, z1}, {0, dy, 0}, {dx, 0, 0}, n, texture);
        grid({x0, y0, z0}, {0, 0, dz}, {0, dy, 0}, n, texture);
        grid({x1, y0, z0}, {0, dy, 0}, {0, 0, dz}, n, texture);
        grid({x0, y0, z0}, {dx, 0, 0}, {0, 0, dz}, n, texture);
        grid({x0, y1, z0}, {0, 0, dz}, {dx, 0, 0}, n, texture);
    }
    // An open square tube between y0 and y1, half width s, around the y axis.
    void tube(float s, float y0, float y1, uint32_t texture) {
        const float c[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (int k = 0; k < 4; ++k) {
            const auto& a = c[k];
            const auto& b = c[(k + 1) % 4];
            grid({a[0], y0, a[1]}, {b[0] - a[0], 0, b[1] - a[1]}, {0, y1 - y0, 0}, 1, texture);
        }
    }
};

// Two 2 x 2 x 2 blocks stacked on y (0..2 and 3..5) joined by a narrow
// square neck (half width 1/3) from y 2 to 3; the neck's ends lie on the
// blocks' grid points. Block faces are 3 x 3 grids: 108 triangles each,
// then 8 of the neck. `first_texture` for the lower block, +1 the neck, +2
// the upper block.
inline LimbMeshBuilder necked_blocks(uint32_t first_texture = 0x10) {
    LimbMeshBuilder b;
    b.box(-1, 0, -1, 1, 2, 1, 3, first_texture);
    b.tube(1.0f / 3.0f, 2, 3, first_texture + 1);
    b.box(-1, 3, -1, 1, 5, 1, 3, first_texture + 2);
    return b;
}
constexpr uint32_t kBlockTris = 108;
constexpr uint32_t kNeckTris = 8;

// A body of `triangles` triangles: blocks of 108 stacked on y, each joined
// to the next by a neck.
inline LimbMeshBuilder stacked_body(size_t triangles) {
    LimbMeshBuilder b;
    for (int i = 0; b.mesh.tris.size() < triangles; ++i) {
        const float y = 3.0f * float(i);
        b.box(-1, y, -1, 1, y + 2, 1, 3, 1);
        b.tube(1.0f / 3.0f, y + 2, y + 3, 1);
    }
    b.mesh.tris.resize(triangles);
    return b;
}

// The merge loop's worst case: one block of 1,350 triangles and loose chips
// of `chip` triangles (1 or 2) on a wide grid, each too far from the block
// to be absorbed, so every chip is a part until merged.
inline LimbMeshBuilder loose_chips(size_t triangles, int chip = 2) {
    LimbMeshBuilder b;
    b.box(-1, 0, -1, 1, 2, 1, 15, 1);
    for (int i = 0; b.mesh.tris.size() + size_t(chip) <= triangles; ++i) {
        const float x = float(i % 40) * 3.0f - 60.0f, z = float(i / 40) * 3.0f + 4.0f;
        b.grid({x, 0, z}, {0.2f, 0, 0}, {0, 0.2f, 0}, 1, 2);
        if (chip == 1) b.mesh.tris.pop_back();
    }
    return b;
}

}  // namespace qel::scene::test
