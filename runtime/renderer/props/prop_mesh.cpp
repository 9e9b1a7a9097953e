/*
 * Turns raw vertices of eight floats (position, normal, texture coordinates) into a mesh one unit
 * high, standing on y = 0 and centred in x and z. Bounds and radius are taken in passes of their
 * own, because the scaling needs the height and centre of the whole model first.
 */
#include <algorithm>
#include <cmath>

#include "runtime/renderer/props/prop_model.h"

namespace qel::props {

void build_mesh(PropModel& model, const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices,
                std::uint32_t index) {
    const std::size_t count = vertices.size() / 8;
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t v = 0; v < count; ++v) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], vertices[v * 8 + a]);
            hi[a] = std::max(hi[a], vertices[v * 8 + a]);
        }
    }
    // The lower bound keeps the divisions below finite for a flat or empty model.
    const float height = std::max(0.0001f, hi[1] - lo[1]);
    const float cx = (lo[0] + hi[0]) * 0.5f;
    const float cz = (lo[2] + hi[2]) * 0.5f;
    float widest = 0.0f;
    for (std::size_t v = 0; v < count; ++v) {
        const float dx = vertices[v * 8 + 0] - cx;
        const float dz = vertices[v * 8 + 2] - cz;
        widest = std::max(widest, dx * dx + dz * dz);
    }
    // The diameter of the circle around the centre that holds all vertices, so it covers the model
    // at any turn about the vertical. A model 2 high with radius 1.5 gets a footprint of 3 / 2 =
    // 1.5.
    const float span = count ? 2.0f * std::sqrt(widest) : 0.0f;
    model.footprint = std::max(0.001f, span / height);
    model.half_width = count ? std::max(0.001f, (hi[0] - lo[0]) * 0.5f / height) : 0.001f;
    model.half_depth = count ? std::max(0.001f, (hi[2] - lo[2]) * 0.5f / height) : 0.001f;

    scene::Mesh& mesh = model.mesh;
    mesh = scene::Mesh{};
    mesh.encoding = 0;
    mesh.stream_type = 0xFF;
    mesh.complete = 1;
    mesh.model_set = 0xFFFF;
    mesh.address = 0;
    // The game's texture coordinates run 256 units across the larger side.
    const float larger = float(std::max<std::uint32_t>(1, std::max(model.texture_width, model.texture_height)));
    // The texture size must be set in the model before this call. A 512 by 256 texture gives su =
    // 256 and sv = 128.
    const float su = 256.0f * float(model.texture_width) / larger;
    const float sv = 256.0f * float(model.texture_height) / larger;
    mesh.positions.reserve(count * 3);
    mesh.uvs.reserve(count * 2);
    for (std::size_t v = 0; v < count; ++v) {
        const float* r = &vertices[v * 8];
        mesh.positions.insert(mesh.positions.end(), {(r[0] - cx) / height, (r[1] - lo[1]) / height, (r[2] - cz) / height});
        mesh.uvs.insert(mesh.uvs.end(), {r[6] * su, r[7] * sv});
        mesh.uv2.insert(mesh.uv2.end(), {0.0f, 0.0f});
        mesh.normals.insert(mesh.normals.end(), {r[3], r[4], r[5]});
        mesh.tags.push_back(-1);
        mesh.vertex_flags.push_back(1);
    }
    mesh.tris.reserve(indices.size() / 3);
    // One or two indices left over at the end make no triangle.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        scene::MeshTri tri;
        tri.vert0 = indices[i];
        tri.vert1 = indices[i + 1];
        tri.vert2 = indices[i + 2];
        // The id carries the model's index, so each triangle names its own model's texture.
        tri.texture = kPropTextureBase + index;
        tri.texture2 = 0xFFFFFFFFu;
        tri.lightmap = -1;
        tri.one_sided = 1;
        tri.keep_winding = 0;
        tri.layer_mode = 255;
        tri.layer_param = 0;
        tri.layer_flag = 0;
        mesh.tris.push_back(tri);
    }
}

}  // namespace qel::props
