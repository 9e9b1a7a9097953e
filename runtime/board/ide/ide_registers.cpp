// IDE controller: task-file and control registers, ATA commands and timed events.
#include <stdexcept>

#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Emulates the register side of an ATA disk: task-file and control accesses, the commands they
// start and the delays before these finish. A write to register 7 enters start_command, which
// finishes at once, opens a data transfer, or sets BSY and schedules an event. advance counts bus
// ticks, clears BSY when the event is due and hands it to handle_event, which completes the work.
// There is one event slot, so scheduling replaces whatever was pending. Interrupts go through
// irq_pending_ and update_irq, which derives the line from the current registers; code that
// changes those inputs must call it.
constexpr std::uint8_t kBsy = 0x80, kDrdy = 0x40, kDrq = 0x08, kIndex = 0x02, kErr = 0x01;
constexpr std::uint8_t kNien = 0x02, kSrst = 0x04;
// 2 ms, used for each of the two phases of reset().
constexpr std::uint64_t kResetNs = 2'000'000;
constexpr std::uint64_t kShortCommandNs = 10'000;

void check_width(unsigned width) {
    if (width != 1 && width != 2 && width != 4)
        throw std::invalid_argument("IDE access width must be 1, 2, or 4 bytes");
}

std::uint32_t all_ones(unsigned width) {
    return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// ATA strings: two characters per word, the first in the high byte.
void ata_string(std::array<std::uint16_t, 256>& words, unsigned first, unsigned count, const char* text) {
    std::string padded(text);
    // The resize both pads with spaces and cuts text that is too long. "1.0" in four words becomes
    // "1.", "0 " and two words of spaces, the first stored as 0x312E.
    padded.resize(count * 2, ' ');
    for (unsigned i = 0; i < count; ++i)
        words[first + i] = std::uint16_t(std::uint8_t(padded[2 * i]) << 8 | std::uint8_t(padded[2 * i + 1]));
}

}  // namespace

// The upper limit means that a delay never takes more ticks than it has nanoseconds.
IdeController::IdeController(std::uint64_t bus_clock_hz) : clock_hz_(bus_clock_hz) {
    if (bus_clock_hz < 1 || bus_clock_hz > 1'000'000'000)
        throw std::invalid_argument("IDE bus clock must be 1..1000000000 Hz");
}

// Rounds up, so a delay is never shorter than asked: 400 ns at 33 MHz is 13.2 ticks and gives 14.
// The product is 128 bits wide because clock times nanoseconds can exceed 64 bits.
std::uint64_t IdeController::delay_ticks(std::uint64_t nanoseconds) const {
    const unsigned __int128 product = static_cast<unsigned __int128>(clock_hz_) * nanoseconds;
    return static_cast<std::uint64_t>((product + 999'999'999) / 1'000'000'000);
}

void IdeController::schedule(Event event, std::uint64_t nanoseconds) {
    schedule_ticks(event, delay_ticks(nanoseconds));
}

void IdeController::schedule_ticks(Event event, std::uint64_t ticks) {
    event_ = event;
    event_countdown_ = ticks;
}

// How many ticks may pass before an event has to be handled. A countdown of 14 gives 13, since the
// event fires on the 14th tick; with no event there is no deadline.
std::uint64_t IdeController::quiet_bus_ticks() const {
    if (event_ == Event::none) return kNoDeadline;
    return event_countdown_ > 0 ? event_countdown_ - 1 : 0;
}

// Reports the current level at once, so a new listener need not wait for the next change.
void IdeController::set_irq_callback(IrqCallback callback) {
    irq_ = std::move(callback);
    if (irq_) irq_(irq_level_);
}

void IdeController::update_irq() {
    // The pending flag is kept apart from the line. An interrupt raised while nIEN is set waits,
    // and the line rises when control_write clears that bit.
    const bool level = irq_pending_ && attached() && device0() && (tf_.device_control & kNien) == 0;
    if (level == irq_level_) return;
    irq_level_ = level;
    // Latched on the rising edge; the line falling again does not clear it here.
    if (level) bm_.status |= 0x04;
    if (irq_) irq_(level);
}

void IdeController::raise_irq() {
    irq_pending_ = true;
    update_irq();
}

// Returns the registers, transfer state and tick counters to their start values; the overlay and
// geometry_ are kept. An attached disk then stays busy for two phases of 2 ms, while a detached
// one shows status 0.
void IdeController::reset() {
    last_lba_ = 0;
    tf_ = IdeTaskFile{};
    bm_ = IdeBusMaster{};
    transfer_ = Transfer::none;
    event_ = Event::none;
    event_countdown_ = 0;
    position_ = 0;
    eight_bit_ = false;
    revert_defaults_ = true;
    multiple_ = 0;
    block_countdown_ = 0;
    ticks_ = 0;
    pulse_tick_ = 0;
    failure_.clear();
    irq_pending_ = false;
    // Runs after the registers are cleared, so a raised line is dropped and the listener told.
    update_irq();
    if (attached()) {
        build_identify();
        tf_.status = kBsy;
        schedule(Event::reset_release, kResetNs);
    } else {
        tf_.status = 0;
    }
}

// Runs events at their exact tick even when the step is longer. With 20 ticks and a countdown of
// 14, the event is handled at tick 14 and the other 6 count towards whatever it scheduled.
void IdeController::advance(std::uint64_t ticks) {
    while (event_ != Event::none) {
        if (event_countdown_ > ticks) {
            event_countdown_ -= ticks;
            ticks_ += ticks;
            return;
        }
        ticks_ += event_countdown_;
        ticks -= event_countdown_;
        const Event due = event_;
        // The slot is emptied before the handler runs, because the handler may schedule the next
        // event in it.
        event_ = Event::none;
        event_countdown_ = 0;
        tf_.status &= ~kBsy;
        handle_event(due);
    }
    ticks_ += ticks;
}

void IdeController::handle_event(Event event) {
    switch (event) {
    case Event::reset_release:
        // 0xD0 includes BSY, which advance has just cleared, so the disk stays busy until
        // reset_done.
        tf_.status = 0xD0;
        schedule(Event::reset_done, kResetNs);
        break;
    case Event::reset_done:
        device_signature();
        // The signature has rewritten drive_head, so the selected device, and with it the line
        // level, may have changed.
        update_irq();
        break;
    case Event::read_done: finish_read(); break;
    case Event::write_done: finish_write(); break;
    case Event::simple: finish_simple(); break;
    case Event::none: break;
    }
}

// Leaves the register values by which ATA software recognises a disk after a reset or diagnostic.
// Status 0x50 has neither BSY nor DRQ set.
void IdeController::device_signature() {
    tf_.sector_count = 1;
    tf_.sector_number = 1;
    tf_.cylinder_low = 0;
    tf_.cylinder_high = 0;
    tf_.drive_head = 0;
    tf_.error = 0x01;
    tf_.status = 0x50;
    transfer_ = Transfer::none;
    last_lba_ = 0;
    position_ = 0;
}

// Reads the status for both the task file and the control block; only the former passes
// acknowledge and so drops the pending interrupt. A read while busy does not acknowledge.
std::uint8_t IdeController::status_for_read(bool acknowledge) {
    std::uint8_t value = tf_.status;
    if ((tf_.status & kBsy) == 0) {
        tf_.status |= kDrdy;
        value = tf_.status;
        // Device 1 is absent and reads as 0. Returning here also leaves device 0's interrupt
        // pending.
        if (!device0()) return 0;
    } else {
        value |= kDrdy;
    }
    // The index mark passes once per revolution (90 per second).
    if (ticks_ - pulse_tick_ > clock_hz_ / 90) {
        value |= kIndex;
        pulse_tick_ = ticks_;
    }
    if (acknowledge && (tf_.status & kBsy) == 0) {
        irq_pending_ = false;
        update_irq();
    }
    return value;
}

std::uint32_t IdeController::taskfile_read(unsigned reg, unsigned width) {
    check_width(width);
    if (reg > 7) throw std::out_of_range("ATA taskfile register");
    if (!attached()) return all_ones(width);
    if (reg == 0) {
        if (width == 4) {
            // The low word must be fetched first, in a statement of its own, because each
            // read_data call moves on through the buffer.
            const std::uint32_t low = read_data();
            return low | std::uint32_t(read_data()) << 16;
        }
        return read_data() & all_ones(width);
    }
    // While busy, every register except data reads as the status, without acknowledging the
    // interrupt.
    if (tf_.status & kBsy) return status_for_read(false);
    switch (reg) {
    case 1: return tf_.error;
    // A count of 256 is stored as such and reads back as 0, the value the guest wrote.
    case 2: return tf_.sector_count & 0xFF;
    case 3: return tf_.sector_number;
    case 4: return tf_.cylinder_low;
    case 5: return tf_.cylinder_high;
    case 6: return tf_.drive_head;
    default: return status_for_read(true);
    }
}

void IdeController::taskfile_write(unsigned reg, unsigned width, std::uint32_t value) {
    check_width(width);
    if (reg > 7) throw std::out_of_range("ATA taskfile register");
    if (!attached() || (tf_.device_control & kSrst)) return;
    const std::uint8_t byte = std::uint8_t(value);
    // The data register is exempt, and so is writing drive_head with the value it already has,
    // which changes nothing.
    if ((tf_.status & kDrq) && reg != 0 && !(reg == 6 && byte == tf_.drive_head)) {
        // Touching the task file mid-transfer aborts the command.
        transfer_ = Transfer::none;
        event_ = Event::none;
        event_countdown_ = 0;
        tf_.error = 0x04;
        // The mask drops BSY, DRQ and the old error bit: 0x58 becomes 0x50, then 0x51 with ERR.
        // The write itself still goes ahead below, so a new command can start straight away.
        tf_.status = (tf_.status & 0x76) | kErr;
    } else if (tf_.status & kBsy) {
        return;
    }
    switch (reg) {
    case 0:
        write_data(std::uint16_t(value));
        if (width == 4) write_data(std::uint16_t(value >> 16));
        break;
    case 1: tf_.features = byte; break;
    // In ATA a count of 0 asks for 256 sectors; the field is wider than a byte to hold that.
    case 2: tf_.sector_count = byte == 0 ? 256 : byte; break;
    case 3: tf_.sector_number = byte; break;
    case 4: tf_.cylinder_low = byte; break;
    case 5: tf_.cylinder_high = byte; break;
    case 6:
        tf_.drive_head = byte;
        update_irq();
        break;
    default:
        // Commands for the absent device 1 are ignored, except 0x90, the diagnostic, which ATA
        // addresses to both devices.
        if (!device0() && byte != 0x90) return;
        start_command(byte);
        break;
    }
}

std::uint32_t IdeController::control_read(unsigned reg, unsigned width) {
    check_width(width);
    if (!attached() || (reg != 6 && reg != 7)) return width == 1 ? 0xFFu : 0xFFFFu;
    if (reg == 7) return device0() ? 1 : 0;
    // The alternate status: it does not acknowledge the interrupt, unlike task-file register 7.
    return status_for_read(false);
}

// Register 6 holds nIEN and SRST. A soft reset acts on the edges of SRST: setting it stops the
// command and holds BSY, clearing it starts the 2 ms until reset_done.
void IdeController::control_write(unsigned reg, unsigned width, std::uint32_t value) {
    check_width(width);
    if (reg != 6 || !attached()) return;
    const std::uint8_t before = tf_.device_control;
    tf_.device_control = std::uint8_t(value);
    update_irq();
    const bool was_reset = before & kSrst, is_reset = tf_.device_control & kSrst;
    if (!was_reset && is_reset) {
        tf_.status |= kBsy;
        transfer_ = Transfer::none;
        event_ = Event::none;
        event_countdown_ = 0;
        position_ = 0;
        irq_pending_ = false;
        update_irq();
    } else if (was_reset && !is_reset) {
        // Rebuilding the IDENTIFY words also discards the transfer mode chosen through
        // set_features. Feature 0x66 turns this off, so the settings survive a soft reset.
        if (revert_defaults_) {
            eight_bit_ = false;
            build_identify();
        }
        multiple_ = 0;
        tf_.status = 0xD0;
        schedule(Event::reset_done, kResetNs);
    }
}

// Ends the current command with an error and an interrupt. For DMA it also sets the bus master's
// error bit and clears its active bit. The message stays in failure_ until the next command or a
// reset.
void IdeController::fail(std::uint8_t error, const std::string& message, bool dma) {
    tf_.error = error;
    tf_.status = 0x51;
    transfer_ = Transfer::none;
    event_ = Event::none;
    event_countdown_ = 0;
    failure_ = message;
    if (dma) {
        bm_.status |= 0x02;
        bm_.status &= ~0x01;
    }
    raise_irq();
}

// Clears what the previous command left, including an interrupt not yet acknowledged, before it
// looks at the code.
void IdeController::start_command(std::uint8_t command) {
    tf_.command = command;
    tf_.error = 0;
    tf_.status &= ~(kDrq | kErr);
    position_ = 0;
    transfer_ = Transfer::none;
    event_ = Event::none;
    event_countdown_ = 0;
    failure_.clear();
    irq_pending_ = false;
    update_irq();

    auto start_write = [this](std::uint32_t countdown) {
        transfer_ = Transfer::write;
        block_countdown_ = countdown;
        // DRQ goes up before pump_dma, so the transfer is already open when that runs.
        tf_.status |= kDrq;
        pump_dma();
    };
    auto wait = [this](Event event, std::uint64_t ns) {
        tf_.status |= kBsy;
        schedule(event, ns);
    };
    switch (command) {
    case 0x20:
    case 0x21:
        transfer_ = Transfer::read;
        block_countdown_ = 1;
        start_read();
        break;
    case 0xC4:
        if (multiple_ == 0) return fail(0x04, "READ MULTIPLE without block count", false);
        transfer_ = Transfer::read;
        block_countdown_ = 1;
        start_read();
        break;
    case 0xC8:
        transfer_ = Transfer::read;
        block_countdown_ = tf_.sector_count;
        start_read();
        break;
    case 0x40:
    case 0x41:
        transfer_ = Transfer::verify;
        block_countdown_ = tf_.sector_count;
        start_read();
        break;
    case 0x30:
    case 0x31: start_write(1); break;
    case 0xC5:
        if (multiple_ == 0) return fail(0x04, "WRITE MULTIPLE without block count", false);
        start_write(multiple_);
        break;
    case 0xCA: start_write(tf_.sector_count); break;
    case 0xC6: {
        const std::uint16_t n = tf_.sector_count;
        // Sizes are powers of two up to 16, which is also the maximum given in IDENTIFY word 47. A
        // written 0 arrives as 256 and is refused.
        if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16)
            return fail(0x04, "unsupported multiple-sector block count", false);
        multiple_ = std::uint8_t(n);
        raise_irq();
        break;
    }
    case 0x70:
    case 0xE3: raise_irq(); break;
    case 0x90: wait(Event::simple, kResetNs); break;
    case 0x10:
    case 0x91:
    case 0xE7:
    case 0xEF: wait(Event::simple, kShortCommandNs); break;
    case 0xEC:
        transfer_ = Transfer::identify;
        wait(Event::simple, kShortCommandNs);
        break;
    case 0xE4:
        transfer_ = Transfer::read_buffer;
        block_countdown_ = 1;
        wait(Event::read_done, 400);
        break;
    case 0xE8:
        transfer_ = Transfer::write_buffer;
        // WRITE BUFFER takes data at once, so no event is scheduled.
        tf_.status |= kDrq;
        break;
    default: fail(0x04, "unsupported ATA command " + std::to_string(command), false); break;
    }
}

void IdeController::finish_simple() {
    // Event::simple does not say which command it belongs to; tf_.command still holds the code.
    switch (tf_.command) {
    case 0xEF: set_features(); break;
    case 0x90:
        device_signature();
        raise_irq();
        break;
    case 0x91: {
        // 256 stands for a written 0, and a track without sectors is impossible.
        if (tf_.sector_count == 256) return fail(0x04, "invalid ATA track geometry", false);
        geometry_.sectors = tf_.sector_count;
        // The register holds the highest head number, so 0x0F gives 16 heads.
        geometry_.heads = (tf_.drive_head & 0x0F) + 1u;
        raise_irq();
        break;
    }
    case 0xEC:
        for (unsigned i = 0; i < 256; ++i) {
            // Low byte first: the word 0x045A goes into the buffer as 5A 04.
            buffer_[2 * i] = std::uint8_t(identify_[i]);
            buffer_[2 * i + 1] = std::uint8_t(identify_[i] >> 8);
        }
        position_ = 0;
        tf_.status |= kDrq;
        raise_irq();
        break;
    case 0xE7: tf_.status |= kDrdy; break;
    default: raise_irq(); break;  // RECALIBRATE
    }
}

void IdeController::set_features() {
    const char* refused = "unsupported ATA feature or transfer mode";
    switch (tf_.features) {
    case 0x03: {
        // The count register carries the transfer type in its upper five bits and the mode in the
        // lower three: 0x22 is type 4, mode 2.
        const unsigned type = (tf_.sector_count & 0xFF) >> 3, mode = tf_.sector_count & 0x07;
        auto clear_selected = [this] {
            // In these words the low byte lists the supported modes and the high byte marks the
            // selected one, so just the selection is cleared.
            for (unsigned w : {62u, 63u, 88u}) identify_[w] &= 0x00FF;
        };
        if (type == 0) {
            if (mode > 1) return fail(0x04, refused, false);
        } else if (type == 1) {
            if (mode > 4) return fail(0x04, refused, false);
            if (mode >= 3) clear_selected();
        } else if (type == 2 || type == 4 || type == 8) {
            const unsigned word = type == 2 ? 62 : type == 4 ? 63 : 88;
            // Accepts only modes listed as supported. Type 4, mode 2 tests bit 2 of word 63 and
            // then sets bit 10, giving 0x0407. build_identify leaves word 88 at zero, so type 8 is
            // refused after it.
            if ((identify_[word] & (1u << mode)) == 0) return fail(0x04, refused, false);
            clear_selected();
            identify_[word] |= std::uint16_t(1u << (8 + mode));
        } else {
            return fail(0x04, refused, false);
        }
        break;
    }
    case 0x01: eight_bit_ = true; break;
    case 0x81: eight_bit_ = false; break;
    case 0xCC: revert_defaults_ = true; break;
    case 0x66: revert_defaults_ = false; break;
    // Accepted without effect, so the guest gets a normal completion.
    case 0x88:
    case 0x99:
    case 0xAA: break;
    default: return fail(0x04, refused, false);
    }
    raise_irq();
}

// Rebuilds the whole block from geometry_ and sectors_ and puts the mode selections back to their
// defaults.
void IdeController::build_identify() {
    identify_.fill(0);
    const std::uint32_t total = sectors_;
    identify_[0] = 0x045A;
    identify_[1] = std::uint16_t(geometry_.cylinders);
    identify_[3] = std::uint16_t(geometry_.heads);
    identify_[6] = std::uint16_t(geometry_.sectors);
    ata_string(identify_, 10, 10, "00000000000000000000");
    identify_[22] = 4;
    ata_string(identify_, 23, 4, "1.0");
    ata_string(identify_, 27, 20, "QEL Compressed Hard Disk");
    identify_[47] = 0x8010;
    identify_[49] = 0x0F03;
    identify_[51] = 0x0002;
    identify_[52] = 0x0002;
    identify_[53] = 0x0003;
    identify_[54] = std::uint16_t(geometry_.cylinders);
    identify_[55] = std::uint16_t(geometry_.heads);
    identify_[56] = std::uint16_t(geometry_.sectors);
    // The 32-bit total is split low word first into three pairs: 0x00123456 gives 0x3456 here and
    // 0x0012 in the words below.
    identify_[57] = identify_[60] = identify_[100] = std::uint16_t(total);
    identify_[58] = identify_[61] = identify_[101] = std::uint16_t(total >> 16);
    identify_[62] = 0x0007;
    identify_[63] = 0x0407;
    identify_[64] = 0x0003;
    identify_[65] = identify_[66] = 0x0078;
    identify_[67] = 0x014D;
    identify_[68] = 0x0078;
}

}  // namespace qel
