// The plug points the renderer serves itself from the subsystems it links:
// the effect runtime (its frame, decals, particles, particle mask and pass
// stamps) and the gore drawing. The calls it does not serve keep the absent defaults.
#pragma once

#include "runtime/renderer/core/frame_plugs.h"
#include "runtime/renderer/core/scene_renderer.h"

namespace qel::scene_render {

class CorePlugs : public FramePlugs {
public:
    explicit CorePlugs(SceneRenderer::Impl& r) : r_(r) {}

    void fx_begin_frame(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) override;
    void fx_decals() override;
    void fx_particles() override;
    void fx_particle_mask(const OutputTargets& out) override;
    void fx_resolve_stamps() override;
    void draw_gore() override;

private:
    SceneRenderer::Impl& r_;
};

}  // namespace qel::scene_render
