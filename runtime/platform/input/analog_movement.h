// Analog movement: each seat's smooth stick direction and speed, written into
// the game's player records by two hooks of the guest CPU's step.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

struct AnalogMovement {
    bool active = false;     // smooth movement applies to this player now
    float angle = 0;         // radians, atan2(-x, y) of the stick
    float magnitude = 0;     // speed fraction 0..1 after the dead zone
};

// Replaces the run thread's four records (thread-local), between slices.
void set_analog_movement(const std::array<AnalogMovement, 4>& records);

// Hook after the game derived movement from its 49-way reading: writes the
// active players' angle and magnitude over it while the game is in play.
void apply_analog_movement(uint8_t* ram, uint64_t ram_size);

// Hook at the hero's locomotion animation: slows the walking animation of a
// partly deflected stick. `object` is the guest address of the hero object.
void apply_analog_locomotion_anim(uint8_t* ram, uint64_t ram_size, uint32_t object);

// The animation rate of a stick magnitude: clamped to 0.35..1, 1 for none.
float analog_locomotion_anim_factor(float magnitude);

}  // namespace qel
