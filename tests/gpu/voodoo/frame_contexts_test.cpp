// The back end's frame contexts on the recording device: a flush submits
// without waiting and the CPU waits only when it comes back to a context the
// GPU still reads; the batch limits; texture uploads through the staging
// buffers; and resources (evicted textures, replaced targets) that are kept
// until the GPU is done with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "tests/gpu/voodoo/backend_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::gpu {
namespace {

using test::big_texture;
using test::texture;

constexpr uint32_t kW = 16, kH = 16;

// Back-end options whose shaders are compiled once for the whole program.
DeviceBackendOptions cached() {
    static const test::ScratchDir dir("qel-frame-contexts");
    DeviceBackendOptions o;
    o.shaders = {true, {}, dir.path().string()};
    return o;
}

std::string stat(const Backend& backend, const std::string& label) {
    const std::string s = backend.statistics();
    const size_t at = s.find(" " + label + "=");
    if (at == std::string::npos) return "missing";
    const size_t start = at + label.size() + 2;
    return s.substr(start, s.find(' ', start) - start);
}

// Indices into device.calls() of the calls named `op` from `from` on.
std::vector<size_t> calls_of(const RecordingDevice& device, const std::string& op, size_t from = 0) {
    std::vector<size_t> out;
    for (size_t i = from; i < device.calls().size(); ++i)
        if (device.calls()[i].op == op) out.push_back(i);
    return out;
}

// The id of the texture the last texture creation call made.
uint64_t last_texture(const RecordingDevice& device) {
    for (size_t i = device.calls().size(); i-- > 0;) {
        const RecordedCall& c = device.calls()[i];
        if (c.op == "create_texture" || c.op == "create_placed_texture") return c.args[0];
    }
    return 0;
}

bool destroyed(const RecordingDevice& device, uint64_t id, size_t from = 0) {
    for (size_t i : calls_of(device, "destroy", from))
        if (device.calls()[i].args[0] == id) return true;
    return false;
}

DrawState textured(uint64_t key) {
    DrawState s;
    s.fbzMode = 1u << 9;
    s.tmu_mask = 1;
    s.texture[0].key = key;
    return s;
}

TriangleSetup small_triangle() {
    TriangleSetup t;
    t.x[1] = 4;
    t.y[2] = 4;
    return t;
}

// With two texture slots every further definition flushes (the evicted
// texture's draws and upload go first), which makes flushes cheap to count.
TEST(FrameContexts, FlushesDoNotWaitAndTheFirstContextIsWaitedForOnlyWhileInFlight) {
    for (const bool first_done : {false, true}) {
        SCOPED_TRACE(first_done ? "the first context finished" : "the first context still in flight");
        RecordingDevice device;
        DeviceBackendOptions options = cached();
        options.texture_slots = 2;
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        backend->set_dimensions(kW, kH);
        device.hold_gpu(true);
        device.complete_on_wait(true);
        const size_t from = device.calls().size();
        backend->define_texture(1, texture(4, 4, 1));
        backend->define_texture(2, texture(4, 4, 2));
        backend->define_texture(3, texture(4, 4, 3));  // flush 1: context 0
        backend->define_texture(4, texture(4, 4, 4));  // flush 2: context 1
        EXPECT_EQ(stat(*backend, "flushes"), "2");
        EXPECT_TRUE(calls_of(device, "wait", from).empty()) << "a flush does not wait";
        const std::vector<size_t> signals = calls_of(device, "signal", from);
        ASSERT_EQ(signals.size(), 2u);
        const uint64_t first_fence = device.calls()[signals[0]].args[1];
        if (first_done) device.release_held_signals(1);
        // Flush 3 submits context 2; the upload after it goes into context 0 again.
        backend->define_texture(5, texture(4, 4, 5));
        EXPECT_EQ(stat(*backend, "flushes"), "3");
        const std::vector<size_t> waits = calls_of(device, "wait", from);
        if (first_done) {
            EXPECT_TRUE(waits.empty());
            EXPECT_EQ(stat(*backend, "gpu_waits"), "0");
        } else {
            ASSERT_EQ(waits.size(), 1u);
            EXPECT_EQ(device.calls()[waits[0]].args[1], first_fence) << "only the first context's fence";
            EXPECT_EQ(stat(*backend, "gpu_waits"), "1");
        }
        EXPECT_EQ(device.held_signals(), 2u) << "contexts 1 and 2 are still in flight";
        device.hold_gpu(false);
        backend->finish();
    }
}

TEST(FrameContexts, FinishAndResetWaitForEverythingSubmitted) {
    for (const bool reset : {false, true}) {
        RecordingDevice device;
        const std::unique_ptr<Backend> backend = create_device_backend(device, cached());
        backend->set_dimensions(kW, kH);
        device.hold_gpu(true);
        device.complete_on_wait(true);
        DrawState s;
        s.fbzMode = 1u << 9;
        backend->triangle(s, small_triangle());
        reset ? backend->reset() : backend->finish();
        EXPECT_EQ(device.held_signals(), 0u);
        EXPECT_EQ(stat(*backend, "gpu_waits"), "1");
        EXPECT_EQ(stat(*backend, "flushes"), "1");
        device.hold_gpu(false);
    }
}

TEST(FrameContexts, TheVertexLimitIsExactly786432) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, cached());
    backend->set_dimensions(kW, kH);
    DrawState s;
    s.fbzMode = 1u << 9;
    const TriangleSetup t = small_triangle();
    for (uint32_t i = 0; i < 786429 / 3; ++i) backend->triangle(s, t);
    EXPECT_EQ(stat(*backend, "flushes"), "0");
    backend->triangle(s, t);  // 786,432 vertices: still fits
    EXPECT_EQ(stat(*backend, "flushes"), "0");
    backend->triangle(s, t);  // would pass the limit: flushes first
    EXPECT_EQ(stat(*backend, "flushes"), "1");
    uint64_t drawn = 0;
    for (const RecordedCall& c : device.executed())
        if (c.op == "draw") drawn += c.args[0];
    EXPECT_EQ(drawn, 786432u);
    backend->finish();
    EXPECT_EQ(stat(*backend, "triangles"), "262145");
}

// 16,384 ops fill the list; the next op of each kind flushes before it is queued.
TEST(FrameContexts, TheOpLimitIs16384) {
    for (const bool latch : {false, true}) {
        RecordingDevice device;
        DeviceBackendOptions options = cached();
        options.exact = false;
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        backend->set_dimensions(kW, kH);
        DrawState s;
        s.fbzMode = 1u << 9;
        for (uint32_t i = 0; i < 16384; ++i) backend->fastfill(s, 0, 4, 0, 4);
        EXPECT_EQ(stat(*backend, "flushes"), "0");
        if (latch) backend->latch_scanout(0, 0, kH - 1, false, nullptr, 0);
        else backend->fastfill(s, 0, 4, 0, 4);
        EXPECT_EQ(stat(*backend, "flushes"), "1");
        EXPECT_EQ(device.executed_lines("draw").size(), 16384u) << "the full list went first";
        backend->finish();
    }
}

TEST(FrameContexts, ATextureLargerThanTheStagingBufferIsRefusedAndLeavesNothingBehind) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, cached());
    const size_t before = device.calls().size();
    DecodedTexture huge;
    huge.width = 4096;
    huge.height = 3073;  // 16,384-byte rows: 50,348,032 bytes, 16 KiB over 48 MiB
    try {
        backend->define_texture(7, std::move(huge));
        FAIL() << "a texture above 48 MiB was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Vulkan: texture upload larger than the staging buffer");
    }
    EXPECT_FALSE(backend->has_texture(7));
    EXPECT_EQ(device.calls().size(), before) << "no resource was made";
    // Exactly 48 MiB fits.
    DecodedTexture full;
    full.width = 4096;
    full.height = 3072;
    EXPECT_NO_THROW(backend->define_texture(8, std::move(full)));
    EXPECT_TRUE(backend->has_texture(8));
    EXPECT_EQ(stat(*backend, "flushes"), "0");
    backend->finish();
}

TEST(FrameContexts, AnUploadThatWouldOverrunTheStagingBufferGoesIntoTheNextContext) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, cached());
    // 523,264 bytes each: 96 fit in 48 MiB, the 97th does not.
    for (uint64_t key = 1; key <= 96; ++key) backend->define_texture(key, big_texture(uint32_t(key)));
    EXPECT_EQ(stat(*backend, "flushes"), "0");
    backend->define_texture(97, big_texture(97));
    EXPECT_EQ(stat(*backend, "flushes"), "1");
    backend->finish();
    std::vector<const RecordedCall*> copies;
    for (const RecordedCall& c : device.executed())
        if (c.op == "copy_buffer_to_texture") copies.push_back(&c);
    ASSERT_EQ(copies.size(), 1u + 97u);  // the default texture's first
    const uint64_t staging = copies[1]->args[1];
    for (size_t i = 1; i <= 96; ++i) {
        EXPECT_EQ(copies[i]->args[1], staging);
        EXPECT_EQ(copies[i]->args[2], (i - 1) * 523264u) << i;
    }
    EXPECT_NE(copies[97]->args[1], staging) << "the next context's staging buffer";
    EXPECT_EQ(copies[97]->args[2], 0u);
    EXPECT_EQ(device.texture_bytes(Resource{uint32_t(copies[97]->args[0])})[0], 97u) << "its texels arrived";
}

// Fault caught: the slot was taken before the texture was made, so a failed
// creation left a key that answered has_texture without a texture, and the
// next draw with it threw.
TEST(FrameContexts, AFailedTextureCreationLeavesTheKeyUndefined) {
    for (const bool full : {false, true}) {
        RecordingDevice device;
        DeviceBackendOptions options = cached();
        options.texture_slots = 2;
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        backend->set_dimensions(kW, kH);
        if (full) {
            backend->define_texture(1, texture(4, 4, 1));
            backend->define_texture(2, texture(4, 4, 2));
        }
        device.refuse_textures(true);
        EXPECT_THROW(backend->define_texture(9, texture(4, 4, 9)), std::runtime_error);
        EXPECT_FALSE(backend->has_texture(9));
        device.refuse_textures(false);
        backend->define_texture(9, texture(4, 4, 9));
        EXPECT_TRUE(backend->has_texture(9));
        EXPECT_NO_THROW(backend->triangle(textured(9), small_triangle()));
        EXPECT_NO_THROW(backend->finish());
    }
}

// An evicted texture is destroyed, and its place in the heap given to
// another, only after the context that drew with it has finished.
TEST(FrameContexts, AnEvictedTextureOutlivesTheContextThatReadsIt) {
    RecordingDevice device;
    DeviceBackendOptions options = cached();
    options.texture_slots = 2;
    const std::unique_ptr<Backend> backend = create_device_backend(device, options);
    backend->set_dimensions(kW, kH);
    backend->define_texture(1, texture(8, 8, 1));
    const uint64_t first = last_texture(device);
    backend->define_texture(2, texture(8, 8, 2));
    backend->triangle(textured(1), small_triangle());
    ASSERT_TRUE(backend->has_texture(2));  // texture 1 is now the least recently used
    device.hold_gpu(true);
    const size_t from = device.calls().size();
    backend->define_texture(3, texture(8, 8, 3));  // flushes the draw, evicts texture 1
    EXPECT_EQ(stat(*backend, "texture_evictions"), "1");
    EXPECT_FALSE(backend->has_texture(1));
    EXPECT_FALSE(destroyed(device, first, from)) << "its draw is still in flight";
    std::vector<uint64_t> offsets;
    for (size_t i : calls_of(device, "create_placed_texture")) offsets.push_back(device.calls()[i].args[6]);
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_NE(offsets[2], offsets[0]) << "texture 3 does not take texture 1's memory";

    device.hold_gpu(false);
    backend->define_texture(4, texture(8, 8, 4));  // evicts texture 2; the GPU is done with texture 1
    EXPECT_TRUE(destroyed(device, first, from));
    offsets.clear();
    for (size_t i : calls_of(device, "create_placed_texture")) offsets.push_back(device.calls()[i].args[6]);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_TRUE(offsets[3] == offsets[0] || offsets[3] == offsets[1]) << "a freed place is reused";
    backend->finish();
}

TEST(FrameContexts, TargetsAreReplacedOnlyOnceTheGpuIsDoneWithThem) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device, cached());
    backend->set_dimensions(kW, kH);
    uint64_t old_colour = 0;
    for (const RecordedCall& c : device.calls())
        if (c.op == "create_texture" && c.args[1] == kW && c.args[2] == kH && old_colour == 0) old_colour = c.args[0];
    ASSERT_NE(old_colour, 0u);
    device.hold_gpu(true);
    device.complete_on_wait(true);
    DrawState s;
    s.fbzMode = 1u << 9;
    backend->triangle(s, small_triangle());
    backend->latch_scanout(0, 0, kH - 1, false, nullptr, 0);
    const size_t from = device.calls().size();
    backend->set_dimensions(2 * kW, kH);
    const std::vector<size_t> waits = calls_of(device, "wait", from);
    ASSERT_FALSE(waits.empty());
    size_t destroy_at = 0;
    for (size_t i : calls_of(device, "destroy", from))
        if (device.calls()[i].args[0] == old_colour) destroy_at = i;
    ASSERT_NE(destroy_at, 0u);
    EXPECT_LT(waits[0], destroy_at) << "the GPU finished the draw before its target went";
    EXPECT_EQ(stat(*backend, "target_recreations"), "2");
    device.hold_gpu(false);
}

}  // namespace
}  // namespace qel::gpu
