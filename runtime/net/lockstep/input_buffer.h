// The host's per-tick store of the players' frames: entries sorted by tick
// (at most 240, the oldest forgotten first), each with the pads that have
// arrived and the mask of their players, until a tick is complete.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "runtime/net/lockstep/input_codec.h"

namespace qel::net {

class InputBuffer {
public:
    static constexpr std::size_t kCapacity = 240;

    struct Entry {
        std::uint64_t tick = 0;
        Pads pads{};
        std::uint16_t present = 0;
    };

    explicit InputBuffer(std::uint16_t active);
    void set_active_players(std::uint16_t active);
    std::uint16_t active() const { return active_; }

    bool submit(const PlayerInputFrame& frame, std::string& error);
    bool ready(std::uint64_t tick) const;
    std::uint16_t present(std::uint64_t tick) const;
    std::optional<TickInputs> take(std::uint64_t tick);
    TickInputs take_partial(std::uint64_t tick);
    void expire_before(std::uint64_t tick);
    const Entry* find(std::uint64_t tick) const;
    std::size_t size() const { return entries_.size(); }
    const std::deque<Entry>& entries() const { return entries_; }

private:
    std::deque<Entry>::iterator lower(std::uint64_t tick);

    std::uint16_t active_ = 0;
    std::deque<Entry> entries_;
};

// Throws for a mask beyond four players, with the codec's text.
void check_player_mask(std::uint16_t mask, const char* text);

}  // namespace qel::net
