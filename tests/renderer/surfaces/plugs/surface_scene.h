// A small level for the surfaces in the frame: a light-mapped floor piece
// of the level (stream type 7) below the camera, a hero standing on it (a
// lit square whose node is the first player's root), guest RAM of a play
// state in realm 4 (damp, puddles, moss) with that hero active.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/scene_resources.h"
#include "runtime/scene/assets/mesh.h"
#include "tests/renderer/core/frame_scene.h"

namespace qel::scene_render::test {

constexpr std::uint32_t kFloorTexture = 0x00030001u, kHeroTexture = 0x00030002u;
constexpr std::uint32_t kFloorNode = 0x80200000u, kHeroNode = 0x80200100u;
constexpr std::uint32_t kFloorMesh = 0x80100000u, kHeroMesh = 0x80100100u;
constexpr std::uint32_t kLightMapRecord = 0x80400000u;
constexpr float kFloorY = -2.0f;

// Light maps of plain white; with `animated_floor` the floor texture shows
// the frame kFloorFrame.
constexpr std::uint32_t kFloorFrame = 0x00030003u;
struct LitDisk final : TextureSupply {
    bool animated_floor = false;
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override {
        return animated_floor && id == kFloorTexture ? kFloorFrame : id;
    }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    bool load_lightmap(const scene::GuestRam&, const scene::LightMapDesc& d, scene::Image& image) override {
        if (d.record != kLightMapRecord) return false;
        image.width = image.height = 4;
        image.rgba = solid(4, 4, 0xFFFFFFFFu);
        return true;
    }
};

// A level floor of side 2 * half in the mesh's x-z plane (y up), textured
// and light-mapped, as the level's stream meshes are.
inline std::unique_ptr<scene::Mesh> floor_mesh(float half, std::uint32_t texture) {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = 7;
    const float p[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    const float uv[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    for (int i = 0; i < 4; ++i) {
        m->positions.insert(m->positions.end(), {p[i][0], 0.0f, p[i][1]});
        m->uvs.insert(m->uvs.end(), {uv[i][0], uv[i][1]});
        m->uv2.insert(m->uv2.end(), {uv[i][0], uv[i][1]});
        m->normals.insert(m->normals.end(), {0.0f, 1.0f, 0.0f});
        m->tags.push_back(255);
        m->vertex_flags.push_back(3);
    }
    scene::MeshTri a, b;
    a.vert0 = 0, a.vert1 = 2, a.vert2 = 1, a.texture = texture;
    b.vert0 = 0, b.vert1 = 3, b.vert2 = 2, b.texture = texture;
    a.lightmap = b.lightmap = 0;
    m->tris = {a, b};
    scene::LightMapDesc lm;
    lm.model_set = 3;
    lm.record = kLightMapRecord;
    m->lightmaps.push_back(lm);
    return m;
}

inline void put_u32(std::vector<std::uint8_t>& ram, std::uint32_t address, std::uint32_t value) {
    std::memcpy(ram.data() + (address & 0x7FFFFFu), &value, 4);
}

// Guest RAM of the level: realm 4, level 0x0102, player 1 active with the
// hero's node as its root.
inline std::vector<std::uint8_t> level_ram() {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    put_u32(ram, 0x0021CE90u, 4);
    put_u32(ram, 0x0021CBE8u, 0x0102);
    put_u32(ram, 0x0021E3F8u + 0xC0u, 1);
    put_u32(ram, 0x0021E3F8u + 4u, kHeroNode);
    return ram;
}

// The floor at view height kFloorY spanning view z 6..14, and the hero (a
// lit square of skin-toned texels) standing at z 8.
inline void surface_level(SceneResources& r, scene::SceneFrame& frame, std::uint32_t floor_rgba = 0xB0A890FFu) {
    const auto floor = solid(4, 4, floor_rgba);
    std::vector<std::uint8_t> hero = solid(8, 8, 0xD09070FFu);
    r.adopt_texture(kFloorTexture, r.prepare_texture(floor.data(), 4, 4, 0, true, "floor"), 0, -1, 0);
    r.adopt_texture(kFloorFrame, r.prepare_texture(floor.data(), 4, 4, 0, true, "floor frame"), 0, -1, 0);
    r.adopt_texture(kHeroTexture, r.prepare_texture(hero.data(), 8, 8, 0, true, "hero"), 0, -1, 0);
    r.adopt_mesh(kFloorMesh, floor_mesh(4.0f, kFloorTexture));
    r.adopt_mesh(kHeroMesh, square_mesh(0.5f, kHeroTexture, 255));
    frame.objects.push_back(object_at(kFloorNode, kFloorMesh, 0, kFloorY, 10));
    scene::SceneObject hero_object = object_at(kHeroNode, kHeroMesh, 1.5f, -1.4f, 8);
    hero_object.model_04 = 1.5f;
    frame.objects.push_back(hero_object);
    frame.draw_order = {0, 1};
}

}  // namespace qel::scene_render::test
