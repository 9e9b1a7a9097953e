// A renderer built while the program closes (on a CPU device a renderer's
// pipelines take the driver a minute, and the close stops the builds): the
// close refuses every compile after it and the build ends, but none of the
// renderer's features says it is not available for that refusal. The GPU
// effects said "GPU effects not available: the program is closing; no more
// pipelines are built" at every close of a run whose renderer was still
// being built, and each feature made after the stop would have said the
// same of itself.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

// What building a renderer of `options` said on the standard error, and
// whether the build ended with a renderer.
struct Built {
    std::string said;
    bool made = false;
};

Built build(gpu::Device& device, const RenderOptions& options) {
    Built b;
    ::testing::internal::CaptureStderr();
    try {
        SceneRenderer renderer(options, DeviceBinding{&device});
        renderer.wait_for_gpu();
        b.made = true;
    } catch (const std::exception&) {
        b.made = false;
    }
    b.said = ::testing::internal::GetCapturedStderr();
    return b;
}

// The lines of `text` that say something is not available, or that carry
// the close's refusal.
std::string failure_lines(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("not available") != std::string::npos || line.find("the program is closing") != std::string::npos)
            out += line + "\n";
    return out;
}

TEST(RendererBuildAtTheClose, NoFeatureSaysItIsUnavailableForTheClosesRefusal) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    gpu::resume_pipeline_builds();
    // The features that build their own passes: the GPU effects and their
    // decals, the special effects, contact shadows, living fog, the colour
    // grade, auto exposure, the sky, weather and interactive surfaces.
    RenderOptions o = test::small_options();
    o.prewarm = 0;
    o.gpu_fx = 1;
    o.decals = 1;
    o.special_fx = 1;
    o.contact_shadows = 1;
    o.living_fog = 1;
    o.color_grading = 1;
    o.auto_exposure = 1;
    o.sky = 1;
    o.weather = 1;
    o.interactive_surfaces = 1;
    // Built once as in play: the shaders reach the shared cache, so that the
    // build at the close finds them there and each feature goes on to make
    // its pipelines, which the close refuses.
    const Built open = build(*device, o);
    ASSERT_TRUE(open.made) << open.said;
    gpu::stop_pipeline_builds();
    const Built closing = build(*device, o);
    gpu::resume_pipeline_builds();
    EXPECT_FALSE(closing.made) << "the close refused the build's pipelines";
    EXPECT_EQ(failure_lines(closing.said), failure_lines(open.said))
        << "only what is not available in play as well\n"
        << closing.said;
}

}  // namespace
}  // namespace qel::scene_render
