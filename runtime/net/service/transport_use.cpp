// The transport in use as the rest of the service sees it: its members in
// one neutral form, this machine's player, sends, removals and leaving.
#include "runtime/net/service/service_impl.h"

namespace qel::net {

// Forwards each request to the LAN or the online transport, whichever is in use, and the online
// branch also needs eos to exist. With neither, the answers are neutral: an empty list, 0, false
// or an empty string, and leaving does nothing. roster() and local_id() are built on
// roster_entries(), which alone maps the two member types to one form.
std::vector<MultiplayerService::Impl::RosterEntry> MultiplayerService::Impl::roster_entries() const {
    std::vector<RosterEntry> out;
    if (transport == Transport::lan)
        for (const LanMember& m : lan.members()) out.push_back({m.id, m.name, m.player, m.local, m.host});
    else if (transport == Transport::online && eos)
        for (const EosMember& m : eos->members()) out.push_back({m.id, m.name, m.slot, m.local, m.owner});
    return out;
}

// 0 also comes back when no transport is in use, so the value alone does not prove that there is a
// local player.
std::uint32_t MultiplayerService::Impl::transport_local_player() const {
    if (transport == Transport::lan) return lan.local_player();
    if (transport == Transport::online && eos) return eos->local_player();
    return 0;
}

bool MultiplayerService::Impl::transport_send(const std::string& peer, const Bytes& bytes, bool reliable) {
    if (transport == Transport::lan) return lan.send(peer, bytes, reliable);
    if (transport == Transport::online && eos) return eos->send(peer, bytes, reliable);
    return false;
}

bool MultiplayerService::Impl::transport_broadcast(const Bytes& bytes, bool reliable) {
    if (transport == Transport::lan) return lan.broadcast(bytes, reliable);
    if (transport == Transport::online && eos) return eos->broadcast(bytes, reliable);
    return false;
}

bool MultiplayerService::Impl::remove_member(const std::string& id) {
    if (transport == Transport::lan) return lan.remove_member(id);
    if (transport == Transport::online && eos) return eos->remove_member(id);
    return false;
}

// Only the LAN transport has a separate way to turn a member away; online this is the same call as
// remove_member().
bool MultiplayerService::Impl::turn_away(const std::string& id) {
    if (transport == Transport::lan) return lan.turn_away(id);
    if (transport == Transport::online && eos) return eos->remove_member(id);
    return false;
}

void MultiplayerService::Impl::leave_transport() {
    if (transport == Transport::lan) lan.leave();
    else if (transport == Transport::online && eos) eos->leave();
}

bool MultiplayerService::Impl::hosting() const {
    if (transport == Transport::lan) return lan.hosting();
    if (transport == Transport::online && eos) return eos->hosting();
    return false;
}

// Empty means no room: pump_now() then ends a running party and the network thread counts as idle.
// The static string gives the returned reference something that outlives the call when there is no
// transport.
const std::string& MultiplayerService::Impl::room_id() const {
    static const std::string none;
    if (transport == Transport::lan) return lan.room_id();
    if (transport == Transport::online && eos) return eos->lobby_id();
    return none;
}

std::vector<MultiplayerPeer> MultiplayerService::Impl::roster() const {
    std::vector<MultiplayerPeer> peers;
    for (const RosterEntry& m : roster_entries()) peers.push_back({m.id, m.player, m.host});
    return peers;
}

std::string MultiplayerService::Impl::local_id() const {
    for (const RosterEntry& m : roster_entries())
        if (m.local) return m.id;
    // Reached when no entry is marked local, which includes having no transport.
    return {};
}

}  // namespace qel::net
