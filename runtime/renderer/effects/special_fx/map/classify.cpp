/*
 * Finds the map entry for a texture name and directory and fills a ClassResult from it, falling
 * back to the seed rules when no entry fits. Exact names are looked up in an index, prefix and
 * regex entries are scanned, and the lowest entry index wins across both. The indexes and
 * directory masks are caches that const calls fill on demand, so calls on one map from several
 * threads need a lock around them.
 */
#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/map/name_pattern.h"
#include "runtime/renderer/effects/special_fx/map/seed_rules.h"
#include "runtime/renderer/effects/special_fx/map/texture_names.h"

namespace qel::spfx {
namespace {

char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


}  // namespace

bool wildcard_match(std::string_view p, std::string_view t) {
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            star_text = ti;
        } else if (pi < p.size() && (p[pi] == '?' || lower_char(p[pi]) == lower_char(t[ti]))) {
            ++pi;
            ++ti;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ti = ++star_text;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// Positions are pushed in ascending order, which classify relies on. The directory masks go too,
// because they are sized and numbered by the old entries.
void EffectMap::build_index() const {
    by_name_.clear();
    scan_.clear();
    dir_masks_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].match == MatchKind::exact) {
            by_name_[entries[i].name].push_back(static_cast<std::uint32_t>(i));
        } else {
            scan_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    index_dirty_ = false;
}

const std::vector<std::uint8_t>& EffectMap::dir_mask(const std::string& d) const {
    auto found = dir_masks_.find(d);
    if (found != dir_masks_.end()) return found->second;
    std::vector<std::uint8_t> mask(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        mask[i] = (entries[i].dir.empty() || wildcard_match(entries[i].dir, d)) ? 1 : 0;
    }
    return dir_masks_.emplace(d, std::move(mask)).first->second;
}

bool EffectMap::name_matches(const Entry& e, const std::string& n) const {
    switch (e.match) {
        case MatchKind::prefix:
            return n.starts_with(e.name);
        case MatchKind::regex:
            return e.regex != nullptr && e.regex->found(n);
        default:
            return n == e.name;
    }
}

ClassResult EffectMap::classify(std::string_view name, std::string_view dir) const {
    const std::string n = to_upper(name);
    const std::string d = to_lower(dir);
    if (index_dirty_) build_index();
    const std::vector<std::uint8_t>& mask = dir_mask(d);

    std::size_t candidate = entries.size();
    if (auto listed = by_name_.find(n); listed != by_name_.end()) {
        for (std::uint32_t i : listed->second) {
            if (mask[i] != 0 && !entries[i].cond_on) {
                candidate = i;
                break;
            }
        }
    }
    for (std::uint32_t i : scan_) {
        // Both lists ascend, so nothing at or past the exact hit can win: with an exact hit at 7
        // and scan_ holding 3 and 9, only 3 is tried.
        if (i >= candidate) break;
        if (mask[i] == 0 || entries[i].cond_on) continue;
        if (name_matches(entries[i], n)) {
            candidate = i;
            break;
        }
    }

    ClassResult r;
    if (candidate < entries.size()) {
        const Entry& e = entries[candidate];
        r = e.result;
        r.active = (r.flags & kClassIgnore) != 0 ? 0 : 1;
        r.entry = static_cast<std::uint16_t>(candidate + 1);
        if (e.derive_class) {
            r.cls = class_from_texture_name(n);
            if (r.cls == 255) r.cls = class_from_directory(d);
        }
        // The class must be settled before this, since class_element is the last resort for an
        // element of 0.
        if (r.element == 0) {
            r.element = static_cast<std::uint8_t>(element_from_name(n));
            if (r.element == 0) r.element = static_cast<std::uint8_t>(class_element(r.cls));
        }
        r.slot = slot_from_names(d, n);
    } else {
        r = seed_classify(name, d);
        if (r.part_name != nullptr) r.part = part_code(r.part_name);
    }

    // Conditional entries never win the search above. Those that fit are listed here in entry
    // order as 1-based ids, the form alt_cond takes.
    if (r.active != 0 && has_cond && r.alt_count < kMaxAlternatives) {
        for (std::size_t i = 0; i < entries.size() && r.alt_count < kMaxAlternatives; ++i) {
            const Entry& e = entries[i];
            if (!e.cond_on || mask[i] == 0 || !name_matches(e, n)) continue;
            r.alts[r.alt_count++] = static_cast<std::uint16_t>(i + 1);
        }
    }
    return r;
}

}  // namespace qel::spfx
