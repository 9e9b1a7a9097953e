// View selection for wide pictures and long draw distances. A captured frame
// holds every object of the game's scene list, also those the game culled for
// its 4:3 view (the game marks the ones it draws with the selection bit 0x10
// of the object's flag byte). These functions select the culled objects again
// against a wider view, each at a level of detail for its distance, and only
// ever edit the captured copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

constexpr uint8_t kSelectedBit = 0x10;

// Counters of the last select_draw_distance on the calling thread.
struct DrawDistanceCounters {
    uint32_t considered = 0;
    uint32_t added = 0;
    uint32_t added_beyond = 0;   // added although beyond their own draw distance
    uint32_t too_far = 0;
    uint32_t finer_lod = 0;
    uint32_t with_distance = 0;
    uint32_t with_lods = 0;
};
const DrawDistanceCounters& draw_distance_counters();
// Objects that the last select_wide rejected for their draw distance (any thread).
uint32_t wide_rejected_far();

// Selects culled objects against the view widened to `aspect` (at least 4:3)
// with the level's margin and LOD scale, and refines the LOD of the game's own
// objects. Returns the number of objects added.
uint32_t select_draw_distance(const scene::GuestRam& ram, scene::SceneFrame& frame, const ViewState& view,
                              float aspect, float margin, bool fill_band, int32_t level);
// The same for the wider view alone; `rejected` (may be null) receives the
// number of objects left out.
uint32_t select_wide(const scene::GuestRam& ram, scene::SceneFrame& frame, const ViewState& view, float aspect,
                     uint32_t* rejected, float margin, bool fill_band);

}  // namespace qel::scene_render
