// The death gore on synthetic monster records: what each kind of death
// leaves (by element, material, level and blow), the fragment counts and
// caps by the dismemberment setting, and that the same call sequence
// reproduces the same gore while the death counter makes two deaths differ.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/scene/gore/gore_random.h"
#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

using test::blow_from;
using test::count_kind;

constexpr uint32_t kTroll = 1, kRat = 3, kKnight = 5, kTreefolk = 11;

struct Death {
    test::Ram ram;
    test::Services services;
    GoreTracker tracker;
    explicit Death(GoreLevel level = GoreLevel::medium, uint32_t bits = 0) {
        tracker.set_level(level);
        tracker.set_enhancements(bits);
        tracker.set_services(&services);
    }
    const GoreState& die(uint32_t kind, int element = 0, GoreBlow blow = {}, uint8_t style = 0) {
        ram.monster(0, kind, 1, 0, 2, 2.0f, element);
        tracker.spawn_death(ram.view(), GoreClock{3.0f, 1.0f / 60}, 0, DeathPose{}, blow, DeathStyle{style, 1.0f});
        return tracker.state();
    }
};

// The main stain and its satellites (the fragments' smears and splats have
// their own opacities).
size_t main_pools(const GoreState& g) {
    return static_cast<size_t>(std::count_if(g.pools.begin(), g.pools.end(),
                                             [&](const GorePool& p) { return p.opacity == g.pools[0].opacity; }));
}

bool all_near(const float* c, float r, float g, float b) {
    return std::fabs(c[0] - r) < 1e-5f && std::fabs(c[1] - g) < 1e-5f && std::fabs(c[2] - b) < 1e-5f;
}

TEST(DeathGore, EachKindOfDeathLeavesItsOwnGore) {
    const struct {
        const char* name;
        uint32_t kind;
        int element;
        GoreMaterial material;  // of the pools
        bool drops, streams, splash;
        float pool_opacity;
        const char* cue;
        size_t elemental;
    } rows[] = {
        {"plain flesh", kTroll, 0, GoreMaterial::flesh, true, true, true, 0.8f, "BLOOD_BURST", 0},
        {"frost flesh", kTroll, 3, GoreMaterial::ice, false, false, false, 0.44f, "KAMIKAZE_GORE", 1},
        {"acid flesh", kTroll, 4, GoreMaterial::slime, true, true, true, 0.86f, "BLOOD_BURST", 1},
        {"fire flesh", kTroll, 1, GoreMaterial::char_, true, false, true, 0.8f, "KAMIKAZE_GORE", 1},
        {"plain stone", kKnight, 0, GoreMaterial::stone, false, false, false, 0.44f, "", 0},
    };
    for (const auto& r : rows) {
        Death d;
        const GoreState& g = d.die(r.kind, r.element);
        ASSERT_FALSE(g.pools.empty()) << r.name;
        EXPECT_EQ(g.pools[0].material, r.material) << r.name;
        EXPECT_FLOAT_EQ(g.pools[0].opacity, r.pool_opacity) << r.name;
        EXPECT_EQ(!g.drops.empty(), r.drops) << r.name;
        EXPECT_EQ(!g.ribbons.empty(), r.streams) << r.name;
        EXPECT_EQ(!g.splashes.empty(), r.splash) << r.name;
        EXPECT_EQ(g.elemental_deaths.size(), r.elemental) << r.name;
        if (*r.cue) {
            ASSERT_EQ(d.services.cues.size(), 1u) << r.name;
            EXPECT_EQ(d.services.cues[0].name, r.cue) << r.name;
            EXPECT_NE(g.accent_flags & accent_bit::burst, 0u) << r.name;
        } else {
            EXPECT_TRUE(d.services.cues.empty()) << r.name;
        }
        EXPECT_FALSE(g.fragments.empty()) << r.name << ": every death throws fragments";
        EXPECT_EQ(d.tracker.deaths(), 1u) << r.name;
    }
}

TEST(DeathGore, FrostAcidAndStoneDetails) {
    {  // Frost: ice bursts, one mist cloud, every third fragment an ice piece.
        Death d;
        const GoreState& g = d.die(kTroll, 3);
        const auto main = std::find_if(g.bursts.begin(), g.bursts.end(), [](const GoreBurst& b) { return b.kind == 8; });
        ASSERT_NE(main, g.bursts.end());
        EXPECT_TRUE(all_near(main->colour, 0.42f, 0.78f, 0.96f));
        const auto big = std::find_if(g.bursts.begin(), g.bursts.end(), [](const GoreBurst& b) { return b.kind == 3; });
        ASSERT_NE(big, g.bursts.end());
        EXPECT_TRUE(all_near(big->colour, 0.72f, 0.84f, 1.0f));
        size_t mist = 0;
        for (const GoreBurst& b : g.bursts) mist += b.kind == 9 && b.material == GoreMaterial::ice && b.duration == 0.75f;
        EXPECT_EQ(mist, 1u);
        EXPECT_EQ(g.fragments[0].material, GoreMaterial::ice);
        for (const GoreFragment& f : g.fragments) EXPECT_NE(f.material, GoreMaterial::bone) << "no splinters";
    }
    {  // Acid: larger, slower-growing pools; three cloud bursts.
        Death plain, acid;
        const GoreState& p = plain.die(kTroll, 0);
        const GoreState& a = acid.die(kTroll, 4);
        EXPECT_FLOAT_EQ(a.pools[0].grow, 2.6f);
        EXPECT_FLOAT_EQ(p.pools[0].grow, 1.7f);
        size_t clouds = 0;
        for (const GoreBurst& b : a.bursts) clouds += b.kind == 9 && b.material == GoreMaterial::slime;
        EXPECT_EQ(clouds, 3u);
        EXPECT_LT(a.drops.size(), p.drops.size()) << "half the drops";
    }
    {  // Stone: no bleeding, dust puffs from the fragments.
        Death d;
        const GoreState& g = d.die(kKnight, 0);
        EXPECT_GT(count_kind(g.bursts, 9), 0u);
        EXPECT_LE(count_kind(g.bursts, 9), 6u);
    }
}

TEST(DeathGore, LevelOffAndBlowRules) {
    {  // Off: no cue, no splash; one pool, plus one for a heavy blow.
        Death d(GoreLevel::off, enhance::death_spectacle);
        const GoreState& g = d.die(kTroll, 0);
        EXPECT_TRUE(d.services.cues.empty());
        EXPECT_TRUE(g.splashes.empty());
        EXPECT_EQ(main_pools(g), 1u);
        Death heavy(GoreLevel::off, enhance::death_spectacle);
        EXPECT_EQ(main_pools(heavy.die(kTroll, 0, blow_from(2, 1, 0, 1.5f))), 2u);
    }
    {  // Pools by level: 1 at Low, 2L - 1 from Medium on.
        const struct {
            GoreLevel level;
            size_t pools;
        } rows[] = {{GoreLevel::low, 1}, {GoreLevel::medium, 3}, {GoreLevel::high, 5}, {GoreLevel::extreme, 7}};
        for (const auto& r : rows) {
            Death d(r.level);
            EXPECT_EQ(main_pools(d.die(kTroll)), r.pools) << int(r.level);
        }
    }
    {  // No source: no directional throw, the main burst lasts 0; a shot
       // stretches the main pool along its direction.
        Death none, shot;
        const GoreState& n = none.die(kTroll, 0, blow_from(0, 1, 0, 0.5f));
        const auto main = std::find_if(n.bursts.begin(), n.bursts.end(), [](const GoreBurst& b) { return b.kind == 8; });
        ASSERT_NE(main, n.bursts.end());
        EXPECT_EQ(main->duration, 0.0f);
        const GoreState& s = shot.die(kTroll, 0, blow_from(3, 0, 1, 0.5f));
        EXPECT_FLOAT_EQ(s.pools[0].angle, std::atan2(1.0f, 0.0f));
        EXPECT_GT(s.pools[0].pos[2], 2.0f) << "the main pool moves with the blow";
        const auto m = std::find_if(s.bursts.begin(), s.bursts.end(), [](const GoreBurst& b) { return b.kind == 8; });
        EXPECT_FLOAT_EQ(m->duration, 0.6f);
        EXPECT_FLOAT_EQ(m->extra[2], 1.0f);
    }
}

TEST(DeathGore, FragmentCountsFollowDismembermentAndLooks) {
    // A troll at Medium: M(8) = 16 fragments' worth.
    Death whole, limbs(GoreLevel::medium, enhance::dismemberment);
    const GoreState& w = whole.die(kTroll);
    const GoreState& l = limbs.die(kTroll);
    EXPECT_EQ(w.fragments.size(), 16u + 2);
    EXPECT_EQ(l.fragments.size(), (7u * 16 + 4) / 10 + 2);
    for (const GoreFragment& f : w.fragments) EXPECT_LE(f.size, 0.36f + 1e-6f);
    for (const GoreFragment& f : l.fragments) EXPECT_LE(f.size, 0.24f + 1e-6f);
    // Looks by index: splinters (i mod 5 = 1), guts (i mod 4 = 2), skin (i mod 6 = 3).
    EXPECT_EQ(w.fragments[1].material, GoreMaterial::bone);
    EXPECT_EQ(w.fragments[1].shape, 1);
    EXPECT_EQ(w.fragments[2].shape, 6);
    EXPECT_EQ(w.fragments[3].shape, 7);
    EXPECT_EQ(w.fragments[0].shape, 6) << "the troll's own piece kind";
    // A charred troll: splinters but no guts or skin; no streams.
    Death fire;
    const GoreState& c = fire.die(kTroll, 1);
    EXPECT_EQ(c.fragments[1].material, GoreMaterial::bone);
    EXPECT_EQ(c.fragments[2].material, GoreMaterial::char_) << "no guts";
    EXPECT_EQ(c.fragments[3].material, GoreMaterial::char_) << "no skin";
    // A rat (gore scale 0.72) throws no splinters.
    Death rat;
    for (const GoreFragment& f : rat.die(kRat).fragments) EXPECT_NE(f.material, GoreMaterial::bone);
    // A treefolk's wood pieces bounce within the wood limit and puff dust.
    Death tree;
    const GoreState& t = tree.die(kTreefolk);
    for (const GoreFragment& f : t.fragments) EXPECT_LE(f.bounce, 0.4f * 1.22f + 1e-6f);
    EXPECT_GT(count_kind(t.bursts, 9), 0u);
}

TEST(DeathGore, TheSameSequenceRepeatsAndTheCounterSeparatesDeaths) {
    Death a, b;
    a.die(kTroll, 0, blow_from(2, 0.6f, 0.8f, 0.9f), 2);
    b.die(kTroll, 0, blow_from(2, 0.6f, 0.8f, 0.9f), 2);
    ASSERT_EQ(a.tracker.state().drops.size(), b.tracker.state().drops.size());
    for (size_t i = 0; i < a.tracker.state().drops.size(); ++i) {
        EXPECT_EQ(a.tracker.state().drops[i].seed, b.tracker.state().drops[i].seed);
        EXPECT_EQ(a.tracker.state().drops[i].vel[0], b.tracker.state().drops[i].vel[0]);
    }
    const uint32_t first_seed = a.tracker.state().pools[0].seed;
    a.die(kTroll, 0, blow_from(2, 0.6f, 0.8f, 0.9f), 2);  // same slot, kind and time
    const GoreState& g = a.tracker.state();
    EXPECT_EQ(a.tracker.deaths(), 2u);
    const size_t per_death = b.tracker.state().pools.size();
    EXPECT_NE(g.pools[per_death].seed, first_seed);
}

TEST(DeathGore, ASeedThatMixesToZeroStartsTheGeneratorElsewhere) {
    // Slot 0 at time 0 after the first death: the kind's product alone must
    // cancel the mix constant. 0x85EBCA6B * 0x38D9AC43 = 1 (mod 2^32).
    const uint32_t kind = (1u ^ 0x9E3779B9u) * 0xA5CB9243u;
    ASSERT_EQ(kind * 0x85EBCA6Bu, 1u ^ 0x9E3779B9u);
    test::Ram ram;
    ram.monster(0, kind, 0, 0, 0);
    GoreTracker tracker;
    tracker.set_level(GoreLevel::medium);
    tracker.spawn_death(ram.view(), GoreClock{0, 0}, 0, DeathPose{}, GoreBlow{}, DeathStyle{});
    // The generator started at the replacement seed: the pools' seed is a
    // later state of it (the style draw and four pool draws come first).
    GoreRandom r{0xA511E9B3u};
    for (int i = 0; i < 5; ++i) r.next_bits();
    EXPECT_EQ(tracker.state().pools[0].seed, r.next_bits());
}

TEST(DeathGore, ABossDeathStartsFromTheBodyPosition) {
    Death d(GoreLevel::high);
    std::array<uint8_t, kMonsterRecordSize> body{};
    const auto put = [&](uint32_t at, auto v) { std::memcpy(body.data() + at, &v, sizeof v); };
    put(monster::kind, 30u);  // the dragon
    put(monster::position, 4.0f);
    put(monster::position + 4, 1.0f);
    put(monster::position + 8, -3.0f);
    put(monster::size, 6.0f);
    d.tracker.set_body_override(body.data());
    d.tracker.spawn_death(d.ram.view(), GoreClock{2, 0}, 25, DeathPose{}, GoreBlow{}, DeathStyle{});
    d.tracker.set_body_override(nullptr);
    ASSERT_EQ(d.services.cues.size(), 1u);
    EXPECT_EQ(d.services.cues[0].name, "KAMIKAZE_GORE");
    EXPECT_TRUE(all_near(d.services.cues[0].pos, 4, 1, -3));
    EXPECT_EQ(main_pools(d.tracker.state()), 5u + 3) << "three more pools for a boss";
    EXPECT_EQ(d.tracker.state().ribbons.size(), 9u);
}

// Body points: samples on the meshes of the pose's shown parts whose model
// set is still loaded, moved by each part's world matrix; the splash sits at
// their centre and the first drops leave from them.
struct TriangleServices final : GoreServices {
    int decoded = 0;
    GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
    bool decode_part(const scene::GuestRam&, uint32_t, uint32_t, PartMesh& mesh) override {
        ++decoded;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        mesh.triangles = {0, 1, 2};
        return true;
    }
};

TEST(DeathGore, BodyPointsComeFromTheShownPartsMeshes) {
    const struct {
        const char* name;
        bool hidden;
        uint32_t word;  // the part's captured model-set word (RAM holds 0x80200000)
        bool points;
    } rows[] = {
        {"shown", false, 0x80200000u, true},
        {"hidden", true, 0x80200000u, false},
        {"model set reloaded", false, 0x80210000u, false},
    };
    for (const auto& r : rows) {
        test::Ram ram;
        ram.put(guest::model_sets + 4 * 6, 0x80200000u);
        ram.monster(0, kTroll, 1, 0, 2);
        TriangleServices services;
        GoreTracker tracker;
        tracker.set_level(GoreLevel::high);
        tracker.set_services(&services);
        DeathPose pose;
        pose.count = 1;
        PosePart& part = pose.parts[0];
        part.model = 6;
        part.model_word = r.word;
        part.hidden = r.hidden;
        const float world[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 1, 5};
        std::copy(world, world + 12, part.world);
        tracker.spawn_death(ram.view(), GoreClock{3, 0}, 0, pose, GoreBlow{}, DeathStyle{});
        const GoreState& g = tracker.state();
        EXPECT_EQ(services.decoded, r.points ? 1 : 0) << r.name;
        ASSERT_FALSE(g.splashes.empty()) << r.name;
        const float* c = g.splashes[0].pos;
        if (r.points) {
            EXPECT_GE(c[0], 5.0f) << r.name;
            EXPECT_LE(c[0], 6.0f) << r.name;
            EXPECT_GE(c[1], 1.0f) << r.name;
            EXPECT_FLOAT_EQ(c[2], 5.0f) << r.name;
            EXPECT_FLOAT_EQ(g.drops[0].pos[0], c[0]) << r.name << ": the first drop leaves from the one point";
        } else {
            EXPECT_FLOAT_EQ(c[0], 1.0f) << r.name << ": the body position";
            EXPECT_FLOAT_EQ(c[1], 0.0f + 0.55f * 2.0f) << r.name;
        }
    }
}

}  // namespace
}  // namespace qel::gore
