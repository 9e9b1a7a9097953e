// SceneInterpolator: the scene as it stands at a factor t between two
// consecutive captures (t = 0 the older, t = 1 the newer), for pictures
// shown between the game's frames. It first decides whether the pair may be
// blended at all (cut_reasons: level or game state changes, camera jumps and
// turns, missing cameras, gaps in the capture sequence); a cut pair gives
// the nearer capture whole. Otherwise objects are matched by guest node
// (with tracking serials), and each pair is blended only when its move,
// turn, mirroring and scale change allow it; unmatched objects, sprites,
// polygons and particles appear or vanish at the half-way point, or stay
// over the whole interval where that looks better.
//
// One interpolator serves one thread (its scene driver's); the inputs must
// not change during a call. Its only state across calls is the camera
// history of cut_reasons and the capacity of its scratch vectors, so a
// scene of steady size is blended without allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/interpolation/key_shapes.h"
#include "runtime/scene/interpolation/transform_blend.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene {

// Cut flags: why a pair is not blended as a whole.
enum CutFlag : uint32_t {
    kCutLevelChanged = 0x001,         // level number differs
    kCutLevelRecordChanged = 0x002,   // the level block's word_bc differs
    kCutGameStateChanged = 0x004,     // game_state differs
    kCutCameraScaleChanged = 0x008,   // camera params_a[7] changed relatively by more than the tolerance
    kCutCameraParamsChanged = 0x010,  // camera params_b[2..5] or params_c differ
    kCutCameraJump = 0x020,           // the camera jumped (see cut_reasons)
    kCutCameraTurned = 0x040,         // the camera turned more than camera_turn_max
    kCutStateCut = 0x080,             // the game's state word asks for it, or its tick jumped
    kCutCameraMissing = 0x100,        // no camera in either capture
    kCutCaptureGap = 0x200,           // the sequence numbers are not consecutive
};

enum class ObjectKind : uint8_t { same = 0, stepped = 1, vanished = 2, appeared = 3, older_only = 4, newer_only = 5 };
enum class ObjectReason : uint8_t { none = 0, jumped = 1, turned = 2, rescaled = 3, mirrored = 4 };

// Where one output object came from; indices are -1 when there is none.
struct ObjectInterpInfo {
    ObjectKind kind = ObjectKind::same;
    ObjectReason reason = ObjectReason::none;
    int16_t older = -1;
    int16_t newer = -1;
};
static_assert(sizeof(ObjectInterpInfo) == 6);

struct InterpolationReport {
    uint32_t cut = 0;
    uint32_t kept_same = 0;
    uint32_t kept_stepped = 0;
    uint32_t vanished = 0;
    uint32_t appeared = 0;
    uint32_t object_cuts = 0;
    uint32_t particles_current = 0;
    uint32_t particles_lingering = 0;
    uint32_t particles_unborn = 0;
    float camera_move = 0;
    float camera_turn = 0;
    float max_object_move = 0;
};

class SceneInterpolator {
public:
    // Tuning: 11 floats then 2 bools, in this order, so that the owner can
    // copy them in one block before each call.
    float camera_scale_tolerance = 0.005f;
    float camera_move_min = 20.0f;
    float camera_move_ratio = 4.0f;
    float camera_move_jump = 200.0f;
    float camera_turn_max = 25.0f;
    float object_move_min = 20.0f;
    float object_move_per_size = 4.0f;
    float object_move_ratio = 4.0f;
    float object_turn_max = 120.0f;
    float object_scale_ratio = 2.0f;
    float state_cut_level = 0.2f;
    bool hold_vanished = true;
    bool require_consecutive = false;

    // One record per object of the last output, in the order of its objects.
    std::vector<ObjectInterpInfo> info;

    // Fills `out` (a frame distinct from both inputs, reused between calls).
    InterpolationReport interpolate(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out);
    // The cut flags of a pair, with the camera's move and turn when asked
    // for; updates the camera history.
    uint32_t cut_reasons(const SceneFrame& older, const SceneFrame& newer, float* move = nullptr,
                         float* turn = nullptr);

    // Scratch: the open-addressing table of the older capture's objects, and
    // which older objects found a partner.
    std::vector<int32_t> slots;
    std::vector<uint8_t> used;

    // Camera history: the last pair seen and its camera move, and the move of
    // the pair before it when that one led straight into the last (-1: unknown).
    uint64_t last_older_seq = 0;
    uint64_t last_newer_seq = 0;
    float last_camera_move = -1.0f;
    float previous_camera_move = -1.0f;

private:
    void copy_whole(const SceneFrame& from, bool older, SceneFrame& out);
    void blend_objects(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out,
                       InterpolationReport& report);
    void emit(const SceneObject& source, const Mat34& camera_space, ObjectKind kind, ObjectReason reason, int older,
              int newer, bool force_scaled, SceneFrame& out);
};

// The tuning block the owner copies: from camera_scale_tolerance up to and
// including require_consecutive.
constexpr std::size_t kInterpolatorTuningBytes = 11 * sizeof(float) + 2 * sizeof(bool);

}  // namespace qel::scene
