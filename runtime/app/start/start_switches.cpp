// The program's start-up switches from the process environment.
#include "runtime/app/start/start_switches.h"

#include <cstdlib>

namespace qel {

// Copies the start-up variables out of the given environment into one plain record, which does not
// follow later changes; a new call is needed to see them. Optional fields keep "unset" apart from
// "set but empty", text() folds both into an empty string, and set() looks at presence alone, so a
// variable read through it counts as on even when its value is "0" or empty.
StartSwitches read_start_switches(const ProcessEnvironment& env) {
    auto set = [&env](const char* name) { return env.get(name).has_value(); };
    auto text = [&env](const char* name) { return env.get(name).value_or(""); };
    StartSwitches s;
    s.autoplay = env.get("QEL_AUTOPLAY");
    s.autoplay_record = text("QEL_AUTOPLAY_RECORD");
    s.autoplay_log = text("QEL_AUTOPLAY_LOG");
    s.prepare_castle_cache = env.get("QEL_PREPARE_CASTLE_CACHE");
    s.attract_demo_prepare = env.get("QEL_ATTRACT_DEMO_PREPARE");
    s.scene_source = env.get("QEL_SCENE_SOURCE");
    s.mod_pack = text("QEL_MOD_PACK");
    s.data_root = env.get("QEL_DATA_ROOT");
    s.settings_file = text("QEL_SETTINGS_FILE");
    s.gpu_allow_cpu_device = text("QEL_GPU_ALLOW_CPU_DEVICE") == "1";
    // atof gives 0.0 for text that is no number, so such a value still fills the optional with a
    // hold of 0 seconds.
    if (const std::optional<std::string> hold = env.get("QEL_BOOT_PROBE_HOLD"))
        s.boot_probe_hold = std::atof(hold->c_str());
    // Unlike the set() switches, this one is off for an empty value and for "0".
    const std::optional<std::string> probe = env.get("QEL_BOOT_PROBE");
    s.boot_probe = probe && !probe->empty() && *probe != "0";
    s.no_message_box = set("QEL_NO_MESSAGE_BOX");
    s.launcher_name = env.get("QUILLFEN");
    s.launcher = s.launcher_name.has_value();
    s.shutdown_trace = env.get("QEL_SHUTDOWN_TRACE");
    s.save_dir = env.get("QEL_SAVE_DIR");
    s.no_castle_refresh = set("QEL_NO_CASTLE_REFRESH");
    s.no_fast_boot = set("QEL_NO_FAST_BOOT");
    s.no_flyover_boot = set("QEL_NO_FLYOVER_BOOT");
    s.presenter = text("QEL_PRESENTER");
    s.renderer = env.get("QEL_RENDERER");
    s.scene_offscreen = set("QEL_SCENE_OFFSCREEN");
    s.no_title_theme = set("QEL_NO_TITLE_THEME");
    s.online_presence = env.get("QEL_ONLINE_PRESENCE");
    s.replay_resume = env.get("QEL_REPLAY_RESUME");
    s.no_attract_demos = set("QEL_NO_ATTRACT_DEMOS");
    s.attract_demos = text("QEL_ATTRACT_DEMOS");
    s.attract_demo_cache_dir = text("QEL_ATTRACT_DEMO_CACHE_DIR");
    s.attract_director = env.get("QEL_ATTRACT_DIRECTOR");
    return s;
}

}  // namespace qel
