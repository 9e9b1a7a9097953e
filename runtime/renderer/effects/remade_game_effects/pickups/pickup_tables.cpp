/*
 * Holds the constant look of each pickup effect and finds rows by exact item name. Row order
 * carries meaning: a place in kStyles is the effect kind itself, the kind column of kModelFx
 * points into kStyles, and scan stores the row numbers that the two name lookups return. Those
 * lookups give -1 for an unknown name, so a result must be checked before it indexes a table.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"

#include <array>

namespace qel::effects {

namespace {

// Rows can't be reordered freely: 15 and 16 are kPickupTreasure and kPickupGlint, and style_of
// matches rows 0 to 14 by item name. Rows from 17 on are plain white and are chosen through
// kModelFx, which has colours for each item name. As an example, a GROWPOT whose largest extent is
// 2 has radius 0.6 x 2 = 1.2 and its centre halfway up.
constexpr std::array<PickupStyle, kPickupKinds> kStyles = {{
    {"GROWPOT", 0.6f, 0.5f, false, {1, 0.4f, 0.8f}, {1, 0.84f, 0.96f}, 0.1f},
    {"SHRINKPOT", 0.84f, 0.5f, false, {0.8f, 0.85f, 0.95f}, {1, 0.55f, 0.15f}, 0.07f},
    {"BREATHEF_ICON", 0.6f, 0.5f, false, {1, 0.45f, 0.08f}, {1, 0.92f, 0.55f}, 0.14f},
    {"BREATHEA_ICON", 0.6f, 0.5f, false, {0.3f, 0.85f, 0.18f}, {0.8f, 1, 0.55f}, 0.06f},
    {"BREATHEE_ICON", 0.5f, 0.5f, false, {0.3f, 0.6f, 1}, {0.85f, 0.95f, 1}, 0.1f},
    {"FIREICON", 0.52f, 0.5f, false, {1, 0.42f, 0.06f}, {1, 0.9f, 0.5f}, 0.14f},
    {"LIGHTICON", 0.52f, 0.5f, false, {1, 0.84f, 0.42f}, {1, 0.98f, 0.88f}, 0.12f},
    {"ACIDICON", 0.52f, 0.5f, false, {0.4f, 0.95f, 0.15f}, {0.9f, 1, 0.6f}, 0.1f},
    {"ELECICON", 0.52f, 0.5f, false, {0.4f, 0.62f, 1}, {0.92f, 0.97f, 1}, 0.1f},
    {"MULTIICON", 0.75f, 0.5f, true, {1, 0.72f, 0.28f}, {1, 0.96f, 0.8f}, 0.08f},
    {"MULTI5ICON", 0.75f, 0.5f, true, {1, 0.55f, 0.2f}, {1, 0.92f, 0.75f}, 0.08f},
    {"RAPIDFIRE", 0.58f, 0.5f, false, {0.78f, 0.36f, 1}, {1, 0.75f, 1}, 0.09f},
    {"REFLECTICON", 0.62f, 0.5f, false, {0.6f, 0.85f, 1}, {0.95f, 0.98f, 1}, 0.06f},
    {"BOOSTICON", 0.55f, 0.5f, true, {1, 0.85f, 0.5f}, {1, 0.97f, 0.88f}, 0.05f},
    {"POT_BLU", 0.62f, 0.45f, true, {0.3f, 0.6f, 1}, {0.85f, 0.95f, 1}, 0.1f},
    {"TREAS_*", 0.8f, 0.5f, true, {1, 0.8f, 0.35f}, {1, 0.97f, 0.85f}, 0},
    {"FX_SPARKLE", 1, 0.5f, true, {1, 0.9f, 0.55f}, {1, 0.99f, 0.9f}, 0},
    {"FX_GEM", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_POTION", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_RUNE", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_JEWEL", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_SAND", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_STEAM", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
    {"FX_GLEAM", 1, 0.5f, true, {1, 1, 1}, {1, 1, 1}, 0},
}};

// The variant tells apart names that share a kind: HAM is row 6, with kind 22 (FX_STEAM in
// kStyles) and variant 1. TREAS_MISC1 and TREAS_MISC2 must stay at 33 and 34, which scan compares
// by number. The array size must match the list too, since a spare element would have a null name,
// which row_of can't compare. With a longest axis of 2, TREAS_MISC2 has radius 1.5 x 2 = 3.
constexpr std::array<PickupModelFx, 35> kModelFx = {{
    {"POT_RED", 18, 0, 0.4f, 0.62f, {1, 0.3f, 0.18f}, {1, 0.75f, 0.65f}},
    {"POT_YEL", 18, 1, 0.4f, 0.62f, {1, 0.8f, 0.15f}, {1, 0.96f, 0.65f}},
    {"POT_GRE", 18, 2, 0.4f, 0.62f, {0.25f, 0.95f, 0.28f}, {0.8f, 1, 0.75f}},
    {"POT_BLU", 18, 3, 0.4f, 0.62f, {0.25f, 0.55f, 1}, {0.75f, 0.9f, 1}},
    {"TIMEICON", 21, 0, 0.45f, 0.62f, {1, 0.8f, 0.38f}, {1, 0.95f, 0.75f}},
    {"CHICKEN", 22, 0, 0.6f, 0.5f, {0.95f, 0.95f, 0.95f}, {1, 1, 1}},
    {"HAM", 22, 1, 0.6f, 0.5f, {0.95f, 0.95f, 0.95f}, {1, 1, 1}},
    {"STEAK", 22, 2, 0.85f, 0.5f, {0.95f, 0.95f, 0.95f}, {1, 1, 1}},
    {"RUNEA1", 19, 0, 0.5f, 0.7f, {0.3f, 0.55f, 1}, {0.8f, 0.9f, 1}},
    {"RUNEA2", 19, 1, 0.5f, 0.7f, {0.3f, 0.55f, 1}, {0.8f, 0.9f, 1}},
    {"RUNEA3", 19, 2, 0.5f, 0.7f, {0.3f, 0.55f, 1}, {0.8f, 0.9f, 1}},
    {"RUNEB1", 19, 3, 0.5f, 0.7f, {1, 0.25f, 0.2f}, {1, 0.8f, 0.7f}},
    {"RUNEB2", 19, 4, 0.5f, 0.7f, {1, 0.25f, 0.2f}, {1, 0.8f, 0.7f}},
    {"RUNEB3", 19, 5, 0.5f, 0.7f, {1, 0.25f, 0.2f}, {1, 0.8f, 0.7f}},
    {"RUNEC1", 19, 6, 0.5f, 0.7f, {1, 0.85f, 0.25f}, {1, 0.97f, 0.7f}},
    {"RUNEC2", 19, 7, 0.5f, 0.7f, {1, 0.85f, 0.25f}, {1, 0.97f, 0.7f}},
    {"RUNEC3", 19, 8, 0.5f, 0.7f, {1, 0.85f, 0.25f}, {1, 0.97f, 0.7f}},
    {"RUNED1", 19, 9, 0.5f, 0.7f, {0.3f, 1, 0.4f}, {0.8f, 1, 0.8f}},
    {"RUNED2", 19, 10, 0.5f, 0.7f, {0.3f, 1, 0.4f}, {0.8f, 1, 0.8f}},
    {"RUNED3", 19, 11, 0.5f, 0.7f, {0.3f, 1, 0.4f}, {0.8f, 1, 0.8f}},
    {"RUNEE1", 19, 12, 0.5f, 0.7f, {0.75f, 0.4f, 1}, {0.92f, 0.8f, 1}},
    {"INVISICON", 20, 1, 0.5f, 0.7f, {0.7f, 0.6f, 1}, {0.95f, 0.9f, 1}},
    {"INVULICON", 20, 2, 0.5f, 0.8f, {0.9f, 0.9f, 1}, {1, 1, 1}},
    {"INVULGICON", 20, 3, 0.5f, 0.8f, {1, 0.85f, 0.45f}, {1, 0.97f, 0.8f}},
    {"QUEST_SWORD", 23, 0, 0.5f, 0.8f, {0.9f, 0.95f, 1}, {1, 1, 1}},
    {"QUEST_BELLOWS", 23, 1, 0.5f, 0.8f, {1, 0.88f, 0.6f}, {1, 0.98f, 0.85f}},
    {"QUEST_BOOK", 23, 2, 0.5f, 0.8f, {1, 0.85f, 0.5f}, {1, 0.97f, 0.82f}},
    {"QUEST_PARCH", 23, 3, 0.5f, 0.8f, {1, 0.92f, 0.72f}, {1, 0.99f, 0.9f}},
    {"QUEST_JAV", 23, 4, 0.5f, 0.8f, {0.9f, 0.95f, 1}, {1, 1, 1}},
    {"QUEST_ICE", 23, 5, 0.5f, 0.8f, {0.65f, 0.88f, 1}, {0.92f, 0.98f, 1}},
    {"QUEST_LAMP", 23, 6, 0.5f, 0.8f, {1, 0.82f, 0.45f}, {1, 0.97f, 0.8f}},
    {"QUEST_SLAMP", 23, 7, 0.5f, 0.8f, {1, 0.82f, 0.45f}, {1, 0.97f, 0.8f}},
    {"QUEST_SOUL", 23, 8, 0.5f, 0.8f, {0.6f, 0.95f, 1}, {0.92f, 1, 1}},
    {"TREAS_MISC1", 17, 0, 0.5f, 1.3f, {1, 1, 1}, {1, 1, 1}},
    {"TREAS_MISC2", 17, 1, 0.5f, 1.5f, {1, 1, 1}, {1, 1, 1}},
}};

// A name may appear both here and in kModelFx, at unrelated row numbers: CHICKEN is 9 here and 5
// there. Runes, quest objects and treasure have no row, so their sparkle_row stays -1. BANANNA and
// BANANA each need a row because the match is exact.
constexpr std::array<PickupSparkle, 20> kSparkles = {{
    {"KEY", {0.95f, 0.8f, 0.38f}, {1, 0.98f, 0.86f}, 0},
    {"KEYRING", {0.95f, 0.8f, 0.38f}, {1, 0.98f, 0.86f}, 0},
    {"BOSSKEY", {1, 0.76f, 0.3f}, {1, 0.96f, 0.8f}, 4},
    {"BANANNA", {1, 0.92f, 0.5f}, {1, 1, 0.92f}, 1},
    {"BANANA", {1, 0.92f, 0.5f}, {1, 1, 0.92f}, 1},
    {"APPLE", {1, 0.86f, 0.46f}, {1, 1, 0.9f}, 1},
    {"GAPPLE", {1, 0.86f, 0.46f}, {1, 1, 0.9f}, 1},
    {"PINEAPPLE", {1, 0.9f, 0.48f}, {1, 1, 0.9f}, 1},
    {"POJOEGG", {1, 0.94f, 0.66f}, {1, 1, 0.94f}, 1},
    {"CHICKEN", {1, 0.86f, 0.56f}, {1, 0.99f, 0.9f}, 1},
    {"HAM", {1, 0.88f, 0.62f}, {1, 0.99f, 0.92f}, 1},
    {"STEAK", {1, 0.88f, 0.62f}, {1, 0.99f, 0.92f}, 1},
    {"POT_RED", {1, 0.55f, 0.4f}, {1, 0.92f, 0.88f}, 2},
    {"POT_YEL", {1, 0.88f, 0.35f}, {1, 0.98f, 0.8f}, 2},
    {"POT_GRE", {0.5f, 1, 0.5f}, {0.9f, 1, 0.9f}, 2},
    {"POT_BLU", {0.5f, 0.75f, 1}, {0.9f, 0.97f, 1}, 2},
    {"TIMEICON", {1, 0.85f, 0.5f}, {1, 0.98f, 0.88f}, 3},
    {"INVISICON", {0.8f, 0.7f, 1}, {0.96f, 0.93f, 1}, 3},
    {"INVULICON", {0.9f, 0.92f, 1}, {1, 1, 1}, 3},
    {"INVULGICON", {1, 0.88f, 0.5f}, {1, 0.98f, 0.85f}, 3},
}};

// Works for any row type with a name field. The first equal name wins, so a duplicate further down
// would never be found.
template <class Row, std::size_t N>
int row_of(const std::array<Row, N>& rows, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == rows[i].name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The reference is to static data, so it stays good for the whole run.
const PickupStyle& pickup_fx_style(std::uint32_t index) { return kStyles[index < kPickupKinds ? index : 0]; }
// The span views the static array itself, so it may be kept, and a row number from model_fx_row
// indexes it directly.
std::span<const PickupModelFx> model_fx_table() { return kModelFx; }
std::span<const PickupSparkle> sparkle_fx_table() { return kSparkles; }
int model_fx_row(std::string_view name) { return row_of(kModelFx, name); }
int sparkle_fx_row(std::string_view name) { return row_of(kSparkles, name); }

}  // namespace qel::effects
