// The scans before the object pass in the renderer's frame: the scan order
// of the renderer's rules run over the renderer's own subsystems. Early in
// the frame the event trackers run with the effect runtime's clock, then the
// effect frame; after the sky is prepared the pickup items, the special
// effects' load shedding and scan, the broken barrels, the prop library and
// the ray-traced world's prepass.
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/pre_pass_scans.h"

namespace qel::scene_render {

namespace {

// Forwards each service the scan rules ask for to the matching renderer subsystem. It keeps only
// references, so it is built on the stack for one call and must not outlive the renderer or the
// view. Most methods use their subsystem without a null check, so the enabled queries have to be
// asked first.
class RendererPrePass final : public rules::PrePassServices {
public:
    RendererPrePass(SceneRenderer::Impl& r, const ViewState& view) : r_(r), view_(view) {}

    void update_trackers(const scene::GuestRam& ram, const scene::SceneFrame& frame, float time,
                         bool enabled) override {
        // The request's mode word wins; the captured state serves when no request is set.
        const std::uint32_t mode = r_.request != nullptr ? r_.request->values.game_mode : frame.state.game_state;
        r_.effect_trackers.update(ram, frame, mode, scene::camera_target(frame, view_.camera), time, enabled);
    }
    void fx_begin_frame(const scene::GuestRam& ram, const scene::SceneFrame& frame) override {
        r_.plugs->fx_begin_frame(ram, frame, view_);
    }

    bool pickups_enabled() const override { return r_.pickups != nullptr; }
    // The result tells whether the scan found at least one item, not whether it ran.
    bool pickup_scan(const scene::GuestRam& ram) override {
        r_.pickups->items.scan(ram);
        return !r_.pickups->items.items().empty();
    }
    int pickup_item_of(const scene::SceneObject& o) const override { return r_.pickups->items.item_of(o); }
    void pickup_gather(const scene::SceneObject& o, const scene::Mesh& mesh, std::size_t index) override {
        // The index is narrowed to 16 bits, so object indices must stay below 65536.
        r_.pickups->items.gather(o, mesh, static_cast<std::uint16_t>(index));
    }
    void set_pickup_scanned(bool scanned) override { r_.pickups->scanned = scanned; }

    // All three parts are tested because the pressure calls below reach straight through to the
    // core.
    bool special_effects_enabled() const override { return r_.spfx && r_.spfx->ready && r_.spfx->core; }
    float special_effects_override() const override { return r_.spfx->core->forced_pressure(); }
    void set_special_effects_shed(float shed) override { r_.spfx->core->set_pressure(shed); }
    void spfx_scan(const scene::GuestRam& ram, const scene::SceneFrame& frame, float, float) override {
        // The scan takes the frame's jitter from the renderer itself.
        r_.spfx_scan(ram, frame, view_);
    }
    void scan_broken_wood_barrels(const scene::GuestRam& ram, float) override { r_.barrel_scan(ram); }

    // The prop methods rely on late_scans, which sets in.props only when the library exists.
    void prop_scan_items(const scene::GuestRam& ram, float time) override { r_.prop_library->scan_items(ram, time); }
    bool prop_find(const scene::SceneObject& o) const override { return r_.prop_library->find(o) != nullptr; }
    void prop_gather(const scene::SceneObject& o, const scene::Mesh& mesh) override { r_.prop_library->gather(o, mesh); }
    void prop_note(const scene::SceneObject& o, const scene::Mesh& mesh) override { r_.prop_library->note(o, mesh); }
    void prop_finish() override { r_.prop_library->finish(); }

    void rt_world_prepass(const scene::SceneFrame& frame) override {
        // Timed as "host_world" while the lighting's profile is on.
        if (!r_.rt_lighting) return;
        // The timer has to be a named local: it then lives until the function ends and spans the
        // prepass, where a temporary would stop at once.
        const rt::RtLighting::HostTimer timer(*r_.rt_lighting, "host_world");
        r_.rt_world_prepass(frame, view_);
    }

private:
    SceneRenderer::Impl& r_;
    const ViewState& view_;
};

}  // namespace

// Without a request or frame the target is the origin, so a caller cannot tell that case from a
// real target at zero.
std::array<float, 3> SceneRenderer::Impl::frame_camera_target() const {
    if (request == nullptr || request->frame == nullptr) return {};
    return scene::camera_target(*request->frame, request->view.camera);
}

void SceneRenderer::Impl::effect_tracker_scans(const FrameRequest& req, const ViewState& view) {
    RendererPrePass pre(*this, view);
    // Without an effect runtime the trackers get frame count 0 and no test step, leaving the
    // request's time as their clock input.
    const std::uint32_t effect_frames = fx ? fx->frame.frame_counter : 0;
    const float test_step = fx ? fx->options.test_step : 0.0f;
    rules::run_effect_trackers(pre, req.ram, *req.frame, req.values.time, effect_frames, test_step,
                               options.effects != 0, options.exact565 != 0);
}

void SceneRenderer::Impl::late_scans(const FrameRequest& req, const ViewState& view) {
    // Moves the last substitute time into the previous one and stores the new time. It belongs
    // here once per frame: a second call would make both times equal and lose the step between
    // frames.
    substitutes_begin_frame();
    RendererPrePass pre(*this, view);
    rules::LateScanInputs in;
    in.ram = &req.ram;
    in.frame = req.frame;
    in.frame_time = req.values.time;
    in.exact565 = options.exact565 != 0;
    in.adaptive_samples = options.adaptive_samples;
    in.adaptive_scale = sample_scale;
    in.jitter[0] = frame_jitter[0];
    in.jitter[1] = frame_jitter[1];
    // Props need the switch, a loaded library and readable guest RAM together; if one is missing
    // the rules are told there are none.
    in.props = props_on && prop_library && req.ram.base != nullptr;
    in.props_log = prop_log_level;
    in.rt_active = rt_active;
    in.rt_world = levels.rt_world;
    in.frame_has_rt_world = req.frame->rt_world != nullptr;
    // Meshes are looked up through this callback against the request's RAM. It holds the request
    // by reference and uses object_services unchecked, so both must be valid while the scans run.
    rules::run_late_scans(pre, in, [this, &req](const scene::SceneObject& o) {
        return object_services->mesh_of(req.ram, o);
    });
}

}  // namespace qel::scene_render
