// The sky's void map on the recording back end: per frame the scan over
// one group per tile, then the row pass and the column pass of the
// distance entry point over one thread per tile (the pass chosen by the
// root constant), then the open-void mask over one thread per 32 pixels
// of a row, each step behind an unordered-access barrier, and the map
// left readable by pixel shaders; every root parameter is bound (the
// recording device refuses a dispatch otherwise). A device without compute
// is refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

struct VoidFixture {
    qel::test::ScratchDir dir{"qel-sky-void"};
    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap;
    gpu::Resource constants, host_table;

    VoidFixture() {
        device.offer_ray_tracing({});
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        constants = device.create_buffer({1024, gpu::HeapType::upload, gpu::state::generic_read, "sky constants"});
        host_table = device.create_buffer({304, gpu::HeapType::upload, gpu::state::generic_read, "host table"});
        device.write_descriptor(heap, 1,
                                device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, false,
                                                       gpu::state::pixel_shader_resource, "colour copy"}));
        device.write_descriptor(heap, 2,
                                device.create_texture({64, 48, gpu::Format::r32_float, false,
                                                       gpu::state::pixel_shader_resource, "depth"}));
    }
    void frame(SkyVoid& v) {
        auto list = device.create_command_list();
        v.record(*list, constants, host_table, 1, 2);
        list->close();
        device.execute(*list);
    }
    // The compute steps and the map's barriers, in order.
    std::vector<std::string> steps(const SkyVoid& v) const {
        std::vector<std::string> out;
        const std::string map = "barrier r" + std::to_string(v.tiles().id) + " ";
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op == "dispatch" || c.op == "uav_barrier") out.push_back(c.text);
            if (c.op == "set_compute_constants") out.push_back("pass " + std::to_string(c.bytes.at(0)));
            if (c.op == "barrier" && c.text.rfind(map, 0) == 0) out.push_back("map " + c.text.substr(map.size()));
        }
        return out;
    }
};

TEST(SkyVoidRecording, ScanThenRowThenColumnPassAndTheMapEndsReadable) {
    struct Case {
        std::uint32_t width, height;
        const char* scan;  // tiles across x down
        const char* dist;  // groups of 8 x 8 tiles
        const char* mask;  // groups of 8 x 8 mask words (32 pixels of a row each, four to an entry)
        std::uint32_t mask_entries;
    };
    for (const Case& k : {Case{64, 48, "1x1x1", "1x1x1", "1x6x1", 48}, Case{1280, 720, "20x12x1", "3x2x1", "5x90x1", 7200},
                          Case{520, 65, "9x2x1", "2x1x1", "3x9x1", 5 * 65}}) {
        VoidFixture f;
        SkyVoid v(f.device, gpu::ShaderCache(f.dir.path()), f.heap, 5, k.width, k.height, false);
        f.frame(v);
        f.frame(v);
        const std::string scan = std::string("dispatch CSSkyVoidScan ") + k.scan;
        const std::string dist = std::string("dispatch CSSkyVoidDist ") + k.dist;
        const std::string mask = std::string("dispatch CSSkyVoidMask ") + k.mask;
        const std::vector<std::string> one = {"pass 0",      scan,     "uav_barrier", "pass 0", dist, "uav_barrier",
                                              "pass 1",      dist,     "uav_barrier", "pass 0", mask};
        std::vector<std::string> want = {"map 0x0 -> 0x8"};  // common -> unordered access
        want.insert(want.end(), one.begin(), one.end());
        want.push_back("map 0x8 -> 0xc0");
        want.push_back("map 0xc0 -> 0x8");
        want.insert(want.end(), one.begin(), one.end());
        want.push_back("map 0x8 -> 0xc0");
        EXPECT_EQ(f.steps(v), want) << k.width << " x " << k.height;
        EXPECT_EQ(v.recorded(), 2u);
        EXPECT_EQ(f.device.buffer_desc(v.tiles()).size, (std::uint64_t(v.across()) * v.down() + k.mask_entries) * 16);
        EXPECT_EQ(v.across(), sky_tiles_across(k.width));
        EXPECT_EQ(v.down(), sky_tiles_down(k.height));
    }
}

TEST(SkyVoidRecording, ADeviceWithoutComputeIsRefused) {
    qel::test::ScratchDir dir{"qel-sky-void"};
    gpu::RecordingDevice device;
    const gpu::DescriptorHeap heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
    try {
        SkyVoid v(device, gpu::ShaderCache(dir.path()), heap, 5, 64, 48, false);
        FAIL() << "made without compute";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no compute"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qel::atmosphere
