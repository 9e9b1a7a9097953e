// The name rules of light-giving textures and the per-set caches that apply
// them: a self-luminous name (torches, glows, fire, spells, lava...), a named
// beacon (BEACONBRIGHT...), the effect class of a name. Every cache is keyed
// by texture set (the high 16 bits of a texture id) and built once for the
// whole set from its name list, on the first question that needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::scene_render {

// Whether a texture name marks a self-luminous surface.
bool luminous_texture(std::string_view name);
// Whether a texture name marks a pulsing beacon (begins with BEACONBRIGHT).
bool beacon_name(std::string_view name);

class LightTextureCache {
public:
    // names(set): the texture names of a set, empty without a texture
    // source; effect_kind(name): the effect class byte of a name (0 none).
    using NamesFn = std::function<std::vector<std::string>(uint32_t set)>;
    using KindFn = std::function<uint8_t(std::string_view name)>;

    LightTextureCache(NamesFn names, KindFn effect_kind);

    // Each gives false / 0 for texture 0xFFFFFFFF, without names, and for an
    // index beyond its set's list.
    bool named_beacon(uint32_t texture);
    bool self_luminous(uint32_t texture);
    uint8_t effect_class(uint32_t texture);
    // The texture's name, empty when unknown.
    std::string name(uint32_t texture);

    // Empties every cache (the renderer's level change).
    void flush() { sets_.clear(); }

private:
    struct Set {
        std::vector<std::string> names;
        std::vector<uint8_t> beacon;
        std::vector<uint8_t> luminous;
        std::vector<uint8_t> effect;
    };
    const Set* set_of(uint32_t texture);

    NamesFn names_;
    KindFn effect_kind_;
    std::unordered_map<uint32_t, Set> sets_;
};

}  // namespace qel::scene_render
