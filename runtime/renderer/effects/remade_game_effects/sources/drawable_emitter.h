// The emitter of the game's effect draws: a torch, a smoke plume, an
// explosion ball or a blood splat that the scan found is answered by its
// effect class with particle streams (continuous rates through the spawn
// book), one-time bursts on first sight, decals, and, where the native
// effect stands in for the game's flat picture, by hiding the draw.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

namespace qel::effects {

// What the emitter needs beyond the frame's effect context.
struct DrawableEnv {
    float view_to_world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    int realm = -1;  // the scene's realm (scene_realm); negative: none
    // Whether the living fog's smoke covers a world point (the fog running
    // in this mode included); null: never.
    bool (*fog_covers)(const void* user, const float* world) = nullptr;
    const void* fog_user = nullptr;
};

class DrawableEmitter {
public:
    DrawableEmitter(FxSourceContext& ctx, const DrawableEnv& env) : ctx_(ctx), env_(env) {}

    // The scan limit of emitter calls: 80 at the high effects level, else 44.
    std::uint32_t limit() const { return ctx_.gates.high ? 80u : 44u; }
    std::uint32_t emits() const { return emits_; }
    bool full() const { return emits_ >= limit(); }

    // One effect draw: its key, class byte, view-space position, size in
    // world units, palette colour (null: none) and replaced-parts key (0:
    // not an object part).
    void emit(std::uint64_t key, std::uint8_t cls, const float* view_pos, float radius, const float* palette,
              std::uint64_t part);

private:
    struct Call;
    void fire(const Call& c);
    void lava(const Call& c);
    void smoke(const Call& c);
    void blast(const Call& c);
    void magic(const Call& c);
    void fire_hit(const Call& c);
    void bomb(const Call& c);
    void glow(const Call& c);
    void fireball(const Call& c);
    // Groups capped by what is left of `limit`; `floor` particles are still
    // allowed once it is spent.
    void burst(const Call& c, std::uint32_t limit, FxKind kind, std::uint32_t count, const float* pos, float radius,
               const float* vel, float spread, const float* colour, float heat, float size, float life,
               float opacity, std::uint32_t seed, std::uint32_t floor = 0);
    void stream(const Call& c, std::uint32_t limit, std::uint64_t salt, float rate, FxKind kind, const float* pos,
                float radius, const float* vel, float spread, const float* colour, float heat, float size, float life,
                float opacity, std::uint32_t seed, std::uint32_t floor = 0);
    void decal(const Call& c, DecalKind kind, float radius, float down, std::uint32_t seed);

    FxSourceContext& ctx_;
    const DrawableEnv& env_;
    std::uint32_t emits_ = 0;
};

}  // namespace qel::effects
