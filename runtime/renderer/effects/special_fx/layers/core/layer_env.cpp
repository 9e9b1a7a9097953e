/*
 * Gathers the layers' switches from the start environment and the test hooks; a text that is not
 * set leaves its field's default. layer_env() keeps its first reading for the rest of the process.
 */
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/platform/process/start_environment.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel::spfx {

LayerEnv read_layer_env() {
    LayerEnv e;
    auto text = [](const char* name) -> const char* { return qel::start_value(name); };
    if (const char* v = text("QEL_SPFX_LOG")) e.log_level = std::atoi(v);
    const TestHooks& hooks = test_hooks();
    // atof gives 0 for text that is no number; a step of 0.2 becomes 0.05.
    if (!hooks.spfx_dt.empty()) e.test_dt = std::clamp(float(std::atof(hooks.spfx_dt.c_str())), 0.0f, 0.05f);
    if (!hooks.spfx_reburst.empty()) e.reburst = float(std::atof(hooks.spfx_reburst.c_str()));
    e.test_stop_time = hooks.spfx_stop_time;
    if (const char* v = text("QEL_SPFX_POOL")) e.pool = std::atoi(v);
    if (const char* v = text("QEL_SPFX_ASSETS")) e.assets = v;
    return e;
}

const LayerEnv& layer_env() {
    static const LayerEnv env = read_layer_env();
    return env;
}

}  // namespace qel::spfx
