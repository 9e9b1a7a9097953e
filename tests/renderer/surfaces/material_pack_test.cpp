/*
 * Builds packs in memory, writes them to a temporary folder and checks what opening and reading
 * them gives. Damage to the header or index bounds must fail the open, a bad index record is
 * dropped while the rest stay usable, and damage inside an entry shows up when that entry is read.
 * Tests that patch bytes rely on the layout the generator writes: header, entries, then an index
 * of 24-byte records at the very end. The remaining tests cover the limits per map level, the
 * texel key, the memory budget and the start-up call that joins options, search and log line.
 */
#include "runtime/renderer/surfaces/material_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "tests/renderer/surfaces/material_pack_fixture.h"

namespace qel::scene_render::surfaces {
namespace {

namespace fs = std::filesystem;
using namespace pack_fixture;

class MaterialPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::path(::testing::TempDir()) / ("qelmat_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces any file of the same name and returns its path. The default name is the one that
    // open looks for when it is given a folder, which PathForms depends on.
    std::string write(const std::vector<std::uint8_t>& bytes, const std::string& name = "materials.qelmat") {
        const fs::path p = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before a caller opens the path.
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    // The standard pack: a 512 x 512 RGBA map with 10 levels plus a height
    // map, an 8 x 8 block map with 4 levels, an albedo-only entry, a 6 x 8
    // block map.
    static std::vector<PackEntry> standard_entries() {
        // Order matters: BadRecordsAreSkipped patches index records by position. All four entries
        // count when the pack is opened; 0x33 and 0x44 are refused only when they are read.
        return {
            {0x11, make_entry(512, 512, 10, {{0, 2}, {2, 2}}, 16), 0x80},
            {0x22, make_entry(8, 8, 4, {{1, 1}})},
            {0x33, make_entry(16, 16, 2, {{3, 2}})},
            {0x44, make_entry(6, 8, 1, {{0, 1}})},
        };
    }

    fs::path dir_;
};

TEST_F(MaterialPackTest, GeneratedPackOpensAndTrimsLevels) {
    MaterialPack pack;
    std::string error;
    const std::string path = write(make_pack(standard_entries()));
    ASSERT_TRUE(pack.open(path, &error)) << error;
    EXPECT_TRUE(pack.is_open());
    EXPECT_EQ(pack.entries(), 4u);
    EXPECT_EQ(pack.path(), path);

    // Level 1 keeps levels 2..9 of the 512 map, 128 x 128 first.
    const auto big = pack.read(0x11, material_map_limits(1).max_size);
    ASSERT_NE(big, nullptr);
    // The surface code and mesh mask are those given in standard_entries, the mask travelling in
    // the index record; the other values are constants that make_entry writes into the header.
    EXPECT_EQ(big->surface_code, 16);
    EXPECT_EQ(big->class_override, 7);
    EXPECT_EQ(big->mesh_mask, 0x80u);
    EXPECT_FLOAT_EQ(big->normal_strength, 0.75f);
    EXPECT_FLOAT_EQ(big->albedo_tint[0], 0.5f);
    EXPECT_FLOAT_EQ(big->roughness_override, 0.25f);
    EXPECT_EQ(big->carried_value, 0xC0FFEEu);
    for (unsigned bit : {0u, 2u}) {
        const MaterialMapData& m = big->maps[bit];
        EXPECT_EQ(m.format, 2u);
        EXPECT_EQ(m.width, 128u);
        EXPECT_EQ(m.height, 128u);
        ASSERT_EQ(m.levels.size(), 8u);
        for (std::size_t i = 0; i < m.levels.size(); ++i) {
            // The first and last bytes are both checked, so a level that starts or ends in a
            // neighbour is noticed. For map 2 the kept levels hold 34 to 41.
            EXPECT_EQ(m.levels[i].data[0], bit * 16 + 2 + i);
            EXPECT_EQ(m.levels[i].data[m.levels[i].size - 1], bit * 16 + 2 + i);
        }
        EXPECT_EQ(m.levels.back().width, 1u);
    }
    EXPECT_EQ(big->maps[1].format, 0u);
    // Only kept levels count: 128 x 128 down to 1 x 1 is 21845 texels, times 4 bytes and 2 maps,
    // 174760 bytes.
    std::size_t kept = 0;
    for (unsigned n = 2; n < 10; ++n) kept += std::size_t{512u >> n} * (512u >> n) * 4 * 2;
    EXPECT_EQ(big->total_bytes, kept);

    // Level 2 keeps all ten.
    const auto full = pack.read(0x11, material_map_limits(2).max_size);
    // The size limit of level 2 is 0, which means no limit.
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->maps[0].levels.size(), 10u);
    EXPECT_EQ(full->maps[0].width, 512u);

    // A block map of 8 x 8 keeps its four levels at level 1.
    const auto block = pack.read(0x22, 128);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->maps[1].levels.size(), 4u);
    EXPECT_EQ(block->maps[1].levels[3].size, 16u);  // a 1 x 1 level is one block
    // Even under a tiny limit a block level below 4 x 4 is never the first.
    const auto tiny = pack.read(0x22, 1);
    ASSERT_NE(tiny, nullptr);
    // A limit of 1 would otherwise pick the 1 x 1 level; the read starts at 4 x 4 instead and
    // keeps 4, 2 and 1.
    EXPECT_EQ(tiny->maps[1].width, 4u);
    EXPECT_EQ(tiny->maps[1].levels.size(), 3u);

    std::string why;
    EXPECT_EQ(pack.read(0x33, 0, &why), nullptr);  // albedo only
    EXPECT_EQ(why, "no normal, roughness or height map");
    EXPECT_EQ(pack.read(0x44, 0, &why), nullptr);  // block map of 6 x 8
    EXPECT_EQ(why, "block map whose size is not a multiple of 4");
    EXPECT_EQ(pack.read(0x55, 0), nullptr);
    EXPECT_EQ(pack.read(0, 0), nullptr);
}

TEST_F(MaterialPackTest, PathForms) {
    write(make_pack(standard_entries()));
    std::string error;
    MaterialPack pack;
    EXPECT_TRUE(pack.open(dir_.string(), &error)) << error;
    // A folder is accepted in place of a file, and path() then reports the full file name.
    EXPECT_EQ(pack.path(), (dir_ / "materials.qelmat").string());
    EXPECT_TRUE(pack.open(dir_.string() + "/", &error)) << error;
    // The working directory belongs to the whole process and dir_ is deleted in TearDown, so it
    // has to be put back. The checks in between are EXPECT_, which carry on after a failure and so
    // still reach the restore.
    const fs::path was = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(pack.open("", &error)) << error;
    EXPECT_EQ(pack.path(), "materials.qelmat");
    fs::current_path(was);

    // The same object had a pack open until here; a failed open must leave it closed with no
    // entries.
    EXPECT_FALSE(pack.open((dir_ / "nowhere").string(), &error));
    EXPECT_EQ(error, "cannot open " + (dir_ / "nowhere" / "materials.qelmat").string());
    EXPECT_FALSE(pack.is_open());
    EXPECT_EQ(pack.entries(), 0u);

    // The first usable candidate wins; the status line names it or the last error.
    const auto candidates = material_pack_candidates("", (dir_ / "missing").c_str(), dir_.string() + "/x");
    // Three candidates with the program folder's second means that the two leading arguments gave
    // just one between them: the empty one adds nothing.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[1], dir_.string() + "/x/materials");
    // rfind with position 0 tests for a prefix. The last candidate is relative, so this expects no
    // pack in a materials folder under the working directory.
    EXPECT_EQ(open_first_material_pack(pack, candidates).rfind("material pack: cannot open ", 0), 0u);
    EXPECT_EQ(material_pack_candidates("f", nullptr, "p"), (std::vector<std::string>{"f", "p/materials", "materials"}));
    EXPECT_EQ(open_first_material_pack(pack, {"/nonexistent", dir_.string()}),
              "material pack " + (dir_ / "materials.qelmat").string());
}

TEST_F(MaterialPackTest, HeaderAndIndexRefusals) {
    const std::vector<std::uint8_t> good = make_pack(standard_entries());
    // The index is the last thing in the file, so its start follows from the size and the four
    // records.
    const std::uint64_t index_at = good.size() - 4 * MaterialPack::kRecordSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* error;
    };
    // The bounds cases sit close to the edge. Five records need 120 bytes where 96 are left, and
    // an index moved by one byte ends one byte too far. The wrapping offset is 2^64 - 9: adding 96
    // bytes of records in 64 bits gives 87, which would pass a check that only compares the sum
    // with the file size.
    const Case cases[] = {
        {"version 2", [](auto& b) { put32(b, 8, 2); }, "not a QELMAT01 pack"},
        {"magic", [](auto& b) { b[7] = '2'; }, "not a QELMAT01 pack"},
        {"short header", [](auto& b) { b.resize(20); }, "not a QELMAT01 pack"},
        {"empty file", [](auto& b) { b.clear(); }, "not a QELMAT01 pack"},
        {"huge count", [](auto& b) { put32(b, 12, 0xFFFFFFFFu); }, "index outside the file"},
        {"one record too many", [](auto& b) { put32(b, 12, 5); }, "index outside the file"},
        {"index inside header", [](auto& b) { put64(b, 16, 16); }, "index outside the file"},
        {"index beyond end", [index_at](auto& b) { put64(b, 16, index_at + 1); }, "index outside the file"},
        {"index offset wraps", [](auto& b) { put64(b, 16, ~std::uint64_t{0} - 8); }, "index outside the file"},
        {"cut index", [](auto& b) { b.resize(b.size() - 1); }, "index outside the file"},
    };
    for (const Case& c : cases) {
        // Each case starts from an intact copy, so damage does not add up.
        std::vector<std::uint8_t> b = good;
        c.damage(b);
        MaterialPack pack;
        std::string error;
        EXPECT_FALSE(pack.open(write(b), &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_FALSE(pack.is_open()) << c.what;
        EXPECT_EQ(pack.entries(), 0u) << c.what;
    }
    // A failed open of a good pack's successor closes the good one.
    MaterialPack pack;
    ASSERT_TRUE(pack.open(write(good), nullptr));
    std::vector<std::uint8_t> bad = good;
    put32(bad, 8, 2);
    // The bad pack gets its own file name, leaving the good file intact on disk: the pack closes
    // because of the failed open, not because its file changed.
    EXPECT_FALSE(pack.open(write(bad, "bad.qelmat"), nullptr));
    EXPECT_FALSE(pack.is_open());
    EXPECT_EQ(pack.read(0x11, 0), nullptr);
}

TEST_F(MaterialPackTest, BadRecordsAreSkipped) {
    std::vector<std::uint8_t> b = make_pack(standard_entries());
    const std::size_t rec = b.size() - 4 * MaterialPack::kRecordSize;
    // Record 0 overlaps the index; record 2 points inside the header (or,
    // in the second pass, is too small for an entry header); record 3
    // repeats key 0x22.
    put32(b, rec + 16, static_cast<std::uint32_t>(rec));
    // Record 3 starts at 3 * 24 = 72, and its key comes first. This also removes key 0x44 from the
    // index.
    put64(b, rec + 72, 0x22);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::uint8_t> v = b;
        if (pass == 0)
            put64(v, rec + 48 + 8, 8);
        else
            put32(v, rec + 48 + 16, 100);
        MaterialPack pack;
        std::string error;
        ASSERT_TRUE(pack.open(write(v), &error)) << error;
        EXPECT_FALSE(pack.contains(0x11));
        EXPECT_FALSE(pack.contains(0x33));
        EXPECT_FALSE(pack.contains(0x44));
        EXPECT_TRUE(pack.contains(0x22));
        // The count covers usable records, not the four that the header announces.
        EXPECT_EQ(pack.entries(), 1u);
        // The first record of a key counts: the 8 x 8 block entry is read,
        // not the 6 x 8 one that the repeat points at.
        const auto first = pack.read(0x22, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->width, 8u);
    }
}

TEST_F(MaterialPackTest, DamagedEntriesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* why;
    };
    // The base entry holds one RGBA map of 1024 + 256 + 64 + 16 + 4 = 1364 bytes. Seven levels
    // need two more 1 x 1 levels, 1372 bytes, and a width of 64 needs 4096 for the first level
    // alone. The offset 0xFFFFFFF0 plus 1364 would wrap to 1348 in 32 bits. The second map gets a
    // flag and a format, but its size stays 0, so not even its first level fits.
    const Case cases[] = {
        {"magic", [](auto& e) { e[0] = 'X'; }, "not an entry"},
        {"width 0", [](auto& e) { e[4] = e[5] = 0; }, "bad entry size or level count"},
        {"height 0", [](auto& e) { e[6] = e[7] = 0; }, "bad entry size or level count"},
        {"no levels", [](auto& e) { e[8] = 0; }, "bad entry size or level count"},
        {"17 levels", [](auto& e) { e[8] = 17; }, "bad entry size or level count"},
        {"format 3", [](auto& e) { put32(e, 88, 3); }, "unknown map format"},
        {"map beyond entry", [](auto& e) { put32(e, 72, static_cast<std::uint32_t>(e.size())); },
         "map data outside the entry"},
        {"offset wraps", [](auto& e) { put32(e, 56, 0xFFFFFFF0u); }, "map data outside the entry"},
        {"levels beyond map", [](auto& e) { e[8] = 7; }, "map level outside the map data"},
        {"size larger than map", [](auto& e) { e[4] = 64; }, "map level outside the map data"},
        {"second map empty", [](auto& e) { e[9] |= 4; put32(e, 88 + 4 * 2, 2); }, "map level outside the map data"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> entry = make_entry(16, 16, 5, {{0, 2}});
        c.damage(entry);
        const std::vector<std::uint8_t> b = make_pack({{0x77, entry}, {0x78, make_entry(8, 8, 1, {{0, 2}})}});
        MaterialPack pack;
        // Opening succeeds in all these cases: the damage lies inside the entry and is reported by
        // read.
        ASSERT_TRUE(pack.open(write(b), nullptr)) << c.what;
        std::string why;
        const auto e = pack.read(0x77, 0, &why);
        EXPECT_EQ(e, nullptr) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_NE(pack.read(0x78, 0), nullptr) << c.what;  // the neighbour still loads
    }
}

// Checks that every kept level of an entry lies inside the entry's bytes.
void expect_inside(const MaterialEntry& e) {
    for (const MaterialMapData& m : e.maps)
        for (const MaterialLevel& l : m.levels) {
            // A failed ASSERT_ returns from this helper only; the calling test carries on with its
            // next read.
            ASSERT_GE(l.data, e.bytes.data());
            // Equality is allowed, as the last level may end exactly where the entry does.
            ASSERT_LE(l.data + l.size, e.bytes.data() + e.bytes.size());
        }
}

TEST_F(MaterialPackTest, TruncationsAndMutationsNeverCrash) {
    const std::vector<std::uint8_t> good = make_pack(
        {{0x22, make_entry(8, 8, 4, {{1, 1}, {0, 2}})}, {0x66, make_entry(32, 16, 6, {{0, 2}, {2, 2}, {3, 2}})}});
    const std::uint64_t keys[] = {0x22, 0x66};
    // Every truncation is refused: the index sits at the end of the file.
    for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 7)) {
        MaterialPack pack;
        std::string error;
        // Lengths run from 0 to at most one byte short of the full file, one by one through the
        // first 64 and then in steps of 7 to limit the number of files written.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(pack.open(write(cut), &error)) << n;
        EXPECT_FALSE(error.empty());
    }
    // Seeded mutations: a few bytes (often in the header or index) changed.
    std::uint32_t state = 0x2545F491u;
    // A xorshift generator with a fixed seed: each run makes the same changes, so a failing round
    // can be repeated. Adding or removing a call to next() shifts all later rounds. The state must
    // not start at 0, since it would stay there.
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    int opened = 0, read = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> b = good;
        const unsigned changes = 1 + next() % 6;
        for (unsigned c = 0; c < changes; ++c) {
            std::size_t at = next() % b.size();
            // About half of the changes are moved to where they matter most: the first 32 bytes,
            // or the last 48, which are the two index records.
            if (next() % 2) at = (next() % 2) ? next() % 32 : b.size() - 1 - next() % 48;
            // 0xFF is written more often than chance would give, to produce very large sizes and
            // offsets.
            if (next() % 3 == 0)
                b[at] = 0xFF;
            else
                b[at] = static_cast<std::uint8_t>(next());
        }
        // About one round in eight also cuts the file, possibly to nothing.
        if (next() % 8 == 0) b.resize(next() % b.size());
        MaterialPack pack;
        std::string error;
        if (!pack.open(write(b), &error)) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        ++opened;
        for (std::uint64_t key : keys)
            for (unsigned max : {0u, 4u, 128u})
                if (const auto e = pack.read(key, max)) {
                    ++read;
                    expect_inside(*e);
                }
    }
    // Without these two checks the test could pass with every mutated pack refused and no level
    // ever examined.
    EXPECT_GT(opened, 0);
    EXPECT_GT(read, 0);
}

TEST(MaterialMaps, LevelWords) {
    EXPECT_EQ(material_map_limits(0).budget, 0u);
    EXPECT_EQ(material_map_limits(1).max_size, 128u);
    EXPECT_EQ(material_map_limits(1).budget, 96ull << 20);
    // 0 stands for no size limit here, whereas a budget of 0 at level 0 leaves no memory for maps.
    EXPECT_EQ(material_map_limits(2).max_size, 0u);
    EXPECT_EQ(material_map_limits(2).budget, 256ull << 20);
}

TEST(MaterialMaps, KeyOfTexels) {
    std::uint8_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = static_cast<std::uint8_t>(i);
    // Values from an independent implementation of the key.
    EXPECT_EQ(material_key(texels, 2, 2), 0x3afeb20c611660a8ull);
    // The same 16 bytes read as 1 x 4 instead of 2 x 2 give another key, so the dimensions are
    // part of it.
    EXPECT_EQ(material_key(texels, 1, 4), 0xfaa040cc3feaf7c5ull);
    // Flips one bit in the last byte, which shows that the key covers the texels to their end.
    texels[15] ^= 1;
    EXPECT_NE(material_key(texels, 2, 2), 0x3afeb20c611660a8ull);
}

TEST(MaterialMaps, BudgetCapsLiveMemory) {
    MaterialBudget budget(material_map_limits(1).budget);
    // The returned handle holds the charge: resetting it gives the bytes back to the budget.
    auto a = budget.charge(64ull << 20);
    ASSERT_NE(a, nullptr);
    // 64 + 32 MiB fills the budget exactly, which is still allowed; one byte more is refused
    // below.
    auto b = budget.charge(32ull << 20);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(budget.in_use(), 96ull << 20);
    EXPECT_EQ(budget.live(), 2u);
    EXPECT_EQ(budget.charge(1), nullptr);  // exhausted
    b.reset();
    EXPECT_EQ(budget.live(), 1u);
    auto c = budget.charge(32ull << 20);
    EXPECT_NE(c, nullptr);
    // With 96 MiB in use, adding 2^64 - 1 wraps to one byte less than 96 MiB, so a plain
    // comparison of the sum would let it through.
    EXPECT_EQ(budget.charge(~std::uint64_t{0}), nullptr);
    a.reset();
    c.reset();
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(budget.live(), 0u);
}

TEST_F(MaterialPackTest, StartUpOpensThePackAndWritesItsLine) {
    const std::string file = write(make_pack(standard_entries()));
    struct Case {
        const char* what;
        MaterialPackOptions options;
        int level;
        bool open;
    };
    MaterialPackOptions on;
    on.folder_option = dir_.string();
    on.log = true;
    // The copies are made after folder and log are set, so each variant differs from the default
    // case just by the fields changed below.
    MaterialPackOptions off = on, exact = on, zero = on, high = on, missing = on;
    off.pbr = false;
    exact.exact565 = true;
    zero.maps_option = 0;
    // An option above the highest level is expected to act as level 2.
    high.maps_option = 7;
    missing.folder_option = (dir_ / "nowhere").string() + "/";
    // The program folder is searched as well, so it too has to point at a folder that does not
    // exist.
    missing.program_folder = (dir_ / "nowhere").string();
    // Level and open state are separate results: without a pack the level stays 1 and only the
    // pack is closed.
    const Case cases[] = {{"default", on, 1, true},     {"PBR off", off, 0, false}, {"exact", exact, 0, false},
                          {"maps off", zero, 0, false}, {"option 7", high, 2, true}, {"no pack", missing, 1, false}};
    for (const Case& c : cases) {
        MaterialPack pack;
        const MaterialPackState state = load_material_pack(pack, c.options);
        EXPECT_EQ(state.level, c.level) << c.what;
        EXPECT_EQ(pack.is_open(), c.open) << c.what;
        if (c.level == 0) {
            // Logging is on in these cases too, so the empty line comes from the maps being off.
            EXPECT_TRUE(state.line.empty()) << c.what;
        }
    }
    MaterialPack pack;
    const MaterialPackState state = load_material_pack(pack, on);
    EXPECT_EQ(state.line, "scene renderer: material pack " + file + " (4 entries, level 1, budget 96 MB)\n");
    on.log = false;
    // With logging off the line is empty even though maps are on and the pack can be opened.
    EXPECT_TRUE(load_material_pack(pack, on).line.empty());
    MaterialPack none;
    const MaterialPackState failed = load_material_pack(none, missing);
    EXPECT_EQ(failed.line.rfind("scene renderer: material pack: cannot open ", 0), 0u) << failed.line;
}

}  // namespace
}  // namespace qel::scene_render::surfaces
