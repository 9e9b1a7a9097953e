// The special-effects director's switches.
#include "runtime/renderer/effects/special_fx/director/spfx_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::spfx {

SpfxSwitches read_spfx_switches(const EnvLookup& env) {
    // Calling an empty std::function would throw, so an empty lookup goes to the start copy
    // instead.
    auto get = [&env](const char* name) -> const char* { return env ? env(name) : qel::start_value(name); };
    SpfxSwitches s;
    if (const char* v = get("QEL_SPFX_LOG")) s.log_level = static_cast<std::int32_t>(std::strtol(v, nullptr, 10));
    // Base 0 reads the prefix: 0x1F is 31 and 010 is 8. Text without digits gives 0, which clears
    // the whole mask.
    if (const char* v = get("QEL_SPFX_LAYERS")) s.layer_mask = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
    if (const char* v = get("QEL_SPFX_UNIT")) s.unit_override = std::strtof(v, nullptr);
    if (const char* v = get("QEL_SPFX_TUNE_RELOAD")) s.tune_reload = v[0] != '\0' && v[0] != '0';
    // Presence alone counts here, so even an empty value or "0" turns profiling on, unlike the
    // reload switch above.
    s.profiling = get("QEL_SPFX_PROF") != nullptr;
    if (const char* v = get("QEL_SPFX_PRESSURE")) {
        const float p = std::strtof(v, nullptr);
        // Negative numbers and NaN fail this test and keep -1, while text without a number parses
        // as 0 and forces zero pressure.
        if (p >= 0.0f) s.forced_pressure = p;
    }
    if (const char* v = get("QEL_SPFX_MAP")) s.effect_map = v;
    if (const char* v = get("QEL_SPFX_TUNE")) s.tune_folder = v;
    if (const char* v = get("QEL_SPFX_COLOR_LOG")) s.color_log = v;
    return s;
}

}  // namespace qel::spfx
