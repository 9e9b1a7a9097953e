// The surfaces' diagnostic switches from the renderer's option words.
#include "runtime/renderer/surfaces/plugs/surfaces_switches.h"

#include <cstdlib>

namespace qel::scene_render {

// A word that is unset leaves its field at the struct's default. Strings are copied into the
// result.
SurfacesSwitches SurfacesSwitches::read(const Environment& env) {
    SurfacesSwitches s;
    if (const char* v = env("QEL_SCENE_CHARACTER_DEBUG")) s.character_debug = v;
    // Any value turns the log on, even an empty one or "0"; a leading '2' adds the matrix lines.
    const char* log = env("QEL_SCENE_WEATHERING_LOG");
    s.weathering_log = log != nullptr;
    s.weathering_matrix = log != nullptr && log[0] == '2';
    if (const char* v = env("QEL_SCENE_WEATHERING_REALM")) s.weathering_realm = v;
    // Text that is not a number gives 0, so the field is still set.
    if (const char* v = env("QEL_SCENE_WEATHERING_DEBUG")) s.weathering_debug = std::atoi(v);
    if (const char* v = env("QEL_SCENE_WEATHERING_ONLY")) s.weathering_only = v;
    s.delit_log = env("QEL_SCENE_DELIT_LOG") != nullptr;
    if (const char* v = env("QEL_SCENE_MATERIAL_PACK")) s.material_pack = v;
    s.material_log = env("QEL_SCENE_MATERIAL_LOG") != nullptr;
    return s;
}

}  // namespace qel::scene_render
