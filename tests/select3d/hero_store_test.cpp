// The hero model store over small made-up hero files: file naming, a rig's
// build (nodes, glow, weapon, rest bounds), posing against hand-computed
// transforms, the stage's columns and sequencing, and damaged files refused
// with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runtime/select3d/hero_files.h"
#include "runtime/select3d/hero_pose.h"
#include "runtime/select3d/hero_store.h"
#include "runtime/select3d/select_stage.h"
#include "tests/select3d/hero_fixture.h"

namespace qel::select3d {
namespace {

using namespace test;

constexpr float kTol = 1e-4f;

// A warrior: a pelvis animated about x, a wrist under it holding the
// weapon, a glow object and a dummy.
Anim warrior_anim() {
    Anim a;
    a.seqs = {{"READY", 11, 30}, {"VICTORY", 31, 30}};
    TreeNode pelvis{"PELVIS", {0, 2, 0}, 1};
    // One track per sequence, in the order of a.seqs. READY turns from 0 to 1 over ten frames and
    // VICTORY holds 0.25, so the pelvis angle tells which sequence was posed.
    pelvis.tracks = {rot_x_keys(11, {{0, 0.0f}, {10, 1.0f}}), rot_x_keys(31, {{0, 0.25f}})};
    TreeNode wrist{"R_WRIST", {1, 0, 0}, 0};
    wrist.parent = 0;
    TreeNode glow{"CFGLOW", {0, 0, 0}, 0};
    glow.parent = 0;
    TreeNode dummy{"DUMMY", {0, 0, 0}, 0};
    dummy.parent = 0;
    a.nodes = {pelvis, wrist, glow, dummy};
    return a;
}

// The order of the names fixes the object numbers; the weapon is number 3. The names keep the
// WAR_YEL prefix whatever directory is passed.
void add_warrior(MemFiles& files, const std::string& dir = "players/war/yel00") {
    files.files["/" + dir + "/objects.rom"] =
        make_objects({"WAR_YELPELVIS", "WAR_YELR_WRIST", "WAR_YELCFGLOW", "WAR_YELWEAP_HOLD", "DUMMYDUMMY"});
    files.files["/" + dir + "/textures.rom"] = Bytes(16, 0);
    files.files["/players/war/anim/anim.rom"] = make_anim(warrior_anim());
}

// A node's matrix is twelve floats at +0x3C: nine of rotation, then the position in elements 9 to
// 11.
std::array<float, 12> node_matrix(const HeroStore& s, uint32_t node) {
    std::array<float, 12> m;
    for (uint32_t i = 0; i < 12; ++i) m[i] = s.rf(node + 0x3C + 4 * i);
    return m;
}

TEST(HeroFiles, NamesFollowClassColourAndDecade) {
    // The rows cover the edges of the naming: level 150 stops at decade 90, class 8 has no decade
    // in its directory and uses the warrior's animations, and class 20 with colour 9 falls back to
    // the yellow warrior.
    const struct {
        int cls, colour, level;
        const char *dir, *anim, *prefix;
    } cases[] = {
        {0, 0, 7, "players/war/yel00", "players/war/anim/anim.rom", "WAR_YEL"},
        {0, 0, 150, "players/war/yel90", "players/war/anim/anim.rom", "WAR_YEL"},
        {8, 0, 55, "players/min/yel", "players/war/anim/anim.rom", "MIN_YEL"},
        {20, 9, 12, "players/war/yel10", "players/war/anim/anim.rom", "WAR_YEL"},
        {15, 3, 0, "players/hye/gre", "players/jes/anim/anim.rom", "HYE_GRE"},
    };
    for (const auto& c : cases) {
        const HeroFiles f = hero_files(c.cls, c.colour, c.level);
        EXPECT_EQ(f.model_dir, c.dir) << c.cls << "/" << c.level;
        EXPECT_EQ(f.anim_file, c.anim);
        EXPECT_EQ(f.object_prefix, c.prefix);
        EXPECT_EQ(f.weapon_object, "WEAP_HOLD");
    }
    EXPECT_STREQ(hero_files(15, 0, 0).hand_object.c_str(), "RHEND");
    EXPECT_TRUE(class_levelled(-1));
    EXPECT_FALSE(class_levelled(9));
    // The override replaces both the colour and the decade for class 1, but leaves class 9 on its
    // own directory.
    set_skin_override("gold");
    EXPECT_EQ(hero_files(1, 2, 30).model_dir, "players/val/gold");
    EXPECT_EQ(hero_files(1, 2, 30).object_prefix, "VAL_GOLD");
    EXPECT_EQ(hero_files(9, 2, 30).model_dir, "players/fal/red");
    // The override is kept between calls, so it must not be left set for later tests in the same
    // process.
    set_skin_override("");
}

TEST(HeroStore, RigBuildsWithGlowWeaponAndBounds) {
    MemFiles files;
    add_warrior(files);
    HeroStore store;
    // Level 7 is filed under its decade, so the rig reports level 0.
    HeroRig* rig = store.hero(files, 0, 0, 7);
    ASSERT_NE(rig, nullptr) << store.error;
    EXPECT_EQ(rig->level, 0);
    ASSERT_EQ(rig->nodes.size(), 4u);
    EXPECT_EQ(rig->ready_seq, 0);
    EXPECT_EQ(rig->victory_seq, 1);
    EXPECT_EQ(store.model_count, 1u);
    // The model count is mirrored in the memory image. Addresses there start at 0x80000000, so
    // 0x80244F30 is byte 0x244F30 of ram.
    EXPECT_EQ(store.r32(0x8021D1E8), 1u);
    // The model-set record names the directory for the texture lookup.
    EXPECT_STREQ(reinterpret_cast<const char*>(store.ram.data() + 0x244F30 + 0x10), "players/war/yel00");
    // Tree: pelvis under the root, the others under the pelvis.
    EXPECT_EQ(store.r32(rig->root + 0x1C), rig->nodes[0].address);
    // In a node, +0x18 is the parent, +0x1C the first child and +0x20 the next sibling.
    EXPECT_EQ(store.r32(rig->nodes[1].address + 0x18), rig->nodes[0].address);
    EXPECT_EQ(store.r32(rig->nodes[1].address + 0x20), rig->nodes[2].address);
    // The dummy finds its doubled name but stays hidden.
    EXPECT_TRUE(rig->nodes[3].has_object);
    // Bit 0 of the flags word at +4 hides a node. Having an object isn't enough to be drawn.
    EXPECT_EQ(store.r32(rig->nodes[3].address + 4) & 1u, 1u);
    EXPECT_EQ(rig->glow_node, rig->nodes[2].address);
    // The mask checks that all of these bits are set and lets others be; the weapon's flags below
    // must match exactly.
    EXPECT_EQ(store.r32(rig->glow_node + 4) & 0x80890u, 0x80890u);
    ASSERT_NE(rig->weapon_node, 0u);
    EXPECT_EQ(store.r32(rig->weapon_node + 4), 0x810u);
    EXPECT_EQ(store.r32(rig->weapon_node + 0x18), rig->nodes[1].address);
    // The word at +0x10 holds the object number, here that of WAR_YELWEAP_HOLD, the fourth name.
    EXPECT_EQ(store.r32(rig->weapon_node + 0x10), 3u);
    // Rest bounds: every object has radius 1; the pelvis sits at y 2.
    EXPECT_NEAR(rig->bounds_min[1], 2.0f - 0.6f, kTol);
    EXPECT_NEAR(rig->bounds_max[1], 2.0f + 0.6f, kTol);
    // A radius counts for 0.6 of itself on each side, so the box runs from 1.4 to 2.6. The wrist
    // and weapon sit beside the pelvis at the same height and don't stretch it.
    EXPECT_NEAR(rig->height, 1.2f, kTol);

    store.bind_player(2, rig);
    // Player records are 0x964 bytes apart, so player 2 is at 0x8021F6B8. The record starts with
    // the player number; +0xC is the rig's root, +0xC8 a flag for a bound hero, +0x638 the weapon
    // node.
    const uint32_t rec = 0x8021E3F0 + 0x964 * 2;
    EXPECT_EQ(store.r32(rec), 2u);
    EXPECT_EQ(store.r32(rec + 0xC), rig->root);
    EXPECT_EQ(store.r32(rec + 0xC8), 1u);
    EXPECT_EQ(store.r32(rec + 0x638), rig->weapon_node);
    // Binding null must clear the root and the flag, or the record would go on pointing at the old
    // rig.
    store.bind_player(2, nullptr);
    EXPECT_EQ(store.r32(rec + 0xC), 0u);
    EXPECT_EQ(store.r32(rec + 0xC8), 0u);

    // A second colour shares the loaded animation file.
    add_warrior(files, "players/war/blu00");
    // The objects in this directory still carry WAR_YEL names, so the check is that the rig builds
    // and shares the animation, not which objects it finds.
    ASSERT_NE(store.hero(files, 0, 1, 3), nullptr) << store.error;
    EXPECT_EQ(store.anim_files.size(), 1u);
    // Level 9 falls in the decade of level 7. The pointer must also survive the second hero being
    // added, since callers hold on to it.
    EXPECT_EQ(store.hero(files, 0, 0, 9), rig) << "the same decade is the cached rig";
}

TEST(HeroStore, PoseMatchesHandComputedTransforms) {
    MemFiles files;
    add_warrior(files);
    HeroStore store;
    HeroRig* rig = store.hero(files, 0, 0, 0);
    ASSERT_NE(rig, nullptr) << store.error;
    // READY turns by 0.1 a frame, so frame 5 gives 0.5. Frame 9.9 gives 1.0 and not 0.99, because
    // a time that close to a key takes the key itself, and frame 40 holds the last key.
    const struct {
        float t, angle;
    } cases[] = {{0.0f, 0.0f}, {5.0f, 0.5f}, {2.5f, 0.25f}, {9.9f, 1.0f}, {40.0f, 1.0f}};
    for (const auto& c : cases) {
        store.pose(*rig, 0, c.t, scene::kMatIdentity);
        const auto m = node_matrix(store, rig->nodes[0].address);
        const float cx = std::cos(c.angle), sx = std::sin(c.angle);
        // Rotation about x alone: rows (1,0,0), (0,cx,-sx), (0,sx,cx).
        const float want[12] = {1, 0, 0, 0, cx, -sx, 0, sx, cx, 0, 2, 0};
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], want[i], kTol) << "t " << c.t << " element " << i;
    }
    // The wrist's world place under the posed pelvis, through collect.
    store.pose(*rig, 0, 5.0f, scene::kMatIdentity);
    std::vector<scene::SceneObject> objects;
    store.collect(*rig, scene::kMatIdentity, scene::kMatIdentity, objects);
    // Pelvis, wrist, weapon, glow (the dummy is hidden).
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].node, rig->nodes[0].address);
    EXPECT_EQ(objects[1].node, rig->nodes[1].address);
    // The weapon hangs under the wrist, and the glow is the wrist's next sibling, so a walk that
    // goes down first meets the weapon before the glow.
    EXPECT_EQ(objects[2].node, rig->weapon_node) << "children before later siblings";
    // The wrist's pivot lies on the x axis the pelvis turns about, so its place stays at (1, 2, 0)
    // whatever the angle.
    EXPECT_NEAR(objects[1].world[9], 1.0f, kTol);
    EXPECT_NEAR(objects[1].world[10], 2.0f, kTol);
    EXPECT_EQ(objects[1].depth, 3);
}

TEST(HeroStore, TreeEdgesFlipBooksAndBranchCuts) {
    MemFiles files;
    Anim a;
    // The frame rate of 0 is deliberate input: the rig must come out with 30, as checked below.
    a.seqs = {{"IDLE", 20, 0}};
    TreeNode body{"BODY", {0, 1, 0}, 0};
    TreeNode looped{"LOOPED", {0, 0, 0}, 0};
    looped.parent = 5;  // not below its own index: hangs under the root
    TreeNode cut{"CUT", {0, 0, 0}, 0};
    cut.parent = 0;
    // This bit cuts the branch: neither the node nor the siblings after it are collected.
    cut.node_flags = 0x2;
    TreeNode after{"AFTER", {0, 0, 0}, 0};
    after.parent = 0;
    TreeNode flip{"FLIP", {0, 0, 0}, 2};
    a.nodes = {body, looped, cut, after, flip};
    // The positions in this list are the object numbers expected below: FACE is 4, FACE1 5, FACE2
    // 6 and the long name 7.
    files.files["/players/war/yel00/objects.rom"] =
        make_objects({"WAR_YELBODY", "WAR_YELLOOPED", "WAR_YELCUT", "WAR_YELAFTER", "FACE", "FACE1", "FACE2",
                      "AAAAAAAAAAAAAAAB"});
    files.files["/players/war/yel00/textures.rom"] = Bytes(4, 0);
    AnimOffsets at;
    Bytes anim = make_anim(a, &at);
    // A flip table of one record: base name FACE, count 3, first frame 10.
    const uint32_t flips = uint32_t(anim.size());
    // The record is appended behind the finished image, so none of the offsets make_anim wrote
    // move.
    anim.resize(flips + 40, 0);
    puts_(anim, flips, "FACE");
    put16(anim, flips + 0x24, 3);
    put16(anim, flips + 0x26, 10);
    // The set's flip table field counts from the set, hence the subtraction of 56.
    put32(anim, 56 + 0x08, flips - 56);
    // Row 4 of the tree is FLIP. It has no tracks, so make_anim left all ones at +0x34; the 0
    // written here selects the first flip record.
    put32(anim, at.tree + 60 * 4 + 0x34, 0);
    files.files["/players/war/anim/anim.rom"] = anim;
    HeroStore store;
    HeroRig* rig = store.hero(files, 0, 0, 0);
    ASSERT_NE(rig, nullptr) << store.error;
    EXPECT_EQ(rig->ready_seq, 0) << "no READY: rests in sequence 0";
    EXPECT_EQ(rig->seqs[0].fps, 30);
    // LOOPED names parent 5, which isn't an earlier node. Accepting such a link could make the
    // tree run in a circle.
    EXPECT_EQ(rig->nodes[1].parent, -1);
    EXPECT_EQ(store.r32(rig->nodes[1].address + 0x18), rig->root);
    // A name longer than 15 characters matches on its first 15.
    EXPECT_EQ(store.find_object(rig->model, "AAAAAAAAAAAAAAAZZZ"), 7);
    EXPECT_EQ(store.find_object(rig->model, "NOSUCH"), -1);

    // The record covers frames 10 to 12. The fraction is dropped, so 11.2 shows object 5, and
    // outside that span the low half of the object word is 0 while the node stays unhidden.
    const struct {
        float t;
        int shown;
    } frames[] = {{10.0f, 4}, {11.2f, 5}, {12.0f, 6}, {9.0f, 0}, {13.0f, 0}};
    for (const auto& f : frames) {
        store.pose(*rig, 0, f.t, scene::kMatIdentity);
        EXPECT_EQ(store.r32(rig->nodes[4].address + 0x10) & 0xFFFF, uint32_t(f.shown)) << "t " << f.t;
        EXPECT_EQ(store.r32(rig->nodes[4].address + 4) & 1u, 0u);
    }
    std::vector<scene::SceneObject> objects;
    // The rig is still posed at frame 13, outside the flip span, and the FLIP node is collected
    // all the same.
    store.collect(*rig, scene::kMatIdentity, scene::kMatIdentity, objects);
    std::vector<uint32_t> nodes;
    for (const auto& o : objects) nodes.push_back(o.node);
    // The cut node hides itself and its later sibling AFTER.
    EXPECT_EQ(nodes, (std::vector<uint32_t>{rig->nodes[0].address, rig->nodes[1].address, rig->nodes[4].address}));
}

TEST(HeroStore, ModelTableAndMemoryLimits) {
    MemFiles files;
    files.files["/m/objects.rom"] = make_objects({"A"});
    files.files["/m/textures.rom"] = Bytes(4, 0);
    HeroStore store;
    // Loading one directory again and again takes a new slot each time; load_model doesn't look
    // for an earlier copy. Slots 0 to 255 fill the table, and the next load is refused.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(store.load_model(files, "m"), i);
    EXPECT_EQ(store.load_model(files, "m"), -1);
    EXPECT_EQ(store.error, "model table full");
    HeroStore small;
    files.files["/big/objects.rom"] = make_objects({"A"});
    // The padding leaves the header and tables valid, so it is the size of 5 MiB that gets
    // refused. The model count must stay 0, with no half-loaded model left behind.
    files.files["/big/objects.rom"].resize(0x500000);
    files.files["/big/textures.rom"] = Bytes(4, 0);
    EXPECT_EQ(small.load_model(files, "big"), -1);
    EXPECT_EQ(small.error, "out of hero memory");
    EXPECT_EQ(small.model_count, 0u);
}

TEST(HeroPose, TrackDecodingTable) {
    std::vector<uint8_t> ram(0x800000, 0);
    const scene::GuestRam view{ram.data()};
    // One table each for rotation, translation and scale. Only the rotation table gets values, and
    // delta keys pick from it by index: 1 is 0.1 and 2 is -0.3.
    const uint32_t tables[3] = {0x80001000u, 0x80001100u, 0x80001200u};
    const float rotation_table[3] = {0.0f, 0.1f, -0.3f};
    std::memcpy(ram.data() + 0x1000, rotation_table, sizeof rotation_table);
    const auto place = [&](const Track& t) { std::memcpy(ram.data() + 0x2000, t.data.data(), t.data.size()); };
    // The constant case drops the four mask bytes, because a track with flag 0x4000 starts
    // straight with its value, and that value isn't wrapped. A keyed 4.0 is brought down by a full
    // turn to about -2.283. A step of 2.0 between keys is more than a quarter turn (about 1.571),
    // so the earlier key holds instead of blending. Frame 33 needs a second mask word, and 16.5 is
    // halfway to it.
    const struct {
        const char* what;
        Track track;
        int frames;
        float t, want;
    } cases[] = {
        {"constant keeps 4", [] { Track t = rot_x_keys(1, {{0, 4.0f}}, 0x4000); t.data.erase(t.data.begin(), t.data.begin() + 4); return t; }(), 1, 3.0f, 4.0f},
        {"keyed wraps 4", rot_x_keys(11, {{0, 4.0f}}), 11, 3.0f, 4.0f - 6.2831855f},
        {"midway", rot_x_keys(11, {{0, 0.0f}, {10, 1.0f}}), 11, 5.0f, 0.5f},
        {"within an eighth", rot_x_keys(11, {{0, 0.0f}, {10, 1.0f}}), 11, 9.9f, 1.0f},
        {"quarter-turn jump holds", rot_x_keys(11, {{0, 0.0f}, {10, 2.0f}}), 11, 5.0f, 0.0f},
        {"t zero is the base", rot_x_keys(11, {{0, 0.3f}, {1, 1.0f}}), 11, 0.0f, 0.3f},
        {"beyond the last key", rot_x_keys(40, {{0, 0.0f}, {33, 1.0f}}), 40, 39.0f, 1.0f},
        {"second mask word", rot_x_keys(40, {{0, 0.0f}, {33, 1.0f}}), 40, 16.5f, 0.5f},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, so a shorter track can't pick up old mask bits or
        // keys.
        std::fill(ram.begin() + 0x2000, ram.begin() + 0x2100, 0);
        place(c.track);
        Pose p;
        decode_track(view, 0x80002000u, tables, c.track.flags, c.track.channels, c.frames, c.t, p);
        EXPECT_NEAR(p.rotation[0], c.want, kTol) << c.what;
        EXPECT_EQ(p.scale[0], 1.0f) << c.what;
    }
    // Delta keys: base 0.5 at frame 0, then +0.1 (byte 1) at frame 2 and
    // -0.3 (byte 2) at frame 4.
    std::fill(ram.begin() + 0x2000, ram.begin() + 0x2100, 0);
    // 0x14 sets bits 2 and 4, the frames of the two delta keys. The base float follows the mask,
    // then one index byte per key.
    const uint8_t mask[4] = {0x14, 0, 0, 0};
    std::memcpy(ram.data() + 0x2000, mask, 4);
    const float base = 0.5f;
    std::memcpy(ram.data() + 0x2004, &base, 4);
    ram[0x2008] = 1;
    ram[0x2009] = 2;
    // Deltas add up and blend between keys: at 1.0 half of +0.1 gives 0.55, at 3.0 half of -0.3
    // takes 0.6 to 0.45, and at 8.0, past the six frames, the final sum 0.3 holds.
    const struct {
        float t, want;
    } deltas[] = {{1.0f, 0.55f}, {2.0f, 0.6f}, {3.0f, 0.45f}, {8.0f, 0.3f}};
    for (const auto& d : deltas) {
        Pose p;
        decode_track(view, 0x80002000u, tables, 0x2001, 1, 6, d.t, p);
        EXPECT_NEAR(p.rotation[0], d.want, kTol) << "delta t " << d.t;
    }
    // A key past the image reads neutral values, never past its end.
    Pose p;
    // The address is the last four bytes of the 8 MiB image, while a mask for 64 frames takes
    // eight, so even the mask runs over the end.
    decode_track(view, 0x807FFFFCu, tables, 0x0111, 3, 64, 30.0f, p);
    EXPECT_EQ(p.scale[0], 1.0f);
}

TEST(HeroPose, AngleMatricesAreRotations) {
    const float angles[3] = {0.3f, -0.7f, 1.1f};
    float a[9], b[9];
    mat_from_angles3(a, angles);
    mat_from_angles2(b, angles);
    for (const float* m : {a, b})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Dot product of rows i and j: 1 for a row with itself and 0 for two different
                // rows, which holds only when the rows are unit length and at right angles.
                const float d = m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, kTol);
            }
    // The two builders put the second angle in different places and with opposite sign: a[2] is
    // about 0.644 and b[6] about -0.644. They can't be swapped for one another.
    EXPECT_NEAR(a[2], -std::sin(-0.7f), kTol);
    EXPECT_NEAR(b[6], std::sin(-0.7f), kTol);
}

TEST(SelectStage, ColumnsVictoryAndEmptySlots) {
    MemFiles files;
    add_warrior(files);
    HeroStore store;
    // Column 1 is left at its defaults, which must count as empty. Columns 0 and 3 use the same
    // hero and so share one rig.
    Request::Column cols[4];
    cols[0].hero_class = 0;
    cols[2].hero_class = 3;  // no files: stays empty
    cols[3].hero_class = 0;
    cols[3].selected = true;
    cols[3].time = 0.5;
    cols[3].bounce = 0.5f;
    scene::SceneFrame frame;
    int drawn[4];
    build_stage_frame(store, files, cols, 512.0f, frame, drawn);
    EXPECT_EQ(drawn[0], 0);
    EXPECT_EQ(drawn[1], -1);
    EXPECT_EQ(drawn[2], -1);
    EXPECT_EQ(drawn[3], 0);
    // A column whose hero can't be loaded must leave its player record marked as unbound.
    EXPECT_EQ(store.r32(0x8021E3F0 + 0x964 * 2 + 0xC8), 0u);
    EXPECT_EQ(frame.state.game_state, 0x400Au);
    // Both columns add their own four objects although they share a rig, so the poses have to be
    // collected one column at a time.
    EXPECT_EQ(frame.objects.size(), 8u) << "four objects for each of the two drawn columns";
    EXPECT_EQ(frame.objects.back().node_0e, 35);
    EXPECT_EQ(frame.draw_order.size(), frame.objects.size());
    // Victory for one second, then the ready loop from its start.
    HeroRig* rig = store.hero(files, 0, 0, 0);
    // At 0.5 s VICTORY holds 0.25. At 1 s plus 5/30 s the ready loop is at its own frame 5, which
    // gives 0.5; carrying on from the total time would be frame 35 instead.
    const struct {
        double time;
        float want;
    } steps[] = {{0.5, 0.25f}, {1.0 + 5.0 / 30.0, 0.5f}};
    for (const auto& s : steps) {
        cols[3].time = s.time;
        scene::SceneFrame f;
        build_stage_frame(store, files, cols, 512.0f, f, drawn);
        // The shared rig keeps the pose of the column built last, so this reads column 3 and not
        // column 0.
        const auto m = node_matrix(store, rig->nodes[0].address);
        EXPECT_NEAR(m[4], std::cos(s.want), kTol) << "time " << s.time;
    }
    const Stage st = make_stage(5.6f);
    EXPECT_NEAR(st.scale, 33.692726f, 1e-3f);
    // Index 9 lies past the four columns and still gets a place: 400 + 56 - 256 = 200, or about
    // 5.936 in world units.
    EXPECT_NEAR(column_world_x(st, 9), (400 + 56 - 256) / st.scale, kTol);
    std::array<float, 12> inv, cam;
    stage_camera(st, 3.0f, 0.4f, inv, cam);
    // The two matrices must undo each other, so their product is compared with the identity, both
    // rotation and position.
    const auto id = scene::mat_concat(cam, inv);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(id[i], scene::kMatIdentity[i], kTol);
}

TEST(SelectStage, FrameCarriesTheSelectScreenViewAndState) {
    MemFiles files;
    HeroStore store;
    Request::Column cols[4];
    scene::SceneFrame frame;
    // Starts at 7 so that the -1 values below prove each entry was written, even with nothing to
    // draw.
    int drawn[4] = {7, 7, 7, 7};
    // Wider than 512 on purpose: focal x and the view width follow the width, while centre x stays
    // at 256 and +0x40 at 512.
    const float width = 682.5f;
    build_stage_frame(store, files, cols, width, frame, drawn);
    for (int d : drawn) EXPECT_EQ(d, -1);
    EXPECT_TRUE(frame.objects.empty());
    const Stage st = make_stage(5.6f);
    const scene::CameraState& c = frame.camera;
    // The expected numbers show how the view is scaled: vertical values go by 384/270, so a centre
    // 192 - 40 = 152 up becomes about 216.18. The camera stands at -64 in view, and root holds the
    // inverse, +64.
    const struct {
        const char* what;
        float got, want;
    } values[] = {
        {"focal x", c.params_a[0], st.focal_x * width / 512.0f},
        {"focal y", c.params_a[1], st.focal_y * 384.0f / 270.0f},
        {"centre x", c.params_a[2], 256.0f},
        {"centre y, up from the band's bottom row 344", c.params_a[3], (192.0f - 40.0f) * 384.0f / 270.0f},
        {"view width", c.params_a[5], width},
        {"view height", c.params_a[6], 384.0f},
        {"+0x40", c.params_b[3], 512.0f},
        {"+0x44", c.params_b[4], 384.0f},
        {"+0x5C", c.param_5c, 1.0f},
        {"+0x60", c.param_60, 1000000.0f},
        {"camera distance", c.view[11], -64.0f},
        {"inverse distance", c.root[11], 64.0f},
        {"light x", frame.state.key_light[0], 0.41972724f},
        {"light y", frame.state.key_light[1], -0.7994805f},
        {"light value", frame.state.key_light[3], 1.0f},
        {"gamma", frame.state.gamma[2], 1.7f},
        {"light globals", [&] { float g[8]; std::memcpy(g, frame.state.light_globals, 32); return g[0]; }(), 382.5f},
    };
    for (const auto& v : values) EXPECT_NEAR(v.got, v.want, 1e-3f) << v.what;
    EXPECT_EQ(c.ram_24b040, 1u);
    EXPECT_EQ(frame.state.ram_21d1f0, 512u);
    EXPECT_EQ(frame.state.ram_21d1f8, 384u);
    // Must stop the test on failure, since the next line reads the first light.
    ASSERT_EQ(frame.lights.size(), 1u);
    EXPECT_EQ(frame.lights[0].flags & 2u, 2u);
}

}  // namespace
}  // namespace qel::select3d
