// The ground probe against collision data laid out in a synthetic guest RAM:
// the header's refusals, the grid's edges, the face edge tolerance, slopes,
// ledges found by the spread, the global list and faces carried by nodes.
#include "runtime/scene/limbs/ground_probe.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/scene/collision_fixture.h"

namespace qel::scene {
namespace {

using test::CollisionRam;

// Flag bit that makes an object count as ground: the slope cases below show that 0x40 without this
// bit finds nothing.
constexpr uint32_t kGround = 0x4;
// Guest address of the node that carries the moving platform; its parent is placed 0x100 bytes
// lower.
constexpr uint32_t kPlatform = 0x80200000u;

// The level: a floor square 0..10 at height 0 (object 0, in the cell) and a
// ledge 10.5..14 at height 1 (object 1, in the global list).
CollisionRam level() {
    CollisionRam ram;
    const uint32_t floor = ram.floor_square(0, 0, 10, 10, 0);
    // A radius of 100 covers the points tried on this level, so a miss near an edge is decided by
    // the grid or the face, not by the object's radius.
    ram.object(0, kGround, 5, 5, 100, floor, 2);
    ram.in_cell(0, 2);
    const uint32_t ledge = ram.floor_square(10.5f, 0, 14, 10, 1);
    ram.object(1, kGround, 12, 5, 100, ledge, 2);
    // The ledge is in no cell, so a hit on it proves that the global list is searched as well.
    ram.in_global(1);
    return ram;
}

// Answer 0 means the header was refused, which callers can tell apart from 2, where the level is
// readable but nothing was found. Each case spoils one field of an otherwise good level, so that
// field alone causes the refusal.
TEST(GroundProbe, AnUnusableHeaderAnswersZeroToEveryProbe) {
    const struct {
        const char* what;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {"no columns", collision::kColumns, 0},
        {"4097 rows", collision::kRowCount, 4097},
        {"a scale of 0", collision::kScale, 0},
        {"a negative scale", collision::kScale, 0xBF800000u},
        {"a scale that is not a number", collision::kScale, 0x7FC00000u},
        {"an infinite origin", collision::kOriginX, 0x7F800000u},
        {"an object table outside RAM", collision::kObjects, 0x80800000u},
        {"a face table without the K0 bit", collision::kFaces, 0x00310000u},
        {"a cell table ending past RAM", collision::kCells, 0x807FFFFEu},
    };
    for (const auto& c : cases) {
        CollisionRam ram = level();
        // Values are stored as raw 32-bit patterns, so the float fields take IEEE encodings:
        // 0xBF800000 is -1, for example.
        ram.put(c.offset, c.value);
        const GroundProbe probe(ram.view());
        // 123 matches no height in the level, so a write to the height on refusal would show.
        GroundHit hit{123, 7};
        EXPECT_FALSE(probe.usable()) << c.what;
        EXPECT_EQ(probe.probe(5, 5, 10, hit, 0.75f), 0) << c.what;
        EXPECT_EQ(hit.height, 123) << c.what << ": the hit is left untouched";
    }
}

// The grid is stricter than the faces: 0.001 below the origin is refused although a face accepts a
// point 0.005 outside its edge. Reach is counted down from the top, so from 200.5 the probe ends
// at 0.5, above the floor. With the spread, x 10.25 shifted by 0.75 gives 9.5 on the floor and 11
// on the ledge, and the ledge wins with height 1.
TEST(GroundProbe, PointsFindTheFloorUnderThemWithinTheGridAndTheFaceEdges) {
    const struct {
        const char* what;
        float x, z, top, spread;
        int answer;
        float height;
    } cases[] = {
        {"the middle of the floor", 5, 3, 10, 0, 1, 0},
        {"exactly on the grid origin", 0, 0, 10, 0, 1, 0},
        {"0.001 below the origin in x finds nothing, not even the global list", -0.001f, 3, 10, 0, 2, 0},
        {"0.001 below the origin in z", 3, -0.001f, 10, 0, 2, 0},
        {"beyond the last column and row uses them", 8, 8, 10, 0, 1, 0},
        {"0.005 outside an edge still counts", 10.005f, 5, 10, 0, 1, 0},
        {"0.02 outside an edge does not", 10.02f, 5, 10, 0, 2, 0},
        {"a top exactly on the face crosses it", 5, 5, 0, 0, 1, 0},
        {"a top below the face finds nothing", 5, 5, -0.5f, 0, 2, 0},
        {"a floor more than 200 below is out of reach", 5, 5, 200.5f, 0, 2, 0},
        {"a gap between floor and ledge finds nothing without a spread", 10.25f, 5, 10, 0, 2, 0},
        {"with a spread the highest of the offset finds wins", 10.25f, 5, 10, 0.75f, 1, 1},
        {"just past the ledge's far edge the spread finds it", 14.3f, 5, 10, 0.75f, 1, 1},
        {"a point that is not finite", NAN, 5, 10, 0.75f, 2, 0},
        {"a top that is not finite", 5, 5, INFINITY, 0.75f, 2, 0},
    };
    const CollisionRam ram = level();
    const GroundProbe probe(ram.view());
    ASSERT_TRUE(probe.usable());
    for (const auto& c : cases) {
        GroundHit hit;
        EXPECT_EQ(probe.probe(c.x, c.z, c.top, hit, c.spread), c.answer) << c.what;
        if (c.answer == 1) {
            EXPECT_NEAR(hit.height, c.height, 1e-4f) << c.what;
            // Neither the floor nor the ledge is carried by a node, so a hit on them reports node
            // 0.
            EXPECT_EQ(hit.node, 0u) << c.what;
        }
    }
}

TEST(GroundProbe, SteepFacesCountOnlyForObjectsThatTestEveryFace) {
    // A slope whose normal has y 0.49 (steeper than 60 degrees) crossing the
    // segment at (30, 3, 5); its plane coordinates are (0.8717 q.z, q.y).
    const struct {
        const char* what;
        uint32_t flags;
        int answer;
    } cases[] = {
        {"a ground object skips the slope", kGround, 2},
        {"an object that tests every face finds it", kGround | 0x40, 1},
        {"an object outside the ground tests is never tested", 0x40, 2},
    };
    for (const auto& c : cases) {
        CollisionRam ram = level();
        const float nx = std::sqrt(1.0f - 0.49f * 0.49f);
        const float n[3] = {nx, 0.49f, 0};
        // This offset lies in the plane, since its dot product with the normal is -49 + 49 = 0.
        // Both plane coordinates come to 100, well inside the face's extent of 400, so edge
        // tolerance plays no part.
        const float q[3] = {-0.49f / nx * 100, 100, 100 / nx};  // the crossing point from corner 0
        const float p[3] = {30 - q[0], 3 - q[1], 5 - q[2]};
        const uint32_t f = ram.face(-100, 100, 1, n, p, 0, 400, 400, 0);
        ram.object(2, c.flags, 30, 5, 3, f, 1);
        // At x 30 the point is far outside the floor and the ledge, so only the slope can give
        // answer 1.
        ram.in_global(2);
        const GroundProbe probe(ram.view());
        GroundHit hit;
        ASSERT_EQ(probe.probe(30, 5, 10, hit, 0), c.answer) << c.what;
        if (c.answer == 1) {
            EXPECT_NEAR(hit.height, 3, 1e-3f) << c.what;
        }
    }
}

// The point (22, 22) becomes (2, 2) in the platform's space, 2.83 from its centre and inside the
// radius of 3.5. The node alone lifts the face to 2; the whole chain adds the parent's 1 and gives
// 3. The point (26, 26) becomes (6, 6), 8.49 away, and is dropped.
TEST(GroundProbe, FacesCarriedByNodesFollowTheNodeAndReportIt) {
    // A platform square 0..4 (in its own space, at height 0) carried by a
    // scene node at (20, 2, 20) under a parent at (0, 1, 0).
    const struct {
        const char* what;
        uint32_t flags;
        float x, z;
        int answer;
        float height;
    } cases[] = {
        {"through the node's local transform", kGround | 0x1000, 22, 22, 1, 2},
        {"by the node's translation only", kGround | 0x1000 | 0x1, 22, 22, 1, 2},
        {"through the node's whole world chain", kGround | 0x01000000, 22, 22, 1, 3},
        {"outside the object's radius", kGround | 0x1000, 26, 26, 2, 0},
    };
    for (const auto& c : cases) {
        CollisionRam ram = level();
        // The parent's height of 1 is what separates the local cases from the world chain case; at
        // 0 they would give the same answer.
        ram.node(kPlatform - 0x100, 0, 0, 1, 0);
        ram.node(kPlatform, kPlatform - 0x100, 20, 2, 20);
        const uint32_t f = ram.floor_square(0, 0, 4, 4, 0);
        ram.object(2, c.flags, 0, 0, 3.5f, f, 2, kPlatform);
        ram.in_global(2);
        const GroundProbe probe(ram.view());
        GroundHit hit;
        ASSERT_EQ(probe.probe(c.x, c.z, 10, hit, 0), c.answer) << c.what;
        if (c.answer != 1) continue;
        EXPECT_NEAR(hit.height, c.height, 1e-4f) << c.what;
        // The node reported is the one the object names, even when the parent's transform was
        // applied too.
        EXPECT_EQ(hit.node, kPlatform) << c.what;
    }
}

// The header stays good here, so the answer is 2 rather than 0: the damaged entry is passed over
// and the probe still finishes.
TEST(GroundProbe, BrokenLevelDataIsNeverFollowed) {
    const struct {
        const char* what;
        void (*damage)(CollisionRam&);
    } cases[] = {
        {"a face index past RAM", [](CollisionRam& r) { r.put(CollisionRam::kObjects + 0x38, int32_t(0x7FFFFFF)); }},
        {"a negative first face", [](CollisionRam& r) { r.put(CollisionRam::kObjects + 0x38, int32_t(-1)); }},
        {"a negative object index", [](CollisionRam& r) { r.put(CollisionRam::kLists + 0x100, int16_t(-5)); }},
        {"a cell group count of 0", [](CollisionRam& r) { r.put(CollisionRam::kLists + 0x102, int16_t(0)); }},
        {"a cell offset past RAM", [](CollisionRam& r) { r.put(CollisionRam::kCells + 4, (1u << 22) | 0x3FFFFFu); }},
        {"a carried object's node outside RAM",
         [](CollisionRam& r) {
             // The node pointer matters only for a carried object, so the 0x1000 flag is set along
             // with the bad address.
             r.put(CollisionRam::kObjects + 0x10, kGround | 0x1000);
             r.put(CollisionRam::kObjects + 0x28, 0x90000000u);
         }},
    };
    for (const auto& c : cases) {
        CollisionRam ram = level();
        c.damage(ram);
        const GroundProbe probe(ram.view());
        GroundHit hit;
        // In the undamaged level this point hits the floor, and the ledge is too far away to stand
        // in for it, so answer 2 shows that the damaged data gave no face.
        EXPECT_EQ(probe.probe(5, 5, 10, hit, 0), 2) << c.what;
    }
}

}  // namespace
}  // namespace qel::scene
