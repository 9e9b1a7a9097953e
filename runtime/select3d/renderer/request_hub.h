// The 3D heroes' request and status hub: the select screen publishes a
// Request and reads back a Status; the renderer takes the newest request on
// the presenter thread and publishes what it drew. Any thread may call these;
// the request and status are copied whole under the hub's lock. Beside it
// sit three process-wide values: whether a renderer is installed, the time
// of the presenter's last overlay frame and the CPU read-back function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/select3d/select_stage.h"

namespace qel::select3d {

struct Status {
    uint64_t serial = 0;      // of the request drawn
    double drawn_time = 0;    // steady-clock seconds when it was drawn
    bool ready = false;       // the output texture holds a current picture
    uint32_t width = 0, height = 0;  // the output texture size
    std::array<int32_t, 4> drawn = {-1, -1, -1, -1};  // class drawn per column
    std::string message;      // the last failure text
    double gpu_time = 0;      // the scene renderer's GPU time of its last frame
};

void publish_request(const Request& request);
// Copies a pending request out and clears the pending flag; false (with
// `out` untouched) when none is pending.
bool take_request(Request& out);
// True while a published request waits to be taken.
bool request_pending();
// The hub's request, pending or not; true when its serial is non-zero.
bool latest_request(Request& out);
void publish_status(const Status& status);
Status status();

bool renderer_available();
void set_renderer_available(bool available);
void note_presenter_frame(double seconds);
double last_presenter_frame();

// Draws a picture and reads it back: RGBA texels, red in the low byte; false
// when no new picture was drawn.
using CpuRenderer = bool (*)(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height);
void set_cpu_renderer(CpuRenderer fn);
CpuRenderer cpu_renderer();

}  // namespace qel::select3d
