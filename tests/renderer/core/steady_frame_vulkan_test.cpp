// The renderer's steady frames on the Vulkan device (lavapipe where no GPU
// is present): after the first frames of a scene no frame makes a
// pipeline, shader module, descriptor-set layout or descriptor pool, and
// none writes the shader-resource heap's thousands of views again. A
// driver compiles or loads machine code for every pipeline it is given,
// and a CPU driver turns every texture descriptor written into work of its
// own, so either in every frame is a stutter in every frame.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

struct Picture {
    const char* name;
    void (*set)(RenderOptions&);
};

RenderOptions picture_options(const Picture& picture) {
    RenderOptions o = test::small_options(160, 120);
    o.sky = 0;
    o.auto_exposure = 0;
    // The pipelines are made as draws first need them, not all at start.
    o.prewarm = 0;
    picture.set(o);
    return o;
}

const Picture kPictures[] = {
    {"plain", [](RenderOptions&) {}},
    {"enhanced",
     [](RenderOptions& o) {
         o.sky = 2;
         o.auto_exposure = 1;
         o.color_grading = 1;
         o.living_fog = 1;
         o.god_rays = 1;
         o.contact_shadows = 1;
         o.water_quality = 3;
         o.special_fx = 2;
         o.rt_level = 3;
         o.rt_gi_level = 2;
     }},
};

// What a span of frames made and wrote.
gpu::VulkanCounts made_between(const gpu::VulkanCounts& a, const gpu::VulkanCounts& b) {
    gpu::VulkanCounts d;
    d.pipelines = b.pipelines - a.pipelines;
    d.shader_modules = b.shader_modules - a.shader_modules;
    d.set_layouts = b.set_layouts - a.set_layouts;
    d.descriptor_pools = b.descriptor_pools - a.descriptor_pools;
    d.descriptor_sets = b.descriptor_sets - a.descriptor_sets;
    d.descriptors = b.descriptors - a.descriptors;
    return d;
}

TEST(RendererSteadyFrameVulkan, FramesAfterTheFirstMakeNoPipelineAndRewriteNoHeap) {
    for (const Picture& picture : kPictures) {
        SCOPED_TRACE(picture.name);
        std::unique_ptr<gpu::Device> device;
        QEL_OPEN_VULKAN_OR_SKIP(device);
        test::CallerTargets caller(*device, 160, 120);
        SceneRenderer renderer(picture_options(picture), DeviceBinding{device.get()});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        const FrameRequest request = test::request_for(frame, test::plain_view());
        // The first frames may make what the scene needs.
        constexpr int kFirstFrames = 3, kSteadyFrames = 4;
        for (int i = 0; i < kFirstFrames; ++i) renderer.render(request, caller.views, nullptr);
        renderer.wait_for_gpu();
        const gpu::VulkanCounts before = gpu::vulkan_counts(*device);
        for (int i = 0; i < kSteadyFrames; ++i) {
            renderer.render(request, caller.views, nullptr);
            renderer.wait_for_gpu();
        }
        const gpu::VulkanCounts steady = made_between(before, gpu::vulkan_counts(*device));
        EXPECT_EQ(steady.pipelines, 0u);
        EXPECT_EQ(steady.shader_modules, 0u);
        EXPECT_EQ(steady.set_layouts, 0u);
        EXPECT_EQ(steady.descriptor_pools, 0u);
        // The frame's own bindings, not the heap's 16,416 views again.
        EXPECT_LT(steady.descriptors, 1000u * kSteadyFrames);
        EXPECT_EQ(renderer.stats().draws, 2u);
    }
}

}  // namespace
}  // namespace qel::scene_render
