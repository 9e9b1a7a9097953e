// The pickup effects' GPU object on the recording device: the 25 pipelines
// it builds, the buffers it uploads, the binds and draws of a frame, the
// mask and the timing read-back, and what a failed creation gives back.
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_fx_gpu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "tests/renderer/effects/remade_game_effects/gpu/program_shader_cache.h"

namespace qel::effects {
namespace {

// These tests build the pickup effects on a recording device, run their pass and mask through a
// command list, and assert on the text line the device keeps for each executed command. The
// fixture owns the device, the targets and the views. Its run helper returns only the lines of one
// execution, and two prefix helpers pick draws, binds and barriers out of them. Each test makes
// its own effects object, while the shader cache and its folder are shared until the suite ends.
// The failure tests compare the device's live object count before and after a refused creation.
const gpu::ShaderCache& test_cache() { return test::program_shader_cache("pfx_recording_cache"); }

// Fields not set here stay zero. The last component is 1 because the Vulkan test shows that an
// instance with 0 there draws nothing.
PickupFxGpuInst inst(float kind, float seed) {
    PickupFxGpuInst i{};
    i.kind_seed[0] = kind;
    i.kind_seed[1] = seed;
    i.kind_seed[3] = 1;
    return i;
}

class PickupFxRecordingTest : public ::testing::Test {
protected:
    // One descriptor is altered from texture to texture, so a field that is not reassigned carries
    // over: all three share the 32 x 32 size, while the sample count goes 4, 1, 4.
    void SetUp() override {
        heap = dev.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
        rtv = dev.create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        gpu::TextureDesc t;
        t.width = t.height = 32;
        t.render_target = true;
        t.initial = gpu::state::render_target;
        t.samples = 4;
        t.name = "scene colour";
        colour = dev.create_texture(t);
        t.format = gpu::Format::r8_unorm;
        t.samples = 1;
        t.name = "reactive mask";
        mask = dev.create_texture(t);
        t.format = gpu::Format::d32_float;
        t.samples = 4;
        t.initial = gpu::state::depth_write;
        t.name = "scene depth";
        depth = dev.create_texture(t);
        dev.write_descriptor(rtv, 0, colour);
        dev.write_descriptor(rtv, 1, mask);
        dev.write_descriptor(heap, 2, depth);
        frame = dev.create_buffer({4096, gpu::HeapType::upload, gpu::state::generic_read, "frame"});
        views.frame = frame;
        // Must match the heap index the depth descriptor was written to above.
        views.depth_slot = 2;
    }
    // Runs once, after the last test, because the tests share this folder; removing it per test
    // would take it from under the next one.
    static void TearDownTestSuite() { std::filesystem::remove_all(*test_cache().folder()); }

    std::vector<std::string> run(const std::function<void(gpu::CommandList&)>& record) {
        // The device's log grows over the whole test, so the earlier length marks where this
        // execution's lines begin.
        const std::size_t before = dev.executed().size();
        auto list = dev.create_command_list();
        list->set_descriptor_heap(heap);
        list->set_viewport({0, 0, 32, 32});
        list->set_scissor({0, 0, 32, 32});
        record(*list);
        list->close();
        dev.execute(*list);
        std::vector<std::string> lines;
        for (std::size_t i = before; i < dev.executed().size(); ++i) lines.push_back(dev.executed()[i].text);
        return lines;
    }
    static std::vector<std::string> with(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.starts_with(prefix)) out.push_back(l);
        return out;
    }
    // Index of the first match, for order checks. Without a match it is -1, which compares lower
    // than any real index.
    static std::ptrdiff_t at(const std::vector<std::string>& lines, const std::string& prefix) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
        return it == lines.end() ? -1 : it - lines.begin();
    }

    // GoogleTest builds a new fixture for each test, so refused names, the timestamp step and
    // logged lines do not carry over.
    gpu::RecordingDevice dev;
    gpu::DescriptorHeap heap, rtv;
    gpu::Resource colour, mask, depth, frame;
    PickupViews views;
};

TEST_F(PickupFxRecordingTest, DrawsOneRunPerKindAndUploadsTheSlot) {
    PickupFxGpu fx(dev, test_cache(), 4);
    // Instances in kind order: two glints, a growth potion, a treasure; one unknown kind.
    std::vector<PickupFxGpuInst> list{inst(0, 0.1f), inst(15, 0.2f), inst(16, 0.3f), inst(16, 0.4f), inst(30, 0.5f)};
    FxConstants c{};
    // A marker value, looked for again in the mapped constants buffer below.
    c.tm[2] = 12.5f;
    std::uint32_t drawn = 0;
    const PickupPassTargets targets{{rtv, 0}, depth};
    const auto lines = run([&](gpu::CommandList& l) {
        drawn = record_pickup_pass(l, fx, 1, c, list, views, targets);
    });
    // The count is of uploaded instances, so the unknown kind 30 is included, although the draws
    // cover only 1 + 1 + 2 = 4.
    EXPECT_EQ(drawn, 5u);
    const auto draws = with(lines, "draw ");
    ASSERT_EQ(draws.size(), 3u) << "the unknown kind is skipped";
    EXPECT_TRUE(draws[0].starts_with("draw 12 x1"));
    EXPECT_TRUE(draws[1].starts_with("draw 12 x1"));
    EXPECT_TRUE(draws[2].starts_with("draw 12 x2"));
    // The value bound is the index of each run's first instance: 0, 1, then 2 for the pair at 2
    // and 3.
    const auto firsts = with(lines, "set_constants 4");
    ASSERT_EQ(firsts.size(), 3u);
    EXPECT_EQ(firsts[0], "set_constants 4 [0] 0x0");
    EXPECT_EQ(firsts[1], "set_constants 4 [0] 0x1");
    EXPECT_EQ(firsts[2], "set_constants 4 [0] 0x2");
    const auto pipelines = with(lines, "set_pipeline");
    ASSERT_EQ(pipelines.size(), 3u);
    // A kind's number is also its pipeline index.
    EXPECT_EQ(pipelines[0], "set_pipeline p" + std::to_string(fx.pipeline(0).id));
    EXPECT_EQ(pipelines[1], "set_pipeline p" + std::to_string(fx.pipeline(15).id));
    EXPECT_EQ(pipelines[2], "set_pipeline p" + std::to_string(fx.pipeline(16).id));
    // The depth is read between the two stamps and handed back for writing.
    const auto barriers = with(lines, "barrier");
    ASSERT_EQ(barriers.size(), 2u);
    EXPECT_LT(at(lines, "barrier"), at(lines, "write_timestamp"));
    EXPECT_LT(at(lines, "set_render_targets"), at(lines, "draw"));
    EXPECT_EQ(with(lines, "write_timestamp").size(), fx.timestamps() ? 2u : 0u);
    // The slot's buffers hold the constants and the instances.
    FxConstants up{};
    // Slot 1 is the one the pass was recorded with; another slot would not show this frame's data.
    std::memcpy(&up, dev.map(fx.constants(1)), sizeof up);
    EXPECT_EQ(up.tm[2], 12.5f);
    PickupFxGpuInst got[5];
    // The skipped kind still takes its place at index 4, so the buffer matches the input list one
    // to one.
    std::memcpy(got, dev.map(fx.instances(1)), sizeof got);
    EXPECT_EQ(got[3].kind_seed[1], 0.4f);
    EXPECT_EQ(got[4].kind_seed[0], 30.0f);

    // The mask: the effect quads of the drawn instances, once, from the same slot.
    const PickupPassTargets mask_targets{{rtv, 1}, depth};
    // The mask call gets no instance list. It relies on what the pass uploaded to slot 1, so the
    // pass has to come first and the slot and count have to agree with it.
    const auto m = run([&](gpu::CommandList& l) { record_pickup_mask(l, fx, 1, drawn, views, mask_targets); });
    ASSERT_EQ(with(m, "draw ").size(), 1u);
    // One draw covers all 5 uploaded instances whatever their kind, unlike the pass with its run
    // per kind.
    EXPECT_TRUE(with(m, "draw ")[0].starts_with("draw 6 x5"));
    EXPECT_EQ(with(m, "set_pipeline")[0], "set_pipeline p" + std::to_string(fx.pipeline(24).id));
    const auto none = run([&](gpu::CommandList& l) { record_pickup_mask(l, fx, 1, 0, views, mask_targets); });
    EXPECT_TRUE(with(none, "draw").empty());
    // With a count of 0 the depth's state is left alone too.
    EXPECT_TRUE(with(none, "barrier").empty());
}

TEST_F(PickupFxRecordingTest, AtMost256InstancesAndNothingForAnEmptyFrame) {
    PickupFxGpu fx(dev, test_cache(), 4);
    // One more than the limit, and all of one kind, so the cut to 256 shows up in a single draw.
    std::vector<PickupFxGpuInst> many(257, inst(16, 0.5f));
    const PickupPassTargets targets{{rtv, 0}, depth};
    std::uint32_t drawn = 0;
    auto lines = run([&](gpu::CommandList& l) { drawn = record_pickup_pass(l, fx, 0, FxConstants{}, many, views, targets); });
    EXPECT_EQ(drawn, 256u);
    ASSERT_EQ(with(lines, "draw ").size(), 1u);
    EXPECT_TRUE(with(lines, "draw ")[0].starts_with("draw 12 x256"));

    // An empty frame draws nothing, records 0 and still writes and resolves both stamps.
    lines = run([&](gpu::CommandList& l) {
        drawn = record_pickup_pass(l, fx, 0, FxConstants{}, {}, views, targets);
        fx.resolve_stamps(l, 0, false);
    });
    EXPECT_EQ(drawn, 0u);
    EXPECT_TRUE(with(lines, "draw").empty());
    if (fx.timestamps()) {
        // The number spans both calls: a pass alone writes two, and the list reaches four with the
        // resolve call.
        EXPECT_EQ(with(lines, "write_timestamp").size(), 4u);
        EXPECT_EQ(with(lines, "resolve_timestamps").size(), 1u);
    }
}

TEST_F(PickupFxRecordingTest, PipelinesAndTiming) {
    PickupFxGpu fx(dev, test_cache(), 4);
    // How many were compiled and how many came from the cache depends on what the shared folder
    // already holds, so only the sum is fixed.
    EXPECT_EQ(fx.compiled() + fx.from_cache(), 26u);
    for (std::uint32_t k = 0; k < PickupFxGpu::kPipelines; ++k) EXPECT_TRUE(fx.pipeline(k)) << k;
    ASSERT_TRUE(fx.timestamps());
    dev.set_timestamp_step(250000);  // 0.25 ms at 1 GHz
    const PickupPassTargets targets{{rtv, 0}, depth};
    std::vector<PickupFxGpuInst> one{inst(3, 0.5f)};
    run([&](gpu::CommandList& l) {
        record_pickup_pass(l, fx, 1, FxConstants{}, one, views, targets);
        fx.resolve_stamps(l, 1, true);
    });
    // Exactly one step long, so no further stamp may be written between the pair that is measured.
    EXPECT_NEAR(fx.gpu_ms(1), 0.25, 1e-9);
}

TEST_F(PickupFxRecordingTest, FailedCreationGivesEverythingBack) {
    const std::size_t before = dev.live_objects();
    // The names fail at different points of construction. C++ does not run the destructor of an
    // object whose constructor throws, so whatever was already made has to be released on the way
    // out.
    for (const char* name : {"pickup fx kind 7", "pickup fx mask", "pickup fx instances", "pickup fx timestamps"}) {
        dev.refuse_named(name);
        try {
            PickupFxGpu fx(dev, test_cache(), 4);
            ADD_FAILURE() << name << " was refused but creation succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("pickup fx: ")) << e.what();
        }
        // Checked outside the try block, when the effects object is gone whichever way creation
        // went.
        EXPECT_EQ(dev.live_objects(), before) << name;
    }
    dev.refuse_named("");
}

TEST_F(PickupFxRecordingTest, StartUpConditionsAndTheFailureLine) {
    struct Case {
        bool props, exact;
        const char* value;
        bool made;
    };
    // A null value means the switch is unset. Unset and "false" both leave the effects on and "0"
    // turns them off; missing props or exact mode prevent them even with the switch unset.
    const Case cases[] = {
        {true, false, nullptr, true}, {true, false, "false", true}, {true, false, "0", false},
        {false, false, nullptr, false}, {true, true, nullptr, false},
    };
    for (const Case& c : cases) {
        PickupFxStart s;
        s.props_loaded = c.props;
        s.exact = c.exact;
        s.switch_value = c.value;
        s.samples = 4;
        EXPECT_EQ(start_pickup_fx(dev, test_cache(), s, nullptr) != nullptr, c.made)
            << c.props << c.exact << (c.value ? c.value : "unset");
    }
    // A pipeline that cannot be made: one line, pickup effects off, nothing left behind.
    const std::size_t before = dev.live_objects();
    dev.refuse_named("pickup fx kind 3");
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    PickupFxStart s;
    s.props_loaded = true;
    s.samples = 4;
    EXPECT_EQ(start_pickup_fx(dev, test_cache(), s, log), nullptr);
    dev.refuse_named("");
    // The stream was just written to, and C requires a reposition before reading from it.
    std::rewind(log);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    // The text joins two parts: the start-up prefix and the exception's own message, which begins
    // with "pickup fx: " as the previous test checks.
    EXPECT_TRUE(std::string(line).starts_with("scene renderer: effect pickups not available: pickup fx: pipeline failed"))
        << line;
    std::fclose(log);
    EXPECT_EQ(dev.live_objects(), before);
}

}  // namespace
}  // namespace qel::effects
