// The particle pool's reference simulation on the CPU: the effect shader's
// constant block, the placement of a frame's new particles in a ring over
// the pool (each group's first particle from the prefix sums of the
// counts), the seeded spawn of a particle, and one step of the motion of
// every live particle. The compute shader does the same work on the GPU;
// this code is what it is checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/fx_group.h"

namespace qel::effects {

// The CPU image of the effect shaders' constant block (float4 packing).
struct FxConstants {
    float vrow[3][4];  // world-to-view rows (x, y, z, translation)
    float vproj[4];    // x scale, y scale, x centre + wide-screen offset, y centre
    float scr[4];      // game width, 384, near, sample count
    float tgt[4];      // target width, height, 1 / width, 1 / height
    float tm[4];       // jitter x, jitter y (NDC), game time, dt
    float simp[4];     // wind x, 0, wind z, turbulence gain
    float misc[4];     // G-buffer valid, decal count, largest particle size, quality
    float upv[4];      // world up in view space; floor height (-1e9: none)
    std::uint32_t cnt[4];  // pool size, group count, new particles, ring head
    float amb[4];      // ambient colour; key-light gain
    float lights[32][4];  // 16 x (view position, range), (colour, intensity)
};
static_assert(sizeof(FxConstants) == 704);
static_assert(offsetof(FxConstants, vproj) == 48 && offsetof(FxConstants, scr) == 64 &&
              offsetof(FxConstants, tgt) == 80 && offsetof(FxConstants, tm) == 96 &&
              offsetof(FxConstants, simp) == 112 && offsetof(FxConstants, misc) == 128 &&
              offsetof(FxConstants, upv) == 144 && offsetof(FxConstants, cnt) == 160 &&
              offsetof(FxConstants, amb) == 176 && offsetof(FxConstants, lights) == 192);

// One pool particle (64 bytes); live while age < life, dead when zero.
struct FxParticle {
    float a[4];  // position; age
    float b[4];  // velocity; life
    float c[4];  // colour; size
    float d[4];  // heat; kind; seed 0..1; opacity
};
static_assert(sizeof(FxParticle) == 64);

// Sets every group's first particle to the sum of the counts before it and
// returns the total requested.
std::uint32_t assign_firsts(std::span<FxGroup> groups);

// The random stream of one new particle.
class FxRandom {
public:
    FxRandom(std::uint32_t group_seed, std::uint32_t particle, std::uint32_t ring_head)
        : s_(group_seed * 2654435761u + particle * 40503u + ring_head * 97u + 12345u) {}
    float next();

private:
    std::uint32_t s_;
};

// Particle k of group g, spawned with the ring head of the frame.
FxParticle spawn_particle(const FxGroup& g, std::uint32_t k, std::uint32_t ring_head);

// The motion inputs of one step.
struct FxSimStep {
    float time = 0;   // game time
    float dt = 0;
    float wind[3] = {};
    float turbulence = 0;
    float floor = -1e9f;  // world floor height; below -1e8: none
};

// Advances one live particle by a step (dead particles stay as they are).
void step_particle(FxParticle& p, const FxSimStep& s);

// The whole pass over the pool: clears it first when asked, then writes the
// frame's `fresh` new particles over the oldest slots from `ring_head` and
// advances the others. Returns the next ring head.
std::uint32_t simulate_pool(std::vector<FxParticle>& pool, std::span<const FxGroup> groups, std::uint32_t fresh,
                            std::uint32_t ring_head, bool clear, const FxSimStep& s);

}  // namespace qel::effects
