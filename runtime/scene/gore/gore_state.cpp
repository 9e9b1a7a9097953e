/*
 * Gives the gore state its construction, move, reset and reservation behaviour. Clearing and
 * moving both empty vectors but treat the plain fields differently: a move copies them and leaves
 * the source's values in place, while a clear resets them except for the generation.
 */
#include "runtime/scene/gore/gore_state.h"

#include <cstddef>
#include <utility>

namespace qel::gore {

namespace {

template <class T>
void reserve_at_least(std::vector<T>& v, std::size_t n) {
    // Storage that is already large enough is left alone, so a repeated call costs no allocation.
    if (v.capacity() < n) v.reserve(n);
}

// Moves a vector and makes sure the source is left empty whatever the
// allocator does with the storage.
template <class T>
void move_vector(std::vector<T>& to, std::vector<T>& from) {
    to = std::move(from);
    from.clear();
}

}  // namespace

// A default-made state holds zeroes everywhere, its wounds included; clear()
// gives wounds their neutral size.
GoreState::GoreState() {
    for (GoreWound& w : wounds) w.size = 0;
}

GoreState& GoreState::operator=(GoreState&& other) noexcept {
    // Without this check a self-move would reach from.clear() on the same vector and lose the
    // contents.
    if (this == &other) return *this;
    generation = other.generation;
    move_vector(splashes, other.splashes);
    move_vector(hidden_objects, other.hidden_objects);
    slot_nodes = other.slot_nodes;
    hero_nodes = other.hero_nodes;
    wounds = other.wounds;
    level_id = other.level_id;
    ground_y = other.ground_y;
    ground_valid = other.ground_valid;
    move_vector(impact_pools, other.impact_pools);
    move_vector(flashes, other.flashes);
    move_vector(accents, other.accents);
    accent_flags = other.accent_flags;
    move_vector(generator_glows, other.generator_glows);
    move_vector(elemental_deaths, other.elemental_deaths);
    move_vector(summons, other.summons);
    move_vector(pools, other.pools);
    move_vector(fragments, other.fragments);
    move_vector(drops, other.drops);
    move_vector(ribbons, other.ribbons);
    move_vector(bursts, other.bursts);
    return *this;
}

void GoreState::clear() {
    splashes.clear();
    hidden_objects.clear();
    impact_pools.clear();
    flashes.clear();
    accents.clear();
    generator_glows.clear();
    elemental_deaths.clear();
    summons.clear();
    pools.clear();
    fragments.clear();
    drops.clear();
    ribbons.clear();
    bursts.clear();
    slot_nodes.fill(0);
    hero_nodes.fill(0);
    wounds.fill(GoreWound{});
    // Minus one stands for no known level, unlike the 0 a newly made state starts with.
    level_id = -1;
    ground_y = 0;
    ground_valid = false;
    accent_flags = 0;
}

void GoreState::reserve_default() {
    // The reservation covers only these five vectors; the rest take storage as elements arrive.
    reserve_at_least(pools, 1536);
    reserve_at_least(fragments, 2048);
    reserve_at_least(drops, 16384);
    reserve_at_least(ribbons, 384);
    reserve_at_least(bursts, 128);
}

}  // namespace qel::gore
