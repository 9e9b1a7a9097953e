// The effect map: the rule set that says which textured draws are special
// effects and what kind, read from `effect_map.json` and the overlay files of
// the folder `map` beside it, plus the trigger rules that make effects of
// their own when a hero's state changes. The files are outside input: bad
// files and entries are skipped as documented, never thrown on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/effects/special_fx/frame/class_result.h"
#include "runtime/renderer/effects/special_fx/json.h"
#include "runtime/renderer/effects/special_fx/map/flag_test.h"

namespace qel::spfx {

class NamePattern;

enum class MatchKind : std::uint8_t { exact = 0, prefix = 1, regex = 2 };

enum class TriggerKind : std::uint8_t {
    none = 0,
    action_enter = 1,
    action_exit = 2,
    rage_cross = 3,
    power_rise = 4,
    weapon_rise = 5,
    power_kind = 6,
    bounce = 7,
    flag_rise = 8,
    flag_fall = 9,
    flag_active = 10,
    power_active = 11,
    counter_rise = 12,
    item_collected = 13,
    hit_taken = 14,
    rage_above = 15,
};

enum class TriggerAnchor : std::uint8_t { hero_centre = 0, hero_feet = 1, partner_centre = 2, partner_feet = 3, item = 4 };

inline constexpr std::size_t kMaxTriggerRules = 64;
inline constexpr std::uint8_t kTriggerNoLight = 0x01;

struct TriggerRule {
    std::string id;
    TriggerKind kind = TriggerKind::none;
    ActionSet actions;
    ActionSet during;
    float threshold = 0.0f;
    std::uint32_t value = 0;
    std::uint32_t power = 0;
    std::uint8_t cls = 254;  // 254 any hero, 0..7 one class, 255 heroes without a class
    std::uint8_t category = 0;
    std::uint8_t element = 0;
    bool owner_element = true;
    std::uint8_t tier = 0;
    std::uint8_t part = 0;
    std::uint8_t weight = 2;
    TriggerAnchor anchor = TriggerAnchor::hero_feet;
    bool follow = false;
    float life = 0.4f;
    float radius = 0.0f;
    float cooldown = 0.0f;
    float bounce = 2.0f;
    std::uint8_t flags = 0;
    FlagTest flag;
    bool while_on = false;
    FlagTest while_flag;
    bool potions = false;
    bool level = false;
};

inline constexpr std::size_t kMaxPartNames = 250;
// Texture names are short: a longer or deeper pattern is refused.
inline constexpr std::size_t kMaxPatternLength = 512;
inline constexpr std::size_t kMaxPatternDepth = 32;

class EffectMap {
public:
    struct Entry {
        MatchKind match = MatchKind::exact;
        std::string name;  // upper-cased
        std::string dir;   // lower-cased pattern with * and ?
        std::shared_ptr<const NamePattern> regex;
        bool derive_class = true;
        ClassResult result;
        bool cond_on = false;
        FlagTest cond;
    };

    std::vector<Entry> entries;  // an entry's id is its index + 1
    std::vector<TriggerRule> triggers;
    bool has_cond = false;
    std::string source;

    // Loads the first candidate that reads as a map, then its overlays; the
    // total entry count, or 0 when none loaded. `log` (when given) receives the
    // one report line.
    std::size_t load(const std::vector<std::filesystem::path>& paths, std::string* log);
    // Applies every *.json overlay of the folder in byte order of the names;
    // the number of files applied.
    std::size_t load_overlays(const std::filesystem::path& folder);
    // One entry object, classification or trigger; `replace` for overlays.
    void add(const json::Value& entry, bool replace);
    void add_trigger(const json::Value& entry, const json::Value& trigger, bool replace);

    // Compiles a regular-expression entry's pattern: null, with the reason in
    // `why`, when it is refused (too long, groups nested too deep, or not
    // valid). Its searches are bounded (NamePattern).
    static std::shared_ptr<const NamePattern> compile_pattern(std::string_view pattern, std::string* why);

    static FlagTest flag_test(const json::Value& v);
    static void action_set(const json::Value& v, ActionSet& set);

    // 1..250 for a registered (or newly registered) name, 255 when the
    // registry is full.
    std::uint8_t part_code(std::string_view name) const;
    // Empty for 0 and codes beyond the registry.
    [[nodiscard]] const std::string& part_name(std::uint8_t code) const;
    [[nodiscard]] std::size_t part_count() const { return parts_.size(); }

    // The classification of a texture name in a model directory: the map's
    // entries first, then the built-in seed rules.
    [[nodiscard]] ClassResult classify(std::string_view name, std::string_view dir) const;
    void build_index() const;
    const std::vector<std::uint8_t>& dir_mask(const std::string& lower_dir) const;
    // The condition of entry id (index + 1); the default test for other ids.
    [[nodiscard]] FlagTest alt_cond(std::uint16_t id) const;

private:
    [[nodiscard]] bool name_matches(const Entry& e, const std::string& upper_name) const;

    // The file being read and the index of the entry within it, for reports.
    std::string reading_;
    std::size_t reading_entry_ = 0;
    mutable std::vector<std::string> parts_;
    mutable bool index_dirty_ = true;
    mutable std::unordered_map<std::string, std::vector<std::uint32_t>> by_name_;
    mutable std::vector<std::uint32_t> scan_;
    mutable std::unordered_map<std::string, std::vector<std::uint8_t>> dir_masks_;
};

// A '*'/'?' pattern against the whole text, case-insensitively.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace qel::spfx
