// The scan of the frame's drawables for effect draws: object parts, items
// the heroes hold, ooze and sprites are classified by their textures' effect
// classes and handed to the drawable emitter, nearest objects first; parts
// whose texture names a destruction effect, and the parts of tracked trap
// objects, are hidden outright.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/drawable_emitter.h"
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"

namespace qel::effects {

// One part of an object's GPU mesh (one run of one texture).
struct DrawablePart {
    std::uint32_t texture = 0xFFFFFFFFu;  // none: 0xFFFFFFFF
    float centre[3] = {};                 // local centre
    float extent = 0;  // largest distance from the centre to a vertex drawn with this texture
};

// The item a hero holds, resolved for its object.
struct HeldItem {
    bool tip_found = false;  // the item's local tip is known
    float tip[3] = {};       // local
    float tip_size = 0.8f;
    float colour[3] = {};
    int kind = 0;  // 3: a bomb
};

struct DrawableObject {
    std::uint32_t id = 0;
    std::uint32_t second = 0;  // the model-set index
    std::uint32_t mesh_address = 0;
    std::uint16_t type = 0;
    std::uint32_t substitute = 0;  // substitute texture id; 0: none
    std::int16_t selector = -1;
    float radius = 0;
    float transform[3][4] = {};  // object to view
    float origin[3] = {};        // view-space origin
    bool has_mesh = false;       // decoded, with primitives
    std::uint8_t mesh_kind = 0;
    bool ooze_model = false;  // the renderer's ooze test of the mesh
    const HeldItem* held = nullptr;
    std::vector<DrawablePart> parts;
};

struct DrawableSprite {
    std::uint32_t id = 0;
    std::uint32_t second = 0;
    bool visible = false;
    float pos[3] = {};  // view space
    std::uint32_t texture = 0xFFFFFFFFu;
    float width = 0, height = 0;
};

// What the scan asks of the renderer.
class DrawableServices {
public:
    virtual ~DrawableServices() = default;
    // The texture's name (empty when the id has none).
    virtual std::string_view name(std::uint32_t texture) = 0;
    // The texture's effect class byte.
    virtual std::uint8_t kind_of(std::uint32_t texture) = 0;
    // The texture's effect palette colour; false: none.
    virtual bool palette(std::uint32_t, float* /*rgb*/) { return false; }
    // Whether an object is one of the tracked traps.
    virtual bool trap_object(std::uint32_t /*id*/, std::uint32_t /*mesh_address*/) { return false; }
    // The texture's luminous flag (for the names log).
    virtual bool luminous(std::uint32_t) { return false; }
};

// The scan's services over the effect classes of texture ids and the
// renderer's texture names, palette colours and trap objects.
class ClassedTextures : public DrawableServices {
public:
    using NameFn = std::function<std::string(std::uint32_t)>;
    using PaletteFn = std::function<bool(std::uint32_t, float*)>;
    using TrapFn = std::function<bool(std::uint32_t, std::uint32_t)>;
    ClassedTextures(FxTextureClasses& classes, NameFn names, PaletteFn palette = {}, TrapFn traps = {})
        : classes_(classes), names_(std::move(names)), palette_(std::move(palette)), traps_(std::move(traps)) {}
    std::string_view name(std::uint32_t texture) override {
        name_ = names_ ? names_(texture) : std::string();
        return name_;
    }
    std::uint8_t kind_of(std::uint32_t texture) override { return classes_.kind_of(texture); }
    bool palette(std::uint32_t texture, float* rgb) override { return palette_ && palette_(texture, rgb); }
    bool trap_object(std::uint32_t id, std::uint32_t mesh) override { return traps_ && traps_(id, mesh); }

private:
    FxTextureClasses& classes_;
    NameFn names_;
    PaletteFn palette_;
    TrapFn traps_;
    std::string name_;
};

struct DrawableFrame {
    std::span<const DrawableObject> objects;  // in draw order
    std::span<const DrawableSprite> sprites;
    float x_scale = 1, x_centre = 320;
    float wide_offset = 0;     // the wide-screen x offset
    bool traps_tracked = false;  // the trap tracker has emitters
    bool texture_source = true;  // the renderer has a texture source (names log)
};

// Runs the scan (only when particles or decal events are on); returns the
// emitter calls made.
std::uint32_t scan_drawables(FxSourceContext& ctx, const DrawableFrame& frame, const DrawableEnv& env,
                             DrawableServices& services);

// The emitter keys of the sources.
std::uint64_t part_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second, std::uint32_t part);
std::uint64_t held_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second);
std::uint64_t ooze_key(std::uint32_t id, std::uint32_t second);
std::uint64_t sprite_key(std::uint8_t cls, std::uint32_t id, std::uint32_t second);

}  // namespace qel::effects
