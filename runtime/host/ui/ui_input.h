// Interface input: the keys, mouse and pad navigation the interface sees,
// kept by us rather than by an ImGui back end. SDL events update it; once a
// frame it is written into ImGui's input record, with pad navigation taken
// from the players' pad states. Key presses are also kept as edges (pressed
// since the last frame) for the pages' own shortcuts. clear() forgets every
// held key, button, mouse button, typed character and navigation input, so
// that the input which opened or closed a page never acts on the next one.
#pragma once

#include <SDL.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "runtime/host/input/pad_state.h"

struct ImGuiIO;

namespace qel::ui {

class UiInput {
public:
    // Takes one SDL event; true when it was interface input (keys, text,
    // mouse). Events of other windows than `window_id` (0: any) are ignored.
    bool on_event(const SDL_Event& event, std::uint32_t window_id = 0);

    // The pads' navigation for the coming frames: directions of pad 0..3,
    // the attack button accepts and the magic button goes back. A button that
    // is held when it first arrives only counts after it was released.
    void set_pads(const Pads& pads);

    // Writes the state into `io` for the next frame and then forgets the
    // key edges and typed text.
    void feed(ImGuiIO& io);
    // The next feed shows no press, click, typed text or navigation: they
    // wait for the feed after it. For the first frame of a page that sets its
    // keyboard focus as it draws: ImGui acts on a frame's presses before the
    // page is drawn, and with no focus yet a press would be lost.
    void hold_presses() { hold_ = true; }

    // Key edges since the last feed.
    bool pressed(SDL_Scancode key) const { return key >= 0 && key < kKeys && pressed_[key]; }
    bool held(SDL_Scancode key) const { return key >= 0 && key < kKeys && down_[key]; }
    float mouse_x() const { return mouse_x_; }
    float mouse_y() const { return mouse_y_; }
    std::uint32_t nav_buttons() const { return nav_; }

    void clear();

    static constexpr int kKeys = 512;

private:
    std::bitset<kKeys> down_;
    std::bitset<kKeys> pressed_;
    std::array<std::uint8_t, kKeys> presses_{};  // not yet shown to ImGui
    std::bitset<kKeys> shown_;                    // down in ImGui's last frame
    static constexpr std::uint8_t kCtrl = 1, kShift = 2, kAlt = 4;
    std::array<std::uint8_t, kKeys> press_mods_{};  // modifiers held at the last press
    std::array<bool, 3> mouse_down_{};
    std::array<std::uint8_t, 3> mouse_clicks_{};  // not yet shown to ImGui
    std::array<bool, 3> mouse_shown_{};
    float mouse_x_ = -1.0f, mouse_y_ = -1.0f;
    float wheel_ = 0.0f;
    std::string text_;
    std::uint32_t nav_ = 0;          // pad action bits in use for navigation
    std::uint32_t nav_latched_ = 0;  // held at clear(), ignored until released
    bool ctrl_ = false, shift_ = false, alt_ = false;
    bool hold_ = false;  // the next feed holds the presses back
};

// The ImGui key map entries for SDL scancodes (the KeysDown index is the
// scancode), set once per context.
void map_keys(ImGuiIO& io);

}  // namespace qel::ui
