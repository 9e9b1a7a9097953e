// Native boot of the board: the boot EPROM's hand-off to the game program
// rebuilt from constants. The values are what the boot code leaves behind on
// the supported board: its pointers into the program image, the hand-off
// block and boot arguments at the top of RAM, the registers at its final
// jump, the UART after its last boot message and the system controller with
// the watchdog interrupt it leaves pending.
#include "runtime/import/boot/native_boot.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/board/hardware.h"
#include "runtime/machine/state_files.h"
#include "runtime/import/import_switches.h"

namespace qel {
namespace {

// Environment switches of native boot, read once per boot.
struct NativeBootSwitches {
    // QEL_DEV_BOARD exactly "1": the development board's boot code also leaves
    // its pointer at image +0x10.
    bool dev_board = false;
};

NativeBootSwitches read_native_boot_switches() {
    NativeBootSwitches s;
    s.dev_board = import::read_import_switches().dev_board;
    return s;
}

constexpr uint64_t kBoardRamBytes = 8388608;
constexpr uint32_t kImageBase = 0x80000000;
constexpr uint32_t kBootArgumentSlot = 0x80000034;
constexpr uint32_t kHandOffBlock = 0x807FFA90;
// Where the boot code's copy of the program file begins (hand-off word 8).
constexpr uint32_t kFileCopyBase = 0x802E73B0;
constexpr char kCommandLine[] = "root=/dev/hda1 console=ttyS0";
constexpr uint32_t kNileCaptureBytes = 512;

[[noreturn]] void refuse(const std::string& text) { throw std::runtime_error(text); }

uint32_t u32_at(const std::vector<uint8_t>& b, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t u16_at(const std::vector<uint8_t>& b, uint64_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Guest RAM by cached kseg0 address, bounds-checked.
uint8_t* ram_at(Machine& m, uint32_t address, uint32_t bytes) {
    const uint64_t offset = address & 0x1FFFFFFFu;
    if (offset + bytes > m.ram.size()) refuse("native boot: RAM access outside guest RAM");
    return m.ram.data() + offset;
}

void put_word(Machine& m, uint32_t address, uint32_t value) { std::memcpy(ram_at(m, address, 4), &value, 4); }

uint32_t get_word(Machine& m, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, ram_at(m, address, 4), 4);
    return v;
}

uint64_t sx(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// The two facts of the program's one load segment that the hand-off names.
struct ProgramFacts {
    uint32_t load_offset;
    uint32_t load_size;
};

ProgramFacts read_program_facts(const std::vector<uint8_t>& program) {
    const uint64_t size = program.size();
    if (size < 52 || program[0] != 0x7F || program[1] != 'E' || program[2] != 'L' || program[3] != 'F')
        refuse("native boot: executable is not an ELF file");
    const uint32_t entry = u32_at(program, 24);
    const uint64_t ph_offset = u32_at(program, 28);
    const uint64_t ph_size = u16_at(program, 42);
    const uint64_t ph_count = u16_at(program, 44);
    if (ph_size < 32 || ph_offset + ph_count * ph_size > size) refuse("native boot: bad ELF program headers");

    unsigned loads = 0;
    ProgramFacts facts{};
    uint32_t load_vaddr = 0;
    for (uint64_t i = 0; i < ph_count; ++i) {
        const uint64_t h = ph_offset + i * ph_size;
        if (u32_at(program, h) != 1) continue;
        ++loads;
        facts.load_offset = u32_at(program, h + 4);
        load_vaddr = u32_at(program, h + 8);
        facts.load_size = u32_at(program, h + 16);
    }
    if (entry != kImageBase || loads != 1 || load_vaddr != kImageBase || facts.load_size < 56 ||
        facts.load_size % 4 != 0)
        refuse("native boot: expected one load segment at 0x80000000 entered at its start");
    return facts;
}

void write_hand_off(Machine& m, const ProgramFacts& f, const NativeBootSwitches& switches) {
    put_word(m, kBootArgumentSlot, kHandOffBlock);
    if (switches.dev_board) put_word(m, 0x80000010, 0x800DA2F0);

    const uint32_t block[12] = {
        0x80000000, 0x80800000, 0xA00122A0, 0xA0012264, 0x807FC000,
        kFileCopyBase + f.load_offset,   // word 5: the load segment within the file copy
        f.load_size,                     // word 6
        0xA0000000, kFileCopyBase, 0x005089C0, 0x80016D30, 0,
    };
    for (uint32_t i = 0; i < 12; ++i) put_word(m, kHandOffBlock + 4 * i, block[i]);

    put_word(m, 0x807FFF48, 0x8004778C);
    // The boot-argument area: counts and sizes the boot code records, then
    // the command line (without a terminator; the bytes after it stay zero).
    const uint32_t arguments[6] = {8, 20, 4, 0, 1, 4};
    for (uint32_t i = 0; i < 6; ++i) put_word(m, 0x807FFFC0 + 4 * i, arguments[i]);
    const uint32_t text_bytes = sizeof kCommandLine - 1;
    std::memcpy(ram_at(m, 0x807FFFD8, text_bytes), kCommandLine, text_bytes);
    put_word(m, 0x807FFFF8, 19);
    put_word(m, 0x807FFFFC, 32);
}

void set_boot_registers(recomp_context& c, const ProgramFacts& f) {
    std::memset(c.gpr, 0, sizeof c.gpr);
    std::memset(c.fpr, 0, sizeof c.fpr);
    uint64_t* r = c.gpr;
    r[1] = 0x0000000020000000;
    r[3] = 0xFFFFFFFFA0000400;
    r[4] = sx(0xA0000000 + f.load_size);
    r[5] = sx(kFileCopyBase + f.load_offset + f.load_size);
    r[6] = 0xFFFFFFFFA0000034;
    r[7] = sx(kHandOffBlock);
    r[8] = 0xFFFFFFFFA00007FF;
    r[9] = 0xFFFFFFFF80000000;
    r[10] = r[11] = 0x4000;
    r[12] = r[13] = 0x20;
    r[16] = r[17] = r[21] = 0xFFFFFFFFA0000000;
    r[18] = sx(kFileCopyBase + f.load_offset);
    r[19] = f.load_size;
    r[20] = r[22] = sx(kHandOffBlock);
    r[23] = 0xFFFFFFFF80012264;
    r[26] = 0xFFFFFFFF807FF6A0;
    r[27] = 0x0000000002585780;
    c.hi = 0x0000000003E80000;
    c.lo = 0x0000000002585780;
    // The uncached alias of the entry: the boot code jumps through kseg1.
    c.pc = 0xA0000000;

    uint64_t* cp0 = c.cp0;
    cp0[kCp0Index] = 0x1F;
    for (unsigned reg : {kCp0Random, kCp0EntryLo0, kCp0EntryLo1, kCp0PageMask, kCp0Wired, kCp0BadVAddr, kCp0EntryHi,
                         kCp0Compare})
        cp0[reg] = 0;
    cp0[kCp0Count] = 0x070308E8;
    c.count_phase = 1;
    // Both coprocessors usable, all interrupt masks set, interrupts off, FR 0.
    cp0[kCp0Status] = 0x3000FF00;
    qel_refresh_status_caches(&c);
    // IP3: the watchdog interrupt the system controller holds on CPU line 1.
    cp0[kCp0Cause] = 0x00000800;
    cp0[kCp0Epc] = 0x800147BC;
    cp0[kCp0LLAddr] = 0x80004AA4;
    // Flush to zero; invalid, divide-by-zero and overflow traps; round to nearest.
    c.fcr31 = 0x01000E00;
    std::memset(c.fp_cc, 0, sizeof c.fp_cc);
}

// The context of a newly created machine, in place: everything cleared except
// the links to the machine, the retired counts and the clock remainder.
void reset_context_to_power_on(recomp_context& c) {
    GuestCpu* owner = c.machine;
    QuietCycles* quiet = c.quiet;
    const uint64_t instructions = c.instructions;
    const uint64_t cycles = c.cycles;
    const uint64_t remainder = c.bus_tick_remainder;
    c = recomp_context{};
    c.machine = owner;
    c.quiet = quiet;
    c.instructions = instructions;
    c.cycles = cycles;
    c.bus_tick_remainder = remainder;

    set_power_on_cpu_state(c);
}

struct UartField {
    const char* name;
    uint64_t value;
};

// The UART after the boot messages: 8333333 Hz clock, divisor 54, 8N1, FIFOs
// on, DTR and RTS up, no interrupts enabled, the transmitter empty with the
// transmit-empty source pending.
constexpr UartField kUartFields[] = {
    {"clock_hz", 8333333},
    {"m_regs.dl", 54},
    {"m_regs.lcr", 3},
    {"m_regs.fcr", 1},
    {"m_regs.mcr", 3},
    {"m_regs.ier", 0},
    {"m_regs.iir", 193},
    {"m_regs.lsr", 96},
    {"m_regs.msr", 0},
    {"m_regs.rbr", 0},
    {"m_regs.scr", 0},
    {"m_regs.thr", 10},
    {"m_int_pending", 2},
    {"m_txd", 1},
    {"m_rxd", 1},
    {"m_dcd", 1},
    {"m_dsr", 1},
    {"m_ri", 1},
    {"m_cts", 1},
    {"m_rintlvl", 1},
    {"m_rhead", 0},
    {"m_rtail", 0},
    {"m_rnum", 0},
    {"m_thead", 5},
    {"m_ttail", 5},
    {"m_df_start_bit_count", 1},
    {"m_df_word_length", 8},
    {"m_df_parity", 0},
    {"m_df_stop_bit_count", 1},
    {"m_df_min_rx_stop_bit_count", 1},
    {"m_rcv_register_data", 49152},
    {"m_rcv_flags", 1},
    {"m_rcv_bit_count_received", 0},
    {"m_rcv_bit_count", 9},
    {"m_rcv_byte_received", 0},
    {"m_rcv_framing_error", 0},
    {"m_rcv_parity_error", 0},
    {"m_tra_register_data", 33953},
    {"m_tra_flags", 1},
    {"m_tra_bit_count_transmitted", 10},
    {"m_tra_bit_count", 10},
    {"m_rcv_line", 1},
    {"m_tra_clock_state", 1},
    {"m_rcv_clock_state", 0},
    {"m_rcv_rate.seconds", 0},
    {"m_rcv_rate.attoseconds", 51840002073600},
    {"m_tra_rate.seconds", 0},
    {"m_tra_rate.attoseconds", 51840002073600},
};
static_assert(sizeof kUartFields / sizeof kUartFields[0] == 48);

// The tail of the boot messages left in the transmit ring.
constexpr uint8_t kUartTxFifoResidue[16] = {101, 100, 46, 13, 10, 103, 104, 116, 115, 32, 114, 101, 115, 101, 114, 118};

struct NileWord {
    uint32_t offset;
    uint32_t value;
};

// The system controller as the boot code leaves it: chip-select and PCI
// windows, interrupt routing (watchdog to line 1, PCI 2 and 3 to lines 2 and
// 3, source 15 to line 0, the UART unrouted), the watchdog pending on line 1
// and the four timers without cascading.
constexpr NileWord kNileWords[] = {
    {0x000, 0x000000FD}, {0x00C, 0x0000000F}, {0x010, 0x0100000F}, {0x018, 0x0120000F}, {0x020, 0x0140000F},
    {0x028, 0x0160000F}, {0x030, 0x0180004F}, {0x038, 0x01A0004F}, {0x040, 0x0200008B}, {0x060, 0x0400009F},
    {0x068, 0x08000099}, {0x080, 0x00000008}, {0x088, 0x00900000}, {0x08C, 0x8000BA00}, {0x090, 0x00200000},
    {0x0A0, 0x00000020}, {0x0A8, 0x000003FF}, {0x0C0, 0x00000018}, {0x0C8, 0x0000011F}, {0x0E4, 0x003F001F},
    {0x0E8, 0x1100003F}, {0x0EC, 0x00500011}, {0x0F0, 0x04000012}, {0x0F8, 0x08000016}, {0x110, 0x00028413},
    {0x118, 0x002A269B}, {0x120, 0x00028823}, {0x128, 0x003F8E3F}, {0x130, 0x0002861B}, {0x138, 0x02C28823},
    {0x140, 0x020A8823}, {0x150, 0x01111111}, {0x178, 0x003F8E3F}, {0x1C0, 0x00000186}, {0x1C4, 0x00000001},
    {0x1CC, 0x5D8A0000}, {0x1E0, 0x00018704}, {0x1E8, 0x0000004A}, {0x1F0, 0x000186A0}, {0x1F4, 0x00000001},
    {0x1F8, 0x0001778F}, {0x1FC, 0x00000020},
};

}  // namespace

std::string native_boot_uart_state_text() {
    std::string text = "format=QEL_UART_IDLE_STATE_V1\n";
    for (const UartField& f : kUartFields) text += std::string(f.name) + "=" + std::to_string(f.value) + "\n";
    for (unsigned i = 0; i < 16; ++i) {
        const std::string index = std::to_string(i);
        text += "m_rfifo[" + index + "]=0\n";
        text += "m_efifo[" + index + "]=0\n";
        text += "m_tfifo[" + index + "]=" + std::to_string(unsigned{kUartTxFifoResidue[i]}) + "\n";
    }
    return text;
}

std::vector<uint8_t> native_boot_nile_capture() {
    std::vector<uint8_t> capture(kNileCaptureBytes, 0);
    for (const NileWord& w : kNileWords) std::memcpy(capture.data() + w.offset, &w.value, 4);
    return capture;
}

void native_boot_cpu_and_ram(Machine& machine, const std::vector<uint8_t>& program) {
    if (machine.executing) refuse("native boot must be prepared before the guest executes");
    if (machine.ram.size() != kBoardRamBytes) refuse("native boot describes the 8 MiB board");
    const ProgramFacts facts = read_program_facts(program);
    if (get_word(machine, kBootArgumentSlot) != 0)
        refuse("native boot: boot-argument slot at image +0x34 is not empty");

    write_hand_off(machine, facts, read_native_boot_switches());
    // The devices catch up on the cycles already retired before Count and
    // the registers change under them.
    machine.materialize_cpu_clock();
    set_boot_registers(machine.ctx, facts);
    std::fesetround(FE_TONEAREST);
}

void native_boot_devices(Machine& machine) {
    if (machine.executing || !machine.disk_attached)
        refuse("native boot devices need the attached board before execution");
    // The UART goes first: the controller's loader checks a routed UART
    // interrupt against the UART's own state.
    const std::string uart = native_boot_uart_state_text();
    if (!qel_hardware_load_uart_state(reinterpret_cast<const uint8_t*>(uart.data()), uart.size()))
        refuse(std::string("native boot UART state rejected: ") + qel_hardware_last_error());
    const std::vector<uint8_t> nile = native_boot_nile_capture();
    if (!qel_hardware_load_nile_registers(nile.data(), nile.size()))
        refuse(std::string("native boot Nile state rejected: ") + qel_hardware_last_error());
}

void native_boot_board_reset(Machine& machine, const std::vector<uint8_t>& program) {
    if (machine.executing || !machine.disk_attached)
        refuse("board reset needs a stopped machine with its board attached");
    machine.materialize_cpu_clock();
    qel_hardware_reset();
    reset_context_to_power_on(machine.ctx);
    // Cycles retired before the reset never reach the freshly reset devices.
    machine.count_sync_cycles = machine.ctx.cycles;
    const std::string name = machine.program_path;
    load_elf_image(machine, program, name);
    native_boot_cpu_and_ram(machine, program);
}

}  // namespace qel
