// Title joins: the four seats a title visit hands out to pads and keyboard
// players, and the queue of join requests the platform takes when the game
// starts. A seat goes free -> claimed (joined) -> starting (its game start
// is under way) -> done (the player is in play, or the start passed), and
// back to free when the title shows again or the front-end pass releases it.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::front_end {

enum SeatState : std::uint32_t { kSeatFree = 0, kSeatClaimed = 1, kSeatStarting = 2, kSeatDone = 3 };

struct JoinSlot {
    std::uint32_t state = kSeatFree;
    std::uint32_t pad = 0;  // joystick instance id; 0 for the keyboard
    bool keyboard = false;
    std::string name;
    std::string label;
    double claimed_at = 0;  // steady seconds of the last state change
};

struct JoinRequest {
    int seat = 0;
    std::uint32_t pad = 0;
    bool keyboard = false;
};

// Per seat "auto" (any pad) or the identity of the one device assigned to
// that seat's player.
using JoinDevices = std::array<std::string, 4>;
JoinDevices auto_devices();

struct JoinPadInfo {
    std::uint32_t pad = 0;
    std::string identity;
    std::string name;
    std::string label;
};

struct JoinContext {
    bool enabled = false;
    JoinDevices devices = auto_devices();
    std::vector<JoinPadInfo> pads;
    std::array<std::uint32_t, 4> join_keys{};  // SDL scancode per seat, 0 none
};

// Bits of the game-status word the seats follow.
inline constexpr std::uint32_t kStatusValid = 0x80000000u;
inline constexpr std::uint32_t kStatusGameplay = 0x200u;

class TitleJoin {
public:
    struct Claim {
        int seat = -1;  // -1 refused
        bool fresh = false;
    };

    std::array<JoinSlot, 4> seats{};
    std::vector<JoinRequest> requests;

    void reset();
    // The seat a pad may take, or -1 (this pad's seat, else the seat its
    // identity is assigned to when free, else the first free "auto" seat).
    int choose_pad_slot(const JoinDevices& devices, std::uint32_t pad, std::string_view identity) const;
    Claim claim_pad(const JoinDevices& devices, std::uint32_t pad, std::string_view identity, std::string_view name,
                    double now, std::string_view label);
    // The keyboard takes a free seat; false when the seat is not free.
    bool claim_keyboard(int seat, double now);
    // `progress`: the seat whose game start is under way, -1 none; `status`
    // the game-status word.
    void update(int progress, std::uint32_t status, double now);
    void release(int seat, double now);
    // A seat is claimed or starting.
    bool busy() const;

private:
    int seat_of_pad(std::uint32_t pad) const;
};

// The diagnostic join context of QEL_FRONT_END_DEMO_SLOTS: "open", "keys"
// or "mixed" (false for any other text, which installs nothing).
bool demo_context(std::string_view kind, JoinContext& out);
// The "mixed" demo's seats: seat 0 done, 1 starting, 2 claimed, 3 free,
// every seat changed at `at`; the request queue emptied.
void apply_mixed_demo(TitleJoin& join, const JoinContext& context, double at);

}  // namespace qel::front_end
