// The multiplayer runtime: roster checks, the timeline step, packet routing
// by peer and the addressed outbound packets with their redundant batch.
#include "runtime/net/lockstep/multiplayer_runtime.h"

#include <algorithm>
#include <cstring>

namespace qel::net {

namespace {

// Drives one multiplayer session between the transport and the game. begin checks the roster and
// creates the session, receive routes each peer's packets into it, advance decides ticks strictly
// in order, and take_outbound collects what must be sent. next_tick_ is the one tick that may be
// decided now, and peers_ maps peer ids to player numbers. Almost every failure leaves its text in
// error_, which the next decided tick clears. Without a session, calls fail or return empty
// results.
constexpr std::uint8_t kBatchMagic[4] = {'Q', 'E', 'L', 'B'};
constexpr std::uint8_t kBatchVersion = 1;
constexpr const char* kMalformedBatch = "malformed redundant input batch";

// at_least must be 5 or more, because p[4] is read once the length has passed.
bool starts_batch(const std::uint8_t* p, std::size_t n, std::size_t at_least) {
    return n >= at_least && std::memcmp(p, kBatchMagic, 4) == 0 && p[4] == kBatchVersion;
}

}  // namespace

// Six bytes are the whole batch header: magic, version and packet count.
bool is_batch(const Bytes& bytes) { return starts_batch(bytes.data(), bytes.size(), 6); }

// Each packet follows its own 16-bit length. Two packets of 36 bytes give 6 + 2 * (2 + 36) = 82
// bytes.
Bytes encode_batch(const std::deque<Bytes>& packets) {
    Bytes out;
    put_raw(out, kBatchMagic, 4);
    put_u8(out, kBatchVersion);
    put_u8(out, static_cast<std::uint8_t>(packets.size()));
    for (const Bytes& p : packets) {
        put_u16(out, static_cast<std::uint16_t>(p.size()));
        put_raw(out, p.data(), p.size());
    }
    return out;
}

// Always returns false, so a caller can store the text and refuse in one statement.
bool MultiplayerRuntime::fail(std::string text) {
    error_ = std::move(text);
    return false;
}

bool MultiplayerRuntime::begin(SessionRole role, const std::vector<MultiplayerPeer>& peers,
                               std::uint32_t local_player, std::uint64_t input_delay, std::string* error) {
    // The old session ends before the new roster is checked, so a refused begin leaves no session
    // running.
    stop();
    auto refuse = [&](const char* text) {
        peers_.clear();
        host_peer_.clear();
        if (error) *error = text;
        return false;
    };
    if (peers.empty() || peers.size() > 4) return refuse("multiplayer roster must contain 1..4 players");
    std::uint16_t mask = 0;
    for (const MultiplayerPeer& p : peers) {
        // The range test must come first, since the player number is then used as a shift. The
        // mask collects the seats already taken: a second player 2 finds bit 4 set and is refused.
        if (p.player > 3 || p.id.empty() || (mask & (1u << p.player)))
            return refuse("multiplayer roster has an invalid or duplicate player");
        mask = static_cast<std::uint16_t>(mask | (1u << p.player));
        peers_[p.id] = p.player;
    }
    auto holder = [&](std::uint32_t player) -> const MultiplayerPeer* {
        for (const MultiplayerPeer& p : peers)
            if (p.player == player) return &p;
        return nullptr;
    };
    const MultiplayerPeer* own = holder(local_player);
    if (local_player > 3 || !own) return refuse("multiplayer roster does not contain the local player");
    if (role == SessionRole::client) {
        const MultiplayerPeer* h = nullptr;
        for (const MultiplayerPeer& p : peers)
            if (p.host) {
                h = &p;
                break;
            }
        // A roster that marks no host falls back to player 0.
        if (!h) h = holder(0);
        if (!h) return refuse("multiplayer client roster does not contain player one (the host)");
        host_peer_ = h->id;
    } else if (local_player != 0 && !own->host) {
        return refuse("multiplayer host must own player one");
    }
    session_ = std::make_unique<NetworkSession>(role, local_player, mask, input_delay);
    next_tick_ = 0;
    recorded_.reset();
    error_.clear();
    filled_ = 0;
    recent_.clear();
    refused_ = 0;
    return true;
}

void MultiplayerRuntime::stop() {
    session_.reset();
    refused_ = 0;
    peers_.clear();
    host_peer_.clear();
    next_tick_ = 0;
    recorded_.reset();
    error_.clear();
    filled_ = 0;
    recent_.clear();
}

bool MultiplayerRuntime::record_local(std::uint64_t tick, const PadState& pad) {
    if (!session_) return fail("multiplayer session is inactive");
    // The caller asks for the same tick again until it is decided. The pad of the first accepted
    // call stands, and later pads for that tick are ignored.
    if (recorded_ && recorded_->tick == tick) return true;
    std::string text;
    if (!session_->submit_local(tick, pad, text)) return fail(text);
    recorded_ = PlayerInputFrame{tick, session_->local_player(), pad};
    return true;
}

std::optional<TickInputs> MultiplayerRuntime::advance(std::uint64_t tick, const PadState& pad, bool allow_fill) {
    filled_ = 0;
    if (!session_) return std::nullopt;
    // A tick already decided is no error, but its inputs are not handed out a second time.
    if (tick < next_tick_) {
        error_.clear();
        return std::nullopt;
    }
    if (tick > next_tick_) {
        fail("network timeline requested out of order");
        return std::nullopt;
    }
    if (!record_local(tick, pad)) return std::nullopt;
    if (session_->role() == SessionRole::host) {
        std::string text;
        // Only the host decides a tick here; a client can take one only after the host's decision
        // has come in. filled_ receives the players that were filled in, for the fill policy to
        // charge.
        if (!session_->make_authoritative_tick(tick, text, allow_fill, &filled_)) {
            fail(text);
            return std::nullopt;
        }
    }
    auto inputs = session_->take(tick);
    // Not decided yet. next_tick_ and recorded_ stay as they are, so the same call can simply be
    // repeated.
    if (!inputs) return std::nullopt;
    ++next_tick_;
    if (recorded_ && recorded_->tick < next_tick_) recorded_.reset();
    error_.clear();
    return inputs;
}

bool MultiplayerRuntime::receive_batch(const std::string& peer_id, const Bytes& bytes) {
    ByteReader in(bytes);
    in.raw(5);
    const std::size_t count = in.u8();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = in.u16();
        const std::uint8_t* p = in.raw(length);
        // Checked before p is used, because the length comes from the packet and may run past its
        // end. Packets ahead of a bad one have already reached the session and stay there.
        if (!in.ok()) return fail(kMalformedBatch);
        // A batch inside a batch is refused outright.
        if (starts_batch(p, length, 6)) return false;
        if (!receive_packet(peer_id, Bytes(p, p + length))) return false;
    }
    if (!in.at_end()) return fail(kMalformedBatch);
    return true;
}

// The count goes up here and not in receive_packet, which runs once for every packet in a batch,
// so a refused batch counts once.
bool MultiplayerRuntime::receive(const std::string& peer_id, const Bytes& bytes) {
    const bool ok = receive_packet(peer_id, bytes);
    if (!ok) ++refused_;
    return ok;
}

bool MultiplayerRuntime::receive_packet(const std::string& peer_id, const Bytes& bytes) {
    if (!session_) return fail("multiplayer session is inactive");
    if (is_batch(bytes)) return receive_batch(peer_id, bytes);
    std::string text;
    if (session_->role() == SessionRole::client) {
        // Clients take decisions from the host alone; a packet from another member is refused
        // before it is decoded.
        if (peer_id != host_peer_) return fail("authoritative packet did not come from the host");
        if (!session_->receive_host_tick(bytes, text)) return fail(text);
        return true;
    }
    const auto it = peers_.find(peer_id);
    if (it == peers_.end()) return fail("network packet came from an unknown player");
    // The player number comes from the roster entry of the sending peer and is passed along with
    // the bytes.
    if (!session_->receive_input(it->second, bytes, text)) return fail(text);
    return true;
}

bool MultiplayerRuntime::disconnect(const std::string& peer_id) {
    if (!session_) return fail("multiplayer session is inactive");
    const auto it = peers_.find(peer_id);
    if (it == peers_.end()) return fail("cannot disconnect an unknown player");
    if (it->second == session_->local_player()) return fail("cannot disconnect the local player");
    session_->disconnect_player(it->second);
    // From here on a host refuses packets under this id as coming from an unknown player, and
    // waiting_on no longer lists it.
    peers_.erase(it);
    return true;
}

// A client waits for the host alone. A host lists the peers whose input the next tick lacks,
// leaving itself out, sorted so the order does not depend on how peers_ is walked.
std::vector<std::string> MultiplayerRuntime::waiting_on() const {
    std::vector<std::string> out;
    if (!session_) return out;
    if (session_->role() == SessionRole::client) {
        if (!host_peer_.empty()) out.push_back(host_peer_);
        return out;
    }
    const std::uint16_t missing = session_->missing_players(next_tick_);
    for (const auto& [id, player] : peers_)
        if (player != session_->local_player() && (missing & (1u << player))) out.push_back(id);
    std::sort(out.begin(), out.end());
    return out;
}

// Empty when nobody holds the seat, for instance after a disconnect; record_fills skips such a
// player.
std::string MultiplayerRuntime::peer_for_player(std::uint32_t player) const {
    for (const auto& [id, p] : peers_)
        if (p == player) return id;
    return {};
}

std::vector<MultiplayerPacket> MultiplayerRuntime::take_outbound() {
    std::vector<MultiplayerPacket> out;
    if (!session_) return out;
    const bool client = session_->role() == SessionRole::client;
    auto addressed = [&](Bytes bytes, bool reliable) {
        MultiplayerPacket p;
        // A client addresses the host. The host leaves the peer empty and marks the packet as a
        // broadcast.
        p.peer = client ? host_peer_ : std::string();
        p.broadcast = !client;
        p.bytes = std::move(bytes);
        p.reliable = reliable;
        return p;
    };
    for (OutboundSessionPacket& packet : session_->take_outbound_packets()) {
        // Copied before the bytes are moved into the outbound packet below; the other order would
        // store an emptied packet.
        recent_.push_back(packet.bytes);
        if (recent_.size() > kRecentPackets) recent_.pop_front();
        out.push_back(addressed(std::move(packet.bytes), packet.reliable));
    }
    // The batch repeats the recent packets, those just queued among them, so a lost datagram can
    // be made good by a later one. It goes unreliably, and only when there is something new to
    // send.
    if (!out.empty()) out.push_back(addressed(encode_batch(recent_), false));
    return out;
}

MultiplayerRuntimeSnapshot MultiplayerRuntime::snapshot() const {
    MultiplayerRuntimeSnapshot s;
    if (!session_) return s;
    s.active = true;
    s.role = session_->role();
    s.local_player = session_->local_player();
    s.active_players = session_->active();
    s.next_tick = next_tick_;
    s.error = error_;
    return s;
}

}  // namespace qel::net
