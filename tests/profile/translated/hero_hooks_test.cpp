// The hero hooks acting on a guest program (hook_programs.S) with a routine
// at each game pc they act on or transfer to, on an 8 MiB guest RAM: a
// seated hero is typed into the game's entry and its block brought in, a
// save request runs the game's commit routine for each savable player in
// ascending order, a slot move swaps the records and relocates their
// pointers and runs the game's three slot routines, and rows whose
// instruction is not the game's leave the program alone. The interpreter and
// the translated program (its hooked pcs kept slow) leave the same RAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/registry.h"
#include "runtime/machine/machine.h"
#include "runtime/profile/console_service.h"
#include "runtime/profile/profile_play.h"
#include "runtime/profile/profile_store.h"
#include "tools/translate/elf_image.h"

namespace qel {
namespace {

constexpr std::uint32_t kStride = 0x964;
constexpr std::uint32_t rec(unsigned slot, std::uint32_t field = 0) { return 0x21E3F0 + kStride * slot + field; }
constexpr std::uint32_t passport(unsigned slot) { return 0x19E218 + 0x200 * slot; }

std::vector<std::uint8_t> hero_block() {
    std::vector<std::uint8_t> b(512);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 3);
    b[0] = 0x20;
    b[1] = 0x01;
    return b;
}

struct HookRun {
    RunResult result;
    std::vector<std::uint8_t> ram;
    std::uint64_t commits = 0;
    std::uint64_t interpreted = 0;  // instructions the interpreter ran
    std::string out;
};

void put32(Machine& m, std::uint32_t physical, std::uint32_t v) { std::memcpy(m.ram.data() + physical, &v, 4); }

HookRun run(bool translated) {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_HOOK_FIXTURE_ELF);
    qel_hardware_reset();
    auto m = std::make_unique<Machine>(8u << 20);
    m->load_elf(QEL_HOOK_FIXTURE_ELF);
    m->program_loaded = true;

    // The character-select screen of a game in progress: slot 1 (record 0)
    // about to enter its hero, slots 2 and 3 in play with their codes,
    // slot 4 free; saving allowed.
    put32(*m, 0x21CC00, 0x400A);
    put32(*m, 0x21CC44, 0b0111);
    m->ram[0x21CBCB] = 1;
    put32(*m, rec(1, 0xC8), 1);
    std::memcpy(m->ram.data() + rec(1, 0x220), "123", 4);
    put32(*m, rec(2, 0xC8), 1);
    std::memcpy(m->ram.data() + rec(2, 0x220), "456", 4);
    put32(*m, rec(0, 0x10), 0x80000000u + rec(0, 0x100));  // a pointer into its own record
    put32(*m, rec(0, 0x14), 0x80000000u + rec(1, 0x100));  // and one into another

    profile_play::clear_seats();
    profile_play::reset_tracking();
    profile_play::Seat seat;
    seat.name = "ADA";
    seat.initials = "ADA";
    seat.code = "417";
    seat.block = hero_block();
    profile_play::set_seat(0, seat);
    forget_reported_words();
    qel_profile_hooks = true;
    qel_profile_no_timers = true;

    // A save of the two playing slots, taken by the slice's upkeep; and a
    // move of slot 1 to slot 4.
    console::request_save(0b0110);
    console::hold({m->ram.data(), m->ram.size()}, false, false, false);
    EXPECT_TRUE(qel_console_save_armed);
    profile_play::move_request = 0x100 + 4 * 0 + 3;

    RunOptions o;
    o.instruction_budget = 100000;
    o.interpret_untranslated = !translated;
    set_translated_code_enabled(translated);
    std::ostringstream said;
    std::streambuf* const cout_buffer = std::cout.rdbuf(said.rdbuf());
    HookRun r;
    const std::uint64_t before = console::saves_completed();
    const std::uint64_t interpreted_before = guest_interp_stats().instructions;
    r.result = m->run(elf.symbol("hk_main"), o);
    r.interpreted = guest_interp_stats().instructions - interpreted_before;
    std::cout.rdbuf(cout_buffer);
    set_translated_code_enabled(true);
    qel_profile_hooks = false;
    qel_profile_no_timers = false;
    r.commits = console::saves_completed() - before;
    r.out = said.str();
    r.ram.assign(m->ram.begin(), m->ram.end());
    return r;
}

std::uint32_t word(const std::vector<std::uint8_t>& ram, std::uint32_t physical) {
    std::uint32_t v;
    std::memcpy(&v, ram.data() + physical, 4);
    return v;
}

std::string text(const std::vector<std::uint8_t>& ram, std::uint32_t physical) {
    return reinterpret_cast<const char*>(ram.data() + physical);
}

class HeroHooks : public ::testing::Test {
protected:
    void TearDown() override {
        profile_play::clear_seats();
        profile_play::reset_tracking();
        forget_reported_words();
    }
};

TEST_F(HeroHooks, TheHooksActOnTheGamesProgramAndTranslatedCodeLeavesTheSameRam) {
    const HookRun interpreted = run(false);
    ASSERT_EQ(interpreted.result.kind, "guest_exception") << interpreted.result.message;
    const std::vector<std::uint8_t>& ram = interpreted.ram;

    // The game's commit routine ran for slots 2 and 3, in that order, and
    // both commits were counted when they returned to the commit point.
    EXPECT_EQ(interpreted.commits, 2u);
    ASSERT_GE(word(ram, 0x300000), 2u);
    EXPECT_EQ(word(ram, 0x300004), 0x80000000u + rec(1));
    EXPECT_EQ(word(ram, 0x300008), 0x80000000u + rec(2));
    EXPECT_FALSE(qel_console_save_armed);
    EXPECT_FALSE(console::save_busy());

    // The move's three routines, then nothing more.
    ASSERT_EQ(word(ram, 0x300000), 5u);
    EXPECT_EQ(word(ram, 0x30000C), 0x100u + 0);
    EXPECT_EQ(word(ram, 0x300010), 0x200u + 0);
    EXPECT_EQ(word(ram, 0x300014), 0x100u + 3);

    // The seated hero typed in at slot 1, then moved to slot 4 with its
    // record, its block and its seat; the record's own pointer follows it.
    EXPECT_EQ(text(ram, rec(3, 0x208)), "ADA");
    EXPECT_EQ(text(ram, rec(3, 0x220)), "417");
    EXPECT_EQ(word(ram, rec(3)), 3u);
    EXPECT_EQ(word(ram, rec(0)), 0u);
    EXPECT_EQ(word(ram, rec(3, 0x10)), 0x80000000u + rec(3, 0x100));
    EXPECT_EQ(word(ram, rec(3, 0x14)), 0x80000000u + rec(1, 0x100));
    EXPECT_EQ(std::vector<std::uint8_t>(ram.begin() + passport(3), ram.begin() + passport(3) + 512), hero_block());
    EXPECT_EQ(std::vector<std::uint8_t>(ram.begin() + passport(0), ram.begin() + passport(0) + 512),
              std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(word(ram, 0x21CC44), 0b1110u);
    EXPECT_TRUE(profile_play::seated(3));
    EXPECT_FALSE(profile_play::seated(0));
    EXPECT_EQ(profile_play::seat_name(3), "ADA");
    EXPECT_NE(interpreted.out.find("Player slot: player 1 now plays as player 4\n"), std::string::npos)
        << interpreted.out;
    EXPECT_NE(interpreted.out.find("Game hooks: the instruction at 0x80020DD8 is 0x25EF0001, not the game's "
                                   "0x0C006876; its hook does nothing\n"),
              std::string::npos)
        << interpreted.out;

    // The rows whose words are not the game's did nothing: no name in the
    // stack buffer, the call row's instruction ran.
    EXPECT_EQ(text(ram, 0x400018), "");
    EXPECT_EQ(word(ram, 0x300100), 1u);

    const HookRun translated = run(true);
    ASSERT_EQ(translated.result.kind, "guest_exception") << translated.result.message;
    EXPECT_EQ(translated.interpreted, 0u) << "the translation ran it all";
    EXPECT_GT(interpreted.interpreted, 0u);
    EXPECT_EQ(translated.commits, 2u);
    ASSERT_EQ(translated.ram.size(), ram.size());
    std::size_t first_difference = ram.size();
    for (std::size_t i = 0; i < ram.size() && first_difference == ram.size(); ++i)
        if (translated.ram[i] != ram[i]) first_difference = i;
    EXPECT_EQ(first_difference, ram.size()) << "the RAMs differ first at 0x" << std::hex << first_difference;
    EXPECT_EQ(translated.out, interpreted.out);
}

}  // namespace
}  // namespace qel
