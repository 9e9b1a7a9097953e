// Player seats: controller identities, seat assignment, the join screen's
// controller list, stick clicks, navigation release and slot-move targets.
#include "runtime/host/input/player_seats.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <unordered_set>

namespace qel {
namespace {

// Keeps the list of open controllers and derives from it which one sits on each of the four seats.
// Adding or removing a controller, or changing the settings, ends in assign_devices, which
// recomputes the seats from the settings and the previous assignment. Seats refer to controllers
// by instance id, with 0 for an empty seat, so they stay valid when the list's storage moves.
// Stick click times and the navigation release list are kept apart, also keyed by instance id.
constexpr const char* kSessionSuffix = " (session only)";
// Must equal the length of the text above, since join_pads cuts this many characters off.
constexpr std::size_t kSessionSuffixLength = 15;
constexpr std::uint64_t kStickHoldMs = 149;

bool ends_with(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string identity_hash(std::string_view text) {
    // 64-bit FNV-1a, printed as hex without leading zeros. At most 16 digits plus the terminator
    // fit the buffer of 17. Changing it would stop identities already stored in settings from
    // matching.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%llx", static_cast<unsigned long long>(h));
    return out;
}

SeatPadInfo controller_type(int sdl_type) {
    SeatPadInfo info;
    switch (sdl_type) {
        case SDL_CONTROLLER_TYPE_XBOX360: info.type_label = "Xbox 360 controller"; info.glyph_style = 0; break;
        case SDL_CONTROLLER_TYPE_XBOXONE: info.type_label = "Xbox controller"; info.glyph_style = 0; break;
        case SDL_CONTROLLER_TYPE_PS3: info.type_label = "DualShock 3"; info.glyph_style = 1; break;
        case SDL_CONTROLLER_TYPE_PS4: info.type_label = "DualShock 4"; info.glyph_style = 1; break;
        case SDL_CONTROLLER_TYPE_PS5: info.type_label = "DualSense"; info.glyph_style = 1; break;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: info.type_label = "Switch Pro"; info.glyph_style = 2; break;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: info.type_label = "Joy-Con"; info.glyph_style = 2; break;
        default: info.type_label = "Controller"; info.glyph_style = 3; break;
    }
    return info;
}

// A session identity is only meaningful with the token it was made with. With token 222,
// "G:session:111:4" becomes "auto", while "G:session:222:4" is kept. The colons on both sides keep
// token 11 from matching 111.
std::string normalise_seat_setting(const std::string& setting, const std::string& session_token) {
    if (setting.find(":session:") != std::string::npos &&
        setting.find(":session:" + session_token + ":") == std::string::npos)
        return "auto";
    return setting;
}

PlayerSeats::PlayerSeats()
    : PlayerSeats(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())) {}

PlayerSeats::PlayerSeats(std::string session_token) : session_token_(std::move(session_token)) {}

// The list owns the gamepad handles: they are closed here or in remove.
PlayerSeats::~PlayerSeats() {
    for (SeatDevice& d : devices_) sdl::close_gamepad(d.gamepad);
}

void PlayerSeats::set_seat_settings(const std::array<std::string, kSeats>& settings) {
    settings_ = settings;
    assign_devices();
}

// Built from base_identity, so the result is the same whatever identity held before. The instance
// id at the end is what tells identical controllers apart. Call it only while session_only is
// false, or the name gets the suffix twice.
void PlayerSeats::make_session_only(SeatDevice& d) const {
    d.identity = d.base_identity + ":session:" + session_token_ + ":" + std::to_string(d.instance_id);
    d.name += kSessionSuffix;
    d.session_only = true;
}

void PlayerSeats::add(std::uint32_t instance_id, std::ostream& errors) {
    if (find(instance_id)) return;
    open_and_add(instance_id, instance_id, errors);
}

// The SDL id opens the controller, but the seat id is what gets stored and looked up, so later
// calls such as remove must pass the seat id.
void PlayerSeats::add_sdl(std::int32_t sdl_id, std::ostream& errors) {
    if (find(seat_id(sdl_id))) return;
    open_and_add(static_cast<std::uint32_t>(sdl_id), seat_id(sdl_id), errors);
}

void PlayerSeats::open_and_add(std::uint32_t sdl_id, std::uint32_t instance_id, std::ostream& errors) {
    sdl::Gamepad* gamepad = sdl::open_gamepad(sdl_id);
    if (!gamepad) {
        errors << "Cannot open controller: " << SDL_GetError() << '\n';
        return;
    }
    ControllerFacts facts;
    facts.guid = sdl::gamepad_guid_for_id(sdl_id);
    facts.serial = sdl::gamepad_serial(gamepad);
    facts.path = sdl::gamepad_path(gamepad);
    facts.name = sdl::gamepad_name(gamepad);
    add_device(instance_id, gamepad, facts);
}

// Takes over the handle. For an id already listed, the new handle is closed unless it is the very
// one in the list, which must stay open.
void PlayerSeats::add_device(std::uint32_t instance_id, sdl::Gamepad* gamepad, const ControllerFacts& facts) {
    if (find(instance_id)) {
        if (gamepad && gamepad != find(instance_id)->gamepad) sdl::close_gamepad(gamepad);
        return;
    }
    SeatDevice d;
    d.gamepad = gamepad;
    d.instance_id = instance_id;
    d.name = facts.name.empty() ? "Controller" : facts.name;
    if (!facts.serial.empty()) {
        // When both serial and path are known, both go into the identity, so the same controller
        // reporting another path no longer matches a stored setting.
        d.identity = facts.guid + ":serial:" + identity_hash(facts.serial);
        if (!facts.path.empty()) d.identity += ":path:" + identity_hash(facts.path);
    } else if (!facts.path.empty()) {
        d.identity = facts.guid + ":path:" + identity_hash(facts.path);
    } else {
        d.identity = facts.guid + ":session:" + session_token_ + ":" + std::to_string(instance_id);
        d.name += kSessionSuffix;
        d.session_only = true;
    }
    // Kept unchanged when identity is rewritten, so a third identical controller still finds the
    // first two.
    d.base_identity = d.identity;
    // Two identical controllers never share an identity, and neither is
    // kept as a lasting choice.
    bool matched = false;
    for (SeatDevice& other : devices_) {
        if (other.base_identity != d.base_identity) continue;
        matched = true;
        // The controller already listed changes identity too, so a setting naming the old one
        // matches neither. It stays session only even after its twin is removed.
        if (!other.session_only) make_session_only(other);
    }
    if (matched && !d.session_only) make_session_only(d);
    devices_.push_back(std::move(d));
    assign_devices();
}

// The handle is closed before its entry goes, and the loop must stop after erase because the
// iterator is no longer valid. The reassignment then clears the seat.
void PlayerSeats::remove(std::uint32_t instance_id) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->instance_id != instance_id) continue;
        sdl::close_gamepad(it->gamepad);
        devices_.erase(it);
        break;
    }
    assign_devices();
}

std::string PlayerSeats::normalised_setting(int seat) const {
    if (seat < 0 || seat >= kSeats) return "none";
    return normalise_seat_setting(settings_[seat], session_token_);
}

bool PlayerSeats::automatic_slot(int seat) const { return normalised_setting(seat) == "auto"; }

// Three passes in order of priority, with `used` keeping a controller from taking two seats. A
// seat set to "none", or naming a controller that is not listed, stays empty.
void PlayerSeats::assign_devices() {
    const std::array<std::uint32_t, kSeats> previous = seat_devices_;
    seat_devices_ = {};
    std::unordered_set<std::uint32_t> used;
    std::array<std::string, kSeats> setting;
    for (int s = 0; s < kSeats; ++s) setting[s] = normalised_setting(s);

    // If two seats name the same identity, the lower seat gets it.
    for (int s = 0; s < kSeats; ++s) {   // explicit identities first
        if (setting[s] == "auto" || setting[s] == "none") continue;
        for (const SeatDevice& d : devices_) {
            if (d.identity != setting[s] || used.count(d.instance_id)) continue;
            seat_devices_[s] = d.instance_id;
            used.insert(d.instance_id);
            break;
        }
    }
    // Stops players from shifting when a controller leaves. With automatic seats 0 and 1 holding
    // ids 5 and 6, removing 5 leaves 6 on seat 1 and seat 0 empty; without this pass seat 0 would
    // take 6. It also preserves a swap between automatic seats.
    for (int s = 0; s < kSeats; ++s) {   // automatic seats keep their controller
        if (setting[s] != "auto" || previous[s] == 0 || used.count(previous[s]) || !find(previous[s])) continue;
        seat_devices_[s] = previous[s];
        used.insert(previous[s]);
    }
    // List order is the order of adding, so the earliest free controller goes to the lowest empty
    // automatic seat.
    for (int s = 0; s < kSeats; ++s) {   // then take the first free one
        if (setting[s] != "auto" || seat_devices_[s] != 0) continue;
        for (const SeatDevice& d : devices_) {
            if (used.count(d.instance_id)) continue;
            seat_devices_[s] = d.instance_id;
            used.insert(d.instance_id);
            break;
        }
    }
}

// The pointer goes into devices_, so do not keep it across an add or remove.
const SeatDevice* PlayerSeats::find(std::uint32_t instance_id) const {
    for (const SeatDevice& d : devices_)
        if (d.instance_id == instance_id) return &d;
    return nullptr;
}

const SeatDevice* PlayerSeats::seat_device(int seat) const {
    if (seat < 0 || seat >= kSeats || seat_devices_[seat] == 0) return nullptr;
    return find(seat_devices_[seat]);
}

std::vector<SeatPadInfo> PlayerSeats::join_pads(int forced_glyph_style) const {
    std::vector<SeatPadInfo> out;
    for (const SeatDevice& d : devices_) {
        SeatPadInfo info = controller_type(sdl::gamepad_type(d.gamepad));
        info.instance_id = d.instance_id;
        info.identity = d.identity;
        info.name = d.name;
        // The size test is strict, so a name is never cut down to nothing.
        if (info.name.size() > kSessionSuffixLength && ends_with(info.name, kSessionSuffix))
            info.name.resize(info.name.size() - kSessionSuffixLength);
        if (forced_glyph_style >= 0) info.glyph_style = forced_glyph_style;
        out.push_back(std::move(info));
    }
    return out;
}

// Only the assignment is exchanged, not the settings. A seat with an explicit identity gets its
// own controller back at the next assign_devices.
void PlayerSeats::swap_seats(int a, int b) {
    if (a < 0 || a >= kSeats || b < 0 || b >= kSeats) return;
    std::swap(seat_devices_[a], seat_devices_[b]);
}

void PlayerSeats::track_stick_click(std::uint32_t instance_id, int button, bool down, std::uint64_t now,
                                    bool menu_chord) {
    if (button != SDL_CONTROLLER_BUTTON_LEFTSTICK && button != SDL_CONTROLLER_BUTTON_RIGHTSTICK) return;
    StickClicks& c = stick_clicks_[instance_id];
    const std::size_t k = button == SDL_CONTROLLER_BUTTON_LEFTSTICK ? 0 : 1;
    if (down) {
        // 0 means "not pressed", so a press at tick 0 is stored as 1.
        c.pressed_at[k] = now == 0 ? 1 : now;
        if (menu_chord) c.chord = true;
    } else {
        c.pressed_at[k] = 0;
        // The chord mark outlasts the release of one stick and ends only when both are up, so the
        // stick still held does not start to count on its own.
        if (c.pressed_at[0] == 0 && c.pressed_at[1] == 0) c.chord = false;
    }
}

// A stick click counts only after being held: pressed at 1000, it is refused at 1149 and accepted
// from 1150. A controller with no record is not restricted, but once it has one, a released stick
// gives false. Testing now > at first keeps the unsigned subtraction from wrapping.
bool PlayerSeats::stick_button_counts(std::uint32_t instance_id, int button, std::uint64_t now) const {
    const auto it = stick_clicks_.find(instance_id);
    if (it == stick_clicks_.end()) return true;
    const StickClicks& c = it->second;
    const std::uint64_t at = c.pressed_at[button == SDL_CONTROLLER_BUTTON_LEFTSTICK ? 0 : 1];
    if (c.chord || at == 0) return false;
    return now > at && now - at > kStickHoldMs;
}

void PlayerSeats::forget_stick_clicks(std::uint32_t instance_id) { stick_clicks_.erase(instance_id); }

bool PlayerSeats::stick_held(std::uint32_t instance_id, int button) const {
    const auto it = stick_clicks_.find(instance_id);
    return it != stick_clicks_.end() && it->second.pressed_at[button == SDL_CONTROLLER_BUTTON_LEFTSTICK ? 0 : 1] != 0;
}

// The axis wins if both are given, and negative values for both add nothing. Button entries carry
// axis -1 and axis entries button -1, which the lookups rely on.
void PlayerSeats::latch_navigation_release(std::uint32_t instance_id, int button, int axis, int axis_value) {
    if (axis >= 0)
        nav_release_.push_back({instance_id, -1, axis, axis_value < 0 ? -1 : 1});
    else if (button >= 0)
        nav_release_.push_back({instance_id, button, -1, 1});
}

// Drops entries whose input was released or whose controller is gone, and returns true while some
// remain. A stick latched at -9000 has sign -1: at -5000 it gives 5000 and stays, at -3999 it is
// dropped. Crossing to the other side also releases it.
bool PlayerSeats::navigation_released_pass() {
    std::erase_if(nav_release_, [this](const NavRelease& n) {
        const SeatDevice* d = find(n.instance_id);
        if (!d || !d->gamepad) return true;
        if (n.button >= 0) return sdl::gamepad_button(d->gamepad, n.button) != 1;
        return sdl::gamepad_axis(d->gamepad, n.axis) * n.sign <= 3999;
    });
    return !nav_release_.empty();
}

void PlayerSeats::latch_held_navigation(const std::function<int(const SeatDevice&, int)>& read_button,
                                        const std::function<int(const SeatDevice&, int)>& read_axis) {
    static constexpr int kButtons[] = {
        SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_GUIDE,      SDL_CONTROLLER_BUTTON_DPAD_UP,   SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,  SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER};
    // Entries from an earlier page are discarded; whatever is still held is found again below.
    nav_release_.clear();
    for (const SeatDevice& d : devices_) {
        for (int b : kButtons)
            if (read_button(d, b) == 1) nav_release_.push_back({d.instance_id, b, -1, 1});
        for (int a : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY}) {
            const int v = read_axis(d, a);
            // Half the travel that navigation needs, so a stick already on its way when the page
            // opens is latched before it can move anything.
            if (v > 8000 || v < -8000) nav_release_.push_back({d.instance_id, -1, a, v < 0 ? -1 : 1});
        }
    }
}

bool PlayerSeats::navigation_button_latched(std::uint32_t instance_id, int button) const {
    for (const NavRelease& n : nav_release_)
        if (n.instance_id == instance_id && n.button == button) return true;
    return false;
}

bool PlayerSeats::navigation_axis_latched(std::uint32_t instance_id, int axis, int sign) const {
    // One tilt is latched by its sign, so the opposite direction on the same axis stays free.
    for (const NavRelease& n : nav_release_)
        if (n.instance_id == instance_id && n.button < 0 && n.axis == axis && n.sign == sign) return true;
    return false;
}

// Picks the slot next to the seat in the pressed direction, then the one opposite, then the other
// neighbour. Seat 1 moving right tries 2, 3, 0; the + 4 keeps seat 0 moving left at 3 instead of a
// negative index. Returns -1 when the move is not allowed or no slot is free.
int slot_move_target(int seat, int direction, const SlotMoveContext& c) {
    if (seat < 0 || seat > 3 || (direction != -1 && direction != 1)) return -1;
    if (!c.moves_possible || !((c.select_players >> 24) & 1u)) return -1;
    // Each player has four bits: in 0x01000040 bit 24 is set and player 1 holds 4, the one value
    // that lets a seat move.
    const auto nibble = [&](int p) { return (c.select_players >> (4 * p)) & 0xFu; };
    if (nibble(seat) != 4 || !c.automatic[seat] || !c.has_gamepad[seat]) return -1;
    for (int t : {(seat + direction + 4) % 4, (seat + 2) % 4, (seat - direction + 4) % 4}) {
        // A target must hold 0 and have both its bits, 16 + t and 20 + t, clear.
        if (nibble(t) != 0 || ((c.select_players >> (16 + t)) & 1u) || ((c.select_players >> (20 + t)) & 1u)) continue;
        if (!c.automatic[t]) continue;
        return t;
    }
    return -1;
}

// A shoulder bound to one of the player's ten actions keeps that job and does not request slot
// moves.
bool shoulder_free(const std::array<std::string, 10>& pad_bindings, bool right) {
    const char* name = right ? "right_shoulder" : "left_shoulder";
    for (const std::string& b : pad_bindings)
        if (b == name) return false;
    return true;
}

}  // namespace qel
