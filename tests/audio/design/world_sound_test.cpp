// World-sound kinds from texture names and renderer facts, the published
// snapshot and the gore cue queue.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "runtime/audio/design/world/world_sound_kinds.h"
#include "runtime/audio/design/world/world_sound_sources.h"

namespace qel {
namespace {

using world_sound::kind_name;
using world_sound::kind_of_texture;

// Neighbouring rows pin the matching rule. Case is ignored, and a keyword inside a longer word
// need not count: OLD_LAMP2 is a candle while CLAMP is nothing, and BIG_SEA is sea while BIGSEA is
// nothing. Where two keywords fit, one wins, so GALLEON_SAIL is a flag although GALLEON alone is a
// boat.
TEST(WorldSoundKinds, NameRule) {
    struct Case {
        char const* texture;
        char const* kind;
    } cases[] = {
        // UNDERFLOW holds the river keyword RFLOW and is river by the table.
        {"UNDERFLOW", "river"},   {"lava_pool2", "lava"},   {"LAVA_HIT", "none"},     {"WATERFALL01", "waterfall"}, {"WATER3", "pool"},
        {"ICEWATER", "ice"},      {"WHITEWATER", "river"},  {"WATERDROPS", "drip"},       {"BIGSEA", "none"},
        {"BIG_SEA", "sea"},       {"S1_SEA", "swamp"},      {"STREAM_BED", "river"},      {"RED_STREAMER", "flag"},
        {"INFLOW", "none"},       {"WATER_FLOW", "river"},  {"SWAMP_POOL", "swamp"},      {"torch_01", "torch"},
        {"1234", "none"},         {"", "none"},             {"WALL_FIRE", "torch"},       {"FIREBALL", "none"},
        {"OLD_LAMP2", "candle"},  {"CLAMP", "none"},        {"BRAZIER", "brazier"},       {"MILLSTONE", "machine"},
        {"BLOB_GEN", "generator"}, {"WAVE_TOP", "sea"},     {"GALLEON_SAIL", "flag"},     {"GALLEON", "boat"},
    };
    for (Case const& c : cases) EXPECT_STREQ(kind_name(kind_of_texture(c.texture)), c.kind) << c.texture;
    // Id 25 is the last named kind, and an id past it reads as "none" instead of failing.
    EXPECT_STREQ(kind_name(25), "field");
    EXPECT_STREQ(kind_name(26), "none");
    // Looking up a kind by name is exact, so "Lava" fails although texture names match in either
    // case. "none" gives -1 because it is not a kind that can be asked for.
    EXPECT_EQ(world_sound::kind_of_name("drip"), 24);
    EXPECT_EQ(world_sound::kind_of_name("none"), -1);
    EXPECT_EQ(world_sound::kind_of_name("Lava"), -1);
}

// Facts held in plain maps that a test fills in. Looking up an id that was never set inserts a
// default, so it reads as an empty name, neither lava nor water, with a default entry.
class FakeFacts : public world_sound::TextureFacts {
public:
    std::map<unsigned, std::string> names;
    std::map<unsigned, Entry> entries;
    std::map<unsigned, bool> lava_ids, water_ids;
    int type = 0;
    bool names_missing = false;
    std::uint64_t water_texture = 0xABCDEFull;
    int name_calls = 0;

    std::string name(unsigned tid, bool& unavailable) override {
        // Counts every request, including those that fail, so a test can tell a remembered kind
        // from a fresh lookup.
        ++name_calls;
        unavailable = names_missing;
        return names_missing ? "?" : names[tid];
    }
    bool lava(unsigned tid) override { return lava_ids[tid]; }
    bool water(unsigned tid) override { return water_ids[tid]; }
    int level_type() const override { return type; }
    Entry entry(unsigned tid) override { return entries[tid]; }
    bool water_hash(std::uint64_t h) const override { return h == water_texture; }
};

world_sound::TextureFacts::Entry entry(float r, float g, float b, std::uint64_t hash = 0) {
    world_sound::TextureFacts::Entry e;
    e.ready = true;
    e.mean[0] = r, e.mean[1] = g, e.mean[2] = b;
    e.hash = hash;
    return e;
}

TEST(WorldSoundKinds, RendererFactsRefineLiquids) {
    FakeFacts f;
    // The facts are filled in after this construction and still take effect, since they are read
    // when a kind is asked for.
    world_sound::TextureKinds kinds(f);
    f.names = {{1, "?"}, {2, "?"}, {3, "MURK"}, {4, "POOL_A"}, {5, "TORCH"}, {6, "GLOOP"}, {7, "POND"}};
    f.lava_ids[1] = true;
    f.water_ids[2] = true;
    f.water_ids[3] = true;
    f.entries[3] = entry(0.2f, 0.5f, 0.3f);  // greenish, named as nothing: swamp
    f.entries[4] = entry(0.2f, 0.5f, 0.3f);  // greenish but named pool: stays pool
    f.lava_ids[5] = true;                    // named torch: the name is final
    EXPECT_EQ(kinds.kind(0xFFFFFFFFu), 0);
    // The numbers are kind ids: 1 lava, 2 pool, 5 swamp, 6 torch, 9 ice, and 0 for no kind. Ids 1
    // and 2 have no usable name, so the renderer's lava and water flags decide alone.
    EXPECT_EQ(kinds.kind(1), 1);
    EXPECT_EQ(kinds.kind(2), 2);
    EXPECT_EQ(kinds.kind(3), 5);
    EXPECT_EQ(kinds.kind(4), 2);
    EXPECT_EQ(kinds.kind(5), 6);
    EXPECT_EQ(kinds.kind(6), 0);
    // Level type 9 freezes water by its content hash.
    FakeFacts frozen;
    frozen.type = 9;
    frozen.names = {{1, "POND"}, {2, "ROCK"}, {3, "POND"}};
    frozen.entries[1] = entry(0, 0, 0, 0xABCDEF);
    frozen.entries[2] = entry(0, 0, 0, 0xABCDEF);
    frozen.entries[3] = entry(0, 0, 0, 0x1234);
    world_sound::TextureKinds ice(frozen);
    // The hash outranks the name: ROCK turns to ice because its content matches, while the second
    // POND has another hash and stays a pool.
    EXPECT_EQ(ice.kind(1), 9);
    EXPECT_EQ(ice.kind(2), 9);
    EXPECT_EQ(ice.kind(3), 2);
}

TEST(WorldSoundKinds, UnreadableNamesAreAskedAgain) {
    FakeFacts f;
    f.names = {{1, "LAVA"}};
    f.names_missing = true;
    world_sound::TextureKinds kinds(f);
    bool missing = false;
    EXPECT_EQ(kinds.kind(1, &missing), 0);
    EXPECT_TRUE(missing);
    // A kind worked out without a name must not be kept, or the texture would stay silent once its
    // name can be read.
    EXPECT_EQ(kinds.remembered(), 0u);
    f.names_missing = false;
    EXPECT_EQ(kinds.kind(1), 1);
    EXPECT_EQ(kinds.kind(1), 1);
    // One failed request and one good one; the third query is answered from memory.
    EXPECT_EQ(f.name_calls, 2);
}

TEST(WorldSoundKinds, NamesLogListsEachModelSetOnce) {
    struct Logged : FakeFacts {
        bool has_texture_source() const override { return true; }
        std::vector<std::string> texture_names(unsigned set) override {
            return set == 2 ? std::vector<std::string>{"LAVA1", "ROCK"} : std::vector<std::string>{"TORCH"};
        }
        std::uint32_t level_word() const override { return 0x10305; }
    } f;
    f.names = {{0x20000, "LAVA1"}, {0x20001, "ROCK"}, {0x30000, "TORCH"}};
    char path[] = "/tmp/qel_names_log_XXXXXX";
    // mkstemp fills in the X's, so path must be a writable array. Only the name is needed, hence
    // the close.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    world_sound::TextureKinds kinds(f);
    kinds.set_names_log(path);
    // The upper half of the id is the set and the lower half the index, so 0x20001 is set 2, index
    // 1. Set 2 is queried twice, yet its lines appear once.
    kinds.kind(0x20000, nullptr, 4);
    kinds.kind(0x20001, nullptr, 4);
    kinds.kind(0x30000, nullptr, -1);
    // Read while kinds is still alive, so the lines must have reached the file by the time kind()
    // returns.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0305 2 0 4 lava LAVA1\n0305 2 1 4 none ROCK\n0305 3 0 -1 torch TORCH\n");
    std::remove(path);
}

TEST(GoreCues, QueueKeepsItsOwnNamesAndHoldsAtMost64) {
    // The queue and the active flag outlive a single test, so leftover cues are drained first and
    // the flag is cleared again at the end.
    take_gore_cues();
    hd_gore_audio_active = false;
    push_gore_cue("BLOOD_BURST", nullptr, 1.0f);
    EXPECT_TRUE(take_gore_cues().empty());
    hd_gore_audio_active = true;
    char name[32];
    std::strcpy(name, "GIB_WOOD_CLACK");
    float pos[3] = {1, 2, 3};
    push_gore_cue(name, pos, 2.5f);
    std::strcpy(name, "overwritten");  // the caller's buffer changes after the call
    push_gore_cue(nullptr, pos, 1.0f);
    for (int i = 0; i < 70; ++i) push_gore_cue("BLOOD_SPRAY_HIT", nullptr, 3.0f);
    auto cues = take_gore_cues();
    // 71 named cues were pushed, 1 + 70, and the first is still at the front: a full queue turns
    // away new cues and keeps the old.
    ASSERT_EQ(cues.size(), 64u);
    EXPECT_EQ(cues[0].name, "GIB_WOOD_CLACK");
    EXPECT_FLOAT_EQ(cues[0].pos[2], 3.0f);
    EXPECT_FLOAT_EQ(cues[0].time, 2.5f);
    // A null position is stored as zeros. This also shows the nameless cue was dropped, as it
    // would have sat here with x = 1.
    EXPECT_FLOAT_EQ(cues[1].pos[0], 0.0f);
    EXPECT_TRUE(take_gore_cues().empty());
    hd_gore_audio_active = false;
}

}  // namespace
}  // namespace qel
