// The lockstep session: local input with its delay, the host's collection
// and decisions, the client's queue of decided ticks.
#include "runtime/net/lockstep/network_session.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace qel::net {

namespace {

// The host and client share the queue authoritative_ but fill it differently:
// make_authoritative_tick decides ticks from buffer_, while receive_host_tick inserts ticks
// decoded from packets. Both sides then play through take, which consumes that queue. Local pads
// enter at submit_local and go to buffer_ on the host or to outbound_ on the client. The host also
// puts its decided ticks in outbound_, which waits for take_outbound_packets. The host must decide
// ticks strictly in order, whereas a client accepts them in any order and keeps them sorted.
constexpr const char* kMaskText = "network active-player mask must fit four players";

// Comparator for std::lower_bound over authoritative_, which works only while that queue stays
// sorted by tick.
auto tick_order() {
    return [](const InputPacket& p, std::uint64_t t) { return p.tick < t; };
}

// Pads of players outside the mask carry nothing.
void clear_inactive(InputPacket& packet) {
    // Blanking matters to receive_host_tick, which compares pads of duplicate ticks: leftover data
    // in an inactive seat would otherwise look like a conflict.
    for (std::uint32_t p = 0; p < 4; ++p)
        if (!(packet.active & (1u << p))) packet.pads[p] = PadState{};
}

}  // namespace

PadState NetworkSession::neutral_pad() {
    PadState pad;
    pad.has_controller = 1;
    return pad;
}

// buffer_ is constructed before the body checks the mask, hence the cut to four bits here. The
// range check on local_player must come before the shift that uses it.
NetworkSession::NetworkSession(SessionRole role, std::uint32_t local_player, std::uint16_t active,
                               std::uint64_t input_delay)
    : role_(role),
      local_player_(local_player),
      input_delay_(std::min(input_delay, kMaxInputDelay)),
      active_(active),
      buffer_(static_cast<std::uint16_t>(active & 15)) {
    check_player_mask(active, kMaskText);
    if (local_player > 3) throw std::invalid_argument("network local player must be 0..3");
    if (!(active & (1u << local_player))) throw std::invalid_argument("network local player must be active");
    if (role_ == SessionRole::host) {
        // Ticks 0 and 1 are nobody's: every active seat starts neutral.
        std::string error;
        // The seeding matches last_submitted_ starting at 1, so the first local frame is for tick
        // 2. With a delay of 3, submitting tick 0 yields frames for ticks 2 and 3. A client seeds
        // nothing and gets these ticks from the host.
        for (std::uint64_t t = 0; t < 2; ++t)
            for (std::uint32_t p = 0; p < 4; ++p)
                if ((active & (1u << p)) && !buffer_.submit({t, p, neutral_pad()}, error))
                    throw std::logic_error("could not initialize network delay");
    }
}

bool NetworkSession::submit_local(std::uint64_t tick, const PadState& pad, std::string& error) {
    if (!(active_ & (1u << local_player_))) {
        error = "local player is disconnected";
        return false;
    }
    // Without this check the sum could wrap to a small tick, which would pass below as already
    // submitted.
    if (tick > std::numeric_limits<std::uint64_t>::max() - input_delay_) {
        error = "input tick overflows the delay window";
        return false;
    }
    const std::uint64_t target = tick + input_delay_;
    error.clear();
    if (last_submitted_ >= target) return true;
    // Every tick up to the target gets this pad, so a raised delay leaves no hole: with 10
    // submitted last, tick 9 and delay 4 give frames 11, 12 and 13. After the delay is lowered,
    // the target may already be covered and the call succeeds without using the pad.
    for (std::uint64_t t = last_submitted_ + 1; t <= target; ++t) {
        const PlayerInputFrame frame{t, local_player_, pad};
        if (role_ == SessionRole::host) {
            if (!buffer_.submit(frame, error)) return false;
        } else {
            outbound_.push_back({encode_input(frame), true});
            // Kept so that take can compare what was sent with what the host decided. Frames
            // pushed out by the capacity limit are never compared.
            sent_.push_back(frame);
            if (sent_.size() > kSentCapacity) sent_.pop_front();
        }
    }
    last_submitted_ = target;
    return true;
}

// Applies from the next submit_local; frames already submitted keep their ticks.
void NetworkSession::set_input_delay(std::uint64_t ticks) { input_delay_ = std::min(ticks, kMaxInputDelay); }

bool NetworkSession::receive_input(std::uint32_t player, const Bytes& bytes, std::string& error) {
    if (role_ != SessionRole::host) {
        error = "clients cannot accept authoritative player input";
        return false;
    }
    if (player > 3 || !(active_ & (1u << player))) {
        error = "input arrived for a disconnected player";
        return false;
    }
    const auto frame = decode_input(bytes);
    if (!frame) {
        error = "malformed network input packet";
        return false;
    }
    // The player number comes from the caller, so a frame naming another seat is refused.
    if (frame->player != player) {
        error = "network peer tried to submit another player's input";
        return false;
    }
    // A frame for a decided tick can no longer matter, so a late or repeated one is dropped as a
    // success.
    if (frame->tick < next_authoritative_) {
        error.clear();
        return true;
    }
    // The subtraction cannot wrap because earlier ticks have returned above. With tick 100 next,
    // 219 is accepted and 220 refused.
    if (frame->tick - next_authoritative_ >= kMaxAhead) {
        error = "network input is too far ahead of the host";
        return false;
    }
    return buffer_.submit(*frame, error);
}

std::optional<InputPacket> NetworkSession::make_authoritative_tick(std::uint64_t tick, std::string& error,
                                                                   bool allow_fill, std::uint16_t* filled_mask) {
    if (filled_mask) *filled_mask = 0;
    if (role_ != SessionRole::host) {
        error = "only the host can create authoritative ticks";
        return std::nullopt;
    }
    if (tick < next_authoritative_) {
        error = "authoritative tick was already produced";
        return std::nullopt;
    }
    if (tick > next_authoritative_) {
        error = "authoritative ticks must be produced in order";
        return std::nullopt;
    }
    InputPacket packet;
    packet.tick = tick;
    packet.active = active_;
    if (auto complete = buffer_.take(tick)) {
        packet.pads = complete->pads;
    } else if (!allow_fill) {
        // next_authoritative_ has not moved, so the caller can ask for the same tick again.
        error = "waiting for player input";
        return std::nullopt;
    } else {
        const TickInputs partial = buffer_.take_partial(tick);
        packet.pads = partial.pads;
        std::uint16_t filled = 0;
        for (std::uint32_t p = 0; p < 4; ++p) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << p);
            // With active 0b0111 and pads present for 0b0101, player 1 repeats its last pad and
            // filled becomes 0b0010. has_controller is forced because the remembered pad may be a
            // blank one from an inactive seat.
            if ((active_ & bit) && !(partial.active & bit)) {
                packet.pads[p] = last_pads_[p];
                packet.pads[p].has_controller = 1;
                filled |= bit;
            }
        }
        if (filled_mask) *filled_mask = filled;
    }
    clear_inactive(packet);
    // Saved after filling and blanking, so a player who stays late repeats the same pad tick after
    // tick.
    last_pads_ = packet.pads;
    outbound_.push_back({encode_tick(packet), true});
    authoritative_.push_back(packet);
    // If the host does not take its own ticks, the oldest falls off and take returns nothing for
    // it.
    if (authoritative_.size() > kAuthoritativeCapacity) authoritative_.pop_front();
    ++next_authoritative_;
    error.clear();
    return packet;
}

bool NetworkSession::receive_host_tick(const Bytes& bytes, std::string& error) {
    if (role_ != SessionRole::client) {
        error = "host cannot receive authoritative ticks";
        return false;
    }
    auto packet = decode_tick(bytes);
    if (!packet) {
        error = "malformed authoritative tick packet";
        return false;
    }
    error.clear();
    // Already played here, so a resent packet is harmless and ignored.
    if (packet->tick < next_host_tick_) return true;
    clear_inactive(*packet);
    auto it = std::lower_bound(authoritative_.begin(), authoritative_.end(), packet->tick, tick_order());
    // Tested before the capacity check, so a repeat of a queued tick still succeeds when the queue
    // is full.
    if (it != authoritative_.end() && it->tick == packet->tick) {
        if (it->active == packet->active && same_pads(it->pads, packet->pads)) return true;
        error = "conflicting authoritative tick received";
        return false;
    }
    if (authoritative_.size() >= kAuthoritativeCapacity) {
        error = "authoritative tick queue is full";
        return false;
    }
    // Worked out before the insert, which invalidates the iterator. Only the newest tick may
    // change active_, so an older one arriving late cannot restore an old mask. When the new mask
    // lacks the local player, submit_local starts to refuse.
    const bool newest = it == authoritative_.end();
    authoritative_.insert(it, *packet);
    if (newest) active_ = packet->active;
    return true;
}

std::optional<TickInputs> NetworkSession::take(std::uint64_t tick) {
    auto it = std::lower_bound(authoritative_.begin(), authoritative_.end(), tick, tick_order());
    if (it == authoritative_.end() || it->tick != tick) return std::nullopt;
    const InputPacket packet = *it;
    // Erases older ticks too: taking 12 from 10, 11, 12 discards 10 and 11. The packet is copied
    // first because the erase destroys it.
    authoritative_.erase(authoritative_.begin(), it + 1);
    if (role_ == SessionRole::client) {
        next_host_tick_ = tick + 1;
        while (!sent_.empty() && sent_.front().tick <= tick) {
            const PlayerInputFrame frame = sent_.front();
            sent_.pop_front();
            // Counts only the frame for this exact tick; older ones are just dropped. A mismatch
            // arises, for example, when the host filled in for a late pad.
            if (frame.tick == tick && (packet.active & (1u << local_player_)) &&
                !same_pad(packet.pads[local_player_], frame.pad))
                ++overridden_inputs_;
        }
    }
    return TickInputs{packet.tick, packet.pads, packet.active};
}

// Sends nothing by itself: on the host, the new mask travels in the next decided tick.
void NetworkSession::set_active_players(std::uint16_t mask) {
    check_player_mask(mask, kMaskText);
    if (!(mask & (1u << local_player_))) throw std::invalid_argument("network local player must remain active");
    active_ = mask;
    buffer_.set_active_players(mask);
}

void NetworkSession::disconnect_player(std::uint32_t player) {
    if (player > 3) throw std::invalid_argument("network player must be 0..3");
    if (player == local_player_) throw std::invalid_argument("cannot disconnect the local player");
    set_active_players(static_cast<std::uint16_t>(active_ & ~(1u << player)));
}

std::vector<OutboundSessionPacket> NetworkSession::take_outbound_packets() {
    std::vector<OutboundSessionPacket> out;
    out.swap(outbound_);
    return out;
}

// Returns the first tick missing from the unbroken run, so ticks below it can be played. With 5
// next and 5, 6, 8 queued, the result is 7.
std::uint64_t NetworkSession::available_until() const {
    std::uint64_t t = next_host_tick_;
    for (const InputPacket& p : authoritative_) {
        if (p.tick < t) continue;
        if (p.tick != t) break;
        ++t;
    }
    return t;
}

bool NetworkSession::waiting_for_host_inputs(std::uint64_t tick) const {
    return role_ == SessionRole::host && !buffer_.ready(tick);
}

// One bit for each active player whose pad for this tick is not in the buffer; a client has no
// such view and reports 0.
std::uint16_t NetworkSession::missing_players(std::uint64_t tick) const {
    if (role_ != SessionRole::host) return 0;
    return static_cast<std::uint16_t>(active_ & ~buffer_.present(tick));
}

}  // namespace qel::net
