// Board assembly: reset, callback setters, disk and boot ROM attachment, the
// machine's board callbacks and the soak press windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/board/uart/uart16550.h"
#include "runtime/cpu/stop.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A sparse raw disk image of the board's fixed geometry.
class DiskImage {
public:
    // The process id in the name keeps test processes that run side by side from sharing an image.
    // Within one process each DiskImage takes the same path, so only one may exist at a time: a
    // second would truncate the first one's file.
    DiskImage() {
        path_ = (fs::temp_directory_path() / ("qel_board_disk_" + std::to_string(::getpid()) + ".img")).string();
        int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        // The size is 6306048 sectors of 512 bytes. Growing the file with ftruncate writes no
        // data, so the image costs almost no disk space and reads as zeros.
        EXPECT_EQ(::ftruncate(fd, 3228696576LL), 0);
        ::close(fd);
    }
    ~DiskImage() { fs::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(BoardAssembly, ResetCallbackHearsEveryLineAtOnce) {
    qel_hardware_reset();
    // The lambda captures nothing and so can only reach a static. The static outlives the test,
    // which is why it is cleared before use when the tests are repeated in one process.
    static std::vector<std::pair<uint32_t, bool>> calls;
    calls.clear();
    qel_hardware_set_reset_callback([](uint32_t line, bool level, void*) { calls.push_back({line, level}); }, nullptr);
    ASSERT_EQ(calls.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i].first, i);
    EXPECT_FALSE(calls[3].second) << "the watchdog line is released at power-on";
    // Takes the callback away so that later tests, which reset the board again, do not call into
    // this one.
    qel_hardware_set_reset_callback(nullptr, nullptr);
}

// 70000 bytes go in and 65536 stay, so the oldest 4464 are dropped. The first byte kept is 4464
// modulo 256, which is 112, and the last is 69999 modulo 256, which is 111.
TEST(BoardAssembly, UartOutputKeepsTheLast64KiB) {
    qel_hardware_reset();
    board::Board& b = board::the_board();
    // Calls the board's transmit hook directly, so no time has to be advanced for the UART to
    // shift out 70000 frames.
    for (uint32_t i = 0; i < 70000; ++i) b.uart_device->transmit_byte(static_cast<uint8_t>(i));
    ASSERT_EQ(b.output.size(), 65536u);
    EXPECT_EQ(b.output.front(), static_cast<uint8_t>(70000 - 65536));
    EXPECT_EQ(b.output.back(), static_cast<uint8_t>(69999));
    qel_hardware_reset();
    EXPECT_TRUE(b.output.empty());
}

// The rows probe both limits: 0 and 8 workers pass and 9 does not, anisotropy 1 and 16 pass while
// 0 and 3 do not.
TEST(BoardAssembly, RenderOptions) {
    struct Case {
        uint32_t workers, anisotropy;
        bool ok;
    } cases[] = {{9, 1, false}, {4, 3, false}, {0, 16, true}, {8, 1, true}, {2, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(qel_hardware_set_render_options(c.workers, c.anisotropy), c.ok) << c.workers << "/" << c.anisotropy;
        if (!c.ok) {
            EXPECT_STREQ(qel_hardware_last_error(), "invalid host renderer options");
        }
    }
    // The last row is refused, so the 8 of the row before it must stand. A setter that stored the
    // workers before checking the anisotropy would leave 2 here.
    EXPECT_EQ(board::the_board().host_render_workers, 8u);
}

// The count and the pointer are checked separately: three words are refused although the pointer
// is good, and a null pointer is refused although the count is right.
TEST(BoardAssembly, SioInputWords) {
    const uint16_t words[4] = {1, 2, 3, 4};
    EXPECT_FALSE(qel_hardware_set_sio_8way_inputs(words, 3));
    EXPECT_STREQ(qel_hardware_last_error(), "SIO input update requires exactly four raw port words");
    EXPECT_FALSE(qel_hardware_set_sio_8way_inputs(nullptr, 4));
    ASSERT_TRUE(qel_hardware_set_sio_8way_inputs(words, 4));
    EXPECT_EQ(board::the_board().marlo_io.sio_8way_inputs()[3], 4u);
}

TEST(BoardAssembly, BootRomImageSize) {
    std::vector<uint8_t> rom(524288, 0x5A);
    ASSERT_TRUE(qel_hardware_attach_boot_rom(rom.data(), rom.size()));
    // One byte short and filled with zeros, so if the refused image had replaced the first one,
    // the read below would give 0 instead of 0x5A5A5A5A.
    std::vector<uint8_t> short_rom(524287, 0);
    EXPECT_FALSE(qel_hardware_attach_boot_rom(short_rom.data(), short_rom.size()));
    EXPECT_STREQ(qel_hardware_last_error(), "boot ROM image must be exactly 524288 bytes");
    uint64_t v = 0;
    // 0x1FC00000 is the physical address of the MIPS reset vector, where the boot ROM is mapped.
    ASSERT_TRUE(qel_hardware_read(0x1FC00000, 4, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au) << "the earlier image stays";
}

TEST(SoakWindows, Parsing) {
    auto w = board::parse_soak_windows("10-12:0x20,30-31:0x20");
    ASSERT_EQ(w.size(), 2u);
    // Windows are written in seconds and kept in ticks of a 100 MHz clock: 10 seconds become 10 *
    // 100000000 = 1000000000 ticks. The 30 seconds of the second window already exceed a signed
    // 32-bit number.
    EXPECT_EQ(w[0].start, 1000000000u);
    EXPECT_EQ(w[0].end, 1200000000u);
    EXPECT_EQ(w[0].mask, 0x20);
    EXPECT_EQ(w[1].start, 3000000000u);
    // An item that does not parse gives no window at all, whether a bound is not a number or, as
    // in the next check, the mask is missing.
    EXPECT_TRUE(board::parse_soak_windows("10-x:1").empty());
    EXPECT_TRUE(board::parse_soak_windows("10-12").empty());
    EXPECT_EQ(board::parse_soak_windows("1-2:010;junk").size(), 1u) << "parsing stops after a complete item";
    EXPECT_EQ(board::parse_soak_windows("1-2:010")[0].mask, 8) << "C notation: leading 0 is octal";
    // The mask keeps its low 16 bits, so the leading 1 of 0x12345 is cut off without the item
    // being refused.
    EXPECT_EQ(board::parse_soak_windows("1-2:0x12345")[0].mask, 0x2345);
}

// There are two ways to attach: the machine's method throws with the reason, while
// qel_hardware_attach_disk returns false. Both failures must leave the board usable, the first
// with no disk yet and the second with one in place.
TEST(DiskAttachment, EmptyPathAndFailedAttachKeepTheFirstDisk) {
    qel_hardware_reset();
    Machine m(8 << 20);
    try {
        m.attach_disk("");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IDE attach failed: empty IDE disk path");
    }
    DiskImage disk;
    m.attach_disk(disk.path());
    EXPECT_TRUE(m.disk_attached);
    EXPECT_NE(board::the_board().ide, nullptr);
    // The pointer is kept to compare identity: a controller that was torn down and built again for
    // the same disk would not count as kept.
    IdePort* first = board::the_board().ide;
    EXPECT_FALSE(qel_hardware_attach_disk("/nonexistent/disk.img", m.ram.data(), m.ram.size()));
    EXPECT_EQ(board::the_board().ide, first) << "a failed attach keeps the previous controller";
    // The attached image may not be named as an output file, since opening a trace there for
    // writing would destroy the disk's contents.
    EXPECT_THROW(m.output_guard.validate_output(disk.path(), "trace"), std::runtime_error);
}

TEST(DiskAttachment, MachineCallbacksAndDetachAtDestruction) {
    qel_hardware_reset();
    DiskImage disk;
    {
        // The inner scope ends the machine before the test does, so that the checks after it see
        // what its destructor leaves on the board.
        Machine m(8 << 20);
        m.attach_disk(disk.path());
        // A DMA write that covers the first byte of the reserved block breaks the reservation.
        m.ctx.ll_bit = 1;
        // The reserved block starts at 0x1000 and holds 0x1010. A write of 0x10 bytes at 0x0FF0
        // ends at 0x0FFF and misses it; one byte more touches 0x1000 and clears the bit, although
        // 0x1010 itself is not written.
        m.ctx.ll_address = 0x1010;
        board::Board& b = board::the_board();
        b.dma_write(0x0FF0, 0x10, b.dma_write_opaque);
        EXPECT_EQ(m.ctx.ll_bit, 1) << "ends exactly at the block";
        b.dma_write(0x0FF0, 0x11, b.dma_write_opaque);
        EXPECT_EQ(m.ctx.ll_bit, 0);
        // The watchdog's reboot request ends the run.
        try {
            b.reset_line(3, true, b.reset_line_opaque);
            FAIL();
        } catch (const Stop& s) {
            EXPECT_EQ(s.kind, "system_reset");
            EXPECT_EQ(s.word, 3u);
        }
        EXPECT_NO_THROW(b.reset_line(3, false, b.reset_line_opaque));
        // A device CPU wait needs a clock profile.
        try {
            b.cpu_wait(10, b.cpu_wait_opaque);
            FAIL();
        } catch (const Stop& s) {
            EXPECT_STREQ(s.what(), "device CPU wait requires an external scheduler or an explicit clock profile");
        }
        // With the diagnostic clock on and a multiplier of 2, 10 bus ticks become 20 CPU cycles.
        // Both counters read exactly 20, which also shows that the refused wait above added
        // nothing.
        m.options.diagnostic_clock = true;
        m.set_cpu_clock_multiplier(2);
        b.cpu_wait(10, b.cpu_wait_opaque);
        EXPECT_EQ(m.device_wait_cycles, 20u);
        EXPECT_EQ(m.ctx.cycles, 20u);
    }
    // The callbacks carry a pointer to the machine as their opaque argument. Left in place after
    // its destruction, the next DMA write or scheduler step would use a dead object.
    EXPECT_EQ(board::the_board().ide, nullptr) << "the machine detached its disk";
    EXPECT_EQ(board::the_board().dma_write, nullptr);
    EXPECT_EQ(board_scheduler().cpu_observe, nullptr);
}

// A DMA write is traced in pieces of at most two bytes, with the piece's size in the last column:
// 6 bytes at 0x100 give rows at 0x100, 0x102 and 0x104, while a single byte gives one row of size
// 1.
TEST(DiskAttachment, DmaWriteTraceRows) {
    qel_hardware_reset();
    DiskImage disk;
    Machine m(8 << 20);
    m.attach_disk(disk.path());
    auto path = fs::temp_directory_path() / ("qel_dma_trace_" + std::to_string(::getpid()) + ".csv");
    m.trace_file = std::fopen(path.c_str(), "wb");
    board::Board& b = board::the_board();
    b.dma_write(0x100, 6, b.dma_write_opaque);
    b.dma_write(0x200, 2, b.dma_write_opaque);
    b.dma_write(0x300, 1, b.dma_write_opaque);
    // Closing flushes the rows so that they can be read back. The pointer is then cleared because
    // the machine lives on to the end of the test and must not keep a closed file.
    std::fclose(m.trace_file);
    m.trace_file = nullptr;
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "E,0,dma_write,00000000,00000100,0000000000000002",
                        "E,0,dma_write,00000000,00000102,0000000000000002",
                        "E,0,dma_write,00000000,00000104,0000000000000002",
                        "E,0,dma_write,00000000,00000200,0000000000000002",
                        "E,0,dma_write,00000000,00000300,0000000000000001",
                    }));
    fs::remove(path);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(SoakLog, SilentRunLongerThanTenSecondsIsReported) {
    board::Board& b = board::the_board();
    auto dir = std::filesystem::temp_directory_path() / ("qel_soak_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    b.soak.folder = dir.string();
    b.soak.log_refused = false;
    Scheduler& s = board_scheduler();
    // Silence here means samples that do not change, not samples of zero: a block of fives counts
    // as silent.
    const int16_t quiet[4] = {5, 5, 5, 5};
    const int16_t loud[4] = {1, 2, 3, 4};
    // The clock is set by hand at 100000000 ticks to the second, so 500000000 is 5 seconds and no
    // device has to run.
    s.total_ticks = 100;
    board::soak_pcm_block(quiet, 2);
    s.total_ticks = 500000000;
    board::soak_pcm_block(quiet, 2);
    s.total_ticks = 600000000;
    board::soak_pcm_block(loud, 2);   // 5 s of silence: not reported
    board::soak_pcm_block(quiet, 2);
    // The last quiet block came at 6.00 and this moves the clock to 16.00. The report covers only
    // that stretch, hence one block; the earlier silence ended with the loud block and is not
    // added to it.
    s.total_ticks += 1000000000;
    board::soak_pcm_block(loud, 2);   // 10 s of silence
    ASSERT_NE(b.soak.log, nullptr);
    // The log must be closed before it is read, or its buffered line might not be in the file.
    // Handle and folder are then cleared because the soak record outlives this test and its folder
    // is about to be deleted.
    std::fclose(b.soak.log);
    b.soak.log = nullptr;
    b.soak.folder.clear();
    std::ifstream in(dir / "soak.log");
    std::string line, all;
    while (std::getline(in, line)) all += line + "\n";
    EXPECT_EQ(all, "SILENT blocks=1 from=6.00 to=16.00\n");
    std::filesystem::remove_all(dir);
}

// The board's end at shutdown: its closing soak lines are written then, not
// when the process exits, its devices go, and a later reset builds them again.
TEST(SoakLog, TheBoardsEndWritesTheClosingLinesAndTakesTheDevicesAway) {
    qel_hardware_reset();
    DiskImage disk;
    Machine m(8 << 20);
    m.attach_disk(disk.path());
    board::Board& b = board::the_board();
    // The soak record lives for the process: start from a fresh one, whatever
    // an earlier test of this process left in it.
    b.soak = board::SoakState{};
    const auto dir = std::filesystem::temp_directory_path() / ("qel_soak_end_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    b.soak.folder = dir.string();
    b.soak.log_refused = false;
    ASSERT_NE(board::open_soak_log(), nullptr);
    const int16_t loud[4] = {1, 2, 3, 4};
    board::soak_pcm_block(loud, 2);
    ASSERT_NE(b.voodoo, nullptr);
    ASSERT_NE(b.uart, nullptr);
    ASSERT_NE(b.ide, nullptr);

    // Shut down while the machine still has its disk attached: the IDE controller must go with the
    // other devices, without waiting for the machine's destructor.
    qel_hardware_shutdown();
    EXPECT_EQ(b.voodoo, nullptr);
    EXPECT_EQ(b.uart, nullptr);
    EXPECT_EQ(b.ide, nullptr);
    EXPECT_EQ(b.qsn, nullptr);
    EXPECT_EQ(b.soak.log, nullptr);
    // The test closes no file here. That the line can be read back shows that the shutdown itself
    // wrote and closed the log.
    std::ifstream in(dir / "soak.log");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    // rfind with position 0 only matches at the start, so this compares the prefix and leaves the
    // board's seconds open. The one loud block is the pcm_blocks=1.
    EXPECT_EQ(last.rfind("END frames=0 pcm_blocks=1 board_seconds=", 0), 0u) << last;
    qel_hardware_shutdown();  // a second end changes nothing

    qel_hardware_reset();
    EXPECT_NE(b.voodoo, nullptr);
    EXPECT_NE(b.uart, nullptr);
    // The folder name survives both the shutdown and the reset, so it is cleared before the
    // directory goes; otherwise a later block could try to log there.
    b.soak.folder.clear();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel
