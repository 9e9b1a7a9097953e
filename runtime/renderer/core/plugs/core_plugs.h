// The plug points the renderer serves itself from the subsystems it links
// (surfaces, effects, gore drawing, ray-traced lighting, atmosphere, ...);
// each subsystem's calls live in its own folder's plugs/. The calls
// it does not serve keep the absent defaults.
#pragma once

#include <memory>

#include "runtime/renderer/core/frame_plugs.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/hub/plugs/hub_plug.h"

namespace qel::scene_render {

class WorldSoundPlug;
struct FxDrawableStore;

class CorePlugs : public FramePlugs {
public:
    explicit CorePlugs(SceneRenderer::Impl& r);
    ~CorePlugs() override;

    // The surfaces (surfaces/plugs/surfaces_plug.cpp).
    void character_begin_frame(const scene::GuestRam& ram) override;
    bool ripple_execute() override;
    // The effect runtime (effects/remade_game_effects/plugs/effects_plug.cpp).
    void fx_begin_frame(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) override;
    void fx_decals() override;
    void fx_particles() override;
    void fx_particle_mask(const OutputTargets& out) override;
    void fx_resolve_stamps() override;
    // The gore drawing (effects/remade_game_effects/gore/plugs/gore_plug.cpp).
    void draw_gore() override;
    void rt_apply() override;

    void sky_begin_frame() override;
    bool sky_present() const override;
    void sky_prepare(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view, float jitter_x,
                     float jitter_y) override;
    bool sky_aerial_pending() const override;
    void sky_aerial_apply() override;
    void sky_end_frame() override;
    void living_fog_screen_space() override;
    void bloom_pass() override;
    // Auto exposure (atmosphere/plugs/exposure_plug.cpp).
    bool exposure_apply() override;
    void exposure_read() override;
    // The world-sound scan (core/plugs/world_sound_plug.cpp).
    void world_sound_scan(const scene::GuestRam& ram, const scene::SceneFrame& frame) override;
    void configure_world_sound();
    void slime_frame_begin(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) override;
    // The pickup effects (effects/remade_game_effects/pickups/plugs/pickups_plug.cpp).
    void pfx_draw() override;
    void pfx_mask(const OutputTargets& out) override;
    void pickup_fx_end_frame() override;
    void pfx_read() override;
    // The special effects engine (effects/special_fx/plugs/spfx_plug.cpp).
    void spfx_stage(EffectStage stage) override;
    void spfx_mask(const OutputTargets& out) override;
    void spfx_end_frame(int slot) override;
    void spfx_read() override;
    // The realm hub's scenery (hub/plugs/hub_plug.cpp).
    void realm_hub_pass(std::uint32_t layers) override;
    void configure_hub(const Environment& environment);
    const HubPlugState& hub() const { return hub_; }

private:
    friend class WorldSoundPlug;
    SceneRenderer::Impl& r_;
    HubPlugState hub_;
    std::unique_ptr<WorldSoundPlug> world_sound_;
    // The effect scan's drawables, kept from frame to frame for their room
    // (made, and its deleter taken, where the effect plugs are).
    std::shared_ptr<FxDrawableStore> fx_drawables_;
};

}  // namespace qel::scene_render
