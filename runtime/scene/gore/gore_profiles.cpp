/*
 * Turns a monster kind into its row of a constant gore table, and derives summon colours and
 * landing sounds from what the rows hold. The row lookup accepts any kind, so the code built on it
 * needs no range check of its own. Summon colours go from kind to row, then by name to one shared
 * violet or by material number into a second colour table. Landing cues start from a material
 * alone and do not touch the table. Nothing here changes after initialisation, so calls may come
 * in any order.
 */
#include "runtime/scene/gore/gore_profiles.h"

#include <algorithm>
#include <cstring>

namespace qel::gore {

// The row's position is the kind, so inserting or removing a row in the middle shifts every later
// kind. A row too many does not compile, but a row too few leaves a zeroed one at the end whose
// null name would reach strcmp in summon_colour. Names are not unique, as kinds 38 and 39 show.
// The returned reference stays good for the whole run.
const GoreProfile& gore_profile(uint32_t kind) {
    using M = GoreMaterial;
    // One row per monster kind; the large monsters and bosses start at 30.
    static const GoreProfile profiles[kGoreProfiles] = {
        {"SCORPION", M::ichor, {0.08f, 0.3f, 0.035f}, {0.13f, 0.2f, 0.055f}, 20, 7, 1.0f, false},  // 0
        {"TROLL", M::flesh, {0.6f, 0.018f, 0.014f}, {0.4f, 0.045f, 0.025f}, 24, 8, 1.18f, false},  // 1
        {"DEMON", M::flesh, {0.34f, 0.008f, 0.016f}, {0.26f, 0.018f, 0.018f}, 26, 9, 1.05f, true},  // 2
        {"RAT", M::flesh, {0.44f, 0.012f, 0.012f}, {0.28f, 0.026f, 0.018f}, 14, 5, 0.72f, false},  // 3
        {"GRUNT", M::flesh, {0.52f, 0.015f, 0.012f}, {0.34f, 0.04f, 0.025f}, 18, 6, 1.0f, false},  // 4
        {"KNIGHT", M::stone, {0.22f, 0.23f, 0.25f}, {0.24f, 0.27f, 0.3f}, 9, 7, 1.0f, false},  // 5
        {"SNAKE", M::flesh, {0.4f, 0.026f, 0.016f}, {0.14f, 0.22f, 0.025f}, 16, 4, 0.78f, false},  // 6
        {"SORCERER", M::flesh, {0.42f, 0.016f, 0.05f}, {0.27f, 0.035f, 0.18f}, 22, 7, 1.05f, true},  // 7
        {"MUMMY", M::bone, {0.5f, 0.42f, 0.28f}, {0.43f, 0.31f, 0.14f}, 10, 7, 0.95f, false},  // 8
        {"SPIDER", M::ichor, {0.1f, 0.36f, 0.025f}, {0.1f, 0.22f, 0.035f}, 22, 9, 0.9f, false},  // 9
        {"LIZARDMAN", M::flesh, {0.42f, 0.028f, 0.012f}, {0.24f, 0.065f, 0.035f}, 20, 7, 1.0f, false},  // 10
        {"TREEFOLK", M::wood, {0.46f, 0.27f, 0.05f}, {0.26f, 0.13f, 0.045f}, 12, 10, 1.15f, false},  // 11
        {"MAGGOT", M::slime, {0.4f, 0.5f, 0.035f}, {0.22f, 0.32f, 0.025f}, 25, 9, 0.9f, false},  // 12
        {"ZOMBIE", M::flesh, {0.22f, 0.07f, 0.03f}, {0.17f, 0.2f, 0.065f}, 22, 8, 1.0f, false},  // 13
        {"PLAGUE", M::slime, {0.26f, 0.4f, 0.025f}, {0.16f, 0.28f, 0.025f}, 28, 8, 1.0f, true},  // 14
        {"WOLF", M::flesh, {0.5f, 0.014f, 0.012f}, {0.3f, 0.03f, 0.02f}, 17, 6, 0.9f, false},  // 15
        {"ICE GRUNT", M::ice, {0.62f, 0.78f, 0.9f}, {0.35f, 0.6f, 0.78f}, 15, 9, 1.05f, false},  // 16
        {"ICE DEMON", M::ice, {0.55f, 0.72f, 0.88f}, {0.26f, 0.52f, 0.7f}, 22, 11, 1.2f, true},  // 17
        {"DOG", M::flesh, {0.5f, 0.012f, 0.012f}, {0.31f, 0.025f, 0.018f}, 16, 6, 0.78f, false},  // 18
        {"SKELETON", M::bone, {0.62f, 0.57f, 0.46f}, {0.7f, 0.61f, 0.42f}, 5, 11, 0.95f, false},  // 19
        {"GHOST", M::ecto, {0.12f, 0.55f, 0.62f}, {0.23f, 0.7f, 0.78f}, 24, 7, 1.05f, true},  // 20
        {"ACID", M::slime, {0.36f, 0.55f, 0.025f}, {0.16f, 0.36f, 0.025f}, 30, 10, 1.05f, true},  // 21
        {"HAND", M::flesh, {0.47f, 0.016f, 0.012f}, {0.3f, 0.035f, 0.025f}, 15, 5, 0.72f, false},  // 22
        {"IMP", M::flesh, {0.44f, 0.018f, 0.014f}, {0.29f, 0.04f, 0.025f}, 19, 6, 0.82f, false},  // 23
        {"OSKEL2", M::flesh, {0.58f, 0.012f, 0.012f}, {0.38f, 0.03f, 0.02f}, 42, 16, 1.7f, true},  // 24
        {"STATUE", M::stone, {0.36f, 0.33f, 0.28f}, {0.35f, 0.29f, 0.2f}, 10, 12, 1.35f, true},  // 25
        {"GOLEM", M::stone, {0.38f, 0.35f, 0.3f}, {0.42f, 0.38f, 0.31f}, 10, 16, 1.3f, true},  // 26
        {"DEATH", M::ecto, {0.1f, 0.06f, 0.16f}, {0.2f, 0.14f, 0.3f}, 26, 8, 1.1f, true},  // 27
        {"IT", M::ecto, {0.38f, 0.1f, 0.55f}, {0.52f, 0.24f, 0.7f}, 22, 7, 1.0f, true},  // 28
        {"GARGOYLE", M::stone, {0.32f, 0.31f, 0.3f}, {0.33f, 0.32f, 0.3f}, 8, 14, 1.15f, true},  // 29
        {"DRAGON", M::flesh, {0.5f, 0.02f, 0.01f}, {0.3f, 0.11f, 0.035f}, 48, 20, 1.6f, true},  // 30
        {"CHIMERA", M::flesh, {0.56f, 0.016f, 0.012f}, {0.42f, 0.24f, 0.1f}, 44, 18, 1.45f, true},  // 31
        {"GENIE", M::ecto, {0.18f, 0.4f, 0.85f}, {0.4f, 0.62f, 1.0f}, 30, 9, 1.3f, true},  // 32
        {"DRIDER", M::ichor, {0.12f, 0.38f, 0.04f}, {0.16f, 0.18f, 0.1f}, 40, 18, 1.4f, true},  // 33
        {"PBOSS", M::slime, {0.3f, 0.46f, 0.03f}, {0.2f, 0.3f, 0.04f}, 46, 16, 1.5f, true},  // 34
        {"YETI", M::ice, {0.66f, 0.8f, 0.92f}, {0.8f, 0.86f, 0.92f}, 30, 18, 1.4f, true},  // 35
        {"WRAITH", M::ecto, {0.08f, 0.32f, 0.3f}, {0.2f, 0.5f, 0.46f}, 26, 8, 1.1f, true},  // 36
        {"LICH", M::bone, {0.4f, 0.36f, 0.42f}, {0.72f, 0.66f, 0.52f}, 6, 18, 1.2f, true},  // 37
        {"VHAREK", M::flesh, {0.46f, 0.008f, 0.01f}, {0.24f, 0.05f, 0.06f}, 50, 20, 1.6f, true},  // 38
        {"VHAREK", M::flesh, {0.46f, 0.008f, 0.01f}, {0.24f, 0.05f, 0.06f}, 50, 20, 1.6f, true},  // 39
        {"OSKEL1", M::stone, {0.34f, 0.33f, 0.31f}, {0.4f, 0.38f, 0.35f}, 10, 18, 1.7f, true},  // 40
    };
    // Kind 40 gets the last row; 41 or 0xFFFFFFFF gets row 25. The kind is unsigned, so one
    // comparison covers every value.
    return profiles[kind < kGoreProfiles ? kind : kFallbackProfile];
}

// This number indexes the colours in summon_colour, so reordering the GoreMaterial enumerators
// changes which colour each material gets.
uint8_t colour_class(const GoreProfile& profile) { return static_cast<uint8_t>(profile.material); }

void summon_colour(uint32_t kind, float rgb[3]) {
    static constexpr float kSorcerous[3] = {0.78f, 0.3f, 1.0f};
    // By colour class 0..9; the classes without a colour of their own take
    // the fiery one.
    static constexpr float kByClass[10][3] = {
        {1.0f, 0.34f, 0.08f}, {0.42f, 1.0f, 0.18f}, {0.52f, 0.78f, 1.0f}, {0.74f, 1.0f, 0.26f},
        {1.0f, 0.6f, 0.16f},  {0.26f, 0.84f, 1.0f}, {0.26f, 1.0f, 0.8f},  {0.72f, 1.0f, 0.1f},
        {1.0f, 0.34f, 0.08f}, {0.8f, 0.5f, 1.0f},
    };
    // An unknown kind arrives here as the fallback row and takes the colour of that row's
    // material.
    const GoreProfile& p = gore_profile(kind);
    const float* colour = kSorcerous;
    // The names are compared as text, so renaming one of these rows silently moves its kind to the
    // colour of its material. Kinds 20 and 27 are both ecto, yet 27 is named DEATH and gets the
    // violet while 20 gets its class colour.
    if (std::strcmp(p.name, "IT") != 0 && std::strcmp(p.name, "DEATH") != 0 && std::strcmp(p.name, "SORCERER") != 0) {
        const uint8_t c = colour_class(p);
        // Guards the array against a material number past its end, which would use entry 0.
        colour = kByClass[c < 10 ? c : 0];
    }
    std::copy(colour, colour + 3, rgb);
}

// Bone lands without a cue, so a caller must test for null before using the name. The other
// results are string literals, which a caller may keep without copying.
const char* landing_cue(GoreMaterial material) {
    // Leaving out a default label lets a compiler that checks enum switches report a material
    // added without a cue.
    switch (material) {
        case GoreMaterial::flesh: return "GIB_FLESH_LAND";
        case GoreMaterial::ichor: return "GIB_SLIME_SPLAT";
        case GoreMaterial::bone: return nullptr;
        case GoreMaterial::wood: return "GIB_WOOD_CLACK";
        case GoreMaterial::stone: return "GIB_STONE_CRUMBLE";
        case GoreMaterial::ice: return "GIB_ICE_SHATTER";
        case GoreMaterial::ecto: return "GIB_ECTO_WISP";
        case GoreMaterial::slime: return "GIB_SLIME_SPLAT";
        case GoreMaterial::char_: return "GIB_STONE_CRUMBLE";
    }
    // Reached only by a value that matches no enumerator; it is silent, like bone.
    return nullptr;
}

}  // namespace qel::gore
