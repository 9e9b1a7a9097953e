// The hero select scene's capture switches from the start copy of the
// environment.
#include "runtime/select3d/renderer/select3d_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::select3d {

CaptureSwitches read_capture_switches(const std::function<const char*(const char*)>& environment) {
    CaptureSwitches s;
    // Set before the early return, so a caller can tell switches that were read without a path
    // from ones not read yet.
    s.read = true;
    const char* path = environment("QEL_SELECT3D_CAPTURE");
    if (!path || !*path) return s;
    s.path = path;
    if (const char* frames = environment("QEL_SELECT3D_CAPTURE_FRAMES"); frames && *frames) {
        s.frames = std::atoi(frames);
        // atoi gives 0 for text without a number, so "abc", "0" and "-3" all end as 1.
        if (s.frames < 2) s.frames = 1;
    }
    if (const char* step = environment("QEL_SELECT3D_CAPTURE_STEP"); step && *step) {
        s.step = std::atof(step);
        // The negated test also catches NaN, which a plain less-than would let through.
        if (!(s.step > 0.02)) s.step = 0.02;
    }
    return s;
}

CaptureSwitches read_capture_switches() {
    return read_capture_switches([](const char* name) { return start_value(name); });
}

}  // namespace qel::select3d
