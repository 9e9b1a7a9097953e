// Damaged hero inputs: seeded mutations of a timekeeper image with saved
// heroes (read whole and polled against its baseline), of a codechars.txt
// and of a portrait PNG are read or refused without a throw, within the
// allocation limits; what is read stays inside the image's records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "runtime/heroes/code_char_art.h"
#include "runtime/heroes/hero_roster.h"
#include "runtime/heroes/portrait_pictures.h"
#include "tests/support/fuzz/fuzz_runner.h"
#include "tests/support/scratch_dir.h"

namespace qel::hero_roster {
namespace {

namespace fz = test::fuzz;
using fz::Bytes;

// Each test builds one good input, lets the runner derive damaged variants from it and feeds them
// to the reader under test. The callback checks what must hold for any input the reader accepts,
// and reports a variant as accepted only when the result still looks like that of the good input.
// The seeds are fixed, so a failing case can be repeated.
TEST(HeroesFuzz, DamagedTimekeeperImages) {
    Bytes image(32768, 0);
    for (int k = 0; k < 3; ++k) {
        std::uint8_t* r = image.data() + kRecordsAt + kRecordBytes * std::size_t(k);
        r[0] = std::uint8_t(k * 5);
        std::memcpy(r + 102, "AB1", 3);
        std::memcpy(r + 105, "123", 3);
        // Byte 111 is the low byte of the big-endian order, so the three records get orders 0, 1
        // and 2.
        r[111] = std::uint8_t(k);
    }
    std::vector<std::uint8_t> ram(8u << 20);
    reset_for_tests();
    // The undamaged image becomes the baseline, so later polls see the damage as changed records.
    poll({ram.data(), ram.size()}, image.data(), image.size(), 0.0);
    fz::Plan plan;
    plan.seed = 3401;
    plan.scan_head = 0;
    double now = 1.0;
    fz::run("timekeeper image", fz::binary_mutations(image, plan), [&](const Bytes& b) {
        const auto heroes = parse_nvram(b.data(), b.size(), -1);
        EXPECT_LE(heroes.size(), std::size_t(kMaxRecords));
        for (const SavedHero& h : heroes) {
            EXPECT_GE(h.slot, 0);
            // The end of the record is checked, not its start, in 64 bits: a shortened image must
            // not yield a hero that is only partly inside it.
            EXPECT_LE(kRecordsAt + kRecordBytes * std::uint64_t(h.slot + 1), b.size()) << "a record past the image";
        }
        poll({ram.data(), ram.size()}, b.data(), b.size(), now += 1.0);
        // Notes and requests are drained after each variant, so that they don't pile up from one
        // to the next.
        take_save_notes();
        take_capture_request();
        return fz::accepted_if(heroes.size() == 3);
    });
    // The roster's state is global and would carry the last damaged image into other tests.
    reset_for_tests();
}

TEST(HeroesFuzz, DamagedCodeCharacterTables) {
    const std::string good =
        "FRM 1 00000000000000a1 aaaaaaaaaaaaaaaa icon\nBRV 2 00000000000000b2 bbbbbbbbbbbbbbbb\n";
    fz::Plan plan;
    plan.seed = 3403;
    fz::run("codechars.txt", fz::text_mutations(good, plan, 40), [&](const Bytes& b) {
        std::istringstream in(std::string(b.begin(), b.end()));
        const auto rows = code_char_art::parse_table(in);
        // Whatever rows remain must still obey the format: a player from 1 to 4 and an alias of 16
        // characters.
        for (const auto& r : rows) {
            EXPECT_GE(r.player, 1);
            EXPECT_LE(r.player, 4);
            EXPECT_EQ(r.alias.size(), 16u);
        }
        return fz::accepted_if(rows.size() == 2);
    });
}

TEST(HeroesFuzz, DamagedPortraits) {
    test::ScratchDir dir;
    Image image;
    image.width = 5;
    image.height = 3;
    image.pixels.assign(15, 0xFF102030u);
    ASSERT_TRUE(hero_roster::write_png(dir.file("p.png"), image));
    const std::vector<std::uint8_t> good = [&] {
        std::ifstream in(dir.file("p.png"), std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    fz::Plan plan;
    plan.seed = 3402;
    // PNG stores its lengths and sizes with the high byte first.
    plan.big_endian = true;
    fz::run("portrait png", fz::binary_mutations(good, plan), [&](const Bytes& b) {
        fz::write_file(dir.path() / "m.png", b);
        Image out;
        const bool read = hero_roster::read_png(dir.file("m.png"), out);
        // A damaged header can claim other dimensions, so a successful read must deliver exactly
        // as many pixels as it reports.
        if (read) {
            EXPECT_EQ(out.pixels.size(), std::size_t(out.width) * std::size_t(out.height));
        }
        return fz::accepted_if(read);
    });
}

}  // namespace
}  // namespace qel::hero_roster
