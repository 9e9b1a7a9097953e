// The frame's dynamic lights as the renderer knows its draws: each drawn
// object's draw state, GPU mesh runs and held-item tip, the polygons' and
// particle systems' textures, and the texture names behind the luminous,
// beacon and effect-class tests. The lighting library gathers from these.
#pragma once

#include <memory>

#include "runtime/renderer/core/texture_facts.h"
#include "runtime/renderer/lighting/dynamic_lights.h"
#include "runtime/renderer/rules/held_items.h"
#include "runtime/rt/params.h"

namespace qel::scene_render {

struct FrameRequest;
class TextureCache;
struct Tex;
class ObjectPassServices;

class FrameLights final : public DynamicLightServices {
public:
    // The names' tests come from `names` (without names nothing is luminous).
    FrameLights(TextureCache& textures, TextureFacts& names, ObjectPassServices& objects);

    // Appends the lights of the frame of `request` to `list`.
    void gather(const FrameRequest& request, rt::Params& list);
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
    rules::HeroHeldItem held_[8];
    int held_count_ = 0;
};

}  // namespace qel::scene_render
