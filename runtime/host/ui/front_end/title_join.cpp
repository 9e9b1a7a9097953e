/*
 * Keeps four seats and a queue of requests. A claim by pad or keyboard takes a free seat and
 * queues one request; repeated calls of update then carry the seat on to done, from the
 * game-status word and the seat being started. Of the functions here only reset and the mixed demo
 * empty the queue, while update and release touch the seats alone. Times come from the caller, so
 * no clock is read.
 */
#include "title_join.h"

namespace qel::front_end {

JoinDevices auto_devices() { return {"auto", "auto", "auto", "auto"}; }

void TitleJoin::reset() {
    seats = {};
    requests.clear();
}

int TitleJoin::seat_of_pad(std::uint32_t pad) const {
    // Keyboard seats store pad 0, so they are skipped or a pad with id 0 would match them. A done
    // seat still belongs to its pad.
    for (int i = 0; i < 4; ++i) {
        const JoinSlot& s = seats[std::size_t(i)];
        if (s.state != kSeatFree && !s.keyboard && s.pad == pad) return i;
    }
    return -1;
}

int TitleJoin::choose_pad_slot(const JoinDevices& devices, std::uint32_t pad, std::string_view identity) const {
    const int own = seat_of_pad(pad);
    if (own >= 0) return own;
    if (!identity.empty()) {
        // An assigned pad never falls back to an "auto" seat: with its identity on seat 1 it gets
        // seat 1 even while seat 0 is free, and is refused once seat 1 is taken. The first match
        // decides.
        for (int i = 0; i < 4; ++i)
            if (devices[std::size_t(i)] == identity) return seats[std::size_t(i)].state == kSeatFree ? i : -1;
    }
    for (int i = 0; i < 4; ++i)
        if (devices[std::size_t(i)] == "auto" && seats[std::size_t(i)].state == kSeatFree) return i;
    return -1;
}

TitleJoin::Claim TitleJoin::claim_pad(const JoinDevices& devices, std::uint32_t pad, std::string_view identity,
                                      std::string_view name, double now, std::string_view label) {
    const int own = seat_of_pad(pad);
    // A repeated press returns the seat already held, with `fresh` false, before anything is
    // queued, so one claim never yields two requests.
    if (own >= 0) return {own, false};
    const int seat = choose_pad_slot(devices, pad, identity);
    if (seat < 0) return {};
    JoinSlot& s = seats[std::size_t(seat)];
    s.state = kSeatClaimed;
    s.pad = pad;
    s.keyboard = false;
    s.name = name.empty() ? std::string("Controller") : std::string(name);
    s.label = label.empty() ? s.name : std::string(label);
    s.claimed_at = now;
    requests.push_back({seat, pad, false});
    return {seat, true};
}

bool TitleJoin::claim_keyboard(int seat, double now) {
    if (seat < 0 || seat > 3) return false;
    JoinSlot& s = seats[std::size_t(seat)];
    if (s.state != kSeatFree) return false;
    s.state = kSeatClaimed;
    s.pad = 0;
    s.keyboard = true;
    s.name = s.label = "Keyboard";
    s.claimed_at = now;
    requests.push_back({seat, 0, true});
    return true;
}

void TitleJoin::update(int progress, std::uint32_t status, double now) {
    const bool valid = (status & kStatusValid) != 0;
    const bool gameplay = (status & kStatusGameplay) != 0;
    for (int i = 0; i < 4; ++i) {
        JoinSlot& s = seats[std::size_t(i)];
        // Done is final here; only reset or release frees the seat.
        if (s.state == kSeatFree || s.state == kSeatDone) continue;
        const bool open = (status >> i) & 1u;
        const bool in_play = (status >> (4 + i)) & 1u;
        std::uint32_t next = s.state;
        // In gameplay a seat keeps waiting only while it is open and not in play. With status
        // 0x80000201 seat 0 is open and waits, while a claimed seat 1 becomes done.
        if (valid && gameplay && !(open && !in_play)) {
            next = kSeatDone;
        } else if (valid && !gameplay && in_play) {
            next = kSeatDone;
        } else if (progress == i) {
            if (s.state == kSeatClaimed) next = kSeatStarting;
        } else if (s.state == kSeatStarting) {
            // The start has moved on to another seat or to none, so this one has passed.
            next = kSeatDone;
        }
        if (next != s.state) {
            s.state = next;
            // Stamped on a change only, so repeated updates don't restart the time.
            s.claimed_at = now;
        }
    }
}

void TitleJoin::release(int seat, double now) {
    if (seat < 0 || seat > 3) return;
    JoinSlot& s = seats[std::size_t(seat)];
    s = {};
    s.claimed_at = now;
}

bool TitleJoin::busy() const {
    for (const JoinSlot& s : seats)
        if (s.state == kSeatClaimed || s.state == kSeatStarting) return true;
    return false;
}

bool demo_context(std::string_view kind, JoinContext& out) {
    if (kind != "open" && kind != "keys" && kind != "mixed") return false;
    out = {};
    out.enabled = true;
    if (kind == "keys") {
        out.join_keys = {40, 88, 229, 0};
        return true;
    }
    out.join_keys = {40, 88, 0, 0};
    out.pads = {{9001, "demo1", "Xbox Wireless Controller", "Xbox controller"},
                {9002, "demo2", "DualSense Wireless Controller", "DualSense"},
                {9003, "demo3", "Nintendo Switch Pro Controller", "Switch Pro"},
                {9004, "demo4", "Xbox 360 Controller", "Xbox 360 controller"}};
    return true;
}

// The claims go through the normal path, then the states are pushed forward by hand. A second run
// with the same context finds the pads seated and changes no state.
void apply_mixed_demo(TitleJoin& join, const JoinContext& context, double at) {
    for (std::size_t i = 0; i < 3 && i < context.pads.size(); ++i) {
        const JoinPadInfo& p = context.pads[i];
        join.claim_pad(context.devices, p.pad, p.identity, p.name, at, p.label);
    }
    // The demo's claims queued requests like real ones; they are dropped so that no game start
    // follows from them.
    std::vector<JoinRequest>().swap(join.requests);
    auto set = [&](int seat, std::uint32_t state) {
        join.seats[std::size_t(seat)].state = state;
        join.seats[std::size_t(seat)].claimed_at = at;
    };
    const std::uint32_t s0 = join.seats[0].state;
    if (s0 == kSeatClaimed || s0 == kSeatStarting) set(0, kSeatDone);
    if (join.seats[1].state == kSeatClaimed) set(1, kSeatStarting);
    for (int i = 2; i < 4; ++i)
        if (join.seats[std::size_t(i)].state == kSeatStarting) set(i, kSeatDone);
}

}  // namespace qel::front_end
