// The device checks of the ray-traced lighting, first failure wins.
#include "runtime/rt/device_support.h"

namespace qel::rt {

namespace {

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

}  // namespace qel::rt
