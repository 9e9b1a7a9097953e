// Virtual pads over SDL2's virtual joysticks.
#include "runtime/host/input/virtual_pads.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

namespace qel {

// Held through unique_ptr so that its address stays put when pads_ grows: SDL keeps a pointer to
// the rumble member from attach until the pad is detached.
struct VirtualPads::Pad {
    std::uint32_t id = 0;
    SDL_Joystick* joystick = nullptr;
    // SDL's view of the pad as a gamepad: the maker's mapping that turns
    // gamepad buttons and axes into the joystick's own numbers.
    SDL_GameController* controller = nullptr;
    VirtualRumble rumble;
};

namespace {

// Reads SDL's error text at once, so call it directly after the failing SDL call, before another
// one can replace the text.
[[noreturn]] void sdl_failure(const char* what) { throw std::runtime_error(std::string(what) + ": " + SDL_GetError()); }

// SDL2 detaches by device index; the index of an instance id moves as
// joysticks come and go.
int device_index_of(std::uint32_t id) {
    // Takes SDL's own instance id, which is the pad id minus 1, and searches afresh on each call
    // because an index kept from attach may since belong to another joystick.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
    return -1;
}

// SDL calls this with the pointer given as userdata in attach. A request of (1000, 0) followed by
// the closing (0, 0) leaves low at 1000 and calls at 1, so calls counts only requests with some
// strength.
int SDLCALL record_rumble(void* user, Uint16 low, Uint16 high) {
    VirtualRumble& r = *static_cast<VirtualRumble*>(user);
    // SDL ends a timed vibration with a zero request; keep the one asked for.
    if (low != 0 || high != 0) {
        r.low = low;
        r.high = high;
        ++r.calls;
    }
    return 0;
}

// The joystick button or axis behind a gamepad button or axis in the pad's
// mapping; the number itself where the mapping has none.
int joystick_button(SDL_GameController* c, int button) {
    if (c == nullptr || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return button;
    const SDL_GameControllerButtonBind b =
        SDL_GameControllerGetBindForButton(c, static_cast<SDL_GameControllerButton>(button));
    // A button that the mapping binds to an axis or a hat also keeps its own number, since only a
    // button binding carries a joystick button index.
    return b.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON ? b.value.button : button;
}

int joystick_axis(SDL_GameController* c, int axis) {
    if (c == nullptr || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return axis;
    const SDL_GameControllerButtonBind b = SDL_GameControllerGetBindForAxis(c, static_cast<SDL_GameControllerAxis>(axis));
    return b.bindType == SDL_CONTROLLER_BINDTYPE_AXIS ? b.value.axis : axis;
}

}  // namespace

// The match is exact and case-sensitive. The names are string literals, so the returned pointer
// stays valid after the struct is gone.
VirtualPadStyle virtual_pad_style(const std::string& type) {
    if (type == "xbox") return {"QEL virtual Xbox controller", 0x045E, 0x02EA};
    if (type == "playstation") return {"QEL virtual PlayStation controller", 0x054C, 0x09CC};
    if (type == "nintendo") return {"QEL virtual Nintendo controller", 0x057E, 0x2009};
    return {"QEL diagnostic virtual controller", 0xF00D, 0x52D3};
}

VirtualPads::VirtualPads() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) sdl_failure("virtual controllers");
    sdl_started_ = true;
}

VirtualPads::~VirtualPads() {
    while (!pads_.empty()) {
        try {
            detach(pads_.back()->id);
        } catch (...) {
            // detach can throw before it erases the entry; dropping the entry here lets the loop
            // end and keeps the exception inside the destructor.
            pads_.pop_back();
        }
    }
    if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::uint32_t VirtualPads::attach() { return attach(std::string()); }

std::uint32_t VirtualPads::attach(const std::string& type) {
    const VirtualPadStyle style = virtual_pad_style(type);
    auto pad = std::make_unique<Pad>();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.vendor_id = style.vendor;
    desc.product_id = style.product;
    desc.name = style.name;
    // The address of the heap object is stored, not that of the local unique_ptr, so it still
    // holds after the move into pads_.
    desc.userdata = &pad->rumble;
    desc.Rumble = record_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) sdl_failure("attach virtual controller");
    pad->joystick = SDL_JoystickOpen(index);
    if (pad->joystick == nullptr) {
        // The text is copied before the detach call, which may overwrite SDL's error. The detach
        // keeps a joystick that could not be opened from staying listed.
        const std::string error = SDL_GetError();
        SDL_JoystickDetachVirtual(index);
        throw std::runtime_error("open virtual controller: " + error);
    }
    pad->controller = SDL_GameControllerOpen(index);  // null: the numbers are used as they are
    // The offset keeps 0 free as a pad id: instance id 0 becomes pad 1, and detach subtracts the 1
    // again.
    pad->id = static_cast<std::uint32_t>(SDL_JoystickInstanceID(pad->joystick)) + 1;
    for (int axis = 0; axis < kAxes; ++axis) SDL_JoystickSetVirtualAxis(pad->joystick, axis, 0);
    // A trigger rests at the low end of its axis, so the 0 set by the loop above would read as
    // half pulled. The controller must already be open here, because its mapping tells which
    // joystick axis each trigger uses.
    for (int trigger : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
        SDL_JoystickSetVirtualAxis(pad->joystick, joystick_axis(pad->controller, trigger), -32768);
    pads_.push_back(std::move(pad));
    return pads_.back()->id;
}

// The text in unknown becomes the whole exception message, which lets detach report a different
// error from the setters.
VirtualPads::Pad& VirtualPads::find(std::uint32_t id, const char* unknown) {
    for (auto& pad : pads_)
        if (pad->id == id) return *pad;
    throw std::runtime_error(unknown);
}

void VirtualPads::detach(std::uint32_t id) {
    Pad& pad = find(id, "detach: unknown virtual controller");
    if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    SDL_JoystickClose(pad.joystick);
    // Closing the handles does not unlist the device, so its index can still be looked up here. A
    // result of -1 means SDL no longer lists it, and only the entry in pads_ is left to remove.
    const int index = device_index_of(id - 1);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    pads_.erase(std::find_if(pads_.begin(), pads_.end(), [id](const auto& p) { return p->id == id; }));
}

void VirtualPads::set_button(std::uint32_t id, int button, bool down) {
    Pad& pad = find(id, "unknown virtual controller");
    if (SDL_JoystickSetVirtualButton(pad.joystick, joystick_button(pad.controller, button), down ? 1 : 0) != 0)
        sdl_failure("virtual button");
}

void VirtualPads::set_axis(std::uint32_t id, int axis, int value) {
    Pad& pad = find(id, "unknown virtual controller");
    // Clamping comes before the narrowing cast: 40000 becomes 32767, where the cast alone would
    // wrap it to -25536.
    const Sint16 v = static_cast<Sint16>(std::clamp(value, -32768, 32767));
    if (SDL_JoystickSetVirtualAxis(pad.joystick, joystick_axis(pad.controller, axis), v) != 0)
        sdl_failure("virtual axis");
}

std::vector<std::uint32_t> VirtualPads::ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& pad : pads_) out.push_back(pad->id);
    return out;
}

// Unlike the setters, an unknown id does not throw here; it gives the same zeros as a pad that has
// had no vibration.
VirtualRumble VirtualPads::rumble(std::uint32_t id) const {
    for (const auto& pad : pads_)
        if (pad->id == id) return pad->rumble;
    return {};
}

}  // namespace qel
