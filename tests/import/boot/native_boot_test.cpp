// Native boot: the hand-off RAM words, the CPU registers, the UART and
// system-controller states it installs, its refusals, a guest program that
// reads the hand-off, and the board reset that replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/uart/uart16550.h"
#include "runtime/import/boot/native_boot.h"
#include "runtime/machine/machine.h"
#include "runtime/state/state_archive.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/support/elf_builder.h"

namespace qel {
namespace {

using test::failure_of;

// Boots a small probe ELF on an 8 MiB Machine without running any firmware and compares RAM,
// registers, UART and system controller with fixed tables. native_boot_cpu_and_ram writes the
// hand-off into RAM and the CPU; native_boot_devices then needs an attached machine that is not
// executing; a board reset replays the first step and is followed by the second again.
// NativeBootCpu tests use the first step alone, while NativeBootBoard goes through both on the one
// shared board. Refusal tests plant or save state beforehand and check that it did not move.
constexpr uint64_t kRam = 8 << 20;

// A file that cannot be opened gives an empty vector rather than an error; the size check in
// NativeBootCpu's SetUp turns that into a failure naming the path.
std::vector<uint8_t> probe_program() {
    std::ifstream in(QEL_TEST_BOOT_PROBE_ELF, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// memcpy allows offsets that are not aligned for a uint32_t. There is no bounds check: the caller
// must keep at + 4 within the vector.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The probe's one program header, read by hand.
struct Facts {
    uint32_t offset, size;
};
// In a 32-bit ELF file the header's word at 28 holds the program header table's offset; within an
// entry, +4 is the segment's file offset and +16 its size in the file.
Facts probe_facts(const std::vector<uint8_t>& elf) {
    const uint32_t ph = u32(elf, 28);
    return {u32(elf, ph + 4), u32(elf, ph + 16)};
}

// The mask drops the top three address bits, so cached and uncached addresses reach the same byte:
// 0x80000010 and 0xA0000010 both read RAM offset 0x10.
uint32_t ram_word(const Machine& m, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, m.ram.data() + (address & 0x1FFFFFFF), 4);
    return v;
}

// Widens a 32-bit value the way a 64-bit MIPS register holds it: 0xA0000400 becomes
// 0xFFFFFFFFA0000400, while 0x20000000 keeps zeros above.
uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Goes through the device's own save function, so two snapshots compare more than the visible
// registers, the transmit ring included.
std::vector<uint8_t> uart_state_bytes() {
    std::vector<uint8_t> body;
    StateArchive ar = StateArchive::saving(body);
    board::the_board().uart_device->state(ar);
    return body;
}

// Copies the words, so a snapshot stays as it was when the live controller changes later.
std::vector<uint32_t> nile_words() {
    const SystemController& n = board::the_board().nile;
    return std::vector<uint32_t>(n.regs_, n.regs_ + SystemController::kRegisterBytes / 4);
}

// A one-segment program at 0x80000000 with `bytes` bytes of image.
test::ElfSpec one_segment(uint32_t bytes) {
    test::ElfSpec spec;
    spec.entry = 0x80000000;
    // Type 1 is a load segment. The refusal tests each spoil one property of this otherwise
    // acceptable layout.
    spec.segments.push_back({1, 0x80000000, std::vector<uint8_t>(bytes, 0), 0});
    return spec;
}

// Each test starts with the image loaded and the CPU at the ELF entry 0x80000000, which is the pc
// the refusal tests expect to find unchanged. The environment variable and the rounding mode
// outlive a test, so TearDown puts both back.
class NativeBootCpu : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("QEL_DEV_BOARD");
        program = probe_program();
        // 52 bytes is the size of a 32-bit ELF header, and the helpers read its fields without
        // checking bounds.
        ASSERT_GT(program.size(), 52u) << QEL_TEST_BOOT_PROBE_ELF;
        load_elf_image(m, program, QEL_TEST_BOOT_PROBE_ELF);
    }
    void TearDown() override {
        ::unsetenv("QEL_DEV_BOARD");
        std::fesetround(FE_TONEAREST);
    }
    Machine m{kRam};
    std::vector<uint8_t> program;
};

TEST_F(NativeBootCpu, HandOffRamWords) {
    const Facts f = probe_facts(program);
    ASSERT_EQ(f.size, 0x200u) << "the probe's image is 0x200 bytes";
    // Taken before the boot: with QEL_DEV_BOARD unset, this word must keep whatever the loader
    // placed there.
    const uint32_t placed_0x10 = ram_word(m, 0x80000010);
    native_boot_cpu_and_ram(m, program);
    struct Word {
        uint32_t address, value;
    };
    // The word at image +0x34 points to the block at 0x807FFA90. Entries built from the probe's
    // facts move with its layout: a file offset of 0x1000 would give 0x802E83B0 at 0x807FFAA4.
    const Word table[] = {
        {0x80000034, 0x807FFA90}, {0x80000010, placed_0x10},
        {0x807FFA90, 0x80000000}, {0x807FFA94, 0x80800000}, {0x807FFA98, 0xA00122A0}, {0x807FFA9C, 0xA0012264},
        {0x807FFAA0, 0x807FC000}, {0x807FFAA4, 0x802E73B0 + f.offset}, {0x807FFAA8, f.size},
        {0x807FFAAC, 0xA0000000}, {0x807FFAB0, 0x802E73B0}, {0x807FFAB4, 0x005089C0}, {0x807FFAB8, 0x80016D30},
        {0x807FFABC, 0},          {0x807FFF48, 0x8004778C}, {0x807FFFC0, 8}, {0x807FFFC4, 20},
        {0x807FFFC8, 4},          {0x807FFFCC, 0},          {0x807FFFD0, 1}, {0x807FFFD4, 4},
        {0x807FFFF4, 0},          {0x807FFFF8, 19},         {0x807FFFFC, 32},
    };
    for (const Word& w : table) EXPECT_EQ(ram_word(m, w.address), w.value) << std::hex << w.address;
    // 28 characters from 0x7FFFD8 end exactly at 0x7FFFF4, where the table expects a zero word
    // that terminates the string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ram.data() + 0x7FFFD8), 28), "root=/dev/hda1 console=ttyS0");
    EXPECT_EQ(m.ram[0x7FFFD8], 'r');
    EXPECT_EQ(m.ram[0x7FFFF4], 0) << "the command line is followed by zero bytes";
    EXPECT_EQ(ram_word(m, 0x80000000), 0x3C088000u) << "the image itself is untouched (lui t0, 0x8000)";
}

TEST_F(NativeBootCpu, Registers) {
    const Facts f = probe_facts(program);
    // No register starts at zero, so one that the boot forgets to clear shows up below.
    for (unsigned i = 0; i < 32; ++i) {
        m.ctx.gpr[i] = 0x1111 * (i + 1);
        m.ctx.fpr[i] = 0x2222 * (i + 1);
    }
    m.ctx.fp_cc[3] = 1;
    // Context, TagLo, the TLB entry and the cycle count must survive the boot, unlike the
    // registers filled above.
    m.ctx.cp0[kCp0Context] = 0x12340;
    m.ctx.cp0[kCp0TagLo] = 0x55;
    m.ctx.tlb[7] = {0x6000, 0x1000, 2, 3};
    m.ctx.cycles = 777;
    // The host's rounding mode is disturbed too, since the boot has to bring it in line with the
    // guest's FCR31.
    std::fesetround(FE_UPWARD);
    native_boot_cpu_and_ram(m, program);

    struct Reg {
        unsigned index;
        uint64_t value;
    };
    // Only the non-zero registers are listed. With the probe's size of 0x200, r4 is
    // 0xFFFFFFFFA0000200, the end of the image seen through the uncached segment.
    const Reg gprs[] = {
        {1, 0x0000000020000000},  {3, 0xFFFFFFFFA0000400},  {4, sx(0xA0000000 + f.size)},
        {5, sx(0x802E73B0 + f.offset + f.size)}, {6, 0xFFFFFFFFA0000034}, {7, 0xFFFFFFFF807FFA90},
        {8, 0xFFFFFFFFA00007FF},  {9, 0xFFFFFFFF80000000},  {10, 0x4000}, {11, 0x4000}, {12, 0x20}, {13, 0x20},
        {16, 0xFFFFFFFFA0000000}, {17, 0xFFFFFFFFA0000000}, {18, sx(0x802E73B0 + f.offset)}, {19, f.size},
        {20, 0xFFFFFFFF807FFA90}, {21, 0xFFFFFFFFA0000000}, {22, 0xFFFFFFFF807FFA90}, {23, 0xFFFFFFFF80012264},
        {26, 0xFFFFFFFF807FF6A0}, {27, 0x0000000002585780},
    };
    // Registers missing from the table stay zero here, so the loop checks all 32.
    uint64_t expected[32] = {};
    for (const Reg& r : gprs) expected[r.index] = r.value;
    for (unsigned i = 0; i < 32; ++i) {
        EXPECT_EQ(m.ctx.gpr[i], expected[i]) << "r" << i;
        EXPECT_EQ(m.ctx.fpr[i], 0u) << "f" << i;
    }
    EXPECT_EQ(m.ctx.hi, 0x0000000003E80000u);
    EXPECT_EQ(m.ctx.lo, 0x0000000002585780u);
    // The uncached alias of 0x80000000: execution starts at the same image bytes by another
    // address.
    EXPECT_EQ(m.ctx.pc, 0xA0000000u);

    const Reg cp0[] = {
        {kCp0Index, 0x1F}, {kCp0Random, 0},          {kCp0EntryLo0, 0},         {kCp0EntryLo1, 0},
        {kCp0PageMask, 0}, {kCp0Wired, 0},           {kCp0BadVAddr, 0},         {kCp0Count, 0x070308E8},
        {kCp0EntryHi, 0},  {kCp0Compare, 0},         {kCp0Status, 0x3000FF00},  {kCp0Cause, 0x800},
        {kCp0Epc, 0x800147BC}, {kCp0LLAddr, 0x80004AA4},
        // Kept from before.
        {kCp0Context, 0x12340}, {kCp0TagLo, 0x55}, {kCp0PrId, 0x2300}, {kCp0Config, 0xB00264B0},
    };
    for (const Reg& r : cp0) EXPECT_EQ(m.ctx.cp0[r.index], r.value) << "CP0 " << r.index;
    EXPECT_EQ(m.ctx.count_phase, 1u);
    EXPECT_EQ(m.ctx.status_shadow, 0x3000FF00u);
    EXPECT_EQ(m.ctx.fr, 0);
    EXPECT_EQ(m.ctx.fpr_odd_single, reinterpret_cast<uint32_t*>(&m.ctx.fpr[0]) + 1) << "FR 0: upper half of f0";
    // The two lowest bits are the rounding mode, and 0 means to nearest, which the host's mode
    // must match at the end of this test.
    EXPECT_EQ(m.ctx.fcr31, 0x01000E00u);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(m.ctx.fp_cc[i], 0) << "cc" << i;
    EXPECT_EQ(m.ctx.fcr0, 0x2300u);
    EXPECT_EQ(m.ctx.tlb[7].page_mask, 0x6000u) << "the TLB is kept";
    EXPECT_EQ(m.ctx.cycles, 777u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(NativeBootCpu, DevBoardWordOnlyForExactlyOne) {
    const uint32_t placed = ram_word(m, 0x80000010);
    struct Case {
        const char* value;   // null: unset
        bool written;
    };
    // The value is matched as text, not as a number: "01" and "1 " would both parse as 1 and still
    // must not write the word.
    const Case cases[] = {{"1", true}, {nullptr, false}, {"01", false}, {"1 ", false}, {"yes", false}, {"", false}};
    for (const Case& c : cases) {
        // Reloading restores the image words at +0x10 and +0x34; otherwise the word written in the
        // "1" round would still be there in the later ones.
        load_elf_image(m, program, QEL_TEST_BOOT_PROBE_ELF);
        if (c.value)
            ::setenv("QEL_DEV_BOARD", c.value, 1);
        else
            ::unsetenv("QEL_DEV_BOARD");
        native_boot_cpu_and_ram(m, program);
        EXPECT_EQ(ram_word(m, 0x80000010), c.written ? 0x800DA2F0u : placed) << (c.value ? c.value : "unset");
        EXPECT_EQ(ram_word(m, 0x80000034), 0x807FFA90u);
    }
}

// Every refusal leaves RAM and the CPU as they were.
TEST_F(NativeBootCpu, RefusedProgramsChangeNothing) {
    test::ElfSpec late_entry = one_segment(64);
    late_entry.entry = 0x80001000;
    test::ElfSpec two = one_segment(64);
    two.segments.push_back({1, 0x80001000, std::vector<uint8_t>(64, 0), 0});
    test::ElfSpec elsewhere = one_segment(64);
    elsewhere.segments[0].vaddr = 0x80001000;
    test::ElfSpec none = one_segment(64);
    // Type 4 is a note, which leaves the file without a load segment.
    none.segments[0].type = 4;
    test::ElfSpec narrow = one_segment(64);
    // A 32-bit program header entry takes 32 bytes, so 24 cannot hold one.
    narrow.ph_entry_size = 24;
    std::vector<uint8_t> cut = test::build_elf(one_segment(64));
    // Keeps the 52-byte file header and only half of the one 32-byte table entry.
    cut.resize(52 + 16);   // the header table runs past the end
    std::vector<uint8_t> wrong_magic = program;
    // Byte 1 should be the capital E of the ELF magic.
    wrong_magic[1] = 'e';
    const std::string not_elf = "native boot: executable is not an ELF file";
    const std::string bad_headers = "native boot: bad ELF program headers";
    const std::string one_load = "native boot: expected one load segment at 0x80000000 entered at its start";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    // 51 bytes is one short of a file header. The 58-byte segment is refused although it is longer
    // than the smallest accepted one; its size is not a multiple of four.
    const Case cases[] = {
        {"empty", {}, not_elf},
        {"51 bytes", std::vector<uint8_t>(program.begin(), program.begin() + 51), not_elf},
        {"wrong magic", wrong_magic, not_elf},
        {"entry size 24", test::build_elf(narrow), bad_headers},
        {"table past the end", cut, bad_headers},
        {"entry 0x80001000", test::build_elf(late_entry), one_load},
        {"two load segments", test::build_elf(two), one_load},
        {"segment at 0x80001000", test::build_elf(elsewhere), one_load},
        {"no load segment", test::build_elf(none), one_load},
        {"52-byte segment", test::build_elf(one_segment(52)), one_load},
        {"58-byte segment", test::build_elf(one_segment(58)), one_load},
    };
    // A marker value: a refusal that came after the registers were set would replace it.
    m.ctx.gpr[4] = 0x4444;
    // All of RAM is copied and compared after each case, so a stray write at any address is
    // caught.
    const std::vector<uint8_t> ram(m.ram.begin(), m.ram.end());
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of([&] { native_boot_cpu_and_ram(m, c.bytes); }), c.text) << c.name;
        EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m.ram.begin())) << c.name;
        EXPECT_EQ(m.ctx.gpr[4], 0x4444u) << c.name;
        EXPECT_EQ(m.ctx.pc, 0x80000000u) << c.name;
    }
    // The boot-argument slot at +0x34 takes four bytes, 52 to 55, hence 56. This accepted case
    // comes last because it changes the machine.
    EXPECT_EQ(failure_of([&] { native_boot_cpu_and_ram(m, test::build_elf(one_segment(56))); }), "")
        << "56 bytes is the smallest image";
}

TEST_F(NativeBootCpu, RefusedMachines) {
    m.executing = true;
    EXPECT_EQ(failure_of([&] { native_boot_cpu_and_ram(m, program); }),
              "native boot must be prepared before the guest executes");
    m.executing = false;
    // The slot is still empty, so the refusal came before the first hand-off word was written.
    EXPECT_EQ(ram_word(m, 0x80000034), 0u);

    // The program is the valid probe, so the 16 MiB of RAM is the only thing to refuse.
    Machine big(16 << 20);
    load_elf_image(big, program, "big");
    EXPECT_EQ(failure_of([&] { native_boot_cpu_and_ram(big, program); }), "native boot describes the 8 MiB board");
    EXPECT_EQ(ram_word(big, 0x80000034), 0u);
    EXPECT_EQ(big.ctx.pc, 0x80000000u);
}

TEST_F(NativeBootCpu, OccupiedBootArgumentSlot) {
    test::ElfSpec spec = one_segment(64);
    // Any non-zero byte from 0x34 to 0x37 makes the slot occupied; booting anyway would overwrite
    // image data with the pointer 0x807FFA90.
    spec.segments[0].data[0x34] = 1;
    const std::vector<uint8_t> occupied = test::build_elf(spec);
    load_elf_image(m, occupied, "occupied");
    const std::vector<uint8_t> ram(m.ram.begin(), m.ram.end());
    EXPECT_EQ(failure_of([&] { native_boot_cpu_and_ram(m, occupied); }),
              "native boot: boot-argument slot at image +0x34 is not empty");
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m.ram.begin()));
    EXPECT_EQ(m.ctx.pc, 0x80000000u);
}

// ---- Devices and the board ----

class NativeBootBoard : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("QEL_DEV_BOARD");
        // The board is shared by all tests of the process, so what an earlier test left in it has
        // to go first.
        qel_hardware_reset();
        program = probe_program();
        load_elf_image(m, program, QEL_TEST_BOOT_PROBE_ELF);
        native_boot_cpu_and_ram(m, program);
        // Attaching must come before the devices step, which refuses a machine without its board.
        m.attach_disk(disk.path());
        native_boot_devices(m);
    }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
    // Declared before the machine, so it is destroyed after it and the disk outlives the machine
    // that uses it.
    test::SparseDisk disk;
    Machine m{kRam};
    std::vector<uint8_t> program;
};

TEST_F(NativeBootBoard, UartIdleStateText) {
    const std::string text = native_boot_uart_state_text();
    EXPECT_EQ(text.rfind("format=QEL_UART_IDLE_STATE_V1\nclock_hz=8333333\nm_regs.dl=54\n", 0), 0u);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // The 48 FIFO lines are three arrays of 16 entries; the other 48 are single values, and the
    // extra one is the format line.
    EXPECT_EQ(lines, 1u + 48 + 48);
    // The newline at each end pins a whole line, so a longer name or a value with more digits does
    // not match by accident.
    for (const char* line : {"\nm_regs.iir=193\n", "\nm_thead=5\nm_ttail=5\nm_df_start_bit_count=1\n",
                             "\nm_rcv_register_data=49152\n", "\nm_tra_register_data=33953\n",
                             "\nm_tra_rate.seconds=0\nm_tra_rate.attoseconds=51840002073600\nm_rfifo[0]=0\n",
                             "\nm_rfifo[3]=0\nm_efifo[3]=0\nm_tfifo[3]=13\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    const std::string tail = "m_tfifo[15]=118\n";
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
}

TEST_F(NativeBootBoard, UartAfterBoot) {
    const Uart16550& u = *board::the_board().uart_device;
    const Uart16550::Registers& r = u.regs();
    struct Field {
        const char* name;
        unsigned actual, expected;
    };
    // In 16550 terms, lsr 96 means holding register and transmitter are both empty, and iir 193
    // means FIFOs on with no interrupt to report. A transmit condition is still pending inside,
    // but ier 0 keeps it off the interrupt line.
    const Field fields[] = {
        {"dl", r.dl, 54},   {"lcr", r.lcr, 3}, {"fcr", r.fcr, 1}, {"mcr", r.mcr, 3},   {"ier", r.ier, 0},
        {"iir", r.iir, 193}, {"lsr", r.lsr, 96}, {"msr", r.msr, 0}, {"scr", r.scr, 0}, {"thr", r.thr, 10},
        {"pending", u.int_pending(), 2}, {"trigger", u.receive_trigger(), 1}, {"received", u.receive_count(), 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
    EXPECT_FALSE(u.irq_output()) << "no UART interrupt is enabled";
    // One clock at 8333333 Hz lasts 120000004800 attoseconds, and this is 432 of them: the divisor
    // 54 times 8.
    EXPECT_EQ(u.receive_rate().attoseconds, 51840002073600u);
    EXPECT_EQ(u.transmit_rate().attoseconds, 51840002073600u);
    const std::vector<uint8_t> state = uart_state_bytes();
    // Listed by ring slot, not in sending order: slot 3 holds 13 and slot 15 holds 118, as in the
    // state text. Head and tail both stand at 5, so the ring counts as empty; slot 4 holds 10, the
    // value left in thr.
    const uint8_t residue[] = {101, 100, 46, 13, 10, 103, 104, 116, 115, 32, 114, 101, 115, 101, 114, 118};
    EXPECT_NE(std::search(state.begin(), state.end(), std::begin(residue), std::end(residue)), state.end())
        << "the boot messages' tail stays in the transmit ring";
}

TEST_F(NativeBootBoard, SystemControllerAfterBoot) {
    const SystemController& n = board::the_board().nile;
    const std::vector<uint8_t> capture = native_boot_nile_capture();
    // u32 does not check bounds, so a short capture must stop the test here.
    ASSERT_EQ(capture.size(), 512u);
    struct Word {
        uint32_t offset, value;
    };
    // Checked against both the capture and the live controller, so a damaged capture cannot pass
    // merely by agreeing with the registers loaded from it.
    const Word some[] = {{0x000, 0x000000FD}, {0x088, 0x00900000}, {0x08C, 0x8000BA00}, {0x090, 0x00200000},
                         {0x094, 0},          {0x0E8, 0x1100003F}, {0x150, 0x01111111}, {0x1CC, 0x5D8A0000},
                         {0x1F8, 0x0001778F}, {0x1FC, 0x00000020}, {0x004, 0},          {0x1C8, 0}};
    for (const Word& w : some) {
        EXPECT_EQ(u32(capture, w.offset), w.value) << std::hex << w.offset;
        EXPECT_EQ(n.word(w.offset), w.value) << std::hex << w.offset;
    }
    for (uint32_t offset = 0; offset < 512; offset += 4) EXPECT_EQ(n.word(offset), u32(capture, offset)) << offset;
    // The running counts must agree with the register image: timer 3 has 0x1778F left, the same
    // value as the word at 0x1F8.
    const uint64_t remaining[4] = {0, 0, 0x4A, 0x1778F};
    for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(n.live_count(t), remaining[t]) << "timer " << t;
    EXPECT_EQ(n.pending(), 1u << 5) << "the watchdog, source 5";
    // The mask keeps the six low lines, the ones compared here.
    EXPECT_EQ(n.lines() & 0x3F, 1u << 1) << "pending on CPU line 1";
    EXPECT_EQ(qel_hardware_irq_lines() & 0x3F, 1u << 1);
}

TEST_F(NativeBootBoard, DevicesNeedTheAttachedBoard) {
    // Register 7 is the UART's scratch register, which the boot leaves at 0. This value and the
    // one put into the controller would vanish if a refused call still installed its state.
    board::the_board().uart_device->write(7, 0x5A);
    board::the_board().nile.regs_[0x40 / 4] = 0x1234;
    const std::vector<uint8_t> uart = uart_state_bytes();
    const std::vector<uint32_t> nile = nile_words();
    // It has the right RAM size but was never attached.
    Machine unattached(kRam);
    EXPECT_EQ(failure_of([&] { native_boot_devices(unattached); }),
              "native boot devices need the attached board before execution");
    m.executing = true;
    EXPECT_EQ(failure_of([&] { native_boot_devices(m); }),
              "native boot devices need the attached board before execution");
    m.executing = false;
    EXPECT_EQ(uart_state_bytes(), uart);
    EXPECT_EQ(nile_words(), nile);
}

TEST_F(NativeBootBoard, UartRefusalNamesTheBoardsReason) {
    board::Board& b = board::the_board();
    b.nile.regs_[0x40 / 4] = 0x1234;
    const std::vector<uint32_t> nile = nile_words();
    // With the device taken out, restoring the UART state has to fail. Both the owner and the
    // plain pointer are put back before the checks, because later tests use the same board.
    auto uart = std::move(b.uart_device);
    UartPort* port = b.uart;
    b.uart = nullptr;
    const std::string failure = failure_of([&] { native_boot_devices(m); });
    b.uart_device = std::move(uart);
    b.uart = port;
    EXPECT_EQ(failure, "native boot UART state rejected: UART board state is not initialized");
    EXPECT_EQ(nile_words(), nile) << "the controller is not touched after the UART's refusal";
}

// The probe program, started where native boot leaves the CPU, finds the
// hand-off through the boot-argument slot.
TEST_F(NativeBootBoard, GuestReadsTheHandOff) {
    const Facts f = probe_facts(program);
    RunOptions o;
    // The probe does not stop by itself within 40 instructions, so ending on the budget is the
    // expected result and any other kind means that the run went wrong.
    o.instruction_budget = 40;
    const RunResult r = m.run(m.ctx.pc, o);
    EXPECT_EQ(r.kind, "instruction_budget") << r.message;
    EXPECT_EQ(ram_word(m, 0x80000100), f.size);
    EXPECT_EQ(ram_word(m, 0x80000104), 0xA0000000 + f.size);
    // The first four characters of the command line as a little-endian word, with 'r' (0x72) in
    // the lowest byte.
    EXPECT_EQ(ram_word(m, 0x80000108), 0x746F6F72u) << "\"root\"";
}

// Cycles retired but not yet delivered reach the devices before the
// registers change.
TEST_F(NativeBootBoard, CpuBootDeliversPendingCycles) {
    // SetUp has already booted this machine, so a fresh image with an empty boot-argument slot
    // goes in first.
    load_elf_image(m, program, QEL_TEST_BOOT_PROBE_ELF);
    const uint64_t before = board_scheduler().total_ticks;
    m.quiet.counted = 500;
    native_boot_cpu_and_ram(m, program);
    EXPECT_EQ(m.quiet.counted, 0u);
    // The bus gets two ticks for every five CPU cycles; 500 divides evenly, so no remainder blurs
    // the count.
    EXPECT_EQ(board_scheduler().total_ticks - before, 200u) << "500 CPU cycles are 200 bus ticks";
}

// The three counters are kept apart because a board reset restores everything in the state bytes
// but lets the counters run on.
struct ContextView {
    std::vector<uint8_t> state;   // every architectural and bookkeeping field
    uint64_t instructions, cycles, remainder;
};

// Appends field by field instead of copying the whole struct, which would bring in padding and the
// counters. A new context field that a reset must restore has to be added here too, or the replay
// test will not notice it.
ContextView view(const recomp_context& c) {
    ContextView v;
    auto add = [&v](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        v.state.insert(v.state.end(), b, b + n);
    };
    add(c.gpr, sizeof c.gpr);
    add(c.fpr, sizeof c.fpr);
    add(&c.hi, 8);
    add(&c.lo, 8);
    // This is the pointer itself, not what it points to, and it points into its own context. Two
    // views are therefore comparable only when taken from the same context object.
    add(&c.fpr_odd_single, sizeof c.fpr_odd_single);
    add(&c.status_shadow, 4);
    add(&c.fr, 1);
    add(c.fp_cc, 8);
    add(&c.fcr31, 4);
    add(&c.fcr0, 4);
    add(c.cp0, sizeof c.cp0);
    add(c.tlb, sizeof c.tlb);
    for (const uint32_t* w : {&c.pc, &c.last_pc, &c.last_word, &c.branch_pc, &c.pc_bias, &c.ll_address}) add(w, 4);
    for (const uint8_t* b : {&c.in_delay_slot, &c.branch_pending, &c.ll_bit, &c.timer_pending, &c.timer_armed,
                             &c.ll_size, &c.fast_ram})
        add(b, 1);
    for (const uint64_t* w : {&c.pending_cycles, &c.timer_deadline, &c.count_phase}) add(w, 8);
    add(&c.machine, sizeof c.machine);
    add(&c.quiet, sizeof c.quiet);
    v.instructions = c.instructions;
    v.cycles = c.cycles;
    v.remainder = c.bus_tick_remainder;
    return v;
}

TEST_F(NativeBootBoard, BoardResetReplaysTheHandOff) {
    // The snapshots are taken right after the hand-off, before the guest has run, and are what the
    // reset must reproduce.
    const std::vector<uint8_t> ram(m.ram.begin(), m.ram.end());
    const ContextView start = view(m.ctx);
    const std::vector<uint8_t> uart = uart_state_bytes();
    const std::vector<uint32_t> nile = nile_words();

    // Play a little, then disturb what a reset must put back.
    RunOptions o;
    o.instruction_budget = 40;
    m.run(m.ctx.pc, o);
    board::Board& b = board::the_board();
    b.uart_device->write(7, 0x5A);
    b.output.push_back('x');
    b.nile.regs_[0x40 / 4] = 0x1234;
    // The hand-off alone keeps the TLB, Context and PrId, as the Registers test shows, so these
    // changes go away only if the reset restores the CPU before replaying it.
    m.ctx.tlb[3] = {0x6000, 0x1000, 2, 3};
    m.ctx.cp0[kCp0Context] = 0x12340;
    m.ctx.cp0[kCp0PrId] = 0;
    m.ctx.fcr0 = 0;
    m.ctx.ll_bit = 1;
    m.ctx.timer_pending = 1;
    m.ctx.fpr[5] = 99;
    // This byte lies outside both the image and the hand-off block, so only clearing the rest of
    // RAM removes it.
    m.ram[0x400000] = 0x77;
    m.count_sync_cycles = m.ctx.cycles - 10;   // as if cycles were still to be delivered
    // Taken after the run, since the counters must keep these values and not fall back to those at
    // the start.
    const uint64_t instructions = m.ctx.instructions, cycles = m.ctx.cycles, remainder = m.ctx.bus_tick_remainder;
    // Had nothing run, kept counters and restored ones would look the same.
    ASSERT_GT(instructions, start.instructions);
    ASSERT_NE(ram_word(m, 0x80000100), 0u) << "the probe ran";

    native_boot_board_reset(m, program);
    // The reset alone does not finish the replay; this step installs the UART and controller state
    // compared below.
    native_boot_devices(m);

    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m.ram.begin())) << "image and hand-off rebuilt, the rest cleared";
    const ContextView after = view(m.ctx);
    EXPECT_EQ(after.state, start.state) << "registers as at start";
    EXPECT_EQ(after.instructions, instructions) << "retired counts are kept";
    EXPECT_EQ(after.cycles, cycles);
    EXPECT_EQ(after.remainder, remainder);
    // The gap of ten cycles made above must be closed, or the next delivery would hand old time to
    // fresh devices.
    EXPECT_EQ(m.count_sync_cycles, cycles) << "no pre-reset cycles reach the reset devices";
    EXPECT_EQ(m.program_path, QEL_TEST_BOOT_PROBE_ELF);
    EXPECT_EQ(uart_state_bytes(), uart);
    EXPECT_EQ(nile_words(), nile);
    EXPECT_TRUE(b.output.empty()) << "the board was reset";

    // The replayed board runs the probe again.
    m.run(m.ctx.pc, o);
    // RAM was put back to its state before the first run, so this word comes from the second one.
    EXPECT_EQ(ram_word(m, 0x80000108), 0x746F6F72u);
}

TEST_F(NativeBootBoard, BoardResetNeedsAStoppedAttachedMachine) {
    // A board reset would clear this scratch value, so finding it at the end shows that both
    // refusals came before the board was touched.
    board::the_board().uart_device->write(7, 0x5A);
    const std::string text = "board reset needs a stopped machine with its board attached";
    Machine unattached(kRam);
    // Loaded like the real one, so the missing board is the only reason to refuse it.
    load_elf_image(unattached, program, "other");
    EXPECT_EQ(failure_of([&] { native_boot_board_reset(unattached, program); }), text);
    EXPECT_EQ(unattached.ctx.pc, 0x80000000u);
    m.executing = true;
    EXPECT_EQ(failure_of([&] { native_boot_board_reset(m, program); }), text);
    m.executing = false;
    EXPECT_EQ(board::the_board().uart_device->regs().scr, 0x5A) << "the board was not reset";
    // Still the hand-off's start address, so the refused reset left the CPU alone as well.
    EXPECT_EQ(m.ctx.pc, 0xA0000000u);
}

}  // namespace
}  // namespace qel
