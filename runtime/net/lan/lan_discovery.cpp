// LAN room discovery: a broadcast query once a second while searching, the
// host's reply with an echo of the query's time stamp, the searcher's list
// of rooms with their pings, and rooms forgotten 6 s after their last reply,
// searching or not.
#include <algorithm>

#include "runtime/net/lan/lan_multiplayer_impl.h"

namespace qel::net {

bool LanMultiplayer::search() {
    Impl& d = *impl_;
    if (!d.opened || d.hosting) return false;
    d.searching = true;
    d.next_search = 0;
    d.found_rooms.clear();
    d.rooms.clear();
    d.status = "Searching for LAN rooms...";
    return true;
}

void LanMultiplayer::Impl::service_search(std::uint64_t at) {
    if (!searching || in_room || at < next_search) {
        // A room not heard from within the expiry leaves the list whether a
        // search runs or not (the list a member returns to after its room).
        const bool stale = std::any_of(found_rooms.begin(), found_rooms.end(),
                                       [&](const auto& f) { return f.second.last_seen + kRoomExpiry < at; });
        if (stale) refresh_public_rooms(at);
        return;
    }
    next_search = at + kSearchEvery;
    // The broadcast target is a setting, so tests keep their queries on the machine.
    if (const auto ip = parse_dotted(config.discovery_address)) {
        Bytes payload;
        put32(payload, static_cast<std::uint32_t>(at));
        send_datagram({*ip, config.discovery_port}, LanDatagramKind::query, payload, false, at);
    }
    refresh_public_rooms(at);
}

// A query is answered within the answer budget. Past it (a flood of queries
// under addresses nobody holds has spent it) the reply goes to the whole
// LAN on the search port a few times a second, without the echo: nothing
// waits for a broadcast's link-layer address, and every searcher hears it.
void LanMultiplayer::Impl::handle_query(const Ipv4Address& from, const Bytes& payload, std::uint64_t at) {
    if (!hosting || !in_room) return;
    DiscoveryReply reply;
    reply.room_id = room_id;
    reply.host_name = player_name;
    reply.build_id = build_id;
    reply.members = static_cast<std::uint32_t>(peers.size());
    reply.started = started;
    if (answer_allowed(from, at)) {
        send_datagram(from, LanDatagramKind::discovery_reply, discovery_reply_payload(reply, payload), false, at);
        return;
    }
    const auto everyone = parse_dotted(config.discovery_address);
    if (everyone && answers.allow_broadcast(at))
        send_datagram({*everyone, config.discovery_port}, LanDatagramKind::discovery_reply,
                      discovery_reply_payload(reply, {}), false, at);
}

void LanMultiplayer::Impl::handle_discovery_reply(const Ipv4Address& from, const Bytes& payload, std::uint64_t at) {
    const auto reply = read_discovery_reply(payload);
    if (!reply) {
        ++refused;
        return;
    }
    LanRoom room;
    room.room_id = reply->room_id;
    room.name = reply->host_name.empty() ? reply->room_id : reply->host_name;
    room.endpoint = {dotted(from.ip), from.port};
    room.players = reply->members;
    room.capacity = kLanCapacity;
    room.compatible = reply->build_id == build_id;
    room.started = reply->started;
    const auto known = found_rooms.find(room.room_id);
    std::int32_t ping = known != found_rooms.end() ? known->second.room.ping_ms : -1;
    if (reply->echo) {
        const std::uint32_t d = static_cast<std::uint32_t>(at) - *reply->echo;
        if (d <= 9999) ping = ping < 0 ? static_cast<std::int32_t>(d) : (3 * ping + static_cast<std::int32_t>(d) + 2) / 4;
    }
    room.ping_ms = ping;
    found_rooms[room.room_id] = {room, at};
    refresh_public_rooms(at);
    status = "LAN rooms found";
}

void LanMultiplayer::Impl::refresh_public_rooms(std::uint64_t at) {
    for (auto it = found_rooms.begin(); it != found_rooms.end();) {
        if (it->second.last_seen + kRoomExpiry < at)
            it = found_rooms.erase(it);
        else
            ++it;
    }
    rooms.clear();
    // The map is ordered by room id in byte order already.
    for (const auto& [id, found] : found_rooms) rooms.push_back(found.room);
}

}  // namespace qel::net
