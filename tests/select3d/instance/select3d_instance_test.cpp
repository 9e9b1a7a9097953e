// The program's 3D hero renderer as the run starts it: until then no
// renderer exists and nothing is the presenter's overlay texture source;
// started, one renderer is installed as both, its read-back beside the hub,
// however often it is started. A run without it installs nothing.
#include <gtest/gtest.h>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/select3d/instance/select3d_instance.h"
#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_renderer.h"

namespace qel::select3d {
namespace {

// One test: the renderer, once made, stays for the process.
TEST(ProgramHeroRenderer, InstallsOneRendererOnlyOnceTheRunStartsIt) {
    ProgramHeroRenderer heroes;
    no_hero_renderer().start();
    EXPECT_EQ(installed_renderer(), nullptr);
    EXPECT_EQ(gpu::overlay_texture_source(), nullptr);
    EXPECT_EQ(cpu_renderer(), nullptr);
    EXPECT_FALSE(renderer_available());

    heroes.start();
    Renderer* const made = installed_renderer();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(gpu::overlay_texture_source(), made);
    EXPECT_NE(cpu_renderer(), nullptr);
    EXPECT_TRUE(renderer_available());

    // Another start, of this link or another, keeps the one renderer.
    heroes.start();
    ProgramHeroRenderer().start();
    EXPECT_EQ(installed_renderer(), made);
    EXPECT_EQ(gpu::overlay_texture_source(), made);
}

}  // namespace
}  // namespace qel::select3d
