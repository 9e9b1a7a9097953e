/*
 * Classifies a texture from its name and directory by fixed rules. The name is upper-cased and
 * stripped of trailing digits, then offered to the boss table, to the hero move rules if it has a
 * class prefix, and to the general rules; the first match decides. A boss match returns at once,
 * while the other matches pass through a last stage that applies the powerups directory and fills
 * in class, slot and a missing element. Each rule stores an entry id from 0x8001 up, which tells
 * which rule or group of rules made the result.
 */
#include "runtime/renderer/effects/special_fx/map/seed_rules.h"

#include <initializer_list>
#include <string>

#include "runtime/renderer/effects/special_fx/map/boss_rules.h"
#include "runtime/renderer/effects/special_fx/map/texture_names.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool begins_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) {
        if (s.starts_with(p)) return true;
    }
    return false;
}

// Leaves tier, flags, class and slot alone, so a rule can add those around this call.
void set(ClassResult& r, Category c, Element e, std::uint8_t weight, std::uint16_t entry) {
    r.active = 1;
    r.category = static_cast<std::uint8_t>(c);
    r.element = static_cast<std::uint8_t>(e);
    r.weight = weight;
    r.entry = entry;
}

// The hero move rules of a name with a class prefix; false when none applies.
bool hero_move(ClassResult& r, std::string_view b, std::string_view f, std::uint8_t name_class, Element class_el) {
    // The move marker is looked for right after the first underscore, which ends the class prefix.
    const std::size_t us = b.find('_');
    if (us == std::string_view::npos) return false;
    const std::string_view s = b.substr(us + 1);
    std::size_t marker = 0;
    if (s.starts_with("PWR")) {
        marker = 3;
    } else if (s.starts_with("POWER")) {
        marker = 5;
    } else if (s.starts_with("TA")) {
        marker = 2;
    }
    if (marker != 0) {
        set(r, Category::turbo, class_el, 2, 0x8001);
        // marker is the length of the matched word and so the index of the letter after it: in
        // "PWRB" it is 3, and 'B' gives tier 2.
        if (s.size() > marker && s[marker] >= 'A' && s[marker] <= 'C') {
            r.tier = static_cast<std::uint8_t>(s[marker] - 'A' + 1);
        }
        if (marker == 2) {
            // The digit after "_TA" may have been stripped from b, so it is read from the full
            // name. "_TA2" gives tier 2, and 3 to 9 all give tier 3. A digit found here overrides
            // a tier taken from a letter.
            const std::size_t ta = f.find("_TA");
            if (ta != std::string_view::npos && ta + 3 < f.size()) {
                const char d = f[ta + 3];
                if (d == '0' || d == '1') {
                    r.tier = 1;
                } else if (d == '2') {
                    r.tier = 2;
                } else if (d >= '3' && d <= '9') {
                    r.tier = 3;
                }
            }
        }
        // Higher tiers weigh more: tier 3 gets 4, tier 2 gets 3, and the rest keep the 2 set
        // above.
        if (r.tier == 3) {
            r.weight = 4;
        } else if (r.tier == 2) {
            r.weight = 3;
        }
        return true;
    }
    if (s.size() >= 5 && s.starts_with("COMBO")) {
        set(r, Category::combo, class_el, 3, 0x8002);
        // Looks in f because b has lost its trailing digits: a name ending in "COMBO3" ends in
        // "COMBO" there.
        if ((name_class == 0 || name_class == 4) && has(f, "COMBO3")) r.weight = 4;
        return true;
    }
    return false;
}

Element breathe_element(std::string_view b, Element e) {
    const std::size_t at = b.find("BREATHE");
    // 7 is the length of "BREATHE". With nothing after it the answer is fire, whatever e says; a
    // numbered name such as "BREATHE2" lands here too, its digit being stripped. The caller has
    // already checked that the word is present.
    if (at + 7 >= b.size()) return Element::fire;
    switch (b[at + 7]) {
        case 'A':
            return Element::acid;
        case 'E':
            return Element::electric;
        case 'F':
            return Element::fire;
        default:
            // An unknown letter keeps the element found in the name only if its code is above that
            // of fire.
            return static_cast<std::uint8_t>(e) > static_cast<std::uint8_t>(Element::fire) ? e : Element::fire;
    }
}

// The general rules in their order; false when none applies.
bool general(ClassResult& r, std::string_view b, Element e, Element keyword_el, Element class_el) {
    // For thrown and held weapons, the hero's class supplies the element when the name gives none.
    const Element e_or_class = e == Element::none ? class_el : e;
    const bool potion = begins_any(b, {"POT_", "POTION"});
    // Order matters, as several tests overlap. "MS_" with "SHIEL" must precede plain "MS_", and
    // the potion tests for "_TW" and "_EFX" must precede the bare potion. A potion name containing
    // "_THROW" becomes a shot, because that test comes earlier.
    if (b.starts_with("COMBO")) {
        set(r, Category::combo, e, 3, 0x8003);
    } else if (has(b, "_THROW") || b.starts_with("WEAP_THROW")) {
        set(r, Category::shot, e_or_class, 1, 0x8004);
    } else if (b.starts_with("WEAP_HOLD")) {
        set(r, Category::shot, e_or_class, 0, 0x8005);
    } else if (b.starts_with("FAMILIAR")) {
        set(r, Category::powerup, Element::fire, has(b, "SPIT") ? 1 : 0, 0x8006);
    } else if (b.starts_with("MP_")) {
        set(r, Category::magic, keyword_el, has(b, "REVOLVE") ? 1 : 3, 0x8007);
    } else if (b.starts_with("MS_") && has(b, "SHIEL")) {
        set(r, Category::magic, keyword_el, 2, 0x8008);
        // The one tier set by these general rules.
        r.tier = 11;
    } else if (b.starts_with("MS_")) {
        set(r, Category::magic, keyword_el, 1, 0x8009);
    } else if (potion && has(b, "_TW")) {
        set(r, Category::magic, keyword_el, 1, 0x800A);
    } else if (potion && (has(b, "_EFX") || has(b, "_FX"))) {
        set(r, Category::magic, keyword_el, 3, 0x800B);
    } else if (potion) {
        set(r, Category::powerup, keyword_el, 0, 0x800C);
    } else if (begins_any(b, {"MAGICFX", "MAGIC_FX", "MAGIC_ATTS"})) {
        set(r, Category::magic, e, 3, 0x800D);
    } else if (has(b, "BREATHE")) {
        set(r, Category::shot, breathe_element(b, e), 2, 0x800E);
    } else if (b.starts_with("BOSSG_")) {
        set(r, Category::shot, has(b, "ACID") ? Element::acid : Element::electric, 2, 0x800F);
    } else if (begins_any(b, {"SUPERARROW", "SUPERXBOW", "SUPER_ARC"})) {
        set(r, Category::shot, Element::light, 2, 0x8010);
    } else if (b.starts_with("HAMMER_HD")) {
        set(r, Category::shot, Element::earth, 2, 0x8011);
    } else if (b.starts_with("STREAK")) {
        set(r, Category::shot, Element::none, 1, 0x8012);
    } else if (b.starts_with("PHOENIX")) {
        set(r, Category::powerup, Element::fire, has(b, "FBALL") ? 1 : 0, 0x8013);
    } else if (has(b, "SHLD_ACTIVE")) {
        set(r, Category::powerup, b.starts_with("L_") ? Element::electric : Element::fire, 0, 0x8014);
    } else if (b.starts_with("TURBO_GLOW")) {
        set(r, Category::turbo, class_el, 0, 0x8015);
    } else if (b.starts_with("TRBO_")) {
        set(r, Category::turbo, Element::none, 0, 0x8016);
        r.flags |= kClassHudOnly;
    } else if (begins_any(b, {"DEATHFIRE", "FIREDIE"})) {
        set(r, Category::death, Element::fire, 2, 0x8017);
    } else if (begins_any(b, {"DEATHELEC", "ELECDIE"})) {
        set(r, Category::death, Element::electric, 2, 0x8018);
    } else if (begins_any(b, {"DEATHACID", "ACIDDIE"})) {
        set(r, Category::death, Element::acid, 2, 0x8019);
    } else if (begins_any(b, {"DEATHMAGIC", "LIGHTDIE", "DEATHLIGHT"})) {
        set(r, Category::death, Element::light, 2, 0x801A);
    } else if (b.starts_with("BLOODHIT")) {
        set(r, Category::impact, Element::blood, 1, 0x801B);
        r.flags |= kClassNoLight;
    } else if (b.starts_with("BLOCKFX")) {
        set(r, Category::impact, Element::steel, 1, 0x801C);
    } else if (begins_any(b, {"SPARKS", "HITSPARK"})) {
        set(r, Category::impact, Element::steel, 1, 0x801D);
    } else if (b.starts_with("EXPLOSION")) {
        set(r, Category::impact, Element::fire, 3, 0x801E);
    } else if (b.starts_with("EXPSMALL")) {
        set(r, Category::impact, Element::fire, 2, 0x801E);
    } else {
        // No rule has touched r at this point, so the caller can return it as a default result.
        return false;
    }
    return true;
}

}  // namespace

ClassResult seed_classify(std::string_view name, std::string_view d) {
    ClassResult r;
    const std::string f = to_upper(name);
    // b is a view into f, so f must stay alive and unchanged while b is in use.
    std::string_view b = f;
    while (!b.empty() && b.back() >= '0' && b.back() <= '9') b.remove_suffix(1);

    // The boss table comes first, so a boss name never reaches the prefix rules. This branch
    // returns without setting class or slot.
    if (const int row = boss_fx_find(b, d); row >= 0) {
        const BossFxRule& rule = boss_fx_rule(static_cast<std::size_t>(row));
        r.active = 1;
        r.category = static_cast<std::uint8_t>(rule.category);
        r.element = static_cast<std::uint8_t>(rule.element);
        r.tier = rule.tier;
        r.weight = rule.weight;
        r.flags = static_cast<std::uint8_t>(rule.flags | kClassBoss);
        r.part_name = rule.part;
        // Boss ids start at 0x8064, above the highest id of the other rules, 0x801E; row 3 gives
        // 0x8067.
        r.entry = static_cast<std::uint16_t>(0x8000 + 100 + row);
        return r;
    }

    const std::uint8_t name_class = class_from_texture_name(b);
    const std::uint8_t dir_class = class_from_directory(d);
    // A class in the name wins over one in the directory; 255 means neither gave one.
    const std::uint8_t c = name_class != 255 ? name_class : dir_class;
    const Element e = element_from_name(b);
    // The first keyword found wins, so a name with both FIRE and LIGHT is fire. Without a keyword
    // the general name lookup stands.
    const Element keyword_el = has(b, "FIRE")    ? Element::fire
                               : has(b, "ELEC")  ? Element::electric
                               : has(b, "LIGHT") ? Element::light
                               : has(b, "ACID")  ? Element::acid
                                                 : e;
    const Element class_el = class_element(c);

    // A class prefix without a known move still gets its chance with the general rules.
    const bool matched = (name_class != 255 && hero_move(r, b, f, name_class, class_el)) ||
                         general(r, b, e, keyword_el, class_el);
    if (!matched) return r;

    // Changes only names that already matched a rule. Tier, element and entry id stay as that rule
    // set them.
    if (has(d, "/powerups")) {
        r.category = static_cast<std::uint8_t>(Category::powerup);
        r.weight = 0;
    }
    const auto cat = static_cast<Category>(r.category);
    // Uses the category after the powerups override: a combo texture in that directory takes the
    // directory's class, not the one in its name.
    r.cls = (cat == Category::turbo || cat == Category::combo || cat == Category::shot) ? c : dir_class;
    r.slot = slot_from_names(d, b);
    // Some rules, such as those for STREAK and TRBO_, set no element and rely on this step: the
    // class supplies it, or light when there is no class.
    if (r.element == 0) {
        r.element = static_cast<std::uint8_t>(c == 255 ? Element::light : class_el);
    }
    return r;
}

}  // namespace qel::spfx
