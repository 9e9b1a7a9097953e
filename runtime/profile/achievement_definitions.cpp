// The 40 built-in achievements, grouped by tier, and the tier names.
#include "runtime/profile/achievements.h"

namespace qel::achievements {

namespace {

constexpr Tier Q = Tier::Quick, S = Tier::Seasoned, H = Tier::Heroic, L = Tier::Legendary;
// Shared by the rows that carry this tag, so its spelling cannot differ between them; the other
// rows hold "win" or an empty text.
constexpr const char* kProgression = "progression";

// Rows run by tier, not by id: 37 and 38 follow 18, so id 19 stands at index 20. The ids must stay
// unique and keep their meaning, because the poll unlocks by literal number, such as unlock_id(10)
// for Frenzy. The number after the tier is the count to reach, but the poll holds some thresholds
// itself: Frenzy's 15 is tested there as recent > 14, and Arcane Nova has 1 here while poll_kills
// counts the five kills. A changed rule therefore needs the row, its description and the poll
// changed together.
const Definition kTable[] = {
    {1, "first_blood", "First Blood", "Slay your first enemy.", 5, Q, 1, kProgression},
    {2, "spawn_killer", "Spawn Killer", "Destroy 5 monster generators.", 5, Q, 5, ""},
    {3, "needs_food", "Needs Food, Badly!", "Eat food while your health is below 100.", 5, Q, 1, ""},
    {4, "full_throttle", "Full Throttle", "Fill your Turbo meter and unleash a Turbo attack.", 5, Q, 1, ""},
    {5, "arcane_nova", "Arcane Nova", "Cast a magic potion and slay 5 enemies in the blast.", 5, Q, 1, ""},
    {6, "through_the_portal", "Through the Portal", "Complete your first level.", 5, Q, 1, kProgression},
    {7, "crate_cracker", "Crate Cracker", "Smash open 25 barrels or chests.", 5, Q, 25, ""},
    {8, "overcharged", "Overcharged", "Have 3 power-ups active on one hero at once.", 5, Q, 1, ""},
    {9, "monster_masher", "Monster Masher", "Slay 1,000 enemies.", 10, S, 1000, ""},
    {10, "frenzy", "Frenzy", "Slay 15 enemies within 5 seconds.", 10, S, 15, ""},
    {11, "giant_slayer", "Giant Slayer", "Defeat a realm boss.", 10, S, 1, kProgression},
    {12, "reapers_bane", "Reaper's Bane", "Banish Death himself.", 10, S, 1, ""},
    {13, "rune_seeker", "Rune Seeker", "Find a hidden runestone.", 10, S, 1, ""},
    {14, "secret_seeker", "Secret Seeker", "Discover a secret level.", 10, S, 1, ""},
    {15, "fellowship", "Fellowship", "Complete a level with two or more heroes.", 10, S, 1, ""},
    {16, "close_call", "Close Call", "Finish a level with a hero on less than 50 health.", 10, S, 1, ""},
    {17, "many_faces", "Many Faces", "Play as 4 different heroes.", 10, S, 4, ""},
    {18, "battle_hardened", "Battle-Hardened", "Raise a hero to level 20.", 10, S, 20, ""},
    {37, "alter_ego", "Alter Ego", "Enter battle as an unlocked Alter Ego hero.", 10, S, 1, ""},
    {38, "blitz", "Blitz", "Clear a normal realm level in under 2 minutes.", 10, S, 1, ""},
    {19, "lord_of_the_castle", "Lord of the Castle", "Complete every level of the Castle realm.", 25, H, 5, kProgression},
    {20, "king_of_the_mountain", "King of the Mountain", "Complete every level of the Mountain realm.", 25, H, 6,
     kProgression},
    {21, "sand_walker", "Sand Walker", "Complete every level of the Desert realm.", 25, H, 5, kProgression},
    {22, "heart_of_the_forest", "Heart of the Forest", "Complete every level of the Forest realm.", 25, H, 5,
     kProgression},
    {23, "town_crier", "Town Crier", "Complete every level of the Town realm.", 25, H, 5, kProgression},
    {24, "frostbitten", "Frostbitten", "Complete every level of the Ice realm.", 25, H, 5, kProgression},
    {25, "dream_walker", "Dream Walker", "Complete every level of the Dream realm.", 25, H, 4, kProgression},
    {26, "head_in_the_clouds", "Head in the Clouds", "Complete every level of the Sky realm.", 25, H, 4, kProgression},
    {27, "untouchable", "Untouchable", "Complete a level lasting at least a minute without any hero taking a hit.", 25,
     H, 1, ""},
    {28, "iron_will", "Iron Will", "Defeat a realm boss without any hero falling.", 25, H, 1, ""},
    {39, "cold_steel", "Cold Steel", "Defeat a realm boss without using a magic potion.", 25, H, 1, ""},
    {29, "bestiary", "Bestiary", "Slay 20 different kinds of creature.", 25, H, 20, ""},
    {30, "keeper_of_the_runes", "Keeper of the Runes", "Hold all 13 runestones with one hero.", 50, L, 13, ""},
    {31, "legend_slayer", "Legend Slayer", "Defeat all 11 bosses.", 50, L, 11, ""},
    {32, "vharek_falls", "Vharek Falls", "Defeat Vharek in his Underworld lair.", 50, L, 1, kProgression},
    {35, "ashkeep", "Ashkeep", "Defeat Oskel on the Battlefield and claim the true ending.", 50, L, 1, "win"},
    {40, "godslayer", "Godslayer", "Defeat Underworld Vharek or Oskel without any hero falling.", 50, L, 1, ""},
    {33, "vault_raider", "Vault Raider", "Enter all 9 secret levels.", 50, L, 9, ""},
    {34, "army_of_one", "Army of One", "Slay 10,000 enemies.", 50, L, 10000, ""},
    {36, "living_legend", "Living Legend", "Raise a hero to level 99.", 50, L, 99, ""},
};

}  // namespace

const std::vector<Definition>& definitions() {
    // Copied from the table at the first call; the language makes that initialization happen once
    // even when threads race to it. The list is const and never resized, so references and
    // pointers into it hold until static destruction at exit.
    static const std::vector<Definition> list(std::begin(kTable), std::end(kTable));
    return list;
}

// Searches by id, since a row's position does not follow from its id. The pointer leads into the
// shared list, so the caller must not free it. If two rows had the same id, the earlier would win.
const Definition* find_definition(std::uint32_t id) {
    // The loop variable must stay a reference: with a copy, the returned address would dangle.
    for (const Definition& d : definitions())
        if (d.id == id) return &d;
    // An id without a row, such as 0 or 41, ends here, so callers must check for null.
    return nullptr;
}

// The names are string literals: they last for the whole run and are not to be freed.
const char* tier_name(Tier tier) {
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // tier added later but not named here.
    switch (tier) {
    case Tier::Quick: return "Quick";
    case Tier::Seasoned: return "Seasoned";
    case Tier::Heroic: return "Heroic";
    case Tier::Legendary: return "Legendary";
    }
    // Reached only by a value outside the four cases, such as a number cast to Tier; the result is
    // then an empty text, never null.
    return "";
}

}  // namespace qel::achievements
