// The Players screen: up to four people on one PC decide which controller
// belongs to which player. Every connected pad that presses a button takes
// the next free player card; East leaves (or, on a pad holding nobody,
// cancels the screen); Start on a seated pad, Return or keypad Enter
// confirms and hands the four assignments back: each player's pad identity,
// "none" for a player without a pad when someone took one (a player who
// joined with one of their keyboard keys plays on the keyboard, "none" too),
// or "auto" for everyone when nobody did. Escape cancels. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/host/ui/host_screen.h"

namespace qel {

struct PlayersScreenPad {
    std::uint32_t pad = 0;  // SDL joystick instance id
    std::string identity;   // stored as a player's controller assignment
    std::string name;
    std::string label;      // a short family label ("Controller" when unknown)
};

class PlayersScreen final : public HostScreen {
public:
    using PadsSource = std::function<std::vector<PlayersScreenPad>()>;
    using Done = std::function<void(const std::array<std::string, 4>&)>;

    PlayersScreen(PadsSource pads_source, Done on_done, std::array<std::string, 4> keyboard_keys,
                  std::ostream* out = nullptr);

    // The keys bound to each player, by SDL scancode name: one of them
    // seats that player on the keyboard.
    void set_keyboard_bindings(std::array<std::vector<std::string>, 4> bindings) {
        keyboard_bindings_ = std::move(bindings);
    }

    bool process_event(const SDL_Event& e) override;
    void draw(float ui_scale) override;
    bool done() const override { return finished_; }
    // Only the first call acts.
    void finish(bool accept);

    // The four results "finish(true)" gives now.
    std::array<std::string, 4> results() const;
    const std::array<std::string, 4>& identities() const { return identities_; }
    const std::array<std::string, 4>& names() const { return names_; }
    const std::array<std::string, 4>& labels() const { return labels_; }

private:
    void press(std::uint32_t pad, int button);
    void key_pressed(SDL_Scancode key);
    bool seated(std::size_t i) const { return !identities_[i].empty() || keyboard_[i]; }
    void removed();
    std::ostream& out() const;

    PadsSource pads_source_;
    Done on_done_;
    std::array<std::string, 4> keyboard_keys_;
    std::array<std::string, 4> identities_, names_, labels_;
    std::array<std::vector<std::string>, 4> keyboard_bindings_;
    std::array<bool, 4> keyboard_{};  // the player joined with the keyboard
    bool finished_ = false;
    std::array<double, 4> joined_at_{-10, -10, -10, -10};
    std::ostream* out_;
};

}  // namespace qel
