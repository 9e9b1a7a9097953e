// The device checks of the ray-traced lighting, first failure wins.
#include "runtime/rt/device_support.h"

namespace qel::rt {

namespace {

// Null is tested first because the later checks dereference `d`. A failed query decides before its
// value is compared, so whatever the value field holds then has no effect.
const char* first_failure(const DeviceFeatures* d) {
    if (d == nullptr) return kWhyNoDevice;
    if (!d->raytracing_query_ok || d->raytracing_tier < DeviceFeatures::kTier1_1) return kWhyNoInline;
    if (!d->shader_model_query_ok || d->shader_model < DeviceFeatures::kShaderModel6_6) return kWhyShaderModel;
    if (!d->binding_query_ok || d->binding_tier < DeviceFeatures::kBindingTier3) return kWhyBindingTier;
    if (!d->structure_interface) return kWhyNoInterface;
    return nullptr;
}

}  // namespace

bool device_supported(const DeviceFeatures* device, std::string* why) {
    const char* failure = first_failure(device);
    if (why != nullptr) {
        if (failure != nullptr)
            *why = failure;
        else
            why->clear();
    }
    return failure == nullptr;
}

DeviceFeatures features_of(gpu::Device& device) {
    const gpu::RayTracingFeatures f = device.ray_tracing_features();
    DeviceFeatures d;
    // One error text stands for all three queries, so any query error on an existing device is
    // reported as kWhyNoInline, the first of the checks that sees it.
    const bool queried = f.query_error.empty();
    d.raytracing_query_ok = queried;
    // Ray queries win over pipelines, and acceleration structures with neither count as 0. Tier
    // 1.0 is told apart from none, yet both fail the check against 11.
    d.raytracing_tier = f.acceleration_structures && f.ray_queries ? DeviceFeatures::kTier1_1
                        : f.acceleration_structures && f.ray_pipelines ? DeviceFeatures::kTier1_0
                                                                       : 0;
    d.shader_model_query_ok = queried;
    // 0x65 only means "below 6.6" and the 2 further down only "below tier 3"; neither is a level
    // read from the device.
    d.shader_model = f.heap_indexing ? DeviceFeatures::kShaderModel6_6 : 0x65;
    d.binding_query_ok = queried;
    d.binding_tier = f.full_binding ? DeviceFeatures::kBindingTier3 : 2;
    d.structure_interface = f.build_commands && device.ray_tracing() != nullptr;
    return d;
}

bool device_supported(gpu::Device* device, std::string* why) {
    // The cast selects the DeviceFeatures overload, which reports kWhyNoDevice; passing `device`
    // itself would call this function again without end.
    if (device == nullptr) return device_supported(static_cast<const DeviceFeatures*>(nullptr), why);
    const DeviceFeatures d = features_of(*device);
    return device_supported(&d, why);
}

}  // namespace qel::rt
