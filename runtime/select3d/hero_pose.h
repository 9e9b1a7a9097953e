// Posing the heroes: the game's animation tracks (key masks, absolute and
// delta keys, interpolation between keys) decoded into a pose, and the
// rotation matrices built from a pose's angles. HeroStore::pose writes the
// poses into a rig's nodes and HeroStore::collect walks them into scene
// objects (hero_store.h).
#pragma once

#include <cstdint>

#include "runtime/scene/guest_ram.h"

namespace qel::select3d {

// Track flags: the present channels, key kinds and angle order.
namespace track_flags {
constexpr uint16_t kChannels = 0x0FFF;
constexpr uint16_t kScaleChannels = 0x0700;
constexpr uint16_t kDelta = 0x2000;
constexpr uint16_t kConstant = 0x4000;
constexpr uint16_t kAngles2 = 0x8000;
}  // namespace track_flags

struct Pose {
    float rotation[3] = {0, 0, 0};
    float translation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
};

// One absolute key: the present channels as consecutive f32 from `address`;
// absent or unreadable rotation and translation channels are 0, scale 1.
void load_absolute(float* rotation, float* translation, float* scale, int flags, const scene::GuestRam& ram,
                   uint32_t address);
// The pose of one track at time t (frames). `tables` holds the guest
// addresses of the rotation, translation and scale delta tables.
void decode_track(const scene::GuestRam& ram, uint32_t data, const uint32_t* tables, uint16_t flags,
                  uint16_t channels, int frames, float t, Pose& pose);
// Row-major 3x3 rotations from x, y, z angles in the game's two orders.
void mat_from_angles3(float* m, const float* angles);
void mat_from_angles2(float* m, const float* angles);

}  // namespace qel::select3d
