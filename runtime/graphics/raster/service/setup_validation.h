// Checks of the Voodoo2 setup unit and drawing commands: what a triangle asks
// for must fit the chip's fixed-point registers and the configured memory
// layout. Departures are counted, optionally logged as one record per event
// (QEL_VOODOO_SETUP_LOG) or turned into errors (QEL_VOODOO_SETUP_STOP).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/graphics/raster/raster_switches.h"
#include "runtime/graphics/raster/service/triangle_setup.h"

namespace qel {
class OutputPathGuard;
}

namespace qel::graphics {

// The guard the setup log's path is checked against before it is first
// opened (default: a guard with no registered inputs).
void set_setup_log_guard(const OutputPathGuard& guard);

namespace setup_checks {

// Throws std::runtime_error "Voodoo raster service: " + message.
[[noreturn]] void unsupported(const std::string& message);

// Checks the window V0, V1, V2 of a setup triangle (count = setup vertex
// count). May saturate x and y; true when the triangle must be drawn under a
// forced clip. Throws on errors.
bool check_setup(SetupTarget& target, voodoo::setup_vertex* vertices, uint32_t count);

// Checks the register state of a triangle command or fast fill; with
// check_unclipped and clipping off also the triangle of the vertex
// registers, true when it leaves the frame buffer. Throws on errors.
bool check_draw(SetupTarget& target, bool check_unclipped);

// True when a triangle drawn with clipping off leaves the frame buffer
// (counted as an unclipped leaver).
bool check_vertex_bounds(SetupTarget& target, const voodoo::setup_vertex* vertices);

// Appends one position record (QEL_SETUP_SATURATED_V1, QEL_SETUP_UNCLIPPED_V1)
// to the setup log, when there is one.
void log_setup_event(const SetupTarget& target, const char* name, const voodoo::setup_vertex* vertices);

// Saves the clip registers and clips the next triangle to the frame buffer;
// TriangleSetup::end_forced_clip restores them.
void begin_forced_clip(SetupTarget& target);

}  // namespace setup_checks
}  // namespace qel::graphics
