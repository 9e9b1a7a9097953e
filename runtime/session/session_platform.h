// qel::SessionPlatform: what the play session asks of the platform layer
// (window, audio path, party service). The run context and the run hook hold
// a pointer to it; null means the program runs without a window. The
// platform implements it; every call is safe from the run thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

class SessionPlatform {
public:
    virtual ~SessionPlatform() = default;

    // Party service.
    virtual bool multiplayer_synchronizing() = 0;
    virtual bool multiplayer_active() = 0;
    virtual bool multiplayer_launched() = 0;
    // Takes the party's pending clock correction in microseconds (positive:
    // the guest runs ahead).
    virtual std::int64_t multiplayer_take_clock_nudge_us() = 0;
    // One round of the joining player's checkpoint exchange.
    virtual void multiplayer_checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& producer,
                                             const std::function<void(const std::vector<std::uint8_t>&)>& consumer) = 0;

    // Game time of the guest in board cycles since the pacing origin.
    virtual void set_simulation_cycles(std::uint64_t cycles) = 0;
    // The game status word (0 before the first publication and after a reset).
    virtual void set_game_status(std::uint32_t status) = 0;

    // Audio path: the reserve the queue keeps, the queue length in
    // milliseconds (negative when nothing was reported in the last 250 ms),
    // and pausing the device while the host pause holds the game.
    virtual void set_audio_reserve_ms(int milliseconds) = 0;
    virtual double audio_queue_ms() = 0;
    virtual void set_audio_paused(bool paused) = 0;
};

}  // namespace qel
