/*
 * Builds the frame shown at time t between two captures. A pair is first tested for cuts; a cut
 * pair, or a t outside 0 to 1, yields one capture copied whole. Otherwise the single records are
 * blended first, and the objects, sprites, polygons and particles follow, because objects and
 * sprites are blended in camera space and placed back in the world through the blended camera.
 * `info` runs parallel to the output's objects and tells where each came from. The interpolator
 * also remembers the last pair and its camera move, so pairs should be passed in capture order.
 */
#include "runtime/scene/interpolation/scene_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/scene/interpolation/blend_values.h"
#include "runtime/scene/interpolation/frame_parts.h"

namespace qel::scene {

// These hold the tuning fields in one block at the start of the object: 11 floats' worth of bytes,
// then the flags, ending at kInterpolatorTuningBytes. Moving or inserting a field there stops the
// build.
static_assert(offsetof(SceneInterpolator, camera_scale_tolerance) == 0);
static_assert(offsetof(SceneInterpolator, hold_vanished) == 11 * sizeof(float));
static_assert(offsetof(SceneInterpolator, require_consecutive) + sizeof(bool) == kInterpolatorTuningBytes);

namespace {

// Elements 9 to 11 of a matrix are its translation; the nine before them are three axes of three
// floats.
float distance(const Mat34& a, const Mat34& b) {
    const float dx = a[9] - b[9], dy = a[10] - b[10], dz = a[11] - b[11];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Its sign tells whether the matrix mirrors.
float det3(const Mat34& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) + m[6] * (m[1] * m[5] - m[2] * m[4]);
}

float axis_length(const Mat34& m, int c) {
    return std::sqrt(m[3 * c] * m[3 * c] + m[3 * c + 1] * m[3 * c + 1] + m[3 * c + 2] * m[3 * c + 2]);
}

bool floats_differ(const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) {
        float x, y;
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        // The negated comparison makes a value that is not a number count as different.
        if (!(x == y)) return true;
    }
    return false;
}

// The mask must be the table size less one, with the size a power of two.
uint32_t home_slot(uint32_t node, uint32_t mask) { return ((node >> 4) * 0x9E3779B1u) & mask; }

// Why a matched pair of objects (in camera space) may not be blended.
struct ObjectTest {
    const SceneInterpolator& tuning;
    // The bases are computed only when the cheaper tests pass.
    ObjectReason operator()(const SceneObject& q, const SceneObject& p, const Mat34& mo, const Mat34& mn, float move,
                            TransformBasis& bo, TransformBasis& bn) const {
        const float size = std::max(q.model_04, p.model_04) * tuning.object_move_per_size;
        // A long move is accepted if the object was already moving fast, that is, within
        // object_move_ratio times its previous move; a negative `moved` gives nothing to compare
        // with, so the long move alone decides.
        if (move > std::max(tuning.object_move_min, size) && (q.moved < 0 || move > q.moved * tuning.object_move_ratio))
            return ObjectReason::jumped;
        // No rotation leads from a matrix to its mirror image, so such a pair cannot be turned
        // smoothly from one to the other.
        if ((det3(mo) < 0) != (det3(mn) < 0)) return ObjectReason::mirrored;
        bo = transform_basis(mo);
        bn = transform_basis(mn);
        if (mat_rotation_angle_deg(bo, bn) > tuning.object_turn_max) return ObjectReason::turned;
        for (int c = 0; c < 3; ++c) {
            const float lo = axis_length(mo, c), ln = axis_length(mn, c);
            // An axis of almost no length is not compared; otherwise an object growing from
            // nothing would always fail the ratio.
            if (lo > 1e-12f && ln > 1e-12f &&
                (lo > tuning.object_scale_ratio * ln || ln > tuning.object_scale_ratio * lo))
                return ObjectReason::rescaled;
        }
        return ObjectReason::none;
    }
};

// The part blend of an object blended across a pair: the older capture's
// progress carried over when it is the same blend, then lerped to the newer.
void blend_part_across(const SceneObject& q, const SceneObject& p, float t, SceneObject& e) {
    // `g` is how far the older capture had come in the newer capture's blend. A step to a new
    // serial starts at 0 when the older part is the one being left.
    float g;
    if (q.serial == p.serial)
        g = q.prev_part == p.prev_part ? key_shape_weight(q) : 1.0f;
    else
        g = q.part == p.prev_part ? 0.0f : 1.0f;
    // With blend_frames 4 and ages 0 and 1 the weights are 0.25 and 0.5; at t = 0.5 w is 0.375,
    // and the previous part keeps 0.625.
    const float w = blend::lerp(g, key_shape_weight(p), t);
    // Replaces what emit set from the source object's own counters.
    e.blend_part = 0;
    e.blend_weight = 0;
    if (e.part == p.part) {
        if (p.prev_part != e.part && 1 - w > 0.001f) {
            e.blend_part = p.prev_part;
            e.blend_weight = std::min(1.0f, 1 - w);
        }
    } else if (p.part != 0 && w > 0.001f) {  // a stepped object shown from the older capture
        e.blend_part = p.part;
        e.blend_weight = std::min(1.0f, w);
    }
}

}  // namespace

// Gathers every reason that applies instead of stopping at the first, and updates the camera
// history as a side effect.
uint32_t SceneInterpolator::cut_reasons(const SceneFrame& older, const SceneFrame& newer, float* move_out,
                                        float* turn_out) {
    uint32_t cut = 0;
    if (older.level.level != newer.level.level) cut |= kCutLevelChanged;
    if (older.level.word_bc != newer.level.word_bc) cut |= kCutLevelRecordChanged;
    if (older.state.game_state != newer.state.game_state) cut |= kCutGameStateChanged;
    if (older.camera.ram_24b040 == 0 || newer.camera.ram_24b040 == 0) cut |= kCutCameraMissing;
    const float o7 = older.camera.params_a[7], n7 = newer.camera.params_a[7];
    // The tolerance is relative to the older scale, with a small floor so that a scale of 0 still
    // leaves some room.
    if (std::fabs(o7 - n7) > camera_scale_tolerance * std::max(std::fabs(o7), 0.000001f)) cut |= kCutCameraScaleChanged;
    bool params = false;
    // These parameters are not blended by blend_camera, so a change in them has to cut.
    for (int i = 2; i <= 5; ++i) params = params || !(older.camera.params_b[i] == newer.camera.params_b[i]);
    if (params || floats_differ(older.camera.params_c, newer.camera.params_c, 4)) cut |= kCutCameraParamsChanged;
    // The tick difference is unsigned: 15 passes, 16 cuts, and a counter that went backwards
    // becomes a huge number and cuts as well.
    if (newer.state.ram_21cf5c >= state_cut_level || newer.state.ram_157ee8 - older.state.ram_157ee8 > 15u)
        cut |= kCutStateCut;
    if (require_consecutive && newer.capture_seq != older.capture_seq + 1) cut |= kCutCaptureGap;

    const float move = distance(older.camera.view, newer.camera.view);
    const float turn = mat_rotation_angle_deg(older.camera.view, newer.camera.view);
    // Runs once per pair, since the same pair is usually asked for at several t; a repeat would
    // otherwise overwrite the history with its own move. After pair 5-6, pair 6-7 is compared with
    // the move from 5 to 6, while pair 8-9 does not join on and gets -1, unknown.
    if (older.capture_seq != last_older_seq || newer.capture_seq != last_newer_seq) {
        previous_camera_move =
            older.capture_seq == last_newer_seq && last_camera_move >= 0 ? last_camera_move : -1.0f;
        last_older_seq = older.capture_seq;
        last_newer_seq = newer.capture_seq;
        last_camera_move = move;
    }
    // With a known previous move a fast but steady camera passes; without one the fixed
    // camera_move_jump is the limit.
    if (move > camera_move_min &&
        (previous_camera_move < 0 ? move > camera_move_jump : move > previous_camera_move * camera_move_ratio))
        cut |= kCutCameraJump;
    if (turn > camera_turn_max) cut |= kCutCameraTurned;
    if (move_out != nullptr) *move_out = move;
    if (turn_out != nullptr) *turn_out = turn;
    return cut;
}

// Copies one capture with its own camera and draw order; the part blends are the one thing worked
// out afresh. In `info` the index of the other capture is -1.
void SceneInterpolator::copy_whole(const SceneFrame& from, bool older, SceneFrame& out) {
    out = from;
    info.clear();
    for (std::size_t i = 0; i < out.objects.size(); ++i) {
        const auto index = static_cast<int16_t>(i);
        info.push_back({older ? ObjectKind::older_only : ObjectKind::newer_only, ObjectReason::none,
                        older ? index : int16_t(-1), older ? int16_t(-1) : index});
    }
    apply_key_shapes(out);
}

InterpolationReport SceneInterpolator::interpolate(const SceneFrame& older, const SceneFrame& newer, float t,
                                                   SceneFrame& out) {
    InterpolationReport report;
    // Comes before the early returns so that the camera history also learns of pairs shown just at
    // t = 0 or 1; the report can thus name a cut even there.
    report.cut = cut_reasons(older, newer, &report.camera_move, &report.camera_turn);
    if (t <= 0) {
        copy_whole(older, true, out);
        return report;
    }
    if (t >= 1) {
        copy_whole(newer, false, out);
        return report;
    }
    if (report.cut != 0) {
        copy_whole(t < 0.5f ? older : newer, t < 0.5f, out);
        return report;
    }
    out.clear();
    info.clear();
    info.reserve(older.objects.size() + newer.objects.size());
    // Must come first: emit reads the camera and the billboard basis from `out`.
    frame_parts::blend_members(older, newer, t, out);
    blend_objects(older, newer, t, out, report);
    // Has to wait until the object list is complete, as emit gives each object a new sort key and
    // resets its alpha_index.
    rebuild_draw_order(out);
    frame_parts::blend_sprites(older, newer, t, out);
    frame_parts::blend_polys(older, newer, t, out);
    frame_parts::blend_particles(older, newer, t, out, report);
    // Blits, texts and the remaining lists are not blended and come from the newer capture at
    // every t.
    out.blits = newer.blits;
    out.texts = newer.texts;
    out.others = newer.others;
    out.blit_frame_override = newer.blit_frame_override;
    out.counters = newer.counters;
    return report;
}

// Appends one object and its `info` entry together, which keeps the two lists in step. The matrix
// passed in is relative to the camera and is carried into the world by the blended camera's root.
void SceneInterpolator::emit(const SceneObject& source, const Mat34& camera_space, ObjectKind kind,
                             ObjectReason reason, int older, int newer, bool force_scaled, SceneFrame& out) {
    out.objects.push_back(source);
    SceneObject& o = out.objects.back();
    if (force_scaled) o.scaled = 1;
    o.world = mat_concat(out.camera.root, camera_space);
    // Kept before the billboard turn below changes `world`.
    o.world_raw = o.world;
    if (o.billboard != 0) apply_billboard(o.world, o.billboard, o.scaled != 0, out.state.billboard_basis);
    // Computed anew from `world`, since a billboard no longer matches the camera-space matrix
    // passed in.
    o.view = mat_concat(out.camera.view, o.world);
    o.sort_key = alpha_sort_key(o.world, o.flags);
    o.alpha_index = -1;
    apply_key_shape(o);
    info.push_back({kind, reason, static_cast<int16_t>(older), static_cast<int16_t>(newer)});
}

void SceneInterpolator::blend_objects(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out,
                                      InterpolationReport& report) {
    const std::size_t count = older.objects.size();
    // The size is a power of two above twice the count: 7 objects get 16 slots, 8 get 32. At least
    // half the slots stay empty, so every probe below ends.
    std::size_t size = 16;
    while (size <= 2 * count) size *= 2;
    const uint32_t mask = static_cast<uint32_t>(size - 1);
    slots.assign(size, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t node = older.objects[i].node;
        for (uint32_t s = home_slot(node, mask);; s = (s + 1) & mask) {
            if (slots[s] < 0) {
                slots[s] = static_cast<int32_t>(i);
                break;
            }
            if (older.objects[slots[s]].node == node) break;  // the first object with a node wins
        }
    }
    used.assign(count, 0);
    auto find = [&](uint32_t node) -> int {
        for (uint32_t s = home_slot(node, mask); slots[s] >= 0; s = (s + 1) & mask)
            if (older.objects[slots[s]].node == node) return slots[s];
        return -1;
    };

    const ObjectTest test{*this};
    for (std::size_t j = 0; j < newer.objects.size(); ++j) {
        const SceneObject& p = newer.objects[j];
        int i = find(p.node);
        bool stepped = false;
        if (i >= 0 && older.objects[i].serial != p.serial) {
            const SceneObject& q = older.objects[i];
            // The same node with another serial is normally a different object. It still pairs
            // when the serial is exactly one higher and just the model_low within the same set
            // changed; otherwise the new one appears and the old one vanishes.
            stepped = q.model_set == p.model_set && q.model_low != p.model_low && p.serial == q.serial + 1 &&
                      q.node_18 == p.node_18;
            if (!stepped) i = -1;
        }
        const int jn = static_cast<int>(j);
        if (i < 0) {
            ++report.appeared;
            const bool late_only = p.node >= 0xC0000000u || p.marker != 0;
            // In the first half a new object is shown early only with hold_vanished, and not if it
            // is marked late_only.
            if (t >= 0.5f || (!late_only && hold_vanished))
                emit(p, mat_concat(newer.camera.view, p.world), ObjectKind::appeared, ObjectReason::none, -1, jn,
                     false, out);
            continue;
        }
        const SceneObject& q = older.objects[i];
        // Set before the test, so that a pair refused below is not emitted again as vanished.
        used[i] = 1;
        // Blending relative to the camera keeps an object that moves along with it steady on
        // screen.
        const Mat34 mo = mat_concat(older.camera.view, q.world);
        const Mat34 mn = mat_concat(newer.camera.view, p.world);
        const float move = distance(mo, mn);
        TransformBasis bo, bn;
        const ObjectReason reason = test(q, p, mo, mn, move, bo, bn);
        // A refused pair shows the nearer capture's object where that capture's camera saw it. The
        // bases may be unset here and must not be used.
        if (reason != ObjectReason::none) {
            ++report.object_cuts;
            if (t < 0.5f)
                emit(q, mo, ObjectKind::older_only, reason, i, jn, false, out);
            else
                emit(p, mn, ObjectKind::newer_only, reason, i, jn, false, out);
            continue;
        }
        ++(stepped ? report.kept_stepped : report.kept_same);
        report.max_object_move = std::max(report.max_object_move, move);
        const SceneObject& source = stepped && t < 0.5f ? q : p;
        // If either side is scaled the blend is marked scaled, as its matrix carries part of that
        // scale.
        emit(source, mat_interpolate(mo, bo, mn, bn, t), stepped ? ObjectKind::stepped : ObjectKind::same, ObjectReason::none,
             i, jn, q.scaled != 0 || p.scaled != 0, out);
        SceneObject& e = out.objects.back();
        e.node_02 = blend::rounded_i16(q.node_02, p.node_02, t);
        e.node_0e = blend::rounded_i16(q.node_0e, p.node_0e, t);
        e.node_08 = blend::color(q.node_08, p.node_08, t);
        blend::floats(e.scale, q.scale, p.scale, 3, t);
        blend::floats_in_bytes(e.color, q.color, p.color, 4, t);
        if (p.prev_part != 0) blend_part_across(q, p, t, e);
    }

    for (std::size_t i = 0; i < count; ++i) {
        if (used[i]) continue;
        const SceneObject& q = older.objects[i];
        ++report.vanished;
        const uint64_t key = uint64_t{q.node} | uint64_t{q.serial} << 32;
        // The key is built as in `taken_objects`. In the second half a held object is left out
        // once the gore tracker has taken its death over, or the body would be drawn along with
        // what replaces it.
        if (t < 0.5f || (hold_vanished && !newer.gore.takes_object(key)))
            emit(q, mat_concat(older.camera.view, q.world), ObjectKind::vanished, ObjectReason::none,
                 static_cast<int>(i), -1, false, out);
    }
}

}  // namespace qel::scene
