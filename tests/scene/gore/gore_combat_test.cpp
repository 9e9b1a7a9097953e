/*
 * Runs a GoreTracker over a hand-built guest RAM image to check how combat turns into accents and
 * blows. Ram writes hero, event and monster records at the offsets the tracker reads, CueServices
 * answers the tracker's position queries, and Frames ties them to a clock and an output state. A
 * test writes its records, calls frame() and then reads the output or queries the tracker. Checks
 * on a change, such as a new swing or lost health, need an earlier frame to compare with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {
namespace {

constexpr uint32_t kHidden = 0x80300000u;  // an object the cue walk finds hidden

// Places a combat cue at the three floats stored at the object's address.
struct CueServices final : GoreServices {
    GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
    float fragment_landing(const GoreFragment&) override { return 0; }
    // Reads the position straight from the object's address, so a test moves an accent by writing
    // three floats there. Returning false means the cue has no place, and the event then gives no
    // accent.
    bool place_combat_cue(const scene::GuestRam& ram, uint32_t object, uint32_t, uint32_t, uint32_t,
                          CombatAccent& a) override {
        if (object == kHidden || !scene::GuestRam::valid(object, 12)) return false;
        for (uint32_t k = 0; k < 3; ++k) a.pos[k] = ram.f32(object + 4 * k);
        return true;
    }
};

struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    Ram() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 5u);
        put(guest::combat_clock, 10.0f);
        // The attack words become 100 to 104, clear of the literal attacks 7 and 27 that the cases
        // also use.
        for (uint32_t k = 0; k <= 4; ++k) put(guest::attack_words + 4 * k, 100u + k);
    }
    // Masking off the top bit lets one call take both plain RAM offsets and 0x8... guest pointers.
    // The width written is that of T, so the argument's type must match the field.
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, sizeof v);
    }
    static uint32_t hero(int h) { return guest::heroes + guest::hero_stride * static_cast<uint32_t>(h); }
    void hero_at(int h, float x, float z, uint32_t action = 0) {
        put(hero(h) + 0x0C, 0x80010000u + static_cast<uint32_t>(h));
        put(hero(h) + 0xC8, 1u);
        put(hero(h) + 0x34, x);
        put(hero(h) + 0x38, 0.0f);
        put(hero(h) + 0x3C, z);
        put(hero(h) + 0xFC, action);
    }
    static uint32_t event(int j) { return guest::events + guest::event_stride * static_cast<uint32_t>(j); }
    // Event j on object `object` (placed at x, 0, z) that started `age` seconds ago.
    void event_at(int j, uint32_t object, float age, uint32_t attack, uint32_t flags, float vx = 0, float vz = 0) {
        put(guest::event_count, static_cast<uint32_t>(j + 1));
        const uint32_t r = event(j);
        put(r + 0x00, object);
        put(r + 0x4C, attack);
        put(r + 0x50, flags);
        put(r + 0x54, 10.0f - age + 1.0f);
        put(r + 0x58, 1.0f);
        put(r + 0x6C, vx);
        put(r + 0x74, vz);
        put(r + 0x84, 1.0f);
    }
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
};

struct Frames {
    Ram ram;
    CueServices services;
    GoreTracker tracker;
    GoreState out;
    float t = 0;
    Frames() {
        tracker.set_level(GoreLevel::medium);
        tracker.set_enhancements(enhance::projectile_feedback);
        tracker.set_services(&services);
    }
    // Moves only the tracker's clock. The combat clock in RAM stays at 10, so an event keeps the
    // age it was written with however many frames run.
    void frame(float dt = 0.1f) {
        t += dt;
        tracker.observe(ram.view(), GoreClock{t, dt}, out, {});
    }
};

// An accent starts when the attack bits appear on a hero already seen without them, hence the idle
// frame before the action word is written. Holding the bits over the next frames must not start a
// second one. The row with both 0x8000 and 0x4000 expects 0.65 rather than 0.55, so 0x8000 takes
// precedence.
TEST(GoreCombat, HeldSwingShowsOneAccentForItsFirstMoments) {
    const struct {
        uint32_t bits;
        float tint0;
    } rows[] = {{0x1000, 1.0f}, {0x8000 | 0x4000, 0.65f}, {0x4000, 0.55f}};
    for (const auto& row : rows) {
        Frames run;
        run.ram.hero_at(0, 0, 0);
        run.frame();
        run.ram.put(Ram::hero(0) + 0xFC, row.bits | 0x7u);  // low bits are not attack bits
        std::vector<float> raised;
        for (int i = 0; i < 5; ++i) {
            run.frame();
            if (!run.out.accents.empty()) raised.push_back(run.out.accents[0].pos[1]);
            if (i == 0) {
                ASSERT_EQ(run.out.accents.size(), 1u);
                EXPECT_EQ(run.out.accents[0].kind, 4u);
                EXPECT_FLOAT_EQ(run.out.accents[0].colour[0], row.tint0);
            }
        }
        ASSERT_EQ(raised.size(), 4u) << row.bits;  // ages 0, 0.1, 0.2, 0.3
        EXPECT_FLOAT_EQ(raised[0], 0.0f);
        // The accent climbs 2 units per 0.32 s: at age 0.3 it is 1.875 up. By age 0.4, the fifth
        // frame, it has gone.
        EXPECT_NEAR(raised[3], 2.0f * 0.3f / 0.32f, 1e-4f);
    }
    // The same bits on a different hero node start nothing.
    Frames swap;
    // Here the bits are set from the hero's first frame, so there is no earlier idle action to
    // compare with.
    swap.ram.hero_at(0, 0, 0, 0x1000);
    swap.frame();
    swap.frame();
    EXPECT_TRUE(swap.out.accents.empty());
}

// Each case gets a fresh tracker and one event, so no remembered state carries over. The rows pin
// both sides of the age limits and the order of choice: flags or a known attack word pick the
// kind, while attack 99 with no flags picks none. Blast scale is not the raw radius: 20 gives 12
// and 1 gives 2.
TEST(GoreCombat, EventsChooseTheirAccent) {
    constexpr uint32_t obj = 0x80200000u;
    const struct {
        const char* name;
        uint32_t object;
        float age;
        uint32_t attack, flags, element_word;
        float vx, radius;
        bool accent;
        uint32_t kind, flag_bits;
        float scale;
        bool strong;
    } cases[] = {
        {"null object", 0, 0, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"not K0", 0x00200000u, 0, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"beyond RAM", 0x807FFF95u, 0, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"hidden object", kHidden, 0, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"not started", obj, -0.01f, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"plain strike", obj, 0, 0, 1u << 24, 0, 0, 0, true, 1, accent_bit::kind1_hit, 1, false},
        {"plain strike too old", obj, 0.2f, 0, 1u << 24, 0, 0, 0, false, 0, 0, 1, false},
        {"special elemental strike", obj, 0, 0, 1u << 24, 2u | 1u << 20, 0, 0, true, 2, 0, 1.45f, true},
        {"flying shot", obj, 0.5f, 7, 0x801, 0, 3, 0, true, 0, 0, 1, false},
        {"fresh flying shot", obj, 0, 7, 0x801, 0, 3, 0, true, 0, accent_bit::plain_hit, 1, false},
        {"blast from a shot", obj, 0.3f, 7, 0x28, 3, 0, 20, true, 3, 0, 12, false},
        {"blast word", obj, 0.1f, 27, 0, 0, 0, 1, true, 3, 0, 2, false},
        {"blast word too old", obj, 0.4f, 27, 0, 0, 0, 1, false, 0, 0, 1, false},
        {"attack word 0", obj, 0.1f, 100, 0, 0, 0, 0, true, 1, 0, 1, false},
        {"attack word 3", obj, 0, 103, 0, 0, 0, 0, true, 2, 0, 1, false},
        {"unknown attack", obj, 0, 99, 0, 0, 0, 0, false, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        Frames run;
        run.ram.put(obj, 4.0f);
        run.ram.event_at(0, c.object, c.age, c.attack, c.flags, c.vx);
        run.ram.put(Ram::event(0) + 0xA0, c.element_word);
        run.ram.put(Ram::event(0) + 0xA4, c.radius);
        run.frame();
        ASSERT_EQ(run.out.accents.size(), c.accent ? 1u : 0u) << c.name;
        EXPECT_EQ(run.out.accent_flags, c.flag_bits) << c.name;
        if (!c.accent) continue;
        const CombatAccent& a = run.out.accents[0];
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_FLOAT_EQ(a.scale, c.scale) << c.name;
        EXPECT_EQ(a.strong != 0, c.strong) << c.name;
        EXPECT_FLOAT_EQ(a.pos[0], 4.0f) << c.name;
        // The direction keeps the event's velocity without normalising it: a shot at speed 3 gives
        // 3, not 1.
        EXPECT_FLOAT_EQ(a.dir[0], c.vx) << c.name;
    }
}

TEST(GoreCombat, AWildEventCountReadsAtMostFortyEight) {
    Frames run;
    for (int j = 0; j < 48; ++j) run.ram.event_at(j, 0x80200000u, 0, 0, 1u << 24);
    // Written after the loop because event_at overwrites the count. The 48 events share one object
    // and still give 48 accents, so they are not merged by object.
    run.ram.put(guest::event_count, 0xFFFFFFFFu);
    run.frame();
    EXPECT_EQ(run.out.accents.size(), 48u);
    // Without the setting no event is read.
    run.tracker.set_enhancements(0);
    run.frame();
    EXPECT_TRUE(run.out.accents.empty());
}

// Reach is measured to the shot's path, not to its position. At (-1, 2.4) the shot is 2.6 from the
// monster, beyond the reach of 2.5, but its path along x passes at 2.4 and counts. Source 3 is a
// shot, 2 a hero close by, 1 a hero at range and 0 nobody.
TEST(GoreCombat, ShotPassingTheMonsterGivesTheBlowEvenWithAHeroCloser) {
    const struct {
        const char* name;
        float shot_z;  // the shot flies along x at this z; the monster stands at the origin (size 2: reach 2.5)
        bool shot;
        float hero_x;
        uint8_t source;
        float dir_x;
    } cases[] = {
        {"shot in reach", 2.4f, true, 1.0f, 3, 1.0f},
        {"shot out of reach", 2.6f, true, 1.0f, 2, -1.0f},
        {"hero at range", 0, false, 5.0f, 1, -1.0f},
        {"no one", 0, false, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Frames run;
        if (c.hero_x != 0) run.ram.hero_at(0, c.hero_x, 0);
        run.ram.put(0x00200000u, -1.0f);
        run.ram.put(0x00200008u, c.shot_z);
        if (c.shot) run.ram.event_at(0, 0x80200000u, 0.5f, 7, 0x801, 30.0f, 0);
        const float at[3] = {0, 0, 0};
        run.frame();
        // The frame before this call is what makes the tracker remember the shot. The direction
        // comes back with unit length and points away from the source: velocity 30 gives 1, and a
        // hero at +x gives -1.
        const GoreBlow b = run.tracker.blow_at(run.ram.view(), GoreClock{run.t, 0.1f}, at, 2.0f);
        EXPECT_EQ(b.source, c.source) << c.name;
        EXPECT_FLOAT_EQ(b.dir[0], c.dir_x) << c.name;
        EXPECT_FLOAT_EQ(b.strength, 0.0f);
        // The remembered shot is too old a quarter second later.
        const GoreBlow late = run.tracker.blow_at(run.ram.view(), GoreClock{run.t + 0.25f, 0.1f}, at, 2.0f);
        EXPECT_NE(late.source, 3) << c.name;
    }
}

// Only hero 1 is filled in, so the search has to go past the empty record of hero 0. The first
// frame stores health 10 and the second sees 5, a loss of 5 / 10 = 0.5, which becomes the
// strength. The hero stands at z = -2, so the push is toward +z, held in dir[1].
TEST(GoreCombat, AHitMonsterTakesItsBlowFromTheNearestHero) {
    Frames run;
    run.ram.hero_at(1, 0, -2.0f);
    const uint32_t r = guest::monsters;
    run.ram.put(guest::slot_count, 1u);
    run.ram.put(r + monster::kind, 3u);
    run.ram.put(r + monster::node, 0x80040000u);
    run.ram.put(r + monster::state, 1u);
    run.ram.put(r + monster::size, 2.0f);
    run.ram.put(r + monster::health, 10.0f);
    run.frame();
    run.ram.put(r + monster::health, 5.0f);
    run.frame();
    const GoreBlow& b = run.tracker.slot(0).blow;
    EXPECT_EQ(b.source, 2);
    EXPECT_FLOAT_EQ(b.dir[1], 1.0f);
    EXPECT_FLOAT_EQ(b.strength, 0.5f);
    EXPECT_NE(run.out.accent_flags & accent_bit::struck, 0u);
}

}  // namespace
}  // namespace qel::gore
