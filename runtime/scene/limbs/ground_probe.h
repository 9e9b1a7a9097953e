// GroundProbe: how high the level's floor is below a point, read from the
// game's own collision data in guest RAM: a grid over the level whose cells
// list collision objects, each a bundle of triangular faces, some carried by
// scene nodes. A short vertical segment is cast down through the faces of
// the cell under the point and of the level's global object list. A probe
// serves one thread and caches node transforms for its own lifetime.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"

namespace qel::scene {

// Guest RAM offsets of the collision header.
namespace collision {
constexpr uint32_t kObjects = 0x22BFF0;  // 60-byte object records
constexpr uint32_t kFaces = 0x22BFF4;    // 40-byte face records
constexpr uint32_t kRows = 0x22BFF8;     // 8-byte row records
constexpr uint32_t kCells = 0x22BFFC;    // 32-bit cell words
constexpr uint32_t kLists = 0x22C000;    // 16-bit list entries
constexpr uint32_t kOriginX = 0x22C004;
constexpr uint32_t kOriginZ = 0x22C00C;
constexpr uint32_t kScale = 0x22C038;    // cells per world unit
constexpr uint32_t kColumns = 0x22C03C;
constexpr uint32_t kRowCount = 0x22C040;
constexpr uint32_t kObjectSize = 60;
constexpr uint32_t kFaceSize = 40;
constexpr float kDepth = 200.0f;  // the segment's length below its top
}  // namespace collision

struct GroundHit {
    float height = 0;
    uint32_t node = 0;  // scene node carrying the face, 0 for static ground
};

class GroundProbe {
public:
    explicit GroundProbe(const GuestRam& ram);

    // 0: no usable collision data (`hit` untouched); 2: an input is not
    // finite or nothing lies below `top` within 200 units; 1: `hit` holds
    // the highest floor. A positive `spread` also scans four points that far
    // off in x and z when the point itself finds nothing.
    uint8_t probe(float x, float z, float top, GroundHit& hit, float spread) const;
    bool usable() const { return usable_; }

    // One vertical segment from `top`; raises the current query's best.
    void scan(float x, float z, float top) const;
    // Tests `count` faces of object `index` (numbers from the 16-bit list at
    // guest address `list`, or 0..count-1 with no list).
    void object(int index, int count, uint32_t list) const;
    bool crosses(uint32_t face, const float* normal, const float* start, const float* end, float& t) const;

    struct Frame {
        uint32_t node = 0;
        bool valid = false;
        Mat34 world{};
        Mat34 inverse{};
    };
    const Frame& world_frame(uint32_t node) const;

private:
    GuestRam ram_;
    uint32_t objects_ = 0, faces_ = 0, rows_ = 0, cells_ = 0, lists_ = 0;
    float origin_x_ = 0, origin_z_ = 0, scale_ = 0;
    uint32_t columns_ = 0, row_count_ = 0;
    bool usable_ = false;
    // The current query.
    mutable float best_ = -1e30f;
    mutable uint32_t best_node_ = 0;
    mutable float start_[3] = {};
    mutable float end_[3] = {};
    mutable std::vector<Frame> frames_;
};

}  // namespace qel::scene
