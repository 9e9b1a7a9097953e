// The effect class of a texture: the game draws its torches, smoke, blasts,
// blood and magic as textured polygons, and only the texture's name says
// what a draw depicts. The class byte holds the class in its low four bits
// and a look variant in the high four (0x10 cold or acid, 0x20 big or dark,
// both green).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::effects {

enum class FxClass : std::uint8_t {
    none = 0,
    fire = 1,
    lava = 2,
    smoke = 3,
    blast = 4,
    magic = 5,
    blood = 6,
    splash = 7,
    fireball = 8,
    flame_jet = 9,
    fire_hit = 10,
    bomb = 11,
    glow = 12,
};

inline FxClass fx_class_of(std::uint8_t kind) { return static_cast<FxClass>(kind & 0x0F); }

// The effect class byte of a texture name (trailing digits ignored).
std::uint8_t fx_texture_kind(std::string_view name);
// Whether a texture name belongs to a combat projectile.
bool combat_projectile_texture(std::string_view name);

// The classes of texture ids (set << 16 | index), through caches per set
// and per id, over the texture names of a set (empty without a source).
class FxTextureClasses {
public:
    using NamesFn = std::function<std::vector<std::string>(std::uint32_t set)>;

    explicit FxTextureClasses(NamesFn names) : names_(std::move(names)) {}

    // The effect class of a texture id; 0 for 0xFFFFFFFF, without names and
    // past its set's end. A set whose names are empty is asked again later.
    std::uint8_t kind_of(std::uint32_t texture);
    // Whether a texture id is a red arrow (its name begins with RED_ARROW).
    bool arrow(std::uint32_t texture);
    // Empties both caches (the renderer's cache flush).
    void flush();

private:
    NamesFn names_;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> kind_cache_;
    std::unordered_map<std::uint32_t, bool> arrow_cache_;
};

}  // namespace qel::effects
