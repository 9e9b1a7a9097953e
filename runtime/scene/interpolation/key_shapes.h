// Part blends: an object whose model part changed a few frames ago is drawn
// as a blend from its previous part, fading over `blend_frames` frames.
#pragma once

#include "runtime/scene/scene_frame.h"

namespace qel::scene {

// How far the object has come from its previous part, 0 to 1 (1: done or none).
float key_shape_weight(const SceneObject& object);
// Sets blend_part and blend_weight of one object, or of every object of a
// frame, from its own counters.
void apply_key_shape(SceneObject& object);
void apply_key_shapes(SceneFrame& frame);

}  // namespace qel::scene
