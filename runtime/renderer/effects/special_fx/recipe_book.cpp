/*
 * Turns JSON recipe objects into book entries, each a match key plus the recipe it selects.
 * Control runs from load_dir over the files to load_text, which parses one text, and on to add,
 * which fills one entry and appends it. A top-level field that is missing or of the wrong JSON
 * kind keeps its default, so a partly wrong recipe still loads. Float settings are stored without
 * a range check; clamp_recipe does the fitting.
 */
#include "runtime/renderer/effects/special_fx/recipe_book.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "runtime/renderer/effects/special_fx/hero_class.h"
#include "runtime/renderer/effects/special_fx/json_files.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// Changes ASCII letters only and ignores the locale, so other bytes, such as those of UTF-8
// letters, pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Truncates toward zero into [lo, hi]. Out-of-range numbers (a tune file may
// hold 1e999 or nan) saturate instead of overflowing the conversion; nan gives 0.
long long truncate_into(double v, long long lo, long long hi) {
    // Must come first: nan fails both comparisons below and would reach the cast, whose result is
    // undefined for it.
    if (std::isnan(v)) return std::clamp(0LL, lo, hi);
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(v);
}

// Gives null both for a missing key and for a value of another kind, so callers treat a mistyped
// field as one that was not given.
const json::Value* member(const json::Value& obj, std::string_view key, std::uint8_t kind) {
    const json::Value* v = obj.find(key);
    return (v && v->kind == kind) ? v : nullptr;
}

// Keeps at most capacity - 1 bytes, so the text is always zero-terminated: a 20-letter particle
// kind is cut to 15 in its 16-byte field. The zero fill leaves no stale bytes in a record that is
// copied byte for byte.
void copy_cut(char* out, std::size_t capacity, std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::fill(out, out + capacity, '\0');
    std::copy_n(text.data(), n, out);
}

// "below -1" gives 255, otherwise min(cap, v) truncated and stored as a byte
// (so -1 also gives 255); nan, which is no count, also gives 255.
std::uint8_t byte_count(double v, double cap) {
    if (v < -1.0 || std::isnan(v)) return 255;
    return static_cast<std::uint8_t>(truncate_into(std::min(cap, v), -1, 255) & 0xFF);
}

// An array with fewer than three items changes nothing and leaves the bit unset. Otherwise a
// channel that is not a number becomes 0, extra items are ignored and the bit records that the
// colour was given: ["x", 0.5, 1] is stored as 0, 0.5, 1.
void read_colour(const json::Value& palette, std::string_view key, float (&rgb)[3], std::uint8_t bit,
                 std::uint8_t& set) {
    const json::Value* v = member(palette, key, json::kArray);
    if (!v || v->items.size() < 3) return;
    for (int i = 0; i < 3; ++i) {
        const json::Value& c = v->items[static_cast<std::size_t>(i)];
        rgb[i] = c.kind == json::kNumber ? static_cast<float>(c.number) : 0.0f;
    }
    set = static_cast<std::uint8_t>(set | bit);
}

}  // namespace

// Fills a local entry and appends it at the end, so a non-object adds nothing. The push_back may
// move the entries, which invalidates pointers that best_entry returned earlier.
void RecipeBook::add(const json::Value& recipe, std::string source) {
    if (recipe.kind != json::kObject) return;
    RecipeEntry e;
    e.source = std::move(source);
    SpfxRecipe& r = e.recipe;

    if (const json::Value* v = member(recipe, "category", json::kString)) {
        e.category = (v->text.empty() || v->text == "*") ? kAnyCategory
                                                          : static_cast<std::uint8_t>(category_from_text(v->text));
    }
    if (const json::Value* v = recipe.find("class")) {
        if (v->kind == json::kNumber) {
            // Any number below 0 that truncates to -1 or less means "only without a hero class";
            // larger ones are cut to 7, so 9 gives 7 and 3.9 gives 3. The wildcard 254 can be
            // reached only through the default or an empty or "*" string.
            e.hero_class = v->number < -1.0 ? kOnlyWithoutHeroClass : byte_count(v->number, 7.0);
        } else if (v->kind == json::kString) {
            e.hero_class = (v->text.empty() || v->text == "*") ? kAnyHeroClass : class_from_name(upper(v->text));
        }
    }
    if (const json::Value* v = recipe.find("tier")) {
        if (v->kind == json::kNumber) {
            // The fraction is dropped, so 2.9 means tier 2, and a result below zero matches any
            // tier.
            e.tier = static_cast<std::int16_t>(truncate_into(v->number, std::numeric_limits<std::int16_t>::min(),
                                                             std::numeric_limits<std::int16_t>::max()));
        } else if (v->kind == json::kString) {
            e.tier = (v->text.empty() || v->text == "*") ? std::int16_t{-1}
                                                          : static_cast<std::int16_t>(tier_from_text(v->text));
        }
    }
    if (const json::Value* v = member(recipe, "part", json::kString)) {
        // Stored in lower case because best_entry compares the part byte for byte.
        if (v->text != "*") e.part = lower(v->text);
    }
    // The two forms start from opposite ends: an array lists the layers to keep, so an empty one
    // switches all off, while an object starts with all on and turns single layers on or off.
    if (const json::Value* v = recipe.find("layers")) {
        if (v->kind == json::kArray) {
            r.layers = 0;
            for (const json::Value& item : v->items) {
                if (item.kind == json::kString) r.layers |= layer_bit_from_text(item.text);
            }
        } else if (v->kind == json::kObject) {
            r.layers = kAllLayers;
            for (const auto& [key, on] : v->members) {
                if (on.kind != json::kBoolean) continue;
                const std::uint32_t bit = layer_bit_from_text(key);
                r.layers = on.boolean ? (r.layers | bit) : (r.layers & ~bit);
            }
        }
    }
    if (const json::Value* v = member(recipe, "particles", json::kArray)) {
        for (const json::Value& item : v->items) {
            // Counts stored particles, not array items, so skipped items use up no slot and the
            // write below stays inside the fixed array.
            if (r.particle_count >= kMaxRecipeParticles) break;
            if (item.kind != json::kObject) continue;
            const json::Value* kind = member(item, "kind", json::kString);
            if (!kind) continue;
            RecipeParticle& p = r.particles[r.particle_count++];
            copy_cut(p.kind, sizeof p.kind, lower(kind->text));
            const json::Value* share = member(item, "share", json::kNumber);
            // Shares are relative weights here; clamp_recipe scales them to a sum of 1.
            p.share = share ? static_cast<float>(share->number) : 1.0f;
        }
    }
    const auto number = [&](std::string_view key, float& field) {
        if (const json::Value* v = member(recipe, key, json::kNumber)) field = static_cast<float>(v->number);
    };
    number("count", r.count);
    number("size", r.size);
    number("life", r.life);
    number("speed", r.speed);
    number("light_intensity", r.light_intensity);
    number("light_radius", r.light_radius);
    number("emissive", r.emissive);
    number("hero_rim", r.hero_rim);
    number("move_particles", r.move_particles);
    number("hold", r.hold);
    number("lift_floor", r.lift_floor);
    number("ribbon_min_px", r.ribbon_min_px);
    number("min_px", r.min_px);
    number("normalize", r.normalize);
    number("floor", r.floor);
    number("cap_boost", r.cap_boost);
    number("volley_share", r.volley_share);
    // The cap of 100 keeps the byte below 128, because clamp_recipe reads it back as signed: 250
    // is stored as 100, and -1 as 255, which reads as -1 again.
    if (const json::Value* v = member(recipe, "move_decals", json::kNumber)) r.move_decals = byte_count(v->number, 100.0);
    if (const json::Value* v = member(recipe, "move_rings", json::kNumber)) r.move_rings = byte_count(v->number, 100.0);
    if (const json::Value* p = member(recipe, "palette", json::kObject)) {
        read_colour(*p, "core", r.core, kPaletteCore, r.palette_set);
        read_colour(*p, "rim", r.rim, kPaletteRim, r.palette_set);
        read_colour(*p, "smoke", r.smoke, kPaletteSmoke, r.palette_set);
        if (const json::Value* h = member(*p, "hue_shift", json::kNumber)) r.hue_shift = static_cast<float>(h->number);
    }
    // Read after the palette, so a top-level hue_shift wins over the one inside it.
    number("hue_shift", r.hue_shift);
    if (const json::Value* v = member(recipe, "decal", json::kString)) {
        if (!v->text.empty()) copy_cut(r.decal, sizeof r.decal, lower(v->text));
    }
    number("decal_size", r.decal_size);
    // A given false is stored as 0, which differs from the default kSwitchUnset that leaves the
    // choice to the layer.
    const auto flag = [&](std::string_view key, std::uint8_t& field) {
        if (const json::Value* v = member(recipe, key, json::kBoolean)) field = v->boolean ? 1 : 0;
    };
    flag("ribbon", r.ribbon);
    number("ribbon_width", r.ribbon_width);
    number("ribbon_length", r.ribbon_length);
    number("ring", r.ring);
    number("haze", r.haze);
    flag("echo", r.echo);
    flag("tether", r.tether);
    number("tether_width", r.tether_width);
    flag("shafts", r.shafts);
    number("shafts_strength", r.shafts_strength);
    number("flash", r.flash);

    // Taken before the push_back, so the first entry gets 0; positions past 32767 all share that
    // value to fit the 16-bit field.
    r.order = static_cast<std::int16_t>(std::min<std::size_t>(entries.size(), 32767));
    entries.push_back(std::move(e));
}

bool RecipeBook::load_text(std::string_view text, const std::string& name) {
    const json::Document doc = json::parse(text);
    const json::Value* recipes = doc.ok ? member(doc.value, "recipes", json::kArray) : nullptr;
    if (!recipes) {
        std::fprintf(stderr, "spfx: tune file %s: no \"recipes\" array, skipped\n", name.c_str());
        return false;
    }
    // The index counts ignored items too, so the source points at the real place in the array.
    for (std::size_t i = 0; i < recipes->items.size(); ++i) add(recipes->items[i], name + ":" + std::to_string(i));
    return true;
}

// Clears the book first, since load_text only appends. A file that cannot be read goes on as empty
// text, and the result of each load_text is ignored so one bad file does not stop the rest.
std::size_t RecipeBook::load_dir(const std::filesystem::path& dir) {
    entries.clear();
    folder = dir;
    for (const std::filesystem::path& file : json_files_in(dir)) {
        load_text(read_whole_file(file).value_or(std::string()), file.filename().string());
    }
    return entries.size();
}

}  // namespace qel::spfx
