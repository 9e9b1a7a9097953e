// The Voodoo2 renderer configuration's diagnostic switches.
#include "runtime/graphics/raster/work/render_config_switches.h"

namespace qel::graphics::raster_work {

// Turns each diagnostic switch on when lookup returns non-null, whatever the words: "0" still
// counts as on, unlike for QEL_RENDER_EXACT.
RenderConfigSwitches read_render_config_switches(const char* (*lookup)(const char* name)) {
    RenderConfigSwitches s;
    s.log = lookup("QEL_RENDER_LOG") != nullptr;
    s.read_stats = lookup("QEL_VOODOO_READ_STATS") != nullptr;
    return s;
}

}  // namespace qel::graphics::raster_work
