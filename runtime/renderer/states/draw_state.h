// Draw states: the fixed-function state of one scene draw in the Voodoo's
// terms (combine word, Glide blend factors, alpha reference, fog, depth),
// the encoders of the combine word, and the rules that derive a draw state
// from the captured scene data of objects, blits, polygons and particles.
#pragma once

#include <cstdint>

namespace qel::scene_render {

// Glide blend factor codes.
namespace glide_blend {
constexpr std::uint8_t zero = 0, src_alpha = 1, other_colour = 2, dst_alpha = 3, one = 4, one_minus_src_alpha = 5,
                       one_minus_other_colour = 6, one_minus_dst_alpha = 7;
}

struct DrawStateA {
    std::uint32_t combine = 0;  // fbzColorPath layout; the shader's fbz
    std::uint8_t blend_src = glide_blend::src_alpha;
    std::uint8_t blend_dst = glide_blend::one_minus_src_alpha;
    std::uint8_t alpha_ref = 0;  // 0: no alpha test
    std::uint8_t fog = 1;
    std::uint8_t depth_test = 1;  // GREATER_EQUAL on the reverse depth
    std::uint8_t depth_write = 1;
    float c0[4] = {0, 0, 0, 0};
    float c1[4] = {0, 0, 0, 0};
    float factors[3] = {1.0f, 1.0f, 1.0f};
};

// Encodes a Glide colour-combine call into `word`, keeping its alpha bits.
std::uint32_t gr_color_combine(std::uint32_t word, std::uint32_t function, std::uint32_t factor, std::uint32_t local,
                               std::uint32_t other, std::uint32_t invert);
// The same for the alpha combine, keeping the colour bits.
std::uint32_t gr_alpha_combine(std::uint32_t word, std::uint32_t function, std::uint32_t factor, std::uint32_t local,
                               std::uint32_t other, std::uint32_t invert);

// 0xAARRGGBB as red, green, blue, alpha, each byte / 255.
void argb_to_rgba(std::uint32_t argb, float out[4]);

// What the object rule reads of a scene object and its decoded mesh.
struct ObjectStateInput {
    std::uint32_t flags = 0;        // the node's flag word
    std::uint32_t lod_flags = 0;    // flag word of the selected LOD
    std::int16_t node_02 = 0;       // low byte: transparency (alpha = 255 - byte)
    std::int16_t brightness = 0;    // the node's signed value at 0xE
    std::uint32_t colour = 0;       // the node's word at 8; low 24 bits 0xRRGGBB
    std::int16_t override_selector = -1;
    std::uint8_t mesh_textured = 0;  // the mesh's first header byte
    std::int8_t mesh_kind = 0;
};

// The draw state of a scene object at view depth `depth`, with the frame's
// brightness array `tuning` (entries 2, 4, 5, 6 and 7 are read, 0..255).
DrawStateA object_state(const ObjectStateInput& object, float depth, const float* tuning);
// A 2D blit: 16-bit flags, 0xRRGGBB colour, transparency byte (0 opaque).
DrawStateA blit_state(std::uint16_t flags, std::uint32_t colour, std::uint8_t alpha);
// A captured polygon.
DrawStateA poly_state(std::uint32_t colour, std::uint8_t alpha);
// A particle: its 16-bit blend flags and its system's 32-bit flags.
DrawStateA particle_state(std::uint16_t flags, std::uint32_t system_flags);

// The vertex shading mode (DrawConstants::shademode) of a mesh; `lit`: its
// first light-map record exists and has bit 0 of its first byte set.
std::uint32_t shade_mode(bool textured, std::int8_t kind, bool lit);

}  // namespace qel::scene_render
