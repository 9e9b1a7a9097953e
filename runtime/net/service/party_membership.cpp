// The party's membership as the service sees the transport's roster: a
// running game goes on without a synchronization when members only left,
// and each pump turns the roster's changes into party notices.
#include <algorithm>

#include "runtime/net/service/service_impl.h"

namespace qel::net {
namespace {

constexpr std::uint64_t kPendingNameMs = 3000;

// A member's name as notices show it: control characters become spaces,
// then the player name rules.
std::string notice_name(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return clean_player_name(out);
}

}  // namespace

bool MultiplayerService::Impl::removal_only() const {
    if (synced_members.empty() || owner_id() != sync_owner) return false;
    const std::vector<MultiplayerPeer> peers = roster();
    if (peers.empty()) return false;
    for (const MultiplayerPeer& p : peers) {
        const auto it = synced_members.find(p.id);
        // A joiner of a running game waits for its own synchronization; the
        // members that left it are let go meanwhile.
        if (it == synced_members.end() && launched) continue;
        if (it == synced_members.end() || it->second != p.player) return false;
    }
    return !local_id().empty();
}

void MultiplayerService::Impl::apply_removals() {
    std::vector<MultiplayerPeer> staying;
    for (const MultiplayerPeer& p : roster())
        if (synced_members.count(p.id)) staying.push_back(p);
    std::map<std::string, std::uint32_t> current;
    for (const MultiplayerPeer& p : staying) current[p.id] = p.player;
    for (const auto& [id, player] : synced_members) {
        if (current.count(id)) continue;
        peer_heroes.erase(id);
        if (!hosting() || !session_players.count(id)) continue;
        if (runtime.disconnect(id)) session_players.erase(id);
        else status = runtime.error();
    }
    synced_members = current;
    done_roster_key = key_of(staying);
}

void MultiplayerService::Impl::observe_membership(std::uint64_t now_ms) {
    std::map<std::string, std::string> names;
    std::map<std::string, std::uint32_t> players;
    std::string host_id, host_name;
    bool host_local = false;
    for (const RosterEntry& m : roster_entries()) {
        if (m.host) {
            host_id = m.id;
            host_name = notice_name(m.name);
            host_local = m.local;
        }
        if (m.local) continue;
        names[m.id] = notice_name(m.name);
        players[m.id] = m.player;
    }
    const std::string room = room_id();
    if (room != last_room || room.empty()) {
        if (room != last_room) {
            if (!room.empty()) notify("Joined multiplayer lobby", MultiplayerNotification::info, {}, -1);
            else notify("Left multiplayer lobby", MultiplayerNotification::info, {}, -1);
            pending_joins.clear();
        }
        last_room = room;
        last_host = host_id;
        known_names = std::move(names);
        known_players = std::move(players);
        return;
    }

    std::vector<MultiplayerNotification> notes;
    for (const auto& [id, name] : known_names) {
        if (names.count(id)) continue;
        if (pending_joins.erase(id)) continue;
        const auto slot = known_players.find(id);
        const std::int32_t player = slot != known_players.end() ? std::int32_t(slot->second) : -1;
        // A member the watchdogs reported lost dropped out; others left.
        if (reported_peers.count(id))
            notes.push_back({MultiplayerNotification::dropped_out, name + " dropped out", name, player});
        else
            notes.push_back({MultiplayerNotification::left, name + " left the party", name, player});
    }
    for (const auto& [id, name] : names) {
        const bool pending = pending_joins.count(id) > 0;
        if (known_names.count(id) && !pending) continue;
        const bool placeholder = !id.empty() && name == id.substr(0, 8);
        // In a running game a joiner is named once it has the game: one
        // that never takes it up goes unnamed.
        const bool unsynced = launched && !synced_members.count(id);
        if (placeholder || unsynced) {
            const auto seen = pending_joins.emplace(id, stored_time(now_ms)).first;
            if (unsynced || now_ms < seen->second + kPendingNameMs) continue;
        }
        pending_joins.erase(id);
        const std::int32_t slot = std::int32_t(players[id]);
        if (launched) notes.push_back({MultiplayerNotification::dropped_in, name + " dropped in", name, slot});
        else notes.push_back({MultiplayerNotification::joined, name + " joined the party", name, slot});
    }
    std::sort(notes.begin(), notes.end(),
              [](const MultiplayerNotification& a, const MultiplayerNotification& b) { return a.text < b.text; });
    for (MultiplayerNotification& n : notes) notify(std::move(n.text), n.kind, std::move(n.detail), n.player);
    if (!host_id.empty() && !last_host.empty() && host_id != last_host) {
        if (host_local) notify("You are now the host", MultiplayerNotification::host_changed, {}, -1);
        else
            notify(host_name + " is now the host", MultiplayerNotification::host_changed, host_name,
                   players.count(host_id) ? std::int32_t(players[host_id]) : -1);
    }
    if (!host_id.empty()) last_host = host_id;
    known_names = std::move(names);
    known_players = std::move(players);
}

}  // namespace qel::net
