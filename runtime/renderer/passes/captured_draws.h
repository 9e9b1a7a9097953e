// The captured polygon and particle passes: the frame's flat polygons become
// view-space triangle fans (one draw each) and its particle systems one
// screen-space triangle per particle (one draw per system, except for the
// smoke and exact 5-6-5 paths), written into the frame's vertex ring and
// recorded through the draw submission. Particles carry their previous
// screen position for motion vectors; smoke on the arcade-grid smoke target
// is batched so that no draw holds two overlapping triangles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/renderer/frame/audit_log.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/passes/draw_submission.h"
#include "runtime/renderer/passes/particle_history.h"
#include "runtime/renderer/passes/vertex_ring.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// One rectangle of the arcade-grid smoke target (left, top, front, right,
// bottom, back), as the copy into the smoke source takes it.
struct SmokeBox {
    std::uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
    bool operator==(const SmokeBox&) const = default;
};

struct ParticleProfile {
    int element = 0;
    float energy = 0;
    float seed = 0;
    float motion = 0;
};

// A draw that the effect mask replays after the delivery.
struct MaskDraw {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t texture = 0xFFFFFFFFu;
    DrawStateA state;
    DrawConstants constants;
};

// What the passes use of the renderer and of the subsystems drawn with
// them; the defaults stand for subsystems that are not present.
class CapturedDrawServices {
public:
    virtual ~CapturedDrawServices() = default;
    // The cached texture of an id (the texture cache's fallback when not ready).
    virtual Tex texture(std::uint32_t id) = 0;
    // The audit log's name of a texture id.
    virtual const char* texture_name(std::uint32_t) { return "-"; }
    // The special-effects engine's gain of one draw; false: none.
    virtual bool spfx_gain(std::uint32_t, std::uint32_t, std::uint32_t, float*, float*, float*) { return false; }
    virtual ParticleProfile particle_profile(const scene::ParticleSystem&, std::span<const scene::Particle>,
                                             std::uint8_t, std::uint8_t) {
        return {};
    }
    // The arcade-grid smoke pass: open, copy rectangles into the smoke
    // source, pick the source view (the second without a depth test), close.
    virtual void smoke_lo_begin(const ViewState&) {}
    virtual void smoke_lo_copy(std::span<const SmokeBox>) {}
    virtual void smoke_lo_source(bool /*no_depth_test*/) {}
    virtual void smoke_lo_end() {}
    // The full-resolution smoke target: bind it with the scene depth, clear
    // it and set the smoke view (begin); clear the view, resolve into the
    // scene and rebind the scene targets (end).
    virtual void smoke_full_begin() {}
    virtual void smoke_full_end() {}
};

struct CapturedDrawOptions {
    bool exact565 = false;
    bool depth_bias = true;
    bool captured_particles = true;
    int particles = 1;             // the particles enhancement level
    int smoke_grid = 0;            // 1 full-resolution smoke, 2 arcade-grid smoke, else ordinary
    bool particle_state_flag = false;  // forces depth writes on particle draws
    bool special_effects = false;
    bool mask_recording = false;
    std::uint32_t smoke_width = 512;   // the arcade-grid smoke target in arcade pixels
    std::uint32_t smoke_height = 384;
};

struct CapturedDrawInput {
    const scene::SceneFrame* frame = nullptr;
    const scene::SceneFrame* previous = nullptr;  // null: no previous frame
    const ViewState* view = nullptr;
    const ViewState* previous_view = nullptr;     // null: the current view
    scene::GuestRam ram;                          // base null: nothing read
    bool fog_on = false;
};

struct CapturedDrawCounters {
    std::uint32_t polys = 0;
    std::uint32_t particles = 0;  // triangles
    std::uint32_t smoke_draws = 0;
    std::uint32_t destination_copies = 0;
    std::uint32_t upload_overflows = 0;  // also the frame's dyn_dropped
};

class CapturedDraws {
public:
    CapturedDraws(DrawSubmitter& submitter, DrawSink& sink, VertexRing& ring, CapturedDrawServices& services,
                  CapturedDrawOptions options)
        : submitter_(submitter), sink_(sink), ring_(ring), services_(services), options_(options) {}

    // Both passes, polygons first; `audit` may be null or off.
    void draw_polygons(const CapturedDrawInput& in, AuditLog* audit);
    void draw_particles(const CapturedDrawInput& in, AuditLog* audit);

    // Mask recording follows the frame's targets: on while a mask target is given.
    void set_mask_recording(bool on) { options_.mask_recording = on; }
    bool mask_recording() const { return options_.mask_recording; }

    CapturedDrawCounters counters;
    std::vector<MaskDraw> mask_draws;  // filled while mask recording is on

private:
    void bind_ring();
    void copy_destination();
    // Draws one system's triangles on the arcade-grid smoke target; false
    // when a submission failed (the pass ends).
    bool draw_smoke_lo(const DrawStateA& state, const DrawConstants& cb, const Tex& tex,
                       const SceneVertex* vertices, std::uint32_t first, std::uint32_t count, const ViewState& view);
    bool flush_smoke(const DrawStateA& state, const DrawConstants& cb, const Tex& tex);

    DrawSubmitter& submitter_;
    DrawSink& sink_;
    VertexRing& ring_;
    CapturedDrawServices& services_;
    CapturedDrawOptions options_;
    ParticleHistory history_;
    bool smoke_open_ = false;
    std::vector<SmokeBox> smoke_boxes_;
    struct Range {
        std::uint32_t first, count;
    };
    std::vector<Range> smoke_ranges_;
    std::vector<std::uint64_t> smoke_cells_;
};

}  // namespace qel::scene_render
