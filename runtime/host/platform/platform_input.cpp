// The platform's controls.
#include "runtime/host/platform/platform_input.h"

#include <SDL.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "runtime/host/input/input_players.h"
#include "runtime/host/input/navigation_pads.h"
#include "runtime/host/input/operator_switches.h"
#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/platform.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/host/platform/platform_window.h"
#include "runtime/host/ui/pc_menu/menu_diagnostics.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/host/ui/screens/pages/players_screen.h"
#include "runtime/host/ui/ui_layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/profile/profile_play.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Joins the players' inputs to the window, the settings and the interface. Each pump, input_pass
// gathers the state around the pads into one record, has PlayerInputs read the devices, and passes
// the results on to the shell; refresh_join_context then describes the same seats to the title.
// The hooks set by wire and the menu walk's callback hold a pointer to this object and run later,
// so they see the settings and seats of the moment they are called. close drops the walk's
// controller before the inputs, and some methods check for inputs that are already gone.
constexpr std::size_t kStartAction = 7;  // up, down, left, right, fight, magic, turbo, start, ...

// The compiled key map in the input reader's form.
std::array<std::array<int, 10>, 4> key_scancodes(const KeyMap& map) {
    std::array<std::array<int, 10>, 4> keys{};
    // Both sizes bound the loops, so a key map with fewer players or actions leaves the remaining
    // entries at 0, which means unbound.
    for (std::size_t p = 0; p < keys.size() && p < map.size(); ++p)
        for (std::size_t a = 0; a < keys[p].size() && a < map[p].size(); ++a) keys[p][a] = static_cast<int>(map[p][a]);
    return keys;
}

// The keyboard bindings of the settings as scancodes (0: unbound).
std::array<std::array<int, 10>, 4> key_scancodes(const PcSettings& s, InputSource& source) {
    std::array<std::array<int, 10>, 4> keys{};
    for (std::size_t p = 0; p < keys.size(); ++p)
        for (std::size_t a = 0; a < keys[p].size() && a < s.key_bindings[p].size(); ++a)
            keys[p][a] = source.scancode_of(s.key_bindings[p][a]);
    return keys;
}

// The connected controllers with the seat each sits in (-1: none).
std::vector<PlatformController> controllers_of(const PlayerSeats& seats) {
    std::vector<PlatformController> out;
    for (const SeatDevice& d : seats.devices()) {
        PlatformController c;
        c.identity = d.identity;
        c.name = d.name;
        c.id = static_cast<int>(d.instance_id);
        // Matches by address, so two controllers with the same name or identity stay apart; this
        // relies on seat_device pointing into the list that devices returns. A device found in no
        // seat keeps the default seat.
        for (int seat = 0; seat < PlayerSeats::kSeats; ++seat)
            if (seats.seat_device(seat) == &d) c.seat = seat;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

// The settings, window and run words are kept as references, not copies, so they must outlive this
// object. The key bindings are handed to the reader before the inputs start.
PlatformInput::PlatformInput(const PcSettings& in_force, const PlatformWindow& window, const RunThreadWords& words,
                             bool settings_only, Links links)
    : settings_(in_force), window_(window), words_(words), settings_only_(settings_only), links_(std::move(links)) {
    inputs_ = std::make_unique<PlayerInputs>(profile_play::move_request, profile_play::move_done, std::cout, std::cerr);
    inputs_->reader().set_key_bindings(key_scancodes(settings_, source_));
    inputs_->start(settings_);
    inputs_->set_ui_sound([this](int sound) { links_.ui_sound(sound); });
    set_prompt_style(settings_.glyph_style);
}

PlatformInput::~PlatformInput() { close(); }

// The menu walk's callback goes first because it uses walk_pads_ through this object. Calling it
// twice does no harm, and the destructor relies on that when close has already run.
void PlatformInput::close() {
    pc_menu::set_walk_controller({});
    walk_pads_.reset();
    inputs_.reset();  // closes the gamepads
}

void PlatformInput::on_event(const sdl::Event& e, std::uint64_t now_ticks) { inputs_->on_event(e, now_ticks); }

void PlatformInput::input_pass(ui::UiShell& ui) {
    // One time stamp serves the whole pass, so the pads, the slot moves and the end of the
    // operator test are judged by the same moment.
    const std::uint64_t now = SDL_GetTicks64();
    const bool focused = window_.focused();
    const bool input_without_focus = window_.input_without_focus();
    PadPassState state;
    state.settings_only = settings_only_;
    state.focused = focused;
    state.input_without_focus = input_without_focus;
    state.fortynine_way = settings_.joystick_mode == "49way";
    state.game_status = words_.game_status.load();
    state.party_player = links_.party_player();
    state.now_ticks = now;
    state.menu_open = ui.menu_open();
    state.front_end_screen_open = ui.front_end_screen() != 0;
    state.host_screen_open = ui.screen_active();
    state.operator_test_until = ui.operator_test_until();
    SlotMovePass moves;
    moves.moves_possible = !state.settings_only;
    // Slot moves stop when the window has no focus and input without focus is off, or while
    // gameplay is suppressed. An unfocused window with input_without_focus set still allows them.
    moves.blocked = !(focused || input_without_focus) || inputs_->reader().gameplay_suppressed();
    moves.now_ticks = now;
    // read fills the pads and carries out the pass; the value it returns goes straight to the
    // interface as a sound.
    links_.ui_sound(inputs_->read(settings_, source_, state, moves));
    const int health = inputs_->reader().take_health_request();
    // A negative value means that nothing was asked for, so a request of 0 is still passed on.
    if (health >= 0) ui.request_add_health(health);
    // An end time of 0 means no test is running; without that check each pass would end one. The
    // test ends at its time exactly: with an end of 5000, a pass at 5000 ends it.
    if (state.operator_test_until != 0 && now >= state.operator_test_until) ui.end_operator_test();
}

Pads PlatformInput::navigation_pads() { return qel::navigation_pads(inputs_->seats(), source_); }

// Every pump: the title's joins stay off in normal play (only the
// diagnostic demo context, drawn with the title, switches them on until
// the next pump); the players' controller assignments ("auto" for one
// bound to a session that is gone), the connected pads and each
// player's START key.
void PlatformInput::refresh_join_context(ui::UiShell& ui) {
    front_end::JoinContext c;
    c.enabled = false;
    // The -1 stands where select_prompts passes the prompt-style override, so no style is forced
    // on this list.
    const std::vector<SeatPadInfo> pads = inputs_->seats().join_pads(-1);
    for (const SeatPadInfo& p : pads)
        c.pads.push_back({p.instance_id, p.identity, p.name, p.type_label.empty() ? "Controller" : p.type_label});
    for (std::size_t p = 0; p < c.devices.size(); ++p) {
        const std::string& d = settings_.gamepad_device[p];
        // Only identities containing ":session:" fall back to "auto" when no connected pad carries
        // them. Any other saved identity is kept while its controller is unplugged, so the
        // assignment still holds when it returns.
        const bool gone_session = d.find(":session:") != std::string::npos &&
                                  std::none_of(pads.begin(), pads.end(),
                                               [&](const SeatPadInfo& pad) { return pad.identity == d; });
        c.devices[p] = d.empty() || gone_session ? "auto" : d;
        c.join_keys[p] = start_scancode(p);
    }
    ui.front_end_model().set_join_context(std::move(c));
}

std::uint32_t PlatformInput::start_scancode(std::size_t p) {
    const std::string& key = settings_.key_bindings[p][kStartAction];
    // The cache starts with empty names and zero codes, so an unbound key matches it from the
    // first call. The name is stored even when SDL does not know it (code 0), which keeps a bad
    // name from being looked up again on every pump.
    if (key != start_key_names_[p]) {
        start_key_names_[p] = key;
        start_key_codes_[p] = key.empty() ? 0u : std::uint32_t(SDL_GetScancodeFromName(key.c_str()));
    }
    return start_key_codes_[p];
}

// Checks for the inputs because the hook made from it in wire can still be called after close.
void PlatformInput::suppress_gameplay() {
    if (inputs_) inputs_->reader().suppress_gameplay();
}

void PlatformInput::wire(ui::UiShellHooks& hooks) {
    hooks.suppress_gameplay = [this] { suppress_gameplay(); };
    // The Players screen: the pads and keys of each seat.
    hooks.players_pads = [this] {
        std::vector<PlayersScreenPad> out;
        if (!inputs_) return out;
        // Ids go out one lower than the seats' own, so 3 becomes 2, while refresh_join_context
        // passes them unchanged. The ids of the two lists must not be mixed.
        for (const SeatPadInfo& p : inputs_->seats().join_pads(-1))
            out.push_back({p.instance_id - 1, p.identity, p.name, p.type_label.empty() ? "Controller" : p.type_label});
        return out;
    };
    // One line of text per player, with unbound actions left out: "Up", "" and "Space" become "Up
    // Space".
    hooks.players_keys = [this] {
        std::array<std::string, 4> keys;
        for (std::size_t p = 0; p < keys.size(); ++p)
            for (const std::string& k : settings_.key_bindings[p])
                if (!k.empty()) keys[p] += (keys[p].empty() ? "" : " ") + k;
        return keys;
    };
    // Keeps the bindings apart, since a key name such as "Left Shift" has a space of its own and
    // could not be split back out of the joined text.
    hooks.players_key_bindings = [this] {
        std::array<std::vector<std::string>, 4> keys;
        for (std::size_t p = 0; p < keys.size(); ++p)
            for (const std::string& k : settings_.key_bindings[p])
                if (!k.empty()) keys[p].push_back(k);
        return keys;
    };
    // The controls screen's rumble test.
    hooks.rumble = [this](int player, std::uint16_t amplitude) -> std::string {
        const SeatDevice* d = inputs_->seats().seat_device(player);
        if (d == nullptr) return "";
        // A nonzero amplitude runs both motors for 400 ms; 0 stops them at once. A seated device
        // without an open gamepad does not rumble, but its name is still returned.
        if (d->gamepad != nullptr) SDL_GameControllerRumble(d->gamepad, amplitude, amplitude, amplitude != 0 ? 400 : 0);
        return d->name;
    };
    // The screens' navigation by pads: the latched releases and held
    // buttons, each pad's seat.
    hooks.latch_navigation_release = [this](const SDL_Event& e) { inputs_->latch_navigation_release(e); };
    hooks.latch_held_navigation = [this] { latch_held_navigation(inputs_->seats(), source_); };
    hooks.seat_of_pad = [this](SDL_JoystickID id) { return inputs_->seat_of_sdl_pad(id); };
    hooks.navigation_latched = [this](const SDL_Event& e) {
        const PlayerSeats& seats = inputs_->seats();
        if (e.type == SDL_CONTROLLERBUTTONDOWN)
            return seats.navigation_button_latched(PlayerSeats::seat_id(e.cbutton.which), e.cbutton.button);
        // An axis at 0 has no direction and so is never reported as latched. Otherwise the sign
        // picks the side: -12000 asks about -1. The event's SDL id is converted by seat_id first,
        // as the seats use their own numbering.
        if (e.type == SDL_CONTROLLERAXISMOTION && e.caxis.value != 0)
            return seats.navigation_axis_latched(PlayerSeats::seat_id(e.caxis.which), e.caxis.axis,
                                                 e.caxis.value > 0 ? 1 : -1);
        return false;
    };
}

void PlatformInput::wire_menu_walk() {
    // The virtual controller is made only when the walk asks for it, and asking again replaces the
    // earlier one. On failure the error is printed, the half-made controller is dropped and an
    // empty function goes back, which the caller can test.
    pc_menu::set_walk_controller([this]() -> pc_menu::WalkButton {
        try {
            walk_pads_ = std::make_unique<VirtualPads>();
            const std::uint32_t id = walk_pads_->attach();
            return [this, id](int button, bool down) {
                // Caught for each button, so one failed press is printed and does not throw into
                // the walk.
                try {
                    walk_pads_->set_button(id, button, down);
                } catch (const std::exception& e) {
                    std::cerr << "Nav walk: " << e.what() << "\n";
                }
            };
        } catch (const std::exception& e) {
            std::cerr << "Nav walk: " << e.what() << "\n";
            walk_pads_.reset();
            return {};
        }
    });
}

// Takes scancodes from the compiled map, whereas the constructor looks them up from the key names
// in the settings.
void PlatformInput::follow_keys(const KeyMap& keys) { inputs_->reader().set_key_bindings(key_scancodes(keys)); }

// Seats by the settings passed in, not by settings_.
void PlatformInput::assign_devices(const PcSettings& applied) { inputs_->apply_settings(applied); }

std::vector<PlatformController> PlatformInput::controllers() const {
    return controllers_of(inputs_->seats());
}

std::array<MenuInputSnapshot, 4> PlatformInput::menu_inputs() const {
    std::array<MenuInputSnapshot, 4> out{};
    const Pads& pads = inputs_->pads();
    for (std::size_t p = 0; p < out.size(); ++p) {
        out[p].buttons = pads[p].buttons;
        out[p].stick_x = pads[p].stick_x;
        out[p].stick_y = pads[p].stick_y;
        out[p].controller_present = pads[p].has_controller != 0;
    }
    return out;
}

std::uint32_t PlatformInput::menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers) {
    // The return type is spelled out so that the lambda hands on a reference to the seats' list;
    // left to deduction it would return a copy.
    const OperatorSwitches::Controllers listed = [this]() -> const std::vector<SeatDevice>& {
        return inputs_->seats().devices();
    };
    return reader.read(settings_, source_, listed, keyboard, controllers);
}

std::array<int, 4> PlatformInput::select_prompts() const {
    std::array<int, 4> out = {-1, -1, -1, -1};
    // After close every seat reports -1, the same as a seat without a controller.
    if (!inputs_) return out;
    const PlayerSeats& seats = inputs_->seats();
    const int forced = prompt_style_override();
    const std::vector<SeatPadInfo> pads = seats.join_pads(forced);
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Id 0 marks an empty seat. A style outside 0 to 2 becomes 0, so a seated pad with style 5
        // shows style 0, and -1 is left for seats with no matching pad.
        const std::uint32_t id = seats.seat_devices()[k];
        for (const SeatPadInfo& p : pads)
            if (id != 0 && p.instance_id == id) out[k] = p.glyph_style >= 0 && p.glyph_style <= 2 ? p.glyph_style : 0;
    }
    return out;
}

}  // namespace qel
