// The device checks of the ray-traced lighting against feature sets.
#include "runtime/rt/device_support.h"

#include <gtest/gtest.h>

namespace qel::rt {
namespace {

DeviceFeatures full() {
    DeviceFeatures f;
    f.raytracing_tier = DeviceFeatures::kTier1_1;
    f.shader_model = DeviceFeatures::kShaderModel6_6;
    f.binding_tier = DeviceFeatures::kBindingTier3;
    f.structure_interface = true;
    return f;
}

TEST(RtDeviceSupport, FeatureSetsFailAtTheirFirstMissingFeature) {
    struct Case {
        const char* name;
        DeviceFeatures features;
        const char* why;  // null: supported
    };
    auto with = [](auto change) {
        DeviceFeatures f = full();
        change(f);
        return f;
    };
    const Case cases[] = {
        {"everything", full(), nullptr},
        {"newer than needed", with([](DeviceFeatures& f) { f.raytracing_tier = 12, f.shader_model = 0x68, f.binding_tier = 4; }), nullptr},
        {"no ray tracing", with([](DeviceFeatures& f) { f.raytracing_tier = 0; }), kWhyNoInline},
        // Tier 1.0 has pipelines but no ray queries, even with shader model 6.6.
        {"tier 1.0", with([](DeviceFeatures& f) { f.raytracing_tier = DeviceFeatures::kTier1_0; }), kWhyNoInline},
        {"tier query failed", with([](DeviceFeatures& f) { f.raytracing_query_ok = false; }), kWhyNoInline},
        {"shader model 6.5", with([](DeviceFeatures& f) { f.shader_model = 0x65; }), kWhyShaderModel},
        {"shader model query failed", with([](DeviceFeatures& f) { f.shader_model_query_ok = false; }), kWhyShaderModel},
        {"binding tier 2", with([](DeviceFeatures& f) { f.binding_tier = 2; }), kWhyBindingTier},
        {"binding query failed", with([](DeviceFeatures& f) { f.binding_query_ok = false; }), kWhyBindingTier},
        {"no structure interface", with([](DeviceFeatures& f) { f.structure_interface = false; }), kWhyNoInterface},
        // Order: the earliest failing check names the reason.
        {"all missing", DeviceFeatures{}, kWhyNoInline},
        {"old shader model and tier", with([](DeviceFeatures& f) { f.shader_model = 0x60, f.binding_tier = 1; }), kWhyShaderModel},
        {"tier 2 and no interface", with([](DeviceFeatures& f) { f.binding_tier = 2, f.structure_interface = false; }), kWhyBindingTier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why = "stale text";
        EXPECT_EQ(device_supported(&c.features, &why), c.why == nullptr);
        EXPECT_EQ(why, c.why == nullptr ? "" : c.why);
        EXPECT_EQ(device_supported(&c.features, nullptr), c.why == nullptr);
    }
}

TEST(RtDeviceSupport, NoDeviceIsRefusedWithOrWithoutAReasonText) {
    std::string why;
    EXPECT_FALSE(device_supported(nullptr, &why));
    EXPECT_EQ(why, "no device");
    EXPECT_FALSE(device_supported(nullptr, nullptr));
}

TEST(RtDeviceSupport, ReasonTextsAreTheOnesUsersSee) {
    EXPECT_STREQ(kWhyNoInline, "the GPU or driver has no DXR 1.1 (inline ray tracing)");
    EXPECT_STREQ(kWhyShaderModel, "shader model 6.6 is not supported");
    EXPECT_STREQ(kWhyBindingTier, "resource binding tier 3 is not supported");
    EXPECT_STREQ(kWhyNoInterface, "no ID3D12Device5");
}

}  // namespace
}  // namespace qel::rt
