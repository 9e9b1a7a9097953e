// The board singletons: the system controller, its timers as a scheduled
// device, and the routing refresh the scheduler runs after deliveries.
#include "runtime/board/board.h"

#include <cstdlib>

#include "runtime/board/board_error.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/cpu/board_link.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/board/uart/uart16550.h"
#include "runtime/sound/qsn2.h"

namespace qel::board {
namespace {

class NileTimers final : public ScheduledDevice {
public:
    explicit NileTimers(SystemController& nile) : nile_(nile) {}
    uint64_t quiet_bus_ticks() override { return nile_.timer_quiet_ticks(); }
    bool advance(uint64_t ticks, std::string&) override {
        nile_.advance_timers(ticks);
        return true;
    }

private:
    SystemController& nile_;
};

void routing_hook(void*) { refresh_routing(); }

Board* make_board() {
    auto* b = new Board();
    Scheduler& s = board_scheduler();
    static NileTimers timers(b->nile);
    s.devices[static_cast<unsigned>(Device::nile_timers)] = &timers;
    s.routing_valid = &b->nile.routing_valid_;
    s.refresh_routing = &routing_hook;
    b->pci.decode_generation = &b->nile.decode_generation;
    b->pci.reset();
    // A boot EPROM named by QEL_BOOT_ROM is one of the board's own inputs,
    // whether or not it turns out to hold an image.
    b->switches = read_board_switches();
    if (!b->switches.boot_rom.empty()) {
        b->boot_rom_path = b->switches.boot_rom;
        b->input_paths.push_back(b->switches.boot_rom);
    }
    load_boot_rom_from_path(*b);
    b->connect_marlo = &connect_marlo;
    qel_cpu_interrupt_source = &b->nile.lines_;
    run_board_startup(*b);
    return b;
}

}  // namespace

void load_boot_rom_from_path(Board& b) {
    constexpr std::uint64_t kImageSize = 524288;
    if (b.boot_rom_path.empty()) return;
    FileRead read = read_bounded_file(b.boot_rom_path, kImageSize);
    if (read.fault != FileReadFault::none || read.bytes.size() != kImageSize) return;
    b.boot_rom = std::move(read.bytes);
}

Board::Board() : marlo_io(RtcDateTime{2000, 1, 1, 7, 0, 0, 0}, 100000000), ioasic(100000000) {}

// process-wide: the board is the process's one, which the generated code and the C boundary reach without a run
std::atomic<Board*> board_instance{nullptr};

Board& make_the_board() {
    // process-wide: the board is the process's one, which the generated code and the C boundary reach without a run
    static Board* const b = [] {
        Board* made = make_board();
        board_instance.store(made, std::memory_order_release);
        return made;
    }();
    return *b;
}

void refresh_routing() {
    Board& b = the_board();
    b.nile.update(b.uart && b.uart->irq_output());
}

bool qsn_result(bool ok) {
    if (ok) {
        clear_error();
        return true;
    }
    Board& b = the_board();
    const std::string* f = b.sound_failure ? b.sound_failure() : nullptr;
    if (f)
        set_error_text(*f);
    else
        set_error("QSN2 is not attached");
    return false;
}

bool marlo_result(bool ok) {
    Board& b = the_board();
    if (ok) {
        const std::string* f = b.sound_failure ? b.sound_failure() : nullptr;
        if (f && !f->empty()) return qsn_result(false);
        clear_error();
        return true;
    }
    set_error_text(b.marlo_io.last_error());
    return false;
}

}  // namespace qel::board
