// The lighting tests' floor: a 30 x 30 square facing up (corners (0, 0, 0)
// to (30, 0, 30)), light-mapped by a 16 x 16 map of dark texels (50) with a
// warm bright 4 x 4 block (255, 200, 120) at texels 6..9, world 11.25 ..
// 18.75 on both axes. With `flat_uv` every corner takes the first corner's
// texture coordinates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/texture_source.h"

namespace qel::scene_render::test {

struct HotSpotFloor {
    scene::Mesh mesh;
    scene::Image map;
    explicit HotSpotFloor(bool flat_uv = false) {
        const float pos[4][3] = {{0, 0, 0}, {0, 0, 30}, {30, 0, 30}, {30, 0, 0}};
        const float uv[4][2] = {{0, 0}, {0, 256}, {256, 256}, {256, 0}};
        for (int i = 0; i < 4; ++i) scene::add_vertex(mesh, pos[i], nullptr, flat_uv ? uv[0] : uv[i], -1, nullptr);
        scene::MeshTri a, b;
        a.vert0 = 0, a.vert1 = 1, a.vert2 = 2, a.lightmap = 0;
        b.vert0 = 0, b.vert1 = 2, b.vert2 = 3, b.lightmap = 0;
        mesh.tris = {a, b};
        mesh.lightmaps.resize(1);
        map.width = map.height = 16;
        map.rgba.resize(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                std::uint8_t* t = &map.rgba[std::size_t(y * 16 + x) * 4];
                const bool hot = x >= 6 && x <= 9 && y >= 6 && y <= 9;
                t[0] = hot ? 255 : 50;
                t[1] = hot ? 200 : 50;
                t[2] = hot ? 120 : 50;
                t[3] = 255;
            }
    }
};

}  // namespace qel::scene_render::test
