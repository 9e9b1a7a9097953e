// Link health and watchdogs: probes every 500 ms feed the round trips, a
// lagging member is named at most every 10 s, and a running party notices
// a stall, removes members that went silent or stopped answering, and ends
// a member's session when its host went silent. The lag and stall notices
// speak of the link: a machine whose game runs slower than the others
// (its inputs come late over a sound link) is waited for or filled in
// without them, and a stall that was told ends as soon as the links are
// sound again.
#include <algorithm>
#include <iterator>

#include "runtime/net/service/service_impl.h"

namespace qel::net {
namespace {

constexpr std::uint64_t kProbeEveryMs = 500;
constexpr std::uint64_t kLagNoticeEveryMs = 10000;
constexpr std::uint64_t kStallNoticeMs = 1500;
constexpr std::uint64_t kRecentFillMs = 500;
constexpr std::uint64_t kLostAfterMs = 8000;
constexpr std::uint64_t kUnresponsiveAfterMs = 20000;
constexpr std::uint64_t kKickAgainMs = 3000;
constexpr std::uint32_t kKickTries = 2;
constexpr std::uint64_t kHostSilentMs = 15000;
constexpr std::uint64_t kHostStallMs = 30000;
// A link is impaired while a probe waits longer than this for its answer,
// nothing came from the peer for as long, or its latest round trip is at
// least the wait before a fill.
constexpr std::uint64_t kUnansweredMs = 1000;
constexpr double kSlowRoundTripMs = 50;

}  // namespace

std::int32_t MultiplayerService::Impl::member_slot(const std::string& id) const {
    for (const MultiplayerPeer& p : roster())
        if (p.id == id) return std::int32_t(p.player);
    const auto known = known_players.find(id);
    return known != known_players.end() ? std::int32_t(known->second) : -1;
}

void MultiplayerService::Impl::send_probe(const std::string& to, bool reply, std::uint64_t value) {
    SyncPacket p;
    p.kind = reply ? SyncMessage::probe_reply : SyncMessage::probe;
    p.value = value;
    send_sync(to, p, false);
}

void MultiplayerService::Impl::mark_links_alive(std::uint64_t now_ms) {
    for (const MultiplayerPeer& p : roster())
        if (roster_member(p.id)) links[p.id].last_heard = stored_time(now_ms);
}

void MultiplayerService::Impl::service_links(std::uint64_t now_ms) {
    const std::vector<MultiplayerPeer> peers = roster();
    for (auto it = links.begin(); it != links.end();) {
        bool present = false;
        for (const MultiplayerPeer& p : peers) present = present || p.id == it->first;
        it = present ? std::next(it) : links.erase(it);
    }
    if (now_ms < next_probe) return;
    next_probe = now_ms + kProbeEveryMs;
    const bool host = hosting();
    for (const MultiplayerPeer& p : peers)
        if (roster_member(p.id) && (host || p.host)) {
            note_probe_sent(links[p.id], now_ms);
            send_probe(p.id, false, now_ms);
        }
}

bool MultiplayerService::Impl::link_impaired(const std::string& id, std::uint64_t now_ms) const {
    const auto it = links.find(id);
    if (it == links.end()) return true;  // never heard: nothing says it is sound
    const PeerLink& l = it->second;
    if (l.last_heard == 0 || now_ms >= l.last_heard + kUnansweredMs) return true;
    // The newest probe a second old or more, unanswered, with no later one
    // answered: the link lost it (probes lost before an answered one are
    // history).
    auto old = l.probes_out.upper_bound(now_ms >= kUnansweredMs ? now_ms - kUnansweredMs : 0);
    if (old != l.probes_out.begin() && now_ms >= kUnansweredMs && *std::prev(old) > l.newest_answered) return true;
    // The latest round trip, not the smoothed one: replies that a cut held
    // back come late all at once, and say nothing of the link as it is now.
    return l.last_round_trip >= kSlowRoundTripMs;
}

void MultiplayerService::Impl::note_lag(std::uint16_t mask, std::uint64_t now_ms) {
    for (std::uint32_t player = 0; player < 4; ++player) {
        if (!(mask & (1u << player))) continue;
        const std::string id = runtime.peer_for_player(player);
        if (id.empty() || !link_impaired(id, now_ms)) continue;
        std::uint64_t& last = lag_notices[id];
        if (last != 0 && now_ms < last + kLagNoticeEveryMs) continue;
        last = stored_time(now_ms);
        const std::string name = member_name(id);
        notify(name + "'s connection is lagging", MultiplayerNotification::failure, name, member_slot(id));
    }
}

void MultiplayerService::Impl::service_watchdogs(std::uint64_t now_ms) {
    if (!launched || !runtime.session() || syncing) return;
    const std::uint64_t stall_since = fills.stall_since;
    const std::vector<std::string> waiting = runtime.waiting_on();
    if (stall_since != 0 && now_ms >= stall_since + kStallNoticeMs && !stall_notified &&
        (fills.last_fill == 0 || now_ms >= fills.last_fill + kRecentFillMs)) {
        std::string names;
        for (const std::string& id : waiting)
            if (link_impaired(id, now_ms)) names += (names.empty() ? "" : ", ") + member_name(id);
        if (!names.empty()) {
            notify("Waiting for " + names + "...", MultiplayerNotification::failure, {}, -1);
            stall_notified = true;
        }
    } else if (stall_notified &&
               std::none_of(waiting.begin(), waiting.end(), [&](const std::string& id) { return link_impaired(id, now_ms); })) {
        stall_notified = false;
        notify("Connection recovered", MultiplayerNotification::restored, {}, -1);
    }
    if (hosting()) {
        std::vector<std::string> drop;
        const std::uint32_t local = transport_local_player();
        for (const auto& [id, player] : session_players) {
            if (player == local) continue;
            if (reported_peers.count(id)) {
                KickTry& kick = kick_tries[id];
                if (now_ms < kick.last_try + kKickAgainMs) continue;
                kick.last_try = now_ms;
                if (++kick.tries > kKickTries) drop.push_back(id);
                else remove_member(id);
                continue;
            }
            const auto link = links.find(id);
            const bool lost = link != links.end() && link->second.last_heard != 0 &&
                              now_ms >= link->second.last_heard + kLostAfterMs;
            std::uint64_t& last_message = last_session_message[id];
            if (last_message == 0) last_message = stored_time(now_ms);
            const bool awaited = std::find(waiting.begin(), waiting.end(), id) != waiting.end();
            const char* reason = lost                                                   ? " lost connection"
                                 : awaited && now_ms >= last_message + kUnresponsiveAfterMs ? " stopped responding"
                                                                                        : nullptr;
            if (!reason) continue;
            reported_peers.insert(id);
            const std::string name = member_name(id);
            notify(name + reason, MultiplayerNotification::dropped_out, name, member_slot(id));
            remove_member(id);
            kick_tries[id] = {now_ms, 0};
        }
        for (const std::string& id : drop)
            if (runtime.disconnect(id)) session_players.erase(id);
        return;
    }
    const auto host_link = links.find(owner_id());
    if (host_link != links.end() && host_link->second.last_heard != 0 &&
        now_ms >= host_link->second.last_heard + kHostSilentMs) {
        notify("Lost connection to the host - session ended", MultiplayerNotification::failure, {}, -1);
        end_session("Lost connection to the host");
    } else if (stall_since != 0 && now_ms >= stall_since + kHostStallMs) {
        notify("The host stopped responding - session ended", MultiplayerNotification::failure, {}, -1);
        end_session("The host stopped responding");
    }
}

void MultiplayerService::Impl::reset_session_tracking() {
    // The time of the last fill outlives the session, as the lag notices do.
    const std::uint64_t last_fill = fills.last_fill;
    fills.reset();
    fills.last_fill = last_fill;
    stall_notified = false;
    reported_peers.clear();
    kick_tries.clear();
    last_session_message.clear();
    reset_delay_tracking();
}

}  // namespace qel::net
