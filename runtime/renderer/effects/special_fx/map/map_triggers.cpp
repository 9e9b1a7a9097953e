/*
 * Turns one JSON trigger into a TriggerRule and stores it in the map's rule list. The trigger
 * object selects the kind and its operand, and once that pair is accepted the shared fields, such
 * as class, tier and life, are read from the surrounding entry. Fields that are absent mostly keep
 * the defaults of TriggerRule, so a short entry still gives a complete rule. Times and sizes are
 * copied raw and bounded at the end, just before the rule replaces one with the same id or is
 * appended.
 */
#include <cmath>
#include <cstdio>

#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/map/json_values.h"
#include "runtime/renderer/effects/special_fx/map/texture_names.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// Treats a member of the wrong JSON kind like an absent one, so callers can read the matching
// field without a second check.
const json::Value* member(const json::Value& obj, std::string_view key, std::uint8_t kind) {
    const json::Value* v = obj.find(key);
    return (v != nullptr && v->kind == kind) ? v : nullptr;
}

float limit(float v, float lo, float hi, float non_finite) {
    // Must come before the clamp: fmax drops a NaN and returns the other argument, so a NaN would
    // end up as lo instead of the chosen default.
    if (!std::isfinite(v)) return non_finite;
    return std::fmin(std::fmax(v, lo), hi);
}

// Looks for the kind keys in their order; the first one that selects decides.
void read_kind(const json::Value& t, TriggerRule& r) {
    // Keys looked up with find select by presence alone: with both action_enter and flag_rise the
    // rule is an action_enter, and if its action set stays empty the trigger is rejected, not
    // retried as flag_rise. Keys looked up with member must also have the right JSON kind, so a
    // rage_cross given as text is passed over and the next key is tried.
    if (const json::Value* v = t.find("action_enter")) {
        r.kind = TriggerKind::action_enter;
        EffectMap::action_set(*v, r.actions);
    } else if (const json::Value* v2 = t.find("action_exit")) {
        r.kind = TriggerKind::action_exit;
        EffectMap::action_set(*v2, r.actions);
    } else if (const json::Value* v3 = member(t, "rage_cross", json::kNumber)) {
        r.kind = TriggerKind::rage_cross;
        r.threshold = static_cast<float>(v3->number);
    } else if (const json::Value* v4 = member(t, "rage_above", json::kNumber)) {
        r.kind = TriggerKind::rage_above;
        r.threshold = static_cast<float>(v4->number);
        r.level = true;
    } else if (const json::Value* v5 = t.find("power_rise")) {
        r.kind = TriggerKind::power_rise;
        r.value = json_u32(v5);
    } else if (const json::Value* v6 = t.find("weapon_rise")) {
        r.kind = TriggerKind::weapon_rise;
        r.value = json_u32(v6);
    } else if (const json::Value* v7 = t.find("power_kind")) {
        r.kind = TriggerKind::power_kind;
        r.power = json_u32(v7);
    } else if (const json::Value* v8 = t.find("bounce")) {
        r.kind = TriggerKind::bounce;
        // Any other value, such as true, still selects this kind and keeps the default of 2.
        if (v8->kind == json::kNumber) r.bounce = static_cast<float>(v8->number);
    } else if (const json::Value* v9 = t.find("flag_rise")) {
        r.kind = TriggerKind::flag_rise;
        r.flag = EffectMap::flag_test(*v9);
    } else if (const json::Value* v10 = t.find("flag_fall")) {
        r.kind = TriggerKind::flag_fall;
        r.flag = EffectMap::flag_test(*v10);
    } else if (const json::Value* v11 = t.find("flag_active")) {
        r.kind = TriggerKind::flag_active;
        r.flag = EffectMap::flag_test(*v11);
        r.level = true;
    } else if (const json::Value* v12 = t.find("power_active")) {
        r.kind = TriggerKind::power_active;
        r.power = json_u32(v12);
        r.level = true;
    } else if (const json::Value* v13 = member(t, "counter_rise", json::kString)) {
        r.kind = TriggerKind::counter_rise;
        const std::string w = to_lower(v13->text);
        r.potions = w == "potion" || w == "potions";
    } else if (t.find("item_collected") != nullptr) {
        r.kind = TriggerKind::item_collected;
    } else if (t.find("hit_taken") != nullptr) {
        r.kind = TriggerKind::hit_taken;
    }
}

bool valid(const TriggerRule& r) {
    // Refuses operands that could not work, such as a zero flag mask, which FlagTest never passes.
    // power_kind falls to the default case, so a power of 0 is accepted there but not for
    // power_active.
    switch (r.kind) {
        case TriggerKind::none:
            return false;
        case TriggerKind::flag_rise:
        case TriggerKind::flag_fall:
        case TriggerKind::flag_active:
            return r.flag.mask != 0;
        case TriggerKind::power_active:
            return r.power != 0;
        case TriggerKind::power_rise:
        case TriggerKind::weapon_rise:
            return r.value != 0;
        case TriggerKind::action_enter:
        case TriggerKind::action_exit:
            return !r.actions.empty();
        default:
            return true;
    }
}

std::uint8_t rule_class(const json::Value* v) {
    if (v == nullptr) return 254;
    if (v->kind == json::kNumber) {
        const double x = v->number;
        if (std::isnan(x) || x < -2.0) return 254;
        // Going through int lets negatives wrap to the special codes: -1 gives 255 (heroes without
        // a class) and -2 gives 254 (any hero). Large numbers are capped first, so 9 gives 7.
        return static_cast<std::uint8_t>(static_cast<int>(std::trunc(std::fmin(x, 7.0))) & 0xFF);
    }
    if (v->kind == json::kString) {
        if (v->text.empty() || v->text == "*") return 254;
        // The underscore makes the bare word look like the class prefix of a texture name, so the
        // same lookup serves both.
        return class_from_texture_name(to_upper(v->text) + "_");
    }
    return 254;
}

void read_entry(const EffectMap& map, const json::Value& e, TriggerRule& r) {
    if (const json::Value* id = member(e, "id", json::kString)) r.id = id->text;
    if (const json::Value* c = member(e, "category", json::kString)) {
        r.category = static_cast<std::uint8_t>(category_from_text(c->text));
    }
    const json::Value* el = member(e, "element", json::kString);
    const std::string element = el != nullptr ? to_lower(el->text) : std::string();
    if (element.empty() || element == "owner" || element == "<owner element>") {
        r.owner_element = true;
    } else {
        r.owner_element = false;
        r.element = static_cast<std::uint8_t>(element_from_text(element));
    }
    r.cls = rule_class(e.find("class"));
    // Text goes through the tier vocabulary, while a number is clamped, so 300 gives 255. Other
    // kinds keep tier 0.
    if (const json::Value* t = e.find("tier")) {
        if (t->kind == json::kString) {
            r.tier = tier_from_text(t->text);
        } else if (const std::optional<int> n = json_clamped(t, 0, 255)) {
            r.tier = static_cast<std::uint8_t>(*n);
        }
    }
    if (const json::Value* p = member(e, "part", json::kString)) {
        const std::string w = to_lower(p->text);
        // part_code may register a new name in the limited part registry, so this runs only for
        // triggers that were already accepted.
        if (!w.empty() && w != "none") r.part = map.part_code(w);
    }
    // The finite test keeps the default weight of 2 for NaN, which json_clamped would turn into 0.
    // The dereference below is valid because json_clamped returns a value for every number.
    if (const json::Value* w = member(e, "weight", json::kNumber); w != nullptr && std::isfinite(w->number)) {
        r.weight = static_cast<std::uint8_t>(*json_clamped(w, 0, 4));
    }
    if (const json::Value* a = member(e, "anchor", json::kString)) {
        const std::string w = to_lower(a->text);
        r.anchor = (w == "hero_centre" || w == "hero_center")         ? TriggerAnchor::hero_centre
                   : (w == "partner_centre" || w == "partner_center") ? TriggerAnchor::partner_centre
                   : w == "partner_feet"                              ? TriggerAnchor::partner_feet
                   : w == "item"                                      ? TriggerAnchor::item
                                                                      : TriggerAnchor::hero_feet;
    }
    if (const json::Value* f = member(e, "follow", json::kBoolean)) r.follow = f->boolean != 0;
    // Life, radius and cooldown may still be out of range or not finite here; add_trigger bounds
    // them after this returns.
    if (const json::Value* n = member(e, "life", json::kNumber)) r.life = static_cast<float>(n->number);
    if (const json::Value* n = member(e, "radius", json::kNumber)) r.radius = static_cast<float>(n->number);
    if (const json::Value* n = member(e, "cooldown", json::kNumber)) r.cooldown = static_cast<float>(n->number);
    if (const json::Value* flags = member(e, "flags", json::kArray)) {
        for (const json::Value& f : flags->items) {
            if (f.kind == json::kString && to_lower(f.text) == "no_light") r.flags |= kTriggerNoLight;
        }
    }
}

}  // namespace

void EffectMap::add_trigger(const json::Value& entry, const json::Value& trigger, bool replace) {
    TriggerRule r;
    read_kind(trigger, r);
    if (const json::Value* w = member(trigger, "while_flag", json::kObject)) {
        r.while_flag = flag_test(*w);
        // A while_flag with a zero mask turns the extra condition off; left on, it would never
        // pass and the rule could not fire.
        r.while_on = r.while_flag.mask != 0;
    }
    if (!valid(r)) {
        std::fprintf(stderr, "spfx: effect map trigger without a known trigger kind or action, skipped\n");
        return;
    }
    if (const json::Value* d = trigger.find("during")) action_set(*d, r.during);
    read_entry(*this, entry, r);
    // A life of 0 becomes 0.05 and one of 9 becomes 5; NaN or infinity gives the default 0.4.
    r.life = limit(r.life, 0.05f, 5.0f, 0.4f);
    r.radius = std::isfinite(r.radius) ? std::fmin(std::fmax(r.radius, 0.0f), 8.0f) : 0.0f;
    r.cooldown = std::isfinite(r.cooldown) ? std::fmin(std::fmax(r.cooldown, 0.0f), 30.0f) : 0.0f;
    r.bounce = limit(r.bounce, 0.1f, 100.0f, 2.0f);

    // The new rule takes the place of the first one with its id, keeping its position, and this
    // works even when the list is full. A rule without an id never replaces another, and an id not
    // found falls through to the append.
    if (replace && !r.id.empty()) {
        for (TriggerRule& old : triggers) {
            if (old.id == r.id) {
                old = std::move(r);
                return;
            }
        }
    }
    // Once 64 rules are held, further new ones are dropped.
    if (triggers.size() < kMaxTriggerRules) triggers.push_back(std::move(r));
}

}  // namespace qel::spfx
