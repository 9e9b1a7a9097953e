// What the event trackers read of a captured frame besides guest RAM: the
// game mode, the camera target, the heroes' teleport state and the drawn
// objects with their scene-graph parents. The capture fills it; tests build
// it by hand.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "runtime/scene/guest_ram.h"

namespace qel::effects {

struct TrackerHero {
    bool valid = false;
    std::uint32_t id = 0;
    float pos[3] = {};
    float top = 0;           // the y of the head
    float body_height = 0;
    std::uint32_t action = 0;
    std::uint32_t action2 = 0;
    std::int32_t teleport_timer = 0;  // frames
    float teleport_dest[3] = {};
    std::int16_t teleport_timer2 = 0;
};

struct TrackerObject {
    std::uint32_t id = 0;      // guest address of the scene node
    std::uint32_t parent = 0;  // the node's word at +0x18
    float pos[3] = {};
    std::uint16_t draw_order = 0;
};

struct TrackerFrame {
    std::uint32_t mode = 0;  // 0x400F gameplay
    float camera_target[2] = {};  // x, z
    bool heroes_valid = false;
    TrackerHero heroes[4];
    std::span<const TrackerObject> objects;
};

constexpr std::uint32_t kModeGameplay = 0x400F;
constexpr std::uint32_t kModeGameplayAlt = 0x400B;

// The game's object table: a count, a pointer to the first 216-byte record.
namespace object_table {
constexpr std::uint32_t kCount = 0x21CDA0;
constexpr std::uint32_t kFirst = 0x21CDA8;
constexpr std::uint32_t kRecord = 216;
constexpr std::uint32_t kMaxRecords = 1024;
}  // namespace object_table

inline bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
inline void read3(const scene::GuestRam& ram, std::uint32_t at, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = ram.f32(at + 4u * static_cast<std::uint32_t>(i));
}
inline float xz_distance(const float* p, const float* xz) { return std::hypot(p[0] - xz[0], p[2] - xz[1]); }

}  // namespace qel::effects
