// The LAN transport's socket, reliable delivery (acknowledgements, resends
// with backoff, the duplicate windows, round-trip estimates) and user packets.
#include <algorithm>
#include <chrono>
#include <random>

#include "runtime/net/lan/lan_multiplayer_impl.h"
#include "runtime/net/lan/unpredictable_value.h"

namespace qel::net {

namespace {

// Zero is never returned: a zero `first_sequence` in the config means "draw one", and the counter
// itself wraps past zero to 1. The clock is mixed in so that a `random_device` that repeats its
// values still gives differing starts.
std::uint32_t random_first_sequence() {
    std::random_device source;
    const auto ticks = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint32_t v = static_cast<std::uint32_t>(source()) ^ ticks;
    return v ? v : 1;
}

}  // namespace

// Only the ends are trimmed; inner spaces stay. Text that is all whitespace gives an empty string,
// which callers reject. For "  Ann \n" the first kept index is 2 and the last is 4, so the length
// is 4 - 2 + 1 = 3.
std::string trim_name(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Two 32-bit draws are joined into the 64-bit value that `answers` starts from. A config without a
// socket opener gets the real UDP one, so a caller can put its own in place.
LanMultiplayer::Impl::Impl(LanConfig c)
    : config(std::move(c)),
      answers(std::uint64_t(unpredictable_value()) << 32 | unpredictable_value()) {
    next_sequence = config.first_sequence ? config.first_sequence : random_first_sequence();
    if (!config.open_socket) config.open_socket = open_udp_socket;
}

LanMultiplayer::LanMultiplayer(LanConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

// Destruction closes the socket without sending anything.
LanMultiplayer::~LanMultiplayer() = default;

// Everything is checked before the socket is opened and stored, so a failed call leaves the
// transport as it was and only writes `error`. Success clears `error`. The lengths are counted in
// bytes, so a name in a multi-byte encoding reaches 63 with fewer visible characters.
bool LanMultiplayer::open(const std::string& player_name, const std::string& build_id, std::string& error,
                          std::uint16_t port) {
    Impl& d = *impl_;
    if (d.opened) {
        error = "LAN transport is already open";
        return false;
    }
    const std::string name = trim_name(player_name);
    if (name.empty() || name.size() > 63) {
        error = "LAN player name must contain 1 to 63 characters";
        return false;
    }
    if (build_id.empty() || build_id.size() > 128) {
        error = "LAN build ID must contain 1 to 128 characters";
        return false;
    }
    bool fell_back = false;
    std::string socket_text;
    auto socket = d.config.open_socket(port, fell_back, socket_text);
    if (!socket) {
        error = socket_text;
        return false;
    }
    d.socket = std::move(socket);
    // Zero records that the asked-for port was not obtained; `port()` then reports 0 and not the
    // port in actual use.
    d.port = fell_back ? 0 : port;
    d.player_name = name;
    d.build_id = build_id;
    d.opened = true;
    d.refused = 0;
    d.status = fell_back ? "Another copy of the game uses the LAN port - this one can join, but LAN searches will "
                           "not find a room it hosts"
                         : "LAN transport ready";
    error.clear();
    return true;
}

void LanMultiplayer::Impl::close_socket() { socket.reset(); }

// `leave()` runs while the socket is still there, since afterwards `send_numbered` has nothing to
// send through. Packets not yet taken are dropped with the inbox.
void LanMultiplayer::close() {
    Impl& d = *impl_;
    leave();
    d.inbox.clear();
    d.rooms.clear();
    d.found_rooms.clear();
    d.close_socket();
    d.opened = false;
    d.status = "LAN transport closed";
}

// Holds to the same limits as `open`, but a name that breaks them is ignored without an error and
// the old one stays.
void LanMultiplayer::set_player_name(const std::string& name) {
    const std::string trimmed = trim_name(name);
    if (!trimmed.empty() && trimmed.size() <= 63) impl_->player_name = trimmed;
}

// The caller's clock is the only one used for timing here, and `now` keeps it for `send` and
// `broadcast` calls made between ticks. Receiving comes before the resends, so an acknowledgement
// already waiting in the socket removes its datagram before it would be sent again.
void LanMultiplayer::tick(std::uint64_t now_ms) {
    Impl& d = *impl_;
    if (!d.opened) return;
    d.now = now_ms;
    d.receive_all(now_ms);
    d.service_search(now_ms);
    d.service_reliable(now_ms);
    d.service_heartbeats(now_ms);
}

// Wait before the first resend, in milliseconds: twice the measured round trip plus 10, kept
// within 30 to 250. A round trip of 5 gives 20 and is raised to 30; 60 gives 130; 200 gives 410
// and is cut to 250. An address with no measurement yet gets the full 250.
std::uint64_t LanMultiplayer::Impl::base_interval(const Ipv4Address& address) const {
    const auto it = round_trip.find(endpoint_key(address));
    if (it == round_trip.end()) return 250;
    const auto v = static_cast<std::uint64_t>(std::max(0.0, 2 * it->second + 10));
    return std::clamp<std::uint64_t>(v, 30, 250);
}

// Reliable and unreliable datagrams to all addresses draw from this one counter, so a single
// receiver sees gaps in the numbers. After 0xFFFFFFFF comes 1, never 0. The number is used up even
// if the send fails.
bool LanMultiplayer::Impl::send_datagram(const Ipv4Address& to, LanDatagramKind kind, const Bytes& payload,
                                         bool reliable, std::uint64_t at) {
    const std::uint32_t sequence = next_sequence;
    next_sequence = next_sequence == 0xFFFFFFFFu ? 1 : next_sequence + 1;
    return send_numbered(to, kind, payload, reliable, at, sequence);
}

// The datagram is encoded and tagged once, under the key that holds for the address now. Resends
// repeat those same bytes, so the receiver can recognise a copy by its sequence number, and a
// later change of key does not alter what is already queued.
bool LanMultiplayer::Impl::send_numbered(const Ipv4Address& to, LanDatagramKind kind, const Bytes& payload,
                                         bool reliable, std::uint64_t at, std::uint32_t sequence, bool answer) {
    const Bytes bytes = encode_lan_datagram({kind, sequence, reliable, payload}, key_for(to));
    if (bytes.empty()) return false;
    const bool sent = socket && socket->send_to(to, bytes.data(), bytes.size());
    // For an unreliable datagram the result is that of the socket. A reliable one counts as
    // accepted once it is queued, even if this first send failed, because `service_reliable` will
    // try again.
    if (!reliable) return sent;
    PendingReliable p;
    p.bytes = bytes;
    p.address = to;
    p.first_sent = at;
    p.sequence = sequence;
    p.next_send = at + base_interval(to);
    // User packets and control datagrams have separate lifetimes, both counted from the first send
    // and not from the latest resend.
    p.give_up = at + (kind == LanDatagramKind::user ? kUserGiveUp : kControlGiveUp);
    p.answer = answer;
    pending.push_back(std::move(p));
    return true;
}

// Null means that no key is shared with this address and datagrams to it go out untagged. A joiner
// shares a key with the host alone. A host looks among the seated peers first and only then among
// the departed, so a new seat at the same address wins over an old one. The pointer leads into the
// room's own state, so use it before that state changes.
const LanMemberKey* LanMultiplayer::Impl::key_for(const Ipv4Address& address) {
    if (!in_room) return nullptr;
    if (!hosting) return host_key && endpoint_key(address) == endpoint_key(host_address) ? &*host_key : nullptr;
    if (LanPeer* p = peer_at_endpoint(address); p && p->key) return &*p->key;
    if (const DepartedMember* d = departed_at(address)) return &d->key;
    return nullptr;
}

// The decision weighs whether the link-layer address is known and how full the send queue is,
// since a datagram to an unresolved address may sit in that queue. Without a socket no answer is
// allowed.
bool LanMultiplayer::Impl::answer_allowed(const Ipv4Address& to, std::uint64_t at) {
    if (!socket) return false;
    return answers.allow(to.ip, socket->link_known(to.ip), socket->queued_bytes(), socket->send_buffer(), at);
}

// Handles each waiting datagram once per tick: drop it when its time is up, resend it when due, or
// leave it. Giving up is checked first, so a datagram that is due for both is dropped without a
// last send.
void LanMultiplayer::Impl::service_reliable(std::uint64_t at) {
    bool join_expired = false;
    for (auto it = pending.begin(); it != pending.end();) {
        if (at >= it->give_up) {
            // The encoded bytes carry the datagram's kind at offset 5, and this test must follow
            // the encoder if that layout changes. The expiry is only noted here; `reset_room()`
            // waits until the loop is over, so that it cannot disturb the iterator.
            if (joining && it->bytes.size() > 5 && it->bytes[5] == static_cast<std::uint8_t>(LanDatagramKind::join))
                join_expired = true;
            it = pending.erase(it);
            continue;
        }
        if (at >= it->next_send) {
            // A resent answer to an address outside the room is one more answer.
            if (socket && !it->bytes.empty() && (!it->answer || answer_allowed(it->address, at)))
                socket->send_to(it->address, it->bytes.data(), it->bytes.size());
            // Set even when the answer budget held the datagram back. From here on its
            // acknowledgement gives no round-trip sample.
            it->resent = true;
            // The wait doubles with each attempt up to a ceiling of 1000 ms. From a base of 250,
            // attempts 0, 1 and 2 give 250, 500 and 1000; from a base of 30, the largest shift of
            // 5 gives 960. Limiting the shift keeps the doubling bounded however long the datagram
            // waits.
            it->next_send = at + std::min<std::uint64_t>(base_interval(it->address) << std::min(it->attempts, 5u), 1000);
            ++it->attempts;
        }
        ++it;
    }
    // A join ends either when its own datagram expires or when the overall deadline passes; a
    // `join_deadline` of 0 means that none is set. The status is written after the reset so that
    // the reset cannot replace it.
    if (joining && (join_expired || (join_deadline != 0 && at >= join_deadline))) {
        reset_room();
        status = "LAN join timed out";
    }
}

// Reads until the socket is empty, but at most `kReadsPerTick` times, so a flood of datagrams
// cannot hold up the rest of the tick. What is left over waits for the next one.
void LanMultiplayer::Impl::receive_all(std::uint64_t at) {
    if (!socket) return;
    Bytes& buffer = receive_buffer;
    // Larger than the biggest payload a UDP datagram over IPv4 can carry (65507 bytes), so none is
    // cut short. The buffer is kept between ticks to avoid allocating it anew.
    if (buffer.size() != 65536) buffer.resize(65536);
    for (std::size_t i = 0; i < kReadsPerTick; ++i) {
        std::size_t size = 0;
        Ipv4Address from;
        const auto r = socket->receive_from(buffer.data(), buffer.size(), size, from);
        // A reset does not mean that the queue is empty, so the reading goes on, though it uses up
        // one of the tick's reads.
        if (r == DatagramSocket::Receive::reset) continue;
        if (r == DatagramSocket::Receive::would_block) return;
        if (r == DatagramSocket::Receive::failed) {
            status = socket_error("LAN receive failed", socket->last_error());
            return;
        }
        if (size == 0) {
            ++refused;  // an empty datagram: nothing of ours, and the reading ends
            return;
        }
        process_packet(from, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), at);
        // Handling a packet may change the transport's state, so the socket is checked again
        // before the next read goes through it.
        if (!socket) return;
    }
}

// Sent unreliably under a fresh sequence number, with the acknowledged number in the payload. An
// acknowledgement is therefore never acknowledged itself; a lost one is made good when the
// sender's resend arrives.
void LanMultiplayer::Impl::acknowledge(const Ipv4Address& from, std::uint32_t sequence, std::uint64_t at) {
    send_datagram(from, LanDatagramKind::ack, ack_payload(sequence), false, at);
}

// The address must match as well as the number, so one machine cannot settle a datagram meant for
// another. A second acknowledgement finds nothing and has no effect.
void LanMultiplayer::Impl::handle_ack(const Ipv4Address& from, std::uint32_t sequence, std::uint64_t at) {
    const std::string key = endpoint_key(from);
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->sequence != sequence || endpoint_key(it->address) != key) {
            ++it;
            continue;
        }
        // After a resend it is unclear which copy is being acknowledged, so only datagrams sent
        // once are measured. The time check keeps the unsigned subtraction from wrapping. New
        // samples weigh one eighth: an estimate of 40 and a sample of 80 give 35 + 10 = 45.
        if (!it->resent && it->first_sent <= at) {
            const double sample = static_cast<double>(at - it->first_sent);
            auto rt = round_trip.find(key);
            if (rt == round_trip.end())
                round_trip.emplace(key, sample);
            else
                rt->second = 0.875 * rt->second + 0.125 * sample;
        }
        it = pending.erase(it);
    }
}

// Stops all resends to the address and forgets its round trip, so whoever uses it next starts
// again from the 250 ms interval.
void LanMultiplayer::Impl::purge_endpoint(const Ipv4Address& address) {
    const std::string key = endpoint_key(address);
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const PendingReliable& p) { return endpoint_key(p.address) == key; }),
                  pending.end());
    round_trip.erase(key);
}

// A datagram from an endpoint this machine shares a key with counts only
// under that key's tag: anything else from there (a leave, a roster, a
// packet under a member's or the host's address) is nobody's, and draws no
// answer. Everyone else is answered within the answer budget at most.
void LanMultiplayer::Impl::process_packet(const Ipv4Address& from, const Bytes& bytes, std::uint64_t at) {
    const auto datagram = decode_lan_datagram(bytes);
    if (!datagram) {
        ++refused;
        return;
    }
    // A host knows its members by their peer entries; a joiner that is in a room treats only the
    // host's address this way. A joiner still waiting for its seat has no member yet, so the
    // host's answers reach `outside_datagram`.
    const bool member = hosting ? peer_at_endpoint(from) != nullptr : in_room && endpoint_key(from) == endpoint_key(host_address);
    if (member) {
        const LanMemberKey* key = key_for(from);
        if (!key || !lan_tag_checks(bytes, *key)) {
            // The host resends the accept this machine took until its
            // answer arrives: the answer may have been lost.
            if (!hosting && datagram->kind == LanDatagramKind::join_accept && !datagram->tagged &&
                datagram->sequence == accepted_sequence)
                answer_accept(at);
            else
                ++refused;
            return;
        }
        member_datagram(from, *datagram, at);
        return;
    }
    // A member the room let go a moment ago talks to it as a member still.
    const DepartedMember* gone = hosting && in_room && datagram->tagged ? departed_at(from) : nullptr;
    // A matching tag ends the handling here for every kind, but only user packets and heartbeats,
    // the signs of a member that thinks it is still seated, draw an answer. With a wrong tag the
    // datagram is treated like any outsider's.
    if (gone && lan_tag_checks(bytes, gone->key)) {
        if (datagram->kind == LanDatagramKind::user || datagram->kind == LanDatagramKind::heartbeat)
            answer_stranger(from, at);
        return;
    }
    outside_datagram(from, *datagram, bytes, at);
}

// Runs only after `process_packet` has checked the tag. When hosting, that check also found the
// peer, which is why `peer` is used without a null test in the duplicate windows below.
void LanMultiplayer::Impl::member_datagram(const Ipv4Address& from, const LanDatagram& datagram, std::uint64_t at) {
    LanPeer* peer = peer_at_endpoint(from);
    if (datagram.reliable) {
        // Every copy is acknowledged (the sender may not have the first
        // acknowledgement); one counts.
        acknowledge(from, datagram.sequence, at);
        if (!(hosting ? peer->reliable_seen : host_reliable_seen).take(datagram.sequence)) return;
    } else if (!(hosting ? peer->unreliable_seen : host_unreliable_seen).take(datagram.sequence)) {
        ++refused;  // a copy played again
        return;
    }
    // Copies have already been turned away, so a datagram played again cannot make a silent peer
    // look alive.
    if (hosting) {
        if (peer) peer->last_heard = at;
    } else {
        host_last_heard = at;
    }
    switch (datagram.kind) {
    case LanDatagramKind::user:
        if (peer) inbox.push_back({peer->id, datagram.payload, datagram.reliable});
        break;
    case LanDatagramKind::query:
        handle_query(from, datagram.payload, at);
        break;
    case LanDatagramKind::roster:
        if (!hosting) {
            // A roster without this machine changes nothing by itself; it
            // tells the reason of the host's leave that follows.
            if (roster_leaves_out_self(datagram.payload))
                removed_told = true;
            else if (!install_roster(datagram.payload))
                ++refused;
        }
        break;
    case LanDatagramKind::leave:
        handle_leave(from, at);
        break;
    // Only the host can start the session; the same datagram from a member to the host changes
    // nothing.
    case LanDatagramKind::start:
        if (!hosting) {
            started = true;
            status = "LAN session started";
        }
        break;
    case LanDatagramKind::ack:
        if (const auto a = read_ack(datagram.payload))
            handle_ack(from, a->sequence, at);
        else
            ++refused;
        break;
    case LanDatagramKind::heartbeat:
    case LanDatagramKind::discovery_reply:
    case LanDatagramKind::join:  // a seated member does not join again
    case LanDatagramKind::join_accept:
    case LanDatagramKind::join_reject:
        break;
    }
}

// Reliable datagrams from outside the room go unacknowledged, but for the
// join's handshake: a join (within the answer budget) and, on the joiner,
// the host's accept or refusal. A joiner's other datagrams wait for its
// seat: unacknowledged, they come again.
void LanMultiplayer::Impl::outside_datagram(const Ipv4Address& from, const LanDatagram& datagram, const Bytes& bytes,
                                            std::uint64_t at) {
    const bool from_host = joining && endpoint_key(from) == endpoint_key(host_address);
    switch (datagram.kind) {
    case LanDatagramKind::query:
        handle_query(from, datagram.payload, at);
        break;
    case LanDatagramKind::discovery_reply:
        if (searching && !in_room) handle_discovery_reply(from, datagram.payload, at);
        break;
    case LanDatagramKind::join:
        // The budget is asked before the acknowledgement. A join beyond it gets no reply at all,
        // so the joiner keeps resending and can be answered later.
        if (!answer_allowed(from, at)) break;
        if (datagram.reliable) acknowledge(from, datagram.sequence, at);
        handle_join(from, datagram.payload, at);
        break;
    case LanDatagramKind::join_accept:
        if (from_host) handle_join_accept(from, datagram);
        break;
    case LanDatagramKind::join_reject:
        // A refusal counts only from the host being joined. One whose payload does not read is
        // counted as refused, but it still ends the join.
        if (from_host) {
            if (datagram.reliable) acknowledge(from, datagram.sequence, at);
            if (const auto reason = read_join_reject(datagram.payload))
                status = reason->empty() ? "LAN join rejected" : *reason;
            else
                ++refused;
            reset_room();
        }
        break;
    case LanDatagramKind::ack:
        // From the host this settles what the joiner has waiting. From a joiner without a seat it
        // can complete the seating, and `seat_candidate` gets the raw bytes as well because tags
        // are checked over those, not over the decoded fields. From anyone else it is ignored.
        if (const auto a = read_ack(datagram.payload)) {
            if (from_host)
                handle_ack(from, a->sequence, at);
            else if (unseated_joiner(from))
                seat_candidate(from, *a, bytes, at);
        } else {
            ++refused;
        }
        break;
    case LanDatagramKind::user:
    case LanDatagramKind::heartbeat:
    case LanDatagramKind::roster:
    case LanDatagramKind::leave:
    case LanDatagramKind::start:
        break;
    }
}

// False means no room, no peer with this id, or a failed send. True for a reliable packet means
// queued, not delivered.
bool LanMultiplayer::Impl::send_user(const std::string& id, const Bytes& bytes, bool reliable, std::uint64_t at) {
    if (!in_room) return false;
    for (const auto& [player, peer] : peers)
        if (peer.id == id) return send_datagram(peer.address, LanDatagramKind::user, bytes, reliable, at);
    return false;
}

bool LanMultiplayer::send(const std::string& id, const Bytes& bytes, bool reliable) {
    return impl_->send_user(id, bytes, reliable, impl_->now);
}

bool LanMultiplayer::broadcast(const Bytes& bytes, bool reliable) {
    Impl& d = *impl_;
    if (!d.in_room) return false;
    bool all = true;
    // Copy the addresses first: a send never changes the peers, but keep it obvious.
    std::vector<Ipv4Address> to;
    for (const auto& [player, peer] : d.peers)
        if (player != d.local_player) to.push_back(peer.address);
    // The send stands to the left of `&&` so that it runs for every address even after one has
    // failed. With nobody else in the room the result is true.
    for (const Ipv4Address& a : to) all = d.send_datagram(a, LanDatagramKind::user, bytes, reliable, d.now) && all;
    return all;
}

// The swap hands over the packets without copying them and leaves the inbox empty, so each packet
// is taken once.
std::vector<LanPacket> LanMultiplayer::take_packets() {
    std::vector<LanPacket> out;
    out.swap(impl_->inbox);
    return out;
}

// An open transport is not ready while a join is waiting for its outcome.
bool LanMultiplayer::ready() const { return impl_->opened && !impl_->joining; }
bool LanMultiplayer::hosting() const { return impl_->hosting && impl_->in_room; }
bool LanMultiplayer::started() const { return impl_->started; }
// This and the other getters that return references show live state, which later calls such as
// `tick` or `close` can change; copy what must last.
const std::string& LanMultiplayer::status() const { return impl_->status; }
const std::string& LanMultiplayer::room_id() const { return impl_->room_id; }
const std::vector<LanRoom>& LanMultiplayer::rooms() const { return impl_->rooms; }
const std::vector<LanMember>& LanMultiplayer::members() const { return impl_->roster; }
std::uint32_t LanMultiplayer::local_player() const { return impl_->local_player; }
std::uint16_t LanMultiplayer::port() const { return impl_->port; }
std::size_t LanMultiplayer::pending_reliable() const { return impl_->pending.size(); }
std::uint64_t LanMultiplayer::refused_datagrams() const { return impl_->refused; }

}  // namespace qel::net
