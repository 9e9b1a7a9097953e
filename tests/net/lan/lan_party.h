// One machine of a party for the LAN tests: a transport, the lockstep
// runtime over its room's members, and the routing between them (lockstep
// packets travel inside synchronization packets of kind lockstep), with
// the host's fill rule and a record of the digests of the ticks played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_multiplayer.h"
#include "runtime/net/lockstep/fill_policy.h"
#include "runtime/net/sync/sync_packet.h"

namespace qel::net::test {

struct PartyMachine {
    explicit PartyMachine(LanConfig config) : lan(std::move(config)) {}

    // Starts the lockstep over the room's current members.
    bool begin(std::uint64_t input_delay) {
        std::vector<MultiplayerPeer> peers;
        for (const LanMember& m : lan.members()) peers.push_back({m.id, m.player, m.host});
        std::string error;
        const bool ok = runtime.begin(lan.hosting() ? SessionRole::host : SessionRole::client, peers,
                                      lan.local_player(), input_delay, &error);
        if (!ok) last_error = error;
        return ok;
    }

    void route() {
        for (const LanPacket& p : lan.take_packets()) {
            const auto sync = decode_sync(p.data);
            if (!sync) {
                ++refused;
                continue;
            }
            if (sync->kind == SyncMessage::lockstep && sync->epoch == epoch) runtime.receive(p.from, sync->payload);
        }
    }

    void flush() {
        for (MultiplayerPacket& p : runtime.take_outbound()) outbound.push_back(std::move(p));
        std::vector<MultiplayerPacket> kept;
        for (MultiplayerPacket& p : outbound) {
            SyncPacket s;
            s.kind = SyncMessage::lockstep;
            s.epoch = epoch;
            s.payload = p.bytes;
            const Bytes bytes = encode_sync(s);
            const bool sent = p.broadcast ? lan.broadcast(bytes, p.reliable) : lan.send(p.peer, bytes, p.reliable);
            if (!sent) kept.push_back(std::move(p));
        }
        outbound.swap(kept);
    }

    // One pass at `now`: the transport, the routing, the next tick (unless
    // `play` is false: the machine only keeps its link serviced).
    void pass(std::uint64_t now, PadState pad, bool play = true) {
        lan.tick(now);
        route();
        if (play && runtime.snapshot().active) {
            const std::uint64_t tick = runtime.next_tick();
            if (const auto inputs = advance_with_fills(runtime, fills, tick, pad, now)) played.push_back(hash_inputs(*inputs));
        }
        flush();
    }

    LanMultiplayer lan;
    MultiplayerRuntime runtime;
    FillPolicy fills;
    std::vector<MultiplayerPacket> outbound;
    std::vector<std::uint64_t> played;
    std::uint64_t epoch = 1;
    std::size_t refused = 0;
    std::string last_error;
};

// The pad a machine reads at a tick: different per player and tick.
inline PadState party_pad(std::uint32_t player, std::uint64_t tick) {
    PadState p;
    p.buttons = static_cast<std::uint32_t>((tick * 5 + player * 3) & 0x1FF);
    p.stick_x = static_cast<std::int16_t>((tick * 97 + player) & 0x7FFF);
    p.has_controller = 1;
    return p;
}

}  // namespace qel::net::test
