// Start of the live scene source once the renderer options are in place.
#pragma once

namespace qel::gpu {

// Selects the live scene source; the first call registers it. Calling it
// again is harmless. Reports nothing to its caller.
void start_scene_source();

// How often start_scene_source ran in this process (diagnostics and tests).
unsigned scene_source_start_count();

}  // namespace qel::gpu
