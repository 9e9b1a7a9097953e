/*
 * Writes an item table, node links and flipbook records into a guest RAM image, loads small packs
 * into a PropLibrary and checks which model an object ends up with. The order of calls matters:
 * the pack is loaded and the RAM filled first, scan_items() then ties nodes to models, gather()
 * collects the objects of a frame, finish() settles the picks and match() reads them. RAM and
 * library last for a whole test, so a changed RAM word shows only after another scan. The rule for
 * replacing a mesh and the log level are checked without any scan.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/renderer/props/prop_library.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::props {
namespace {

using scene_render::rules::TestRam;

constexpr std::uint32_t kSlots = 0x80100000, kDefinitions = 0x80110000;

test::PackModel named(const std::string& name, std::uint32_t flags) {
    test::PackModel m = test::pyramid(name);
    m.flags = flags;
    return m;
}

// A mesh of the given stream type and triangle count spanning the box lo..hi.
scene::Mesh mesh_of(int stream_type, std::size_t tris, std::array<float, 3> lo = {-1, 0, -1},
                    std::array<float, 3> hi = {1, 2, 1}, std::uint32_t texture = 0x00010002) {
    // Three corners are enough to span the box: lo, hi, and a third made of lo's x with hi's y and
    // z. Every triangle uses these same three vertices, so the triangle count can be varied
    // without moving the bounds that heights and widths are taken from.
    scene::Mesh mesh;
    mesh.stream_type = std::uint8_t(stream_type);
    mesh.positions = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], lo[0], hi[1], hi[2]};
    mesh.tags.assign(3, -1);
    for (std::size_t i = 0; i < tris; ++i) {
        scene::MeshTri t;
        t.vert0 = 0, t.vert1 = 1, t.vert2 = 2, t.texture = texture;
        mesh.tris.push_back(t);
    }
    return mesh;
}

// The rotation stays identity; elements 9 to 11 of the matrix hold the position, so y goes into
// element 10.
scene::SceneObject object_at(std::uint32_t node, std::uint32_t parent, float y = 0.0f) {
    scene::SceneObject o;
    o.node = node;
    o.node_18 = parent;
    o.world = scene::kMatIdentity;
    o.world[10] = y;
    return o;
}

class PropItemsTest : public ::testing::Test {
protected:
    void load(const std::vector<test::PackModel>& models) {
        const std::string path = dir.file("items.qelprop");
        test::write_bytes(path, test::pack_bytes(1, models));
        std::string error;
        ASSERT_TRUE(library.load_pack(path, true, &error)) << error;
    }
    // Item slot i: kind, name and root node; the slot shows later unless told otherwise.
    void item(std::uint32_t i, std::uint32_t kind, const std::string& name, std::uint32_t root,
              std::uint32_t word208 = 0, std::uint8_t byte179 = 255) {
        // Slots are 216 bytes apart and definitions 0x40: item 2 gets its slot at 0x801001B0 and
        // its definition at 0x80110080.
        const std::uint32_t slot = kSlots + i * 216, def = kDefinitions + i * 0x40;
        ram.u32(slot, def);
        ram.u32(slot + 4, root);
        // Zero keeps the slot in use; the first-seen test later writes 0xFFFF here to make an item
        // go away.
        ram.u16(slot + 172, 0);
        ram.u32(slot + 208, word208);
        ram.u8(slot + 179, byte179);
        ram.u32(def, kind);
        ram.text(def + 0x28, name);
        // The count only grows, so rewriting a lower slot, as the looped cases do, does not cut
        // off the items above it.
        count = std::max(count, i + 1);
        ram.u32(0x21CDA0, count);
        ram.u32(0x21CDA8, kSlots);
    }
    // Both words are written on each call, so a node's child and sibling have to be given
    // together; a later call with 0 for one of them would cut that branch. Zero ends a chain.
    void link(std::uint32_t node, std::uint32_t child, std::uint32_t sibling) {
        ram.u32(node + 0x1C, child);
        ram.u32(node + 0x20, sibling);
    }
    // Null stands both for a node without an entry and for an entry without a model, so tests
    // using this helper do not tell the two apart.
    const PropModel* model_at(std::uint32_t node, std::uint32_t parent = 0) const {
        const NodeEntry* e = library.find(object_at(node, parent));
        return e ? e->model : nullptr;
    }

    qel::test::ScratchDir dir{"qel-props"};
    TestRam ram;
    PropLibrary library;
    std::uint32_t count = 0;
};

// With 3 in the realm word the name is tried with the suffix @C, the third letter, and that model
// wins over the plain one. Realms 27 and 0 lie outside A to Z and fall back to plain "key". The
// node links stay as they are between scans, so the change of model comes from the realm word
// alone.
TEST_F(PropItemsTest, MarksSubtreesUnderRealmNames) {
    load({named("key@C", 0), named("key", 0), named("gem", 0)});
    item(0, 1, "key", 0x80200000);
    link(0x80200000, 0x80200100, 0);
    link(0x80200100, 0x80200200, 0x80200300);  // child with its own child and a sibling
    item(1, 7, "gem", 0x80210000);             // kind 7: skipped, but still an item node
    ram.u32(0x21CE90, 3);
    library.scan_items(ram.ram, -1.0f);
    EXPECT_EQ(model_at(0x80200000), library.by_name("key@C"));
    EXPECT_EQ(model_at(0x80200200), library.by_name("key@C"));
    EXPECT_EQ(model_at(0x80200300), library.by_name("key@C"));
    EXPECT_EQ(model_at(0x80209999, 0x80200100), library.by_name("key@C"));  // through the parent
    EXPECT_EQ(model_at(0x80210000, 0x80200100), nullptr);  // an item node never borrows its parent's entry
    for (const std::uint32_t realm : {27u, 0u}) {
        ram.u32(0x21CE90, realm);
        library.scan_items(ram.ram, -1.0f);
        EXPECT_EQ(model_at(0x80200200), library.by_name("key")) << realm;
    }
}

// The rune is of kind 2 and its model has no flag, so it gets nothing; the orb is of kind 10 and
// is accepted through flag 0x1000. Node 0x80220000 is reached from slot 1 first and from slot 2
// afterwards, yet the wand keeps it, because kind 1 takes precedence over slot order.
TEST_F(PropItemsTest, OtherKindsNeedTheirFlagAndKindOneWins) {
    load({named("rune", 0), named("orb", 0x1000), named("wand", 0)});
    item(0, 2, "rune", 0x80200000);
    item(1, 10, "orb", 0x80210000);
    link(0x80210000, 0x80220000, 0);
    item(2, 1, "wand", 0x80230000);
    link(0x80230000, 0x80220000, 0);  // both items reach one node
    library.scan_items(ram.ram, -1.0f);
    EXPECT_EQ(model_at(0x80200000), nullptr);
    EXPECT_EQ(model_at(0x80210000), library.by_name("orb"));
    EXPECT_EQ(model_at(0x80220000), library.by_name("wand"));
}

TEST_F(PropItemsTest, CyclicNodeLinksEndTheWalk) {
    load({named("key", 0)});
    item(0, 1, "key", 0x80200000);
    link(0x80200000, 0x80200100, 0);
    // A walk that did not remember visited nodes would go round here for ever, and the test would
    // hang rather than fail.
    link(0x80200100, 0x80200100, 0x80200100);  // its own child and sibling
    ram.u32(0x21CDA8, kSlots);
    library.scan_items(ram.ram, -1.0f);
    EXPECT_EQ(model_at(0x80200100), library.by_name("key"));
    // Broken table words are refused without reading past RAM.
    ram.u32(0x21CDA8, 0x807FFFF0);
    // One slot of 216 bytes at 0x807FFFF0 would end at 0x808000C8, past the 8 MB that end at
    // 0x80800000. The scan has to drop the earlier entries as well, since the key's root no longer
    // answers.
    library.scan_items(ram.ram, -1.0f);
    EXPECT_EQ(model_at(0x80200000), nullptr);
}

TEST_F(PropItemsTest, FirstSeenTimesDecidePopIn) {
    load({named("coin", 0)});
    item(0, 1, "coin", 0x80200000, 1);
    // Word 208 is set for this coin, which in a later scan would mark it as newly dropped; the
    // first scan overrides that and gives -1, the value for things that were there from the start.
    library.scan_items(ram.ram, 1.0f);
    float seen = 0;
    ASSERT_TRUE(library.first_seen(object_at(0x80200000, 0), seen));
    EXPECT_EQ(seen, -1.0f);  // present at the first scan
    item(1, 1, "coin", 0x80210000, 1);          // dropped later, word 208 set
    item(2, 1, "coin", 0x80220000, 0, 255);     // placed with the level
    item(3, 1, "coin", 0x80230000, 0, 3);       // byte 179 set
    library.scan_items(ram.ram, 1.5f);
    ASSERT_TRUE(library.first_seen(object_at(0x80210000, 0), seen));
    EXPECT_EQ(seen, 1.5f);
    ASSERT_TRUE(library.first_seen(object_at(0x80220000, 0), seen));
    EXPECT_EQ(seen, -1.0f);
    ASSERT_TRUE(library.first_seen(object_at(0x80230000, 0), seen));
    EXPECT_EQ(seen, 1.5f);
    // A time going back by more than 0.05 s starts over: everything counts as present at the start.
    library.scan_items(ram.ram, 1.4f);
    ASSERT_TRUE(library.first_seen(object_at(0x80210000, 0), seen));
    EXPECT_EQ(seen, -1.0f);
    // A slot that went away loses its time.
    ram.u16(kSlots + 216 + 172, 0xFFFF);
    // 1.45 lies after the previous 1.4, so the clock does not start over here; the time is gone
    // because of the slot's 0xFFFF alone.
    library.scan_items(ram.ram, 1.45f);
    EXPECT_FALSE(library.first_seen(object_at(0x80210000, 0), seen));
}

// The table fixes these limits. Stream 9 with up to 4 triangles goes by flag 0x1; with more it
// needs flag 0x200 and a billboard object. Stream 11 needs flag 0x2 and more than 4 triangles, and
// with flags 0x3 a height of 0.1 is still refused while 0.11 passes. Stream 7 is refused even with
// both flags.
TEST(PropReplaces, DecidesByStreamTypeFlagsAndShape) {
    struct Case {
        int stream;
        std::size_t tris;
        std::uint32_t flags;
        std::uint8_t billboard;
        float height;
        bool yes;
    } cases[] = {
        {9, 4, 0x1, 0, 2, true},      {9, 5, 0x1, 0, 2, false},     {9, 5, 0x200, 1, 2, true},
        {9, 5, 0x200, 0, 2, false},   {9, 4, 0x200, 1, 2, false},   {11, 5, 0x2, 0, 2, true},
        {11, 4, 0x2, 0, 2, false},    {11, 5, 0x3, 0, 0.1f, false}, {11, 5, 0x3, 0, 0.11f, true},
        {11, 5, 0x1, 0, 2, false},    {7, 5, 0x3, 0, 2, false},
    };
    for (const Case& c : cases) {
        PropModel model;
        model.flags = c.flags;
        scene::SceneObject object;
        object.billboard = c.billboard;
        EXPECT_EQ(PropLibrary::replaces(model, object, mesh_of(c.stream, c.tris, {-1, 0, -1}, {1, c.height, 1})), c.yes)
            << c.stream << " " << c.tris << " " << c.flags << " " << c.height;
    }
}

// Cards a and b belong to the potion and stand at one height, 2 and 1 units wide, so b takes the
// model although a was gathered first. The scroll's card is 6 wide but competes with nobody, as
// picks are made per item. Only the scroll carries flag 0x100, which is what puts its node into
// covered_twice().
TEST_F(PropItemsTest, CardPicksPreferSmallerAtOneHeightElseLower) {
    load({named("potion", 0x1), named("scroll", 0x101)});
    item(0, 1, "potion", 0x80200000);
    link(0x80200000, 0x80200100, 0);
    link(0x80200100, 0, 0x80200200);
    link(0x80200200, 0, 0x80200300);
    item(1, 1, "scroll", 0x80210000);
    library.scan_items(ram.ram, -1.0f);
    const scene::Mesh big = mesh_of(9, 2, {-1, 0, 0}, {1, 2, 0});
    const scene::Mesh small = mesh_of(9, 2, {-0.5f, 0, 0}, {0.5f, 2, 0});
    const scene::SceneObject a = object_at(0x80200100, 0x80200000), b = object_at(0x80200200, 0x80200000),
                             low = object_at(0x80200300, 0x80200000, -3.0f), s = object_at(0x80210000, 0);
    library.gather(a, big);
    library.gather(b, small);
    const scene::Mesh wide = mesh_of(9, 2, {-3, 0, 0}, {3, 2, 0});
    library.gather(s, wide);
    library.finish();
    bool hide = false;
    const Icon* icon = nullptr;
    EXPECT_EQ(library.match(a, big, hide, icon), nullptr);
    EXPECT_EQ(library.match(b, small, hide, icon), library.by_name("potion"));
    EXPECT_FALSE(hide);
    EXPECT_EQ(library.match(s, wide, hide, icon), library.by_name("scroll"));
    EXPECT_EQ(library.covered(), (std::unordered_set<std::uint32_t>{b.node, s.node}));
    EXPECT_EQ(library.covered_twice(), (std::unordered_set<std::uint32_t>{s.node}));
    // A card clearly lower than the held one wins even though it is larger.
    library.scan_items(ram.ram, -1.0f);
    // The scan above begins a new round, so b has to be gathered again. It goes first here, so
    // that the low card, whose bottom is at -3 against 0, must displace a card already held.
    library.gather(b, small);
    library.gather(low, big);
    library.finish();
    EXPECT_EQ(library.match(low, big, hide, icon), library.by_name("potion"));
    EXPECT_EQ(library.match(b, small, hide, icon), nullptr);
}

// Flag 0x400 marks a part model; the bits from 16 up hold the triangle count it stands for and
// those from 24 up its occurrence, counted from 1. So 0x020C0400 is the second object of 12
// triangles. Without a number, parts are handed out in pack order. A third such object finds no
// part left and is hidden, unless a part carries flag 0x100, as 0x500 does: then it stays visible.
TEST_F(PropItemsTest, PartModelsGoByTriangleCountAndOccurrence) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> part_flags;  // the part models of "chest"
        int first, second, third;               // model index taken by the 12-tri objects; -1 hidden, -2 left
    } cases[] = {
        {"numbered", {0x400 | 12u << 16 | 2u << 24, 0x400 | 12u << 16 | 1u << 24}, 1, 0, -1},
        {"unnumbered", {0x400 | 12u << 16, 0x400 | 12u << 16}, 0, 1, -1},
        {"kept visible", {0x400 | 12u << 16 | 1u << 24, 0x500 | 12u << 16 | 2u << 24}, 0, 1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<test::PackModel> models;
        for (const std::uint32_t f : c.part_flags) models.push_back(named("chest", f));
        load(models);
        item(0, 1, "chest", 0x80200000);
        link(0x80200000, 0x80200100, 0);
        link(0x80200100, 0, 0x80200200);
        link(0x80200200, 0, 0x80200300);
        link(0x80200300, 0, 0x80200400);
        library.scan_items(ram.ram, -1.0f);
        const scene::Mesh twelve = mesh_of(11, 12), thirty = mesh_of(11, 30);
        // Occurrences follow the sibling links, not the order of gathering: 0x80200300 comes in
        // first here but still counts as the third.
        const std::uint32_t nodes[4] = {0x80200300, 0x80200100, 0x80200200, 0x80200400};  // gathered out of order
        for (const std::uint32_t n : nodes) library.gather(object_at(n, 0x80200000), n == 0x80200400 ? thirty : twelve);
        library.finish();
        const int want[3] = {c.first, c.second, c.third};
        for (int i = 0; i < 3; ++i) {
            bool hide = false;
            const Icon* icon = nullptr;
            const PropModel* got = library.match(object_at(0x80200100 + 0x100 * i, 0x80200000), twelve, hide, icon);
            if (want[i] >= 0) {
                // Both parts are named "chest", so only the index in the library tells which one
                // was taken.
                EXPECT_EQ(got, &library.model(std::size_t(want[i]))) << i;
            } else {
                EXPECT_EQ(got, nullptr) << i;
                EXPECT_EQ(hide, want[i] == -1) << i;
            }
        }
        // Starts as true so that the check below proves match() clears it, rather than leaving it
        // untouched.
        bool hide = true;
        const Icon* icon = nullptr;
        EXPECT_EQ(library.match(object_at(0x80200400, 0x80200000), thirty, hide, icon), nullptr);
        EXPECT_FALSE(hide);  // no part model names 30 triangles: drawn as the game draws it
    }
}

// One model stands for the whole item: the pole takes it and the cloth is hidden. The icon
// describes the box around both parts, and gathering the cloth first shows that the main object is
// not simply the first one seen.
TEST_F(PropItemsTest, MultiPartItemsArePlacedByTheirIcon) {
    load({named("banner", 0x2)});
    item(0, 1, "banner", 0x80200000);
    link(0x80200000, 0x80200100, 0);
    link(0x80200100, 0, 0x80200200);
    library.scan_items(ram.ram, -1.0f);
    scene::SceneObject pole = object_at(0x80200100, 0x80200000), cloth = object_at(0x80200200, 0x80200000);
    pole.world[9] = 5.0f;  // the main object stands at x = 5
    cloth.world[9] = 8.0f;
    const scene::Mesh pole_mesh = mesh_of(11, 20, {-1, 0, -1}, {1, 4, 1});
    const scene::Mesh cloth_mesh = mesh_of(11, 8, {0, 1, 0}, {2, 3, 0.5f});
    // The cloth spans x 0..2 at x = 8, that is 3..5 as seen from the pole at 5. Joined with the
    // pole's -1..1 this gives -1..5: width 6, and centre 2, which lies at 5 + 2 = 7 in the world.
    library.gather(cloth, cloth_mesh);
    library.gather(pole, pole_mesh);
    library.finish();
    bool hide = false;
    const Icon* icon = nullptr;
    EXPECT_EQ(library.match(pole, pole_mesh, hide, icon), library.by_name("banner"));
    ASSERT_NE(icon, nullptr);
    // Box over both parts in the pole's frame: x -1..5, y 0..4, z -1..1.
    EXPECT_NEAR(icon->bottom[0], 7.0f, 1e-5f);
    EXPECT_NEAR(icon->bottom[1], 0.0f, 1e-5f);
    EXPECT_NEAR(icon->height, 4.0f, 1e-5f);
    EXPECT_NEAR(icon->width, 6.0f, 1e-5f);
    EXPECT_NEAR(icon->heading, 0.0f, 1e-6f);
    EXPECT_EQ(library.match(cloth, cloth_mesh, hide, icon), nullptr);
    EXPECT_TRUE(hide);
    EXPECT_EQ(library.covered(), (std::unordered_set<std::uint32_t>{pole.node}));
}

// The expected numbers follow from the first record: 8 ticks times 3 make a turn of 24 ticks, and
// 2 such turns a cycle of 48. At tick 100 the cycle stands at 100 % 48 = 4, a phase of 4 / 24.
// With ticks of 1/60 s the rate is 60 / 24 = 2.5 turns a second. Using the second record's 16
// would halve that rate.
TEST_F(PropItemsTest, FlipbookGivesPhaseAndRate) {
    load({named("key", 0)});
    item(0, 1, "key", 0x80200000);
    const std::uint32_t table = 0x80300000, records = 0x80300100;
    ram.u32(0x21CD78, table);
    ram.u32(table + 8, 2);
    ram.u32(table + 0x0C, records);
    for (std::uint32_t r = 0; r < 2; ++r) {
        const std::uint32_t rec = records + r * 88;
        ram.u16(rec, 0xFFFF);
        ram.u32(rec + 0x44, 0x00050007);
        ram.u16(rec + 0x4C, std::uint16_t(r == 0 ? -8 : 16));  // the magnitude counts; the first record is kept
        ram.u32(rec + 0x50, 3);
        ram.u32(rec + 0x54, 2);
    }
    ram.u32(0x21CF54, 100);
    ram.f32(0x21CF5C, 1.0f / 60.0f);
    library.scan_items(ram.ram, -1.0f);
    float phase = 0, rate = 0;
    ASSERT_TRUE(library.flip_turn(mesh_of(9, 2, {-1, 0, 0}, {1, 2, 0}, 0x00050007), phase, rate));
    EXPECT_NEAR(rate, 2.5f, 1e-5f);
    EXPECT_NEAR(phase, float(100 % 48) / 24.0f, 1e-6f);
    // The default texture of mesh_of() has no flipbook record, so there is no turn to report.
    EXPECT_FALSE(library.flip_turn(mesh_of(9, 2), phase, rate));
    // A tick length outside 0..1 is unknown: no rate.
    ram.f32(0x21CF5C, 1.0f);
    library.scan_items(ram.ram, -1.0f);
    // The texture still has its record, so the call succeeds and only the rate is zero; a caller
    // cannot take success to mean a known rate.
    ASSERT_TRUE(library.flip_turn(mesh_of(9, 2, {-1, 0, 0}, {1, 2, 0}, 0x00050007), phase, rate));
    EXPECT_EQ(rate, 0.0f);
}

// A variable that is set at all gives at least level 1, even as "0" or as text that is no number;
// only an unset one gives 0.
TEST(PropLogLevel, ReadsTheOptionValue) {
    EXPECT_EQ(props_log_level(nullptr), 0);
    EXPECT_EQ(props_log_level("0"), 1);
    EXPECT_EQ(props_log_level("text"), 1);
    EXPECT_EQ(props_log_level("1"), 1);
    EXPECT_EQ(props_log_level("3"), 3);
}

}  // namespace
}  // namespace qel::props

namespace qel::props {
namespace {

// The inventory log: from level 2 each distinct look of an object of a named
// item (kind 1, or kinds 2 and 10 even without a model) is printed once; from
// level 3 its placement and triangles follow; objects of no item, of skipped
// kinds, or below level 2 print nothing.
TEST_F(PropItemsTest, TheInventoryLogPrintsEachLookOfANamedItemOnce) {
    struct Case {
        int level;
        std::vector<std::string> lines;
    };
    // The gem line shows what makes up a look: of the flags 0x12345678 only the top byte is
    // printed, and texture 0x00010002 appears without its low half. The height is the mesh's 2
    // times the object's y scale of 2.
    const std::string gem = "props inventory: gem type 9 tris 2 bb 0/0 flags 12000000 h 4.00 tex 00010000 model yes\n";
    const std::string lever = "props inventory: lever type 11 tris 1 bb 0/0 flags 00000000 h 2.00 tex 00010000 model no\n";
    const Case cases[] = {
        {1, {}},
        {2, {gem, lever}},
        {3,
         {gem,
          "props world: gem node 80200100 parent 80200000 x (1.00 0.00 0.00) y (0.00 2.00 0.00) z (0.00 0.00 1.00) at "
          "(0.00 0.00 0.00)\n",
          "props tri: gem tex 00010002 (-1.00 0.00 -1.00) (1.00 2.00 1.00) (-1.00 2.00 1.00)\n",
          "props tri: gem tex 00010002 (-1.00 0.00 -1.00) (1.00 2.00 1.00) (-1.00 2.00 1.00)\n", lever,
          "props world: lever node 80300000 parent 00000000 x (1.00 0.00 0.00) y (0.00 1.00 0.00) z (0.00 0.00 1.00) "
          "at (0.00 0.00 0.00)\n",
          "props tri: lever tex 00010002 (-1.00 0.00 -1.00) (1.00 2.00 1.00) (-1.00 2.00 1.00)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        PropLibrary fresh;
        // Swapping in a new library drops the looks already printed; otherwise the level 3 case
        // would find the gem known from level 2 and stay silent. The member itself has to be
        // replaced because load() fills that one.
        std::swap(library, fresh);
        load({named("gem", 0)});
        item(0, 1, "gem", 0x80200000);
        item(1, 2, "lever", 0x80300000);
        item(2, 5, "rock", 0x80400000);
        link(0x80200000, 0x80200100, 0);
        library.set_log_level(c.level);
        std::vector<std::string> lines;
        library.log_sink = [&](const std::string& l) { lines.push_back(l); };
        library.scan_items(ram.ram, -1.0f);
        scene::SceneObject part = object_at(0x80200100, 0x80200000);
        part.flags = 0x12345678;
        // Doubles the y axis: the height in the look becomes 4.00, while the triangle lines keep
        // the mesh's own 2.00 since they print untransformed corners.
        part.world[4] = 2.0f;
        const scene::Mesh card = mesh_of(9, 2);
        library.note(part, card);
        library.note(part, card);  // the same look again: not printed
        library.note(object_at(0x80300000, 0), mesh_of(11, 1));
        library.note(object_at(0x80400000, 0), mesh_of(9, 1));  // a skipped kind
        library.note(object_at(0x80500000, 0), mesh_of(9, 1));  // no item
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace qel::props
