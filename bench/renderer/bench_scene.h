// The synthetic scene the renderer's frame benchmarks draw: a textured cube
// mesh, a frame request with the game's view, the output targets, and the
// shader cache beside the benchmark program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace qel::scene_render::bench {

inline std::unique_ptr<scene::Mesh> cube_mesh(float half, std::uint32_t texture) {
    auto m = std::make_unique<scene::Mesh>();
    for (int i = 0; i < 8; ++i) {
        m->positions.insert(m->positions.end(), {i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
        m->uvs.insert(m->uvs.end(), {float(i & 1) * 256, float((i >> 1) & 1) * 256});
        m->uv2.insert(m->uv2.end(), {0, 0});
        m->normals.insert(m->normals.end(), {0, 0, -1});
        m->tags.push_back(200);
        m->vertex_flags.push_back(1);
    }
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        scene::MeshTri a, b;
        a.vert0 = f[0], a.vert1 = f[1], a.vert2 = f[2], a.texture = texture, a.one_sided = 1, a.keep_winding = 1;
        b.vert0 = f[0], b.vert1 = f[2], b.vert2 = f[3], b.texture = texture, b.one_sided = 1, b.keep_winding = 1;
        m->tris.push_back(a);
        m->tris.push_back(b);
    }
    return m;
}

struct Scene {
    scene::SceneFrame frame;
    FrameRequest request;
    gpu::Resource colour, motion, depth;
    gpu::DescriptorHeap rtv, dsv;
    OutputTargets targets;
};

// The request for the scene's frame, with the game's 512 x 384 view in play,
// and the colour, motion and depth targets of `width` x `height`.
inline void finish_scene(gpu::Device& d, Scene& s, std::uint32_t width, std::uint32_t height) {
    s.request.frame = &s.frame;
    ViewState v;
    v.x_scale = v.y_scale = 256.0f;
    v.x_centre = 256.0f;
    v.y_centre = 192.0f;
    v.near_value = 1.0f;
    v.screen_depth = 1.0f;
    s.request.view = v;
    s.request.values.game_mode = 0x400F;
    s.request.values.background = 0xFF102030u;
    for (float& t : s.request.tuning) t = 255.0f;
    using gpu::Format;
    s.colour = d.create_texture({width, height, Format::r8g8b8a8_unorm, true, gpu::state::render_target, "colour"});
    s.motion = d.create_texture({width, height, Format::r16g16_float, true, gpu::state::render_target, "motion"});
    s.depth = d.create_texture({width, height, Format::d32_float, true, gpu::state::depth_write, "depth"});
    s.rtv = d.create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
    s.dsv = d.create_descriptor_heap(gpu::DescriptorKind::depth, 1);
    d.write_descriptor(s.rtv, 0, s.colour);
    d.write_descriptor(s.rtv, 1, s.motion);
    d.write_descriptor(s.dsv, 0, s.depth);
    s.targets.colour = {s.rtv, 0};
    s.targets.motion = {s.rtv, 1};
    s.targets.depth = {s.dsv, 0};
}

inline void release(gpu::Device& d, Scene& s) {
    for (gpu::Resource r : {s.depth, s.motion, s.colour}) d.destroy(r);
    d.destroy(s.rtv);
    d.destroy(s.dsv);
}

// The scene shader's cache folder beside the benchmark program.
inline std::string shader_cache_dir() { return (own_program_folder() / "scene-shader-cache").string(); }

}  // namespace qel::scene_render::bench
