// The frame's drawables as the effect gatherer's drawable scan reads them:
// the objects of the draw order with their decoded and GPU meshes (one part
// per GPU batch, its local centre and the reach of the triangles drawn with
// its texture), their mesh kind, substitute texture and bounding radius, and
// the item a hero holds with its tip and glow colour; the texture names and
// effect classes behind them.
// The sprites come as the sprite drain reads them (visible flag, view
// place, size). A texture's effect palette colour is the palette's rim
// colour, its dominant saturated hue, when the record has a palette.
// Not carried by the capture, so left out (never guessed): the objects'
// type words (no ooze puddles: the ooze test needs type 162). A
// trap object is one whose id or guest mesh address the trap tracker
// emitted this frame. A smoke draw inside the living fog's smoke is
// left to the fog (its cover test, when the fog runs in the frame's mode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::atmosphere {
class LivingFog;
class FogSmoke;
}  // namespace qel::atmosphere

namespace qel::scene_render {

class ObjectPassServices;
class TextureFacts;

// The texture side of the scan: names from the renderer's texture facts,
// classes from the effect runtime's class cache.
class FxDrawableTextures final : public effects::DrawableServices {
public:
    // `records` (with the frame's `ram`) gives the textures' effect
    // palettes; without it no draw has one.
    FxDrawableTextures(effects::FxTextureClasses& classes, TextureFacts& names,
                       const std::unordered_set<std::uint32_t>* trap_ids = nullptr,
                       ObjectPassServices* records = nullptr, scene::GuestRam ram = {})
        : classes_(classes), names_(names), trap_ids_(trap_ids), records_(records), ram_(ram) {}
    std::string_view name(std::uint32_t texture) override;
    std::uint8_t kind_of(std::uint32_t texture) override { return classes_.kind_of(texture); }
    bool palette(std::uint32_t texture, float* rgb) override;
    bool trap_object(std::uint32_t id, std::uint32_t mesh_address) override {
        return trap_ids_ != nullptr && (trap_ids_->count(id) != 0 || trap_ids_->count(mesh_address) != 0);
    }

private:
    effects::FxTextureClasses& classes_;
    TextureFacts& names_;
    const std::unordered_set<std::uint32_t>* trap_ids_;
    ObjectPassServices* records_;
    scene::GuestRam ram_;
    std::string name_;
};

struct FxDrawableSource {
    const scene::SceneFrame* frame = nullptr;
    scene::GuestRam ram;  // no base: no held items, and only adopted meshes
    const ViewState* view = nullptr;
    float wide_offset = 0;      // the wide-screen x offset
    bool texture_source = false;  // the renderer reads texture names
};

// The objects and held items the gatherer's spans point into. A store kept
// from frame to frame is filled again without new heap blocks for a frame
// of as many objects and parts.
struct FxDrawableStore {
    std::vector<effects::DrawableObject> objects;
    std::vector<effects::HeldItem> held;
    std::vector<effects::DrawableSprite> sprites;
};

// The drawable frame of `in` from the source's frame (its draw order),
// with `textures` as the scan's services.
void fill_fx_drawables(const FxDrawableSource& source, ObjectPassServices& objects, effects::DrawableServices& textures,
                       FxDrawableStore& store, effects::FxGatherInput& in);

// The living fog's smoke as the drawable emitter's cover test at the frame's
// game time.
struct FxFogCover {
    const atmosphere::FogSmoke* smoke = nullptr;
    double time = 0;
};
// Whether the living fog runs this frame: it exists and is available, the
// renderer lets it run (`allowed`: effects on, exact colour off) and the
// mode is a play state or the fog's front state.
bool fx_fog_runs(const atmosphere::LivingFog* fog, bool allowed, std::uint32_t mode);
// Points `env`'s cover test at `smoke` through `cover` (null: no test).
void set_fx_fog_cover(const atmosphere::FogSmoke* smoke, double time, FxFogCover& cover, effects::DrawableEnv& env);

}  // namespace qel::scene_render
