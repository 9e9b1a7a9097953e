// How much a LAN machine answers to addresses outside its room (discovery
// replies, the answers to joins, the word to a machine the room no longer
// holds): anyone can send a datagram under any address, so these answers
// are bounded per address and in all, and stop while the socket holds many
// bytes it could not send yet. An answer to an address nobody holds waits
// in the system (for the link-layer address that never comes) charged to
// the socket the room's own datagrams leave by; with the bound the room's
// datagrams always find room there. Answers to addresses whose link-layer
// address the system knows (they leave at once) have a budget of their own,
// so a flood under addresses nobody holds cannot spend it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::net {

struct AnswerLimits {
    double per_address_burst = 8, per_address_per_second = 4;
    double known_burst = 32, known_per_second = 32;      // link-layer address known
    double unknown_burst = 8, unknown_per_second = 4;    // the system must look for it
    double broadcast_burst = 2, broadcast_per_second = 4;
    // Answers stop while the socket holds more than this part of its send buffer.
    std::size_t queued_share = 8;
};

class AnswerBudget {
public:
    // `seed` spreads addresses over the per-address slots (drawn at random,
    // so no sender can aim at another's slot).
    explicit AnswerBudget(std::uint64_t seed, AnswerLimits limits = {});

    // Whether one answer to `ip` may go at `now_ms` (and it is counted):
    // the socket holds fewer than send_buffer / queued_share bytes, and the
    // address and its class (link-layer address known or not) have budget.
    bool allow(std::uint32_t ip, bool link_known, std::size_t queued_bytes, std::size_t send_buffer,
               std::uint64_t now_ms);
    // Whether a reply to the whole LAN may go (nothing waits for a
    // broadcast's link-layer address).
    bool allow_broadcast(std::uint64_t now_ms);
    std::uint64_t refused() const { return refused_; }

private:
    struct Bucket {
        double tokens = -1;  // -1: never used (full)
        std::uint64_t at = 0;
    };
    struct Slot {
        std::uint32_t ip = 0;
        bool used = false;
        Bucket bucket;
    };
    static double level(const Bucket& b, double burst, double per_second, std::uint64_t now);

    AnswerLimits limits_;
    std::uint64_t seed_;
    std::array<Slot, 1024> slots_{};
    Bucket known_, unknown_, broadcast_;
    std::uint64_t refused_ = 0;
};

}  // namespace qel::net
