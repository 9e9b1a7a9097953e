// View selection: the widened view's four edge slopes, the sphere test
// against them, and the LOD chosen from the model record's squared-distance
// thresholds.
#include "runtime/renderer/driver/draw_distance.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <string>

namespace qel::scene_render {

namespace {

// process-wide: the counters of the thread that draws, and the far rejections of every renderer of the process
thread_local DrawDistanceCounters t_counters;
// Relaxed order is enough, as no other data is published through this number. The latest
// select_wide on any thread overwrites it.
std::atomic<uint32_t> g_wide_rejected_far{0};

// How far each edge of the view lies from its axis per unit of depth, positive outwards on all
// four sides.
struct Slopes {
    float left, right, bottom, top;
};

// Works in the game's 512 by 384 picture, widened to the aspect. At 16:9 the width is about 682.7,
// so half is 341.3 and each side gains m = 85.3; at 4:3 m is 0.
Slopes view_slopes(const ViewState& v, float aspect, float margin, bool fill_band) {
    const float width = aspect * 512.0f / 1.3333334f;
    const float half = width * 0.5f;
    const float m = (width - 512.0f) * 0.5f;
    Slopes s;
    if (v.x_scale > 0) {
        const float h = half / v.x_scale;
        // An off-centre view reaches further on one side; the maximum keeps each side at least as
        // wide as the centred half.
        s.left = std::max(h, (m + v.x_centre - std::max(v.clip_left, 0.0f)) / v.x_scale);
        s.right = std::max(h, (std::min(v.clip_right, 512.0f) + m - v.x_centre) / v.x_scale);
    } else {
        s.left = s.right = v.slope_x;
    }
    const float b = fill_band && m > 0 ? 0.0f : std::max(v.clip_bottom, 0.0f);
    if (v.y_scale > 0) {
        s.bottom = std::max(v.slope_y, (v.y_centre - b) / v.y_scale);
        s.top = std::max(v.slope_y, (std::min(v.clip_top, 384.0f) - v.y_centre) / v.y_scale);
    } else {
        s.bottom = s.top = v.slope_y;
    }
    s.left *= margin, s.right *= margin, s.bottom *= margin, s.top *= margin;
    return s;
}

// Dividing by the root turns each edge test into a true distance, so a sphere counts until it lies
// wholly outside. With slope 1, z = 10, x = -12 and r = 2 the left distance is about -1.41, above
// -2, so it passes. There is no far limit here; callers test distance themselves.
bool inside(const Slopes& s, float near_value, float x, float y, float z, float r) {
    return near_value < z + r && (z * s.left + x) / std::sqrt(s.left * s.left + 1) > -r &&
           (z * s.right - x) / std::sqrt(s.right * s.right + 1) > -r &&
           (z * s.bottom + y) / std::sqrt(s.bottom * s.bottom + 1) > -r &&
           (z * s.top - y) / std::sqrt(s.top * s.top + 1) > -r;
}

// The guest model record of an object: draw distance, radius, LOD count and
// the LOD entries of 32 bytes from offset 12.
struct ModelRecord {
    uint32_t address = 0;
    float draw_distance = 0;
    float radius = 0;
    int32_t lods = 0;
};

// The highest offset accepted is 0x7FFF74; a record with four LOD entries takes 12 + 4 * 32 = 140
// bytes and then ends exactly at 0x800000. Callers therefore accept 1 to 4 LODs before touching
// the entries.
bool read_record(const scene::GuestRam& ram, uint32_t address, ModelRecord& rec) {
    if ((address & 0x80000000u) == 0 || (address & 0x7FFFFFFFu) >= 0x7FFF75u) return false;
    rec.address = address;
    rec.draw_distance = ram.f32(address);
    rec.radius = ram.f32(address + 4);
    rec.lods = ram.i32(address + 8);
    return true;
}

// LOD 0 when the scale is not positive or there is one LOD; else the first k
// whose threshold scaled by f^2 reaches the squared distance, or the last.
uint32_t choose_lod(const scene::GuestRam& ram, const ModelRecord& rec, float f, float d2) {
    if (!(f > 0) || rec.lods < 2) return 0;
    // The last LOD's threshold is not read, as it takes whatever is left. With thresholds 10000
    // and 40000 and a squared distance of 40000, f = 1 gives LOD 1, while f = 2.5 raises the first
    // to 62500 and gives LOD 0.
    for (int32_t k = 0; k <= rec.lods - 2; ++k)
        if (ram.f32(rec.address + 12 + 32 * static_cast<uint32_t>(k)) * f * f >= d2) return static_cast<uint32_t>(k);
    return static_cast<uint32_t>(rec.lods - 1);
}

// Fills only the part fields; the callers put the LOD into node_flags.
void select_lod(const scene::GuestRam& ram, const ModelRecord& rec, uint32_t k, scene::SceneObject& o) {
    const uint32_t entry = rec.address + 12 + 32 * k;
    o.part_index = static_cast<uint8_t>(k);
    o.part = entry;
    o.part_flags = ram.u32(entry + 4);
    o.part_marked = (o.part_flags & 8) != 0 ? 1 : 0;
    o.part_byte = o.part_marked ? ram.u8(entry + 28) : 255;
    // Comes last because it depends on the part_flags just read for the new LOD.
    o.deferred = scene::alpha_deferred(o.flags, o.part_flags, o.node_02, o.ancestor_deferred != 0) ? 1 : 0;
}

float distance2(const scene::SceneObject& o) { return o.view[9] * o.view[9] + o.view[10] * o.view[10] + o.view[11] * o.view[11]; }

// A draw distance that is not positive means no limit.
bool within_distance(const ModelRecord& rec, float d2) {
    return !(rec.draw_distance > 0) || d2 < rec.draw_distance * rec.draw_distance;
}

bool inside_view(const Slopes& s, const ViewState& v, const scene::SceneObject& o, float r) {
    return inside(s, v.near_value, o.view[9], o.view[10], o.view[11], r);
}

// Keeps the marked objects in their capture order and rebuilds the draw order.
void compact(scene::SceneFrame& frame, const std::vector<uint8_t>& keep) {
    // w never passes i, so objects move down in place. Their indices change, which is why the draw
    // order is rebuilt afterwards.
    std::size_t w = 0;
    for (std::size_t i = 0; i < frame.objects.size(); ++i)
        if (keep[i]) frame.objects[w++] = frame.objects[i];
    frame.objects.resize(w);
    scene::rebuild_draw_order(frame);
}

// process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
thread_local std::vector<uint8_t> t_keep;

}  // namespace

const DrawDistanceCounters& draw_distance_counters() { return t_counters; }
uint32_t wide_rejected_far() { return g_wide_rejected_far.load(std::memory_order_relaxed); }

// Keeps what the game selected, adds what the widened view reaches and drops the rest. Returns the
// number added; rejected, if given, receives the number dropped.
uint32_t select_wide(const scene::GuestRam& ram, scene::SceneFrame& frame, const ViewState& view, float aspect,
                     uint32_t* rejected, float margin, bool fill_band) {
    g_wide_rejected_far.store(0, std::memory_order_relaxed);
    const Slopes s = view_slopes(view, aspect, margin, fill_band);
    std::vector<uint8_t>& keep = t_keep;
    keep.assign(frame.objects.size(), 0);
    uint32_t added = 0, refused = 0, far = 0;
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        scene::SceneObject& o = frame.objects[i];
        if (o.node_flags & kSelectedBit) {
            keep[i] = 1;
            continue;
        }
        ModelRecord rec;
        const float d2 = distance2(o);
        const bool usable = read_record(ram, o.model, rec);
        const bool near_enough = usable && within_distance(rec, d2);
        if (near_enough && inside_view(s, view, o, rec.radius) && rec.lods >= 1 && rec.lods <= 4) {
            const uint32_t k = choose_lod(ram, rec, 1.0f, d2);
            select_lod(ram, rec, k, o);
            o.node_flags = static_cast<uint8_t>(o.node_flags | k | kSelectedBit);
            keep[i] = 1;
            ++added;
        } else {
            ++refused;
            // Only a readable record beyond its draw distance counts as far; objects outside the
            // slopes or with a bad record are merely refused.
            if (usable && !near_enough) ++far;
        }
    }
    g_wide_rejected_far.store(far, std::memory_order_relaxed);
    compact(frame, keep);
    if (rejected) *rejected = refused;
    return added;
}

uint32_t select_draw_distance(const scene::GuestRam& ram, scene::SceneFrame& frame, const ViewState& view,
                              float aspect, float margin, bool fill_band, int32_t level) {
    float e = 1, lod_scale = 1, multiplier = 1;
    // Level 1 triples the draw distance and stretches the LOD distances by 2.5. At level 2 the
    // zeros switch the limits off: no object is too far and choose_lod returns LOD 0. Other levels
    // keep the game's distances.
    if (level == 1) e = 1.25f, lod_scale = 2.5f, multiplier = 3;
    if (level == 2) e = 1.35f, lod_scale = 0, multiplier = 0;
    DrawDistanceCounters& c = t_counters;
    c = {};
    // The larger of the two margins applies, not their product: level 1 with a margin of 1.1 uses
    // 1.25.
    const Slopes s = view_slopes(view, std::max(aspect, 1.3333334f), std::max(e, margin), fill_band);
    std::vector<uint8_t>& keep = t_keep;
    keep.assign(frame.objects.size(), 0);
    for (std::size_t i = 0; i < frame.objects.size(); ++i) {
        scene::SceneObject& o = frame.objects[i];
        const bool selected = (o.node_flags & kSelectedBit) != 0;
        ModelRecord rec;
        if (!read_record(ram, o.model, rec)) {
            // Without a readable record the game's own choice stands, and an unselected object is
            // dropped.
            if (selected) keep[i] = 1;
            else ++c.considered;
            continue;
        }
        if (rec.draw_distance > 0) ++c.with_distance;
        if (rec.lods > 1) ++c.with_lods;
        const float d2 = distance2(o);
        if (!selected) {
            ++c.considered;
            const bool within = within_distance(rec, d2);
            const float limit = rec.draw_distance * multiplier;
            // With a draw distance of 100 at level 1 the limit is 300: an object 200 away goes on
            // and may count as added_beyond, one at 300 is too far. The within test must stay,
            // since an unlimited record has a limit of 0 and would otherwise be rejected.
            if (multiplier > 0 && !within && d2 >= limit * limit) {
                ++c.too_far;
                continue;
            }
            if (!inside_view(s, view, o, rec.radius) || rec.lods < 1 || rec.lods > 4) continue;
            const uint32_t k = choose_lod(ram, rec, lod_scale, d2);
            if (rec.lods > 1 && k < choose_lod(ram, rec, 1.0f, d2)) ++c.finer_lod;
            select_lod(ram, rec, k, o);
            // The mask clears the low three bits, which take the LOD, and bit 4; the 861 case
            // below clears only the low three.
            o.node_flags = static_cast<uint8_t>((o.node_flags & 0xE8) | k | kSelectedBit);
            if (!within) ++c.added_beyond;
            ++c.added;
            keep[i] = 1;
            continue;
        }
        // Drawn by the game: only a finer LOD replaces the game's choice.
        keep[i] = 1;
        if (o.part != 0 && rec.lods >= 1 && rec.lods <= 4) {
            const uint32_t k = choose_lod(ram, rec, lod_scale, d2);
            // A smaller index is a finer LOD; an equal or coarser result leaves the object as
            // captured.
            if (k < o.part_index) {
                select_lod(ram, rec, k, o);
                o.node_flags = static_cast<uint8_t>((o.node_flags & ~7u) | k);
                ++c.finer_lod;
            }
        }
    }
    compact(frame, keep);
    return c.added;
}

}  // namespace qel::scene_render
