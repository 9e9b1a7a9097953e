// The Voodoo2 renderer configuration's diagnostic switches, read in one
// place each time the configuration is read (once per renderer record
// handed over), through the lookup the configuration is read with.
#pragma once

namespace qel::graphics::raster_work {

struct RenderConfigSwitches {
    bool log = false;         // QEL_RENDER_LOG set: the renderer's and the frame dump's lines
    bool read_stats = false;  // QEL_VOODOO_READ_STATS set: the frame buffer reads' report at exit
};

RenderConfigSwitches read_render_config_switches(const char* (*lookup)(const char* name));

}  // namespace qel::graphics::raster_work
