// The limb tracker over synthetic collision data: launches (repeatable,
// landing on the floor, falling out of sight, hops by material), ids and
// their wrap, the piece limit, carrying on platforms, and the frame: owner
// lookup, selectors, hiding, expiry, the switch, the level change and the
// object limit.
#include "runtime/scene/limbs/limb_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/scene/collision_fixture.h"

namespace qel::scene {
namespace {

using test::CollisionRam;

// Both node values lie below 0xC0000000, the lowest piece id these tests expect, so a check on the
// node alone can tell captured objects from pieces.
constexpr uint32_t kOwner = 0x80100000u;
constexpr uint32_t kPlatform = 0x80200000u;

// A floor square 0..20 at height 0.
CollisionRam level() {
    // Cases that need a pit put the owner at x = 40, well past the edge of this square at 20.
    CollisionRam ram;
    const uint32_t f = ram.floor_square(0, 0, 20, 20, 0);
    ram.object(0, 0x4, 10, 10, 100, f, 2);
    ram.in_cell(0, 2);
    return ram;
}

SceneObject owner_at(float x, float y, float z, uint32_t node = kOwner) {
    SceneObject o;
    o.node = node;
    o.serial = 3;
    // This and the serial of 3, the flag 0x800 and deferred = 1 are deliberately not the values of
    // a fresh object: the id test checks that a piece made from this owner carries none of them
    // over.
    o.node_18 = 0x80000040u;
    o.model_04 = 0.4f;
    // Nine numbers of identity rotation, then the position, so world[9], world[10] and world[11]
    // are x, y and z. event_for and the pose checks index it the same way.
    o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    o.flags = 0x800;
    o.deferred = 1;
    return o;
}

DismemberEvent event_for(const SceneObject& owner, uint8_t pieces = 0) {
    DismemberEvent e;
    e.kind = 3;
    e.slot = 2;
    // The owner key packs the node into the low 32 bits and the serial into the high 32. For the
    // default owner that is 0x0000000380100000. The uint64_t casts must come before the shift,
    // since shifting a 32-bit value by 32 is undefined.
    e.owners[0] = uint64_t{owner.node} | uint64_t{owner.serial} << 32;
    e.limb_count = 1;
    e.blow_dir[0] = 1;
    e.blow_force = 1;
    e.blow_kind = 2;
    e.base_y = owner.world[10];
    e.size = 2;
    e.centre[0] = owner.world[9] - 0.3f;
    e.centre[1] = owner.world[10] + 0.5f;
    e.centre[2] = owner.world[11];
    e.style = 0;
    e.intensity = 1;
    e.pieces[0] = pieces;
    // Every piece slot is filled whatever the pieces argument says, because Launch::spawn reads
    // slot 0 for any nonzero selector, even when the event itself counts no split pieces.
    for (int i = 0; i < kLimbPieces; ++i) {
        e.piece_centres[0][size_t(i)] = {0.1f * float(i), 0.6f, 0, 0.3f};
        e.piece_joints[0][size_t(i)] = {0.1f * float(i), 0.9f, 0, 1};
    }
    return e;
}

// Every number of a bleed record, for bitwise comparison.
std::vector<uint32_t> bits(const LimbBleed& b) {
    // Nine scalars and nine vectors of three make 36 floats, and the six integers added at the end
    // make 42 words. A field left out here is a field the repeatability test cannot see changing.
    std::vector<float> f = {b.size, b.ground, b.time, b.land, b.bounce, b.rest, b.gravity, b.length, b.spin};
    for (const float* a : {b.launch_pos, b.launch_vel, b.land_pos, b.rest_pos, b.stump_offset, b.cut_dir, b.spin_axis,
                           b.rest_stump, b.rest_cut_dir})
        f.insert(f.end(), a, a + 3);
    // The raw bits are compared rather than the floats, so 0 and -0 count as different and a NaN
    // equals an identical NaN.
    std::vector<uint32_t> out(f.size());
    std::memcpy(out.data(), f.data(), 4 * f.size());
    out.insert(out.end(), {b.kind, uint32_t(b.element), b.seed, b.major, b.severity, b.stays});
    return out;
}

// Calls the tracker's spawn directly, without a frame or an owner lookup, so that a test picks the
// seed and selector itself. The collision RAM is a member so that a test can alter it before
// launching.
struct Launch {
    CollisionRam ram = level();
    LimbTracker tracker;
    void spawn(const DismemberEvent& e, const SceneObject& owner, uint32_t seed, uint8_t selector = 0) {
        // The probe is built anew for each launch, after any edits the test has made to the RAM.
        const GroundProbe probe(ram.view());
        // Selector 0 means a whole limb and gets null for centre and joint. Any other selector
        // gets those of piece 0, whatever number it carries, so two launches with different
        // selectors still start from the same geometry.
        const float* c = selector != 0 ? e.piece_centres[0][0].data() : nullptr;
        const float* j = selector != 0 ? e.piece_joints[0][0].data() : nullptr;
        tracker.spawn(e, owner, 1.0f, seed, c, j, selector, ram.view(), probe, GoreLevel::high);
    }
    const LimbTracker::Limb& last() const { return tracker.limbs().back(); }
    const LimbBleed& bleed() const { return tracker.bleeds().back(); }
};

TEST(LimbLaunch, TheSameEventOwnerAndSeedLaunchTheSamePiece) {
    const SceneObject owner = owner_at(10, 1, 10);
    const DismemberEvent e = event_for(owner);
    // The high digit of a selector is the number of parts and the low digit the part, counted from
    // 1: 0x31 is the first of three and 0x33 the last of three. 0 is an unsplit limb.
    for (uint8_t selector : {uint8_t(0), uint8_t(0x31), uint8_t(0x33)}) {
        // Two separate trackers, each on its first launch, so no earlier launch can make a
        // difference between them.
        Launch a, b;
        a.spawn(e, owner, 0x1234567u, selector);
        b.spawn(e, owner, 0x1234567u, selector);
        EXPECT_EQ(bits(a.bleed()), bits(b.bleed())) << int(selector);
        const Mat34 pa = LimbTracker::pose(a.last(), 1.7f), pb = LimbTracker::pose(b.last(), 1.7f);
        EXPECT_EQ(0, std::memcmp(pa.data(), pb.data(), sizeof pa)) << int(selector);
        Launch c;
        c.spawn(e, owner, 0x1234568u, selector);
        EXPECT_NE(bits(a.bleed()), bits(c.bleed())) << int(selector) << ": another seed, another flight";
    }
}

TEST(LimbLaunch, PiecesLandOnTheFloorOrFallOutOfSight) {
    const struct {
        const char* what;
        bool usable;         // the level has collision data
        float x;             // the owner's x (the floor covers 0..20)
        uint8_t vanish;
        float ground;        // the ground of the landing; NAN: the start minus 120
    } cases[] = {
        {"over the floor", true, 10, 0, 0},
        {"over no floor in a level with collision data", true, 40, 1, NAN},
        {"no collision data: the body's base height", false, 40, 0, 0.25f},
    };
    for (const auto& c : cases) {
        Launch l;
        // Clearing the columns word turns this into a level without collision data. It has to
        // happen before spawn, which reads the RAM to choose the landing.
        if (!c.usable) l.ram.put(collision::kColumns, 0u);
        const SceneObject owner = owner_at(c.x, 1, 10);
        DismemberEvent e = event_for(owner);
        // 0.25 differs from both the floor height 0 and the owner's height 1, so the ground value
        // shows which source the launch took it from.
        e.base_y = 0.25f;
        l.spawn(e, owner, 99);
        const LimbTracker::Limb& p = l.last();
        EXPECT_EQ(p.vanish, c.vanish) << c.what;
        // NAN stands for a ground that depends on the launch: a start height of 1.5 would give
        // -118.5.
        const float ground = std::isnan(c.ground) ? p.start[1] - 120 : c.ground;
        EXPECT_NEAR(l.bleed().ground, ground, 1e-4f) << c.what;
        EXPECT_GT(p.rest_y, ground) << c.what << ": resting on its lift";
        EXPECT_EQ(l.bleed().stays, c.vanish) << c.what;
        if (c.vanish) {
            EXPECT_EQ(p.slide, 0.0f) << c.what;
        }
        // At the end of its flight the centre reaches its rest height.
        const Mat34 landed = LimbTracker::pose(p, p.t0 + p.flight);
        EXPECT_NEAR(landed[10], p.rest_y, 1e-3f) << c.what;
        // 100 past the launch is meant to be long after any hop or slide, so this checks the final
        // pose, while the one above checks the first touch.
        const Mat34 rest = LimbTracker::pose(p, p.t0 + 100);
        EXPECT_NEAR(rest[10], p.rest_y, 1e-4f) << c.what;
        EXPECT_LE(std::fabs(p.spin_rate), 28.0f) << c.what;
        // Only the horizontal part of the velocity is limited here, to 6.2 plus a rounding
        // tolerance; the vertical part is left out.
        EXPECT_LE(std::hypot(p.velocity[0], p.velocity[2]), 3.1f * 2 + 1e-4f) << c.what;
    }
}

// The cause can override the body's own profile: profile 1 gives material 1 by itself, but 5 with
// cause 3. The hop figures follow the resulting material, not the profile.
TEST(LimbLaunch, TheMaterialDecidesTheHopsAndTheCutsMaterial) {
    const struct {
        const char* what;
        uint8_t profile;
        uint32_t cause;
        uint8_t material;
        float carry;     // first-hop carry
        float hop1;      // first hop speed per unit of impact
        bool two_hops_possible;
    } cases[] = {
        {"flesh", 0, 0, 0, 0.48f, 0.34f, true},
        {"flesh burnt by fire chars", 0, 1, 8, 0.48f, 0.34f, true},
        {"frost turns any body to ice", 1, 3, 5, 0.75f, 0.44f, true},
        {"ichor hops low and never twice", 1, 0, 1, 0.48f, 0.18f, false},
        {"wood", 3, 0, 3, 0.55f, 0.44f, true},
    };
    const SceneObject owner = owner_at(10, 1, 10);
    for (const auto& c : cases) {
        Launch l;
        DismemberEvent e = event_for(owner);
        e.material = c.profile;
        e.cause = c.cause;
        l.spawn(e, owner, 7);
        const LimbTracker::Limb& p = l.last();
        EXPECT_EQ(p.object.limb_material, c.material) << c.what;
        // The downward speed at landing: the launch speed upwards is v, and gravity takes g * t
        // from it, so the fall is g * t - v. With v = 3, g = 10 and t = 1 the impact is 7, and
        // flesh would hop at 0.34 * 7 = 2.38.
        const float impact = p.gravity * p.flight - p.velocity[1];
        EXPECT_NEAR(p.hop1_speed, c.hop1 * impact, 1e-3f) << c.what;
        // The carry is compared only for a piece that slides; without a slide the test expects
        // nothing of it.
        if (p.slide > 0) {
            EXPECT_NEAR(p.hop1_carry, c.carry, 1e-5f) << c.what;
        }
        // True in the table means a second hop may happen, not that it must, so only the rows with
        // false can be checked.
        if (!c.two_hops_possible) {
            EXPECT_EQ(p.hop2, 0.0f) << c.what;
        }
    }
}

TEST(LimbLaunch, TheBodyPieceFliesAndSpinsSlowerThanTheOthers) {
    const SceneObject owner = owner_at(10, 1, 10);
    const DismemberEvent e = event_for(owner, 3);
    double body_speed = 0, other_speed = 0, body_spin = 0, other_spin = 0;
    // One launch may be fast or slow by its seed, so the test compares sums over 40 seeds. Both
    // launches of a round share seed, event, centre and joint, and differ in the selector.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Launch l;
        l.spawn(e, owner, seed, 0x31);
        // This reference points into the tracker's own storage, so it is read in full before the
        // next spawn adds to that storage.
        const LimbTracker::Limb& b = l.last();
        body_speed += std::hypot(b.velocity[0], b.velocity[2]);
        body_spin += std::fabs(b.spin_rate);
        EXPECT_EQ(l.bleed().major, 1);
        l.spawn(e, owner, seed, 0x32);
        const LimbTracker::Limb& o = l.last();
        other_speed += std::hypot(o.velocity[0], o.velocity[2]);
        other_spin += std::fabs(o.spin_rate);
        EXPECT_EQ(l.bleed().major, 0);
    }
    EXPECT_LT(body_speed, 0.85 * other_speed);
    EXPECT_LT(body_spin, 0.75 * other_spin);
}

TEST(LimbLaunch, PieceIdsAre16ApartAndNeverReuseALivePiecesId) {
    const SceneObject owner = owner_at(10, 1, 10);
    const DismemberEvent e = event_for(owner);
    Launch l;
    // The count goes up before the id is made, so the first launch gets 0xC0000000 + 1 * 16 and
    // the value 0xC0000000 itself is left over until the count wraps.
    for (int i = 0; i < 3; ++i) l.spawn(e, owner, 5);
    EXPECT_EQ(l.tracker.limbs()[0].object.node, 0xC0000010u);
    EXPECT_EQ(l.tracker.limbs()[1].object.node, 0xC0000020u);
    EXPECT_EQ(l.tracker.limbs()[2].object.node, 0xC0000030u);
    // The piece object is a new object: no guest node, no key-shape blend.
    const SceneObject& o = l.tracker.limbs()[0].object;
    EXPECT_EQ(o.serial, 1u);
    EXPECT_EQ(o.node_18, 0u);
    EXPECT_EQ(o.prev_part, 0u);
    EXPECT_EQ(o.alpha_index, -1);
    EXPECT_EQ(o.deferred, 0);
    EXPECT_EQ(o.flags & 0x800u, 0u);
    // After 2^22 launches the count wraps: 0xC0000000 is free, 0xC0000010
    // and 0xC0000020 are still worn by live pieces and are passed over.
    l.tracker.set_spawned(0x3FFFFFu);
    l.spawn(e, owner, 5);
    l.spawn(e, owner, 5);
    EXPECT_EQ(l.tracker.limbs()[3].object.node, 0xC0000000u);
    EXPECT_EQ(l.tracker.limbs()[4].object.node, 0xC0000040u);
}

TEST(LimbLaunch, The361stLaunchRemovesTheOldest) {
    const SceneObject owner = owner_at(10, 1, 10);
    const DismemberEvent e = event_for(owner);
    Launch l;
    for (uint32_t i = 0; i < kMaxLimbs + 1; ++i) l.spawn(e, owner, i + 1);
    ASSERT_EQ(l.tracker.limbs().size(), kMaxLimbs);
    // Launch 1 had 0xC0000010 and is gone, so launch 2 is now in front: the list stays in launch
    // order.
    EXPECT_EQ(l.tracker.limbs().front().object.node, 0xC0000020u);
    // With a limit of 360 the last id is 0xC0000000 | 361 * 16, which is 0xC0001690. Removing a
    // piece does not turn the count back.
    EXPECT_EQ(l.tracker.limbs().back().object.node, 0xC0000000u | ((kMaxLimbs + 1) * 16));
}

TEST(LimbTracker, PiecesRideTheirPlatformButNotItsJumps) {
    // A platform 0..8 carried by a scene node; the piece lands on it and
    // takes its node.
    Launch l;
    // The node stands at x = 30, z = 30, so its floor 0..8 covers 30..38 in the world, clear of
    // the level's floor. The owner at 34, 34 is over its middle.
    l.ram.node(kPlatform, 0, 30, 0, 30);
    const uint32_t f = l.ram.floor_square(0, 0, 8, 8, 0);
    l.ram.object(1, 0x4 | 0x1000 | 0x1, 4, 4, 6, f, 2, kPlatform);
    l.ram.in_global(1);
    const SceneObject owner = owner_at(34, 1, 34);
    DismemberEvent e = event_for(owner);
    // Without a blow to drive it, the piece should come down within the small platform. The
    // assertion on ground_node stops the test if it does not, since nothing after it would then
    // mean anything.
    e.blow_kind = 0;
    e.blow_force = 0;
    l.spawn(e, owner, 11);
    ASSERT_EQ(l.last().ground_node, kPlatform);
    const struct {
        const char* what;
        float dx;    // the node's move this frame
        float moved; // the piece's
    } steps[] = {
        {"a ride of 2 is followed", 2, 2},
        {"a jump of 9 is not", 9, 0},
        {"later rides are followed from the new place", 1, 1},
    };
    // The node goes 30, 32, 41, 42 while the piece moves 2, 0 and 1. The last step works only if a
    // jump that is not followed still updates the remembered place of the node; otherwise the move
    // would be measured as 10.
    float node_x = 30;
    for (const auto& s : steps) {
        const float before = l.last().start[0];
        const float rest_before = l.last().rest_y;
        node_x += s.dx;
        l.ram.node(kPlatform, 0, node_x, 0, 30);
        // No carry runs before the node's first move, so the launch itself must have stored where
        // the platform stood.
        l.tracker.carry(l.ram.view());
        EXPECT_NEAR(l.last().start[0] - before, s.moved, 1e-4f) << s.what;
        EXPECT_NEAR(l.last().rest_y, rest_before, 1e-4f) << s.what;
    }
}

// The frame side: a frame holding the owner, and the orders of the gore
// tracker.
struct Frames {
    // Drives the tracker through apply, as a frame does, where Launch goes to spawn directly.
    CollisionRam ram = level();
    LimbTracker tracker;
    std::vector<DismemberEvent> events;
    std::vector<uint32_t> hide;
    LimbOrders orders() const {
        LimbOrders o;
        // The generation is the same on each call, so pieces live on from one apply to the next
        // unless a test changes it.
        o.generation = 1;
        o.enhancements = kLimbTrackingBit;
        o.level = GoreLevel::high;
        o.events = events;
        o.hide = hide;
        return o;
    }
    SceneFrame frame(float t, std::vector<SceneObject> objects) const {
        SceneFrame f;
        // This is the clock that the pieces' launch and flight times are measured on; tests move
        // it by hand to jump ahead.
        f.state.ram_21cf58 = t;
        f.state.ram_21cf5c = 1.0f / 60;
        f.objects = std::move(objects);
        return f;
    }
    // The pointers lead into the frame's own object list, so they hold only until that list
    // changes or the frame is replaced.
    std::vector<const SceneObject*> pieces(const SceneFrame& f) const {
        std::vector<const SceneObject*> out;
        for (const SceneObject& o : f.objects)
            if (o.node >= kFirstLimbId) out.push_back(&o);
        return out;
    }
};

// A count of 1 is no split: it gives selector 0, just like a count of 0. From the cases here, 4
// parts give 0x41 to 0x44, in order.
TEST(LimbTracker, ALimbLaunchesOnePieceOrOnePerSplitPart) {
    const struct {
        uint8_t pieces;
        std::vector<uint8_t> selectors;
    } cases[] = {
        {0, {0}},
        {1, {0}},
        {4, {0x41, 0x42, 0x43, 0x44}},
    };
    for (const auto& c : cases) {
        Frames s;
        const SceneObject owner = owner_at(10, 1, 10);
        s.events = {event_for(owner, c.pieces)};
        SceneFrame f = s.frame(2, {owner});
        s.tracker.apply(s.orders(), f, s.ram.view());
        const auto pieces = s.pieces(f);
        ASSERT_EQ(pieces.size(), c.selectors.size()) << int(c.pieces);
        for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i]->limb, c.selectors[i]) << int(c.pieces);
        EXPECT_EQ(s.tracker.bleeds().size(), c.selectors.size());
        // The first frame's motion is measured from the owner's place.
        EXPECT_GE(pieces[0]->moved, 0.0f);
        EXPECT_EQ(f.draw_order.size(), f.objects.size()) << "the draw order holds the pieces";
    }
}

TEST(LimbTracker, OwnersAreFoundInThePreviousFrameAndBeforeTheyAreHidden) {
    const struct {
        const char* what;
        bool in_previous, in_current, hidden;
        size_t pieces;
    } cases[] = {
        {"drawn this frame", false, true, false, 1},
        {"gone this frame, drawn in the last", true, false, false, 1},
        {"hidden this frame is still found", false, true, true, 1},
        {"never seen", false, false, false, 0},
    };
    for (const auto& c : cases) {
        Frames s;
        const SceneObject owner = owner_at(10, 1, 10);
        // A second object with another node keeps the frame filled when the owner is absent, and
        // must not be taken for the owner.
        const SceneObject other = owner_at(3, 1, 3, 0x80100100u);
        SceneFrame first = s.frame(1, c.in_previous ? std::vector<SceneObject>{owner, other} : std::vector{other});
        // The first apply runs without events, so all it does for this test is let the tracker see
        // the objects that the second apply may look back to.
        s.tracker.apply(s.orders(), first, s.ram.view());
        s.events = {event_for(owner)};
        if (c.hidden) s.hide = {kOwner};
        SceneFrame second = s.frame(1.1f, c.in_current ? std::vector<SceneObject>{owner, other} : std::vector{other});
        s.tracker.apply(s.orders(), second, s.ram.view());
        EXPECT_EQ(s.pieces(second).size(), c.pieces) << c.what;
        bool owner_drawn = false;
        // The launch and the hiding happen in the same apply: the owner must serve the lookup
        // first and be gone from the objects afterwards.
        for (const SceneObject& o : second.objects) owner_drawn |= o.node == kOwner;
        EXPECT_EQ(owner_drawn, c.in_current && !c.hidden) << c.what;
    }
}

TEST(LimbTracker, TheSwitchAndTheLevelGenerationDropEveryPiece) {
    Frames s;
    const SceneObject owner = owner_at(10, 1, 10);
    s.events = {event_for(owner, 2)};
    SceneFrame f = s.frame(1, {owner});
    s.tracker.apply(s.orders(), f, s.ram.view());
    ASSERT_EQ(s.tracker.limbs().size(), 2u);
    // With the event still in place the next apply could launch new pieces, and an empty list
    // would no longer prove that the old ones were dropped.
    s.events.clear();
    // A new level generation: the old pieces go before this frame's launches.
    LimbOrders next = s.orders();
    next.generation = 2;
    f = s.frame(1.2f, {owner});
    s.tracker.apply(next, f, s.ram.view());
    EXPECT_TRUE(s.tracker.limbs().empty());
    // Off: nothing tracked, nothing added; on again starts empty.
    s.events = {event_for(owner)};
    // A copy of the orders with generation 2, so that only the switch differs from the frame
    // before, not the level.
    LimbOrders off = next;
    off.enhancements = 0;
    f = s.frame(1.3f, {owner});
    s.tracker.apply(off, f, s.ram.view());
    EXPECT_TRUE(s.tracker.limbs().empty());
    EXPECT_TRUE(s.pieces(f).empty());
    s.events.clear();
    f = s.frame(1.4f, {owner});
    s.tracker.apply(next, f, s.ram.view());
    EXPECT_TRUE(s.tracker.limbs().empty());
}

TEST(LimbTracker, APieceWithNoFloorGoesAfterItsFlightAndALandedOneStays) {
    Frames s;
    // The second owner needs its own node, because events name their owner by node and serial and
    // both owners share serial 3.
    const SceneObject over_pit = owner_at(40, 1, 10), over_floor = owner_at(10, 1, 10, 0x80100100u);
    DismemberEvent pit = event_for(over_pit), floor = event_for(over_floor);
    s.events = {pit, floor};
    SceneFrame f = s.frame(1, {over_pit, over_floor});
    s.tracker.apply(s.orders(), f, s.ram.view());
    ASSERT_EQ(s.tracker.limbs().size(), 2u);
    // Copied, not referenced: the times are still needed after later applies have changed the
    // tracker's list.
    const LimbTracker::Limb falling = s.tracker.limbs()[0];
    ASSERT_EQ(falling.vanish, 1);
    s.events.clear();
    // A falling piece is kept until 0.2 after the end of its flight. The two frames lie 0.01 on
    // either side of that moment.
    const float gone = falling.t0 + falling.flight + 0.2f;
    // The frame holds no objects at all, so the pieces must go on without their owner.
    f = s.frame(gone - 0.01f, {});
    s.tracker.apply(s.orders(), f, s.ram.view());
    EXPECT_EQ(s.pieces(f).size(), 2u) << "still falling";
    f = s.frame(gone + 0.01f, {});
    s.tracker.apply(s.orders(), f, s.ram.view());
    EXPECT_EQ(s.pieces(f).size(), 1u);
    f = s.frame(gone + 500, {});
    s.tracker.apply(s.orders(), f, s.ram.view());
    EXPECT_EQ(s.pieces(f).size(), 1u) << "a landed piece never expires on its own";
}

TEST(LimbTracker, PieceObjectsStopAtTheFramesObjectLimit) {
    const struct {
        size_t captured;
        size_t added;
    } cases[] = {{65518, 2}, {65519, 1}, {65520, 0}};
    for (const auto& c : cases) {
        Frames s;
        const SceneObject owner = owner_at(10, 1, 10);
        s.events = {event_for(owner, 2)};
        // The filler objects share one node that is not the owner's; the owner then takes the
        // first place so that the event can find it.
        std::vector<SceneObject> objects(c.captured, owner_at(1, 1, 1, 0x80200000u));
        objects[0] = owner;
        SceneFrame f = s.frame(1, std::move(objects));
        s.tracker.apply(s.orders(), f, s.ram.view());
        EXPECT_EQ(f.objects.size(), c.captured + c.added) << c.captured;
    }
}

}  // namespace
}  // namespace qel::scene
