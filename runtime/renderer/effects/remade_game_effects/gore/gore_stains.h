// Gore stains: blood splashing near a scene object leaves a stain on the
// object's own surface that moves and turns with it. The cache keeps up to
// eight stain spheres per object in the object's local coordinates, fed from
// the frame's splashes; the scene shader paints a splatter inside each.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/matrix.h"

namespace qel::effects {

struct StainRecord {
    float centre[3] = {};  // object-local
    float radius = 0;      // object-local units
    float colour[3] = {};
    float strength = 0;    // 0.78 stored, 0 empty
    float time = 0;
};
static_assert(sizeof(StainRecord) == 36);

using StainSet = std::array<StainRecord, 8>;

// What the cache reads of a drawn object.
struct StainObject {
    std::uint64_t key = 0;
    std::uint32_t node = 0;
    float radius = 0;  // bounding radius in object units
    scene::Mat34 world = scene::kMatIdentity;
};

class GoreStains {
public:
    struct Entry {
        StainSet stains{};
        std::uint32_t last_sequence = 0;
        std::uint32_t writes = 0;
        std::uint32_t node = 0;
    };
    static constexpr std::size_t kMaxEntries = 4096;

    // Once per frame: drops everything on a new epoch or when gore is off.
    void begin(std::uint64_t epoch, bool enabled);
    // Applies this frame's fresh splashes to the object and returns its stains.
    // A splash's seed is its rising sequence number.
    StainSet sample(const StainObject& object, const gore::GoreState& gore, float time);

    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t epoch_ = 0;
};

}  // namespace qel::effects
