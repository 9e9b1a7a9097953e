// The platform's controls: the players' inputs (seats, the pad reader, slot
// moves, vibration) over SDL's keyboard and controllers, the input pass of
// every pump, the title's join context, the interface's navigation by pads,
// the hooks the interface's pages read of the controls, and the menu walk's
// virtual controller. Main thread only, except the rumble target's requests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/input/input_pad_reader.h"
#include "runtime/host/input/pad_state.h"
#include "runtime/host/settings/settings_apply.h"

namespace qel::ui {
class UiShell;
struct UiShellHooks;
}

namespace qel {

class OperatorSwitches;
class PlatformWindow;
class PlayerInputs;
class VirtualPads;
struct MenuInputSnapshot;
struct PcSettings;
struct PlatformController;
struct RunThreadWords;

class PlatformInput {
public:
    struct Links {
        // The party's local player (-1 outside a party).
        std::function<int()> party_player;
        // Plays an interface sound (a UiSound value).
        std::function<void(int sound)> ui_sound;
    };
    // Opens the controllers and seats them by the settings in force
    // (`in_force`, read at every call); SDL's game controllers have started.
    PlatformInput(const PcSettings& in_force, const PlatformWindow& window, const RunThreadWords& words,
                  bool settings_only, Links links);
    ~PlatformInput();
    // The menu walk's controller, then the controllers (before SDL goes);
    // the hooks answer with nothing after it.
    void close();
    PlatformInput(const PlatformInput&) = delete;
    PlatformInput& operator=(const PlatformInput&) = delete;

    PlayerInputs& players() { return *inputs_; }
    const PlayerInputs& players() const { return *inputs_; }
    // Null once closed.
    PlayerInputs* players_if_open() { return inputs_.get(); }
    InputSource& source() { return source_; }

    // Every polled event.
    void on_event(const sdl::Event& e, std::uint64_t now_ticks);
    // The input pass of a pump: the four pad states, the switches, slot
    // moves and the health request of the pause page.
    void input_pass(ui::UiShell& ui);
    // Interface navigation from the seated controllers: the d-pad and the
    // left stick move, South accepts, East goes back; an input held since a
    // page opened waits for its release.
    Pads navigation_pads();
    // Every pump: what the title's join screen shows of the controls.
    void refresh_join_context(ui::UiShell& ui);
    // One flag, the pad reader's: its input pass clears it once every
    // gameplay input is at rest, and live input asks the platform for it
    // before the operator switches reach the game.
    void suppress_gameplay();
    // The Players screen, the rumble test and the pads' navigation hooks.
    void wire(ui::UiShellHooks& hooks);
    // The menu's navigation walk drives a virtual controller of its own.
    void wire_menu_walk();
    // The key map of an Apply.
    void follow_keys(const KeyMap& keys);
    // The controllers' seats of an Apply.
    void assign_devices(const PcSettings& applied);

    // The listed controllers with their seats.
    std::vector<PlatformController> controllers() const;
    // What the menu's controls page shows of the pads.
    std::array<MenuInputSnapshot, 4> menu_inputs() const;
    // The operator switches while the PC menu is open.
    std::uint32_t menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers);
    // Each seat's browse prompts: the style of the controller on it (the
    // prompt-style override first), none for a seat without a controller.
    std::array<int, 4> select_prompts() const;

private:
    // Player p's START key as a scancode (0: none), looked up again only
    // when its binding changed: the join context is refreshed every pump.
    std::uint32_t start_scancode(std::size_t p);

    const PcSettings& settings_;
    const PlatformWindow& window_;
    const RunThreadWords& words_;
    bool settings_only_ = false;
    Links links_;
    SdlInputSource source_;
    std::unique_ptr<PlayerInputs> inputs_;
    std::unique_ptr<VirtualPads> walk_pads_;
    std::array<std::string, 4> start_key_names_;
    std::array<std::uint32_t, 4> start_key_codes_{};
};

}  // namespace qel
