// The value text of a menu key: what a row compares to tell whether its
// setting changed or differs from its default.
#include <cstdio>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/settings/settings_catalog.h"

namespace qel::pc_menu {
namespace {

std::string switch_text(bool on) { return on ? "on" : "off"; }

// Values are compared by three significant digits: 0.12345 gives "0.123" and 1.0 gives "1", so an
// edit in the fourth digit does not count as a change.
std::string real_text(float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", double(value));
    return buf;
}

// An empty stored string still gets a text, so it cannot be mistaken for the empty result
// row_value gives for a key it does not know.
std::string stored_text(const std::string& value) { return value.empty() ? "(empty)" : value; }

}  // namespace

std::string row_value(const PcSettings& s, const std::string& key, int player) {
    if (key == "frame_generation") {
        // With frame generation off, interpolation decides between two texts; with another value
        // it is not looked at, so changing it alone leaves the text the same.
        if (s.frame_generation == "off") return s.interpolation ? "smooth" : "arcade";
        return s.frame_generation;
    }
    if (key == "resolution") return std::to_string(s.width) + " x " + std::to_string(s.height);
    // A "p." key is settled inside this block: an unknown one returns empty and never reaches the
    // field lookup.
    if (key.rfind("p.", 0) == 0) {
        const std::size_t p = menu_player(player);
        if (key == "p.device") return stored_text(s.gamepad_device[p]);
        if (key == "p.threshold") return std::to_string(s.analog_deadzone[p]);
        if (key == "p.rumble") return switch_text(s.rumble[p]);
        if (key == "p.turbo") return switch_text(s.turbo_cues[p]);
        if (key == "p.hold") return switch_text(s.hold_to_attack[p]);
        if (key == "p.hold_rate") return std::to_string(s.hold_to_attack_rate[p]);
        return {};
    }
    const MenuField* f = find_menu_field(key);
    if (f == nullptr) return {};
    switch (f->kind) {
    case MenuField::flag: return switch_text(s.*f->flag_member);
    case MenuField::real: return real_text(s.*f->real_member);
    case MenuField::count: return std::to_string(s.*f->count_member);
    case MenuField::text: return stored_text(s.*f->text_member);
    }
    return {};
}

// The special keys named here have to match those row_value handles itself: row_text asks this
// first, and a key missing here would skip row_value.
bool row_value_known(const std::string& key) {
    if (key == "frame_generation" || key == "resolution") return true;
    for (const char* k : {"p.device", "p.threshold", "p.rumble", "p.turbo", "p.hold", "p.hold_rate"})
        if (key == k) return true;
    return find_menu_field(key) != nullptr;
}

std::string row_text(const PcSettings& s, const std::string& key, int player) {
    if (row_value_known(key)) return row_value(s, key, player);
    if (setting_info(key) == nullptr) return {};
    return file_value(s, key, int(menu_player(player)));
}

}  // namespace qel::pc_menu
