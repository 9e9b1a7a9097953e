// The frame's dynamic lights as the renderer knows its draws: each drawn
// object's draw state, GPU mesh runs and held-item tip, the polygons' and
// particle systems' textures, and the texture names behind the luminous,
// beacon and effect-class tests. The lighting library gathers from these.
#pragma once

#include <memory>
#include <vector>

#include "runtime/renderer/core/texture_facts.h"
#include "runtime/renderer/lighting/dynamic_lights.h"
#include "runtime/renderer/rules/held_items.h"
#include "runtime/rt/params.h"

namespace qel::effects {
class EffectTrackers;
}  // namespace qel::effects

namespace qel::scene_render {

struct FrameRequest;
class TextureCache;
struct Tex;
class ObjectPassServices;

class FrameLights final : public DynamicLightServices {
public:
    // The names' tests come from `names` (without names nothing is luminous).
    FrameLights(TextureCache& textures, TextureFacts& names, ObjectPassServices& objects);

    // Appends the lights of the frame of `request` to `list`: the frame's
    // draws and, from the request's gore and the event trackers (when set),
    // the gameplay effects.
    void gather(const FrameRequest& request, rt::Params& list);
    void set_trackers(const effects::EffectTrackers* trackers) { trackers_ = trackers; }
    LightTextureCache& textures() override { return names_.light(); }
    bool mean_colour(uint32_t texture, Vec3& out) override;
    bool projectile_texture(uint32_t texture) override;
    uint32_t record_tid(uint32_t address) override;
    bool describe_object(const scene::SceneObject& object, ObjectLightDraw& out) override;
    void describe_sprite(const scene::SpriteNode& sprite, SpriteLightDraw& out) override;
    void describe_poly(const scene::Poly& poly, PolyLightDraw& out) override;
    void describe_particles(const scene::ParticleSystem& system, ParticleLightDraw& out) override;

private:
    const Tex* texture(uint32_t id, Tex& scratch);

    TextureCache& cache_;
    TextureFacts& names_;
    ObjectPassServices& objects_;
    const FrameRequest* request_ = nullptr;  // during gather only
    const effects::EffectTrackers* trackers_ = nullptr;
    rules::HeroHeldItem held_[8];
    int held_count_ = 0;
    // The gameplay effects' records of the frame being gathered.
    std::vector<BurstRecord> first_bursts_, last_bursts_;
    std::vector<AccentRecord> accents_;
    std::vector<SummonRecord> summons_;
    std::vector<DeathTrackRecord> deaths_;
    std::vector<TeleportSiteRecord> teleports_;
    void gameplay_effects(const FrameRequest& request, GameplayEffects& out);
};

}  // namespace qel::scene_render
