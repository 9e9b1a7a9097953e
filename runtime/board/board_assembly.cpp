// Board assembly: the devices' wiring to one another and to the scheduler,
// the power-on reset of the whole board, the host's callback setters, and the
// attachment of the game disk and the boot EPROM.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "runtime/board/board.h"
#include "runtime/board/board_checkpoint.h"
#include "runtime/board/board_error.h"
#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/board/hardware_access.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/board/ioasic/player_inputs.h"
#include "runtime/board/uart/uart16550.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_soak_monitor.h"
#include "runtime/sound/qsn2.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::board {
namespace {

// ---- Scheduler and bus slots over the device models ----------------------

class UartSlot final : public UartPort, public ScheduledDevice {
public:
    // Not an owner: Board::uart_device holds the UART, and the reset points this at the new one.
    // The forwarding methods below use it without a null test, so the slot must be in the
    // scheduler and the board only while this is set; shutdown removes both before clearing it.
    Uart16550* uart = nullptr;
    uint8_t read(unsigned reg, bool side_effects) override { return uart->read(reg, side_effects); }
    void write(unsigned reg, uint8_t value) override { uart->write(reg, value); }
    bool irq_output() const override { return uart->irq_output(); }
    uint64_t quiet_bus_ticks() override { return uart->quiet_bus_ticks(); }
    // An exception from the UART becomes a false return plus text, so it does not pass through the
    // scheduler's call. The prefix tells which device's clock failed.
    bool advance(uint64_t ticks, std::string& error) override {
        try {
            uart->advance(ticks);
        } catch (const std::exception& e) {
            error = std::string("UART clock: ") + e.what();
            return false;
        }
        return true;
    }
};

class IdeSlot final : public IdePort, public ScheduledDevice {
public:
    // Borrowed from Board::ide_device. Attachment sets it before the slot is published, and
    // detachment takes the slot out of the scheduler, the board and the PCI side before clearing
    // it.
    IdeController* ide = nullptr;
    uint32_t taskfile_read(unsigned o, unsigned s) override { return ide->taskfile_read(o, s); }
    void taskfile_write(unsigned o, unsigned s, uint32_t v) override { ide->taskfile_write(o, s, v); }
    uint32_t control_read(unsigned o, unsigned s) override { return ide->control_read(o, s); }
    void control_write(unsigned o, unsigned s, uint32_t v) override { ide->control_write(o, s, v); }
    uint32_t busmaster_read(unsigned o, unsigned s) override { return ide->busmaster_read(o, s); }
    void busmaster_write(unsigned o, unsigned s, uint32_t v) override { ide->busmaster_write(o, s, v); }
    uint64_t quiet_bus_ticks() override { return ide->quiet_bus_ticks(); }
    bool advance(uint64_t ticks, std::string&) override {
        ide->advance(ticks);
        return true;
    }
};

class MarloSlot final : public ScheduledDevice {
public:
    // The board I/O is a plain member of Board, so this slot needs no pointer of its own. Going
    // through the_board() is possible only once the board is made, which holds for any call after
    // startup has returned.
    uint64_t quiet_bus_ticks() override { return the_board().marlo_io.quiet_bus_ticks(); }
    bool advance(uint64_t ticks, std::string&) override {
        the_board().marlo_io.advance(ticks);
        return true;
    }
};

// The I/O ASIC keeps no time-driven state and never bounds the quiet window.
class IoasicSlot final : public ScheduledDevice {
public:
    uint64_t quiet_bus_ticks() override { return kNoEvent; }
    bool advance(uint64_t, std::string&) override { return true; }
};

// The Voodoo2 graphics device on the PCI bus, in the scheduler and in the
// board checkpoint.
class VoodooSlot final : public VoodooPort, public ScheduledDevice, public CheckpointDevice {
public:
    // Owned here, not by Board. It is empty before the first reset, with the native renderer and
    // after shutdown, and the forwarding methods do not test for that; detach_voodoo must unhook
    // the slot before the device is destroyed.
    std::unique_ptr<graphics::VoodooDevice> device;
    uint32_t read(uint32_t offset, uint32_t lanes) override { return device->read(offset, lanes); }
    void write(uint32_t offset, uint32_t data, uint32_t lanes) override { device->write(offset, data, lanes); }
    bool stalled() const override { return device->stalled(); }
    uint32_t cpu_cycles_until_progress() const override { return device->cpu_cycles_until_progress(); }
    uint32_t event_generation() const override { return device->event_generation(); }
    void set_init_enable(uint32_t value, uint32_t mask) override { device->set_init_enable(value, mask); }
    uint64_t quiet_bus_ticks() override { return device->quiet_bus_ticks(); }
    bool advance(uint64_t ticks, std::string& error) override {
        try {
            device->advance(ticks);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        return true;
    }
    void state(StateArchive& archive) override { device->state(archive); }
    // The device's flags move with its state at every reset.
    void point_at_device() {
        // Copies the device's pointers into the port, or nulls all four without a device. It has
        // to run after every creation, reset or destruction of the device, or these copies would
        // still point at the old state.
        stall_flag = device ? device->stall_flag() : nullptr;
        generation_word = device ? device->generation_word() : nullptr;
        write_entry = device ? &graphics::VoodooDevice::write_entry : nullptr;
        write_state = device ? device->write_state() : nullptr;
    }
};

// process-wide: the board's devices' places in the scheduler, as long as the process's one board
UartSlot uart_slot;
VoodooSlot voodoo_slot;
IdeSlot ide_slot;
MarloSlot marlo_slot;
IoasicSlot ioasic_slot;
// Stands in for the host: its ports answer I/O ASIC reads while no input callback is set, and its
// way8 words seed the SIO inputs when the board is wired.
TolvankInputs default_inputs;

// Returns a reference to the table entry itself, so assigning to slot(d) attaches a device to the
// scheduler and assigning null removes it.
ScheduledDevice*& slot(Device d) { return board_scheduler().devices[static_cast<unsigned>(d)]; }

// ---- Soak log --------------------------------------------------------------

// The soak monitor of delivered frames, made for the soak log that is open;
// each newly opened log gets a fresh one, so a monitor never reports to a
// closed stream.
// process-wide: the monitor of the board's soak log, as long as the process's one board
std::unique_ptr<graphics::SoakFrameMonitor> soak_monitor;

// Gives the open log, or opens it on the first call. The early return yields null when no folder
// is set or the log was refused before, so callers test the result and do nothing without a log.
std::FILE* soak_log(Board& b) {
    SoakState& s = b.soak;
    if (s.log || s.log_refused || s.folder.empty()) return s.log;
    s.log = open_diagnostic_output(s.folder + "/soak.log", "soak log", OutputMode::replace, &b.guard);
    if (s.log) {
        // The monitor keeps the stream it was made with, so one left from an earlier log is
        // dropped; soak_frame makes the next on demand.
        soak_monitor.reset();
        // The board lives until the process ends; the log's last lines are
        // written when the process exits normally.
        static const bool closes_at_exit = std::atexit([] { close_soak_log(); }) == 0;
        (void)closes_at_exit;
    }
    // The refusal is remembered, so a failed open is not tried again at every frame and PCM block.
    if (!s.log) s.log_refused = true;
    return s.log;
}

// Runs inside make_board, before board_instance is published. It must work through b: calling
// the_board() here would enter the initialization of make_the_board's static a second time.
void board_startup(Board& b) {
    const BoardSwitches& sw = b.switches;
    b.qsn_run_ahead = !sw.qsn_lockstep;
    board_scheduler().stats.enabled = sw.clock_stats;
    if (board_scheduler().stats.enabled) arm_clock_stats_report();
    if (!sw.soak_dir.empty()) {
        b.soak.folder = sw.soak_dir;
        std::error_code ec;
        // The error code overload does not throw. If the folder cannot be made, the failure shows
        // later, when soak_log cannot open its file.
        std::filesystem::create_directories(b.soak.folder, ec);
        // Zero keeps the default of 600.
        if (sw.soak_frame_every != 0) b.soak.frame_every = sw.soak_frame_every;
    }
    if (sw.soak_system_given) b.soak.windows = parse_soak_windows(sw.soak_system.c_str());
    // At this point the list holds at most the path from the boot ROM switch. The disk image joins
    // the guard when it is attached.
    for (const std::string& p : b.input_paths) b.guard.add_input(p, "boot ROM", false);
    // The board I/O and the I/O ASIC are members of Board and exist from the start, so their slots
    // are filled once here. The UART, disk and graphics slots come and go with their devices.
    slot(Device::board_io) = &marlo_slot;
    slot(Device::ioasic) = &ioasic_slot;
}

// ---- Wiring ----------------------------------------------------------------

void connect_ioasic() {
    // Needs a finished board. connect_marlo_once calls it once; the callbacks set here look up the
    // board and the host's slots at each call, so the host may set or change its input callback
    // later.
    Board& b = the_board();
    for (unsigned port = 0; port < 4; ++port) {
        b.ioasic.set_input_callback(port, [port]() -> unsigned {
            Board& bb = the_board();
            uint32_t word = bb.ioasic_input ? bb.ioasic_input(port, bb.ioasic_input_opaque) : default_inputs.port(port);
            if (port == 1) {
                // A scripted press clears bits, so a pressed input reads as 0. With mask 0x0010 a
                // word of 0xFFFF becomes 0xFFEF while start <= tick < end; the end tick itself is
                // no longer pressed. Overlapping windows add up, and the upper 16 bits stay
                // untouched because the mask is widened before it is inverted.
                uint64_t tick = board_scheduler().total_ticks;
                for (const SoakState::Window& w : bb.soak.windows)
                    if (w.start <= tick && tick < w.end) word &= ~uint32_t{w.mask};
            }
            return word;
        });
    }
    b.ioasic.set_irq_callback([](bool level) {
        // The board I/O is first brought up to the present, so the time before this edge is run
        // with the old interrupt level.
        board_scheduler().catch_up_device(Device::board_io);
        the_board().marlo_io.set_ioasic_irq(level);
    });
    board_scheduler().catch_up_device(Device::board_io);
    // The callback reports changes only from now on, so the level the ASIC already has is handed
    // over once by hand.
    b.marlo_io.set_ioasic_irq(b.ioasic.irq_output());
    std::array<uint16_t, 4> sio{};
    // Each value keeps seven bits. Words 0 and 2 carry them in the low byte, words 1 and 3 in the
    // high byte: 0x7F in way8[1] becomes 0x7F00.
    sio[0] = static_cast<uint16_t>(default_inputs.way8[0] & 0x7F);
    sio[1] = static_cast<uint16_t>((default_inputs.way8[1] & 0x7F) << 8);
    sio[2] = static_cast<uint16_t>(default_inputs.way8[2] & 0x7F);
    sio[3] = static_cast<uint16_t>((default_inputs.way8[3] & 0x7F) << 8);
    b.marlo_io.set_sio_8way_inputs(sio);
    connect_sound_board();
}

// The reset and several host setters call this, whichever comes first. The flag goes up before the
// wiring starts, so a nested or later call returns at once and the callbacks are installed a
// single time.
void connect_marlo_once() {
    Board& b = the_board();
    if (b.marlo_connected) return;
    b.marlo_connected = true;
    b.marlo_io.set_irq_callback([](bool level) {
        ++board_scheduler().callback_generation;
        qel_hardware_pci_irq(2, level);
    });
    b.marlo_io.set_cpu_wait_callback([](uint32_t cycles) {
        ++board_scheduler().callback_generation;
        Board& bb = the_board();
        // Without a host callback the wait is dropped silently. The graphics device's wait, in
        // contrast, throws.
        if (bb.cpu_wait) bb.cpu_wait(cycles, bb.cpu_wait_opaque);
    });
    b.marlo_io.set_reset_callback([](MarloResetLine line, bool level) {
        Scheduler& s = board_scheduler();
        ++s.callback_generation;
        Board& bb = the_board();
        if (line == MarloResetLine{0} && level) {
            s.catch_up_device(Device::ioasic);
            s.catch_up_device(Device::sound_board);
            bb.ioasic.reset();
        } else if (line == MarloResetLine{1} && bb.qsn) {
            s.catch_up_device(Device::ioasic);
            s.catch_up_device(Device::sound_board);
            // The return value is not needed here: qsn_result has already stored the failure text,
            // or cleared the error on success.
            qsn_result(bb.qsn->reset_line(level));
        }
        // The host hears of every line, including those with no device action above, and only
        // after the board's own devices have reacted.
        if (bb.reset_line) bb.reset_line(static_cast<uint32_t>(line), level, bb.reset_line_opaque);
    });
    connect_ioasic();
}

// ---- Graphics device --------------------------------------------------------

// Each device callback tells the scheduler that a callback ran.
void note_device_callback() {
    Scheduler& s = board_scheduler();
    ++s.callback_generation;
    // A depth above zero means the callback came from inside a catch-up; those are counted apart
    // for the clock statistics.
    if (s.catchup_depth > 0) ++s.stats.catchup_callbacks;
}

// The soak monitor sees every delivered frame before the host does; it is
// the one counter of soak frames (the exit report reads it from the soak
// state).
void soak_frame(Board& b, const graphics::VoodooDevice::Frame& f) {
    // Opening the log comes first because the monitor is built around the stream. With no log, no
    // monitor is made and frames are not counted.
    std::FILE* log = soak_log(b);
    if (!log) return;
    if (!soak_monitor)
        soak_monitor = std::make_unique<graphics::SoakFrameMonitor>(b.soak.folder, b.soak.frame_every, log, &b.guard);
    soak_monitor->frame(f);
    // The count is copied out after each frame, since the closing line of the log is written from
    // SoakState and the monitor is discarded.
    b.soak.frames = soak_monitor->frames_seen();
}

void deliver_frame(const graphics::VoodooDevice::Frame& f) {
    Board& b = the_board();
    soak_frame(b, f);
    // A frame without pixels is still delivered, with a null pointer and its size, sequence and
    // times, so the host must test the pointer before reading.
    if (b.frame)
        b.frame(f.pixels.empty() ? nullptr : f.pixels.data(), f.width, f.height, f.sequence, f.time, f.period,
                b.frame_opaque);
}

// The lambdas capture nothing and find the board at each call, so host callbacks set after the
// device was made still take effect.
graphics::VoodooDevice::Callbacks voodoo_callbacks() {
    graphics::VoodooDevice::Callbacks c;
    c.cpu_wait = [](unsigned cycles) {
        note_device_callback();
        Board& b = the_board();
        // Thrown through the device to whoever drove it. During a scheduler advance,
        // VoodooSlot::advance turns it into an error text.
        if (!b.cpu_wait) throw std::runtime_error("Voodoo CPU wait requires a bound main-CPU cycle callback");
        b.cpu_wait(cycles, b.cpu_wait_opaque);
    };
    c.vblank = [](bool level) {
        note_device_callback();
        Scheduler& s = board_scheduler();
        // The order matters: the board I/O is run up to this moment with the old level, marked
        // invalid because its next event may move, and then given the new level.
        s.catch_up_device(Device::board_io);
        s.invalidate(1u << static_cast<unsigned>(Device::board_io));
        the_board().marlo_io.vblank(level);
    };
    c.irq = [](bool level) {
        note_device_callback();
        // Only stored, not sent to a PCI line from here; the disk and board I/O callbacks raise
        // theirs directly.
        the_board().voodoo_pci_irq = level;
    };
    c.frame = [](const graphics::VoodooDevice::Frame& f) {
        note_device_callback();
        deliver_frame(f);
    };
    c.gpu_frame = [](graphics::VoodooDevice::Frame& f) {
        note_device_callback();
        Board& b = the_board();
        if (b.frame_take) {
            // The monitor must look first, because frame_take receives the address of the pixels
            // and may take them away. The other branch leaves the monitor to deliver_frame, so a
            // frame is counted once on either path.
            soak_frame(b, f);
            b.frame_take(&f.pixels, f.width, f.height, f.sequence, f.time, f.period, b.frame_take_opaque);
        } else {
            deliver_frame(f);
        }
    };
    return c;
}

// Unhooks the device from the bus, the PCI side, the scheduler and the checkpoint, but does not
// destroy it. Callers then reset voodoo_slot.device and call point_at_device, in that order.
void detach_voodoo(Board& b) {
    b.voodoo = nullptr;
    b.pci.voodoo = nullptr;
    slot(Device::voodoo) = nullptr;
    set_graphics_checkpoint(nullptr);
}

// The graphics chip's configuration from the run's renderer record and the
// screen height handed over with it.
graphics::raster_work::RenderConfig chip_render_config(const Board& b) {
    // Built anew from the board's current record at each use, so a record handed over between
    // resets is picked up by the next one.
    return graphics::raster_work::render_config(b.host_renderer_record ? *b.host_renderer_record : RendererRecord{},
                                                b.host_screen_height);
}

// Creates the graphics device at the first reset and resets it at later
// ones, each time with the configuration of the run's renderer record; with
// the native renderer the board has no graphics chip.
void reset_voodoo(Board& b) {
    if (b.host_native_renderer) {
        detach_voodoo(b);
        voodoo_slot.device.reset();
        voodoo_slot.point_at_device();
        return;
    }
    const graphics::raster_work::RenderConfig config = chip_render_config(b);
    if (voodoo_slot.device) {
        // The same device object is kept across resets, and its raster options are not set again
        // here.
        voodoo_slot.device->reset(config);
    } else {
        voodoo_slot.device = std::make_unique<graphics::VoodooDevice>(voodoo_callbacks(), config);
        // Workers and anisotropy are not part of the configuration. Values the host gave before
        // any device existed are applied here; later changes go straight to the live raster.
        voodoo_slot.device->raster().set_render_options(b.host_render_workers, b.host_anisotropy);
    }
    voodoo_slot.point_at_device();
    b.voodoo = &voodoo_slot;
    b.pci.voodoo = &voodoo_slot;
    // The slot is published only after the device exists and its pointers are set, since the
    // scheduler and the bus call through it without a test.
    slot(Device::voodoo) = &voodoo_slot;
    set_graphics_checkpoint(&voodoo_slot);
    board_scheduler().clears_error_on_defer = true;
    board_scheduler().invalidate(1u << static_cast<unsigned>(Device::voodoo));
}

// Takes the IDE controller away and lowers its interrupt.
void detach_disk(Board& b) {
    // Every route to the controller is cut before ide_device is destroyed, so neither the
    // scheduler nor the bus can reach a dead one. With no disk attached the steps have no device
    // to remove and do no harm.
    slot(Device::ide) = nullptr;
    b.ide = nullptr;
    b.pci.ide = nullptr;
    ide_slot.ide = nullptr;
    b.ide_device.reset();
    b.pci.set_dword(PciConfig::kIde, 0x50, b.pci.dword(PciConfig::kIde, 0x50) & ~4u);
    qel_hardware_pci_irq(3, false);
    // The host's DMA callback goes with the disk, so a host that attaches another one after this
    // must set it again.
    b.dma_write = nullptr;
    b.dma_write_opaque = nullptr;
}

// Every setter and the reset enter the board over all devices first.
void enter_checked(HardwareAccess& access) { access.checked(); }

}  // namespace

// Times are seconds and may have fractions; one second is 100,000,000 ticks. "1.5-2:0x10,3-4:1"
// gives {150000000, 200000000, 0x10} and {300000000, 400000000, 1}. An empty text gives an empty
// list.
std::vector<SoakState::Window> parse_soak_windows(const char* text) {
    std::vector<SoakState::Window> out;
    const char* p = text;
    while (*p) {
        char* end;
        double start = std::strtod(p, &end);
        // The number must be followed directly by its separator. Returning a fresh empty list also
        // drops the items already read.
        if (end == p || *end != '-') return {};
        p = end + 1;
        double stop = std::strtod(p, &end);
        if (end == p || *end != ':') return {};
        p = end + 1;
        errno = 0;
        // Base 0 accepts decimal, 0x hexadecimal and 0 octal masks. Only the low 16 bits are kept
        // below.
        unsigned long long mask = std::strtoull(p, &end, 0);
        if (end == p) return {};
        out.push_back({static_cast<uint64_t>(start * 100000000.0), static_cast<uint64_t>(stop * 100000000.0),
                       static_cast<uint16_t>(mask)});
        p = end;
        if (*p != ',') break;
        // A comma at the very end is accepted: the loop then meets the end of the text and stops.
        ++p;
    }
    return out;
}

void soak_pcm_block(const int16_t* samples, uint64_t frames) {
    Board& b = the_board();
    SoakState& s = b.soak;
    std::FILE* log = soak_log(b);
    if (!log) return;
    ++s.pcm_blocks;
    bool silent = true;
    // Silent means that every sample equals the first, so a constant level other than zero counts
    // too. Both channels are compared as one run of 2 x frames samples, and the scan ends at the
    // first difference. A block of no frames reads nothing and counts as silent.
    for (uint64_t i = 1; i < 2 * frames && silent; ++i) silent = samples[i] == samples[0];
    uint64_t tick = board_scheduler().total_ticks;
    if (silent) {
        if (!s.silent) {
            s.silent = true;
            // The stretch is dated from the delivery of its first silent block.
            s.silence_start = tick;
            s.silent_blocks = 0;
        }
        ++s.silent_blocks;
        return;
    }
    // Ends a stretch at the first block with sound and logs it only from 10 seconds up. Silence
    // from tick 500000000 to 1700000000 is written as from=5.00 to=17.00; one of 9 seconds leaves
    // no line.
    if (s.silent && tick - s.silence_start > 999999999)
        std::fprintf(log, "SILENT blocks=%llu from=%.2f to=%.2f\n", static_cast<unsigned long long>(s.silent_blocks),
                     s.silence_start / 100000000.0, tick / 100000000.0);
    s.silent = false;
}

namespace {

// Reached from shutdown, from the exit handler and from Board's destructor. The null test makes
// the later calls do nothing, so the END line is written once.
void finish_soak_log(SoakState& soak) {
    if (!soak.log) return;
    const uint64_t total = board_scheduler().total_ticks;
    // A stretch still running at the close has had no block with sound to end it, so it is
    // reported here under the same 10-second limit.
    if (soak.silent && total - soak.silence_start >= 1000000000)
        std::fprintf(soak.log, "SILENT blocks=%llu from=%.2f to=%.2f\n",
                     static_cast<unsigned long long>(soak.silent_blocks), soak.silence_start / 100000000.0,
                     total / 100000000.0);
    std::fprintf(soak.log, "END frames=%llu pcm_blocks=%llu board_seconds=%.3f\n",
                 static_cast<unsigned long long>(soak.frames), static_cast<unsigned long long>(soak.pcm_blocks),
                 static_cast<double>(total) / 100000000.0);
    std::fclose(soak.log);
    soak.log = nullptr;
    soak.log_refused = true;  // a closed log is never reopened (that would truncate it)
    soak_monitor.reset();
}

}  // namespace

void close_soak_log() { finish_soak_log(the_board().soak); }

// Uses its own soak member and not the_board(). It is defined here, where the UART, IDE and sound
// classes are complete types, as the unique_ptr members need in order to delete them.
Board::~Board() { finish_soak_log(soak); }

void run_board_startup(Board& b) { board_startup(b); }
graphics::VoodooRaster& voodoo_raster() { return voodoo_slot.device->raster(); }
void connect_marlo() { connect_marlo_once(); }
std::FILE* open_soak_log() { return soak_log(the_board()); }

}  // namespace qel::board

extern "C" {

// Power-on reset of the whole board. The attached disk, the boot ROM, the sound board and the
// host's callbacks stay; the UART is built anew, and the graphics device is created, reset or left
// out by reset_voodoo.
void qel_hardware_reset(void) {
    using namespace qel;
    using namespace qel::board;
    Board& b = the_board();
    HardwareAccess access(kAllDevices);
    enter_checked(access);
    // Wiring comes before the resets below, so a line change they cause finds its callbacks in
    // place.
    connect_marlo_once();
    b.nile.reset();
    // Windows decoded under the old generation no longer count as current after this.
    ++b.nile.decode_generation;
    auto uart = std::make_unique<Uart16550>(8333333, 100000000);
    uart->transmit_byte = [](uint8_t byte) {
        std::deque<uint8_t>& out = the_board().output;
        // Keeps the newest 65,536 bytes: when the queue is full, the oldest byte makes room.
        if (out.size() >= kUartOutputLimit) out.pop_front();
        out.push_back(byte);
    };
    // The slot is pointed at the new UART first, because the assignment to uart_device destroys
    // the old one.
    uart_slot.uart = uart.get();
    b.uart_device = std::move(uart);
    b.uart = &uart_slot;
    slot(Device::uart) = &uart_slot;
    b.output.clear();
    clear_error();
    b.pci.reset();
    if (b.ide_device) b.ide_device->reset();
    b.marlo_io.reset();
    b.ioasic.reset();
    b.voodoo_pci_irq = false;
    reset_voodoo(b);
}

void qel_hardware_set_dma_write_callback(qel_hardware_dma_write_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.dma_write = fn;
    b.dma_write_opaque = user;
}

void qel_hardware_set_cpu_observe_callback(qel_hardware_cpu_observe_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board_scheduler().cpu_observe = fn;
    qel::board_scheduler().cpu_observe_opaque = user;
}

void qel_hardware_set_cpu_wait_callback(qel_hardware_cpu_wait_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    // The board I/O's wait callback reads b.cpu_wait when it runs, so the wiring may safely come
    // before the host's function is stored.
    qel::board::connect_marlo_once();
    qel::board::Board& b = qel::board::the_board();
    b.cpu_wait = fn;
    b.cpu_wait_opaque = user;
}

void qel_hardware_set_reset_callback(qel_hardware_reset_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::connect_marlo_once();
    qel::board::Board& b = qel::board::the_board();
    b.reset_line = fn;
    b.reset_line_opaque = user;
    if (fn)
        for (uint32_t line = 0; line < 4; ++line)
            fn(line, b.marlo_io.reset_level(static_cast<qel::MarloResetLine>(line)), user);
}

void qel_hardware_set_frame_callback(qel_hardware_frame_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.frame = fn;
    b.frame_opaque = user;
}

// When set, this receives the device's GPU frames in place of the plain frame callback. Frames
// delivered through the device's other callback still go to the plain one.
void qel_hardware_set_frame_take_callback(qel_hardware_frame_take_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.frame_take = fn;
    b.frame_take_opaque = user;
}

// The IDE controller was given this flag's address, so the store reaches it with no call into the
// device. Relaxed order is enough because no other data is published with the flag. Attaching or
// detaching a disk does not change it; the caller lowers it with false.
void qel_hardware_stop_disk_reads_at_close(bool closing) {
    // A flag of the board itself: the close sets it while the run thread may
    // hold the board.
    qel::board::the_board().disk_reads_closing.store(closing, std::memory_order_relaxed);
}

// A null function brings back the built-in default inputs. Scripted soak presses apply to port 1
// either way.
void qel_hardware_set_ioasic_input_callback(qel_hardware_input_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.ioasic_input = fn;
    b.ioasic_input_opaque = user;
}

void qel_hardware_set_sio_input_callback(qel_hardware_input_fn fn, void* user) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::Board& b = qel::board::the_board();
    b.sio_input = fn;
    b.sio_input_opaque = user;
}

// Takes effect at the next reset. Until then a graphics device that exists stays attached.
void qel_hardware_set_native_renderer(bool on) { qel::board::the_board().host_native_renderer = on; }

bool qel_hardware_set_render_options(uint32_t workers, uint32_t anisotropy) {
    qel::HardwareAccess access(qel::kAllDevices);
    if (!access.ok) return false;
    bool aniso_ok = anisotropy == 1 || anisotropy == 2 || anisotropy == 4 || anisotropy == 8 || anisotropy == 16;
    // Checked before anything is stored, so a refused call, such as 9 workers or an anisotropy of
    // 3, leaves the old options in force.
    if (workers > 8 || !aniso_ok) {
        qel::board::set_error("invalid host renderer options");
        return false;
    }
    qel::board::Board& b = qel::board::the_board();
    b.host_render_workers = workers;
    b.host_anisotropy = anisotropy;
    // Without a graphics device the stored values wait for reset_voodoo, which applies them when
    // it creates one.
    if (b.voodoo) {
        try {
            qel::board::voodoo_raster().set_render_options(workers, anisotropy);
        } catch (const std::exception& e) {
            qel::board::set_error_text(e.what());
            return false;
        }
    }
    qel::board::clear_error();
    return true;
}

// Declared with the clock diagnostics; defined here, beside the device. The
// record is a qel::graphics::VoodooDevice::DiagnosticState.
bool qel_hardware_video_diagnostics(void* record) {
    qel::HardwareAccess access(qel::kAllDevices);
    if (!access.ok) return false;
    // The device must both exist and be attached to the board. The caller's buffer is written only
    // after this test.
    if (!record || !qel::board::voodoo_slot.device || !qel::board::the_board().voodoo) {
        qel::board::set_error("video diagnostics require an initialized device and destination");
        return false;
    }
    *static_cast<qel::graphics::VoodooDevice::DiagnosticState*>(record) =
        qel::board::voodoo_slot.device->diagnostic_state();
    qel::board::clear_error();
    return true;
}

bool qel_hardware_set_sio_8way_inputs(const uint16_t* words, uint32_t count) {
    if (!words || count != 4) {
        qel::board::set_error("SIO input update requires exactly four raw port words");
        return false;
    }
    // The first wiring writes the default 8-way words into the board I/O. Done after the host's
    // words it would overwrite them, so it is forced to happen first.
    qel::board::connect_marlo_once();
    qel::board::the_board().marlo_io.set_sio_8way_inputs({words[0], words[1], words[2], words[3]});
    qel::board::clear_error();
    return true;
}

bool qel_hardware_attach_disk(const char* path, uint8_t* ram, uint64_t ram_size) {
    return qel_hardware_attach_disk_geometry(path, ram, ram_size);
}

bool qel_hardware_attach_disk_geometry(const char* path, uint8_t* ram, uint64_t ram_size) {
    using namespace qel;
    using namespace qel::board;
    HardwareAccess access(kAllDevices);
    if (!access.ok) return false;
    if (!path || !*path) {
        set_error("empty IDE disk path");
        return false;
    }
    Board& b = the_board();
    try {
        // The new controller is built and attached in a local variable. If the image cannot be
        // attached, the exception leaves a disk attached earlier still in place.
        auto ide = std::make_unique<IdeController>(100000000);
        ide->attach(path, ram, ram_size, IdeGeometry{6256, 16, 63});
        ide->set_irq_callback([](bool level) {
            ++board_scheduler().callback_generation;
            Board& bb = the_board();
            uint32_t v = bb.pci.dword(PciConfig::kIde, 0x50);
            // Mirrors the interrupt in bit 2 of the configuration dword and leaves the rest alone:
            // 0x10 becomes 0x14 when raised and 0x10 again when lowered. The PCI line follows the
            // register.
            bb.pci.set_dword(PciConfig::kIde, 0x50, level ? v | 4 : v & ~4u);
            qel_hardware_pci_irq(3, level);
        });
        // One function serves both DMA notifications. It looks up the host's callback when called,
        // so that may be set before or after the disk is attached.
        auto dma = [](uint32_t address, uint64_t count) {
            Board& bb = the_board();
            if (bb.dma_write) bb.dma_write(address, count, bb.dma_write_opaque);
        };
        ide->set_dma_write_callback(dma);
        ide->set_dma_write_range_callback(dma);
        ide->set_close_flag(&b.disk_reads_closing);
        // As with the UART, the slot moves to the new controller before the assignment below
        // destroys the old one. On a second attachment the slot is already in use by the scheduler
        // and the bus.
        ide_slot.ide = ide.get();
        b.ide_device = std::move(ide);
        b.ide = &ide_slot;
        b.pci.ide = &ide_slot;
        slot(Device::ide) = &ide_slot;
        // Diagnostic output is opened through this guard, so the disk image is now known to it as
        // an input.
        b.guard.add_input(path, "original disk image", false);
    } catch (const std::exception& e) {
        set_error_text(e.what());
        return false;
    }
    clear_error();
    return true;
}

void qel_hardware_detach_disk(void) {
    qel::HardwareAccess access(qel::kAllDevices);
    access.checked();
    qel::board::detach_disk(qel::board::the_board());
}

void qel_hardware_shutdown(void) {
    using namespace qel;
    using namespace qel::board;
    qel_hardware_detach_qsn();
    {
        // Not checked: a board that failed is ended all the same.
        HardwareAccess access(kAllDevices);
        Board& b = the_board();
        detach_disk(b);
        detach_voodoo(b);
        // Destroyed only after detach_voodoo has cut every route to it; the slot's copied pointers
        // are then set to null.
        voodoo_slot.device.reset();
        voodoo_slot.point_at_device();
        slot(Device::uart) = nullptr;
        b.uart = nullptr;
        uart_slot.uart = nullptr;
        b.uart_device.reset();
        // Only the functions are cleared. Their opaque pointers are passed on solely together with
        // a function, so stale ones are never used.
        b.frame = nullptr;
        b.frame_take = nullptr;
        b.pcm = nullptr;
        b.qsn_instruction = nullptr;
        b.sio_input = nullptr;
        b.ioasic_input = nullptr;
        b.cpu_wait = nullptr;
        b.reset_line = nullptr;
        board_scheduler().cpu_observe = nullptr;
    }
    // Last, when the devices are gone and no more frames can come. The log stays closed for the
    // rest of the process, even if the board is reset and used again.
    close_soak_log();
}

bool qel_hardware_attach_boot_rom(const uint8_t* image, uint64_t size) {
    qel::HardwareAccess access(qel::kAllDevices);
    if (!access.ok) return false;
    if (!image || size != 524288) {
        qel::board::set_error("boot ROM image must be exactly 524288 bytes");
        return false;
    }
    // Copies the image, so the caller may free its buffer. A non-empty image also ends the
    // attempts to load one from boot_rom_path.
    qel::board::the_board().boot_rom.assign(image, image + size);
    qel::board::clear_error();
    return true;
}

}  // extern "C"

namespace qel {

void hand_board_renderer_record(std::shared_ptr<const RendererRecord> record, int screen_height) {
    HardwareAccess access(kAllDevices);
    board::Board& b = board::the_board();
    // Stored even when the board cannot be entered or has no graphics device: the next reset reads
    // the record from here. Only the immediate change to a live device depends on the test below.
    b.host_renderer_record = std::move(record);
    b.host_screen_height = screen_height;
    if (!access.ok || !b.voodoo || !board::voodoo_slot.device) return;
    try {
        board::voodoo_slot.device->follow_render_config(board::chip_render_config(b));
    } catch (const std::exception& e) {
        // This function has no result to return, so a configuration the device cannot follow is
        // reported on stderr and the exception ends here.
        std::fprintf(stderr, "%s\n", e.what());
    }
}

}  // namespace qel
