// GPU device layer vocabulary: formats, resource states, handles and the
// descriptions from which resources, root signatures and pipelines are made.
// Formats and states keep their Direct3D 12 numbers, so records that carry
// them (pictures, frame inputs) mean the same on every back end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::gpu {

// DXGI_FORMAT numbers.
enum class Format : std::uint32_t {
    unknown = 0,
    r32g32b32a32_float = 2,
    r32g32b32a32_uint = 3,
    r32g32b32a32_sint = 4,
    r32g32b32_float = 6,
    r16g16b16a16_float = 10,
    r16g16b16a16_uint = 12,
    r16g16b16a16_sint = 14,
    r32g32_float = 16,
    r32g32_uint = 17,
    r32g32_sint = 18,
    r10g10b10a2_unorm = 24,
    r10g10b10a2_uint = 25,
    r11g11b10_float = 26,
    r8g8b8a8_unorm = 28,
    r8g8b8a8_unorm_srgb = 29,
    r8g8b8a8_uint = 30,
    r8g8b8a8_sint = 32,
    r16g16_float = 34,
    r16g16_uint = 36,
    r16g16_sint = 38,
    r32_typeless = 39,
    d32_float = 40,
    r32_float = 41,
    r32_uint = 42,
    r32_sint = 43,
    r8g8_unorm = 49,
    r8g8_uint = 50,
    r8g8_sint = 52,
    r16_float = 54,
    d16_unorm = 55,
    r16_uint = 57,
    r16_sint = 59,
    r8_unorm = 61,
    r8_uint = 62,
    r8_sint = 64,
    b8g8r8a8_unorm = 87,
};
// Bytes of one texel or vertex element; 0 for unknown.
std::uint32_t bytes_per_texel(Format format);
// A depth texture written into a shader-resource heap is read by shaders
// as one float channel (Direct3D's R32_FLOAT view of a typeless D32).
bool is_depth_format(Format format);
// Formats whose texels are whole numbers (shaders write and read them as
// unsigned or signed integers, and sample them without filtering).
bool is_integer_format(Format format);
// The formats a vertex input may have: one to four 32-bit floats, or four
// bytes read as 0..1.
bool is_vertex_format(Format format);

// D3D12_RESOURCE_STATES bits; a resource's state is a combination of them.
using ResourceStates = std::uint32_t;
namespace state {
constexpr ResourceStates common = 0;
constexpr ResourceStates present = 0;
constexpr ResourceStates vertex_and_constant_buffer = 0x1;
constexpr ResourceStates index_buffer = 0x2;
constexpr ResourceStates render_target = 0x4;
constexpr ResourceStates unordered_access = 0x8;
constexpr ResourceStates depth_write = 0x10;
constexpr ResourceStates depth_read = 0x20;
constexpr ResourceStates non_pixel_shader_resource = 0x40;
constexpr ResourceStates pixel_shader_resource = 0x80;
constexpr ResourceStates copy_dest = 0x400;
constexpr ResourceStates copy_source = 0x800;
constexpr ResourceStates resolve_dest = 0x1000;
constexpr ResourceStates resolve_source = 0x2000;
constexpr ResourceStates generic_read = 0xAC3;
// A buffer that holds acceleration structures stays in this state.
constexpr ResourceStates raytracing_acceleration_structure = 0x400000;
}  // namespace state

// Handles name objects that a Device owns; 0 is the null handle. Buffers
// and textures share one kind of handle, as Direct3D resources do.
template <class Tag>
struct Handle {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Handle a, Handle b) { return a.id == b.id; }
};
using Resource = Handle<struct ResourceTag>;
using DescriptorHeap = Handle<struct DescriptorHeapTag>;
using RootSignature = Handle<struct RootSignatureTag>;
using Pipeline = Handle<struct PipelineTag>;
using Fence = Handle<struct FenceTag>;
using QueryHeap = Handle<struct QueryHeapTag>;

// Where a buffer's memory lives: GPU-only, CPU-written (persistently
// mappable) or CPU-read.
enum class HeapType : std::uint8_t { gpu, upload, readback };

struct BufferDesc {
    std::uint64_t size = 0;
    HeapType heap = HeapType::gpu;
    ResourceStates initial = state::common;
    std::string name;  // for messages and recordings
    bool unordered_access = false;  // shaders may write it (GPU buffers only)
};

struct TextureDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Format format = Format::r8g8b8a8_unorm;
    bool render_target = false;  // may be drawn into (colour, or depth for depth formats)
    ResourceStates initial = state::common;
    std::string name;
    // Samples per texel (Device::supports_samples). A multisampled texture
    // is drawn, cleared, sampled and resolved, but never copied.
    std::uint32_t samples = 1;
    // Mip levels, each half the size of the one before (rounded down, at
    // least 1). Only sampled one-sample textures have more than one; shaders
    // sample every level, copies fill one level at a time.
    std::uint32_t mip_levels = 1;
    bool unordered_access = false;  // shaders may write it through unordered-access views
};

// The size of mip level `level` of a texture.
std::uint32_t mip_width(const TextureDesc& desc, std::uint32_t level);
std::uint32_t mip_height(const TextureDesc& desc, std::uint32_t level);
// The levels of a full chain down to 1 x 1.
std::uint32_t full_mip_chain(std::uint32_t width, std::uint32_t height);
// Throws std::invalid_argument when `desc` asks for mip levels it cannot
// have: none, more than its full chain, or several on a render target or a
// multisampled texture.
void check_mip_levels(const TextureDesc& desc);

enum class DescriptorKind : std::uint8_t { shader_resource, render_target, depth };

}  // namespace qel::gpu
