#include "runtime/renderer/gore/capture_gore.h"

#include "runtime/renderer/gore/gore_settings.h"

namespace qel::gore {

void CaptureGore::set_level(scene::GoreLevel level) { tracker_.set_level(gore_level_from_capture(level)); }

void CaptureGore::observe(const scene::GuestRam& ram, const scene::FrameState& state, scene::GoreState& gore,
                          std::span<const scene::SceneObject> objects) {
    // The game clock and its last step (guest RAM 0x21CF58 and 0x21CF5C).
    tracker_.observe(ram, GoreClock{state.ram_21cf58, state.ram_21cf5c}, frame_, objects);
    gore.clear();
    gore.taken_objects.assign(frame_.hidden_objects.begin(), frame_.hidden_objects.end());
}

}  // namespace qel::gore
