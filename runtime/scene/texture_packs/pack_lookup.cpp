// Finding and loading the replacement picture of one game texture.
#include <cstdio>
#include <cstdlib>

#include "runtime/scene/texture_packs/pack_images.h"
#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/texture_key.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/scene/texture_packs/texture_pack_switches.h"

namespace qel::textures {
namespace {

bool size_ok(std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0 && width <= kMaxTextureSide && height <= kMaxTextureSide;
}

// The decoder for the last two types tells PNG from JPEG by content, so the extension only chooses
// which file is opened.
const char* extension(char type) { return type == 'w' ? ".webp" : type == 'p' ? ".png" : ".jpg"; }

}  // namespace

// Finds the key in the index, turns its alias, type and folder into a file path, and decodes that
// file on the spot. Unless it returns true, `out` may hold leftovers of a failed decode and must
// not be used.
bool replacement_key(const std::string& key, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                     bool hud, std::uint32_t* scale, const Index* from, const PackSwitches& switches) {
    if (!size_ok(width, height) || !switches.on(hud)) return false;
    const TexturePackSwitches& tr = texture_pack_switches();
    if (hud && tr.hud_trace) std::fprintf(stderr, "HUD texture: %s %ux%u\n", key.c_str(), width, height);
    std::shared_ptr<const Index> held;
    if (from == nullptr) {
        // `from` is a plain pointer, so `held` keeps the shared index alive until the function
        // returns, even if the cache replaces it meanwhile.
        held = index(hud, switches.revision);
        from = held.get();
    }
    if (from->types.empty()) return false;
    const auto type = from->types.find(key);
    if (type == from->types.end()) {
        if (!hud && tr.world_trace) std::fprintf(stderr, "HD texture miss: %s %ux%u\n", key.c_str(), width, height);
        return false;
    }
    const auto alias = from->aliases.find(key);
    // The extension follows the type listed for the key itself, not the alias's: key A of type
    // webp with alias B opens B.webp.
    const std::string name = (alias != from->aliases.end() ? alias->second : key) + extension(type->second);
    const auto folder = from->folders.find(key);
    const std::filesystem::path file = (folder != from->folders.end() ? folder->second : from->dir) / name;

    std::uint32_t got = 4;
    if (type->second == 'w') {
        // With a null `scale` the caller could not learn that a picture is 8x, so only 4x is
        // accepted then.
        if (!decode_webp(file, width, height, scale != nullptr, out, got)) {
            if (hud ? tr.hud_trace : tr.world_trace)
                std::fprintf(stderr, "HD texture webp rejected: %s %ux%u\n", key.c_str(), width, height);
            return false;
        }
    } else if (!decode_png_or_jpeg(file, width, height, scale != nullptr, out, got)) {
        return false;
    }
    if (scale != nullptr) *scale = got;
    // fetch_add gives the count before the addition, so only the first success of each kind sees 0
    // and prints.
    if ((hud ? hud_hits : hits).fetch_add(1) == 0)
        std::fprintf(stderr, hud ? "HD HUD textures active: %s\n" : "HD world textures active: %s\n",
                     from->dir.string().c_str());
    return true;
}

bool replacement(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out,
                 bool hud, std::uint32_t* scale, const std::string& character, const PackSwitches& switches) {
    if (!size_ok(width, height) || !switches.on(hud)) return false;
    const std::string key = key_text(texture_key(rgba, width, height));
    if (!hud && !character.empty()) {
        const auto outfit = character_index(character, switches.revision);
        // The key is looked up first so that a pack without it prints no miss line; a listed
        // picture that fails to decode falls through to the next pack.
        if (outfit && outfit->types.count(key) != 0 &&
            replacement_key(key, width, height, out, false, scale, outfit.get(), switches))
            return true;
    }
    if (!hud) {
        const auto monsters = monster_index(switches.revision);
        if (monsters->types.count(key) != 0 &&
            replacement_key(key, width, height, out, false, scale, monsters.get(), switches))
            return true;
    }
    return replacement_key(key, width, height, out, hud, scale, nullptr, switches);
}

}  // namespace qel::textures
