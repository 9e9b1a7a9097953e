// PCM capture: the QELPCM1 layout, the frame limit of complete blocks, bad
// blocks, finishing, the output guard and failures of the file system.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "runtime/audio/pcm_capture.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// Binary mode keeps the bytes unchanged for exact comparison. A file that can't be opened reads as
// an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PcmCaptureTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: dir needs scratch, and path needs
    // dir, so this order must stay.
    test::TempDir scratch;
    fs::path dir = scratch.path();
    std::string path = (dir / "capture.qelpcm").string();
};

TEST_F(PcmCaptureTest, WritesHeaderAndBlocksInTheBoardsOrder) {
    {
        PcmCapture capture(path, 100, nullptr);
        const short samples[4] = {1000, -2000, 1, -1};
        capture.write(samples, 2, 125000000, 2604);
        capture.finish();
        EXPECT_EQ(capture.frames_written(), 2u);
        EXPECT_EQ(capture.blocks_written(), 1u);
    }
    // The explicit lengths are needed because the literals contain zero bytes. Numbers are
    // little-endian: 125000000 is 0x07735940, stored as 40 59 73 07. Samples keep the order they
    // were given in, 1000 (E8 03) before -2000 (30 F8), unlike the swapped output of
    // marlo_pcm_to_stereo.
    const std::string expected = std::string("QELPCM1\0", 8) + std::string("\x02\0\0\0\x01\0\0\0\0\0\0\0\x10\0\0\0", 16) +
                                 std::string("\x40\x59\x73\x07", 4) +  // 125000000
                                 std::string("\x2c\x0a\0\0", 4) +      // 2604
                                 std::string("\x02\0\0\0", 4) +
                                 std::string("\xE8\x03\x30\xF8\x01\x00\xFF\xFF", 8);
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(PcmCaptureTest, FrameLimitKeepsOnlyCompleteBlocks) {
    const std::vector<short> block(240 * 2, 7);
    {
        PcmCapture capture(path, 1000, nullptr);
        for (int i = 0; i < 4; ++i) capture.write(block.data(), 240, 48000, 1);
        // 960 of 1000 frames are used, so a fifth block of 240 doesn't fit. It is refused whole,
        // not cut to the remaining 40, and the capture stays open for a smaller block.
        EXPECT_EQ(error_of([&] { capture.write(block.data(), 240, 48000, 1); }),
                  "PCM capture frame limit reached before the next complete block");
        EXPECT_EQ(capture.frames_written(), 960u);
        EXPECT_EQ(capture.blocks_written(), 4u);
        capture.write(block.data(), 40, 48000, 1);
        EXPECT_EQ(capture.frames_written(), 1000u) << "a block of exactly the remaining frames fits";
        EXPECT_NE(error_of([&] { capture.write(block.data(), 1, 48000, 1); }), "(no error)");
        capture.finish();
    }
    // A frame takes 4 bytes, so 240 frames are 960 bytes and 40 frames are 160, each block behind
    // 12 bytes of its own header. The total of 4084 shows that the refused blocks left nothing
    // behind.
    EXPECT_EQ(fs::file_size(path), 24u + 4 * (12 + 960) + (12 + 160));
}

TEST_F(PcmCaptureTest, RefusesBadArgumentsAndEmptyBlocksWriteNothing) {
    EXPECT_EQ(error_of([&] { PcmCapture("", 10, nullptr); }), "PCM capture needs a path and a positive frame limit");
    EXPECT_EQ(error_of([&] { PcmCapture(path, 0, nullptr); }), "PCM capture needs a path and a positive frame limit");
    const std::string missing = (dir / "missing" / "x.qelpcm").string();
    EXPECT_EQ(error_of([&] { PcmCapture(missing, 10, nullptr); }),
              "cannot create PCM capture " + missing + " (No such file or directory)");

    PcmCapture capture(path, 10, nullptr);
    const short samples[2] = {0, 0};
    // Zero frames return before the other arguments are checked, so even a null pointer and zero
    // rate terms pass.
    capture.write(nullptr, 0, 0, 0);
    EXPECT_EQ(capture.blocks_written(), 0u);
    // 0x100000000 frames would become 0 in the 32-bit count field. The block is reported as
    // invalid, not as over the limit of 10 frames, so this check comes first.
    for (auto bad : {std::function<void()>([&] { capture.write(nullptr, 1, 48000, 1); }),
                     std::function<void()>([&] { capture.write(samples, 1, 0, 1); }),
                     std::function<void()>([&] { capture.write(samples, 1, 48000, 0); }),
                     std::function<void()>([&] { capture.write(samples, 0x100000000ull, 48000, 1); })})
        EXPECT_EQ(error_of<std::invalid_argument>(bad), "invalid PCM capture block");
    capture.finish();
    EXPECT_EQ(fs::file_size(path), 24u);
}

TEST_F(PcmCaptureTest, FinishOnceThenRefusesBlocks) {
    PcmCapture capture(path, 10, nullptr);
    capture.finish();
    EXPECT_TRUE(capture.closed());
    EXPECT_NO_THROW(capture.finish());
    const short samples[2] = {0, 0};
    EXPECT_EQ(error_of([&] { capture.write(samples, 1, 48000, 1); }), "PCM capture is already closed");
}

TEST_F(PcmCaptureTest, GuardRefusesAnInputBeforeTheFileIsTouched) {
    std::ofstream(path) << "the user's file";
    OutputPathGuard guard;
    guard.add_input(path, "original disk image", false);
    // The constructor must ask the guard before it opens the file, because opening for writing
    // would already empty it.
    EXPECT_NE(error_of([&] { PcmCapture(path, 10, &guard); }), "(no error)");
    EXPECT_EQ(read_file(path), "the user's file");

    const std::string other = (dir / "other.qelpcm").string();
    { PcmCapture capture(other, 10, &guard); }
    EXPECT_NO_THROW(guard.validate_output(other, "frame capture")) << "the path was registered on a copy";
}

// Lowers the file size limit for one test so that the system refuses writes
// (EFBIG) the way a full disk does.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG. Only the
    // soft limit is lowered, so the process may raise it again afterwards.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(PcmCaptureTest, ReportsAFailedFlushAndAFailedBlock) {
    const std::vector<short> small(100 * 2, 3);
    {
        PcmCapture capture(path, 1000000, nullptr);
        capture.write(small.data(), 100, 48000, 1);  // still in the stream's buffer
        // The order matters: the 436 bytes (24 + 12 + 400) must be buffered before the limit of 64
        // applies, so that finish() is the call that fails. The limit is also destroyed before the
        // capture, whose destructor then runs under the restored limit.
        FileSizeLimit limit(64);
        EXPECT_EQ(error_of([&] { capture.finish(); }), "PCM capture flush failed");
        EXPECT_FALSE(capture.closed());
    }
    const std::vector<short> large(100000 * 2, 3);
    {
        PcmCapture capture(path, 1000000, nullptr);
        FileSizeLimit limit(4096);
        // 400,000 bytes of samples exceed both the stream's buffer and the 4096-byte limit, so the
        // error appears in write() itself.
        EXPECT_EQ(error_of([&] { capture.write(large.data(), 100000, 48000, 1); }), "PCM capture block write failed");
        EXPECT_EQ(capture.frames_written(), 0u) << "a failed block is not counted";
        EXPECT_EQ(capture.blocks_written(), 0u);
    }
}

}  // namespace
}  // namespace qel
