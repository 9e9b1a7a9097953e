/*
 * Checks the CPU particle simulation: the constant layout, the random stream, spawning from a
 * group, stepping one particle, and the pool that joins them as a ring. Groups get their place in
 * a frame's run of new particles from assign_firsts, which has to come before simulate_pool; the
 * pool then writes the new particles from the ring head on and returns the next head. Expected
 * numbers are written out from the formulas, and whole particles are compared byte for byte where
 * results must repeat exactly.
 */
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qel::effects {
namespace {

// A group at (10, 5, -3) moving up at 2, with a base life of 2 s. kcfs holds kind, count, first
// index and seed; the first index stays 0 until assign_firsts fills it, and extra[1] stays 0, so
// particles start at age 0.
FxGroup group(FxKind kind, std::uint32_t count, std::uint32_t seed, float radius = 1, float speed = 0.5f) {
    FxGroup g{};
    g.pos_radius[0] = 10;
    g.pos_radius[1] = 5;
    g.pos_radius[2] = -3;
    g.pos_radius[3] = radius;
    g.vel_spread[1] = 2;
    g.vel_spread[3] = speed;
    g.col_heat[0] = 0.5f;
    g.col_heat[1] = 0.4f;
    g.col_heat[2] = 0.3f;
    g.size_life[0] = 1;
    g.size_life[1] = 2;
    g.extra[0] = 0.8f;
    g.kcfs[0] = static_cast<std::uint32_t>(kind);
    g.kcfs[1] = count;
    g.kcfs[3] = seed;
    return g;
}

// The byte offsets are literal so that a moved field fails here: upv ends at 160, where cnt
// begins, and the last float of the last light fills bytes 700 to 703, the end of the 704-byte
// block.
TEST(FxConstantsLayout, FieldsSitWhereTheShaderReadsThem) {
    FxConstants c{};
    c.cnt[0] = 0x11223344u;
    c.cnt[3] = 7;
    c.lights[31][3] = 2.5f;
    c.upv[3] = -1e9f;
    unsigned char bytes[704];
    std::memcpy(bytes, &c, sizeof bytes);
    std::uint32_t w;
    std::memcpy(&w, bytes + 160, 4);
    EXPECT_EQ(w, 0x11223344u);
    std::memcpy(&w, bytes + 172, 4);
    EXPECT_EQ(w, 7u);
    float f;
    std::memcpy(&f, bytes + 700, 4);
    EXPECT_EQ(f, 2.5f);
    std::memcpy(&f, bytes + 156, 4);
    EXPECT_EQ(f, -1e9f);
}

TEST(AssignFirsts, PrefixSumsOfTheCounts) {
    std::vector<FxGroup> g = {group(FxKind::smoke, 3, 1), group(FxKind::smoke, 0, 2), group(FxKind::smoke, 5, 3),
                              group(FxKind::smoke, 1, 4)};
    EXPECT_EQ(assign_firsts(g), 9u);
    EXPECT_EQ(g[0].kcfs[2], 0u);
    // An empty group gets the same first index as the group after it, which does no harm as it
    // covers no particles.
    EXPECT_EQ(g[1].kcfs[2], 3u);
    EXPECT_EQ(g[2].kcfs[2], 3u);
    EXPECT_EQ(g[3].kcfs[2], 8u);
    EXPECT_EQ(assign_firsts(std::span<FxGroup>{}), 0u);
}

TEST(FxRandom, PcgStreamFromTheSpawnState) {
    // The state and first number worked by hand.
    std::uint32_t s = 5u * 2654435761u + 2u * 40503u + 3u * 97u + 12345u;
    const std::uint32_t x = s * 747796405u + 2891336453u;
    const std::uint32_t w = ((x >> ((x >> 28) + 4u)) ^ x) * 277803737u;
    s = (w >> 22) ^ w;
    FxRandom r(5, 2, 3);
    // Exact equality holds because the top 24 bits fit a float without rounding and the divisor is
    // a power of two; the largest result stays just below 1.
    EXPECT_EQ(r.next(), static_cast<float>(s >> 8) / 16777216.0f);
    double sum = 0;
    for (int i = 0; i < 4000; ++i) {
        const float v = r.next();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / 4000, 0.5, 0.03);
}

TEST(SpawnParticle, DeterministicWithinTheGroupsShape) {
    const FxGroup g = group(FxKind::ember, 64, 0xBEEF, 1.5f);
    for (std::uint32_t k = 0; k < 64; ++k) {
        // In a particle, a holds position and age, b velocity and life, d[0] heat and d[1] the
        // kind as a float. It is live while its age is below its life.
        const FxParticle p = spawn_particle(g, k, 100);
        const FxParticle q = spawn_particle(g, k, 100);
        ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0);
        const float dx = p.a[0] - 10, dy = p.a[1] - 5, dz = p.a[2] + 3;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 1.5f + 1e-4f);
        EXPECT_EQ(p.a[3], 0);
        // Lives vary by 35 % either way: 1.3 to 2.7 s for a base of 2.
        EXPECT_GE(p.b[3], 2 * 0.65f - 1e-5f);
        EXPECT_LE(p.b[3], 2 * 1.35f + 1e-5f);
        EXPECT_LE(std::fabs(p.b[1] - 2), 0.5f + 1e-5f);  // base + rv * spread
        EXPECT_EQ(p.d[1], 2);
        EXPECT_EQ(p.d[3], 0.8f);
        EXPECT_GE(p.d[2], 0);
        EXPECT_LT(p.d[2], 1);
    }
    // Another ring head gives another particle.
    const FxParticle a = spawn_particle(g, 0, 100), b = spawn_particle(g, 0, 101);
    // The head is part of the random state, so a group that keeps its seed still spawns different
    // particles once the ring has moved on.
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(SpawnParticle, FlatKindsAndRingsAndPrewarm) {
    const FxGroup ring = group(FxKind::shock_ring, 50, 9, 2);
    for (std::uint32_t k = 0; k < 50; ++k) {
        const FxParticle p = spawn_particle(ring, k, 0);
        // A ring is flattened to 2 % of its radius: at most 0.04 above or below the centre for a
        // radius of 2.
        EXPECT_LE(std::fabs(p.a[1] - 5), 2 * 0.02f + 1e-5f);
        EXPECT_EQ(p.b[1], 2);  // rings keep the base velocity
        EXPECT_EQ(p.c[0], 0.5f);  // and the group colour
    }
    FxGroup rain = group(FxKind::precipitation, 200, 4);
    // Turns on prewarming: particles start partway through their lives, so rain does not begin as
    // one sheet of equal age. The last two checks make sure the ages spread over most of the range
    // from 0.15 to 0.72.
    rain.extra[1] = 1;
    float lo = 1e9f, hi = 0;
    for (std::uint32_t k = 0; k < 200; ++k) {
        const FxParticle p = spawn_particle(rain, k, 0);
        const float frac = p.a[3] / p.b[3];
        lo = std::min(lo, frac);
        hi = std::max(hi, frac);
    }
    EXPECT_GE(lo, 0.15f - 1e-5f);
    EXPECT_LE(hi, 0.72f + 1e-5f);
    EXPECT_LT(lo, 0.25f);
    EXPECT_GT(hi, 0.6f);
}

TEST(SpawnParticle, BloodMistLeansAlongTheHit) {
    FxGroup g = group(FxKind::blood_mist, 100, 77, 0.3f, 3);
    g.vel_spread[0] = 6;
    g.vel_spread[1] = 0;
    double sum_x = 0;
    // The spread can throw single particles off the direction of the hit, so the mean of 100 is
    // checked.
    for (std::uint32_t k = 0; k < 100; ++k) sum_x += spawn_particle(g, k, 0).b[0];
    EXPECT_GT(sum_x / 100, 4.0);
}

TEST(StepParticle, SparksFallAndBounceOffTheFloor) {
    FxParticle p{};
    p.a[1] = 0.05f;
    p.b[1] = -4;
    p.b[0] = 1;
    p.b[3] = 5;
    // An ember, which moves as a spark.
    p.d[1] = 2;
    FxSimStep s;
    s.dt = 0.05f;
    s.floor = 0;
    step_particle(p, s);
    EXPECT_EQ(p.a[1], 0);
    // Gravity comes before drag: (-4 - 0.17) x exp(-0.021) is about -4.083. The step would end
    // below the floor, so the height is set to 0 and the speed turned into 0.48 x 4.083 = 1.96
    // upward; sideways speed keeps 68 % after drag.
    const float vy = (-4 - 3.4f * 0.05f) * std::exp(-0.42f * 0.05f);
    EXPECT_NEAR(p.b[1], 0.48f * std::fabs(vy), 1e-5);
    EXPECT_NEAR(p.b[0], std::exp(-0.42f * 0.05f) * 0.68f, 1e-5);
    EXPECT_FLOAT_EQ(p.a[3], 0.05f);
}

// Mists and death smoke are held 0.22 above the floor, even from 0.1, which is still over it, and
// are left drifting upward. Precipitation may sink a little under the floor and dies further down:
// -0.3 lives, -0.6 does not.
TEST(StepParticle, FloorRulesByKind) {
    const struct {
        FxKind kind;
        float y, heat;
        bool dies;
        float min_y;
    } cases[] = {
        {FxKind::death_smoke, -1, 0, false, 0.22f},
        {FxKind::blood_mist, 0.1f, 0, false, 0.22f},
        {FxKind::teleport_mist, -2, 0, false, 0.22f},
        {FxKind::precipitation, -0.6f, 1, true, -1e9f},
        {FxKind::precipitation, -0.3f, 1, false, -1e9f},
    };
    for (const auto& c : cases) {
        FxParticle p{};
        p.a[1] = c.y;
        p.b[3] = 5;
        p.c[3] = 1;
        p.d[0] = c.heat;
        p.d[1] = static_cast<float>(c.kind);
        FxSimStep s;
        s.dt = 0.01f;
        s.floor = 0;
        step_particle(p, s);
        // Death shows as an age that has reached the life; one step of 0.01 s against a life of 5
        // cannot do that by ageing alone.
        EXPECT_EQ(p.a[3] >= p.b[3], c.dies) << static_cast<int>(c.kind);
        // A min_y of -1e9 means that the height is not checked for this case.
        if (c.min_y > -1e8f) {
            EXPECT_FLOAT_EQ(p.a[1], c.min_y) << static_cast<int>(c.kind);
            EXPECT_GE(p.b[1], 0.06f);
        }
    }
}

TEST(StepParticle, DeadParticlesStayAndHeatCools) {
    // An all-zero particle has age 0 and life 0 and so counts as dead. Unused pool slots rely on
    // this: a step must not change a byte of them, even with turbulence on.
    FxParticle dead{};
    FxSimStep s;
    s.dt = 0.05f;
    s.turbulence = 1;
    step_particle(dead, s);
    const FxParticle zero{};
    EXPECT_EQ(std::memcmp(&dead, &zero, sizeof dead), 0);

    FxParticle fire{};
    fire.b[3] = 3;
    fire.c[3] = 1;
    fire.d[0] = 1.5f;
    fire.d[1] = 1;
    step_particle(fire, s);
    EXPECT_NEAR(fire.d[0], 1.5f * std::exp(-1.05f * 0.05f), 1e-6);
    EXPECT_GT(fire.b[1], 0);  // flames rise
}

// Five new particles from head 6 in a pool of 8 land in slots 6, 7, 0, 1 and 2, wrapping past the
// end. The empty ember group in the middle must not take a slot.
TEST(SimulatePool, NewParticlesTakeTheOldestSlotsFromTheRingHead) {
    std::vector<FxParticle> pool(8);
    std::vector<FxGroup> groups = {group(FxKind::smoke, 2, 1), group(FxKind::ember, 0, 2),
                                   group(FxKind::flame, 3, 3)};
    const std::uint32_t total = assign_firsts(groups);
    FxSimStep s;
    s.dt = 0.02f;
    std::uint32_t head = simulate_pool(pool, groups, total, 6, true, s);
    EXPECT_EQ(head, 3u);  // (6 + 5) mod 8
    // Slots 6, 7 from the smoke group; 0, 1, 2 from the flame group.
    const float want_kind[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const bool live = i <= 2 || i >= 6;
        EXPECT_EQ(pool[i].b[3] > 0, live) << i;
        if (live) {
            EXPECT_EQ(pool[i].d[1], want_kind[i]) << i;
        }
    }
    // Spawning takes the index within the group and the head at the start of the frame, not the
    // slot: slot 0 holds the flame group's particle 0 at head 6.
    const FxParticle first_flame = spawn_particle(groups[2], 0, 6);
    EXPECT_EQ(std::memcmp(&pool[0], &first_flame, sizeof first_flame), 0);

    // The next frame steps the old ones and spawns more at the new head;
    // more new particles than the pool has are cut to the pool size.
    std::vector<FxGroup> big = {group(FxKind::mote, 20, 5)};
    assign_firsts(big);
    head = simulate_pool(pool, big, 20, head, false, s);
    EXPECT_EQ(head, 3u);  // (3 + 8) mod 8
    // Eight of the twenty motes fill the whole ring, so no particle of the earlier frame is left.
    for (const FxParticle& p : pool) EXPECT_EQ(p.d[1], 4);

    // Nothing new, no time: the pool is left as it is.
    const std::vector<FxParticle> before = pool;
    s.dt = 0;
    EXPECT_EQ(simulate_pool(pool, {}, 0, head, false, s), head);
    // Compared as bytes, so even a tiny drift in a live particle would show.
    EXPECT_EQ(std::memcmp(pool.data(), before.data(), pool.size() * sizeof(FxParticle)), 0);
}

TEST(SimulatePool, ParticlesAgeOutOverSteppedFrames) {
    // More slots than particles: the 24 spare ones stay dead and must never be counted as live.
    std::vector<FxParticle> pool(64);
    std::vector<FxGroup> groups = {group(FxKind::smoke, 40, 11)};
    assign_firsts(groups);
    FxSimStep s;
    s.dt = 0.05f;
    s.turbulence = 0.5f;
    s.wind[0] = 1;
    std::uint32_t head = simulate_pool(pool, groups, 40, 0, true, s);
    int live = 0;
    for (int frame = 0; frame < 100; ++frame) {
        // The clock is moved by the test along with dt; simulate_pool is only handed the step.
        s.time += s.dt;
        head = simulate_pool(pool, {}, 0, head, false, s);
        live = 0;
        for (const FxParticle& p : pool) {
            if (p.a[3] < p.b[3]) {
                ++live;
                ASSERT_TRUE(std::isfinite(p.a[0]) && std::isfinite(p.a[1]) && std::isfinite(p.a[2]));
            }
        }
        // Eleven steps make 0.55 s, well short of the shortest life, so a particle missing here
        // was lost and did not age out.
        if (frame == 10) {
            EXPECT_EQ(live, 40);  // lives of 1.3 s or more
        }
    }
    EXPECT_EQ(live, 0);  // every life is at most 2.7 s; 5 s have passed
}

}  // namespace
}  // namespace qel::effects
