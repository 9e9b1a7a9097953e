// The volume and fog are traced only on a device that passes the
// ray-tracing checks and has a traced volume; otherwise the screen-space
// passes draw them, with the reason.
#include "runtime/renderer/atmosphere/gpu/volume_path.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

struct NullTraced : TracedVolume {
    void execute(gpu::CommandList&, const VolumeParams&, const TracedScene&) override {}
    void execute_fog(gpu::CommandList&, const VolumeParams&, const FogParams&, const TracedScene&) override {}
};

TEST(VolumePath, TracedOnlyWithRayTracingAndATracedVolume) {
    NullTraced traced;
    qel::rt::DeviceFeatures full;
    full.raytracing_tier = qel::rt::DeviceFeatures::kTier1_1;
    full.shader_model = qel::rt::DeviceFeatures::kShaderModel6_6;
    full.binding_tier = qel::rt::DeviceFeatures::kBindingTier3;
    full.structure_interface = true;
    qel::rt::DeviceFeatures none;  // a CPU Vulkan device: no ray queries

    const VolumePathChoice absent = choose_volume_path(nullptr, &traced);
    EXPECT_EQ(absent.path, VolumePath::screen_space);
    EXPECT_EQ(absent.why, qel::rt::kWhyNoDevice);
    const VolumePathChoice cpu = choose_volume_path(&none, &traced);
    EXPECT_EQ(cpu.path, VolumePath::screen_space);
    EXPECT_EQ(cpu.why, qel::rt::kWhyNoInline);
    const VolumePathChoice unbuilt = choose_volume_path(&full, nullptr);
    EXPECT_EQ(unbuilt.path, VolumePath::screen_space);
    EXPECT_EQ(unbuilt.why, "no traced volume");
    const VolumePathChoice ok = choose_volume_path(&full, &traced);
    EXPECT_EQ(ok.path, VolumePath::traced);
    EXPECT_TRUE(ok.why.empty());
}

}  // namespace
}  // namespace qel::atmosphere
