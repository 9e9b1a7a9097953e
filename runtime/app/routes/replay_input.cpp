// Replay input route: the board's input callbacks answered by an input replay.
#include "runtime/app/routes/replay_input.h"

#include <stdexcept>

#include "runtime/board/hardware.h"

namespace qel {

// Answers the board's I/O ASIC and serial input reads from an input replay. Each static callback
// turns its user pointer back into the route, which converts the machine's cycle count to a time
// since the origin and samples the replay there. Both kinds of read share one replay and one
// failure text. The board holds a raw pointer to the route from install() to uninstall(), so the
// route must outlive that span.
ReplayInput::ReplayInput(Machine* machine, InputReplay replay)
    : machine_(machine), replay_(std::move(replay)), origin_(machine ? machine->ctx.cycles : 0) {}

ReplayInput::~ReplayInput() { uninstall(); }

void ReplayInput::install() {
    qel_hardware_set_ioasic_input_callback(&ReplayInput::ioasic_callback, this);
    qel_hardware_set_sio_input_callback(&ReplayInput::sio_callback, this);
    installed_ = true;
}

// A route that was never installed returns early, so destroying it does not clear callbacks that
// something else set.
void ReplayInput::uninstall() noexcept {
    if (!installed_) return;
    qel_hardware_set_ioasic_input_callback(nullptr, nullptr);
    qel_hardware_set_sio_input_callback(nullptr, nullptr);
    installed_ = false;
}

std::uint64_t ReplayInput::replay_time() const {
    const std::uint64_t now = machine_ ? machine_->ctx.cycles : 0;
    // The subtraction is unsigned: with origin 1000 and now 900 it would wrap to a time near 2^64
    // instead of going negative.
    if (now < origin_) throw std::runtime_error("input replay clock precedes origin");
    return now - origin_;
}

const CabinetInputs& ReplayInput::sampled(std::uint64_t time) { return replay_.sample(time); }

void ReplayInput::refuse(const char* what) noexcept {
    // Keeps the first text only, since later refusals may just follow from it. Copying the text
    // can throw, which noexcept would turn into termination.
    if (!failure_.empty()) return;
    try {
        failure_ = what;
    } catch (...) {
    }
}

std::uint32_t ReplayInput::ioasic_word(std::uint32_t port) {
    // Stands outside the try so that a clock below the origin reaches the caller instead of being
    // recorded as a refused read.
    const std::uint64_t time = replay_time();
    try {
        if (port > 3) {
            refuse("input replay: I/O ASIC input port must be 0..3");
            return 0xffff;
        }
        return sampled(time).port(port);
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    // Reached only after sampling threw; it reads the replay's present words without sampling
    // again.
    try {
        return replay_.words().port(port);
    } catch (...) {
        return 0xffff;
    }
}

std::uint32_t ReplayInput::sio_word(std::uint32_t index) {
    const std::uint64_t time = replay_time();
    try {
        if (index > 3) {
            refuse("input replay: serial input index must be 0..3");
            return 0;
        }
        return sampled(time).sio_ports()[index];
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    return index <= 3 ? replay_.words().sio_ports()[index] : 0;
}

std::uint32_t ReplayInput::ioasic_callback(std::uint32_t port, void* user) {
    return static_cast<ReplayInput*>(user)->ioasic_word(port);
}

std::uint32_t ReplayInput::sio_callback(std::uint32_t index, void* user) {
    return static_cast<ReplayInput*>(user)->sio_word(index);
}

InputReplayAuditData ReplayInput::audit() const {
    InputReplayAuditData data;
    data.origin_cpu_cycle = origin_;
    data.end_cpu_cycle = machine_ ? machine_->ctx.cycles : 0;
    data.event_count = replay_.events().size();
    data.applied_count = replay_.applied().size();
    data.sampled = replay_.sampled();
    data.last_sample_cycle = replay_.last_cycle();
    data.events.reserve(replay_.applied().size());
    for (const ReplayApplied& a : replay_.applied()) {
        // a.event is an index into the replay's event list; the row pairs the event's own cycle
        // with the cycle in its applied record.
        const ReplayEvent& e = replay_.events()[a.event];
        data.events.push_back({a.event, e.cycle, a.cycle, e.player, e.buttons, e.x, e.y});
    }
    return data;
}

}  // namespace qel
