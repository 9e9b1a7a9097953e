// Stem routes: the sound directory poll over hand-built guest RAM images.
#include "runtime/sound/qsn_stem_routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace qel {
namespace {

constexpr size_t kImageSize = 0x300000;
constexpr size_t kBusyOffset = 0x21CDD0;
constexpr size_t kPointerOffset = 0x21CDDC;
constexpr uint32_t kSeg = 0x80000000u;

struct Group {
    std::string name;
    int16_t count;
    int16_t first_row;
    uint16_t first_call;
};

// A guest RAM image holding a sound directory: header, group table and sound
// table at fixed offsets. Each image gets its own header address so that no
// two tests share a directory signature.
class DirectoryImage {
public:
    explicit DirectoryImage(size_t size = kImageSize) : bytes(size, 0) {
        static uint32_t next = 0;
        header = 0x100000 + 0x40 * (next++ % 0x400);
    }

    void put32(size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.at(off + i) = (uint8_t)(v >> (8 * i));
    }
    void put16(size_t off, uint16_t v) {
        bytes.at(off) = (uint8_t)v;
        bytes.at(off + 1) = (uint8_t)(v >> 8);
    }
    void put_text(size_t off, const std::string& s, size_t field) {
        std::memset(&bytes.at(off), 0, field);
        std::memcpy(&bytes.at(off), s.data(), std::min(s.size(), field));
    }

    void build(const std::vector<Group>& groups, const std::vector<std::string>& sounds) {
        put32(kPointerOffset, kSeg | header);
        put32(header + 4, (uint32_t)groups.size());
        put32(header + 16, kSeg | group_table);
        put32(header + 20, kSeg | sound_table);
        for (size_t i = 0; i < groups.size(); ++i) write_group(i, groups[i]);
        for (size_t j = 0; j < sounds.size(); ++j) put_text(sound_table + 28 * j, sounds[j], 28);
    }
    void write_group(size_t i, const Group& g) {
        const size_t row = group_table + 44 * i;
        put_text(row + 16, g.name, 20);
        put16(row + 36, (uint16_t)g.count);
        put16(row + 38, (uint16_t)g.first_row);
        put16(row + 42, g.first_call);
    }
    void rename_sound(size_t j, const std::string& s) { put_text(sound_table + 28 * j, s, 28); }

    void poll() { stems_poll(bytes.data(), bytes.size()); }

    std::vector<uint8_t> bytes;
    uint32_t header;
    uint32_t group_table = 0x110000;
    uint32_t sound_table = 0x120000;
};

// 0 none, 1 music, 2 narrator, 3 player voice; -1 when in several sets.
int route_class(unsigned n) {
    const bool m = qsn_route_has(qsn_stem_routes.music, n);
    const bool v = qsn_route_has(qsn_stem_routes.narrator, n);
    const bool p = qsn_route_has(qsn_stem_routes.player_voice, n);
    if (m + v + p > 1) return -1;
    return m ? 1 : v ? 2 : p ? 3 : 0;
}

using Sets = std::array<uint64_t, 192>;
Sets snapshot() {
    Sets s{};
    for (size_t w = 0; w < 64; ++w) {
        s[w] = qsn_stem_routes.music[w].load();
        s[64 + w] = qsn_stem_routes.narrator[w].load();
        s[128 + w] = qsn_stem_routes.player_voice[w].load();
    }
    return s;
}
size_t bits_set(const Sets& s) {
    size_t n = 0;
    for (uint64_t w : s) n += (size_t)std::popcount(w);
    return n;
}

struct NameCase {
    const char* sound;
    int expected;
};

TEST(StemsPoll, ClassifiesEverySoundByItsNameAndGroup) {
    // One group of effects, one "VOICE" group and one "voice" group (names
    // are compared exactly).
    const std::vector<NameCase> sfx = {
        {"S_MAP_FOREST", 1}, {"S_SHOP_", 1}, {"S_ORGANIST", 1}, {"S_ORGANIST2", 0},
        {"S_SELECTMUS", 1}, {"S_SELECTWORLDMU", 1}, {"S_SELECTWORLDM", 0}, {"S_BOSSMUS", 1},
        {"S_MUSIC", 0}, {"S_PLAYERNAME", 2}, {"S_ENTERINGCAVE", 2}, {"S_WIZARDVOX", 2},
        {"S_PLYRDMG3", 3}, {"S_PLAYERDIES", 3}, {"S_SUICIDE_YELL", 3}, {"S_MIGHTYHERO2", 3},
        {"S_BIGPAIN", 3}, {"PAIN_S", 0}, {"s_map_low", 0}, {"", 0},
        {"S_ENTERINGMUS", 1},             // music rules come first
        {"S_ABCDEFGHIJKMUSX", 1},         // 17 characters: read as "S_ABCDEFGHIJKMUS"
        {"S_ABCDEFGHIJKVOXZZZZ", 2},      // 16 characters followed by more, no NUL
        {"S_ABCDEFGHIJKLMNPAIN", 0},      // "PAIN" lies beyond the 16 characters
        {"S_DOOR", 0},
    };
    const std::vector<NameCase> voice = {{"S_DOOR", 2}, {"S_FINALMUS", 1}, {"S_PLYRDMG1", 2}};
    const std::vector<NameCase> lower_voice = {{"S_DOOR", 0}};

    std::vector<std::string> names;
    for (const auto* list : {&sfx, &voice, &lower_voice})
        for (const NameCase& c : *list) names.push_back(c.sound);
    DirectoryImage img;
    const int16_t n_sfx = (int16_t)sfx.size(), n_voice = (int16_t)voice.size();
    img.build({{"SFX", n_sfx, 0, 0x100}, {"VOICE", n_voice, n_sfx, 0x200}, {"voice", 1, (int16_t)(n_sfx + n_voice), 0x300}},
              names);
    img.poll();
    ASSERT_TRUE(qsn_stem_routes.valid.load());
    for (size_t u = 0; u < sfx.size(); ++u) EXPECT_EQ(route_class(0x100 + (unsigned)u), sfx[u].expected) << sfx[u].sound;
    for (size_t u = 0; u < voice.size(); ++u)
        EXPECT_EQ(route_class(0x200 + (unsigned)u), voice[u].expected) << "VOICE " << voice[u].sound;
    EXPECT_EQ(route_class(0x300), 0) << "group names are compared exactly";
    EXPECT_EQ(route_class(0x0FF), 0);
}

TEST(StemsPoll, GroupsOutsideTheRulesContributeNothing) {
    std::vector<std::string> names(40, "S_BOSSMUS");
    DirectoryImage img;
    img.build({{"A", 2, 0, 0},            // first call 0
               {"B", 2, 0, 0xFFFF},       // first call 0xFFFF
               {"C", 0, 0, 0x010},        // no sounds
               {"D", -1, 0, 0x020},       // negative count
               {"E", 2, -1, 0x030},       // negative first row
               {"F", 5, 0, 0xFFE},        // passes 4095: only 0xFFE and 0xFFF
               {"G", 3, 0, 0x1000},       // first call beyond the sets
               {"H", 2, 4, 0x040}},       // still read after all of the above
              names);
    img.poll();
    ASSERT_TRUE(qsn_stem_routes.valid.load());
    const Sets s = snapshot();
    EXPECT_EQ(bits_set(s), 4u);
    EXPECT_EQ(route_class(0xFFE), 1);
    EXPECT_EQ(route_class(0xFFF), 1);
    EXPECT_EQ(route_class(0x040), 1);
    EXPECT_EQ(route_class(0x041), 1);
}

TEST(StemsPoll, ASoundRowPastTheImageEndsOnlyItsGroup) {
    DirectoryImage img;
    // The last sound row that fits lies at the image end; the group asks for
    // one more.
    img.sound_table = (uint32_t)(kImageSize - 28 * 3);
    img.build({{"A", 5, 1, 0x050}, {"B", 1, 0, 0x060}}, {"S_AMUS", "S_BMUS", "S_CMUS"});
    img.poll();
    ASSERT_TRUE(qsn_stem_routes.valid.load());
    EXPECT_EQ(route_class(0x050), 1);
    EXPECT_EQ(route_class(0x051), 1);
    EXPECT_EQ(route_class(0x052), 0);
    EXPECT_EQ(route_class(0x060), 1);
    EXPECT_EQ(bits_set(snapshot()), 3u);
}

TEST(StemsPoll, TheSmallestImageHoldingTheDirectoryPointerIsRead) {
    DirectoryImage img(kPointerOffset + 4);
    img.build({{"A", 1, 0, 0x070}}, {"S_XMUS"});
    img.poll();
    EXPECT_TRUE(qsn_stem_routes.valid.load());
    EXPECT_EQ(route_class(0x070), 1);
}

using Corruption = void (*)(DirectoryImage&);
struct BadCase {
    const char* what;
    Corruption corrupt;
    size_t size;  // image size handed to the poll; 0 for the whole image
};

// A corrupt directory marks the routes not valid and leaves the published sets.
TEST(StemsPoll, AnUnusableDirectoryMarksTheRoutesNotValidAndKeepsTheSets) {
    const std::vector<BadCase> cases = {
        {"image smaller than the directory pointer", [](DirectoryImage&) {}, kPointerOffset + 3},
        {"busy word set", [](DirectoryImage& i) { i.put32(kBusyOffset, 1); }, 0},
        {"group count 0", [](DirectoryImage& i) { i.put32(i.header + 4, 0); }, 0},
        {"group count 256", [](DirectoryImage& i) { i.put32(i.header + 4, 256); }, 0},
        {"directory address without bit 31", [](DirectoryImage& i) { i.put32(kPointerOffset, i.header); }, 0},
        {"directory past the image", [](DirectoryImage& i) { i.put32(kPointerOffset, kSeg | (uint32_t)kImageSize); }, 0},
        {"directory header cut by the image end",
         [](DirectoryImage& i) {
             i.put32(kPointerOffset, kSeg | (uint32_t)(kImageSize - 8));
             i.put32(kImageSize - 4, 2);
         },
         0},
        {"group table without bit 31", [](DirectoryImage& i) { i.put32(i.header + 16, i.group_table); }, 0},
        {"group table running past the image",
         [](DirectoryImage& i) { i.put32(i.header + 16, kSeg | (uint32_t)(kImageSize - 44 * 2 + 1)); }, 0},
        {"sound table without bit 31", [](DirectoryImage& i) { i.put32(i.header + 20, i.sound_table); }, 0},
        {"sound table's first row past the image",
         [](DirectoryImage& i) { i.put32(i.header + 20, kSeg | (uint32_t)(kImageSize - 27)); }, 0},
        {"directory address at the top of the address space", [](DirectoryImage& i) { i.put32(kPointerOffset, 0xFFFFFFF8u); }, 0},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        DirectoryImage img;
        img.build({{"A", 2, 0, 0x080}, {"VOICE", 1, 2, 0x090}}, {"S_AMUS", "S_BMUS", "S_HELLO"});
        img.poll();
        ASSERT_TRUE(qsn_stem_routes.valid.load());
        const Sets before = snapshot();
        ASSERT_EQ(bits_set(before), 3u);

        c.corrupt(img);
        stems_poll(img.bytes.data(), c.size ? c.size : img.bytes.size());
        EXPECT_FALSE(qsn_stem_routes.valid.load());
        EXPECT_EQ(snapshot(), before);
    }
    stems_poll(nullptr, kImageSize);
    EXPECT_FALSE(qsn_stem_routes.valid.load());
}

TEST(StemsPoll, AnUnchangedSignatureSkipsTheRebuild) {
    DirectoryImage img;
    img.build({{"A", 2, 0, 0x0A0}, {"B", 1, 2, 0x0B0}}, {"S_AMUS", "S_DOOR", "S_BVOX"});
    img.poll();
    ASSERT_EQ(route_class(0x0A0), 1);
    ASSERT_EQ(route_class(0x0A1), 0);

    // Names are not part of the signature: the second poll confirms the old sets.
    img.rename_sound(0, "S_DOOR");
    img.rename_sound(1, "S_CMUS");
    img.poll();
    EXPECT_TRUE(qsn_stem_routes.valid.load());
    EXPECT_EQ(route_class(0x0A0), 1);
    EXPECT_EQ(route_class(0x0A1), 0);

    // Disappearing and reappearing confirms again without a rebuild.
    img.put32(kBusyOffset, 7);
    img.poll();
    EXPECT_FALSE(qsn_stem_routes.valid.load());
    img.put32(kBusyOffset, 0);
    img.poll();
    EXPECT_TRUE(qsn_stem_routes.valid.load());
    EXPECT_EQ(route_class(0x0A0), 1);

    // A changed sound count changes the signature and rebuilds from the names.
    img.write_group(0, {"A", 3, 0, 0x0A0});
    img.poll();
    EXPECT_EQ(route_class(0x0A0), 0);
    EXPECT_EQ(route_class(0x0A1), 1);
    EXPECT_EQ(route_class(0x0A2), 2);
    // A changed first call number rebuilds too.
    img.write_group(1, {"B", 1, 2, 0x0C0});
    img.poll();
    EXPECT_EQ(route_class(0x0B0), 0);
    EXPECT_EQ(route_class(0x0C0), 2);
}

}  // namespace
}  // namespace qel
