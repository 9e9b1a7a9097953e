// Operator switches: the cabinet's operator test, service credit and tilt
// switches read straight from the keyboard (settings key_test, key_service,
// key_tilt) and from every connected controller (pad_test, pad_service,
// pad_tilt), independently of the players' own input mapping. Used while
// the PC menu is open, where the pad reader withholds the switches. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/input/input_pad_reader.h"

namespace qel {

struct PcSettings;
struct SeatDevice;

// Result bits.
namespace operator_switch_bits {
inline constexpr std::uint32_t kTest = 1;
inline constexpr std::uint32_t kService = 2;
inline constexpr std::uint32_t kTilt = 4;
}  // namespace operator_switch_bits

class OperatorSwitches {
public:
    using Controllers = std::function<const std::vector<SeatDevice>&()>;

    // The switches held now. `keyboard`: the keys count; `controllers`: the
    // controllers count (they are listed only then, once per call). A key
    // name is resolved to its scancode only when its setting changed; a
    // controller token is a button token or "left_trigger"/"right_trigger"
    // (pressed from 16001). Unknown names and tokens never press.
    std::uint32_t read(const PcSettings& settings, InputSource& source, const Controllers& list, bool keyboard,
                       bool controllers);

private:
    std::array<std::string, 3> key_names_;
    std::array<int, 3> scancodes_{};
    bool resolved_ = false;
};

}  // namespace qel
