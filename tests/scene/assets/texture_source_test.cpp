// The game texture source over synthetic model sets: record copies, set
// folders, texture names, resolving with player folders and NCC tables,
// animation frames (also across sets), aliases of textures a set's own file
// lacks, reads, light maps and the limits of damaged records.
#include <gtest/gtest.h>

#include "runtime/scene/assets/texture_source.h"
#include "tests/scene/assets/model_set_builder.h"

namespace qel::scene::test {
namespace {

std::array<uint32_t, 12> ncc_table() {
    std::array<uint32_t, 12> t{};
    t[0] = 0x30201000;  // Y[0..3] = 0, 16, 32, 48
    t[4] = 5u << 18;    // I[0]: red + 5
    return t;
}

constexpr uint32_t kBig = 256 * 256 * 2;  // texels of a 256 x 256 ARGB1555 texture

// Set 0 "/players/ash": an RGB565 2x2, a YIQ 4x1 with its table, and a
// 256x256 ARGB1555 whose texels the set's file lacks by one byte.
ModelSet player_set() {
    ModelSet s;
    s.ram_name = "/players/ash/";
    s.disk_dirs = {"PLAYERS", "Ash"};
    TextureRecord a;
    a.format = 10, a.width = 2, a.height = 2, a.offset = 0, a.content = 0x100, a.byte0 = 0x11, a.byte1 = 0x22;
    a.byte3 = 0x33, a.words = {1, 2, 3}, a.aux = -7;
    TextureRecord y;
    y.format = 1, y.width = 4, y.height = 1, y.offset = 8, y.content = 0x201, y.table = ncc_table();
    TextureRecord big;
    big.format = 11, big.width = 256, big.height = 256, big.offset = 12, big.content = 0x300;
    s.records = {a, y, big};
    s.texels.assign(12 + kBig - 1, 0);
    const uint8_t rgb565[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    std::memcpy(s.texels.data(), rgb565, 8);
    const uint8_t yiq[] = {0x00, 0x10, 0x20, 0x30};
    std::memcpy(s.texels.data() + 8, yiq, 4);
    s.names = {{"skin", 0}, {"face", 2}, {"beyond", 3}, {"skin_worn", 0}};
    s.lightmaps = {{20, 0xA00, 6u << 2}, {0, 0x100, 6u << 2}};
    return s;
}

// Set 1 "//world//": the 256x256 ARGB1555 in full (the alias target), and two
// I8 4x4 primaries, the second one a later animation frame of the first.
ModelSet world_set() {
    ModelSet s;
    s.ram_name = "//world//";
    s.disk_dirs = {"WORLD"};
    TextureRecord big;
    big.format = 11, big.width = 256, big.height = 256, big.offset = 0, big.content = 0x300;
    TextureRecord f0;
    f0.format = 3, f0.width = 4, f0.height = 4, f0.offset = kBig, f0.content = 0x400;
    TextureRecord f1 = f0;
    f1.offset = kBig + 16;
    s.records = {big, f0, f1};
    s.texels.resize(kBig + 32);
    for (uint32_t i = 0; i < kBig; i += 2) s.texels[i + 1] = 0x80;  // opaque black
    for (uint32_t i = 0; i < 16; ++i) s.texels[kBig + i] = uint8_t(i), s.texels[kBig + 16 + i] = uint8_t(0xF0 + i);
    return s;
}

// Set 2 "other": one record whose file copy is primary at offset 0.
ModelSet other_set() {
    ModelSet s;
    s.ram_name = "other";
    s.disk_dirs = {"other"};
    TextureRecord r;
    r.format = 3, r.width = 4, r.height = 4, r.offset = 0, r.content = 0x400;
    s.records = {r};
    s.texels.resize(16, 0x55);
    s.names = {{"a", 0}};
    s.name_table_padding = 1;  // 37 bytes of names: not a whole number of entries
    return s;
}

class TextureSourceTest : public ::testing::Test {
protected:
    TextureSourceTest() { world.build({player_set(), world_set(), other_set()}); }
    ModelSetWorld world;
};

TEST_F(TextureSourceTest, DescribeCopiesTheRamRecord) {
    TextureSource source(world.files());
    TextureDesc d;
    ASSERT_TRUE(source.describe(world.ram(), 0, d));
    EXPECT_EQ(d.id, 0u);
    EXPECT_EQ(d.record, world.ram_record(0, 0));
    EXPECT_EQ(std::make_tuple(d.flags0, d.flags1, d.format, d.flags3), std::make_tuple(0x11, 0x22, 10, 0x33));
    EXPECT_EQ(std::make_tuple(d.width, d.height, d.data_offset), std::make_tuple(2, 2, 0u));
    EXPECT_EQ(std::vector<uint32_t>(d.words, d.words + 3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(d.aux, -7);
    ASSERT_TRUE(source.describe(world.ram(), 1, d));
    EXPECT_EQ(std::make_tuple(d.content_word, d.content_bit), std::make_tuple(0x200u, uint8_t(1)));
    EXPECT_EQ(d.table[0], 0x30201000u);
    // Ids past the loaded sets, past a set's records, or beyond the id range.
    for (const uint32_t id : {3u, 0x30000u, 0x10003u, 0x7000000u, 0xFFFFFFFFu})
        EXPECT_FALSE(source.describe(world.ram(), id, d)) << std::hex << id;
    // A record table that ends past RAM.
    world.b.put32(ram_layout::kTextureRecordTable + 4 * 2, kseg0(0x800000 - 79));
    EXPECT_FALSE(source.describe(world.ram(), 0x20000, d));
    // A base word whose header words would pass the end of RAM.
    set_base(world.b, 1, kseg0(0x800000 - 0x67));
    EXPECT_FALSE(source.describe(world.ram(), 0x10000, d));
}

TEST_F(TextureSourceTest, ModelFoldersAndTextureNames) {
    TextureSource source(world.files());
    EXPECT_EQ(source.model_dir(world.ram(), 0), "/players/ash");
    EXPECT_EQ(source.model_dir(world.ram(), 1), "/world");
    EXPECT_EQ(source.model_dir(world.ram(), 3), "/");  // an empty name
    EXPECT_EQ(source.model_dir(world.ram(), 0xFFFFFFF), "");
    std::memset(world.b.bytes() + model_sets::kNameTable + 48 * 4, 'x', 48);  // no NUL
    EXPECT_EQ(source.model_dir(world.ram(), 4), "/" + std::string(48, 'x'));
    EXPECT_EQ(source.texture_names(world.ram(), 0), (std::vector<std::string>{"skin_worn", "", "face"}));
    EXPECT_TRUE(source.texture_names(world.ram(), 1).empty());  // no name entries at all
    EXPECT_TRUE(source.texture_names(world.ram(), 2).empty());  // 37 bytes of names
    EXPECT_TRUE(source.texture_names(world.ram(), 3).empty());  // no such folder
    EXPECT_TRUE(TextureSource(nullptr).texture_names(world.ram(), 0).empty());
}

TEST_F(TextureSourceTest, ResolveAndReadOwnTextures) {
    TextureSource source(world.files());
    TextureKey key;
    ASSERT_TRUE(source.resolve(world.ram(), 0, key));
    EXPECT_EQ(key.path, "/players/ash/textures.rom");
    EXPECT_EQ(key.player_dir, "players/ash");
    EXPECT_EQ(std::make_tuple(key.offset, key.width, key.height, key.format), std::make_tuple(0u, 2, 2, 10));
    EXPECT_EQ(key.ncc, (std::array<uint32_t, 12>{}));
    Image image;
    ASSERT_TRUE(source.read(key, image));
    EXPECT_EQ(std::make_pair(image.width, image.height), std::make_pair(uint16_t(2), uint16_t(2)));
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));

    // A YIQ texture carries its table in the key and decodes through it.
    TextureKey yiq;
    ASSERT_TRUE(source.resolve(world.ram(), 1, yiq));
    EXPECT_EQ(yiq.ncc, ncc_table());
    ASSERT_TRUE(source.load(world.ram(), 1, image));
    EXPECT_EQ(image.rgba, (std::vector<uint8_t>{5, 0, 0, 255, 21, 16, 16, 255, 37, 32, 32, 255, 53, 48, 48, 255}));
    // Two keys that differ only in their tables differ.
    TextureKey other = yiq;
    other.ncc[11] = 1;
    EXPECT_FALSE(other == yiq);
    other.ncc[11] = 0;
    EXPECT_TRUE(other == yiq);

    // Sets outside /players/ have no player folder.
    ASSERT_TRUE(source.resolve(world.ram(), 0x10001, key));
    EXPECT_EQ(key.path, "/world/textures.rom");
    EXPECT_EQ(key.player_dir, "");
}

TEST_F(TextureSourceTest, MissingTexelsFallBackToAnIdenticalTextureElsewhere) {
    TextureSource source(world.files());
    TextureKey key;
    // Set 0's own file is one byte short of its 256x256 texture.
    ASSERT_TRUE(source.resolve(world.ram(), 2, key));
    EXPECT_EQ(key.path, "/world/textures.rom");
    EXPECT_EQ(key.offset, 0u);
    EXPECT_EQ(key.player_dir, "players/ash");  // kept from the texture asked for
    TextureDesc d;
    ASSERT_TRUE(source.describe(world.ram(), 2, d));
    EXPECT_EQ(source.alias(world.ram(), d), 0x10000);
    Image image;
    ASSERT_TRUE(source.load(world.ram(), 2, image));
    EXPECT_EQ(image.rgba.size(), 256u * 256 * 4);
    EXPECT_EQ(std::vector<uint8_t>(image.rgba.begin(), image.rgba.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(TextureSource(nullptr).alias(world.ram(), d), -1);

    // Sizes out of range try the alias; refused formats fail at once.
    struct Case {
        const char* what;
        uint8_t format;
        uint16_t width, height;
        bool resolves;
    };
    const Case cases[] = {
        {"width 0", 11, 0, 256, false},   // its alias key has width 0 too: none
        {"width 257", 11, 257, 256, false},
        {"format 5", 5, 256, 256, false},
        {"format 14", 14, 256, 256, false},
        {"format 15", 15, 256, 256, false},
        {"original size", 11, 256, 256, true},
    };
    for (const Case& c : cases) {
        const uint32_t r = world.ram_record(0, 2);
        world.b.put8(r + 2, c.format);
        world.b.put16(r + 4, c.width);
        world.b.put16(r + 6, c.height);
        TextureSource fresh(world.files());
        EXPECT_EQ(fresh.resolve(world.ram(), 2, key), c.resolves) << c.what;
    }
    // No alias when the alias table is built without the target's folder.
    TextureSource none(nullptr);
    EXPECT_FALSE(none.resolve(world.ram(), 2, key));
}

TEST_F(TextureSourceTest, AnimationFramesMapToTheRecordOwningTheTexels) {
    TextureSource source(world.files());
    const uint32_t frame0 = 0x10001, frame1 = 0x10002;
    EXPECT_EQ(source.frame_id(world.ram(), frame0), frame0);
    // The game repoints frame 0's RAM record at frame 1's texels.
    world.b.put32(world.ram_record(1, 1) + 8, kBig + 16);
    EXPECT_EQ(source.frame_id(world.ram(), frame0), frame1);
    Image image;
    ASSERT_TRUE(source.load(world.ram(), frame0, image));
    EXPECT_EQ(image.rgba[0], 0xF0);
    // A record that differs from the owner in its table words is no frame of it.
    world.b.put32(world.ram_record(1, 1) + 0x20, 9);
    EXPECT_EQ(source.frame_id(world.ram(), frame0), frame0);
    world.b.put32(world.ram_record(1, 1) + 0x20, 0);

    // Set 2's record repointed at set 1's texels resolves to set 1's file.
    world.b.put32(world.ram_record(2, 0) + 8, kBig + 16);
    EXPECT_EQ(source.frame_id(world.ram(), 0x20000), frame1);
    TextureKey key;
    ASSERT_TRUE(source.resolve(world.ram(), 0x20000, key));
    EXPECT_EQ(key.path, "/world/textures.rom");
    EXPECT_EQ(key.offset, kBig + 16);
    // Texels nobody owns: the id stays.
    world.b.put32(world.ram_record(2, 0) + 8, 12345);
    EXPECT_EQ(source.frame_id(world.ram(), 0x20000), 0x20000u);
    // Sets past the loaded count are never mapped.
    EXPECT_EQ(source.frame_id(world.ram(), 0x50000), 0x50000u);
}

TEST_F(TextureSourceTest, IndexesAreBuiltOnceUntilReset) {
    TextureSource source(world.files());
    world.b.put32(world.ram_record(1, 1) + 8, kBig + 16);
    EXPECT_EQ(source.frame_id(world.ram(), 0x10001), 0x10002u);
    TextureDesc d;
    ASSERT_TRUE(source.describe(world.ram(), 2, d));
    EXPECT_EQ(source.alias(world.ram(), d), 0x10000);
    // Set 1 goes away; the indexes keep what they found until a reset.
    set_base(world.b, 1, 0);
    EXPECT_EQ(source.alias(world.ram(), d), 0x10000);
    EXPECT_EQ(source.frame_id(world.ram(), 0x10001), 0x10002u);
    source.reset();
    EXPECT_EQ(source.alias(world.ram(), d), -1);
    EXPECT_EQ(source.frame_id(world.ram(), 0x10001), 0x10001u);
}

TEST_F(TextureSourceTest, HostileCountsInGuestDataAreRefused) {
    // Set 1's header in RAM claims 2^32 - 1 records (negative as the game's
    // signed count) in front of 2^32 - 1 leading records.
    world.b.put32(world.base(1) + 0x64, 0xFFFFFFFFu);
    world.b.put32(world.base(1) + 0x60, 0xFFFFFFFFu);
    world.b.put32(world.ram_record(1, 1) + 8, kBig + 16);
    TextureSource source(world.files());
    TextureDesc d;
    EXPECT_FALSE(source.describe(world.ram(), 0x10000, d));
    EXPECT_EQ(source.frame_id(world.ram(), 0x10001), 0x10001u);
    TextureKey key;
    EXPECT_FALSE(source.resolve(world.ram(), 2, key));  // its alias target is gone

    // 65,536 records whose file copies lie past the end of objects.rom: the
    // set is indexed empty, and the records still describe from RAM.
    world.b.put32(world.base(1) + 0x64, 0x10000);
    world.b.put32(world.base(1) + 0x60, 0x7FFFFFFF);
    TextureSource again(world.files());
    EXPECT_EQ(again.frame_id(world.ram(), 0x10001), 0x10001u);
    EXPECT_TRUE(again.describe(world.ram(), 0x10001, d));

    // A negative number of loaded sets: set 0 still describes, nothing maps.
    world.b.put32(ram_layout::kModelSetCount, 0x80000000u);
    TextureSource negative(world.files());
    EXPECT_TRUE(negative.describe(world.ram(), 0, d));
    EXPECT_FALSE(negative.describe(world.ram(), 0x10000, d));
    EXPECT_EQ(negative.frame_id(world.ram(), 0x10001), 0x10001u);
    ASSERT_TRUE(negative.describe(world.ram(), 2, d));
    EXPECT_EQ(negative.alias(world.ram(), d), -1);
}

TEST_F(TextureSourceTest, LightMaps) {
    TextureSource source(world.files());
    LightMapDesc desc;
    desc.model_set = 0;
    desc.record = world.ram_lightmap(0, 0);
    desc.texture_mode = 0xA00;
    desc.lod = 6u << 2;
    TextureSource::describe_lightmap(desc);
    EXPECT_EQ(std::make_tuple(desc.width, desc.height, desc.format), std::make_tuple(4, 4, 10));
    uint32_t offset = 0;
    ASSERT_TRUE(source.lightmap_file_offset(world.ram(), desc, offset));
    EXPECT_EQ(offset, 20u);
    Image image;
    ASSERT_TRUE(source.load_lightmap(world.ram(), desc, image));
    EXPECT_EQ(image.rgba.size(), 4u * 4 * 4);

    // A mode word that differs from the file's, a record below the base word,
    // a record whose 12 bytes pass the file's end.
    LightMapDesc wrong = desc;
    wrong.texture_mode = 0xB00;
    EXPECT_FALSE(source.lightmap_file_offset(world.ram(), wrong, offset));
    LightMapDesc below = desc;
    below.record = world.base(0) - 4;
    EXPECT_FALSE(source.lightmap_file_offset(world.ram(), below, offset));
    LightMapDesc past = desc;
    past.record = world.base(0) + uint32_t(player_set().objects_rom().size()) - 11;
    EXPECT_FALSE(source.lightmap_file_offset(world.ram(), past, offset));

    // The YIQ light map of the second record is refused; sizes are bounded.
    LightMapDesc yiq = desc;
    yiq.record = world.ram_lightmap(0, 1);
    yiq.texture_mode = 0x100;
    TextureSource::describe_lightmap(yiq);
    ASSERT_TRUE(source.lightmap_file_offset(world.ram(), yiq, offset));
    EXPECT_FALSE(source.read_lightmap("/players/ash", yiq, offset, image));
    for (const uint8_t format : {1, 5, 6, 7, 9, 14, 15}) {
        LightMapDesc f = desc;
        f.format = format;
        EXPECT_FALSE(source.read_lightmap("/players/ash", f, 0, image)) << int(format);
    }
    LightMapDesc huge = desc;
    huge.width = 257;
    EXPECT_FALSE(source.read_lightmap("/players/ash", huge, 0, image));
    // Texels past the file's end.
    EXPECT_FALSE(source.read_lightmap("/players/ash", desc, 12 + kBig - 1 - 31, image));
    EXPECT_TRUE(source.read_lightmap("/players/ash", desc, 12 + kBig - 1 - 32, image));
    EXPECT_FALSE(source.read_lightmap("/nowhere", desc, 0, image));
}

TEST(TextureAliasLimitTest, OnlyTheFirst4096TexturesOfASetAreAliases) {
    ModelSet big;
    big.ram_name = "many";
    big.disk_dirs = {"MANY"};
    for (uint32_t i = 0; i < 4097; ++i) {
        TextureRecord r;
        r.format = 3, r.width = 1, r.height = 1, r.content = 2 * i;
        big.records.push_back(r);
    }
    big.texels = {0x42};
    ModelSetWorld world;
    world.build({big});
    TextureSource source(world.files());
    TextureDesc d;
    ASSERT_TRUE(source.describe(world.ram(), 4095, d));
    EXPECT_EQ(source.alias(world.ram(), d), 4095);
    ASSERT_TRUE(source.describe(world.ram(), 4096, d));
    EXPECT_EQ(source.alias(world.ram(), d), -1);
    // The same content in two records: the first in index order wins.
    world.b.put32(world.ram_record(0, 7) + 0x1C, 2 * 3);
    TextureSource again(world.files());
    ASSERT_TRUE(again.describe(world.ram(), 3, d));
    EXPECT_EQ(again.alias(world.ram(), d), 3);
}

TEST(LightMapSizeTest, LodWordsGiveWidthHeightAndFormat) {
    struct Case {
        uint32_t lod, mode;
        uint16_t width, height;
        uint8_t format;
    };
    const Case cases[] = {
        {0, 0, 256, 256, 0},
        {8u << 2, 0xF00, 1, 1, 15},
        {1u << 20 | 3u << 21, 0xC00, 256, 32, 12},
        {3u << 21, 0x300, 32, 256, 3},
        {2u << 2 | 1u << 20 | 1u << 21, 0x800, 64, 32, 8},
    };
    for (const Case& c : cases) {
        LightMapDesc d;
        d.lod = c.lod;
        d.texture_mode = c.mode;
        TextureSource::describe_lightmap(d);
        EXPECT_EQ(std::make_tuple(d.width, d.height, d.format), std::make_tuple(c.width, c.height, c.format)) << c.lod;
    }
}

}  // namespace
}  // namespace qel::scene::test
