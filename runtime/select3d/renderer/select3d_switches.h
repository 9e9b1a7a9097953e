// The hero select scene's capture switches, read in one place when the main
// loop first services the scene. They are read and kept; no capture is
// written yet.
#pragma once

#include <functional>
#include <string>

namespace qel::select3d {

struct CaptureSwitches {
    bool read = false;
    std::string path;     // QEL_SELECT3D_CAPTURE: the capture's path (empty: none, and the others are not read)
    int frames = 6;       // QEL_SELECT3D_CAPTURE_FRAMES: frames captured, at least 1
    double step = 0.25;   // QEL_SELECT3D_CAPTURE_STEP: seconds between them, at least 0.02
};

// Reads the switches through `environment` (the start copy for the program).
CaptureSwitches read_capture_switches(const std::function<const char*(const char*)>& environment);
CaptureSwitches read_capture_switches();

}  // namespace qel::select3d
