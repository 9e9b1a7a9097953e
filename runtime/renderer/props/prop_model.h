// One replacement model of a prop pack in memory: its names, its placement
// tuning, its size ratios, its mesh (normalised to unit height, standing on
// y = 0 over the origin) and its RGBA texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/scene/assets/mesh.h"

namespace qel::props {

// Texture ids at or above this base name a prop model: the low 20 bits are
// the model's index in the library.
constexpr std::uint32_t kPropTextureBase = 0xFFF00000u;

struct PropModel {
    std::vector<std::string> names;
    float scale = 1.0f;
    float spin = 0.0f;
    float lift = 0.0f;
    std::uint32_t flags = 0;
    float footprint = 1.0f;   // widest horizontal span / height
    float half_width = 0.5f;  // half the x extent / height
    float half_depth = 0.5f;  // half the z extent / height
    scene::Mesh mesh;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4, RGBA, rows top to bottom
};

// Fills the model's size ratios and its mesh from the pack's vertex records
// (eight floats each: position, normal, texture u and v in 0..1) and
// triangle indices. `index` is the index the model takes in the library; it
// names the texture of every triangle.
void build_mesh(PropModel& model, const std::vector<float>& vertices, const std::vector<std::uint32_t>& indices,
                std::uint32_t index);

}  // namespace qel::props
