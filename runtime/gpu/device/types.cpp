// Format facts of the GPU device layer.
#include "runtime/gpu/device/types.h"

namespace qel::gpu {

std::uint32_t bytes_per_texel(Format format) {
    switch (format) {
    case Format::r32g32b32a32_float: return 16;
    case Format::r32g32b32_float: return 12;
    case Format::r16g16b16a16_float: return 8;
    case Format::r32g32_float: return 8;
    case Format::r32g32_uint: return 8;
    case Format::r10g10b10a2_unorm: return 4;
    case Format::r11g11b10_float: return 4;
    case Format::r16g16_float: return 4;
    case Format::r32_float: return 4;
    case Format::r32_uint: return 4;
    case Format::r32_typeless: return 4;
    case Format::r8_unorm: return 1;
    case Format::r8g8b8a8_unorm: return 4;
    case Format::b8g8r8a8_unorm: return 4;
    case Format::d32_float: return 4;
    case Format::d16_unorm: return 2;
    case Format::unknown: break;
    }
    return 0;
}

bool is_depth_format(Format format) {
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
