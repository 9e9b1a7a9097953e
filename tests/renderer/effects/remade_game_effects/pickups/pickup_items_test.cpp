/*
 * Writes item slots and scene nodes into guest RAM and checks which of them PickupFxItems takes
 * and what it then answers. scan reads the slots into the item list and maps the nodes below each
 * root; item_of, gather and hides work from the last scan, so the tests always scan first. gather
 * then adds the drawn objects' bounds to their item, and hides says whether the game's own draw is
 * left out. The parsers for the options and the fixed style, model and sparkle tables are checked
 * beside it.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

// Offset of the first node in guest RAM; node() adds the 0x80000000 that makes it a guest address.
constexpr std::uint32_t kNodes = 0x300000;

// Guest RAM with item slots and their scene nodes.
class Items {
public:
    // Item slot i of the given kind and name, its root node returned.
    std::uint32_t item(std::uint32_t i, std::uint32_t kind, const std::string& name) {
        const std::uint32_t root = node();
        g.object(i, g.definition(kind, 0, name), root, 0, 0, 0, 0, 0);
        return root;
    }
    // Only the 16-bit field at 172 changes. The name, kind and root stay in the record, so scan
    // has to look at this field to pass over the slot.
    void free_slot(std::uint32_t i) { g.put(g.record(i) + 172, std::int16_t(-1)); }
    // A fresh scene node (0x40 apart, links empty).
    std::uint32_t node() { return 0x80000000u | (kNodes + 0x40 * nodes_++); }
    // A parent links to its first child alone; further children hang from that one through
    // sibling().
    void child(std::uint32_t parent, std::uint32_t first) { g.put32(parent + 0x1C, first); }
    void sibling(std::uint32_t n, std::uint32_t next) { g.put32(n + 0x20, next); }
    scene::GuestRam ram() const { return g.ram(); }

    // Public so that a test can spoil the tables directly after a valid item was written.
    GuestTables g;

private:
    std::uint32_t nodes_ = 0;
};

// The parent is what item_of falls back on when the node itself isn't mapped. The identity matrix
// makes the mesh's bounds its world bounds until a test moves the object.
scene::SceneObject object_at(std::uint32_t node, std::uint32_t parent = 0) {
    scene::SceneObject o;
    o.node = node;
    o.node_18 = parent;
    o.world = scene::kMatIdentity;
    return o;
}

// Two triangles over the corners of a w x d card, lifted h at two corners.
scene::Mesh card(float w, float h, float d, std::uint8_t stream_type = 9) {
    scene::Mesh m;
    m.encoding = 1;
    m.stream_type = stream_type;
    // The card is 2w wide and 2d deep, and its far edge is raised by h: a small h gives a card
    // lying down, d = 0 one standing up.
    m.positions = {-w, 0, -d, w, 0, -d, w, h, d, -w, h, d};
    m.tags.assign(4, -1);
    m.tris.resize(2);
    m.tris[0] = {0, 1, 2};
    m.tris[1] = {0, 2, 3};
    return m;
}

// Looks an item up by its root node, null when the scan didn't take it. The pointer goes into the
// list itself, so a caller can also work out the item's index from it.
const PickupFxItems::Item* find(const PickupFxItems& items, std::uint32_t node) {
    for (const auto& i : items.items())
        if (i.node == node) return &i;
    return nullptr;
}

TEST(PickupItems, StylesFollowTheItemNames) {
    struct Case {
        std::uint32_t kind;
        const char* name;
        int style;  // -1: not taken
        std::uint32_t coin, variant;
    };
    // A name alone isn't enough. Kind 1 takes the listed styles, kind 2 takes a treasure name but
    // not POT_RED, and kind 3 doesn't take GROWPOT. Near misses are in the table too: KEYRING
    // counts as a key, while COIN without the underscore is no item.
    const Case cases[] = {
        {1, "GROWPOT", 0, 0, 0},      {1, "POT_BLU", 14, 0, 0},     {1, "TREAS_*", 15, 0, 0},
        {1, "FX_SPARKLE", 16, 0, 0},  {1, "KEY", 15, 1, 0},         {1, "KEYRING", 15, 1, 0},
        {1, "COIN_GOLD", 15, 1, 0},   {1, "COIN", -1, 0, 0},        {1, "TREAS_MISC1", 15, 0, 0},
        {1, "TREAS_MISC2", 17, 0, 0}, {1, "TREAS_MISC3", 15, 0, 7}, {1, "TREAS_MISC4", 15, 0, 9},
        {1, "BANANA", 16, 0, 0},      {1, "POT_RED", 18, 0, 0},     {1, "RUNEE1", 19, 0, 0},
        {2, "TREAS_MISC1", 15, 0, 0}, {10, "TREAS_MISC2", 17, 0, 0}, {2, "POT_RED", -1, 0, 0},
        {3, "GROWPOT", -1, 0, 0},     {1, "ROCK", -1, 0, 0},
    };
    Items t;
    std::vector<std::uint32_t> roots;
    // Case i goes into slot i, so roots[i] finds its item again.
    for (std::uint32_t i = 0; i < std::size(cases); ++i) roots.push_back(t.item(i, cases[i].kind, cases[i].name));
    PickupFxItems items(PickupItemsOptions{});
    items.scan(t.ram());
    // Counts the cases accepted so far, which is the list index the next one must have. Skipped
    // slots leave no gap: COIN in slot 7 isn't taken, so TREAS_MISC1 in slot 8 stands at index 7.
    std::size_t taken = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto* item = find(items, roots[i]);
        SCOPED_TRACE(std::string(cases[i].name) + " kind " + std::to_string(cases[i].kind));
        if (cases[i].style < 0) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        // Items stand in slot order.
        EXPECT_EQ(item - items.items().data(), static_cast<std::ptrdiff_t>(taken++));
        EXPECT_EQ(item->style, static_cast<std::uint32_t>(cases[i].style));
        EXPECT_EQ(item->coin, cases[i].coin);
        EXPECT_EQ(item->variant, cases[i].variant);
        EXPECT_FALSE(item->seen);
    }
    EXPECT_EQ(items.items().size(), taken);
    // The table rows the names name.
    EXPECT_EQ(find(items, roots[9])->model_row, 34);
    // Slot 12 is BANANA, which has a sparkle row but no model row; slot 13 is POT_RED.
    EXPECT_EQ(find(items, roots[12])->sparkle_row, 4);
    EXPECT_EQ(find(items, roots[12])->model_row, -1);
    EXPECT_EQ(find(items, roots[13])->sparkle_row, 12);
}

TEST(PickupItems, AliasRenamesOnlyAnExactName) {
    Items t;
    const std::uint32_t red = t.item(0, 1, "POT_RED");
    const std::uint32_t redder = t.item(1, 1, "POT_REDDER");
    PickupItemsOptions o;
    o.alias = pickup_alias("POT_RED:FIREICON");
    PickupFxItems items(o);
    items.scan(t.ram());
    EXPECT_EQ(find(items, red)->style, 5u);
    EXPECT_EQ(find(items, red)->model_row, -1);  // looked up under the new name
    // POT_REDDER has no style of its own, so an alias that matched by prefix would show up here as
    // an item.
    EXPECT_EQ(find(items, redder), nullptr);
    o.alias = pickup_alias("POT_RE:FIREICON");  // a prefix of the name
    // The options go in through the constructor, so the changed alias needs a new object.
    PickupFxItems prefix(o);
    prefix.scan(t.ram());
    EXPECT_EQ(find(prefix, red)->style, 18u);
}

TEST(PickupItems, OptionValues) {
    EXPECT_EQ(pickup_log_level(nullptr), 0);
    // Any text turns the log on at level 1 at least, even "0"; only an unset variable gives 0.
    EXPECT_EQ(pickup_log_level("0"), 1);
    EXPECT_EQ(pickup_log_level("yes"), 1);
    EXPECT_EQ(pickup_log_level("3"), 3);
    EXPECT_FALSE(pickup_alias(nullptr));
    EXPECT_FALSE(pickup_alias("POT_RED"));
    // The split is at the first colon, and later ones belong to the new name.
    const auto a = pickup_alias("A:B:C");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->from, "A");
    EXPECT_EQ(a->to, "B:C");
    // The new name is cut to 16 characters, so the 19 letters end at P.
    EXPECT_EQ(pickup_alias("X:ABCDEFGHIJKLMNOPQRS")->to, "ABCDEFGHIJKLMNOP");
}

TEST(PickupItems, BadTablesGiveNoItems) {
    struct Case {
        const char* what;
        std::uint32_t count, slots;
    };
    // One of the two header values is wrong in each case. In the last, ten slots of 216 bytes need
    // 2160 bytes where only 1944 are left before the end of RAM.
    const Case cases[] = {
        {"no slots", 0, 0x80000000u | GuestTables::kRecords},
        {"too many slots", 4097, 0x80000000u | GuestTables::kRecords},
        {"not a kernel address", 1, GuestTables::kRecords},
        {"slots past the end of RAM", 10, 0x80000000u | (scene::kGuestRamSize - 216 * 9)},
    };
    for (const Case& c : cases) {
        Items t;
        // A valid item is written first, so an empty list can only come from the header spoiled
        // after it.
        t.item(0, 1, "GROWPOT");
        t.g.put32(0x21CDA0, c.count);
        t.g.put32(0x21CDA8, c.slots);
        PickupFxItems items(PickupItemsOptions{});
        items.scan(t.ram());
        EXPECT_TRUE(items.items().empty()) << c.what;
    }
    // Free slots, a bad root or a bad definition are skipped; the rest stays.
    Items t;
    t.item(0, 1, "GROWPOT");
    t.free_slot(0);
    t.item(1, 1, "GROWPOT");
    // The word at 4 is the root node's address and the word at 0 the definition's; slots 1 and 2
    // have one of them spoiled each.
    t.g.put32(t.g.record(1) + 4, 0x807FFFE0u);
    t.item(2, 1, "GROWPOT");
    t.g.put32(t.g.record(2), 0x807FFFD0u);
    const std::uint32_t good = t.item(3, 1, "SHRINKPOT");
    PickupFxItems items(PickupItemsOptions{});
    items.scan(t.ram());
    // The good item is in the last slot, so the three bad ones before it must not end the scan.
    ASSERT_EQ(items.items().size(), 1u);
    EXPECT_EQ(items.items()[0].node, good);
}

TEST(PickupItems, NodesUnderAnItemBelongToIt) {
    Items t;
    const std::uint32_t potion = t.item(0, 1, "GROWPOT");
    const std::uint32_t gem = t.item(1, 2, "TREAS_MISC1");
    // potion: child a (with child b), sibling c; c's child is the gem's root.
    const std::uint32_t a = t.node(), b = t.node(), c = t.node(), shared = t.node();
    t.child(potion, a);
    t.child(a, b);
    t.sibling(a, c);
    t.child(c, gem);
    // The gem's own child, also listed under the potion's b.
    t.child(gem, shared);
    // shared can now be reached directly from the gem and, three links down, from the potion
    // through a and b.
    t.child(b, shared);
    // A cycle in guest data: b's sibling is a.
    t.sibling(b, a);
    // The scan has to come to an end although a and b now lead to each other.
    PickupFxItems items(PickupItemsOptions{});
    items.scan(t.ram());
    ASSERT_EQ(items.items().size(), 2u);
    EXPECT_EQ(items.item_of(object_at(potion)), 0);
    EXPECT_EQ(items.item_of(object_at(a)), 0);
    EXPECT_EQ(items.item_of(object_at(b)), 0);
    EXPECT_EQ(items.item_of(object_at(c)), 0);
    EXPECT_EQ(items.item_of(object_at(gem)), 1);  // an item root keeps its own item
    EXPECT_EQ(items.item_of(object_at(shared)), 0);  // kind 1 wins a node both reach
    // Unmapped node: its parent decides; a free slot's root is nobody's.
    const std::uint32_t loose = t.node();
    EXPECT_EQ(items.item_of(object_at(loose, potion)), 0);
    EXPECT_EQ(items.item_of(object_at(loose, gem)), 1);
    EXPECT_EQ(items.item_of(object_at(loose)), -1);
    const std::uint32_t stone = t.item(2, 1, "ROCK");  // occupied, not taken
    // The stone was added after the first scan, so the map doesn't know it yet.
    items.scan(t.ram());
    // An occupied slot's root that wasn't taken answers -1 at once; falling back to the parent
    // would give the stone to the potion.
    EXPECT_EQ(items.item_of(object_at(stone, potion)), -1);
}

TEST(PickupItems, SiblingAndDepthLimits) {
    Items t;
    const std::uint32_t root = t.item(0, 1, "GROWPOT");
    std::vector<std::uint32_t> row;
    // One more than the 64 siblings that are followed, so row[63] is the last to be mapped.
    for (int i = 0; i < 65; ++i) row.push_back(t.node());
    t.child(root, row[0]);
    for (int i = 0; i + 1 < 65; ++i) t.sibling(row[i], row[i + 1]);
    // row[0] is level 1 under the root, which makes chain[7] level 8 and chain[8] the first one
    // too deep.
    std::vector<std::uint32_t> chain{row[0]};
    for (int i = 0; i < 8; ++i) {
        chain.push_back(t.node());
        t.child(chain[chain.size() - 2], chain.back());
    }
    PickupFxItems items(PickupItemsOptions{});
    items.scan(t.ram());
    EXPECT_EQ(items.item_of(object_at(row[63])), 0);
    EXPECT_EQ(items.item_of(object_at(row[64])), -1);  // the 65th sibling
    EXPECT_EQ(items.item_of(object_at(chain[7])), 0);  // eighth level
    EXPECT_EQ(items.item_of(object_at(chain[8])), -1);
}

TEST(PickupItems, GatherSkipsShadowsAndExtendsBounds) {
    Items t;
    const std::uint32_t root = t.item(0, 1, "GROWPOT");
    const std::uint32_t boost = t.item(1, 1, "BOOSTICON");
    PickupItemsOptions o;
    o.log_level = 2;
    PickupFxItems items(o);
    items.scan(t.ram());
    scene::SceneObject shadow = object_at(root);
    const scene::Mesh flat = card(1, 0.05f, 1);  // lying on the ground
    EXPECT_TRUE(PickupFxItems::is_shadow(shadow, flat));
    // The shadow is gathered before anything else, so seen staying false shows that it added
    // nothing to the item.
    items.gather(shadow, flat, 3);
    EXPECT_FALSE(items.items()[0].seen);
    EXPECT_FALSE(items.hides(shadow, flat));  // the shadow stays drawn

    scene::SceneObject upright = object_at(root);
    // Elements 9 to 11 are the translation. The card then spans x 10 - 0.5 to 10 + 0.5 and y 2 to
    // 2 + 1.5, and with no depth stays at z = -4.
    upright.world[9] = 10, upright.world[10] = 2, upright.world[11] = -4;
    const scene::Mesh standing = card(0.5f, 1.5f, 0);
    EXPECT_FALSE(PickupFxItems::is_shadow(upright, standing));
    items.gather(upright, standing, 7);
    items.gather(upright, standing, 7);  // one log line for both
    const auto& item = items.items()[0];
    EXPECT_TRUE(item.seen);
    // The same object index is stored twice: gather keeps repeats in the list and only the log
    // line is printed once.
    EXPECT_EQ(item.objects, (std::vector<std::uint16_t>{7, 7}));
    EXPECT_FLOAT_EQ(item.low[0], 9.5f);
    EXPECT_FLOAT_EQ(item.high[0], 10.5f);
    EXPECT_FLOAT_EQ(item.low[1], 2);
    EXPECT_FLOAT_EQ(item.high[1], 3.5f);
    EXPECT_FLOAT_EQ(item.low[2], -4);
    EXPECT_EQ(items.printed_lines(), 1u);
    EXPECT_TRUE(items.hides(upright, standing));  // the growth potion replaces the game's draw
    EXPECT_FALSE(items.hides(object_at(boost), standing));  // a kept style
    EXPECT_FALSE(items.hides(object_at(t.node()), standing));  // no item

    // The same flat card turned upright by the object's axes is no shadow;
    // other stream types and more than 8 triangles never are.
    scene::SceneObject turned = object_at(root);
    // The card's depth of 2 becomes its height and the lift of 0.05 lies along z, so the test for
    // a flat shape must use world axes, not the mesh's own.
    turned.world = {1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0};  // y to z, z to -y
    EXPECT_FALSE(PickupFxItems::is_shadow(turned, flat));
    EXPECT_TRUE(PickupFxItems::is_shadow(shadow, card(1, 0.05f, 1, 11)));
    EXPECT_FALSE(PickupFxItems::is_shadow(shadow, card(1, 0.05f, 1, 10)));
    scene::Mesh many = flat;
    // Nine triangles are one over the limit; the positions stay as flat as before.
    many.tris.resize(9);
    EXPECT_FALSE(PickupFxItems::is_shadow(shadow, many));
}

TEST(PickupTables, RowsAndLookups) {
    EXPECT_STREQ(pickup_fx_style(0).name, "GROWPOT");
    EXPECT_STREQ(pickup_fx_style(23).name, "FX_GLEAM");
    // An index past the last style falls back to the first row.
    EXPECT_STREQ(pickup_fx_style(24).name, "GROWPOT");
    EXPECT_EQ(model_fx_table().size(), 35u);
    EXPECT_EQ(sparkle_fx_table().size(), 20u);
    EXPECT_EQ(model_fx_row("TREAS_MISC1"), 33);
    // Rows are found by the whole name, so the start of a potion's name finds nothing.
    EXPECT_EQ(model_fx_row("POT"), -1);
    EXPECT_EQ(sparkle_fx_row("BOSSKEY"), 2);
    EXPECT_EQ(sparkle_fx_row("FX_SPARKLE"), -1);
    // Kinds 17 to 23 are model effects, and 23 is also the last row of the style table.
    for (const auto& row : model_fx_table()) {
        EXPECT_GE(row.kind, 17u) << row.name;
        EXPECT_LE(row.kind, 23u) << row.name;
    }
}

}  // namespace
}  // namespace qel::effects
