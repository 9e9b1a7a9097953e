// The Voodoo2 end to end: a guest program finds the chip on the PCI bus,
// opens its window, sets a 640x480 60 Hz mode, downloads a texture and draws
// and swaps four frames of depth-tested Gouraud and textured triangles while
// polling the status word; the test runs it through Machine::run on the
// assembled board and checks the frames the board hands to the host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/graphics/glide/register_map.h"
#include "runtime/machine/machine.h"
#include "tests/graphics/e2e/frame_png.h"
#include "tests/graphics/e2e/voodoo_guest_regs.h"

namespace qel {
namespace {

struct CapturedFrame {
    uint32_t width = 0, height = 0;
    uint64_t sequence = 0, time = 0, period = 0;
    std::vector<uint32_t> pixels;
};

void capture_frame(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence, uint64_t time,
                   uint64_t period, void* user) {
    CapturedFrame f{width, height, sequence, time, period, {}};
    if (pixels) f.pixels.assign(pixels, pixels + size_t{width} * height);
    static_cast<std::vector<CapturedFrame>*>(user)->push_back(std::move(f));
}

// FNV-1a (64-bit) over the frame's pixels as little-endian bytes.
uint64_t frame_digest(const std::vector<uint32_t>& pixels) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    return h;
}

struct GuestRun {
    RunResult result;
    std::vector<CapturedFrame> frames;
    uint32_t report[VG_REPORT_WORDS] = {};
};

// The CPU-wait callback that status polls need comes with a disk, so the
// machine gets an empty sparse image of the game disk's size.
GuestRun run_guest() {
    GuestRun out;
    std::string disk =
        (std::filesystem::temp_directory_path() / ("qel_voodoo_e2e_disk_" + std::to_string(::getpid()))).string();
    int fd = ::open(disk.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, 3228696576LL), 0);
    ::close(fd);
    {
        qel_hardware_reset();
        Machine m(8 << 20);
        m.attach_disk(disk);
        qel_hardware_set_frame_callback(&capture_frame, &out.frames);
        uint32_t entry = m.load_elf(QEL_VOODOO_GUEST_ELF);
        RunOptions o;
        o.interpreter_costs = true;
        o.instruction_budget = 100000000;
        out.result = m.run(entry, o);
        qel_hardware_set_frame_callback(nullptr, nullptr);
        for (uint32_t i = 0; i < VG_REPORT_WORDS; ++i)
            out.report[i] = static_cast<uint32_t>(m.read(VG_REPORT_ADDRESS + 4 * i, 4));
    }
    std::filesystem::remove(disk);
    return out;
}

const GuestRun& guest_run() {
    static const GuestRun run = run_guest();
    return run;
}

// 525 lines at the 31.5 kHz line rate.
constexpr uint64_t kFramePeriod = 525ull * 31746031746031ull;

struct Golden {
    uint64_t sequence;
    uint64_t digest;
};
// The pictures, from the first frame after the video mode was set. Frame 0:
// the grey front buffer cleared before the first swap. Frames 1-4: the four
// drawn frames on dark blue: a large Gouraud triangle (red lower left, green
// lower right, blue apex) moving 24 pixels right a frame, cutting in depth
// through a quad with a 32x32 checker texture (cream and a red-to-yellow
// ramp), and a small yellow-to-magenta marker along the top moving 60 pixels
// a frame. Frame 5 holds frame 4 (no further swap).
const std::vector<Golden> kGolden = {
    {0, 0x432C4EEE47C1E325ull},
    {1, 0x5FFD5DF68F7BED03ull},
    {2, 0xF0FB990DAC7CF325ull},
    {3, 0x974E0609006A0999ull},
    {4, 0xA0E081A401C9D4D2ull},
    {5, 0xA0E081A401C9D4D2ull},
};

TEST(VoodooGuestProgram, HeaderOffsetsNameTheRegisterTable) {
    struct Row {
        uint32_t offset;
        const char* name;
    };
    const Row rows[] = {
        {VG_status, "status"}, {VG_intrCtrl, "intrCtrl"}, {VG_fbzColorPath, "fbzColorPath"},
        {VG_fogMode, "fogMode"}, {VG_alphaMode, "alphaMode"}, {VG_fbzMode, "fbzMode"}, {VG_lfbMode, "lfbMode"},
        {VG_clipLeftRight, "clipLeftRight"}, {VG_clipLowYHighY, "clipLowYHighY"}, {VG_nopCMD, "nopCMD"},
        {VG_fastfillCMD, "fastfillCMD"}, {VG_swapbufferCMD, "swapbufferCMD"}, {VG_fogColor, "fogColor"},
        {VG_zaColor, "zaColor"}, {VG_chromaKey, "chromaKey"}, {VG_color0, "color0"}, {VG_color1, "color1"},
        {VG_fbiInit4, "fbiInit4"}, {VG_vRetrace, "vRetrace"}, {VG_backPorch, "backPorch"},
        {VG_videoDimensions, "videoDimensions"}, {VG_fbiInit0, "fbiInit0"}, {VG_fbiInit1, "fbiInit1"},
        {VG_fbiInit2, "fbiInit2"}, {VG_fbiInit3, "fbiInit3"}, {VG_hSync, "hSync"}, {VG_vSync, "vSync"},
        {VG_fbiInit5, "fbiInit5"}, {VG_fbiInit6, "fbiInit6"}, {VG_fbiInit7, "fbiInit7"},
        {VG_fbiSwapHistory, "fbiSwapHistory"}, {VG_fbiTrianglesOut, "fbiTrianglesOut"},
        {VG_sSetupMode, "sSetupMode"}, {VG_sVx, "sVx"}, {VG_sVy, "sVy"}, {VG_sARGB, "sARGB"}, {VG_sVz, "sVz"},
        {VG_sS_W0, "sS_W0"}, {VG_sT_W0, "sT_W0"}, {VG_sDrawTriCMD, "sDrawTriCMD"},
        {VG_sBeginTriCMD, "sBeginTriCMD"}, {VG_textureMode, "textureMode"}, {VG_tLOD, "tLOD"},
        {VG_tDetail, "tDetail"}, {VG_texBaseAddr, "texBaseAddr"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(r.offset % 4, 0u) << r.name;
        EXPECT_STREQ(glide::register_map.at(r.offset / 4).name, r.name) << "offset 0x" << std::hex << r.offset;
    }
}

TEST(VoodooGuestProgram, FindsTheChipAndFinishes) {
    const GuestRun& run = guest_run();
    ASSERT_EQ(run.result.kind, "boot_rom_entry") << run.result.message << " at pc 0x" << std::hex << run.result.pc;
    EXPECT_EQ(run.report[VG_REPORT_STAGE], VG_STAGE_DONE);
    EXPECT_EQ(run.report[VG_REPORT_PCI_ID], 0x0002121Au) << "vendor 0x121A, device 2";
    EXPECT_EQ(run.report[VG_REPORT_PCI_SLOT], 3u) << "IDSEL bit 24";
    EXPECT_EQ(run.report[VG_REPORT_BAR_SIZE], 0xFF000008u) << "16 MiB prefetchable memory";
    EXPECT_EQ(run.report[VG_REPORT_INIT_ENABLE], 0x00044003u);
    EXPECT_EQ(run.report[VG_REPORT_SWAPS], static_cast<uint32_t>(VG_FRAMES));
    EXPECT_EQ(VG_STATUS_SWAPS(run.report[VG_REPORT_STATUS]), 0u) << "no swap left pending";
    EXPECT_EQ(run.report[VG_REPORT_STATUS] & VG_STATUS_BUSY, 0u) << "idle at the end";
    EXPECT_EQ(run.report[VG_REPORT_TRIANGLES], 4u * VG_FRAMES) << "four set-up triangles a frame";
    EXPECT_GT(run.report[VG_REPORT_POLLS], 100u) << "the program waited on the status word";
}

TEST(VoodooGuestProgram, FramesArriveAtTheVideoModesPeriod) {
    const GuestRun& run = guest_run();
    ASSERT_GE(run.frames.size(), static_cast<size_t>(VG_FRAMES + 1)) << "one frame per swap and the first";
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const CapturedFrame& f = run.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(f.sequence, i);
        EXPECT_EQ(f.width, 640u);
        EXPECT_EQ(f.height, 480u);
        EXPECT_EQ(f.period, kFramePeriod);
        ASSERT_EQ(f.pixels.size(), 640u * 480u);
        if (i == 0) continue;
        uint64_t ticks = f.time - run.frames[i - 1].time;
        // One frame period in 10-ns bus ticks, give or take the rounding of both ends.
        EXPECT_LE(ticks * 10000000000ull, kFramePeriod + 10000000000ull);
        EXPECT_GE(ticks * 10000000000ull + 10000000000ull, kFramePeriod);
    }
}

TEST(VoodooGuestProgram, FramesMatchTheirGoldenPictures) {
    const GuestRun& run = guest_run();
    const char* dump = std::getenv("QEL_VOODOO_E2E_DUMP");
    for (const CapturedFrame& f : run.frames) {
        std::string name = "voodoo_guest_frame_" + std::to_string(f.sequence) + ".png";
        if (!dump) continue;
        graphics::e2e::write_frame_png(std::string(dump) + "/" + name, f.width, f.height, f.pixels);
        std::printf("    {%llu, 0x%016llXull},\n", static_cast<unsigned long long>(f.sequence),
                    static_cast<unsigned long long>(frame_digest(f.pixels)));
    }
    ASSERT_EQ(run.frames.size(), kGolden.size());
    for (size_t i = 0; i < kGolden.size(); ++i) {
        const CapturedFrame& f = run.frames[i];
        uint64_t d = frame_digest(f.pixels);
        EXPECT_EQ(f.sequence, kGolden[i].sequence);
        if (d != kGolden[i].digest) {
            std::string path = (std::filesystem::current_path() /
                                ("voodoo_guest_frame_" + std::to_string(f.sequence) + ".png"))
                                   .string();
            bool written = graphics::e2e::write_frame_png(path, f.width, f.height, f.pixels);
            ADD_FAILURE() << "frame " << f.sequence << " digest 0x" << std::hex << d << ", expected 0x"
                          << kGolden[i].digest << (written ? "; the picture is in " : "; could not write ") << path;
        }
    }
}

}  // namespace
}  // namespace qel
