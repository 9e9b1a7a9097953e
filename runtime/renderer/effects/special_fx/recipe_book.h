// The recipe book: every tune file of one folder read into keyed recipe
// entries. Tune files are outside input: a bad file prints one "spfx: " line
// on standard error and adds nothing, and loading goes on with the next file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/renderer/effects/special_fx/json.h"
#include "runtime/renderer/effects/special_fx/recipe.h"

namespace qel::spfx {

inline constexpr std::uint8_t kAnyCategory = 255;
inline constexpr std::uint8_t kAnyHeroClass = 254;
inline constexpr std::uint8_t kOnlyWithoutHeroClass = 255;

// One tuned recipe with the key of the emitters it is meant for.
struct RecipeEntry {
    std::uint8_t category = kAnyCategory;
    std::uint8_t hero_class = kAnyHeroClass;
    std::int16_t tier = -1;  // any negative value: any tier
    std::string part;        // lower case; empty: any part
    SpfxRecipe recipe;
    std::string source;  // "<file name>:<index in its recipes array>"
};

struct RecipeBook {
    std::vector<RecipeEntry> entries;  // in load order
    std::filesystem::path folder;      // of the last load_dir

    // Replaces the book with the recipes of the folder's *.json files (any case
    // of the extension, no subfolders), read in byte order of their names. A
    // missing folder gives an empty book. Returns the number of entries.
    std::size_t load_dir(const std::filesystem::path& dir);
    // Adds the recipes of one tune file; false (with its message) when the text
    // has no "recipes" array.
    bool load_text(std::string_view text, const std::string& name);
    // Appends one entry for a recipe object; anything else is ignored.
    void add(const json::Value& recipe, std::string source);
};

}  // namespace qel::spfx
