// The board's process-wide device singletons and their wiring to the
// scheduler. One board per process; the assembly (reset, attach, callbacks)
// fills the device slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/board_ports.h"
#include "runtime/board/board_switches.h"
#include "runtime/board/ioasic/ioasic.h"
#include "runtime/board/board_io/marlo_io.h"
#include "runtime/board/pci_config.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/system_controller.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/options/renderer_record.h"

namespace qel {
class Uart16550;
class IdeController;
class Qsn2;
}

namespace qel::graphics {
class VoodooRaster;
}

namespace qel::board {

struct DecodedWindow {
    uint64_t base;
    uint64_t size;
    uint32_t target;   // PCI: window 0 or 1; chip select: 2 to 8
};

struct DecodeCache {
    uint64_t decoded_generation = ~uint64_t{0};
    DecodedWindow pci[2] = {};
    uint32_t pci_count = 0;
    DecodedWindow cs[7] = {};
    uint32_t cs_count = 0;
    // A PCI memory window that lies wholly inside the graphics device's BAR:
    // a word at physical p is the device's word p - base + offset, for
    // p - base <= last.
    bool voodoo_fast_valid = false;
    uint64_t voodoo_fast_phys_base = 0;
    uint64_t voodoo_fast_last = 0;
    uint32_t voodoo_fast_offset = 0;
    // The last access looked up and the window it hit (null for none): a
    // device register polled in a loop is found at once. Cleared with the decode.
    struct Memo {
        uint64_t physical = ~uint64_t{0};
        uint32_t size = 0;
        bool write = false;
        uint8_t kind = 0;
        // An aligned chip-select hit the repeat paths serve: 1 for the board
        // I/O's chip selects, 2 for the I/O ASIC's (6), 3 for a read of plain
        // CMOS bytes (chip select 4, below the timekeeper's registers), which
        // needs no more checks of its own; 0 for anything else.
        uint8_t repeat = 0;
        uint32_t offset = 0;
        const DecodedWindow* window = nullptr;
    } memo;
    // The last eight reads and eight writes looked up, each direction's
    // newest taking the place of its oldest: the registers a frame reads in
    // turn are found here when the last access was another, and become the
    // memo again. Cleared with the decode.
    static constexpr unsigned kRecentPerDirection = 8;
    Memo recent[2 * kRecentPerDirection];
    uint8_t recent_next[2] = {0, 0};

    // The recent access's memo, or null.
    const Memo* find_recent(uint64_t physical, uint32_t size, bool write) const {
        const Memo* m = recent + (write ? kRecentPerDirection : 0);
        for (unsigned i = 0; i < kRecentPerDirection; ++i)
            if (m[i].physical == physical && m[i].size == size) return m + i;
        return nullptr;
    }
    // The access looked up just now becomes the memo and a recent one.
    void remember(const Memo& m) {
        memo = m;
        uint8_t& next = recent_next[m.write ? 1 : 0];
        recent[(m.write ? kRecentPerDirection : 0) + next] = m;
        next = static_cast<uint8_t>((next + 1) % kRecentPerDirection);
    }
    void forget() {
        memo = {};
        for (Memo& m : recent) m = {};
        recent_next[0] = recent_next[1] = 0;
    }
};

// Soak-test state: a log of long static or silent stretches, and scripted
// presses of the port-1 inputs in windows of bus time.
struct SoakState {
    struct Window {
        uint64_t start, end;   // 10-ns bus ticks
        uint16_t mask;
    };
    std::string folder;
    uint64_t frame_every = 600;
    std::vector<Window> windows;
    std::FILE* log = nullptr;
    bool log_refused = false;
    uint64_t frames = 0;
    uint64_t pcm_blocks = 0;
    bool silent = false;
    uint64_t silence_start = 0;
    uint64_t silent_blocks = 0;
};

// Parses a QEL_SOAK_SYSTEM list ("start-end:mask,..."); a malformed item
// empties the whole list.
std::vector<SoakState::Window> parse_soak_windows(const char* text);

struct Board {
    Board();
    ~Board();

    SystemController nile;
    PciConfig pci;
    MarloIo marlo_io;
    Ioasic ioasic;
    UartPort* uart = nullptr;
    IdePort* ide = nullptr;
    VoodooPort* voodoo = nullptr;
    // The sound board's stored failure text (null without a sound board).
    const std::string* (*sound_failure)() = nullptr;

    std::vector<uint8_t> boot_rom;            // 524,288 bytes once attached
    std::string boot_rom_path;                // QEL_BOOT_ROM, read when the board is made
    std::vector<std::string> input_paths;     // files the board read on its own

    // Devices the assembly creates: the UART at every reset, the IDE
    // controller at disk attachment.
    std::unique_ptr<Uart16550> uart_device;
    std::unique_ptr<IdeController> ide_device;
    // The run closes: the disk's fingerprint is read only if a save at the
    // end needs it, so its reading stops (the IDE controller's jobs read it).
    std::atomic<bool> disk_reads_closing{false};
    std::unique_ptr<Qsn2> qsn;                 // the sound board, once its ROM is attached
    void (*pcm)(const int16_t*, uint64_t, uint32_t, uint32_t, void*) = nullptr;
    void* pcm_opaque = nullptr;
    void (*qsn_instruction)(uint32_t pc, uint32_t word, void* opaque) = nullptr;
    void* qsn_instruction_opaque = nullptr;
    std::deque<uint8_t> output;               // bytes the guest sent out of the UART
    SoakState soak;
    OutputPathGuard guard;                    // the board's own inputs (disk, boot ROM)
    bool qsn_run_ahead = true;
    uint32_t host_render_workers = 0;
    uint32_t host_anisotropy = 1;
    // The host draws the game with its native renderer: resets leave the
    // graphics chip out.
    bool host_native_renderer = false;
    // The run's renderer record, as its owner handed it over last; the
    // graphics chip is made and reset with its configuration (none handed
    // over: the record's defaults).
    std::shared_ptr<const RendererRecord> host_renderer_record;
    // The primary screen's height in pixels handed over with the record, for
    // a render scale of "match" (0: unknown, the scale is then 1).
    int host_screen_height = 0;
    bool voodoo_pci_irq = false;

    DecodeCache decode;
    bool marlo_connected = false;
    void (*connect_marlo)() = nullptr;

    // Host callback slots used by the bus.
    uint32_t (*sio_input)(uint32_t port, void* opaque) = nullptr;
    void* sio_input_opaque = nullptr;
    void (*cpu_wait)(uint32_t cycles, void* opaque) = nullptr;
    void* cpu_wait_opaque = nullptr;
    void (*dma_write)(uint32_t address, uint64_t count, void* opaque) = nullptr;
    void* dma_write_opaque = nullptr;
    void (*reset_line)(uint32_t line, bool level, void* opaque) = nullptr;
    void* reset_line_opaque = nullptr;
    uint32_t (*ioasic_input)(uint32_t port, void* opaque) = nullptr;
    void* ioasic_input_opaque = nullptr;
    // Frame slots, called by the graphics device at each scan-out.
    void (*frame)(const uint32_t*, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t, void*) = nullptr;
    void* frame_opaque = nullptr;
    void (*frame_take)(void*, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t, void*) = nullptr;
    void* frame_take_opaque = nullptr;

    BoardSwitches switches;  // read when the board is made
};

// Maximum bytes kept of the UART's output.
constexpr size_t kUartOutputLimit = 65536;

// The system controller's CPU lines, set when the board is created.

// The board, wired to board_scheduler() on first use. Every bus access asks
// for it several times, so the made board is one load away.
// process-wide: the board is the process's one, which the generated code and the C boundary reach without a run
extern std::atomic<Board*> board_instance;
Board& make_the_board();

inline Board& the_board() {
    Board* b = board_instance.load(std::memory_order_acquire);
    return b ? *b : make_the_board();
}

// While no boot EPROM image is attached, adopts the file `boot_rom_path`
// names (QEL_BOOT_ROM when the board was made) when it is a regular file of
// exactly the image's 524,288 bytes; the bus tries again at each boot-ROM
// read while the image stays empty.
void load_boot_rom_from_path(Board& b);

// Routing refresh: the UART's output becomes source 4, then lines recompute.
void refresh_routing();

// Wires the board I/O and the I/O ASIC to the board (once per process).
void connect_marlo();
// The soak log, opened on first use; null without QEL_SOAK_DIR or when the
// output guard refuses it.
std::FILE* open_soak_log();
// Writes the soak log's closing lines and closes it; later soak output is
// dropped. Runs by itself when the process exits normally.
void close_soak_log();
// Reads the board's environment switches and fills the fixed device slots.
void run_board_startup(Board& b);
// The graphics device's raster service; only while the board has the device.
graphics::VoodooRaster& voodoo_raster();

// The silence watch of the soak log over one PCM block of 2 x frames samples.
void soak_pcm_block(const int16_t* samples, uint64_t frames);

// Connects the sound board (when one exists) to the I/O ASIC and the host.
void connect_sound_board();

// Turns a board I/O result into the boundary's error text.
bool marlo_result(bool ok);
// Sets the boundary's error from the sound board (empty on success).
bool qsn_result(bool ok);

}  // namespace qel::board
