// The sky's and the auto exposure's switches from the renderer's option words.
#include "runtime/renderer/atmosphere/plugs/sky_switches.h"

namespace qel::scene_render {

SkySwitches SkySwitches::read(const Environment& env) {
    SkySwitches s;
    // Only presence counts for the bool switches, so a word set to 0 or to nothing still turns its
    // switch on.
    s.no_maxfog = env("QEL_SCENE_SKY_NO_MAXFOG") != nullptr;
    s.no_upscale = env("QEL_SCENE_SKY_NO_UPSCALE") != nullptr;
    // An unset word leaves the optional without a value, which keeps it distinct from a word set
    // to empty text.
    if (const char* v = env("QEL_SCENE_SKY_PANORAMA")) s.panorama = v;
    s.cloud_full = env("QEL_SCENE_SKY_CLOUD_FULL") != nullptr;
    if (const char* v = env("QEL_SCENE_SKY_CLOUD_STEPS")) s.cloud_steps = v;
    s.view = env("QEL_SCENE_SKY_VIEW") != nullptr;
    s.exposure_no_cut = env("QEL_SCENE_EXPOSURE_NO_CUT") != nullptr;
    if (const char* v = env("QEL_SCENE_EXPOSURE_LOG")) s.exposure_log = v;
    return s;
}

}  // namespace qel::scene_render
