// The row reset: a menu key's setting back to its default value.
#include <exception>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/settings/presets/menu_quality.h"
#include "runtime/settings/settings_catalog.h"

namespace qel::pc_menu {

bool reset_to_default(PcSettings& s, const std::string& key, int player) {
    const PcSettings defaults;
    if (key == "frame_generation") {
        s.frame_generation = defaults.frame_generation;
        s.interpolation = defaults.interpolation;
    } else if (key == "resolution") {
        s.width = defaults.width;
        s.height = defaults.height;
    } else if (key.rfind("p.", 0) == 0) {
        const std::size_t p = menu_player(player);
        if (key == "p.device") {
            s.gamepad_device[p] = defaults.gamepad_device[p];
        } else if (key == "p.threshold") {
            s.analog_deadzone[p] = defaults.analog_deadzone[p];
        } else if (key == "p.rumble") {
            s.rumble[p] = defaults.rumble[p];
        } else if (key == "p.turbo") {
            s.turbo_cues[p] = defaults.turbo_cues[p];
        } else if (key == "p.hold") {
            s.hold_to_attack[p] = defaults.hold_to_attack[p];
        } else if (key == "p.hold_rate") {
            s.hold_to_attack_rate[p] = defaults.hold_to_attack_rate[p];
        } else {
            return false;
        }
    } else if (const MenuField* f = find_menu_field(key)) {
        f->copy(s, defaults);
        sync_companions(s, key);
    } else if (key == "crt_param.NAME") {
        s.crt_params = defaults.crt_params;
    } else if (setting_info(key) != nullptr && key.find(" .. ") == std::string::npos) {
        // A catalog setting outside the tracked set: its file value in the
        // default record (a key family such as the bindings is no one row).
        const int p = int(menu_player(player));
        try {
            s.set(player_key(key, p), file_value(defaults, key, p));
        } catch (const std::exception&) {
            return false;
        }
        sync_companions(s, key);
    } else {
        return false;
    }
    forget_values(s);
    return true;
}

}  // namespace qel::pc_menu
