// SceneDriver: between the game's captures (one per game frame, about 60.39
// per second) and the presenter's pictures. It keeps the three newest
// captures, picks the capture or the pair of captures for a requested display
// time, blends a pair with the scene interpolator, probes each new pair for a
// cut, reports discontinuities, pairs each picture's objects with the
// previous picture's, runs the title camera and hands the picture to the
// renderer. Times are in game frames (the board's vertical refresh).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/renderer/driver/object_pairing.h"
#include "runtime/renderer/driver/title_camera.h"
#include "runtime/renderer/frame/frame_info.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/interpolation/scene_interpolator.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

constexpr double kGameFramesPerSecond = 60.3864734;

// The interpolator's tuning block as the driver copies it before every use.
struct InterpolatorTuning {
    float values[11] = {0.005f, 20, 4, 200, 25, 20, 4, 4, 120, 2, 0.2f};
    bool hold_vanished = true;
    bool require_consecutive = false;   // always set on use
    uint8_t reserved[2] = {};
};

struct DriverOptions {
    uint8_t interpolate = 1;
    uint8_t reserved_1[3] = {};
    float delay = 0;                // game frames; 0 or less: adaptive
    uint32_t max_gap = 6;
    uint8_t wide = 0;
    uint8_t reserved_13[3] = {};
    float aspect = 1.3333334f;
    float cull_margin = 1.15f;
    uint8_t fill_band = 0;
    uint8_t reserved_25[3] = {};
    int32_t draw_distance = 0;
    float rt_world_radius = 0;
    uint32_t rt_world_budget = 1536;
    uint8_t retime = 1;
    uint8_t hold = 0;
    uint8_t reserved_42[2] = {};
    InterpolatorTuning interp_tuning;
};
static_assert(sizeof(DriverOptions) == 23 * 4);

// The renderer as the driver sees it. The renderer derives a frame's view from
// its camera block, draws a picture (into the targets its owner bound for this
// presentation) and takes the title camera's weight.
class DriverRenderer {
public:
    virtual ~DriverRenderer() = default;
    virtual ViewState view_of(const scene::SceneFrame& frame) const = 0;
    virtual void render(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view,
                        const scene::SceneFrame* prev, const ViewState* prev_view,
                        const std::vector<int32_t>* partners, FrameInfo* info) = 0;
    virtual void set_title_finish(float weight) = 0;
    virtual float game_width() const = 0;
    virtual int special_fx_level() const { return 0; }
    // The ray-traced world's history breaks at a discontinuity.
    virtual void rt_world_gap() {}
};

// The driver's plug points for the subsystems that build on it: the
// ray-traced world's collection from each submitted frame, and the hit
// reactions held across pictures. Each does nothing until its subsystem
// provides it.
class DriverEffects {
public:
    virtual ~DriverEffects() = default;
    // `ram` is the submission's guest memory, null when it came without.
    virtual void collect_rt_world(const scene::GuestRam* /*ram*/, scene::SceneFrame& /*frame*/, float /*radius*/,
                                  uint32_t /*budget*/, float /*aspect*/) {}
    // Once per picture, on the driver's own copy of the frame about to be
    // drawn (with its guest memory and view), before the title camera.
    virtual void apply_hit_reactions(const scene::GuestRam& /*ram*/, scene::SceneFrame& /*frame*/,
                                     const ViewState& /*view*/, bool /*special_fx*/) {}
    virtual void clear_hit_reactions() {}
};

struct DisplayedFrame {
    uint8_t kind = 0;       // 0 nothing, 1 a stored capture as captured, 2 interpolated
    uint8_t fallback = 0;
    uint8_t reset = 0;
    uint8_t fresh = 0;
    uint8_t repeat = 0;
    float t = 1.0f;
    uint64_t token_a = 0;
    uint64_t token_b = 0;
    uint32_t flags = 0;
    double time = 0;
    double latency = 0;
    uint32_t objects = 0;
    int32_t matched = 0;
    FrameInfo info;
};

struct DriverStats {
    uint64_t submissions = 0;
    uint64_t discontinuities = 0;
    uint64_t probes = 0;
    uint64_t cut_pairs = 0;
    uint64_t cut_flag[10] = {};
    uint64_t probe_same = 0;
    uint64_t probe_stepped = 0;
    uint64_t probe_vanished = 0;
    uint64_t probe_appeared = 0;
    uint64_t advances = 0;
    uint64_t empty_advances = 0;
    uint64_t late_targets = 0;
    uint64_t interpolated = 0;
    uint64_t interpolated_buckets[10] = {};
    uint64_t not_interpolated = 0;
    uint64_t held = 0;
    uint64_t single = 0;
    uint64_t repeats = 0;
    uint64_t fresh = 0;
};

using DisplayCallback = void (*)(void* context, uint64_t token_a, uint64_t token_b);

class SceneDriver {
public:
    SceneDriver(DriverRenderer* renderer, const DriverOptions& options);

    void reset();
    void submit(const scene::SceneFrame& frame, uint64_t token, uint32_t tick, uint32_t restart,
                const scene::GuestRam* ram, uint32_t corrected_tick);
    // The frame to display at `time`, or null when nothing is stored.
    const scene::SceneFrame* advance(double time, DisplayedFrame& out);
    // advance, then the title camera and render; false when nothing was drawn.
    bool present(double time, const scene::GuestRam& ram, DisplayedFrame& out);

    void set_display_callback(DisplayCallback callback, void* context) {
        callback_ = callback;
        callback_context_ = context;
    }

    // The later subsystems' plug points (not owned; null: none).
    void set_effects(DriverEffects* effects) { effects_ = effects; }

    TitleCamera& title_camera() { return title_; }
    const DriverStats& stats() const { return stats_; }
    const DriverOptions& options() const { return options_; }
    uint32_t stored() const { return count_; }
    double time_offset() const { return time_offset_; }
    const std::vector<double>& pending_cuts() const { return pending_cuts_; }
    const scene::SceneFrame& displayed() const { return displayed_; }
    const ViewState& displayed_view() const { return displayed_view_; }
    const std::vector<int32_t>& partners() const { return partners_; }

private:
    struct Slot {
        scene::SceneFrame frame;
        uint64_t token = 0;
        uint32_t tick = 0;
        double time = 0;
    };

    void evaluate_pair();
    void select_objects(Slot& slot, const scene::GuestRam* ram);
    void copy_tuning(scene::SceneInterpolator& interp) const;
    void show_captured(const Slot& slot, DisplayedFrame& out);
    void show_pair(const Slot& a, const Slot& b, float t, double shown, uint32_t pair_flags, DisplayedFrame& out);
    void finish_picture(DisplayedFrame& out, bool from_pair, float pair_t);
    Slot& slot_back(uint32_t back) { return slots_[(head_ + 3 - back) % 3]; }

    DriverOptions options_;
    DriverRenderer* renderer_;
    DriverEffects* effects_ = nullptr;
    DisplayCallback callback_ = nullptr;
    void* callback_context_ = nullptr;
    double time_offset_ = 0;
    Slot slots_[3];
    uint32_t head_ = 0;
    uint32_t count_ = 0;
    bool reset_pending_ = false;
    uint32_t newest_pair_flags_ = 0;
    uint32_t older_pair_flags_ = 0;
    std::vector<double> pending_cuts_;
    scene::SceneInterpolator display_interp_;
    scene::SceneInterpolator probe_interp_;
    TitleCamera title_;
    scene::SceneFrame displayed_;
    scene::SceneFrame previous_;
    scene::SceneFrame probe_;
    ViewState displayed_view_;
    ViewState previous_view_;
    std::vector<ObjectOrigin> origins_;
    std::vector<ObjectOrigin> previous_origins_;
    std::vector<int32_t> partners_;
    bool displayed_valid_ = false;
    bool have_previous_ = false;
    bool last_unpaired_ = false;
    double last_shown_ = -1.0e300;
    uint8_t last_kind_ = 0;
    uint64_t last_token_a_ = 0;
    uint64_t last_token_b_ = 0;
    float last_t_ = -1.0f;
    DriverStats stats_;
};

}  // namespace qel::scene_render
