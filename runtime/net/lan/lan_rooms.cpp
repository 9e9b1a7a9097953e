// LAN room membership: hosting, joining by text or endpoint, admitting and
// rejecting joiners, the roster and its versions, start, leave and removal,
// heartbeats and the silence timeouts.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "runtime/net/lan/lan_multiplayer_impl.h"
#include "runtime/net/lan/unpredictable_value.h"

namespace qel::net {

namespace {

// Start value of the hash in make_room_id. A different value gives the same machine, player and
// build a different room id.
constexpr std::uint64_t kRoomIdBasis = 0x14650FB0739D0383ull;

// The buffer starts zeroed and gethostname is offered one byte less than its size, so a name that
// fills it still ends in a zero. On failure the result is empty and make_room_id hashes the player
// name and build alone.
std::string system_host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name);
}

// The text's part after the last colon read the way strtoul reads it
// (leading white space, digits, anything after them ignored).
std::optional<std::uint16_t> read_port(const std::string& text) {
    // Only white space and one plus sign may precede the digits. "5000x" reads as 5000, while "",
    // "x5" and "-1" give no port.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    unsigned long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        // Checked after each digit, so v never grows past 655359 and a digit string of any length
        // cannot overflow it.
        if (v > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

std::string trim_spaces_tabs(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Hashes host name, player name and build id, so the id is repeatable: hosting again with the same
// three gives the same room id. The line feeds keep the parts apart, so "ab" + "c" and "a" + "bc"
// differ.
std::string LanMultiplayer::Impl::make_room_id() const {
    const std::string text = system_host_name() + "\n" + player_name + "\n" + build_id;
    std::uint64_t h = kRoomIdBasis;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
    // Sixteen zero-padded hex digits and the terminating zero fill the buffer exactly.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Returns to the state of being in no room, for host and member alike. Status is left alone, so
// callers set their message after the call. roster_version, next_sequence and turned_away also
// survive: roster numbers go on rising from room to room, and a barred address stays barred in the
// next room.
void LanMultiplayer::Impl::reset_room() {
    room_id.clear();
    join_deadline = 0;
    installed_roster_version = 0;
    slot_mask = 0;
    local_player = 0;
    host_address = {};
    hosting = in_room = joining = started = false;
    peers.clear();
    roster.clear();
    // Also drops reliable datagrams still waiting for an acknowledgement, so nothing sent just
    // before a reset is sent again.
    pending.clear();
    strangers_told.clear();
    candidates.clear();
    departed.clear();
    room_keys.reset();
    join_keys.reset();
    host_key.reset();
    accepted_sequence = 0;
    host_unreliable_seen = {};
    host_reliable_seen = {};
    removed_told = false;
    round_trip.clear();
}

// Compares address and port together, so two machines behind one address are told apart by port.
// The pointer is into `peers` and dies when that entry is erased.
LanPeer* LanMultiplayer::Impl::peer_at_endpoint(const Ipv4Address& address) {
    const std::string key = endpoint_key(address);
    for (auto& [player, peer] : peers)
        if (endpoint_key(peer.address) == key) return &peer;
    return nullptr;
}

// Derives the public member list from `peers`, in seat order because the map is sorted by player
// number. It has to follow each change to `peers`, or members() shows the old room.
void LanMultiplayer::Impl::rebuild_roster() {
    roster.clear();
    if (!in_room) return;
    for (const auto& [player, peer] : peers)
        roster.push_back({peer.id, peer.name, player, player == local_player, player == 0});
}

// Each call takes a new version number, even if nobody came or went, so a later roster outranks an
// earlier one. `extra` is a joiner not yet in `peers`, merged at its place in seat order: peers 0
// and 2 with extra 1 give 0, 1, 2.
Bytes LanMultiplayer::Impl::roster_payload(const LanPeer* extra) {
    RosterPayload r;
    r.room_id = room_id;
    r.version = ++roster_version;
    for (const auto& [player, peer] : peers) {
        if (extra && extra->player < player) {
            r.entries.push_back({extra->player, extra->name, dotted(extra->address.ip), extra->address.port});
            extra = nullptr;
        }
        r.entries.push_back({player, peer.name, dotted(peer.address.ip), peer.address.port});
    }
    // Still set only when the extra player's number is above those of all the peers, so the loop
    // never placed it.
    if (extra) r.entries.push_back({extra->player, extra->name, dotted(extra->address.ip), extra->address.port});
    Bytes out;
    put_roster(out, r);
    return out;
}

// Builds the payload once, so all members get the same version. Sent reliably, unlike the roster
// that goes with each heartbeat.
void LanMultiplayer::Impl::broadcast_roster(std::uint64_t at) {
    const Bytes payload = roster_payload();
    for (const auto& [player, peer] : peers)
        if (player != 0) send_datagram(peer.address, LanDatagramKind::roster, payload, true, at);
}

// Member side: replaces `peers`, slot_mask and the public roster with the host's view. room_id,
// local_player and host_address must be set before the call, since the payload is checked against
// the first two and the host's entry takes the third.
bool LanMultiplayer::Impl::install_roster(const Bytes& payload) {
    ByteReader in(payload);
    const auto r = read_roster(in);
    if (!r || r->room_id != room_id) return false;
    const bool has_self = std::any_of(r->entries.begin(), r->entries.end(),
                                      [&](const RosterEntry& e) { return e.player == local_player; });
    if (!has_self) return false;
    // An older roster overtaken by a newer one is ignored but still counts as valid, so the caller
    // does not take it for a failure. An equal version is installed again.
    if (r->version < installed_roster_version) return true;
    installed_roster_version = r->version;
    // Built beside the current map, because addresses missing from the new roster are looked up in
    // the old one.
    std::map<std::uint32_t, LanPeer> next;
    std::uint16_t mask = 0;
    for (const RosterEntry& e : r->entries) {
        LanPeer p;
        p.player = e.player;
        p.name = e.name;
        p.id = lan_peer_id(room_id, e.player);
        if (const auto ip = parse_dotted(e.address)) p.address = {*ip, e.port};
        // The host lists itself with address 0, as it does not know which of its addresses a
        // member reaches it by. The member puts in the one it joined through.
        if (e.player == 0) {
            p.address = host_address;
        } else if (p.address.ip == 0) {
            const auto old = peers.find(e.player);
            if (old != peers.end()) p.address = old->second.address;
        }
        mask = static_cast<std::uint16_t>(mask | (1u << e.player));
        next.emplace(e.player, std::move(p));
    }
    peers = std::move(next);
    slot_mask = mask;
    rebuild_roster();
    return true;
}

// Refused while in a room or joining, so leave() comes first. The key pair is made before any
// hosting flag is set, so a failure there leaves the machine in no room.
bool LanMultiplayer::host() {
    Impl& d = *impl_;
    if (!d.opened || d.in_room || d.joining) return false;
    d.reset_room();
    try {
        d.room_keys.emplace();
    } catch (const std::exception& e) {
        d.status = std::string("LAN room could not be opened: ") + e.what();
        return false;
    }
    d.hosting = d.in_room = true;
    d.room_id = d.make_room_id();
    d.local_player = 0;
    // Bit n stands for seat n. Bit 0 is the host's own, so joiners get seats from 1 up.
    d.slot_mask = 1;
    d.peers[0] = {0, d.player_name, lan_peer_id(d.room_id, 0), {0, d.port}, 0, {}, {}, {}};
    d.rebuild_roster();
    d.searching = false;
    d.status = "LAN room online";
    return true;
}

// Tries the text as the id of a listed room first, then as "host" or "host:port". "pc" uses the
// default port and "pc:5000" port 5000; "pc:", "pc:0" and ":5000" end in the not-found status.
bool LanMultiplayer::join(const std::string& text) {
    Impl& d = *impl_;
    if (!d.opened || d.in_room || d.joining) return false;
    for (const LanRoom& room : d.rooms)
        if (room.room_id == text) return d.join_endpoint(room.endpoint);
    const std::string t = trim_spaces_tabs(text);
    std::string host = t;
    std::optional<std::uint16_t> port = kLanPort;
    if (const std::size_t colon = t.rfind(':'); colon != std::string::npos) {
        host = t.substr(0, colon);
        port = read_port(t.substr(colon + 1));
    }
    std::optional<Ipv4Address> address;
    if (!host.empty() && port && *port != 0) address = resolve_endpoint(host, *port);
    if (!address) {
        d.status = "LAN room or endpoint was not found";
        return false;
    }
    // The port is present here: an address was resolved only if it was.
    return d.join_endpoint({host, *port});
}

bool LanMultiplayer::join(const LanEndpoint& endpoint) {
    Impl& d = *impl_;
    if (!d.opened || d.in_room || d.joining) return false;
    return d.join_endpoint(endpoint);
}

// Sends the join and returns; true means it went out, not that a seat was given. That comes with
// the host's accept, or the attempt runs to join_deadline. Callers have already checked that no
// room or join is under way.
bool LanMultiplayer::Impl::join_endpoint(const LanEndpoint& endpoint) {
    const auto address = resolve_endpoint(endpoint.host, endpoint.port);
    if (!address) {
        status = "LAN host could not be resolved";
        return false;
    }
    try {
        join_keys.emplace();
    } catch (const std::exception& e) {
        status = std::string("LAN join could not start: ") + e.what();
        return false;
    }
    host_address = *address;
    joining = true;
    searching = hosting = false;
    host_last_heard = 0;
    local_player = 0;
    status = "Joining LAN room...";
    // The room id goes along only if the endpoint matches a listed room by the same host text and
    // port. Otherwise it stays empty, which handle_join takes as "whatever room you host".
    std::string asked;
    for (const LanRoom& room : rooms)
        if (room.endpoint.host == endpoint.host && room.endpoint.port == endpoint.port) {
            asked = room.room_id;
            break;
        }
    join_deadline = now + kJoinDeadline;
    if (!send_datagram(host_address, LanDatagramKind::join, join_payload({asked, build_id, player_name}), true, now)) {
        // Clears `joining` and the deadline again, since a later host() or join() would otherwise
        // be refused.
        reset_room();
        status = "LAN host could not be reached";
        return false;
    }
    return true;
}

void LanMultiplayer::Impl::reject_join(const Ipv4Address& to, const std::string& reason, std::uint64_t at) {
    Bytes payload;
    put_string(payload, reason);
    // Draws from the ordinary sequence, passing over 0 when it wraps from 0xFFFFFFFF to 1.
    // send_numbered is called directly because the reply must be marked as an answer to an address
    // outside the room.
    const std::uint32_t sequence = next_sequence;
    next_sequence = next_sequence == 0xFFFFFFFFu ? 1 : next_sequence + 1;
    send_numbered(to, LanDatagramKind::join_reject, payload, true, at, sequence, true);
}

// Ends in a reject or an accept. An accept here is only an offer: the joiner becomes a candidate,
// and slot_mask and `peers` stay unchanged until seat_candidate. The checks run from the request
// itself to the room's state, so the joiner hears the first reason that applies.
void LanMultiplayer::Impl::handle_join(const Ipv4Address& from, const Bytes& payload, std::uint64_t at) {
    if (!(hosting && in_room)) return reject_join(from, "Room is not accepting players", at);
    const auto request = read_join(payload);
    if (!request) ++refused;
    if (!request || (!request->room_id.empty() && request->room_id != room_id))
        return reject_join(from, "Invalid join request", at);
    if (request->build_id != build_id) return reject_join(from, "Build version does not match", at);
    const std::string name = trim_name(request->player_name);
    // The accept carries the room's public key and the roster the joiner
    // will hold, itself in it, under the join's drawn number.
    auto accept = [&](const JoinCandidate& joiner) {
        // A temporary entry, so that the roster in the accept already lists the joiner.
        // install_roster on the other side refuses a roster without its own player.
        const LanPeer entry{joiner.player, joiner.name, lan_peer_id(room_id, joiner.player), from, at, {}, {}, {}};
        const Bytes out = join_accept_payload(room_id, joiner.player, room_keys->public_key(), roster_payload(&entry));
        send_numbered(from, LanDatagramKind::join_accept, out, true, at, joiner.answer, true);
    };
    if (const auto away = turned_away.find(from.ip); away != turned_away.end() && at < away->second.barred_until)
        return reject_join(from, "The room does not take this machine for now - try again in a few minutes", at);
    if (!first_free_lan_player(slot_mask)) return reject_join(from, "Room is full", at);
    if (name.size() > 63) return reject_join(from, "Invalid player name", at);
    // Runs before the lookup, so an offer past its deadline is not renewed and its seat counts as
    // free below. It also erases from `candidates`, which would leave an earlier pointer into it
    // dangling.
    expire_candidates(at);
    // A join asked again (its accept lost) keeps its seat and its number.
    JoinCandidate* candidate = candidate_at_endpoint(from);
    if (!candidate) {
        // Seats offered count as taken, so two joiners are never offered the same one. With
        // slot_mask 0001 and offers for seats 1 and 2, taken is 0111 and seat 3 is left. Were seat
        // 3 offered too, the oldest offer, say seat 1, is withdrawn, taken becomes 1101 and the
        // newcomer gets seat 1.
        std::uint16_t taken = slot_mask;
        for (const JoinCandidate& c : candidates) taken = static_cast<std::uint16_t>(taken | (1u << c.player));
        auto player = first_free_lan_player(taken);
        if (!player && !candidates.empty() && first_free_lan_player(slot_mask)) {
            // Every free seat is offered to joiners that have not answered:
            // the oldest offer goes.
            withdraw_candidate(0);
            taken = slot_mask;
            for (const JoinCandidate& c : candidates) taken = static_cast<std::uint16_t>(taken | (1u << c.player));
            player = first_free_lan_player(taken);
        }
        if (!player) return reject_join(from, "Room is full", at);
        if (candidates.size() >= kCandidatesKept) withdraw_candidate(0);
        // `since` is set once, so asking again does not prolong the offer. The name is filled in
        // below, for new and repeated joins alike.
        candidates.push_back({from, {}, *player, at, unpredictable_value(), 0});
        candidate = &candidates.back();
    }
    // A blank name becomes "Player 2" for seat 1, counting from one.
    candidate->name = unseated_name(name.empty() ? "Player " + std::to_string(candidate->player + 1) : name);
    accept(*candidate);
}

// A name the room seats already is not seated twice: a second machine of
// the same name (two PCs of one user name) is seated as "NAME (2)" and on.
std::string LanMultiplayer::Impl::unseated_name(const std::string& name) const {
    const auto seated = [&](const std::string& n) {
        return std::any_of(peers.begin(), peers.end(), [&](const auto& p) { return p.second.name == n; });
    };
    if (!seated(name)) return name;
    for (int i = 2;; ++i) {
        const std::string suffix = " (" + std::to_string(i) + ")";
        // The name is shortened to keep the whole within 63 bytes, the limit handle_join sets: for
        // " (2)" at most 59 bytes of it stay. The search ends because only the few seated names
        // can collide.
        const std::string next = name.substr(0, 63 - suffix.size()) + suffix;
        if (!seated(next)) return next;
    }
}

JoinCandidate* LanMultiplayer::Impl::candidate_at_endpoint(const Ipv4Address& address) {
    const std::string key = endpoint_key(address);
    for (JoinCandidate& c : candidates)
        if (endpoint_key(c.address) == key) return &c;
    return nullptr;
}

// Walks from the back, since withdrawing entry i shifts only the entries after it.
void LanMultiplayer::Impl::expire_candidates(std::uint64_t at) {
    for (std::size_t i = candidates.size(); i-- > 0;)
        if (at >= candidates[i].since + kJoinDeadline) withdraw_candidate(i);
}

void LanMultiplayer::Impl::withdraw_candidate(std::size_t index) {
    // Copied out before the erase, as the purge still needs it. Without the purge the accept would
    // go on being resent for an offer that no longer stands.
    const Ipv4Address address = candidates[index].address;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
    purge_endpoint(address);
}

const JoinCandidate* LanMultiplayer::Impl::unseated_joiner(const Ipv4Address& address) {
    // A seated member is never treated as a joiner, even if a candidate has the same endpoint.
    if (!hosting || !in_room || peer_at_endpoint(address)) return nullptr;
    return candidate_at_endpoint(address);
}

// An acknowledgement from a joiner's endpoint: the accept's number, with
// the joiner's key under the tag of the key the two then share, seats the
// joiner in the seat it was offered (under a second name should its own
// have been seated meanwhile); any other number is a guess, and the offer
// goes after a few.
void LanMultiplayer::Impl::seat_candidate(const Ipv4Address& from, const Ack& ack, const Bytes& bytes,
                                          std::uint64_t at) {
    if (!unseated_joiner(from)) return;
    // Cannot be null: unseated_joiner has just found it.
    JoinCandidate* c = candidate_at_endpoint(from);
    const std::size_t index = static_cast<std::size_t>(c - candidates.data());
    if (ack.sequence != c->answer) {
        // The third wrong number withdraws the offer. A right number with a missing key or a
        // failing tag changes nothing, so a later correct acknowledgement can still seat the
        // joiner.
        if (++c->wrong_answers >= kWrongAnswersAllowed) withdraw_candidate(index);
        return;
    }
    if (!ack.joiner_key || !room_keys) return;
    // Room id, seat and accept number go into the agreement. handle_join_accept feeds in the same
    // three from the accept it received, and both sides must match or the tags will not check.
    const std::optional<LanMemberKey> key = room_keys->agree(*ack.joiner_key, {room_id, c->player, c->answer});
    if (!key || !lan_tag_checks(bytes, *key)) return;
    // A copy, because the erase below invalidates `c`.
    const JoinCandidate joiner = *c;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
    handle_ack(from, ack.sequence, at);
    // The offer may have run out without expire_candidates having run since, or the seat may have
    // been filled. Either way the joiner is not seated.
    if (at >= joiner.since + kJoinDeadline || (slot_mask >> joiner.player) & 1u) {
        purge_endpoint(from);
        return;
    }
    slot_mask = static_cast<std::uint16_t>(slot_mask | (1u << joiner.player));
    peers[joiner.player] = {joiner.player, unseated_name(joiner.name), lan_peer_id(room_id, joiner.player), from, at,
                            key, {}, {}};
    // `peers` is complete by now, so the broadcast reaches the new member as well as the old ones.
    rebuild_roster();
    broadcast_roster(at);
    status = "Player joined the LAN room";
}

// The accept's roster must hold this machine; the key is the one this
// machine and the host agree on for the join. The join itself is not sent
// again: the accept shows it arrived.
void LanMultiplayer::Impl::handle_join_accept(const Ipv4Address& from, const LanDatagram& datagram) {
    // Only the endpoint this join was sent to can accept it, and only while the join is open. A
    // resent accept that comes after joining stops here.
    if (!joining || endpoint_key(from) != endpoint_key(host_address) || !join_keys) return;
    const auto accept = read_join_accept(datagram.payload);
    std::optional<LanMemberKey> key;
    if (accept) key = join_keys->agree(accept->host_key, {accept->room_id, accept->player, datagram.sequence});
    if (!key) {
        ++refused;
        return;
    }
    host_address = from;
    // Room id and seat are set ahead of install_roster, which checks the roster against them. If
    // it refuses, reset_room undoes them.
    room_id = accept->room_id;
    local_player = accept->player;
    in_room = true;
    joining = false;
    // Zero means "never heard" and would switch off the host timeout in service_heartbeats, so a
    // clock at 0 is stored as 1.
    host_last_heard = now ? now : 1;
    if (install_roster(accept->roster)) {
        searching = false;
        status = "Joined LAN room";
        host_key = key;
        accepted_sequence = datagram.sequence;
        // Takes out the pending join. host_key is already set, as answer_accept does nothing
        // without it.
        purge_endpoint(host_address);
        answer_accept(now);
    } else {
        ++refused;
        reset_room();
    }
}

// Sent unreliably, with nothing waiting for a reply. If it is lost, the host's resent accept
// prompts another, which is why join_keys and accepted_sequence are kept after joining.
void LanMultiplayer::Impl::answer_accept(std::uint64_t at) {
    if (!join_keys || !host_key) return;
    send_datagram(host_address, LanDatagramKind::ack, ack_payload(accepted_sequence, &join_keys->public_key()), false,
                  at);
}

// A machine the host takes out of a room that goes on learns so before the
// leave: a roster of the room holding the host alone, twice (should both be
// lost, the leave alone says the room closed). A room that closes sends
// only the leaves.
void LanMultiplayer::Impl::tell_removed(const Ipv4Address& to, std::uint64_t at) {
    RosterPayload r;
    r.room_id = room_id;
    // Uses the current version without raising it, since the remaining members are not concerned.
    // The receiver notices the missing entry before it compares versions.
    r.version = roster_version;
    const auto self = peers.find(0);
    r.entries.push_back({0, self != peers.end() ? self->second.name : player_name, dotted(0), port});
    Bytes out;
    put_roster(out, r);
    for (int i = 0; i < 2; ++i) send_datagram(to, LanDatagramKind::roster, out, false, at);
}

bool LanMultiplayer::Impl::roster_leaves_out_self(const Bytes& payload) const {
    ByteReader in(payload);
    const auto r = read_roster(in);
    return r && r->room_id == room_id &&
           std::none_of(r->entries.begin(), r->entries.end(),
                        [&](const RosterEntry& e) { return e.player == local_player; });
}

void LanMultiplayer::Impl::send_leaves(const Ipv4Address& to) {
    // Three plain copies instead of a reliable one: leave() resets the room straight afterwards,
    // and that clears the resend queue.
    for (int i = 0; i < 3; ++i) send_datagram(to, LanDatagramKind::leave, {}, false, now);
}

// Entries past their time are removed on the way. The pointer is into `departed` and holds only
// until that list next changes.
const DepartedMember* LanMultiplayer::Impl::departed_at(const Ipv4Address& address) {
    const std::string key = endpoint_key(address);
    departed.erase(std::remove_if(departed.begin(), departed.end(),
                                  [&](const DepartedMember& d) { return now >= d.until; }),
                   departed.end());
    for (const DepartedMember& d : departed)
        if (endpoint_key(d.address) == key) return &d;
    return nullptr;
}

// A member the room let go a moment ago (dropped after a silence, removed)
// that still talks to this host as a member (heartbeats, user packets,
// under its key) learns so from one leave, as a removed member does. At
// most one answer a second goes to each endpoint, to a bounded set of them,
// within the answer budget.
void LanMultiplayer::Impl::answer_stranger(const Ipv4Address& from, std::uint64_t at) {
    if (!hosting || !in_room) return;
    const std::string key = endpoint_key(from);
    const auto told = strangers_told.find(key);
    // An endpoint told at 5000 hears nothing more until 6000.
    if (told != strangers_told.end() && at < told->second + kHeartbeatEvery) return;
    // A full table is first swept of entries older than a second. If 64 recent ones remain, a new
    // endpoint gets no answer, so the table never outgrows its limit.
    if (told == strangers_told.end() && strangers_told.size() >= kStrangersKept) {
        for (auto it = strangers_told.begin(); it != strangers_told.end();)
            it = at >= it->second + kHeartbeatEvery ? strangers_told.erase(it) : std::next(it);
        if (strangers_told.size() >= kStrangersKept) return;
    }
    // Asked before the time is noted, so an answer the budget holds back does not also cost the
    // endpoint its next second.
    if (!answer_allowed(from, at)) return;
    strangers_told[key] = at;
    tell_removed(from, at);
    send_datagram(from, LanDatagramKind::leave, {}, false, at);
}

// Frees the seat but tells nobody. Callers rebuild and broadcast the roster themselves, so several
// drops can share one broadcast.
void LanMultiplayer::Impl::drop_peer(std::uint32_t player) {
    const auto it = peers.find(player);
    if (it == peers.end()) return;
    // The key moves to `departed` for 60 seconds, so late traffic from the machine can still be
    // checked and answered. Beyond 16 entries the oldest goes.
    if (it->second.key) {
        if (departed.size() >= kDepartedMost) departed.erase(departed.begin());
        departed.push_back({it->second.address, *it->second.key, now + kDepartedKept});
    }
    purge_endpoint(it->second.address);
    // Clears only this seat's bit: mask 0111 without player 1 becomes 0101, and seat 1 can be
    // offered again.
    slot_mask = static_cast<std::uint16_t>(slot_mask & ~(1u << player));
    peers.erase(it);
}

// On the host a leave gives up the sender's own seat; on a member it counts only from the host's
// endpoint, and ends the room or a join still waiting.
void LanMultiplayer::Impl::handle_leave(const Ipv4Address& from, std::uint64_t at) {
    if (hosting) {
        LanPeer* p = peer_at_endpoint(from);
        if (!p || p->player == 0) return;
        tell_removed(from, at);
        drop_peer(p->player);
        rebuild_roster();
        broadcast_roster(at);
    } else if (in_room || joining) {
        if (endpoint_key(from) != endpoint_key(host_address)) return;
        // Read before reset_room clears it. It decides whether the status says this machine was
        // removed or the room closed.
        const bool removed = removed_told;
        reset_room();
        status = removed ? kLanRemovedByHost : "LAN host closed the room";
    }
}

void LanMultiplayer::leave() {
    Impl& d = *impl_;
    // The leaves go out before the reset, which wipes the addresses and keys they need. A join
    // still waiting is dropped without a word to the host.
    if (d.opened && d.in_room) {
        if (d.hosting) {
            for (const auto& [player, peer] : d.peers)
                if (player != 0) d.send_leaves(peer.address);
        } else {
            d.send_leaves(d.host_address);
        }
    }
    d.reset_room();
    d.status = "Left LAN room";
}

// Works once per room: `started` is cleared only by reset_room. The members are told reliably, as
// this message is not repeated with the heartbeats.
bool LanMultiplayer::start() {
    Impl& d = *impl_;
    if (!d.opened || !d.hosting || !d.in_room || d.started) return false;
    d.started = true;
    for (const auto& [player, peer] : d.peers)
        if (player != 0) d.send_datagram(peer.address, LanDatagramKind::start, {}, true, d.now);
    d.status = "LAN session started";
    return true;
}

bool LanMultiplayer::remove_member(const std::string& id) {
    Impl& d = *impl_;
    if (!d.opened || !d.hosting || !d.in_room) return false;
    for (const auto& [player, peer] : d.peers) {
        // The host's own entry is passed over, so its id removes nobody.
        if (player == 0 || peer.id != id) continue;
        const std::uint32_t p = player;
        d.tell_removed(peer.address, d.now);
        d.send_leaves(peer.address);
        d.drop_peer(p);
        d.rebuild_roster();
        d.broadcast_roster(d.now);
        // Returns at once because drop_peer erased the entry the loop stands on.
        return true;
    }
    return false;
}

bool LanMultiplayer::turn_away(const std::string& id) {
    Impl& d = *impl_;
    std::optional<Ipv4Address> address;
    // The address is copied first, since remove_member erases the peer that holds it.
    for (const auto& [player, peer] : d.peers)
        if (player != 0 && peer.id == id) address = peer.address;
    if (!address || !remove_member(id)) return false;
    auto it = d.turned_away.find(address->ip);
    if (it == d.turned_away.end()) {
        if (d.turned_away.size() >= Impl::kTurnedAwayKept) {
            // Makes room by forgetting the address turned away longest ago, along with its count
            // and any bar.
            auto oldest = d.turned_away.begin();
            for (auto t = d.turned_away.begin(); t != d.turned_away.end(); ++t)
                if (t->second.last < oldest->second.last) oldest = t;
            d.turned_away.erase(oldest);
        }
        it = d.turned_away.emplace(address->ip, Impl::TurnedAway{}).first;
    }
    Impl::TurnedAway& t = it->second;
    // The ten minutes run from the latest turn-away, not the first. Turned away at 100000 and
    // 500000, an address reaches two and is barred until 620000; if the second came at 700000 or
    // later, the count would start again at one.
    if (t.times != 0 && d.now >= t.last + Impl::kTurnAwayWindow) t.times = 0;
    t.last = d.now;
    if (++t.times >= Impl::kTurnAwaysBarred) t.barred_until = d.now + Impl::kBarred;
    return true;
}

// Does its work at most once a second, for host and member, and checks the silence timeouts in the
// same pass. A timeout is therefore noticed up to about a second late.
void LanMultiplayer::Impl::service_heartbeats(std::uint64_t at) {
    if (!in_room || at < next_heartbeat) return;
    next_heartbeat = at + kHeartbeatEvery;
    if (hosting) {
        // Built once outside the loop, so the version rises by one per heartbeat, not per member.
        // These rosters are unreliable because the next heartbeat brings a fresh one, which also
        // repairs a missed change.
        const Bytes payload = roster_payload();
        for (const auto& [player, peer] : peers) {
            if (player == 0) continue;
            send_datagram(peer.address, LanDatagramKind::heartbeat, {}, false, at);
            send_datagram(peer.address, LanDatagramKind::roster, payload, false, at);
        }
        // Collected first and dropped afterwards, as drop_peer erases from the map being walked.
        std::vector<std::uint32_t> silent;
        for (const auto& [player, peer] : peers)
            if (player != 0 && peer.last_heard != 0 && at - peer.last_heard > kMemberSilence && at > peer.last_heard)
                silent.push_back(player);
        for (std::uint32_t p : silent) {
            // The word goes out while the entry still exists, because its address is read from
            // `peers`.
            tell_removed(peers[p].address, at);
            drop_peer(p);
        }
        if (!silent.empty()) {
            rebuild_roster();
            broadcast_roster(at);
            status = "LAN player timed out";
        }
    } else {
        send_datagram(host_address, LanDatagramKind::heartbeat, {}, false, at);
        // With the host last heard at 10000, 25000 is still within the limit and 25001 is past it.
        // The comparison of the two times keeps the unsigned difference from wrapping when the
        // host was heard later than `at`.
        if (host_last_heard != 0 && at > host_last_heard && at - host_last_heard > kHostSilence) {
            reset_room();
            status = "LAN host timed out";
        }
    }
}

}  // namespace qel::net
