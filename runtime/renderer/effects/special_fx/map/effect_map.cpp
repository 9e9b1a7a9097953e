/*
 * Reads effect maps from JSON into the entry list that classification searches, and hands out the
 * numeric part codes used in results. load takes the first usable file, passes its items to add,
 * then lets load_overlays run further files over the same list. add turns an item into an Entry or
 * hands it to add_trigger, and compiles regex names through compile_pattern. Entry order is
 * priority, and index_dirty_ tells the lookup to rebuild its indexes. Entry ids and part codes
 * from before a load mean nothing after it, because entries and parts_ are cleared.
 */
#include "runtime/renderer/effects/special_fx/map/effect_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/effects/special_fx/json_files.h"
#include "runtime/renderer/effects/special_fx/map/json_values.h"
#include "runtime/renderer/effects/special_fx/map/name_pattern.h"
#include "runtime/renderer/effects/special_fx/map/texture_names.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// A value of the wrong kind counts as absent, so a mistyped field falls back to its default
// instead of failing the whole entry.
const json::Value* member(const json::Value& obj, std::string_view key, std::uint8_t kind) {
    const json::Value* v = obj.find(key);
    return (v != nullptr && v->kind == kind) ? v : nullptr;
}

// Missing, wrong kind and empty text all come out as the same empty string.
std::string text_of(const json::Value& obj, std::string_view key) {
    const json::Value* v = member(obj, key, json::kString);
    return v != nullptr ? v->text : std::string();
}

// The "entries" array of a parsed map text, or null when it is no map.
const json::Value* entries_of(const json::Document& doc) {
    if (!doc.ok || doc.value.kind != json::kObject) return nullptr;
    const json::Value* entries = doc.value.find("entries");
    return (entries != nullptr && entries->kind == json::kArray) ? entries : nullptr;
}

// Accepts a tier as a word or as a number. The limits 0 and 255 keep the cast to a byte from
// wrapping.
std::uint8_t read_tier(const json::Value& obj, std::string_view key, std::uint8_t fallback) {
    const json::Value* v = obj.find(key);
    if (v == nullptr) return fallback;
    if (v->kind == json::kString) return tier_from_text(v->text);
    if (const std::optional<int> n = json_clamped(v, 0, 255)) return static_cast<std::uint8_t>(*n);
    return fallback;
}

// Decides which entry an overlay replaces. The result fields take no part, so an overlay can
// change them. A conditional entry never equals an unconditional one, so the two can stand side by
// side under one name.
bool same_entry(const EffectMap::Entry& a, const EffectMap::Entry& b) {
    if (a.match != b.match || a.name != b.name || a.dir != b.dir || a.cond_on != b.cond_on) return false;
    return !a.cond_on || (a.cond.word == b.cond.word && a.cond.mask == b.cond.mask && a.cond.none == b.cond.none);
}

}  // namespace

// Tries the paths in order and stops at the first that parses and has an entries array. If several
// fail, only the last failure is reported. With no usable file the list stays empty and classify
// falls through to the seed rules.
std::size_t EffectMap::load(const std::vector<std::filesystem::path>& paths, std::string* log) {
    entries.clear();
    triggers.clear();
    parts_.clear();
    has_cond = false;
    index_dirty_ = true;
    std::string report;
    for (const std::filesystem::path& path : paths) {
        const std::optional<std::string> text = read_whole_file(path);
        if (!text) continue;
        const json::Document doc = json::parse(*text);
        if (!doc.ok || doc.value.kind != json::kObject) {
            report = "effect map " + path.string() + ": parse error";
            continue;
        }
        const json::Value* list = entries_of(doc);
        if (list == nullptr) {
            report = "effect map " + path.string() + ": no entries";
            continue;
        }
        reading_ = path.string();
        reading_entry_ = 0;
        for (const json::Value& e : list->items) {
            add(e, false);
            ++reading_entry_;
        }
        source = path.string();
        const std::size_t base = entries.size();
        // Has to follow the base entries, since overlays replace what is already in the list.
        const std::size_t overlays = load_overlays(path.parent_path() / "map");
        const std::size_t total = entries.size();
        report = "effect map " + path.string() + " (" + std::to_string(base) + " entries, " +
                 std::to_string(overlays) + " overlay files, " + std::to_string(total) + " in all)";
        if (log != nullptr) *log = report;
        return total;
    }
    if (report.empty()) report = "effect map: not found, built-in seed rules";
    if (log != nullptr) *log = report;
    return 0;
}

// On the same entry a later file wins over an earlier one, so the order given by json_files_in
// matters. A file that cannot be used is skipped without undoing the others, and a valid one
// counts even if it changes nothing.
std::size_t EffectMap::load_overlays(const std::filesystem::path& folder) {
    std::size_t applied = 0;
    for (const std::filesystem::path& file : json_files_in(folder)) {
        const std::optional<std::string> text = read_whole_file(file);
        if (!text) continue;
        const json::Document doc = json::parse(*text);
        const json::Value* list = entries_of(doc);
        if (list == nullptr) {
            std::fprintf(stderr, "spfx: effect map overlay %s: not a valid map, skipped\n", file.string().c_str());
            continue;
        }
        reading_ = file.string();
        reading_entry_ = 0;
        for (const json::Value& e : list->items) {
            add(e, true);
            ++reading_entry_;
        }
        ++applied;
    }
    return applied;
}

// An unknown match word means exact. Items that are no object, have no name or hold a refused
// pattern are dropped, but the callers still count them, so reading_entry_ is the zero-based
// position in the file.
void EffectMap::add(const json::Value& v, bool replace) {
    if (v.kind != json::kObject) return;
    Entry e;
    const std::string match = to_lower(text_of(v, "match"));
    e.match = match == "regex" ? MatchKind::regex : match == "prefix" ? MatchKind::prefix : MatchKind::exact;
    e.name = to_upper(text_of(v, "name"));
    e.dir = to_lower(text_of(v, "dir"));
    // Handled before the name check, so a trigger gets through without a name.
    if (const json::Value* trigger = v.find("trigger"); trigger != nullptr && trigger->kind == json::kObject) {
        add_trigger(v, *trigger, replace);
        return;
    }
    if (e.name.empty()) return;
    if (e.match == MatchKind::regex) {
        // Compiled as written, matched without regard to case, so that class
        // escapes such as \d keep their meaning.
        std::string why;
        e.regex = compile_pattern(text_of(v, "name"), &why);
        if (e.regex == nullptr) {
            std::fprintf(stderr, "spfx: effect map %s: entry %zu: pattern refused (%s)\n",
                         reading_.empty() ? "(no file)" : reading_.c_str(), reading_entry_, why.c_str());
            return;
        }
    }

    ClassResult& r = e.result;
    r.category = static_cast<std::uint8_t>(category_from_text(text_of(v, "category")));
    r.element = static_cast<std::uint8_t>(element_from_text(text_of(v, "element")));
    // A number below -1.5 leaves derive_class alone; from there up the class is fixed. -1 and NaN
    // become 255, 2.9 becomes 2 and 9 becomes 7. The comparison is negated so that NaN passes it.
    if (const json::Value* cls = member(v, "class", json::kNumber); cls != nullptr && !(cls->number < -1.5)) {
        e.derive_class = false;
        const double x = std::isnan(cls->number) ? -1.0 : std::clamp(cls->number, -1.0, 7.0);
        r.cls = static_cast<std::uint8_t>(static_cast<int>(std::trunc(x)) & 0xFF);
    }
    r.tier = read_tier(v, "tier", 0);
    // A word gets its code through part_code, a number is stored as the code itself, and "none" or
    // empty text leaves the default.
    if (const json::Value* part = v.find("part"); part != nullptr) {
        if (part->kind == json::kString) {
            const std::string p = to_lower(part->text);
            if (!p.empty() && p != "none") r.part = part_code(p);
        } else if (const std::optional<int> n = json_clamped(part, 0, 255)) {
            r.part = static_cast<std::uint8_t>(*n);
        }
    }
    if (const std::optional<int> w = json_clamped(v.find("weight"), 0, 4)) r.weight = static_cast<std::uint8_t>(*w);
    if (const json::Value* actions = member(v, "actions", json::kArray)) {
        for (const json::Value& a : actions->items) {
            if (a.kind != json::kNumber && a.kind != json::kString) continue;
            const std::optional<std::int64_t> n = json_integer(a);
            if (n && *n >= 0 && *n <= 127) r.actions.set(static_cast<std::uint32_t>(*n));
        }
    }
    if (const json::Value* flags = member(v, "flags", json::kArray)) {
        for (const json::Value& f : flags->items) {
            if (f.kind != json::kString) continue;
            const std::string w = to_lower(f.text);
            if (w == "no_light") r.flags |= kClassNoLight;
            if (w == "no_emissive") r.flags |= kClassNoEmissive;
            if (w == "hud") r.flags |= kClassHudOnly;
            if (w == "ignore") r.flags |= kClassIgnore;
        }
    }
    if (const json::Value* c = member(v, "context", json::kString)) {
        const std::string w = to_lower(c->text);
        r.context = w == "owner_action"  ? kContextOwnerAction
                    : w == "owner_combo" ? kContextOwnerCombo
                    : w == "owner_turbo" ? kContextOwnerTurbo
                                         : kContextNone;
    }
    if (const json::Value* t = member(v, "context_tier", json::kString)) r.context_tier = tier_from_text(t->text);
    if (const json::Value* p = member(v, "context_part", json::kString)) {
        const std::string w = to_lower(p->text);
        r.context_part = w == "none" ? 0 : part_code(w);
    }
    // Only the first usable condition is read: while_flag, then while_power, then while_weapon.
    if (const json::Value* f = member(v, "while_flag", json::kObject)) {
        e.cond = flag_test(*f);
    } else if (const json::Value* p = v.find("while_power"); p != nullptr) {
        e.cond = FlagTest{kWordPower, json_u32(p), 0, false};
    } else if (const json::Value* w = v.find("while_weapon"); w != nullptr) {
        e.cond = FlagTest{kWordWeapon, json_u32(w), 0, false};
    }
    // A mask of 0 tests nothing, so such an entry stays an ordinary one. Any other mask moves it
    // out of the main search into the alternatives.
    e.cond_on = e.cond.mask != 0;
    if (e.cond_on) has_cond = true;
    index_dirty_ = true;

    // An overlay entry takes over the old position and with it the priority. One without a
    // counterpart goes to the end, where an earlier unconditional entry that fits the same texture
    // still wins. The base file is added without replacing, so duplicates both stay and the first
    // is used.
    if (replace) {
        for (Entry& old : entries) {
            if (same_entry(old, e)) {
                old = std::move(e);
                return;
            }
        }
    }
    entries.push_back(std::move(e));
}

// Returns null on refusal, with the reason in why if one was passed. Length and nesting are
// checked before NamePattern::compile gets the text. "((a)(b))" counts as 2 deep, not 3, because
// depth falls at each ')', and "[(](a)" counts as 1.
std::shared_ptr<const NamePattern> EffectMap::compile_pattern(std::string_view pattern, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why != nullptr) *why = std::move(reason);
        return std::shared_ptr<const NamePattern>();
    };
    if (pattern.size() > kMaxPatternLength) {
        return refuse(std::to_string(pattern.size()) + " characters, at most " + std::to_string(kMaxPatternLength));
    }
    // The nesting of groups; a '(' inside a character class is no group
    // (the class ends at its first unescaped ']', "[]" being the empty class).
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            // Steps over the escaped character, so "\(" opens no group and "\]" does not end a
            // class.
            ++i;
        } else if (in_class) {
            in_class = c != ']';
        } else if (c == '[') {
            in_class = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
        } else if (c == '(') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ')' && depth > 0) {
            // Only with a group open: depth is unsigned and a stray ')' would wrap it. Such a
            // pattern is left for the compile step to judge.
            --depth;
        }
    }
    if (deepest > kMaxPatternDepth) {
        return refuse("groups nested " + std::to_string(deepest) + " deep, at most " +
                      std::to_string(kMaxPatternDepth));
    }
    std::string reason;
    auto re = NamePattern::compile(pattern, &reason);
    if (re == nullptr) return refuse(reason);
    return re;
}

// Any word other than the f4 and f8 spellings, a missing one included, selects kWordWeapon.
FlagTest EffectMap::flag_test(const json::Value& v) {
    FlagTest t;
    if (v.kind != json::kObject) return t;
    const std::string word = to_lower(text_of(v, "word"));
    t.word = (word == "0xf4" || word == "f4") ? kWordPower : (word == "0xf8" || word == "f8") ? kWordState : kWordWeapon;
    t.mask = json_u32(v.find("mask"));
    t.none = json_u32(v.find("none"));
    const json::Value* all = member(v, "all", json::kBoolean);
    t.all = all != nullptr && all->boolean != 0;
    return t;
}

// Takes a single value or an array and adds to the set without clearing it. Numbers outside 0 to
// 127 are dropped, not clamped.
void EffectMap::action_set(const json::Value& v, ActionSet& set) {
    auto one = [&set](const json::Value& x) {
        if (x.kind != json::kNumber && x.kind != json::kString) return;
        const std::optional<std::int64_t> n = json_integer(x);
        if (n && *n >= 0 && *n <= 127) set.set(static_cast<std::uint32_t>(*n));
    };
    if (v.kind == json::kArray) {
        for (const json::Value& x : v.items) one(x);
    } else {
        one(v);
    }
}

// A code is the position plus one, which leaves 0 for no part: the third new name gets 3 and keeps
// it until the next load. 255 means the list is full, so kMaxPartNames must stay below 255. The
// comparison is case-sensitive, so add lower-cases names first. Although const, this can append to
// parts_.
std::uint8_t EffectMap::part_code(std::string_view name) const {
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i] == name) return static_cast<std::uint8_t>(i + 1);
    }
    if (parts_.size() >= kMaxPartNames) return 255;
    parts_.emplace_back(name);
    return static_cast<std::uint8_t>(parts_.size());
}

// A code outside the list, 0 included, gives the shared empty string. The reference must not be
// kept across a load, which clears the names.
const std::string& EffectMap::part_name(std::uint8_t code) const {
    static const std::string kEmpty;
    return (code >= 1 && code <= parts_.size()) ? parts_[code - 1u] : kEmpty;
}

// An id outside 1 to the entry count gives a default FlagTest, so 0 can be passed without a check.
FlagTest EffectMap::alt_cond(std::uint16_t id) const {
    return (id >= 1 && id <= entries.size()) ? entries[id - 1u].cond : FlagTest{};
}

}  // namespace qel::spfx
