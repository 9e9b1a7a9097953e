// Format facts of the GPU device layer.
#include "runtime/gpu/device/types.h"

#include <algorithm>
#include <stdexcept>

namespace qel::gpu {

// The switch names each format and has no default, so unknown and a number outside the enum both
// end at the return of 0. Code that divides by the result has to rule out 0 first.
std::uint32_t bytes_per_texel(Format format) {
    switch (format) {
    case Format::r32g32b32a32_float:
    case Format::r32g32b32a32_uint:
    case Format::r32g32b32a32_sint: return 16;
    case Format::r32g32b32_float: return 12;
    case Format::r16g16b16a16_float:
    case Format::r16g16b16a16_uint:
    case Format::r16g16b16a16_sint:
    case Format::r32g32_float:
    case Format::r32g32_uint:
    case Format::r32g32_sint: return 8;
    case Format::r10g10b10a2_unorm:
    case Format::r10g10b10a2_uint:
    case Format::r11g11b10_float:
    case Format::r8g8b8a8_unorm:
    case Format::r8g8b8a8_unorm_srgb:
    case Format::r8g8b8a8_uint:
    case Format::r8g8b8a8_sint:
    case Format::b8g8r8a8_unorm:
    case Format::r16g16_float:
    case Format::r16g16_uint:
    case Format::r16g16_sint:
    case Format::r32_float:
    case Format::r32_uint:
    case Format::r32_sint:
    case Format::r32_typeless:
    case Format::d32_float: return 4;
    case Format::r8g8_unorm:
    case Format::r8g8_uint:
    case Format::r8g8_sint:
    case Format::r16_float:
    case Format::r16_uint:
    case Format::r16_sint:
    case Format::d16_unorm: return 2;
    case Format::r8_unorm:
    case Format::r8_uint:
    case Format::r8_sint: return 1;
    case Format::unknown: break;
    }
    return 0;
}

// The opposite choice to bytes_per_texel: whatever is not listed counts as not integer, including
// unknown and r32_typeless. A new integer format has to be added here by hand, or it is silently
// taken as filterable.
bool is_integer_format(Format format) {
    switch (format) {
    case Format::r32g32b32a32_uint:
    case Format::r32g32b32a32_sint:
    case Format::r16g16b16a16_uint:
    case Format::r16g16b16a16_sint:
    case Format::r32g32_uint:
    case Format::r32g32_sint:
    case Format::r10g10b10a2_uint:
    case Format::r8g8b8a8_uint:
    case Format::r8g8b8a8_sint:
    case Format::r16g16_uint:
    case Format::r16g16_sint:
    case Format::r32_uint:
    case Format::r32_sint:
    case Format::r8g8_uint:
    case Format::r8g8_sint:
    case Format::r16_uint:
    case Format::r16_sint:
    case Format::r8_uint:
    case Format::r8_sint: return true;
    default: return false;
    }
}

std::uint32_t mip_width(const TextureDesc& desc, std::uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
    // before the shift. Below that the size is clamped: a width of 5 gives 5, 2, 1 and then 1 for
    // every further level.
    return level >= 32 ? 1u : std::max(desc.width >> level, 1u);
}

std::uint32_t mip_height(const TextureDesc& desc, std::uint32_t level) {
    return level >= 32 ? 1u : std::max(desc.height >> level, 1u);
}

std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    // The longer side decides the length of the chain. For 256 x 64, m goes from 256 to 1 in eight
    // halvings, so the result is 9; a size of 0 x 0 still gives 1.
    for (std::uint32_t m = std::max(width, height); m > 1; m >>= 1) ++levels;
    return levels;
}

void check_mip_levels(const TextureDesc& desc) {
    // An 8 x 8 texture may have 1 to 4 levels; 0 or 5 throws.
    if (desc.mip_levels == 0 || desc.mip_levels > full_mip_chain(desc.width, desc.height))
        throw std::invalid_argument("create_texture: " + desc.name + " cannot have " +
                                    std::to_string(desc.mip_levels) + " mip levels");
    // The message speaks of a target, but a texture with more than one sample ends here too,
    // whether or not render_target is set.
    if (desc.mip_levels > 1 && (desc.render_target || desc.samples != 1))
        throw std::invalid_argument("create_texture: the target " + desc.name + " has one mip level");
}

bool is_depth_format(Format format) {
    // r32_typeless is not a depth format here, although its texels are as large as those of
    // d32_float.
    return format == Format::d32_float || format == Format::d16_unorm;
}

bool is_vertex_format(Format format) {
    switch (format) {
    case Format::r32g32b32a32_float:
    case Format::r32g32b32_float:
    case Format::r32g32_float:
    case Format::r32_float:
    case Format::r8g8b8a8_unorm: return true;
    default: return false;
    }
}

}  // namespace qel::gpu
