// The moving part of the service: the network thread, the pump pass, the
// routing of received packets, the outbound queue, notices, tick arrival
// stamps and the per-tick exchange.
#include <algorithm>
#include <utility>

#include "runtime/net/service/network_pacing.h"
#include "runtime/net/service/service_impl.h"

namespace qel::net {

// Runs the service in passes: each one ticks the transports, retries queued packets, routes what
// was received and, after the presence, link, delay, watchdog and membership steps, sends what the
// runtime produced. Passes come from the network thread, or from pump() until that thread is
// started; after that pump() returns at once. Passes and advance() share their state under one
// mutex, and the wake callback runs only after it is released. A packet the transport refuses
// stays in the outbound queue for the next flush.
void MultiplayerService::Impl::notify(std::string text, MultiplayerNotification::Kind kind, std::string detail,
                                      std::int32_t player) {
    while (notifications.size() >= kMaxNotifications) notifications.erase(notifications.begin());
    notifications.push_back({kind, std::move(text), std::move(detail), player});
}

void MultiplayerService::Impl::pump_now(std::uint64_t now_ms) {
    // Kept for the whole service: accept_packet() and exchange() read this time, so a tick
    // exchanged between two passes uses the time of the last pass.
    now = now_ms;
    if (transport == Transport::lan) lan.tick(now);
    if (transport == Transport::online && eos) {
        eos->tick(now);
        eos->set_in_game(syncing || launched);
    } else if (eos) {
        // Not in use: a leave or a presence search it started still completes.
        eos->tick(now);
    }
    if (transport == Transport::lan || (transport == Transport::online && eos)) {
        const std::string& transport_status = transport == Transport::lan ? lan.status() : eos->status();
        // During a sync the status text is left alone, so the transport's text does not overwrite
        // it.
        if (!syncing) status = transport_status;
        // A running party whose room or lobby is gone has ended.
        if ((launched || runtime.session()) && room_id().empty()) {
            const std::string reason = transport_status.empty() ? "The host ended the session" : transport_status;
            // A member the host took out reads so; the host plays on.
            const char* notice =
                reason == kLanRemovedByHost ? "The host removed you from the party" : "The host ended the session";
            end_session(reason);
            notify(notice, MultiplayerNotification::failure, {}, -1);
        }
        // Packets left over from earlier go out before the received ones are handled; the flush at
        // the end of the pass sends what this pass adds.
        flush_outbound();
        if (transport == Transport::lan)
            for (const LanPacket& p : lan.take_packets()) accept_packet(p.from, p.data);
        else
            for (const EosPacket& p : eos->take_packets()) accept_packet(p.from, p.data);
        sync_pump(now);
    }
    service_presence(now);
    if (transport != Transport::none) service_links(now);
    adapt_input_delay(now);
    service_watchdogs(now);
    observe_membership(now);
    queue_outbound();
    flush_outbound();
}

// Notes when each tick became available to a client, in a ring indexed by the tick modulo
// kTickArrivals. The end is exclusive: going from 10 to 13 gives ticks 10, 11 and 12 the same
// stamp.
void MultiplayerService::Impl::stamp_arrivals() {
    const NetworkSession* session = runtime.session();
    if (!session || session->role() != SessionRole::client) return;
    const std::uint64_t end = session->available_until();
    if (arrivals_until >= end) return;
    const std::uint64_t stamp = steady_us();
    // After a jump of more than a whole ring only the last kTickArrivals ticks are stamped, as
    // older ones would be overwritten in the same loop. The comparison keeps the unsigned
    // subtraction from wrapping early in a session.
    const std::uint64_t first = std::max(arrivals_until, end > kTickArrivals ? end - kTickArrivals : 0);
    for (std::uint64_t t = first; t < end; ++t) tick_arrivals[t % kTickArrivals] = stamp;
    arrivals_until = end;
}

void MultiplayerService::Impl::accept_packet(const std::string& peer_id, const Bytes& bytes) {
    // Set before decoding, so bytes that are no valid sync packet still count as hearing from the
    // peer. The lookup creates the link entry of a new peer.
    links[peer_id].last_heard = stored_time(now);
    const std::optional<SyncPacket> packet = decode_sync(bytes);
    if (!packet) return;
    switch (packet->kind) {
    case SyncMessage::probe_reply:
        take_probe_reply(links[peer_id], packet->value, now);
        return;
    case SyncMessage::probe:
        send_probe(peer_id, true, packet->value);
        return;
    default:
        sync_packet(peer_id, *packet, now);
        return;
    }
}

bool MultiplayerService::Impl::send_sync(const std::string& peer, const SyncPacket& packet, bool reliable) {
    return transport_send(peer, encode_sync(packet), reliable);
}

void MultiplayerService::Impl::queue_outbound() {
    for (MultiplayerPacket& p : runtime.take_outbound()) outbound.push_back(std::move(p));
}

void MultiplayerService::Impl::flush_outbound() {
    if (outbound.empty()) return;
    std::vector<MultiplayerPacket> kept;
    for (MultiplayerPacket& p : outbound) {
        SyncPacket message;
        message.kind = SyncMessage::lockstep;
        // Stamped on every attempt, so a retried packet carries the epoch current when it is sent.
        message.epoch = sync_epoch;
        message.payload = p.bytes;
        const Bytes bytes = encode_sync(message);
        const bool sent = p.broadcast ? transport_broadcast(bytes, p.reliable) : transport_send(p.peer, bytes, p.reliable);
        if (!sent) kept.push_back(std::move(p));
    }
    // The queue is in sending order, so the oldest packets are at the front and go first when too
    // many are waiting.
    if (kept.size() > kMaxOutbound) kept.erase(kept.begin(), kept.end() - kMaxOutbound);
    outbound.swap(kept);
    if (!outbound.empty()) status = "Retrying network input...";
}

void MultiplayerService::Impl::run_thread() {
    raise_network_priority();
    while (!stop_thread.load()) {
        std::function<void()> wake;
        bool idle = true, session = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pump_now(clock());
            stamp_arrivals();
            // Clears the flag and copies the callback under the lock. It is called after
            // unlocking, so it may call back into the service without deadlocking on the mutex.
            if (std::exchange(wake_pending, false)) wake = network_wake;
            idle = transport == Transport::none || room_id().empty();
            session = runtime.session() != nullptr;
        }
        if (wake) wake();
        // Sleeping outside the lock leaves advance() free to run between passes. A stop request is
        // seen after this sleep, at the top of the loop.
        pace_sleep(pace_ms(idle, session));
    }
}

void MultiplayerService::start_network_thread(std::function<std::uint64_t()> clock_ms) {
    if (!clock_ms) return;
    Impl& d = *impl_;
    if (d.thread_started.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Must be set before the thread exists, because its first pass already calls the clock.
        d.clock = std::move(clock_ms);
    }
    // The thread holds a reference to the Impl, which must therefore outlive it.
    d.network_thread = std::thread([&d] { d.run_thread(); });
}

void MultiplayerService::pump(std::uint64_t now_ms) {
    Impl& d = *impl_;
    if (d.thread_started.load()) return;
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.pump_now(now_ms);
        d.stamp_arrivals();
        if (std::exchange(d.wake_pending, false)) wake = d.network_wake;
    }
    if (wake) wake();
}

std::optional<TickInputs> MultiplayerService::Impl::exchange(std::uint64_t tick, const PadState& pad) {
    std::optional<TickInputs> result = advance_with_fills(runtime, fills, tick, pad, now);
    if (result && runtime.filled() != 0) note_lag(runtime.filled(), now);
    // Sent here so that this tick's output does not wait for the next pass.
    queue_outbound();
    flush_outbound();
    if (result) note_guest_take(tick);
    // The flag is cleared only by a tick that completes without fills, so a stall is followed by
    // one recovery notice.
    if (result && runtime.filled() == 0 && std::exchange(stall_notified, false))
        notify("Connection recovered", MultiplayerNotification::restored, {}, -1);
    return result;
}

std::optional<TickInputs> MultiplayerService::advance(std::uint64_t tick, const PadState& pad) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->exchange(tick, pad);
}

}  // namespace qel::net
