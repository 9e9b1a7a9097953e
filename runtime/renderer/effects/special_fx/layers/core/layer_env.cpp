#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"

#include <algorithm>
#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel::spfx {

LayerEnv read_layer_env() {
    LayerEnv e;
    auto text = [](const char* name) -> const char* { return qel::start_value(name); };
    if (const char* v = text("QEL_SPFX_LOG")) e.log_level = std::atoi(v);
    if (const char* v = text("QEL_SPFX_TEST_DT")) e.test_dt = std::clamp(float(std::atof(v)), 0.0f, 0.05f);
    if (const char* v = text("QEL_SPFX_TEST_REBURST")) e.reburst = float(std::atof(v));
    if (const char* v = text("QEL_SPFX_TEST_STOPTIME")) e.test_stop_time = std::atoi(v) != 0;
    if (const char* v = text("QEL_SPFX_POOL")) e.pool = std::atoi(v);
    if (const char* v = text("QEL_SPFX_ASSETS")) e.assets = v;
    return e;
}

const LayerEnv& layer_env() {
    static const LayerEnv env = read_layer_env();
    return env;
}

}  // namespace qel::spfx
