// Machine state files: snapshot, reference RAM and CPU state, system
// controller capture, CMOS image load and durable save, RTC seed, UART idle
// state and the disk overlay boundary, in a temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/board/support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::failure_of;

// 4 MiB is the smallest RAM that Machine accepts, and the exact size a RAM image must have in
// these tests.
constexpr uint64_t kRam = 4 << 20;

// Replaces the whole file. The stream closes on return, so a loader called next reads all the
// bytes.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The temporary stream closes at the end of the statement, and binary mode keeps line ends such as
// \r\n as given.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty vector, so callers check the size or compare the
// whole content.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own folder and machine, but the board is shared by the whole process, so
// SetUp resets it first.
class StateFiles : public ::testing::Test {
protected:
    void SetUp() override { qel_hardware_reset(); }
    // Loading a CPU state can change the host's rounding mode through fcr31, and that mode would
    // outlast the test.
    void TearDown() override { std::fesetround(FE_TONEAREST); }
    std::string file(const std::string& name) const { return dir.file(name); }
    test::TempDir dir;
    Machine m{kRam};
};

TEST_F(StateFiles, SnapshotLayout) {
    m.ctx.pc = 0x80001234;
    m.ctx.gpr[31] = 0x1122334455667788ull;
    m.ctx.fp_cc[0] = 1;
    m.ctx.fp_cc[7] = 1;
    m.ram[0] = 0xAB;
    const std::string path = file("machine.snap");
    m.save_snapshot(path);
    const std::vector<uint8_t> s = read_bytes(path);
    // The header takes 824 bytes and RAM follows it. A wrong size stops the test here, before the
    // fixed offsets below are read.
    ASSERT_EQ(s.size(), 824 + kRam);
    EXPECT_EQ(std::memcmp(s.data(), "QELSNAP1", 8), 0);
    uint32_t pc, ram, condition;
    uint64_t r31;
    std::memcpy(&pc, &s[8], 4);
    std::memcpy(&ram, &s[12], 4);
    // The registers start at offset 32 with 8 bytes each, so r31 is at 32 + 248 = 280.
    std::memcpy(&r31, &s[32 + 31 * 8], 8);
    std::memcpy(&condition, &s[820], 4);
    EXPECT_EQ(pc, 0x80001234u);
    EXPECT_EQ(ram, kRam);
    EXPECT_EQ(r31, 0x1122334455667788ull);
    // Condition 0 is bit 23, while conditions 1 to 7 are bits 25 to 31, as in the MIPS FCSR.
    // Conditions 0 and 7 set together give 0x80800000.
    EXPECT_EQ(condition, (1u << 23) | (1u << 31));
    EXPECT_EQ(s[824], 0xAB);
}

TEST_F(StateFiles, RamImageMustMatchTheRamSize) {
    m.ram[10] = 5;
    const std::string short_image = file("short.ram");
    // One byte short is enough to be refused; the size must match exactly.
    write_bytes(short_image, std::vector<uint8_t>(kRam - 1, 0x33));
    EXPECT_EQ(failure_of([&] { m.load_ram_image(short_image); }),
              "reference RAM " + short_image + ": reference RAM image must exactly match the configured RAM size");
    EXPECT_EQ(m.ram[10], 5) << "RAM unchanged";
    EXPECT_FALSE(m.program_loaded);
    // A missing file gives the same message as one of the wrong size.
    EXPECT_EQ(failure_of([&] { m.load_ram_image(file("missing.ram")); }),
              "reference RAM " + file("missing.ram") +
                  ": reference RAM image must exactly match the configured RAM size");
    const std::string exact = file("exact.ram");
    write_bytes(exact, std::vector<uint8_t>(kRam, 0x33));
    m.load_ram_image(exact);
    EXPECT_EQ(m.ram[10], 0x33);
    EXPECT_TRUE(m.program_loaded);
    m.executing = true;
    // This refusal carries no file name, unlike the ones above. The image itself is valid, so only
    // the executing flag can cause it.
    EXPECT_EQ(failure_of([&] { m.load_ram_image(exact); }), "cannot replace RAM while guest executes");
    m.executing = false;
}

TEST_F(StateFiles, CpuStateRefusalsLeaveTheContext) {
    struct Case {
        const char* text;
        const char* failure;
    };
    // Faults found while reading a line name that line. The r0 rule and the lack of any register
    // field are reported without one. The value 18446744073709551616 is 2^64, one more than 64
    // bits can hold, and the escape byte in a field name must come back as the text \x1b.
    const Case cases[] = {
        {"format=QEL_CPU_STATE_V1\nr0=1\n", "MIPS r0 must remain zero"},
        {"# only a comment\nformat=QEL_CPU_STATE_V1\n; another\n", "CPU state contains no register fields"},
        {"format=QEL_CPU_STATE_V2\nr1=1\n", "line 1: unsupported CPU state format"},
        {"pc=0x80000002\n", "line 1: unaligned initial PC"},
        {"pc=0x180000000\n", "line 1: invalid 32-bit guest PC"},
        {"r32=1\n", "line 1: invalid CPU register index"},
        {"r1x=1\n", "line 1: invalid CPU register index"},
        {"cp0_99=1\n", "line 1: invalid CPU register index"},
        {"pc=12z\n", "line 1: invalid CPU state value for pc"},
        {"fcr0=0x100000000\n", "line 1: FCR0 too wide"},
        {"fcr31=0x100000000\n", "line 1: FCR31 too wide"},
        {"count_phase=2\n", "line 1: Count phase must be 0 or 1 CPU cycles"},
        {"r1=1\nr1=2\n", "line 2: duplicate CPU state field: r1"},
        {"format=QEL_CPU_STATE_V1\nformat=QEL_CPU_STATE_V1\nr1=1\n", "line 2: duplicate CPU state field: format"},
        {"bogus=1\n", "line 1: unknown CPU state field: bogus"},
        {"r1\n", "line 1: CPU state line missing '='"},
        {"r1=5\nr2=6\nr3=junk\n", "line 3: invalid CPU state value for r3"},
        {"r1=99999999999999999999\n", "line 1: invalid CPU state value for r1"},
        {"\x1b[31mred=1\n", "line 1: unknown CPU state field: \\x1b[31mred"},
        {"r1=18446744073709551616\n", "line 1: invalid CPU state value for r1"},
        {"hi=-99999999999999999999\n", "line 1: invalid CPU state value for hi"},
        {"lo=\n", "line 1: invalid CPU state value for lo"},
    };
    const std::string path = file("cpu.txt");
    m.ctx.gpr[1] = 77;
    for (const Case& c : cases) {
        write_text(path, c.text);
        const recomp_context before = m.ctx;
        // Stays empty if the load succeeds, which then fails the comparison with the expected
        // message.
        std::string failure;
        try {
            m.load_cpu_state(path);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "reference CPU state " + path + ": " + c.failure) << c.text;
        // Comparing the bytes of the whole context also covers the fields derived from registers,
        // such as the shadow of the status register.
        EXPECT_EQ(std::memcmp(&before, &m.ctx, sizeof before), 0) << c.text << ": context unchanged";
    }
    EXPECT_EQ(failure_of([&] { m.load_cpu_state(file("none.txt")); }),
              "reference CPU state " + file("none.txt") + ": cannot open CPU state file");
}

TEST_F(StateFiles, CpuStateInstallsAndRebuildsDerivedFields) {
    const std::string path = file("cpu.txt");
    write_text(path,
               "  format = QEL_CPU_STATE_V1 \r\n"
               "pc=0xffffffff80000000\n"
               "r31=-1\n"
               "r2=010\n"
               "f3=0x3ff0000000000000\n"
               "cp0_12=0x04000001\n"
               "fcr31=0x02800003\n"
               "hi=7\nlo=8\ncount_phase=1\nfcr0=0x2300\n");
    // The count leaves out the format line: pc, r31, r2, f3, cp0_12, fcr31, hi, lo, count_phase
    // and fcr0 make ten. The first line also shows that spaces around the name and value and a
    // carriage return are accepted.
    EXPECT_EQ(m.load_cpu_state(path), 10u);
    // A PC written as a sign-extended 64-bit address is cut to its low 32 bits; 0x180000000 is
    // refused in the test above because its upper half is no sign extension.
    EXPECT_EQ(m.ctx.pc, 0x80000000u);
    EXPECT_EQ(m.ctx.gpr[31], ~uint64_t{0});
    EXPECT_EQ(m.ctx.gpr[2], 8u) << "a leading 0 is octal";
    EXPECT_EQ(m.ctx.fpr[3], 0x3ff0000000000000ull);
    EXPECT_EQ(m.ctx.status_shadow, 0x04000001u);
    // Bit 26 of cp0_12, the FR bit of the MIPS Status register, is set in 0x04000001, so the
    // derived flag becomes 1.
    EXPECT_EQ(m.ctx.fr, 1);
    // With fr at 1 an odd single lives in its own register, so the pointer must be moved to fpr[1]
    // when the status is installed.
    EXPECT_EQ(m.ctx.fpr_odd_single, reinterpret_cast<uint32_t*>(&m.ctx.fpr[1]));
    // 0x02800003 has bits 23 and 25 set, which are conditions 0 and 1; bit 26, condition 2, is
    // clear.
    EXPECT_EQ(m.ctx.fp_cc[0], 1);
    EXPECT_EQ(m.ctx.fp_cc[1], 1);
    EXPECT_EQ(m.ctx.fp_cc[2], 0);
    // The low two bits of fcr31 are 3, rounding toward minus infinity, and the load applies that
    // to the host as well.
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    EXPECT_EQ(m.ctx.count_phase, 1u);
}

// A capture with the routing of source `source` onto `line` (enabled) and the
// status bits that match it.
std::vector<uint8_t> nile_capture(unsigned source, unsigned line, bool pending) {
    std::vector<uint8_t> c(512, 0);
    auto set = [&](uint32_t offset, uint32_t v) { std::memcpy(&c[offset], &v, 4); };
    const uint64_t routing = uint64_t{8 | line} << (4 * source);
    set(0x88, static_cast<uint32_t>(routing));
    set(0x8C, static_cast<uint32_t>(routing >> 32));
    if (pending) set(0x90 + 4 * (line / 2), 1u << (source + 16 * (line % 2)));
    set(0x1C8 + 16 * 1, 4444);
    return c;
}

TEST_F(StateFiles, NileCaptureChecks) {
    // Returns an empty string when the capture is accepted, otherwise the error text that the
    // hardware layer keeps.
    auto load = [](std::vector<uint8_t> c) {
        if (qel_hardware_load_nile_registers(c.data(), c.size())) return std::string();
        return std::string(qel_hardware_last_error());
    };
    std::vector<uint8_t> cascade = nile_capture(0, 0, false);
    // The timer registers repeat every 16 bytes, so 32 further on is timer 2.
    cascade[0x1C4 + 32] = 2;
    EXPECT_EQ(load(cascade), "Nile capture contains unsupported cascaded timer state");
    std::vector<uint8_t> unrouted = nile_capture(0, 0, true);
    // Clearing this byte removes the enable bit and line of source 0, while its status bit stays
    // set.
    unrouted[0x88] = 0;
    EXPECT_EQ(load(unrouted), "Nile capture interrupt status contradicts routing registers");
    std::vector<uint8_t> wrong_line = nile_capture(1, 3, true);
    wrong_line[0x88] = (8 | 2) << 4;  // source 1 routed to line 2 instead
    EXPECT_EQ(load(wrong_line), "Nile capture interrupt appears on an inconsistent CPU line");
    // Routing and status agree here; source 4 is refused because it is the UART's and the capture
    // brings no UART state with it.
    EXPECT_EQ(load(nile_capture(4, 2, true)), "Nile capture UART IRQ requires matching UART peripheral state");
    EXPECT_EQ(load(std::vector<uint8_t>(100)), "Nile register capture must be exactly 512 bytes");

    // The checks below read the board, so they mean something only once this capture has been
    // accepted.
    ASSERT_EQ(load(nile_capture(3, 5, true)), "");
    board::Board& b = board::the_board();
    // The pending mask is indexed by source, 3, whereas the CPU lines checked below are indexed by
    // line, 5.
    EXPECT_EQ(b.nile.pending(), 1u << 3);
    // 4444 was stored at 0x1C8 + 16, the count of timer 1.
    EXPECT_EQ(b.nile.live_count(1), 4444u);
    EXPECT_EQ(qel_hardware_irq_lines() & (1u << 5), 1u << 5) << "line 5 raised by the refresh";
}

class AttachedStateFiles : public StateFiles {
protected:
    void SetUp() override {
        // The base SetUp resets the board, so it has to run before the disk is attached to it.
        StateFiles::SetUp();
        m.attach_disk(disk.path());
    }
    test::SparseDisk disk;
};

TEST_F(AttachedStateFiles, PreconditionsNeedTheDisk) {
    // This machine has no disk of its own, although the shared board has one through the fixture's
    // machine. The file "x" is never created, and the messages show that the precondition is
    // checked before the file is.
    Machine other(kRam);
    EXPECT_EQ(failure_of([&] { other.load_nvram_image(file("x")); }),
              "load NVRAM after disk attachment and before guest execution");
    EXPECT_EQ(failure_of([&] { other.save_nvram_image(file("x")); }),
              "save NVRAM only when the attached guest is stopped");
    EXPECT_EQ(failure_of([&] { other.load_nile_state(file("x")); }),
              "load Nile state after disk attachment and before guest execution");
    EXPECT_EQ(failure_of([&] { other.load_uart_state(file("x")); }),
              "load idle UART state after disk attachment and before guest execution");
    m.executing = true;
    EXPECT_EQ(failure_of([&] { m.set_rtc("2024-02-29T12:00:00"); }), "cannot reseed RTC while the guest executes");
    EXPECT_EQ(failure_of([&] { m.save_disk_overlay(file("x")); }),
              "save disk overlay only when the attached guest is stopped");
    m.executing = false;
}

TEST_F(AttachedStateFiles, NvramLoadKeepsTheLiveClock) {
    // A copy taken before the load, to compare with what the load leaves in the clock registers.
    const std::array<uint8_t, 9> clock = board::the_board().marlo_io.running_clock();
    std::vector<uint8_t> image(32768, 0x5C);
    const std::string path = file("timekeeper.bin");
    write_bytes(path, image);
    m.load_nvram_image(path);
    const auto& nvram = board::the_board().marlo_io.nvram();
    EXPECT_EQ(nvram[0x100], 0x5C);
    // The image holds 0x5C everywhere, but the eight bytes from 0x7FF8 and the century at 0x7FF1
    // must still show the running clock.
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(nvram[0x7FF8 + i], clock[i]) << i;
    EXPECT_EQ(nvram[0x7FF1], clock[8]) << "century";
    // A load remembers its path, which is what later lets a save replace that file.
    EXPECT_EQ(m.cmos_record_path, path);

    write_bytes(path, std::vector<uint8_t>(100));
    EXPECT_EQ(failure_of([&] { m.load_nvram_image(path); }),
              "CMOS image " + path + ": state image must be exactly 32768 bytes");
    EXPECT_EQ(failure_of([&] { m.load_nvram_image(dir.path().string()); }),
              "CMOS image " + dir.path().string() + ": state input must be a regular file");
}

TEST_F(AttachedStateFiles, NvramSaveOnlyReplacesItsOwnUnchangedFile) {
    const std::string path = file("timekeeper.bin");
    write_bytes(path, std::vector<uint8_t>(32768, 1));
    m.load_nvram_image(path);
    m.save_nvram_image(path);
    // The save writes the board's live contents, so the file now differs from the image of ones in
    // its clock registers.
    EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(board::the_board().marlo_io.nvram().begin(),
                                                     board::the_board().marlo_io.nvram().end()));

    std::vector<uint8_t> edited = read_bytes(path);
    // Flipping one byte leaves the size at 32768, so the size alone would not reveal the edit.
    edited[5] ^= 0xFF;
    write_bytes(path, edited);
    EXPECT_EQ(failure_of([&] { m.save_nvram_image(path); }),
              "NVRAM export target changed since it was loaded or saved");
    EXPECT_EQ(read_bytes(path), edited) << "the outside edit is kept";

    const std::string unrelated = file("other.bin");
    write_bytes(unrelated, std::vector<uint8_t>(32768, 9));
    EXPECT_EQ(failure_of([&] { m.save_nvram_image(unrelated); }),
              "refusing to overwrite an unrelated existing file with NVRAM");
    EXPECT_EQ(read_bytes(unrelated), std::vector<uint8_t>(32768, 9));

    // The folder "sub" does not exist yet; the save has to create it.
    const std::string fresh = file("sub/new.bin");
    m.save_nvram_image(fresh);
    EXPECT_EQ(m.cmos_record_path, fresh);
    EXPECT_EQ(fs::file_size(fresh), 32768u);
    // The first save recorded this file as its own, so a second one may replace it, unlike the
    // unrelated file above.
    m.save_nvram_image(fresh);  // its own unchanged file

    // The output guard refuses these first; the writer's own checks stand behind it.
    const std::string link = file("link.bin");
    fs::create_symlink(fresh, link);
    EXPECT_NE(failure_of([&] { m.save_nvram_image(link); }).find("symbolic link"), std::string::npos);
    // The link must survive as a link, neither replaced by a file nor followed.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(failure_of([&] { m.save_nvram_image(""); }), "empty NVRAM export path");
    EXPECT_NE(failure_of([&] { m.save_nvram_image(disk.path()); }).find("original disk image"), std::string::npos);
    // The refused save must leave the disk image at its full size.
    EXPECT_EQ(fs::file_size(disk.path()), 3228696576u);
    // Neither the completed nor the refused saves may leave a temporary file behind, in this
    // folder or in "sub". Here rfind at position 0 tests whether the name starts with the prefix.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".qel-nvram-", 0), std::string::npos) << entry.path();
}

// Regression: a full disk said only "temporary NVRAM write failed". The
// file-size limit stands in for the full disk; the child reports back by
// its exit code.
TEST_F(AttachedStateFiles, AFailedNvramWriteNamesTheSystemsReason) {
    const std::string path = file("timekeeper.bin");
    // The size limit and the ignored signal last as long as the process, so they are set in a
    // child and leave the test runner as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes is less than the 32768 to be written, so the write has to fail. With SIGXFSZ
        // ignored, it returns an error and does not end the process.
        struct rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child then leaves through _exit, which skips the fixture's cleanup; the folder stays
        // in place for the parent to inspect.
        const std::string message = failure_of([&] { m.save_nvram_image(path); });
        ::_exit(message == "temporary NVRAM write failed (File too large)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code is meaningful only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The target must not appear after a failed write, not even in part, and the loop below checks
    // that the temporary file is gone too.
    EXPECT_FALSE(fs::exists(path));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".qel-nvram-", 0), std::string::npos) << entry.path();
}

TEST(RtcSeed, Parsing) {
    struct Case {
        const char* text;
        const char* failure;
        int day_of_week;
    };
    // Days count from Sunday as 1, so Thursday 2024-02-29 is 5 and Saturday 2000-01-01 is 7. The
    // year 1900 is no leap year, since a century is one only when divisible by 400, so its
    // February 29 is refused. An empty failure means the seed is accepted.
    const Case cases[] = {
        {"2024-02-29T12:00:00", "", 5},
        {"2000-01-01T00:00:00", "", 7},
        {"2026-12-19T23:59:59", "", 7},
        {"1900-03-01T00:00:00", "", 5},
        {"2023-02-29T12:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"1900-02-29T12:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"0000-01-01T00:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"2024-13-01T00:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"2024-04-31T00:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"2024-01-01T24:00:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"2024-01-01T00:60:00", "RTC seed is not a valid Gregorian date/time", 0},
        {"2024-1-01T00:00:00", "RTC seed must be YYYY-MM-DDTHH:MM:SS", 0},
        {"2024-01-01 00:00:00", "RTC seed must be YYYY-MM-DDTHH:MM:SS", 0},
        {"2024-0a-01T00:00:00", "RTC seed contains a non-digit", 0},
    };
    for (const Case& c : cases) {
        // A refused seed throws before the assignment, leaving the 0 that the failing cases
        // expect.
        int dow = 0;
        EXPECT_EQ(failure_of([&] { dow = parse_rtc_seed(c.text).day_of_week; }), c.failure) << c.text;
        EXPECT_EQ(dow, c.day_of_week) << c.text;
    }
}

TEST_F(AttachedStateFiles, RtcSeedReachesTheTimekeeper) {
    m.set_rtc("2024-02-29T12:34:56");
    const auto& clock = board::the_board().marlo_io.running_clock();
    // Bit 7 is masked out of the comparison. In BCD each decimal digit takes four bits, so 56
    // seconds reads as 0x56.
    EXPECT_EQ(clock[1] & 0x7F, 0x56) << "seconds in BCD";
    EXPECT_EQ(clock[2], 0x34);
    // The register holds the last two digits of the year; 2024 gives 0x24.
    EXPECT_EQ(clock[7], 0x24) << "year";
}

TEST_F(AttachedStateFiles, UartAndOverlayFiles) {
    const std::string empty = file("uart.txt");
    const std::string named = "reference UART state " + empty + ": ";
    write_text(empty, "");
    EXPECT_EQ(failure_of([&] { m.load_uart_state(empty); }), named + "idle UART state must contain 1 to 16384 bytes");
    // 16385 is one byte over the limit, and the empty file above is one under the minimum.
    write_text(empty, std::string(16385, 'x'));
    EXPECT_EQ(failure_of([&] { m.load_uart_state(empty); }), named + "idle UART state must contain 1 to 16384 bytes");
    EXPECT_EQ(failure_of([&] { m.load_uart_state(dir.path().string()); }),
              "reference UART state " + dir.path().string() + ": UART state input must be a regular file");
    write_text(empty, "not a capture\n");
    // Only the start of the message is fixed; rfind at position 0 returns 0 when the text begins
    // with it.
    EXPECT_EQ(failure_of([&] { m.load_uart_state(empty); }).rfind(named + "UART state rejected: UART idle state: ", 0),
              0u);
    // A field name from the file is shown escaped and cut, never as its bytes.
    write_text(empty, "format=QEL_UART_IDLE_STATE_V1\n\x1b]0;title\x07" + std::string(200, 'k') + "=1\n");
    const std::string refused = failure_of([&] { m.load_uart_state(empty); });
    // A raw escape byte in the message would be acted on by a terminal that shows it.
    EXPECT_EQ(refused.find('\x1b'), std::string::npos) << refused;
    EXPECT_NE(refused.find("\\x1b]0;title\\x07kkk"), std::string::npos) << refused;
    EXPECT_LT(refused.size(), 300u) << refused;

    EXPECT_FALSE(qel_hardware_load_disk_overlay(""));
    EXPECT_STREQ(qel_hardware_last_error(), "empty IDE overlay path");
    // A null path is answered like an empty one. These functions return false and keep the reason
    // in the last error, where the Machine methods throw.
    EXPECT_FALSE(qel_hardware_save_disk_overlay(nullptr));
    EXPECT_STREQ(qel_hardware_last_error(), "empty IDE overlay path");
    EXPECT_EQ(failure_of([&] { m.load_disk_overlay(file("missing.qelide")); })
                  .rfind("disk overlay load rejected: " + file("missing.qelide") + ": ", 0),
              0u);
}

TEST_F(AttachedStateFiles, DiscardEmptiesTheOverlay) {
    IdeController& ide = *board::the_board().ide_device;
    std::vector<uint8_t> sector(512, 0xEE);
    // Offset 2048 is the start of sector 4, and one whole sector makes exactly one overlay entry.
    ide.write_bytes(512 * 4, sector.data(), sector.size());
    ASSERT_EQ(ide.overlay().size(), 1u);
    const uint64_t revision = ide.overlay_revision();
    ASSERT_TRUE(qel_hardware_discard_disk_overlay()) << qel_hardware_last_error();
    EXPECT_TRUE(ide.overlay().empty());
    // The revision goes up on a discard and does not start again, so a reader that compares
    // revisions notices the change.
    EXPECT_GT(ide.overlay_revision(), revision);
    // Starts at 1, so the 0 expected below can only come from the read.
    uint8_t byte = 1;
    ide.read_bytes(512 * 4, &byte, 1);
    EXPECT_EQ(byte, 0) << "the disk image shows through again";
}

TEST_F(StateFiles, OverlayNeedsAnAttachedDisk) {
    EXPECT_FALSE(qel_hardware_discard_disk_overlay());
    EXPECT_STREQ(qel_hardware_last_error(), "cannot discard the overlay without an attached disk");
    // The path is not empty, so the refusal can only be about the disk and not about the path.
    EXPECT_FALSE(qel_hardware_load_disk_overlay("x"));
    EXPECT_STREQ(qel_hardware_last_error(), "cannot load overlay without an attached disk");
    EXPECT_FALSE(qel_hardware_save_disk_overlay("x"));
    EXPECT_STREQ(qel_hardware_last_error(), "cannot save overlay without an attached disk");
}

}  // namespace
}  // namespace qel
