// Lookups in high-definition texture packs written at test time: the key,
// the world and HUD packs with CURRENT versions and aliases, 4x and 8x
// pictures in all three formats, the character and monster packs, the
// switches and the HUD alias table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "runtime/scene/texture_packs/pack_images.h"
#include "runtime/scene/texture_packs/texture_key.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::textures {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// Checks the texture key and the index parser on their own, then the whole lookup against packs
// written to a scratch folder. A lookup test computes the key of a small pattern, writes an
// enlarged picture and an index line under that key, calls replacement and compares the pixels;
// different patterns in different folders show which pack answered. Indexes are cached by
// revision, so a test that edits a pack after a lookup must raise the revision before it can see
// the change. The last tests cover how the switches are set, lookups from several threads, and the
// HUD alias table, which is shared by the whole process.
TEST(TextureKeyTest, DigestsSizeThenTexels) {
    const std::uint8_t one[4] = {0x11, 0x22, 0x33, 0x44};
    // FNV-1a 64 of 01 00 00 00 01 00 00 00 11 22 33 44.
    EXPECT_EQ(key_text(texture_key(one, 1, 1)), "db3d1bb480f8406d");
    // Width and height enter in that order: 2x1 and 1x2 of the same texels differ.
    const std::uint8_t zero[8] = {};
    EXPECT_EQ(key_text(texture_key(zero, 2, 1)), "30d8c7a92c5b5c36");
    EXPECT_NE(texture_key(zero, 2, 1), texture_key(zero, 1, 2));
    // The text is padded with zeros to 16 digits, so a small key still passes is_key_text and
    // names one fixed file.
    EXPECT_EQ(key_text(0x00ab), "00000000000000ab");
    EXPECT_TRUE(is_key_text("0123456789abcdef"));
    // The bad keys are capitals, 15 digits, 17 digits, and a path of exactly 16 characters that
    // only the digit check can refuse.
    for (const char* bad : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "../../etc/passwd"})
        EXPECT_FALSE(is_key_text(bad)) << bad;
}

TEST(PackIndexTest, ParsesPairsAliasesAndTypes) {
    Index index;
    parse_index("aaaaaaaaaaaaaaaa webp\n"
                "bbbbbbbbbbbbbbbb png@cccccccccccccccc\n"
                "dddddddddddddddd PNG\n"
                "eeeeeeeeeeeeeee png\n"            // 15-character key: skipped
                "ffffffffffffffff0 png\n"          // 17 characters: skipped
                "1111111111111111 webp@abc\n"      // short alias: the whole pair skipped
                "2222222222222222 jpg\n"
                "aaaaaaaaaaaaaaaa png\n"           // a later pair overwrites
                "3333333333333333",                // no type token: reading stops
                index, "index.txt");
    // The four are a, b, d and 2. The repeated a counts once, and the lone 3 at the end has no
    // type and adds no entry.
    EXPECT_EQ(index.types.size(), 4u);
    EXPECT_EQ(index.types.at("aaaaaaaaaaaaaaaa"), 'p');
    EXPECT_EQ(index.types.at("bbbbbbbbbbbbbbbb"), 'p');
    EXPECT_EQ(index.aliases.at("bbbbbbbbbbbbbbbb"), "cccccccccccccccc");
    EXPECT_EQ(index.types.at("dddddddddddddddd"), 'j');  // capitals are not "png"
    EXPECT_EQ(index.types.at("2222222222222222"), 'j');
    EXPECT_EQ(index.types.count("1111111111111111"), 0u);
    // A pair with a bad alias must leave no trace in either map; a type without its alias would
    // make the lookup open the wrong file.
    EXPECT_EQ(index.aliases.count("1111111111111111"), 0u);
    EXPECT_EQ(index.aliases.size(), 1u);
}

class TexturePacksTest : public PackTest {};

TEST_F(TexturePacksTest, WorldPackServesAllThreeFormatsAtFourTimesTheSize) {
    const auto a = pattern(8, 4, 1), b = pattern(8, 4, 2), c = flat(4, 4, 200, 100, 50);
    write_bytes(world() / (key_of(a, 8, 4) + ".png"), png_bytes(enlarge(a, 8, 4, 4), 32, 16));
    write_bytes(world() / (key_of(b, 8, 4) + ".webp"), webp_bytes(enlarge(b, 8, 4, 4), 32, 16));
    write_bytes(world() / (key_of(c, 4, 4) + ".jpg"), jpeg_bytes(enlarge(c, 4, 4, 4), 16, 16));
    write_text(world() / "index.txt", key_of(a, 8, 4) + " png\n" + key_of(b, 8, 4) + " webp\n" + key_of(c, 4, 4) +
                                          " jpg\n");
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    ASSERT_TRUE(replacement(a.data(), 8, 4, out, false, &scale, "", packs));
    EXPECT_EQ(scale, 4u);
    EXPECT_EQ(out, enlarge(a, 8, 4, 4));
    // With a null scale the caller takes 4x pictures only and is not told the scale.
    ASSERT_TRUE(replacement(b.data(), 8, 4, out, false, nullptr, "", packs));
    EXPECT_EQ(out, enlarge(b, 8, 4, 4));
    ASSERT_TRUE(replacement(c.data(), 4, 4, out, false, &scale, "", packs));
    // Asserted before the loop, which reads four bytes at a time and relies on this size to stay
    // inside the buffer.
    ASSERT_EQ(out.size(), 16u * 16 * 4);
    // JPEG is lossy, so the colours may differ by up to 4. It carries no alpha, so every texel
    // must come out fully opaque.
    for (std::size_t i = 0; i < out.size(); i += 4) {
        ASSERT_NEAR(out[i], 200, 4);
        ASSERT_NEAR(out[i + 1], 100, 4);
        ASSERT_NEAR(out[i + 2], 50, 4);
        ASSERT_EQ(out[i + 3], 255);
    }
    // A texture the pack does not list, and the HUD pack (absent), find nothing.
    const auto other = pattern(8, 4, 9);
    EXPECT_FALSE(replacement(other.data(), 8, 4, out, false, &scale, "", packs));
    EXPECT_FALSE(replacement(a.data(), 8, 4, out, true, &scale, "", packs));
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(TexturePacksTest, EightTimesOnlyWhenTheCallerAcceptsIt) {
    // For a 4 x 2 texture, 4x is 16 x 8 and 8x is 32 x 16. The third picture is 3x, 12 x 6, which
    // fits neither.
    const auto a = pattern(4, 2, 3), b = pattern(4, 2, 4), c = pattern(4, 2, 5);
    write_bytes(world() / (key_of(a, 4, 2) + ".png"), png_bytes(enlarge(a, 4, 2, 8), 32, 16));
    write_bytes(world() / (key_of(b, 4, 2) + ".webp"), webp_bytes(enlarge(b, 4, 2, 8), 32, 16));
    write_bytes(world() / (key_of(c, 4, 2) + ".webp"), webp_bytes(enlarge(c, 4, 2, 3), 12, 6));
    write_text(world() / "index.txt",
               key_of(a, 4, 2) + " png\n" + key_of(b, 4, 2) + " webp\n" + key_of(c, 4, 2) + " webp\n");
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    ASSERT_TRUE(replacement(a.data(), 4, 2, out, false, &scale, "", packs));
    EXPECT_EQ(scale, 8u);
    EXPECT_EQ(out, enlarge(a, 4, 2, 8));
    ASSERT_TRUE(replacement(b.data(), 4, 2, out, false, &scale, "", packs));
    EXPECT_EQ(scale, 8u);
    EXPECT_EQ(out, enlarge(b, 4, 2, 8));
    EXPECT_FALSE(replacement(a.data(), 4, 2, out, false, nullptr, "", packs));
    // The trailing newline pins the end of the line: with a null scale only the 4x size is named.
    // refused_with also empties the collected lines, so each check has to follow its own lookup.
    EXPECT_TRUE(refused_with("picture is 32x16; the texture needs 16x8\n"));
    EXPECT_FALSE(replacement(c.data(), 4, 2, out, false, &scale, "", packs));  // 3x: never
    EXPECT_TRUE(refused_with("picture is 12x6; the texture needs 16x8 or 32x16"));
}

TEST_F(TexturePacksTest, SizeLimitsAreCheckedBeforeAnyFile) {
    // 257 is one texel over the limit of 256 for a side. The index does list this key, yet the
    // lookup has to fail without a refusal line.
    std::vector<std::uint8_t> texels(257 * 4), out;
    const std::string key = key_of(texels, 257, 1);
    write_text(world() / "index.txt", key + " png\n");
    EXPECT_FALSE(replacement(texels.data(), 257, 1, out, false, nullptr, "", packs));
    EXPECT_FALSE(replacement(texels.data(), 0, 1, out, false, nullptr, "", packs));
    // 256 x 256 is inside the limit: the lookup reaches the pack and misses the file quietly.
    std::vector<std::uint8_t> big(256 * 256 * 4);
    write_text(world() / "index.txt", key_of(big, 256, 256) + " png\n");
    reread();
    EXPECT_FALSE(replacement(big.data(), 256, 256, out, false, nullptr, "", packs));
    // The one listed key has no picture file. Such a gap gives false and no refusal line, unlike a
    // file that is there but damaged.
    EXPECT_EQ(index(false, packs.revision)->types.size(), 1u);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(TexturePacksTest, AliasServesAKeyFromAnotherKeysFile) {
    const auto a = pattern(4, 4, 6), b = pattern(4, 4, 7);
    write_bytes(hud() / (key_of(b, 4, 4) + ".png"), png_bytes(enlarge(b, 4, 4, 4), 16, 16));
    // Only b has a picture file, so a hit for a proves that the alias was followed. The pixels are
    // b's enlarged art, not a's.
    write_text(hud() / "index.txt", key_of(a, 4, 4) + " png@" + key_of(b, 4, 4) + "\n" + key_of(b, 4, 4) + " png\n");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, true, nullptr, "", packs));
    EXPECT_EQ(out, enlarge(b, 4, 4, 4));
    EXPECT_FALSE(replacement(a.data(), 4, 4, out, false, nullptr, "", packs));  // the world pack is absent
}

TEST_F(TexturePacksTest, CurrentNamesTheActiveVersion) {
    const auto a = pattern(2, 2, 8);
    write_bytes(world() / "spring" / (key_of(a, 2, 2) + ".png"), png_bytes(enlarge(a, 2, 2, 4), 8, 8));
    write_text(world() / "spring" / "index.txt", key_of(a, 2, 2) + " png\n");
    struct Case {
        const char* current;
        bool found;
    };
    // Only the first line counts, with or without a line end, and a carriage return is dropped.
    // Case matters, a trailing space is not trimmed, an empty first line is not skipped, and a
    // name without a folder finds nothing.
    for (const Case& c : {Case{"spring\nwinter\n", true}, Case{"spring\r\n", true}, Case{"spring", true},
                          Case{"Spring\n", false}, Case{"spring \n", false}, Case{"\nspring\n", false},
                          Case{"summer\n", false}}) {
        write_text(world() / "CURRENT", c.current);
        // CURRENT has just been rewritten, so without a new revision the lookup could answer from
        // the index of the previous case.
        reread();
        std::vector<std::uint8_t> out;
        EXPECT_EQ(replacement(a.data(), 2, 2, out, false, nullptr, "", packs), c.found) << c.current;
        EXPECT_EQ(pack_path(false).empty(), !c.found) << c.current;
        // Some of the failing names may leave refusal lines. They are not the subject here and are
        // emptied before the next case.
        take_lines();
    }
    // An index.txt in the pack folder itself wins over CURRENT.
    write_text(world() / "CURRENT", "spring\n");
    // Even an empty index.txt makes the pack folder itself the active one. The new answer is
    // expected without a reread.
    write_text(world() / "index.txt", "");
    EXPECT_EQ(pack_path(false), world());
}

TEST_F(TexturePacksTest, PackVariablesNameOtherFolders) {
    const auto a = pattern(2, 2, 10);
    const fs::path elsewhere = root() / "elsewhere";
    write_bytes(elsewhere / (key_of(a, 2, 2) + ".webp"), webp_bytes(enlarge(a, 2, 2, 4), 8, 8));
    write_text(elsewhere / "index.txt", key_of(a, 2, 2) + " webp\n");
    ::setenv("QEL_HUD_TEXTURE_DIR", elsewhere.c_str(), 1);
    std::vector<std::uint8_t> out;
    // EXPECT is used because a failed ASSERT would return from the test before the variable, which
    // is shared by the whole process, is unset again.
    EXPECT_TRUE(replacement(a.data(), 2, 2, out, true, nullptr, "", packs));
    EXPECT_FALSE(replacement(a.data(), 2, 2, out, false, nullptr, "", packs));
    ::unsetenv("QEL_HUD_TEXTURE_DIR");
}

TEST_F(TexturePacksTest, CharacterPackComesFirstAndYellowSorceressStandsIn) {
    // One key is served by three packs with different art or scale, so the pixels and the scale
    // tell which pack answered.
    const auto a = pattern(4, 4, 11), world_art = pattern(4, 4, 12), outfit_art = pattern(4, 4, 13);
    const std::string key = key_of(a, 4, 4);
    write_bytes(world() / (key + ".png"), png_bytes(enlarge(world_art, 4, 4, 4), 16, 16));
    write_text(world() / "index.txt", key + " png\n");
    write_bytes(characters() / "players/war/red00" / (key + ".png"), png_bytes(enlarge(outfit_art, 4, 4, 4), 16, 16));
    write_text(characters() / "players/war/red00" / "index.txt", key + " png\n");
    write_bytes(characters() / "yellow-sorceress" / (key + ".webp"), webp_bytes(enlarge(outfit_art, 4, 4, 8), 32, 32));
    write_text(characters() / "yellow-sorceress" / "index.txt", key + " webp\n");

    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, false, &scale, "players/war/red00", packs));
    EXPECT_EQ(out, enlarge(outfit_art, 4, 4, 4));
    // No folder exists for players/sor/yel00, so the yellow-sorceress folder answers. Its picture
    // is the only 8x one, and scale 8 confirms the source.
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, false, &scale, "players/sor/yel00", packs));
    EXPECT_EQ(scale, 8u);
    EXPECT_EQ(out, enlarge(outfit_art, 4, 4, 8));
    // Another character without a folder, and no character, use the world pack.
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, false, &scale, "players/sor/blu00", packs));
    EXPECT_EQ(out, enlarge(world_art, 4, 4, 4));
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, false, &scale, "", packs));
    EXPECT_EQ(out, enlarge(world_art, 4, 4, 4));
    // HUD lookups never consult the character pack.
    EXPECT_FALSE(replacement(a.data(), 4, 4, out, true, &scale, "players/war/red00", packs));

    // A character path must start with players/ and may hold no \"..\", capital letter or space.
    // Anything else gives a null index instead of reaching the disk as a path.
    for (const char* refused : {"monsters/x", "players/../../etc", "players/War/red00", "players/a b", ""})
        EXPECT_EQ(character_index(refused, packs.revision), nullptr) << refused;
    // Asserted first because the next line reads through the pointer.
    ASSERT_NE(character_index("players/war/red00", packs.revision), nullptr);
    EXPECT_EQ(character_index("players/war/red00", packs.revision)->types.size(), 1u);
}

TEST_F(TexturePacksTest, MonsterFoldersMergeWithTheFirstNameWinning) {
    const auto a = pattern(4, 4, 14), b = pattern(4, 4, 15), art_b = pattern(4, 4, 16), art_z = pattern(4, 4, 17);
    const std::string key = key_of(a, 4, 4), alias = key_of(b, 4, 4);
    const fs::path monsters = characters() / "monsters";
    // "bat" sorts before "bat-king" (a prefix comes first) and before "zombie".
    write_bytes(monsters / "bat" / (alias + ".png"), png_bytes(enlarge(art_b, 4, 4, 4), 16, 16));
    // This folder lists a under b's file name and does not list b itself, so an alias need not be
    // a key of its own index.
    write_text(monsters / "bat" / "index.txt", key + " png@" + alias + "\n");
    write_bytes(monsters / "zombie" / (key + ".png"), png_bytes(enlarge(art_z, 4, 4, 4), 16, 16));
    write_text(monsters / "zombie" / "index.txt", key + " png\n" + alias + " png\n");
    // If this folder won, the type of a would be 'w' and its picture would be missing. The order
    // must come from the bare names: with a slash after each, bat-king would sort before bat,
    // because '-' is below '/'.
    write_text(monsters / "bat-king" / "index.txt", key + " webp\n");
    write_text(monsters / "not-a-folder.txt", "");

    const auto merged = monster_index(packs.revision);
    EXPECT_EQ(merged->dir, monsters);
    EXPECT_EQ(merged->types.size(), 2u);
    EXPECT_EQ(merged->types.at(key), 'p');
    // Folder, type and alias have to come from the same winning index. Pairing bat's alias with
    // zombie's folder would point at a file that does not exist.
    EXPECT_EQ(merged->folders.at(key), monsters / "bat");
    EXPECT_EQ(merged->aliases.at(key), alias);
    // b is listed by zombie alone, so it keeps that folder even though bat won the other key: the
    // merge goes key by key, not folder by folder.
    EXPECT_EQ(merged->folders.at(alias), monsters / "zombie");
    EXPECT_EQ(merged->aliases.count(alias), 0u);

    std::vector<std::uint8_t> out;
    ASSERT_TRUE(replacement(a.data(), 4, 4, out, false, nullptr, "", packs));
    EXPECT_EQ(out, enlarge(art_b, 4, 4, 4));
    // The monster packs serve world textures only.
    EXPECT_FALSE(replacement(a.data(), 4, 4, out, true, nullptr, "", packs));
}

TEST_F(TexturePacksTest, SwitchesTurnLookupsOffAndARevisionRereadsThePack) {
    const auto a = pattern(2, 2, 18), b = pattern(2, 2, 19);
    write_bytes(world() / (key_of(a, 2, 2) + ".png"), png_bytes(enlarge(a, 2, 2, 4), 8, 8));
    write_bytes(world() / (key_of(b, 2, 2) + ".png"), png_bytes(enlarge(b, 2, 2, 4), 8, 8));
    write_text(world() / "index.txt", key_of(a, 2, 2) + " png\n");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(replacement(a.data(), 2, 2, out, false, nullptr, "", packs));
    // The index is held across the edits below to show that a reread builds a new one and leaves
    // those already handed out as they were.
    const auto before = index(false, packs.revision);
    const std::uint64_t rev = packs.revision;
    // The hit counter belongs to the whole process and other tests raise it, so only the
    // difference from this value is meaningful.
    const std::uint64_t loaded = hits.load();

    // The pack is edited on disk while the switch is off.
    packs = next_pack_switches(false, packs.hud, packs);
    EXPECT_EQ(packs.revision, rev + 1);
    EXPECT_EQ(next_pack_switches(false, packs.hud, packs), packs) << "the same switches raise nothing";
    write_text(world() / "index.txt", key_of(b, 2, 2) + " png\n");
    EXPECT_FALSE(replacement(a.data(), 2, 2, out, false, nullptr, "", packs));
    // The key does occur in the index passed in, so this lookup can fail only because the switch
    // is off: the switch also governs callers that bring their own index.
    EXPECT_FALSE(replacement_key(key_of(a, 2, 2), 2, 2, out, false, nullptr, before.get(), packs));
    EXPECT_EQ(hits.load(), loaded);

    packs = next_pack_switches(true, packs.hud, packs);
    // Switching on raises the revision again, so the edited index is read. The picture of a is
    // still on disk, but its key is no longer listed and it is not served.
    EXPECT_FALSE(replacement(a.data(), 2, 2, out, false, nullptr, "", packs));
    EXPECT_TRUE(replacement(b.data(), 2, 2, out, false, nullptr, "", packs));
    // Of the two lookups since the switch came back on, one failed and one succeeded, and only the
    // success is counted.
    EXPECT_EQ(hits.load(), loaded + 1);
    // The index handed out earlier is unchanged.
    EXPECT_EQ(before->types.count(key_of(a, 2, 2)), 1u);
    EXPECT_EQ(before->types.count(key_of(b, 2, 2)), 0u);
    // A caller behind the newest revision takes the newer index.
    EXPECT_TRUE(replacement(b.data(), 2, 2, out, false, nullptr, "", PackSwitches{true, true, rev}));

    // The HUD switch governs HUD lookups only.
    write_bytes(hud() / (key_of(a, 2, 2) + ".png"), png_bytes(enlarge(a, 2, 2, 4), 8, 8));
    write_text(hud() / "index.txt", key_of(a, 2, 2) + " png\n");
    // The HUD pack was written after an earlier lookup in this test, so the revision is raised
    // before it is used.
    reread();
    packs = next_pack_switches(true, false, packs);
    EXPECT_FALSE(replacement(a.data(), 2, 2, out, true, nullptr, "", packs));
    EXPECT_TRUE(replacement(b.data(), 2, 2, out, false, nullptr, "", packs));
    packs = next_pack_switches(true, true, packs);
    EXPECT_TRUE(replacement(a.data(), 2, 2, out, true, nullptr, "", packs));
}

// Fault caught: the switches were read from the environment at program
// start, so a run whose settings ask for the original textures (the
// default) still drew a pack found beside the program until an Apply.
TEST(TexturePackSwitches, TheRunsRecordSetsBothSwitchesAndEachChangeRaisesTheRevision) {
    // Each row gives the record's two options and the switches expected from them. The last row
    // leaves both unset, and both packs are then on.
    const struct {
        const char* world;  // nullptr: the record leaves the option unset
        const char* hud;
        bool world_on, hud_on;
    } cases[] = {
        {"0", "0", false, false}, {"1", "0", true, false}, {"0", "1", false, true}, {nullptr, nullptr, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.world ? c.world : "unset") + "/" + (c.hud ? c.hud : "unset"));
        std::vector<std::pair<std::string, std::string>> pairs;
        if (c.world) pairs.emplace_back("QEL_HD_TEXTURES", c.world);
        if (c.hud) pairs.emplace_back("QEL_HD_HUD", c.hud);
        const RendererRecord record = renderer_record_with(RendererRecord{}, pairs);
        // Both switches start out opposite to the expected result, so both change in every row.
        // The revision must still go up by one in total, from 7 to 8, and not once for each
        // switch.
        const PackSwitches before{!c.world_on, !c.hud_on, 7};
        const PackSwitches after = pack_switches_of(record, before);
        EXPECT_EQ(after.world, c.world_on);
        EXPECT_EQ(after.hud, c.hud_on);
        EXPECT_EQ(after.revision, 8u) << "the switches changed: one revision more";
        // The comparison includes the revision, so applying an unchanged record does not make the
        // packs be read again.
        EXPECT_EQ(pack_switches_of(record, after), after) << "the same record changes nothing";
    }
}

TEST_F(TexturePacksTest, LookupsFromManyThreadsWhileTheRevisionMoves) {
    const auto a = pattern(4, 4, 20);
    write_bytes(world() / (key_of(a, 4, 4) + ".webp"), webp_bytes(enlarge(a, 4, 4, 4), 16, 16));
    write_text(world() / "index.txt", key_of(a, 4, 4) + " webp\n");
    const auto expected = enlarge(a, 4, 4, 4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // The threads refer to the locals by reference, which is sound because they are joined before
    // the test returns.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<std::uint8_t> out;
            // Each thread has its own switches and output buffer. Their revisions drift apart, so
            // some threads ask with an older revision than the caches already hold.
            PackSwitches mine = packs;
            for (int i = 0; i < 50; ++i) {
                // The character has no folder here, so the lookup falls through to the world pack.
                // Failures are counted in an atomic and checked once after the join.
                if (!replacement(a.data(), 4, 4, out, false, nullptr, "players/sor/yel00", mine) || out != expected) ++wrong;
                // This is true for i = 0, 10, 20, 30 and 40, so each thread moves the revision
                // five times during its 50 lookups.
                if (i % 10 == 0) mine.revision = next_revision();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The table is shared by the process, and the first two expectations need it to be empty, so a
// test that fills it has to clear it again.
TEST_F(TexturePacksTest, HudAliasTable) {
    EXPECT_FALSE(hud_alias_active.load());
    EXPECT_EQ(hud_alias(5), "");
    set_hud_aliases({{0, "0000000000000000"}, {5, "00000000000000ff"}});
    EXPECT_TRUE(hud_alias_active.load());
    EXPECT_EQ(hud_alias(5), "00000000000000ff");
    EXPECT_EQ(hud_alias(6), "");
    EXPECT_EQ(hud_alias(0), "");  // key 0 never has an alias
    // Setting a table replaces the old one whole and does not merge: key 5 is gone as soon as the
    // table holds only key 6.
    set_hud_aliases({{6, "0000000000000001"}});
    EXPECT_EQ(hud_alias(5), "");
    EXPECT_EQ(hud_alias(6), "0000000000000001");
    // An empty table also turns the active flag off, and this leaves the shared state as the test
    // found it.
    set_hud_aliases({});
    EXPECT_FALSE(hud_alias_active.load());
    EXPECT_EQ(hud_alias(6), "");
}

}  // namespace
}  // namespace qel::textures
