// A level's backdrop ring for the renderer tests: a band of 16 vertices in
// two rows at radius 80 around its origin; placed on the camera it
// surrounds the view, and the object pass takes it for the backdrop.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene_render::test {

inline std::unique_ptr<scene::Mesh> backdrop_ring_mesh(std::uint32_t texture) {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = 13;
    for (int i = 0; i < 16; ++i) {
        const float a = 6.2831855f * float(i / 2) / 8.0f;
        m->positions.insert(m->positions.end(), {80.0f * std::cos(a), i % 2 ? 10.0f : 0.0f, 80.0f * std::sin(a)});
        m->uvs.insert(m->uvs.end(), {0.0f, 0.0f});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->normals.insert(m->normals.end(), {0.0f, 0.0f, -1.0f});
        m->tags.push_back(-1);
        m->vertex_flags.push_back(1);
    }
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint32_t a = 2 * k, b = 2 * ((k + 1) % 8);
        const std::uint32_t corners[2][3] = {{a, b, a + 1}, {b, b + 1, a + 1}};
        for (const auto& c : corners) {
            scene::MeshTri t;
            t.vert0 = c[0], t.vert1 = c[1], t.vert2 = c[2], t.texture = texture;
            m->tris.push_back(t);
        }
    }
    return m;
}

}  // namespace qel::scene_render::test
