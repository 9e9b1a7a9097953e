// A small synthetic scene for the frame tests: square meshes facing the
// camera, solid-colour textures, a camera with a plain projection, and the
// frame request that draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::test {

// A square of side 2 * half in the object's x-y plane, two triangles with
// texture `texture`, every vertex shade `shade`. It is a stream mesh of
// `stream_type` (its kind): the default, a float stream of type 13, is a
// plain textured mesh that no kind rule singles out.
inline std::unique_ptr<scene::Mesh> square_mesh(float half, std::uint32_t texture, std::int16_t shade = -1,
                                                std::uint8_t stream_type = 13) {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = stream_type;
    const float p[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    const float uv[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    for (int i = 0; i < 4; ++i) {
        m->positions.insert(m->positions.end(), {p[i][0], p[i][1], 0.0f});
        m->uvs.insert(m->uvs.end(), {uv[i][0], uv[i][1]});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->normals.insert(m->normals.end(), {0.0f, 0.0f, -1.0f});
        m->tags.push_back(shade);
        m->vertex_flags.push_back(1);
    }
    scene::MeshTri a, b;
    a.vert0 = 0, a.vert1 = 1, a.vert2 = 2, a.texture = texture;
    b.vert0 = 0, b.vert1 = 2, b.vert2 = 3, b.texture = texture;
    m->tris = {a, b};
    return m;
}

// A solid RGBA texture of w x h texels.
inline std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint32_t rgba) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); i += 4) {
        t[i] = std::uint8_t(rgba >> 24);
        t[i + 1] = std::uint8_t(rgba >> 16);
        t[i + 2] = std::uint8_t(rgba >> 8);
        t[i + 3] = std::uint8_t(rgba);
    }
    return t;
}

// The camera: 256 game units per unit of x / z and y / z around the
// screen's centre, near value 1.
inline ViewState plain_view() {
    ViewState v;
    v.x_scale = 256.0f;
    v.y_scale = 256.0f;
    v.x_centre = 256.0f;
    v.y_centre = 192.0f;
    v.near_value = 1.0f;
    v.screen_depth = 1.0f;
    v.slope_x = v.slope_y = 1.0f;
    return v;
}

// A scene object whose mesh is the adopted mesh `mesh_key`, at view-space
// position (x, y, z), facing the camera.
inline scene::SceneObject object_at(std::uint32_t node, std::uint32_t mesh_key, float x, float y, float z) {
    scene::SceneObject o;
    o.node = node;
    o.part = mesh_key;
    o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    o.world = o.view;
    return o;
}

// The scene of the end-to-end tests: a large red square far away and a
// small green one nearer, left of centre, each with its own texture.
constexpr std::uint32_t kRedTexture = 0x00030001u, kGreenTexture = 0x00030002u;
inline void two_squares(SceneRenderer& renderer, scene::SceneFrame& frame) {
    const auto red = solid(4, 4, 0xE02010FFu), green = solid(8, 8, 0x20C040FFu);
    renderer.adopt_texture(kRedTexture, renderer.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    renderer.adopt_texture(kGreenTexture, renderer.prepare_texture(green.data(), 8, 8, 0, true, "green"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, square_mesh(4.0f, kRedTexture, 255));
    renderer.adopt_mesh(0x80100100u, square_mesh(0.5f, kGreenTexture, 255));
    frame.objects.push_back(object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.objects.push_back(object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    frame.draw_order = {0, 1};
}

inline FrameRequest request_for(const scene::SceneFrame& frame, const ViewState& view) {
    FrameRequest r;
    r.frame = &frame;
    r.view = view;
    r.values.game_mode = 0x400F;
    r.values.background = 0xFF000000u;
    for (float& t : r.tuning) t = 255.0f;
    return r;
}

}  // namespace qel::scene_render::test
