// Root signatures and their binding layout. A root signature lists what a
// pipeline's shaders read: constant buffers (bN), shader resources (tN),
// unordered-access views (uN) and static samplers (sN). Every back end
// binds them by one rule: constant buffers in set 0, shader resources in
// set 1, samplers in set 2, unordered-access views in set 3, each at the
// binding that equals its register number. A table may sit in another
// register space and may be read as one array of views indexed in the
// shader (`Texture2D t[] : register(t8, space1)`); the HLSL compiler
// places a register by its name alone, whatever its space, so one
// register name serves one range of one root signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/types.h"

namespace qel::gpu {

enum class Visibility : std::uint8_t { all, vertex, pixel };

struct RootParameter {
    enum class Kind : std::uint8_t {
        constant_buffer,  // a root constant-buffer view at register bN
        constants,        // `count` 32-bit root constants at register bN
        table,            // a table of `count` shader-resource views from tN on
        shader_resource,  // a root shader-resource view (structured buffer) at tN
    };
    // What the views of a table are: textures, or buffers (raw and
    // structured views). A back end whose descriptors are typed (Vulkan)
    // needs to know; the heap slots a table names must hold views of it.
    enum class Views : std::uint8_t { textures, buffers };
    Kind kind = Kind::constant_buffer;
    std::uint32_t reg = 0;
    std::uint32_t count = 1;
    Visibility visibility = Visibility::all;
    Views views = Views::textures;  // tables only
    // Tables only: unordered-access views that shaders write, at uN.
    bool unordered = false;
    // Root shader-resource views only: the view is an acceleration
    // structure (its buffer and offset), which shaders trace rays through.
    bool structure = false;
    // Tables only: the register space of the range.
    std::uint32_t space = 0;
    // Tables only: shaders read the range as one array of views declared at
    // its first register and indexed at run time, not one register each. A
    // table of kUnboundedCount views is always read so.
    bool indexed = false;
};

// A table's count that reaches from the slot it is bound to to the end of
// the descriptor heap (Direct3D's unbounded range). Back ends bind such a
// table only where the device indexes descriptor arrays of any length
// with slots left empty.
constexpr std::uint32_t kUnboundedCount = 0xFFFFFFFFu;

// Whether shaders read the table `p` as one array.
inline bool reads_as_array(const RootParameter& p) {
    return p.kind == RootParameter::Kind::table && (p.indexed || p.count == kUnboundedCount);
}

enum class Filter : std::uint8_t { point, linear };
// clamp repeats the edge texel; border reads transparent black outside the
// texture; mirror repeats it mirrored every other time.
enum class AddressMode : std::uint8_t { clamp, wrap, border, mirror };

struct StaticSampler {
    std::uint32_t reg = 0;
    Filter filter = Filter::point;
    AddressMode address = AddressMode::clamp;  // of every axis unless given below
    Visibility visibility = Visibility::pixel;
    // The V and W axes where they differ from `address` (U).
    std::optional<AddressMode> address_v = std::nullopt, address_w = std::nullopt;
    // With Filter::linear: the nearest mip level instead of a blend of two.
    bool point_mips = false;
    // 2 to 16: anisotropic filtering of up to that many samples, where the
    // device offers it (linear filtering otherwise).
    std::uint32_t max_anisotropy = 1;
};

struct RootSignatureDesc {
    std::vector<RootParameter> parameters;
    std::vector<StaticSampler> samplers;
    bool input_layout = false;  // the input assembler reads vertex buffers
};

constexpr std::uint32_t kConstantSet = 0;
constexpr std::uint32_t kResourceSet = 1;
constexpr std::uint32_t kSamplerSet = 2;
constexpr std::uint32_t kUnorderedSet = 3;
// Unbounded tables are views of the heap: every one of a kind shares
// binding 0 of its own set (they must be bound to one slot): textures,
// unordered-access textures, and buffers (read-only or not).
constexpr std::uint32_t kHeapTextureSet = 4;
constexpr std::uint32_t kHeapUnorderedSet = 5;
constexpr std::uint32_t kHeapBufferSet = 6;
constexpr std::uint32_t kSetCount = 7;

// One register of a root signature and where a back end binds it.
struct RegisterBinding {
    char register_class = 'b';  // 'b', 't', 'u' or 's'
    std::uint32_t reg = 0;
    std::uint32_t set = 0;
    std::uint32_t binding = 0;
    int parameter = -1;  // root parameter index; -1 for a static sampler
    Visibility visibility = Visibility::all;
    std::uint32_t space = 0;
    // The views at this binding: 1, or an indexed table's count (which may
    // be kUnboundedCount).
    std::uint32_t count = 1;
    std::string name() const;  // "b0", "t2", "u1", "s1": what the shader compiler matches
};

// Throws std::invalid_argument when two entries claim one register name
// (in one space or in two), a count is 0, a register number passes 63, an
// indexed range of a space covers another register of its class there, or
// a field of tables is given to another kind of parameter.
void validate_root_signature(const RootSignatureDesc& desc);

// Every register of `desc` with its set and binding, in parameter order and
// then the samplers; table ranges give one entry per register, indexed
// tables one entry at their first register for the whole array.
std::vector<RegisterBinding> binding_layout(const RootSignatureDesc& desc);

}  // namespace qel::gpu
