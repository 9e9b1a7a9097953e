/*
 * Runs the effect runtime through whole frames on a recording device and checks which passes ran,
 * what they recorded and what was kept for each frame slot. A frame starts with begin_frame, takes
 * in groups, then records simulation, drawing or stamps into a command list that is closed and
 * executed. The fixture's frame helper alternates between two slots, so a check has to read the
 * slot its frame used. Failures are provoked by naming an object the device must refuse. The suite
 * shares one shader cache folder, removed when the suite ends.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_runtime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/recording/recording_device.h"
#include "tests/renderer/effects/remade_game_effects/gpu/program_shader_cache.h"

namespace qel::effects {
namespace {

// TearDownTestSuite dereferences folder(), so the cache returned here must be one that has a
// folder on disk.
const gpu::ShaderCache& test_cache() { return test::program_shader_cache("fx_runtime_cache"); }

// Answers every name with nullopt, so init works from the levels in its input alone and a variable
// set on the test machine cannot change a result.
EnvReader no_env() {
    return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

class FxRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The particle simulation needs compute, which the recording device has only after this
        // offer; without it a GPU object with particles throws.
        dev.offer_ray_tracing({});
        // The tests that draw fill slots 0 to 2 with a depth texture.
        in.heap = dev.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(*test_cache().folder()); }

    // One frame at time t with `groups` groups of `count` each; whether the
    // simulation ran.
    bool frame(float t, int groups, std::uint32_t count = 1) {
        rt.begin_frame({t, 0}, slot_);
        // Groups go in after begin_frame and before simulate_particles, which takes its spawn
        // requests from rt.frame; a group added later would miss this frame's simulation.
        for (int i = 0; i < groups; ++i) {
            const float p[3] = {}, c[3] = {1, 1, 1};
            rt.frame.group(FxKind::smoke, p, 1, p, 0, c, 0, 1, 1, 1, count, 1);
        }
        auto list = dev.create_command_list();
        FxConstants k{};
        // tm[3] carries the step length. With a zero step, no groups and no clear there would be
        // nothing to simulate.
        k.tm[3] = rt.frame.dt;
        const bool ran = rt.simulate_particles(*list, slot_, k);
        if (ran) rt.particles_drawn(*list, slot_);
        list->close();
        dev.execute(*list);
        // Slots alternate 0, 1, 0, so after this line slot_ names the next frame's slot and slot_
        // ^ 1 the one just recorded.
        slot_ ^= 1;
        return ran;
    }

    gpu::RecordingDevice dev;
    FxInitInput in;
    FxRuntime rt;
    std::uint32_t slot_ = 0;
};

TEST_F(FxRuntimeTest, LevelsChooseThePoolAndFailuresLeaveEffectsOff) {
    // Levels left at their defaults are no error: the message is empty and no GPU object is made.
    EXPECT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    EXPECT_EQ(rt.gpu, nullptr) << "every effect off";

    in.weather_level = 1;
    EXPECT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    ASSERT_NE(rt.gpu, nullptr);
    EXPECT_EQ(rt.gpu->pool_size(), 12288u);
    EXPECT_EQ(rt.decals.capacity(), 64u);

    // The same runtime is initialised again, and the decal capacity follows the new level from 64
    // to 192.
    in.decals_level = 2;
    rt.init(&dev, test_cache(), in, no_env());
    EXPECT_EQ(rt.decals.capacity(), 192u);

    FxRuntime failing;
    // Creating the object of this name now fails on the shared device, so the refusal is lifted as
    // soon as the failing init has returned.
    dev.refuse_named("fx pool");
    testing::internal::CaptureStderr();
    const std::string why = failing.init(&dev, test_cache(), in, no_env());
    const std::string printed = testing::internal::GetCapturedStderr();
    dev.refuse_named("");
    EXPECT_EQ(failing.gpu, nullptr);
    EXPECT_NE(why.find("fx pool"), std::string::npos) << why;
    EXPECT_NE(printed.find("scene renderer: GPU effects not available: gpu fx: fx pool"), std::string::npos) << printed;
    // decals_level is still 2, yet without a GPU object the capacity is 64, not the 192 that the
    // same level gave above.
    EXPECT_EQ(failing.decals.capacity(), 64u);
}

// A renderer still built when the program closes: its effects fail as the
// builds are stopped, which is no fault of the effects. The line "GPU
// effects not available: the program is closing; ..." came at every close
// of a run whose renderer was still compiling.
TEST_F(FxRuntimeTest, EffectsThatFailAtTheCloseSayNothing) {
    in.weather_level = 1;
    dev.refuse_named("fx pool");
    gpu::stop_pipeline_builds();
    testing::internal::CaptureStderr();
    const std::string why = rt.init(&dev, test_cache(), in, no_env());
    const std::string printed = testing::internal::GetCapturedStderr();
    // The stop is made through a free function, not through dev, so it would outlast this fixture
    // and reach later tests if the builds were not resumed.
    gpu::resume_pipeline_builds();
    dev.refuse_named("");
    EXPECT_EQ(rt.gpu, nullptr);
    EXPECT_NE(why, "") << "the renderer still knows the effects are off";
    EXPECT_EQ(printed, "");
}

TEST_F(FxRuntimeTest, RequestsBeyondThePoolMakeAFullTurnOfTheRing) {
    in.fx_level = 2;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    ASSERT_EQ(rt.gpu->pool_size(), 24576u);
    frame(1, 3);  // 3 particles
    EXPECT_EQ(rt.ring_head, 3u);
    // 30 groups of 1,000 ask for more than the 24,576 slots. The request is cut to one pool's
    // worth, so the head moves on from 3 by 24,576 slots and lands on 3 again.
    frame(1.02f, 30, 1000);  // 30,000 requested
    EXPECT_EQ(rt.ring_head, 3u) << "a full turn";
    FxConstants written;
    // The second frame used slot 1, as the helper starts at 0 and flips after each frame. The
    // constants lie there as raw bytes, hence the copy into a typed struct.
    std::memcpy(&written, rt.gpu->slot(1).constants_bytes, sizeof written);
    EXPECT_EQ(written.cnt[2], 24576u);
    // The firsts count requests, not pool slots: 29 groups of 1,000 come before the last one, and
    // 29,000 stays uncut although the pool is smaller.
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
    // Empty frames of 0.05 s run until the simulation stops, about 150 of them for 7.5 s. The cap
    // of 400, some 20 s, ends the loop if it never stops, and the check on ran then fails.
    while (ran && frames < 400) {
        t += 0.05f;
        ran = frame(t, 0);
        ++frames;
    }
    EXPECT_FALSE(ran);
    // The end shows only when a frame is run, so the tolerance is one step of 0.05 and a little
    // for rounding.
    EXPECT_NEAR(t - 10.05f, 7.5f, 0.051f);
    // slot_ has already flipped, so the frame that did not simulate is in the other slot. Its
    // flags must be zero, not those of the frame that used the slot before.
    EXPECT_EQ(rt.pass_flags[(slot_ ^ 1) & 1], 0u);
    EXPECT_TRUE(frame(t + 0.05f, 1)) << "a new group starts it again";

    // Effects off and no chimney smoke: the pool (made for the weather) is
    // not simulated by the particle pass.
    in.fx_level = 0;
    in.weather_level = 1;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    ASSERT_NE(rt.gpu, nullptr);
    // Even a new group does not start the pass, although the GPU object exists.
    EXPECT_FALSE(frame(t + 0.1f, 1));
}

TEST_F(FxRuntimeTest, AFrameRunsOnlyWithTheGpuObjectAndLogsEveryTwelfth) {
    FxGatherInput gather;
    gather.gates.fx_level = 1;
    gather.gates.has_particles = true;
    gather.gates.mode = gather.mode = 0x400F;
    gather.weather_level = 1;
    gather.weather_kind = 2;  // snow
    gather.weather_intensity = 1;
    const float target[3] = {1, 2, 3};
    rt.run_frame({5, 0}, 0, gather, target);
    EXPECT_EQ(rt.frame.frame_counter, 0u) << "no GPU object: no effect frame";

    in.weather_level = 1;
    ASSERT_EQ(rt.init(&dev, test_cache(), in,
                      [](const char* n) -> std::optional<std::string> {
                          // Only this name gets a value, so the debug lines are on while every
                          // other setting stays unset.
                          if (std::string(n) == "QEL_SCENE_FX_DEBUG") return "";
                          return std::nullopt;
                      }),
              "");
    std::string log;
    // The line looked for below comes on the twelfth frame: i = 11 gives t = 5 + 0.05 * 11 = 5.55.
    for (int i = 0; i < 12; ++i) {
        testing::internal::CaptureStderr();
        rt.run_frame({5 + 0.05f * static_cast<float>(i), 0}, i & 1, gather, target);
        log += testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(rt.frame.frame_counter, 12u);
    EXPECT_FALSE(rt.frame.groups.empty()) << "snow";
    EXPECT_NE(log.find("fx: t=5.55 groups"), std::string::npos) << log;
    EXPECT_NE(log.find("camera target 1.0 2.0 3.0"), std::string::npos) << log;
    EXPECT_NE(log.find("fx: gather ms: psys"), std::string::npos) << log;
}

TEST_F(FxRuntimeTest, TheMaskFollowsOnlyAParticlePassOfTheSameFrame) {
    in.fx_level = 1;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    // One description serves both textures: first the mask's render target, then, changed below,
    // the depth texture that the shaders read.
    gpu::TextureDesc t;
    t.width = 32;
    t.height = 16;
    t.format = gpu::Format::r8_unorm;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    const gpu::Resource mask = dev.create_texture(t);
    const gpu::DescriptorHeap rtv = dev.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    dev.write_descriptor(rtv, 0, mask);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::pixel_shader_resource;
    const gpu::Resource depth = dev.create_texture(t);
    for (std::uint32_t s = 0; s < 3; ++s) dev.write_descriptor(in.heap, s, depth);
    gpu::BufferDesc fb;
    fb.size = 4096;
    fb.heap = gpu::HeapType::upload;
    fb.initial = gpu::state::generic_read;
    const gpu::Resource frame_cb = dev.create_buffer(fb);
    // Both calls use time 30 and slot 0, so the second would draw if the first one's particle pass
    // still counted for it.
    const auto masked = [&](bool with_particles) {
        rt.begin_frame({30, 0}, 0);
        if (with_particles) {
            const float p[3] = {}, c[3] = {1, 1, 1};
            rt.frame.group(FxKind::ember, p, 1, p, 0, c, 1, 1, 1, 1, 4, 1);
        }
        auto list = dev.create_command_list();
        if (rt.simulate_particles(*list, 0, FxConstants{})) rt.particles_drawn(*list, 0);
        list->set_descriptor_heap(in.heap);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, 32, 16});
        list->set_scissor({0, 0, 32, 16});
        const bool drew = rt.draw_mask(*list, 0, FxViews{frame_cb, 0, 0, 1, 2});
        list->close();
        dev.execute(*list);
        return drew;
    };
    EXPECT_TRUE(masked(true));
    // Six vertices for each pool slot: the draw covers all 12,288 slots though only 4 particles
    // were requested.
    EXPECT_EQ(dev.executed_lines("draw").back(), "draw 6 x12288 from 0");
    rt.active_until = -1e9f;  // the pool has finished: no pass
    EXPECT_FALSE(masked(false));
}

TEST_F(FxRuntimeTest, DecalPassDrawsTheVisibleDecalsAndTimesBothPasses) {
    in.fx_level = 1;
    in.decals_level = 1;
    ASSERT_EQ(rt.init(&dev, test_cache(), in, no_env()), "");
    dev.set_timestamp_step(2'000'000);  // 2 ms at 1 GHz
    gpu::TextureDesc t;
    t.width = 64;
    t.height = 32;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    const gpu::Resource target = dev.create_texture(t);
    const gpu::DescriptorHeap rtv = dev.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    dev.write_descriptor(rtv, 0, target);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::pixel_shader_resource;
    const gpu::Resource depth = dev.create_texture(t);
    for (std::uint32_t s = 0; s < 3; ++s) dev.write_descriptor(in.heap, s, depth);
    gpu::BufferDesc fb;
    fb.size = 4096;
    fb.heap = gpu::HeapType::upload;
    fb.initial = gpu::state::generic_read;
    const gpu::Resource frame_cb = dev.create_buffer(fb);
    DecalView view;
    view.x_scale = 320;

    // Records the decal pass without a simulation. resolve_stamps comes after the pass, because it
    // also fills in the stamps of passes that were not recorded.
    const auto pass = [&](bool* drew) {
        rt.begin_frame({20, 0}, 0);
        auto list = dev.create_command_list();
        list->set_descriptor_heap(in.heap);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, 64, 32});
        list->set_scissor({0, 0, 64, 32});
        *drew = rt.draw_decals(*list, 0, view, 1, FxConstants{}, FxViews{frame_cb, 0, 0, 1, 2});
        rt.resolve_stamps(*list, 0);
        list->close();
        dev.execute(*list);
    };
    bool drew = true;
    pass(&drew);
    EXPECT_FALSE(drew) << "an empty pool draws nothing";
    EXPECT_EQ(rt.pass_flags[0], 0u);

    const float at[3] = {0, 0, 10};
    // Made and added at 19.5, so the pass at time 20 meets a decal half a second old.
    DecalDesc d = fx_decal(DecalKind::blood, at, 1, 19.5f, 3);
    rt.decals.add(d, 19.5f);
    pass(&drew);
    EXPECT_TRUE(drew);
    EXPECT_EQ(rt.decals_drawn, 1u);
    // Bit 1 marks the decal pass and bit 0 the particle pass, so 2 means decals alone.
    EXPECT_EQ(rt.pass_flags[0], 2u);
    // The decal pass's stamps 2 and 3 lie one step apart; the particle pass
    // did not run, so its stamps were written together at the end.
    const std::array<double, 2> ms = rt.pass_ms(0, 1'000'000'000);
    EXPECT_NEAR(ms[1], 2.0, 1e-9);
    EXPECT_NEAR(ms[0], 2.0, 1e-9);
}

}  // namespace
}  // namespace qel::effects
