// The realm hub's diagnostic switches from the renderer's option words.
#include "runtime/renderer/hub/plugs/hub_switches.h"

#include <cstdlib>

namespace qel::scene_render {

namespace {

// Base 0 lets the prefix choose the radix: "0x1F" gives 31, "010" gives 8. Text that is no number
// gives 0, not the fallback, so as a layer mask it draws nothing.
std::uint32_t c_number(const char* text, std::uint32_t fallback) {
    if (text == nullptr || text[0] == '\0') return fallback;
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

}  // namespace

HubSwitches HubSwitches::read(const Environment& env) {
    HubSwitches s;
    s.layer_mask = c_number(env("QEL_SCENE_REALM_HUB_LAYERS"), 0xFFFFFFFFu);
    s.skip_mask = c_number(env("QEL_HUB_SKIP"), 0);
    // Presence alone counts, so even "0" or an empty value turns the log on, at level 0.
    s.log = env("QEL_HUB_LOG") != nullptr;
    if (const char* v = env("QEL_SCENE_REALM_HUB_FX"); v != nullptr && v[0] != '\0') s.fx_gate = std::atoi(v);
    if (const char* v = env("QEL_HUB_HIDE")) s.hidden = v;
    const char* keys = env("QEL_HUB_KEYS");
    s.keys = keys == nullptr || keys[0] != '0';
    return s;
}

HubFrameSwitches HubFrameSwitches::read(const Environment& env) {
    HubFrameSwitches s;
    // The environment kept in HubPlugState is empty until configure_hub sets it, and calling an
    // empty std::function throws.
    const char* log = env ? env("QEL_HUB_LOG") : nullptr;
    s.log_level = log != nullptr ? std::atoi(log) : 0;
    return s;
}

}  // namespace qel::scene_render
