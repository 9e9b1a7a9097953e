// Operator switches read from the keyboard and every controller.
#include "runtime/host/input/operator_switches.h"

#include "runtime/host/input/player_seats.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Combines keyboard and controller state into one mask, where switch i sets bit i whichever device
// holds it. Scancodes are cached by key name between calls, while controller tokens are
// interpreted anew on each read.
constexpr int kTriggerPressed = 16001;

bool controller_holds(InputSource& source, const SeatDevice& device, const std::string& token) {
    if (token == "right_trigger") return source.axis(device, 5) >= kTriggerPressed;
    if (token == "left_trigger") return source.axis(device, 4) >= kTriggerPressed;
    // A negative result means the token names no button, and the switch stays off.
    const int button = gamepad_button_of(token);
    return button >= 0 && source.button(device, button) == 1;
}

}  // namespace

std::uint32_t OperatorSwitches::read(const PcSettings& s, InputSource& source, const Controllers& list, bool keyboard,
                                     bool controllers) {
    std::uint32_t mask = 0;
    const std::vector<SeatDevice>* listed = nullptr;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& key = operator_key(s, i);
        // An empty name is stored as scancode 0, which the key test below skips.
        if (!resolved_ || key != key_names_[i]) {
            key_names_[i] = key;
            scancodes_[i] = key.empty() ? 0 : source.scancode_of(key);
        }
        if (keyboard && scancodes_[i] != 0 && source.key_pressed(scancodes_[i])) mask |= 1u << i;

        const std::string& token = operator_pad(s, i);
        if (!controllers || token.empty() || !list) continue;
        // Fetched lazily: list() is not called at all when no switch has a controller token, and
        // the pointer is reused for the remaining switches.
        if (listed == nullptr) listed = &list();
        for (const SeatDevice& device : *listed)
            if (controller_holds(source, device, token)) mask |= 1u << i;
    }
    resolved_ = true;
    return mask;
}

}  // namespace qel
