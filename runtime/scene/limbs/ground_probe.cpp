// The ground probe over the level's collision data (see ground_probe.h).
// Level data is never trusted: every record is range-checked before it is
// read, and anything unreadable counts as no ground there.
#include "runtime/scene/limbs/ground_probe.h"

#include <algorithm>
#include <cmath>

#include "runtime/scene/node_world.h"

namespace qel::scene {

namespace {

namespace object_field {
// Byte offsets within one object record.
constexpr uint32_t kFlags = 0x10;
constexpr uint32_t kCentreX = 0x1C;
constexpr uint32_t kCentreZ = 0x24;
constexpr uint32_t kNode = 0x28;
constexpr uint32_t kRadius = 0x30;
constexpr uint32_t kFaceCount = 0x36;
constexpr uint32_t kFirstFace = 0x38;
}  // namespace object_field

namespace object_flag {
// A mask of several bits; an object with at least one of them set counts as ground.
constexpr uint32_t kGround = 0x23C;
constexpr uint32_t kEveryFace = 0x40;
// Where the object's position comes from: kWorldChain is tested first and wins over kCarried, and
// kTranslationOnly matters only for a carried object. With neither, the record's own centre and
// world-space faces are used.
constexpr uint32_t kCarried = 0x1000;
constexpr uint32_t kTranslationOnly = 0x0001;
constexpr uint32_t kWorldChain = 0x01000000;
constexpr uint32_t kNotGlobal = 0x10000000;
}  // namespace object_flag

// The guest address of record `index` of `size` bytes in the table at
// `base`, when the whole record lies in RAM.
bool record(uint32_t base, int64_t index, uint32_t size, uint32_t& address) {
    // The sum is made in 64 bits so that a large index cannot wrap round to a low address that
    // looks valid. Index 3 of 60-byte records gives base + 180. `address` is written only on
    // success.
    if (index < 0) return false;
    const uint64_t a = uint64_t(base) + uint64_t(index) * size;
    if (a > 0xFFFFFFFFu || !GuestRam::valid(uint32_t(a), size)) return false;
    address = uint32_t(a);
    return true;
}

}  // namespace

// The header is read once, here; a probe does not notice when the game later replaces its tables.
GroundProbe::GroundProbe(const GuestRam& ram) : ram_(ram) {
    objects_ = ram.u32(collision::kObjects);
    faces_ = ram.u32(collision::kFaces);
    rows_ = ram.u32(collision::kRows);
    cells_ = ram.u32(collision::kCells);
    lists_ = ram.u32(collision::kLists);
    origin_x_ = ram.f32(collision::kOriginX);
    origin_z_ = ram.f32(collision::kOriginZ);
    scale_ = ram.f32(collision::kScale);
    columns_ = ram.u32(collision::kColumns);
    row_count_ = ram.u32(collision::kRowCount);
    // Only the first record of each table is checked here, later ones as they are reached. scan
    // relies on this check when it reads the first cell word directly, and on counts of at least 1
    // when it subtracts 1 from them.
    usable_ = GuestRam::valid(objects_, collision::kObjectSize) && GuestRam::valid(faces_, collision::kFaceSize) &&
              GuestRam::valid(rows_, 8) && GuestRam::valid(cells_, 4) && GuestRam::valid(lists_, 4) &&
              std::isfinite(origin_x_) && std::isfinite(origin_z_) && std::isfinite(scale_) && scale_ > 0 &&
              columns_ >= 1 && columns_ <= 4096 && row_count_ >= 1 && row_count_ <= 4096;
}

uint8_t GroundProbe::probe(float x, float z, float top, GroundHit& hit, float spread) const {
    if (!usable_) return 0;
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(top)) return 2;
    // A value far below any real floor marks "nothing found"; the tests against -1e29 recognise
    // it.
    best_ = -1e30f;
    best_node_ = 0;
    scan(x, z, top);
    // The four outer scans share one best, so the highest floor among them wins, even though it is
    // not directly under the point.
    if (spread > 0 && !(best_ > -1e29f)) {
        scan(x + spread, z, top);
        scan(x - spread, z, top);
        scan(x, z + spread, top);
        scan(x, z - spread, top);
    }
    if (!(best_ > -1e29f)) return 2;
    hit.height = best_;
    hit.node = best_node_;
    return 1;
}

void GroundProbe::scan(float x, float z, float top) const {
    // object() reads the segment from these members, so they must be set before any object is
    // tested.
    start_[0] = x;
    start_[1] = top;
    start_[2] = z;
    end_[0] = x;
    end_[1] = top - collision::kDepth;
    end_[2] = z;
    // A point before the grid's origin finds nothing, not even in the global list. Beyond the far
    // edges the last column or row is used instead.
    if (!(x >= origin_x_) || !(z >= origin_z_)) return;
    // Limited as a float before the cast, since converting a value too large for the integer is
    // undefined. With scale 0.25, origin 0 and 32 columns, x = 10 gives column 2 and x = 500 gives
    // column 31.
    const auto column = uint32_t(std::min(scale_ * (x - origin_x_), float(columns_ - 1)));
    const auto row = uint32_t(std::min(scale_ * (z - origin_z_), float(row_count_ - 1)));

    uint32_t at;
    // A row stores only the columns first to last, starting at cell `base`: with first 4, last 9
    // and base 100, column 6 is cell 102.
    if (record(rows_, row, 8, at)) {
        const uint16_t first = ram_.u16(at), last = ram_.u16(at + 2);
        const int32_t base = ram_.i32(at + 4);
        uint32_t cell;
        if (first <= column && column <= last && record(cells_, int64_t(column - first) + base, 4, cell)) {
            // The upper 10 bits count the groups and the lower 22 are a byte offset into the
            // lists. A group is an object index, a face count and that many face numbers.
            const uint32_t word = ram_.u32(cell);
            uint64_t group = uint64_t(lists_) + (word & 0x3FFFFFu);
            for (uint32_t g = 0; g < (word >> 22); ++g) {
                if (group > 0xFFFFFFFFu || !GuestRam::valid(uint32_t(group), 4)) break;
                const int16_t index = ram_.i16(uint32_t(group)), count = ram_.i16(uint32_t(group) + 2);
                if (count <= 0) break;
                object(index, count, uint32_t(group) + 4);
                // The next group is reached only through this count: three faces make a group of
                // 10 bytes.
                group += 4 + 2 * uint64_t(count);
            }
        }
    }
    // The global list: cell 0's word read as an entry count and offset.
    const uint32_t word = ram_.u32(cells_);
    // Entries here are bare object indices, so object() gets no face list and goes through the
    // object's faces from 0. An object also met in the cell is merely tested again, as the best
    // can only rise.
    const uint64_t list = uint64_t(lists_) + (word & 0x3FFFFFu);
    for (uint32_t i = 0; i < (word >> 22); ++i) {
        const uint64_t entry = list + 2 * uint64_t(i);
        if (entry > 0xFFFFFFFFu || !GuestRam::valid(uint32_t(entry), 2)) break;
        const int16_t index = ram_.i16(uint32_t(entry));
        uint32_t rec;
        // A bad index costs only its own entry, whereas an unreadable entry ends the loop.
        if (!record(objects_, index, collision::kObjectSize, rec)) continue;
        if (ram_.u32(rec + object_field::kFlags) & object_flag::kNotGlobal) continue;
        object(index, ram_.i16(rec + object_field::kFaceCount), 0);
    }
}

void GroundProbe::object(int index, int count, uint32_t list) const {
    uint32_t rec;
    if (count < 1 || !record(objects_, index, collision::kObjectSize, rec)) return;
    const uint32_t flags = ram_.u32(rec + object_field::kFlags);
    const int32_t first = ram_.i32(rec + object_field::kFirstFace);
    if (!(flags & object_flag::kGround) || first < 0) return;
    const uint32_t node = ram_.u32(rec + object_field::kNode);

    // The object's centre for the radius test.
    float cx, cz;
    const Frame* frame = nullptr;
    if (flags & object_flag::kWorldChain) {
        frame = &world_frame(node);
        if (!frame->valid) return;
        cx = frame->world[9];
        cz = frame->world[11];
    } else if (flags & object_flag::kCarried) {
        if (!GuestRam::valid(node, 0x70)) return;
        cx = ram_.f32(node + 0x60);
        cz = ram_.f32(node + 0x68);
    } else {
        cx = ram_.f32(rec + object_field::kCentreX);
        cz = ram_.f32(rec + object_field::kCentreZ);
    }
    const float r = ram_.f32(rec + object_field::kRadius);
    const float dx = start_[0] - cx, dz = start_[2] - cz;
    // Only the horizontal distance counts. With radius 5 and an offset of (3, 4), 25 > 25 fails,
    // so the rim is outside; a NaN also rejects the object.
    if (!(r * r > dx * dx + dz * dz)) return;

    // The segment in the object's own space.
    Vec3 s{start_[0], start_[1], start_[2]}, e{end_[0], end_[1], end_[2]};
    uint32_t hit_node = 0;
    if (flags & object_flag::kWorldChain) {
        mat_xform(frame->inverse, s, s);
        mat_xform(frame->inverse, e, e);
        hit_node = node;
    } else if (flags & object_flag::kCarried) {
        hit_node = node;
        if (flags & object_flag::kTranslationOnly) {
            for (int k = 0; k < 3; ++k) {
                const float t = ram_.f32(node + 0x60 + 4 * uint32_t(k));
                s[size_t(k)] -= t;
                e[size_t(k)] -= t;
            }
        } else {
            Mat34 local, inverse;
            // The node's 3x4 matrix; its translation is the part at 0x60 read above. One that
            // cannot be inverted drops the object.
            ram_.copy(local.data(), node + 0x3C, 48);
            if (!mat_affine_inverse(local, inverse)) return;
            mat_xform(inverse, s, s);
            mat_xform(inverse, e, e);
        }
    }
    // Face bounds are compared in 1/64 units, with one whole unit of margin. A segment from 10
    // down to -190 gives -12224 to 704.
    const float low = std::min(s[1], e[1]) * 64.0f - 64.0f, high = std::max(s[1], e[1]) * 64.0f + 64.0f;
    for (int i = 0; i < count; ++i) {
        int32_t number = i;
        if (list != 0) {
            const uint64_t entry = uint64_t(list) + 2 * uint64_t(i);
            if (entry > 0xFFFFFFFFu || !GuestRam::valid(uint32_t(entry), 2)) break;
            number = ram_.i16(uint32_t(entry));
        }
        const int64_t face_index = int64_t(first) + number;
        uint32_t face;
        if (!record(faces_, face_index, collision::kFaceSize, face)) continue;
        float normal[3];
        ram_.copy(normal, face + 0x08, 12);
        // Without kEveryFace, a unit normal must lie within 60 degrees of the object's up axis,
        // and the face's height range must meet the segment's. The comparison is written so that a
        // NaN normal fails.
        if (!(flags & object_flag::kEveryFace)) {
            if (!(normal[1] >= 0.5f)) continue;
            const float lo = float(ram_.i16(face)), hi = float(ram_.i16(face + 2));
            if (hi < low || lo > high) continue;
        }
        float t;
        if (!crosses(face, normal, s.data(), e.data(), t)) continue;
        // An affine transform keeps the fraction along a segment, so t found in the object's space
        // also holds for the world segment. With top 50 and t = 0.25 the height is 0.
        const float height = start_[1] + (end_[1] - start_[1]) * t;
        if (height > best_) {
            best_ = height;
            best_node_ = hit_node;
        }
    }
}

// `t` is meaningful only when the result is true, as it is set before the edges are tested.
bool GroundProbe::crosses(uint32_t face, const float* n, const float* start, const float* end, float& t) const {
    float p[3];
    ram_.copy(p, face + 0x14, 12);
    const float s[3] = {start[0] - p[0], start[1] - p[1], start[2] - p[2]};
    const float e[3] = {end[0] - p[0], end[1] - p[1], end[2] - p[2]};
    const float ds = dot3(n, s), de = dot3(n, e);
    // Accepts only a crossing from the front of the plane to its back. Requiring ds > de also
    // excludes a segment lying in the plane, which would divide by zero. ds = 3 and de = -1 give t
    // = 0.75.
    if (!(ds >= 0 && de <= 0 && ds > de)) return false;
    t = ds / (ds - de);
    const float q[3] = {s[0] + t * (end[0] - start[0]), s[1] + t * (end[1] - start[1]), s[2] + t * (end[2] - start[2])};
    float h, v;
    // The hit is expressed in two coordinates within the face's plane. The general axes below, one
    // horizontal and one up the slope, shrink to nothing as the normal becomes vertical, so x and
    // z serve there.
    if (n[1] > 0.999999f) {
        h = q[0];
        v = q[2];
    } else if (n[1] < -0.999999f) {
        h = q[0];
        v = -q[2];
    } else {
        const float k = ram_.f32(face + 0x04);
        h = k * (n[0] * q[2] - n[2] * q[0]);
        v = k * (q[1] * (1 - n[1] * n[1]) - n[1] * (n[0] * q[0] + n[2] * q[2]));
    }
    // The first corner is the origin because q is relative to it; the others are stored in 1/64
    // units, so 160 means 2.5.
    const float c[3][2] = {{0, 0},
                           {float(ram_.i16(face + 0x20)) / 64.0f, float(ram_.i16(face + 0x22)) / 64.0f},
                           {float(ram_.i16(face + 0x24)) / 64.0f, float(ram_.i16(face + 0x26)) / 64.0f}};
    for (int i = 0; i < 3; ++i) {
        const float* a = c[i];
        const float* b = c[(i + 1) % 3];
        const float eh = b[0] - a[0], ev = b[1] - a[1];
        // cross divided by the edge's length is the distance outside that edge, so a hit may lie
        // 0.01 units out, which helps against gaps between neighbouring faces. For the edge (0, 0)
        // to (2, 0), v may reach 0.01.
        const float cross = eh * (v - a[1]) - ev * (h - a[0]);
        if (!(cross <= 0.01f * std::sqrt(eh * eh + ev * ev))) return false;
    }
    return true;
}

// The reference points into a growing vector and holds only until the next call that adds a frame;
// object() asks for one frame and finishes with it first.
const GroundProbe::Frame& GroundProbe::world_frame(uint32_t node) const {
    for (const Frame& f : frames_)
        if (f.node == node) return f;
    Frame f;
    f.node = node;
    // Node 0 is the scene root's parent: the identity.
    if (node == 0) f.world = kMatIdentity;
    // Failures are cached too, so a bad node is not resolved again. A node that moves during the
    // probe's lifetime keeps its first transform.
    f.valid = (node == 0 || node_world(ram_, node, f.world)) && mat_affine_inverse(f.world, f.inverse);
    frames_.push_back(f);
    return frames_.back();
}

}  // namespace qel::scene
