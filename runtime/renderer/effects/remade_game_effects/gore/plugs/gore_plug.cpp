// The gore drawing in the frame: the gore pass over the frame's gore state,
// its vertices in the frame's upload vertex ring, each step submitted with
// its draw state and the gore atlas (installed once under its key), the
// streak and glow steps also recorded for the effect mask; with
// QEL_GORE_PERF the every-30th-call timing line.
#include <chrono>
#include <cstdio>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace {

// Both the current and the previous view go through here, so the two sets of screen positions
// share one convention.
effects::GoreView gore_view(const ViewState& v) {
    effects::GoreView g;
    g.view = v.view;
    for (int a = 0; a < 3; ++a) g.camera[a] = v.camera[std::size_t(9 + a)];
    g.xscale = v.x_scale;
    g.yscale = v.y_scale;
    g.xcenter = v.x_centre;
    g.ycenter = v.y_centre;
    return g;
}

// The draw state and constants of a step.
void step_state(effects::GoreStep step, DrawStateA& state, DrawConstants& cb) {
    const effects::GoreStepState& s = effects::gore_step_state(step);
    // particle_state fills the whole state first; the assignments below then override its blend,
    // fog and depth fields, so they must come after it.
    state = particle_state(0, s.glide_flags);
    state.blend_src = s.src_blend;
    state.blend_dst = s.dst_blend;
    state.fog = s.fog ? 1 : 0;
    state.depth_test = s.depth_test ? 1 : 0;
    state.depth_write = s.depth_write ? 1 : 0;
    // The constants are reset before the flags are set, so nothing from an earlier use of cb
    // reaches the step.
    cb = DrawConstants{};
    cb.flags = s.cb_flags;
}

// Connects the pass to the frame's vertex ring and submitter. It holds a reference to the renderer
// and lives only for one draw_gore call.
class RingGoreTarget final : public effects::GoreDrawTarget {
public:
    RingGoreTarget(SceneRenderer::Impl& r, bool mask) : r_(r), mask_(mask) {}

    effects::GoreVertex* reserve(std::uint32_t count, std::uint32_t& first) override {
        // An empty request is no overflow, so it returns before the dropped counter.
        if (count == 0) return nullptr;
        SceneVertex* v = r_.ring.reserve(count);
        if (v == nullptr) {
            ++r_.stats.dyn_dropped;
            return nullptr;
        }
        // The index is read before the commit claims the vertices, so it names the first vertex of
        // this reservation.
        first = r_.ring.next_vertex();
        r_.ring.commit(count);
        // The pass writes through the cast pointer with GoreVertex strides, so both vertex types
        // must have the same size.
        static_assert(sizeof(effects::GoreVertex) == sizeof(SceneVertex));
        return reinterpret_cast<effects::GoreVertex*>(v);
    }
    bool draw(effects::GoreStep step, std::uint32_t first, std::uint32_t count) override {
        DrawStateA state;
        DrawConstants cb;
        step_state(step, state, cb);
        r_.sink->bind_upload_vertices();
        Tex scratch;
        const Tex* atlas = r_.resources->textures().texture_ref(r_.request->ram, effects::kGoreAtlasKey, scratch, true);
        // The gore draws as an overlay: it writes no target beside the colour.
        RequestModes overlay;
        overlay.overlay = true;
        // A refused submit records no draw, and false tells the pass that this step did not reach
        // the screen.
        if (!r_.submitter->submit(state, cb, atlas, nullptr, false, r_.fog_on, overlay)) return false;
        r_.sink->draw(first, count);
        return true;
    }
    void ensure_atlas() override {
        TextureCache& cache = r_.resources->textures();
        // Once the key is registered, later frames stop here, so the atlas texels are built only
        // until an upload succeeds.
        if (cache.has_world(effects::kGoreAtlasKey)) return;
        const auto texels = effects::gore_texture_atlas();
        const Tex t = cache.upload(texels.data(), effects::kGoreAtlasWidth, effects::kGoreAtlasHeight, 192, false, false, {});
        if (t.valid) cache.set_world(effects::kGoreAtlasKey, t);  // else tried again next frame
    }
    void mask(effects::GoreStep step, std::uint32_t first, std::uint32_t count) override {
        if (!mask_) return;
        MaskDraw m;
        m.first_vertex = first;
        m.vertex_count = count;
        m.texture = effects::kGoreAtlasKey;
        // The record rebuilds the same state as draw and refers to the vertices by range, so no
        // vertex data is copied for the mask.
        step_state(step, m.state, m.constants);
        r_.captured->mask_draws.push_back(m);
    }

private:
    SceneRenderer::Impl& r_;
    bool mask_;
};

}  // namespace

void CorePlugs::draw_gore() {
    if (r_.request == nullptr || r_.request->gore.state == nullptr) return;
    const FrameRequest& req = *r_.request;
    const gore::GoreState& state = *req.gore.state;
    effects::GoreFrameInput in;
    in.gore = &state;
    in.time = req.values.time;
    in.dt = req.gore.dt;
    in.near = req.view.near_value;
    in.view = gore_view(req.view);
    // Without a previous view the current one stands in, so a point that has not moved gets equal
    // current and previous screen positions.
    in.previous = gore_view(req.previous_view != nullptr ? *req.previous_view : req.view);
    effects::GoreOptions o;
    o.gore_level = req.gore.level;
    o.enhancements = req.gore.enhancements;
    o.exact565 = r_.options.exact565 != 0;
    // The chain tests fx and its GPU object before asking for decals, since either can be absent.
    o.decals_take_marks = r_.options.decals != 0 && r_.fx && r_.fx->gpu && r_.fx->gpu->decals();
    o.mask_target = r_.captured->mask_recording();
    o.game_width = r_.levels.game_width;
    o.load_scale = r_.stats.sample_scale;
    // The pass keeps a reference to in but copies the options, so in must outlive it.
    effects::GorePass pass(in, o);
    // Leaving before the timer starts keeps its begin and end paired on frames without gore.
    if (!pass.gates().runs) return;
    const bool perf = effects::gore_perf_enabled();
    const auto start = perf ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    RingGoreTarget target(r_, o.mask_target);
    // The timer has two slots, so only the low bit of the frame slot counts: frame slot 3 uses
    // timer slot 1.
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    r_.gore_timer.begin(*r_.list, slot);
    const effects::GorePassStats st = pass.run(target);
    r_.gore_timer.end(*r_.list, slot);
    // The target binds its vertices directly on the sink, so the submitter's record of current
    // bindings can no longer be relied on by the draws that follow.
    r_.submitter->invalidate_bindings();
    if (perf) {
        // process-wide: the gore's performance report, written for the process
        static effects::GorePerfReport report;
        // This is CPU time spent recording the pass, including the timer calls; the GPU's own time
        // goes through gore_timer.
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        if (const auto line = report.count(static_cast<long long>(us), st, state)) std::fputs(line->c_str(), stderr);
    }
}

}  // namespace qel::scene_render
