// The back end's placed textures on the recording device: textures share
// 16 MiB heaps at the alignment the device answers (4 KiB for small ones),
// the switch and a refusing device make them committed, and evicted
// textures give their place back. Also the eviction of a texture whose
// upload has not run yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "tests/gpu/voodoo/backend_fixture.h"

namespace qel::gpu {
namespace {

using test::big_texture;
using test::texture;

struct Placement {
    std::string op;  // "create_placed_texture" or "create_texture"
    uint64_t heap = 0, offset = 0;
};

// How each texture after the back end's construction was made.
std::vector<Placement> placements(const RecordingDevice& device, size_t from) {
    std::vector<Placement> out;
    for (size_t i = from; i < device.calls().size(); ++i) {
        const RecordedCall& c = device.calls()[i];
        if (c.op == "create_placed_texture") out.push_back({c.op, c.args[5], c.args[6]});
        // Texture uploads are buffers; pictures and targets are not made here.
        if (c.op == "create_texture") out.push_back({c.op, 0, 0});
    }
    return out;
}

size_t count_calls(const RecordingDevice& device, const std::string& op) {
    size_t n = 0;
    for (const RecordedCall& c : device.calls()) n += c.op == op;
    return n;
}

std::string stat(const Backend& backend, const std::string& label) {
    const std::string s = backend.statistics();
    const size_t at = s.find(" " + label + "=");
    if (at == std::string::npos) return "missing";
    const size_t start = at + label.size() + 2;
    return s.substr(start, s.find(' ', start) - start);
}

TEST(PlacedTextures, ShareHeapsAtTheAlignmentTheDeviceAnswers) {
    RecordingDevice device;
    const std::unique_ptr<Backend> backend = create_device_backend(device);
    const size_t from = device.calls().size();
    backend->define_texture(1, texture(8, 8, 1));    // 256 bytes: 4 KiB alignment
    backend->define_texture(2, texture(8, 8, 2));    // the same size: the cached answer
    backend->define_texture(3, big_texture(3));      // 523,264 bytes: 64 KiB alignment
    backend->define_texture(4, texture(16, 16, 4));  // 1 KiB after it
    const std::vector<Placement> p = placements(device, from);
    ASSERT_EQ(p.size(), 4u);
    for (const Placement& one : p) EXPECT_EQ(one.op, "create_placed_texture");
    EXPECT_EQ(p[0].offset, 0u);
    EXPECT_EQ(p[1].offset, 4096u);
    EXPECT_EQ(p[2].offset, 65536u);
    EXPECT_EQ(p[3].offset, 65536u + 524288u);
    EXPECT_EQ(p[0].heap, p[3].heap);
    EXPECT_EQ(count_calls(device, "create_texture_heap"), 1u);

    // Thirty more big textures fit the first heap; the next opens a second heap at 0.
    for (uint64_t key = 10; key < 10 + 32; ++key) backend->define_texture(key, big_texture(uint32_t(key)));
    const std::vector<Placement> q = placements(device, from);
    EXPECT_EQ(count_calls(device, "create_texture_heap"), 2u);
    size_t second = 0;
    while (second < q.size() && q[second].heap == q.front().heap) ++second;
    ASSERT_EQ(second, 4u + 30u);
    EXPECT_EQ(q[second].offset, 0u);
    EXPECT_EQ(q[second - 1].offset, 655360u + 29u * 524288u);  // after the small one, at the next 64 KiB
    EXPECT_EQ(stat(*backend, "placed_textures"), "36");
    EXPECT_EQ(stat(*backend, "texture_heaps"), "2");
    EXPECT_NO_THROW(backend->finish());  // the uploads reach the placed textures
}

TEST(PlacedTextures, OffOrRefusedMeansCommittedTextures) {
    for (const bool refuse : {false, true}) {
        RecordingDevice device;
        device.refuse_placement(refuse);
        DeviceBackendOptions options;
        options.placed_textures = refuse;  // off, or on with a device that cannot place
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        const size_t from = device.calls().size();
        backend->define_texture(1, texture(8, 8, 1));
        backend->define_texture(2, big_texture(2));
        const std::vector<Placement> p = placements(device, from);
        ASSERT_EQ(p.size(), 2u);
        for (const Placement& one : p) EXPECT_EQ(one.op, "create_texture") << (refuse ? "refused" : "off");
        EXPECT_TRUE(backend->has_texture(2));
        EXPECT_EQ(stat(*backend, "placed_textures"), "0");
        backend->finish();
    }
}

TEST(PlacedTextures, TheSwitchIsOffOnlyWhenItBeginsWithZero) {
    const char* before = std::getenv("QEL_VOODOO_PLACED_TEXTURES");
    const std::string saved = before ? before : "";
    const struct {
        const char* value;  // null: unset
        bool placed;
    } cases[] = {{nullptr, true}, {"0", false}, {"0x", false}, {"1", true}, {"off", true}, {"", true}};
    for (const auto& c : cases) {
        if (c.value) ::setenv("QEL_VOODOO_PLACED_TEXTURES", c.value, 1);
        else ::unsetenv("QEL_VOODOO_PLACED_TEXTURES");
        EXPECT_EQ(backend_options(2, false, false).placed_textures, c.placed) << (c.value ? c.value : "unset");
    }
    if (before) ::setenv("QEL_VOODOO_PLACED_TEXTURES", saved.c_str(), 1);
    else ::unsetenv("QEL_VOODOO_PLACED_TEXTURES");
}

TEST(PlacedTextures, EvictedTexturesGiveTheirPlaceBack) {
    RecordingDevice device;
    DeviceBackendOptions options;
    options.texture_slots = 2;
    const std::unique_ptr<Backend> backend = create_device_backend(device, options);
    const size_t from = device.calls().size();
    // Two slots, six textures of one size: the evicted ones' places are reused.
    for (uint64_t key = 1; key <= 6; ++key) backend->define_texture(key, texture(8, 8, uint32_t(key)));
    std::vector<Placement> p = placements(device, from);
    ASSERT_EQ(p.size(), 6u);
    for (const Placement& one : p) {
        EXPECT_EQ(one.op, "create_placed_texture");
        EXPECT_LE(one.offset, 4096u) << "two places serve all";
    }
    EXPECT_EQ(stat(*backend, "texture_evictions"), "4");
    EXPECT_EQ(count_calls(device, "create_texture_heap"), 1u);
    backend->finish();
}

TEST(PlacedTextures, AnOlderHeapThatHoldsNothingMoreIsReleased) {
    RecordingDevice device;
    DeviceBackendOptions options;
    options.texture_slots = 40;
    const std::unique_ptr<Backend> backend = create_device_backend(device, options);
    // 32 big textures fill the first heap, the 33rd opens the second; then
    // small textures push every big one out, the first heap's last.
    for (uint64_t key = 1; key <= 33; ++key) backend->define_texture(key, big_texture(uint32_t(key)));
    EXPECT_EQ(stat(*backend, "texture_heaps"), "2");
    for (uint64_t key = 100; key < 140; ++key) backend->define_texture(key, texture(8, 8, uint32_t(key)));
    EXPECT_EQ(count_calls(device, "destroy_texture_heap"), 1u);
    EXPECT_EQ(stat(*backend, "texture_heaps"), "1");
    EXPECT_EQ(stat(*backend, "textures"), "40");
    backend->finish();
}

// Fault caught: a texture evicted before any draw still had its upload
// queued, and the next flush copied into the destroyed texture.
TEST(PlacedTextures, ATextureEvictedBeforeItsUploadRanIsUploadedFirst) {
    for (const bool placed : {true, false}) {
        RecordingDevice device;
        DeviceBackendOptions options;
        options.texture_slots = 2;
        options.placed_textures = placed;
        const std::unique_ptr<Backend> backend = create_device_backend(device, options);
        for (uint64_t key = 1; key <= 4; ++key) backend->define_texture(key, texture(4, 4, uint32_t(key)));
        EXPECT_NO_THROW(backend->finish());
        EXPECT_EQ(stat(*backend, "texture_evictions"), "2");
    }
}

}  // namespace
}  // namespace qel::gpu
