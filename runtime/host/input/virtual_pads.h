// Virtual pads: SDL virtual joysticks presented as gamepads, attached and
// driven in-process, so that the whole input path (seats, pad states,
// menus) sees them like real controllers. Each pad keeps the last vibration
// asked of it, for the diagnostics. Main thread only (SDL's joystick calls).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _SDL_Joystick;

namespace qel {

// A pad style: the name and USB ids a virtual pad presents.
struct VirtualPadStyle {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t product;
};

// "xbox", "playstation" and "nintendo" present that maker's controller; any
// other text the diagnostic pad.
VirtualPadStyle virtual_pad_style(const std::string& type);

// The last vibration SDL passed to a virtual pad (both 0 when none).
struct VirtualRumble {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint32_t calls = 0;
};

class VirtualPads {
public:
    static constexpr int kAxes = 6;
    static constexpr int kButtons = 26;

    // Starts SDL's joystick and game controller subsystems (a reference
    // the destructor gives back).
    VirtualPads();
    // Detaches every pad still attached.
    ~VirtualPads();
    VirtualPads(const VirtualPads&) = delete;
    VirtualPads& operator=(const VirtualPads&) = delete;

    // Attach and open a pad of the diagnostic style, or of `type`; returns
    // its id: SDL2's joystick instance id + 1 (SDL2 numbers the first
    // joystick 0), the id the player seats list it under; never 0. Sticks
    // centred, triggers released.
    // Throws std::runtime_error ("attach virtual controller: ...", "open
    // virtual controller: ...") on SDL refusals.
    std::uint32_t attach();
    std::uint32_t attach(const std::string& type);
    // Throws "detach: unknown virtual controller" for an id not attached here.
    void detach(std::uint32_t id);
    // SDL gamepad button 0..25 and axis 0..5 numbers, put through the
    // pad's gamepad mapping (a maker's mapping numbers its joystick buttons
    // its own way; a d-pad that the mapping puts on a hat cannot be
    // pressed: the pads have no hats); axis values -32768..32767. Unknown ids throw "unknown virtual controller"; SDL's
    // refusals "virtual button: ..." or "virtual axis: ...".
    void set_button(std::uint32_t id, int button, bool down);
    void set_axis(std::uint32_t id, int axis, int value);

    std::vector<std::uint32_t> ids() const;
    VirtualRumble rumble(std::uint32_t id) const;

private:
    struct Pad;
    Pad& find(std::uint32_t id, const char* unknown);
    std::vector<std::unique_ptr<Pad>> pads_;
    bool sdl_started_ = false;
};

}  // namespace qel
