// The drawing guest program on the assembled board with the GPU renderer
// alone (QEL_RENDERER=gpu, exact mode, lavapipe without a GPU): the frames
// the board hands to the host are the software rasterizer's golden pictures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/gpu/voodoo/voodoo_live_renderer.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/options/renderer_record.h"

namespace {

using namespace qel;

// The board's graphics chip is made with the configuration of the renderer
// record its owner hands it; this program hands it one that asks for the GPU
// renderer alone, in exact mode, and takes lavapipe as its device.
const bool kCpuDevice = [] {
    ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1);
    return true;
}();

struct Captured {
    std::map<uint64_t, uint64_t> digests;  // sequence -> digest
};

// FNV-1a (64-bit) over the frame's pixels as little-endian bytes.
uint64_t frame_digest(const uint32_t* pixels, size_t count) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t k = 0; k < count; ++k)
        for (int i = 0; i < 4; ++i) {
            h ^= (pixels[k] >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    return h;
}

void capture(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence, uint64_t, uint64_t,
             void* opaque) {
    static_cast<Captured*>(opaque)->digests[sequence] = frame_digest(pixels, size_t(width) * height);
}

// The software rasterizer's pictures of the guest program (its end-to-end test).
const std::map<uint64_t, uint64_t> kGolden = {
    {0, 0x432C4EEE47C1E325ull}, {1, 0x5FFD5DF68F7BED03ull}, {2, 0xF0FB990DAC7CF325ull},
    {3, 0x974E0609006A0999ull}, {4, 0xA0E081A401C9D4D2ull}, {5, 0xA0E081A401C9D4D2ull},
};

TEST(GpuVoodooGuestProgram, FramesAreTheSoftwareRasterizersPictures) {
    ASSERT_TRUE(kCpuDevice);
    const auto record = std::make_shared<const RendererRecord>(
        renderer_record_with({}, {{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_EXACT", "1"}}));
    const graphics::raster_work::RenderConfig config = graphics::raster_work::render_config(*record, 0);
    ASSERT_EQ(config.mode, 2);
    ASSERT_TRUE(config.exact);
    hand_board_renderer_record(record, 0);
    gpu::LiveRenderer::set_factory(&gpu::make_live_renderer);
    Captured out;
    const std::string disk =
        (std::filesystem::temp_directory_path() / ("qel_gpu_voodoo_guest_disk_" + std::to_string(::getpid()))).string();
    const int fd = ::open(disk.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3228696576LL), 0);
    ::close(fd);
    {
        qel_hardware_reset();
        Machine m(8 << 20);
        m.attach_disk(disk);
        qel_hardware_set_frame_callback(&capture, &out);
        const uint32_t entry = m.load_elf(QEL_VOODOO_GUEST_ELF);
        RunOptions o;
        o.interpreter_costs = true;
        o.instruction_budget = 100000000;
        m.run(entry, o);
        // The frames the renderer thread still works on, as a picture saver takes them.
        if (const FrameDrainFn drain = pending_frame_drain.load()) drain();
        qel_hardware_set_frame_callback(nullptr, nullptr);
    }
    std::filesystem::remove(disk);
    gpu::LiveRenderer::set_factory(nullptr);
    // GPU frames arrive behind the board; the drawn ones must all be there.
    for (uint64_t sequence = 1; sequence <= 3; ++sequence) EXPECT_TRUE(out.digests.count(sequence)) << sequence;
    for (const auto& [sequence, digest] : out.digests) {
        const auto golden = kGolden.find(sequence);
        if (golden == kGolden.end()) continue;
        EXPECT_EQ(digest, golden->second) << "frame " << sequence;
    }
}

}  // namespace
