/*
 * Runs FxRuntime on a recording device and checks the pool sizes picked by the settings, the ring
 * head, the flags kept per frame slot and the moment the simulation stops. The fixture's frame()
 * plays one whole frame: begin, add groups, simulate, report the particles as drawn, submit. It
 * alternates between slots 0 and 1, so a test can tell which slot's data to read afterwards. The
 * tests share one shader cache folder, which is deleted when the suite ends.
 */
#include "runtime/renderer/effects/gpu/fx_runtime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::effects {
namespace {

// Both statics are built on the first call, and the lambda prepares the folder before the cache is
// constructed on it. The process id keeps test programs that run at the same time out of each
// other's folder.
const gpu::ShaderCache& test_cache() {
    static const auto folder = std::filesystem::temp_directory_path() / ("fx_runtime_cache_" + std::to_string(::getpid()));
    static const gpu::ShaderCache cache = [] {
        gpu::prepare_private_folder(folder);
        return gpu::ShaderCache(folder);
    }();
    return cache;
}

// Reports every variable as unset, so the machine's own environment cannot change the settings
// under test.
EnvReader no_env() {
    return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

class FxRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev.offer_ray_tracing({});
        in.heap = dev.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(*test_cache().folder()); }

    // One frame at time t with `groups` groups of `count` each; whether the
    // simulation ran.
    bool frame(float t, int groups, std::uint32_t count = 1) {
        rt.begin_frame({t, 0}, slot_);
        for (int i = 0; i < groups; ++i) {
            const float p[3] = {}, c[3] = {1, 1, 1};
            rt.frame.group(FxKind::smoke, p, 1, p, 0, c, 0, 1, 1, 1, count, 1);
        }
        auto list = dev.create_command_list();
        FxConstants k{};
        // Must follow begin_frame, which works out dt for this frame.
        k.tm[3] = rt.frame.dt;
        const bool ran = rt.simulate_particles(*list, slot_, k);
        if (ran) rt.particles_drawn(*list, slot_);
        list->close();
        dev.execute(*list);
        // Flips even when nothing ran, so after a call the slot just used is slot_ ^ 1.
        slot_ ^= 1;
        return ran;
    }

    gpu::RecordingDevice dev;
    FxInitInput in;
    FxRuntime rt;
    std::uint32_t slot_ = 0;
};

TEST_F(FxRuntimeTest, LevelsChooseThePoolAndFailuresLeaveEffectsOff) {
    EXPECT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    EXPECT_EQ(rt.gpu, nullptr) << "every effect off";

    in.weather_level = 1;
    EXPECT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    ASSERT_NE(rt.gpu, nullptr);
    EXPECT_EQ(rt.gpu->pool_size(), 12288u);
    EXPECT_EQ(rt.decals.capacity(), 64u);

    in.decals_level = 2;
    rt.init(&dev, test_cache(), in, no_env());
    EXPECT_EQ(rt.decals.capacity(), 192u);

    FxRuntime failing;
    dev.refuse_named("fx pool");
    testing::internal::CaptureStderr();
    const std::string why = failing.init(&dev, test_cache(), in, no_env());
    const std::string printed = testing::internal::GetCapturedStderr();
    dev.refuse_named("");
    EXPECT_EQ(failing.gpu, nullptr);
    EXPECT_NE(why.find("fx pool"), std::string::npos) << why;
    EXPECT_NE(printed.find("scene renderer: GPU effects not available: gpu fx: fx pool"), std::string::npos) << printed;
    // decals_level is still 2, which gave rt 192 above; after the failed init the decal pool has
    // 64 places instead.
    EXPECT_EQ(failing.decals.capacity(), 64u);
}

TEST_F(FxRuntimeTest, RequestsBeyondThePoolMakeAFullTurnOfTheRing) {
    in.fx_level = 2;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    ASSERT_EQ(rt.gpu->pool_size(), 24576u);
    frame(1, 3);  // 3 particles
    EXPECT_EQ(rt.ring_head, 3u);
    frame(1.02f, 30, 1000);  // 30,000 requested
    // The advance is capped at the pool size, so 3 + 24,576 wraps back to 3. Uncapped, 30,003
    // would wrap to 5,427. The group firsts below stay uncapped: 29 groups of 1,000 put the last
    // one at 29,000.
    EXPECT_EQ(rt.ring_head, 3u) << "a full turn";
    FxConstants written;
    std::memcpy(&written, rt.gpu->slot(1).constants_bytes, sizeof written);
    EXPECT_EQ(written.cnt[2], 24576u);
    EXPECT_EQ(rt.frame.groups[29].kcfs[2], 29000u) << "firsts from the prefix sums";
    EXPECT_EQ(rt.pass_flags[1], 1u);
}

TEST_F(FxRuntimeTest, ThePoolRunsOnForSevenAndAHalfSecondsAfterTheLastGroup) {
    in.fx_level = 1;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    EXPECT_TRUE(frame(10, 0)) << "the first frame clears the pool";
    EXPECT_TRUE(frame(10.05f, 1));
    float t = 10.05f;
    bool ran = true;
    int frames = 0;
    // The bound of 400 frames, 20 seconds of effect time, ends the loop if the simulation never
    // stops.
    while (ran && frames < 400) {
        t += 0.05f;
        ran = frame(t, 0);
        ++frames;
    }
    EXPECT_FALSE(ran);
    // Time moves in steps of 0.05, so the stop can be seen up to one step off 7.5; the extra 0.001
    // covers float rounding.
    EXPECT_NEAR(t - 10.05f, 7.5f, 0.051f);
    EXPECT_EQ(rt.pass_flags[(slot_ ^ 1) & 1], 0u);
    EXPECT_TRUE(frame(t + 0.05f, 1)) << "a new group starts it again";
}

}  // namespace
}  // namespace qel::effects
