// The frame's drawables as the effect gatherer's drawable scan reads them:
// the objects of the draw order with their decoded and GPU meshes (one part
// per GPU batch, its local centre and the reach of the triangles drawn with
// its texture), their mesh kind, substitute texture and bounding radius, and
// the item a hero holds with its tip and glow colour; the texture names and
// effect classes behind them.
// Not carried by the capture, so left out (never guessed): the objects'
// type words (no ooze puddles: the ooze test needs type 162), the sprites'
// visible flag and size (no sprites), which of a texture's effect palette
// colours the emitter takes (no palette: the emitter's own hot colour), the
// trap tracker's objects and the living fog's cover test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/renderer/effects/sources/fx_gather.h"
#include "runtime/renderer/effects/texture_classes.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

class ObjectPassServices;
class TextureFacts;

// The texture side of the scan: names from the renderer's texture facts,
// classes from the effect runtime's class cache.
class FxDrawableTextures final : public effects::DrawableServices {
public:
    FxDrawableTextures(effects::FxTextureClasses& classes, TextureFacts& names) : classes_(classes), names_(names) {}
    std::string_view name(std::uint32_t texture) override;
    std::uint8_t kind_of(std::uint32_t texture) override { return classes_.kind_of(texture); }

private:
    effects::FxTextureClasses& classes_;
    TextureFacts& names_;
    std::string name_;
};

struct FxDrawableSource {
    const scene::SceneFrame* frame = nullptr;
    scene::GuestRam ram;  // no base: no held items, and only adopted meshes
    const ViewState* view = nullptr;
    float wide_offset = 0;      // the wide-screen x offset
    bool texture_source = false;  // the renderer reads texture names
};

// The objects and held items the gatherer's spans point into.
struct FxDrawableStore {
    std::vector<effects::DrawableObject> objects;
    std::vector<effects::HeldItem> held;
};

// The drawable frame of `in` from the source's frame (its draw order),
// with `textures` as the scan's services.
void fill_fx_drawables(const FxDrawableSource& source, ObjectPassServices& objects, effects::DrawableServices& textures,
                       FxDrawableStore& store, effects::FxGatherInput& in);

}  // namespace qel::scene_render
