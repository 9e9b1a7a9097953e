// The device checks of the ray-traced lighting against feature sets.
#include "runtime/rt/device_support.h"

#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::rt {
namespace {

// Gives the feature set that passes every check. The table below spoils one or more fields of a
// copy, so the expected reason follows from that change alone. The query flags are not set here:
// they keep their defaults, which have to count as success for the "everything" case to pass.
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
    // Applies the change to a fresh copy of full(), so no case can carry a field over into the
    // next.
    auto with = [](auto change) {
        DeviceFeatures f = full();
        change(f);
        return f;
    };
    // The checks run in the order ray tracing, shader model, binding tier, structure interface.
    // With shader model 0x60 and binding tier 1 both too low, the answer is kWhyShaderModel,
    // because that check already ends the search. A failed query counts as a missing feature even
    // though the level beside it keeps its passing value from full().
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
        // The text starts non-empty so that a supported set has to clear it; with an empty start,
        // a call that left the text alone would pass too.
        std::string why = "stale text";
        EXPECT_EQ(device_supported(&c.features, &why), c.why == nullptr);
        EXPECT_EQ(why, c.why == nullptr ? "" : c.why);
        // The reason pointer is optional, and leaving it out must not change the verdict.
        EXPECT_EQ(device_supported(&c.features, nullptr), c.why == nullptr);
    }
}

TEST(RtDeviceSupport, NoDeviceIsRefusedWithOrWithoutAReasonText) {
    std::string why;
    EXPECT_FALSE(device_supported(nullptr, &why));
    EXPECT_EQ(why, "no device");
    EXPECT_FALSE(device_supported(nullptr, nullptr));
}

// The tables compare with these constants by name, so they would follow a reworded text without
// failing. The literals here pin the wording itself.
TEST(RtDeviceSupport, ReasonTextsAreTheOnesUsersSee) {
    EXPECT_STREQ(kWhyNoInline, "the GPU or driver has no DXR 1.1 (inline ray tracing)");
    EXPECT_STREQ(kWhyShaderModel, "shader model 6.6 is not supported");
    EXPECT_STREQ(kWhyBindingTier, "resource binding tier 3 is not supported");
    EXPECT_STREQ(kWhyNoInterface, "no ID3D12Device5");
}

// The same four reasons are reached from the GPU layer's features: missing ray queries give
// kWhyNoInline, heap indexing stands in for the shader model, full binding for the binding tier
// and build commands for the structure interface.
TEST(RtDeviceSupport, AGpuLayerDeviceIsJudgedByTheFeaturesItOffers) {
    struct Case {
        const char* name;
        bool offer;
        gpu::RayTracingFeatures features;
        const char* why;
    };
    gpu::RayTracingFeatures all;
    all.acceleration_structures = all.ray_queries = all.heap_indexing = all.full_binding = all.build_commands = true;
    auto with = [&](auto change) {
        gpu::RayTracingFeatures f = all;
        change(f);
        return f;
    };
    // A non-empty query_error refuses the device although every flag is still set, and
    // ray_pipelines does not make up for missing ray queries.
    const Case cases[] = {
        {"nothing offered", false, {}, kWhyNoInline},
        {"everything", true, all, nullptr},
        {"pipelines without ray queries", true,
         with([](gpu::RayTracingFeatures& f) { f.ray_queries = false, f.ray_pipelines = true; }), kWhyNoInline},
        {"a failed query", true, with([](gpu::RayTracingFeatures& f) { f.query_error = "lost"; }), kWhyNoInline},
        {"no heap indexing", true, with([](gpu::RayTracingFeatures& f) { f.heap_indexing = false; }), kWhyShaderModel},
        {"no partly bound heaps", true, with([](gpu::RayTracingFeatures& f) { f.full_binding = false; }), kWhyBindingTier},
        {"no build commands", true, with([](gpu::RayTracingFeatures& f) { f.build_commands = false; }), kWhyNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device per case keeps one offer from reaching the next; with offer false the
        // features column goes unused.
        gpu::RecordingDevice device;
        if (c.offer) device.offer_ray_tracing(c.features);
        std::string why = "stale";
        EXPECT_EQ(device_supported(&device, &why), c.why == nullptr);
        EXPECT_EQ(why, c.why == nullptr ? "" : c.why);
    }
    // The cast gives the null pointer the GPU layer's device type, so this null goes through the
    // same overload as the cases above.
    EXPECT_FALSE(device_supported(static_cast<gpu::Device*>(nullptr), nullptr));
}

TEST(RtDeviceSupport, TheVulkanDeviceAnswersByItsFeatures) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    // The pointer is dereferenced below, so a null has to end the test here.
    ASSERT_NE(device->ray_tracing(), nullptr);
    const gpu::RayTracingFeatures f = device->ray_tracing_features();
    std::string why = "stale";
    const bool supported = device_supported(device.get(), &why);
    if (!f.acceleration_structures || !f.ray_queries) {
        // Without structures and ray queries the compute side builds no
        // structures, and the answer stops at the first check.
        EXPECT_FALSE(supported);
        EXPECT_EQ(why, kWhyNoInline);
        EXPECT_FALSE(device->ray_tracing()->features().build_commands);
        EXPECT_FALSE(f.build_commands);
        EXPECT_FALSE(features_of(*device).structure_interface);
        return;
    }
    // A device with them (Mesa 25's lavapipe among them) builds structures;
    // it passes unless a later check names what it lacks.
    EXPECT_TRUE(f.build_commands);
    EXPECT_TRUE(features_of(*device).structure_interface);
    // The text is empty exactly when the device is supported, whichever way the driver answers.
    EXPECT_EQ(supported, why.empty()) << why;
    if (device->info().cpu_implementation) {
        EXPECT_TRUE(supported) << "lavapipe with ray queries: " << why;
    }
}

}  // namespace
}  // namespace qel::rt
