// Token buckets of the answers to addresses outside the room: one per
// address slot, one per class of address, one for replies to the LAN.
#include "runtime/net/lan/answer_budget.h"

#include <algorithm>

namespace qel::net {

// Decides whether an answer may go, using token buckets driven by the millisecond times the caller
// passes in. For a single address, allow looks at the socket's backlog first, then needs a whole
// token from both the address's slot and its class's bucket. Replies to the whole LAN draw on a
// bucket of their own. Refill is worked out by level when a bucket is read and stored only when an
// answer is granted.
AnswerBudget::AnswerBudget(std::uint64_t seed, AnswerLimits limits) : limits_(limits), seed_(seed | 1) {}

double AnswerBudget::level(const Bucket& b, double burst, double per_second, std::uint64_t now) {
    if (b.tokens < 0) return burst;
    // A time at or before the stored one refills nothing; the unsigned difference would otherwise
    // wrap to a huge refill.
    const double elapsed = now > b.at ? static_cast<double>(now - b.at) / 1000.0 : 0.0;
    return std::min(burst, b.tokens + elapsed * per_second);
}

bool AnswerBudget::allow(std::uint32_t ip, bool link_known, std::size_t queued_bytes, std::size_t send_buffer,
                         std::uint64_t now) {
    if (send_buffer != 0 && queued_bytes >= send_buffer / std::max<std::size_t>(limits_.queued_share, 1)) {
        ++refused_;
        return false;
    }
    std::uint64_t h = (ip ^ seed_) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    Slot& slot = slots_[h % slots_.size()];
    if (!slot.used || slot.ip != ip) slot = {ip, true, {}};
    Bucket& kind = link_known ? known_ : unknown_;
    const double kind_burst = link_known ? limits_.known_burst : limits_.unknown_burst;
    const double kind_rate = link_known ? limits_.known_per_second : limits_.unknown_per_second;
    const double mine = level(slot.bucket, limits_.per_address_burst, limits_.per_address_per_second, now);
    const double all = level(kind, kind_burst, kind_rate, now);
    // Both levels are tested before either bucket is charged, so a refusal costs no tokens.
    if (mine < 1 || all < 1) {
        ++refused_;
        return false;
    }
    slot.bucket = {mine - 1, now};
    kind = {all - 1, now};
    return true;
}

bool AnswerBudget::allow_broadcast(std::uint64_t now) {
    const double all = level(broadcast_, limits_.broadcast_burst, limits_.broadcast_per_second, now);
    if (all < 1) return false;
    broadcast_ = {all - 1, now};
    return true;
}

}  // namespace qel::net
