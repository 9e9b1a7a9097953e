// Arrays of descriptors on Vulkan: the indexed tables of a root signature
// (a range of the descriptor heap that shaders read as one array). What an
// adapter offers for them, why a shader's arrays cannot be bound on it,
// where a module declares arrays, and the module changes that bind them:
// an array over an unbounded table becomes a runtime array, and where the
// device indexes arrays non-uniformly every element a shader reaches is
// marked non-uniform (the HLSL front end has no NonUniformResourceIndex, so
// the back end cannot tell which indices vary and takes none as uniform).
// Plain data; the device and its lists use it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::gpu::vulkan {

// The adapter's features for descriptor arrays: dynamic indexing (Vulkan
// 1.0) and descriptor indexing (Vulkan 1.2).
struct DescriptorIndexingOffer {
    bool sampled_dynamic = false;         // shaderSampledImageArrayDynamicIndexing
    bool storage_image_dynamic = false;   // shaderStorageImageArrayDynamicIndexing
    bool storage_buffer_dynamic = false;  // shaderStorageBufferArrayDynamicIndexing
    bool runtime_array = false;           // runtimeDescriptorArray
    bool partially_bound = false;         // descriptorBindingPartiallyBound
    bool variable_count = false;          // descriptorBindingVariableDescriptorCount
    bool sampled_non_uniform = false;     // shaderSampledImageArrayNonUniformIndexing
    bool storage_image_non_uniform = false;
    bool storage_buffer_non_uniform = false;
};

// Arrays of any length over the heap with slots left empty, indexed
// non-uniformly: what a shader that indexes the descriptor heap directly
// needs.
bool indexes_heap(const DescriptorIndexingOffer& o);
// Every kind of array may be indexed non-uniformly.
bool indexes_non_uniformly(const DescriptorIndexingOffer& o);

enum class ArrayKind : std::uint8_t { sampled_image, storage_image, storage_buffer };
const char* array_kind_name(ArrayKind kind);

// Why an array of `kind` cannot be bound on an adapter offering `o`, or
// empty when it can: an unbounded array needs `indexes_heap`, an array
// indexed at run time needs dynamic indexing of its kind. The text names
// the missing features.
std::string array_refusal(const DescriptorIndexingOffer& o, ArrayKind kind, bool unbounded, bool dynamic);

// One array of descriptors a SPIR-V module declares.
struct SpirvArray {
    std::uint32_t set = 0, binding = 0;
    std::uint32_t length = 0;  // 0: a runtime array
    ArrayKind kind = ArrayKind::sampled_image;
    bool dynamic = false;      // some element is reached through an index that is no constant
};
std::vector<SpirvArray> spirv_arrays(const std::vector<std::uint8_t>& bytes);

// `words` with every array at one of the `unbounded` {set, binding} made a
// runtime array, and with `non_uniform` every value reached through an
// array element decorated NonUniform, with the capabilities and the
// extension that asks for.
std::vector<std::uint32_t> bind_heap_arrays(std::vector<std::uint32_t> words,
                                            const std::vector<std::pair<std::uint32_t, std::uint32_t>>& unbounded,
                                            bool non_uniform);

}  // namespace qel::gpu::vulkan
