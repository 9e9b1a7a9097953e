// Tests of the soak monitor of delivered frames: which frames become PPM
// samples, the report of a long frozen picture, and refused sample paths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/graphics/voodoo/voodoo_soak_monitor.h"
#include "runtime/platform/files/output_path_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using qel::graphics::SoakFrameMonitor;
using qel::graphics::VoodooDevice;

// Feeds hand-made frames to monitors and then looks at what they left in one scratch folder, which
// holds both the PPM samples and the text report. The members are built in declaration order, the
// scratch folder, its path, then the report file opened inside it, so they can't be reordered. The
// fixture owns the report handle and closes it, while a monitor only borrows it; several monitors
// may share one folder.
struct SoakFolder {
    qel::test::ScratchDir scratch{"qel-soak"};
    fs::path dir = scratch.path();
    std::FILE* report = std::fopen((dir / "soak.log").c_str(), "w+");
    SoakFolder() = default;
    // A copy would hold the same FILE pointer and close it a second time in its destructor.
    SoakFolder(const SoakFolder&) = delete;
    SoakFolder& operator=(const SoakFolder&) = delete;
    ~SoakFolder() {
        if (report) std::fclose(report);
    }
    std::set<std::string> samples() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".ppm") names.insert(e.path().filename().string());
        return names;
    }
    std::string report_text() {
        // The text is read back through a separate stream, which would miss whatever still sits in
        // the stdio buffer.
        std::fflush(report);
        std::ifstream in(dir / "soak.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

VoodooDevice::Frame frame(uint64_t sequence, uint32_t colour, uint32_t width = 2, uint32_t height = 1) {
    VoodooDevice::Frame f;
    f.width = width;
    f.height = height;
    f.sequence = sequence;
    // One step is 17.54 ms, so sequence 600 falls at 10.5 s, the time in its sample's file name.
    f.time = sequence * 1'754'386;  // 57 Hz in bus ticks
    f.pixels.assign(size_t(width) * height, colour);
    return f;
}

TEST(SoakMonitor, IntervalOneKeepsEveryFrameAsAPicture) {
    SoakFolder folder;
    SoakFrameMonitor monitor(folder.dir.string(), 0, folder.report, nullptr);
    // An interval of 0 samples each of the three frames.
    for (uint64_t s = 0; s < 3; ++s) monitor.frame(frame(s, 0xFF0000FF));
    EXPECT_EQ(folder.samples().size(), 3u);
    std::ifstream in(folder.dir / "frame_00000000_00000.0.ppm", std::ios::binary);
    const std::string ppm((std::istreambuf_iterator<char>(in)), {});
    // The length is explicit because the pixels contain zero bytes: 11 header bytes plus two
    // pixels of 3. The low byte of the colour comes out first, as red.
    EXPECT_EQ(ppm, std::string("P6\n2 1\n255\n\xFF\x00\x00\xFF\x00\x00", 17));
}

TEST(SoakMonitor, FrozenPictureIsReportedWhenItChanges) {
    SoakFolder folder;
    SoakFrameMonitor monitor(folder.dir.string(), 600, folder.report, nullptr);
    for (uint64_t s = 0; s <= 1200; ++s) monitor.frame(frame(s, 0xFF112233));
    monitor.frame(frame(1201, 0xFF445566));
    monitor.frame(frame(1202, 0xFF445566));
    const auto samples = folder.samples();
    EXPECT_EQ(samples.size(), 3u);  // sequences 0, 600 and 1200
    EXPECT_TRUE(samples.count("frame_00000600_00010.5.ppm")) << *samples.begin();
    // The end is the time of the frame that differs, 1201 at 21.07 s, not that of the last frozen
    // one at 21.05 s.
    EXPECT_EQ(folder.report_text(), "STATIC scanouts=1201 from_sequence=0 from=0.00 to=21.07\n");
    // Frames 1201 and 1202 share the new colour.
    EXPECT_EQ(monitor.run_length(), 2u);
}

TEST(SoakMonitor, EmptyFramesAndRefusedPaths) {
    SoakFolder folder;
    SoakFrameMonitor monitor(folder.dir.string(), 1, folder.report, nullptr);
    monitor.frame(frame(0, 0, 0, 0));
    std::ifstream in(folder.dir / "frame_00000000_00000.0.ppm", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "P6\n0 0\n255\n");

    // A sample the guard refuses, or one in a missing folder, is skipped.
    qel::OutputPathGuard guard;
    const auto refused_path = folder.dir / "frame_00000001_00000.0.ppm";
    // Registering the sample's own path as an input makes the guard refuse to have it written.
    guard.add_input(refused_path.string(), "disk image", false);
    SoakFrameMonitor guarded(folder.dir.string(), 1, folder.report, &guard);
    guarded.frame(frame(1, 0, 1, 1));
    EXPECT_FALSE(fs::exists(refused_path));
    SoakFrameMonitor lost((folder.dir / "missing").string(), 1, folder.report, nullptr);
    lost.frame(frame(2, 0, 1, 1));
    EXPECT_EQ(lost.frames_seen(), 1u);

    SoakFrameMonitor closed(folder.dir.string(), 1, nullptr, nullptr);
    closed.frame(frame(3, 0));
    // Without a report file the monitor doesn't even count the frame, whereas a failed sample
    // above still counts.
    EXPECT_EQ(closed.frames_seen(), 0u);
}

}  // namespace
