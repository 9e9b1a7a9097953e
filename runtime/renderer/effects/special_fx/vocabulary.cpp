/*
 * Turns words from tune files and the effect map into small codes, and turns codes back into names
 * for logs. Each parser lower-cases its input, then searches a constant table in which several
 * spellings may share one value. The two name functions index their own arrays by code, so a
 * table's values and the order of its name array have to change together. Nothing is stored
 * between calls, and unknown input gives a fallback value instead of an error.
 */
#include "runtime/renderer/effects/special_fx/vocabulary.h"

#include <array>
#include <string>

namespace qel::spfx {
namespace {

// Folds only A to Z, independently of the locale; other bytes pass through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Word {
    std::string_view word;
    std::uint32_t value;
};

constexpr Word kCategoryWords[] = {
    {"none", 0},     {"turbo", 1},  {"combo", 2},    {"magic", 3},     {"shot", 4},
    {"shots", 4},    {"weapon", 4}, {"power", 5},    {"pickup", 5},    {"powerup", 5},
    {"power-up", 5}, {"power_up", 5}, {"impact", 6}, {"hit", 6},       {"block", 6},
    {"death", 7},
};

constexpr Word kTierWords[] = {
    {"none", 0},    {"a", 1},       {"b", 2},       {"c", 3},     {"a_throw", 4}, {"athrow", 4},
    {"a-throw", 4}, {"aura", 5},    {"setup", 6},   {"thrown", 7}, {"final", 8},  {"area", 9},
    {"shot", 10},   {"shield", 11}, {"trail", 12},  {"pickup", 13}, {"active", 14}, {"impact", 15},
};

constexpr Word kLayerWords[] = {
    {"emissive", kLayerEmissive},     {"l1", kLayerEmissive},   {"light", kLayerLights},
    {"lights", kLayerLights},         {"l2", kLayerLights},     {"particles", kLayerParticles},
    {"l3", kLayerParticles},          {"ribbon", kLayerRibbons}, {"ribbons", kLayerRibbons},
    {"l4", kLayerRibbons},            {"distortion", kLayerDistortion}, {"l5", kLayerDistortion},
    {"decal", kLayerDecals},          {"decals", kLayerDecals}, {"l6", kLayerDecals},
    {"echo", kLayerEcho},             {"echoes", kLayerEcho},   {"l7", kLayerEcho},
    {"screen", kLayerScreen},         {"flash", kLayerScreen},  {"l8", kLayerScreen},
};

// Matches the whole word exactly against lower-cased text, so an entry containing a capital letter
// could never be found. The returned pointer refers to a static table and stays valid.
template <std::size_t N>
const Word* find_word(const Word (&words)[N], const std::string& text) {
    for (const Word& w : words) {
        if (w.word == text) return &w;
    }
    return nullptr;
}

constexpr std::array<const char*, 8> kCategoryNames = {"none",  "turbo",   "combo",  "magic",
                                                       "shot",  "powerup", "impact", "death"};
constexpr std::array<const char*, 16> kTierNames = {"none",  "A",    "B",     "C",      "A_throw", "aura",
                                                    "setup", "thrown", "final", "area", "shot",    "shield",
                                                    "trail", "pickup", "active", "impact"};

}  // namespace

Category category_from_text(std::string_view text) {
    const Word* w = find_word(kCategoryWords, lower(text));
    return w ? static_cast<Category>(w->value) : Category::none;
}

std::uint8_t tier_from_text(std::string_view text) {
    const std::string t = lower(text);
    // The table goes first, and digits are tried only for text it does not hold. "12b" stops at
    // the b and gives 12, while "300" passes through 3 and 30 and then saturates at 255.
    if (const Word* w = find_word(kTierWords, t)) return static_cast<std::uint8_t>(w->value);
    if (t.empty() || t[0] < '0' || t[0] > '9') return 0;
    unsigned value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return 255;  // saturate before a long run of digits can overflow
    }
    return static_cast<std::uint8_t>(value);
}

std::uint32_t layer_bit_from_text(std::string_view text) {
    const Word* w = find_word(kLayerWords, lower(text));
    return w ? w->value : 0;
}

const char* category_name(Category category) {
    // The enum can hold any byte through a cast, so the index is checked before the array is read.
    const auto i = static_cast<std::size_t>(category);
    return i < kCategoryNames.size() ? kCategoryNames[i] : "?";
}

const char* tier_name(std::uint8_t tier) { return tier < kTierNames.size() ? kTierNames[tier] : "?"; }

}  // namespace qel::spfx
