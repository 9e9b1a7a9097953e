// Damaged hero files and party bytes: seeded mutations of a profile.txt the
// store wrote, of a hero record and of a seat table (with its checkpoint
// trailer) are read or refused without a throw, within the allocation
// limits; so is a damaged achievements.ini, and one refused is kept as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/profile/achievement_state.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_store.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::profile {
namespace {

namespace fz = test::fuzz;
using fz::Bytes;

Bytes passport(std::uint8_t current_class) {
    Bytes b(512, 0);
    b[0] = 0x20;
    b[1] = 0x01;
    b[3] = current_class;
    // Bytes 64 to 383 stay zero for the class records and the rest get their index as a pattern,
    // so byte 384 wraps to 0x80. This loop runs before the level is set, because it would clear
    // bytes 64 and 65 again.
    for (std::size_t i = 8; i < 512; ++i) b[i] = i < 64 || i >= 384 ? std::uint8_t(i) : 0;
    b[64] = 0, b[65] = 12;  // class 0 at level 12
    return b;
}

TEST(ProfileFuzz, DamagedProfileFiles) {
    test::ScratchDir dir;
    std::uint64_t clock = 1000;
    // Each call gives the next time, 1000, 1001 and so on, so runs repeat exactly and no two
    // stamps match. The lambda refers to the local clock, which is why the sources are reset
    // before the test returns.
    set_store_sources({[&] { return clock++; }, [] { return 7u; }});
    open(dir.path());
    wipe();
    create("ADA");
    create("BEX");
    note_block("ADA", passport(0), false);
    note_block("BEX", passport(2), true);
    touch("ADA", true);
    std::ifstream in(dir.path() / "profile.txt", std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(good.empty());
    const std::size_t all = heroes().size();

    fz::Plan plan;
    plan.seed = 801;
    fz::run("profile file", fz::text_mutations(good, plan, 80), [&](const Bytes& b) {
        fz::write_file(dir.path() / "profile.txt", b);
        // Opening again reads the damaged file. A result counts as accepted if as many heroes come
        // back as were written; whatever the count, a hero must have no block or a valid one.
        open(dir.path());
        const auto held = heroes();
        for (const Hero& h : held) EXPECT_TRUE(h.block.empty() || valid_block(h.block)) << h.name;
        return fz::accepted_if(held.size() == all);
    });
    open({});
    set_store_sources({});
}

TEST(ProfileFuzz, DamagedAchievementTotals) {
    test::ScratchDir dir;
    const std::string path = (dir.path() / "achievements.ini").string();
    // Gives each fresh State fixed clocks and the shared path, so that what a save writes does not
    // depend on the time of the run.
    const auto stepped = [&path](achievements::Tracker::State& s) {
        s.clocks = {[] { return std::int64_t{0}; }, [] { return std::int64_t{1700000000}; }};
        s.path = path;
    };
    {
        achievements::Tracker::State s;
        stepped(s);
        s.kills = 1234, s.classes = 0x1f, s.best_level = 40;
        s.completed[2] = 0x3f;
        s.unlocked["first_blood"] = 1700000000;
        s.heroes["ANN#3"] = achievements::HeroRecord{1, 2, 3, 4, 5, 6.0};
        s.save_file();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(good.empty());

    fz::Plan plan;
    plan.seed = 803;
    // A damaged file is never refused: what cannot be read is kept, and the
    // next save writes the rest with every kept line as it was. "Refused"
    // counts the files with a line kept.
    ::testing::internal::CaptureStderr();
    const fz::Tally tally = fz::run("achievement totals", fz::text_mutations(good, plan, 80), [&](const Bytes& b) {
        fz::write_file(path, b);
        achievements::Tracker::State s;
        stepped(s);
        s.load_file();
        EXPECT_FALSE(s.refused);
        const std::vector<std::string> kept = s.kept;
        // Set by hand so that the save has something to clear, even if the load changed nothing.
        s.dirty = true;
        s.save_file();
        EXPECT_FALSE(s.dirty) << "saving goes on";
        std::ifstream back(path, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>()};
        // The newline on each side makes this a whole-line match; a kept line found inside a
        // longer one does not count.
        for (const std::string& line : kept)
            EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << "a kept line is written back";
        return fz::accepted_if(kept.empty());
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string named = " of " + path + " cannot be read (";
    std::size_t told = 0;
    // Starting from at + 1 finds the next message. The total must equal the number of files with a
    // kept line, so a second message for one file would raise it too far.
    for (std::size_t at = said.find(named); at != std::string::npos; at = said.find(named, at + 1)) ++told;
    EXPECT_EQ(told, tally.refused) << "every file with a kept line says so once";
}

TEST(ProfileFuzz, DamagedPartyBytes) {
    Hero ada;
    ada.name = "ADA";
    ada.block = passport(1);
    Hero bex;
    bex.name = "BEX";
    const Bytes hero = encode_hero(ada);
    fz::Plan plan;
    plan.seed = 802;
    plan.scan_head = 16;
    fz::run("hero bytes", fz::binary_mutations(hero, plan),
            [&](const Bytes& b) { return fz::accepted_if(decode_hero(b).has_value()); });

    // Seat 0 carries a block and seat 2 none, so the mutations meet both forms of hero.
    const Bytes table = encode_seat_table({{0, hero}, {2, encode_hero(bex)}});
    plan.seed = 803;
    plan.scan_head = 24;
    fz::run("seat table", fz::binary_mutations(table, plan),
            [&](const Bytes& b) { return fz::accepted_if(decode_seat_table(b).has_value()); });

    // Forty filler bytes stand for the checkpoint. The length and tag come last in the buffer, so
    // the scan moves from the head to the tail.
    Bytes trailer(40, 0x5A);
    append_seat_table(trailer, table);
    plan.seed = 804;
    plan.scan_head = 0;
    plan.scan_tail = 16;
    fz::run("seat table trailer", fz::binary_mutations(trailer, plan), [&](const Bytes& b) {
        // take_seat_table cuts the table off the buffer it is given, so it gets a copy and b stays
        // as it was for the comparison.
        Bytes buffer = b;
        const auto taken = take_seat_table(buffer);
        if (!taken) {
            EXPECT_EQ(buffer, b) << "a buffer without a table is left as it was";
            return fz::Verdict::refused;
        }
        // The bytes left and the bytes taken together cannot exceed the input; the 12 bytes of
        // length and tag are in neither part.
        EXPECT_LE(buffer.size() + taken->size(), b.size());
        return fz::accepted_if(decode_seat_table(*taken).has_value());
    });
}

}  // namespace
}  // namespace qel::profile
