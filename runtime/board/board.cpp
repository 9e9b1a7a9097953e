// The board singletons: the system controller, its timers as a scheduled
// device, and the routing refresh the scheduler runs after deliveries.
#include "runtime/board/board.h"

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
    return b;
}

}  // namespace

Board& the_board() {
    static Board* b = make_board();
    return *b;
}

void refresh_routing() {
    Board& b = the_board();
    b.nile.update(b.uart_irq && b.uart_irq());
}

}  // namespace qel::board
