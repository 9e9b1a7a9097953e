// Whether a device can run the ray-traced lighting, and why not. The
// lighting needs inline ray tracing (ray queries from compute and pixel
// shaders over acceleration structures), shaders that index the descriptor
// heap directly, the top resource-binding tier and the device interface
// that builds acceleration structures. A device describes what it has as a
// DeviceFeatures; the checks run in a fixed order and the first failure
// names its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"

namespace qel::rt {

struct DeviceFeatures {
    // Ray-tracing tier: 0 none, 10 tier 1.0 (pipelines only), 11 tier 1.1
    // (inline ray queries).
    static constexpr int kTier1_0 = 10;
    static constexpr int kTier1_1 = 11;
    // Shader model as 0xMm (0x66 = 6.6).
    static constexpr int kShaderModel6_6 = 0x66;
    static constexpr int kBindingTier3 = 3;

    // Each query may fail outright; a failed query counts as "too low".
    bool raytracing_query_ok = true;
    int raytracing_tier = 0;
    bool shader_model_query_ok = true;
    int shader_model = 0;
    bool binding_query_ok = true;
    int binding_tier = 0;
    // The device exposes the interface that builds acceleration structures.
    bool structure_interface = false;
};

// The reason texts, in check order.
inline constexpr const char* kWhyNoDevice = "no device";
inline constexpr const char* kWhyNoInline = "the GPU or driver has no DXR 1.1 (inline ray tracing)";
inline constexpr const char* kWhyShaderModel = "shader model 6.6 is not supported";
inline constexpr const char* kWhyBindingTier = "resource binding tier 3 is not supported";
inline constexpr const char* kWhyNoInterface = "no ID3D12Device5";

// True when `device` (may be null: no device) can run the ray-traced
// lighting. `why` (may be null) receives the reason for false and is
// emptied on true. Never throws.
bool device_supported(const DeviceFeatures* device, std::string* why);

// What a GPU-layer device offers, in these terms: ray queries with
// acceleration structures are tier 1.1, a ray-tracing pipeline without
// ray queries tier 1.0; heap-indexed shaders stand for shader model 6.6,
// partly bound heaps for binding tier 3, and a ray-tracing side with its
// build commands for the structure interface.
DeviceFeatures features_of(gpu::Device& device);

// device_supported over a GPU-layer device (may be null).
bool device_supported(gpu::Device* device, std::string* why);
// No device at all: false with "no device".
inline bool device_supported(std::nullptr_t, std::string* why) {
    return device_supported(static_cast<const DeviceFeatures*>(nullptr), why);
}

}  // namespace qel::rt
