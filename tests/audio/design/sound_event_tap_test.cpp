// The sound event tap over a fake guest RAM: priming, ring order and wrap,
// bank and sound names, the playing voice, JSON lines, and the poll's sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <limits>
#include <vector>

#include "runtime/audio/design/sound_event_tap.h"
#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

// Guest addresses that the fake RAM and the tap must agree on. RAM is stored from guest address
// 0x80000000, so the ring at 0x8018E6C0 begins at byte offset 0x18E6C0. The ring has 1024 entries
// of 12 bytes.
constexpr std::uint32_t kHead = 0x801540FC;
constexpr std::uint32_t kRing = 0x8018E6C0;
// The directory and its two tables can sit anywhere free, because they are reached through the
// pointer that Game stores at 0x8021CDDC. The head, ring and voice addresses are not reached
// through a stored pointer.
constexpr std::uint32_t kDir = 0x80300000;
constexpr std::uint32_t kBanks = 0x80300100;
constexpr std::uint32_t kSounds = 0x80300400;
constexpr std::uint32_t kVoices = 0x8022B200;

// A game with two banks: bank 0 "WAR" (sounds 0..1), bank 1 "GORE" (sounds 2..3).
struct Game : test::FakeRam {
    // Builds the pointer chain that names depend on: the word at 0x8021CDDC leads to the
    // directory, which holds the bank count at +4, the bank table pointer at +16 and the sound
    // table pointer at +20. A test that overwrites the first word loses both bank and sound names.
    Game() {
        u32(0x8021CDDC, kDir);
        u32(kDir + 4, 2);
        u32(kDir + 16, kBanks);
        u32(kDir + 20, kSounds);
        bank(0, "WAR", 2, 0);
        // The quote in the name makes the log test exercise JSON escaping, and the first index of
        // 2 makes bank-relative lookups differ from absolute ones.
        bank(1, "GORE\"X", 2, 2);
        str(kSounds + 28 * 0, "S_SWING");
        str(kSounds + 28 * 1, "S_HIT");
        // The trailing control byte is there for the test of unprintable characters.
        str(kSounds + 28 * 2, "BLOOD\x01");
        str(kSounds + 28 * 3, "SPLAT");
        u32(0x8021CC00, 0x400F);
        u32(0x8021CE90, 3);
        u32(0x8021D16C, 0x302);
    }
    // Bank records are 44 bytes. A sound is found by adding its index within the bank to the
    // bank's first sound, so id 0x00010001 (bank 1, index 1) reaches sound 2 + 1 = 3, "SPLAT".
    void bank(std::uint32_t b, std::string const& name, std::int16_t count, std::int16_t first) {
        str(kBanks + 44 * b + 16, name);
        i16(kBanks + 44 * b + 36, count);
        i16(kBanks + 44 * b + 38, first);
    }
    // The sequence number comes first in the record and the id second, the reverse of what the
    // usual reading order suggests. The upper half of the id is the bank and the lower part the
    // index within it.
    void entry(std::uint32_t i, std::uint32_t id, std::int32_t qsn, float t) {
        u32(kRing + 12 * i, static_cast<std::uint32_t>(qsn));
        u32(kRing + 12 * i + 4, id);
        f32(kRing + 12 * i + 8, t);
    }
    // The head is the index after the newest entry: with entry 5 written last, it is 6.
    void head(std::uint32_t h) { u32(kHead, h); }
    // Voice records are 60 bytes. The position is a pointer to three floats elsewhere in guest
    // RAM, and 0 means there is none.
    void voice(int k, std::uint32_t id, std::int32_t prio, std::int32_t vol, std::uint32_t pos, std::int32_t pan) {
        const std::uint32_t v = kVoices + 60 * static_cast<std::uint32_t>(k);
        u32(v, id);
        u32(v + 4, static_cast<std::uint32_t>(prio));
        u32(v + 8, static_cast<std::uint32_t>(vol));
        u32(v + 12, pos);
        u32(v + 16, static_cast<std::uint32_t>(pan));
    }
    std::size_t drain(SoundEventTap& tap, std::vector<SoundEvent>& out) const {
        return tap.drain(bytes.data(), bytes.size(), out);
    }
};

TEST(SoundEventTap, PrimesFirstThenDeliversNewEntriesInRingOrderAcrossTheWrap) {
    Game g;
    SoundEventTap tap;
    std::vector<SoundEvent> out;
    // Written before the first drain, so it stands for a sound that was queued before the tap
    // began to listen.
    g.entry(5, 0x00000001, 11, 0.5f);
    g.head(6);
    EXPECT_EQ(g.drain(tap, out), 0u);  // the old entry is never delivered
    EXPECT_TRUE(tap.primed());
    EXPECT_EQ(g.drain(tap, out), 0u);  // head unchanged

    g.entry(6, 0x00000000, 21, 1.0f);
    g.entry(7, 0x00010001, 22, 1.5f);
    g.head(8);
    ASSERT_EQ(g.drain(tap, out), 2u);
    EXPECT_EQ(out[0].qsn, 21);
    EXPECT_EQ(out[0].bank, "WAR");
    EXPECT_EQ(out[0].name, "S_SWING");
    EXPECT_EQ(out[1].bank, "GORE\"X");
    EXPECT_EQ(out[1].name, "SPLAT");
    EXPECT_FLOAT_EQ(out[1].t, 1.5f);
    EXPECT_EQ(out[1].state, 0x400Fu);
    EXPECT_EQ(out[1].realm, 3u);
    EXPECT_EQ(out[1].level, 0x302);

    // A head behind the read index is a wrap: 8..1023, then 0..1.
    out.clear();
    // The count depends on the indices alone: 1024 - 8 = 1016 entries up to the end of the ring,
    // then 2 more, 1018 in total. Slots the test never filled are delivered as well.
    g.head(2);
    EXPECT_EQ(g.drain(tap, out), 1024u - 8u + 2u);
    EXPECT_EQ(tap.read_index(), 2u);

    // An invalid head unprimes; the next valid one primes again silently.
    g.head(1024);
    EXPECT_EQ(g.drain(tap, out), 0u);
    EXPECT_FALSE(tap.primed());
    g.head(9);
    out.clear();
    EXPECT_EQ(g.drain(tap, out), 0u);
    EXPECT_EQ(tap.read_index(), 9u);
}

TEST(SoundEventTap, NamesNeedUsableTablesAndUnprintableBytesBecomeQuestionMarks) {
    Game g;
    SoundEventTap tap;
    std::vector<SoundEvent> out;
    // Priming at 0 first is required, otherwise the four entries below would be passed over as old
    // ones.
    g.head(0);
    g.drain(tap, out);
    g.entry(0, 0x00010000, 0, 0.0f);  // BLOOD\x01
    g.entry(1, 0x00020000, 0, 0.0f);  // bank 2 beyond the count of 2
    g.entry(2, 0x00000002, 0, 0.0f);  // sound 2 beyond WAR's 2 sounds
    g.entry(3, 0x80000000, 0, 0.0f);  // a negative id
    g.head(4);
    ASSERT_EQ(g.drain(tap, out), 4u);
    EXPECT_EQ(out[0].name, "BLOOD?");
    EXPECT_TRUE(out[1].bank.empty());
    // Bank and sound are checked separately: an index beyond the bank's count loses the sound name
    // but keeps the bank name.
    EXPECT_EQ(out[2].bank, "WAR");
    EXPECT_TRUE(out[2].name.empty());
    EXPECT_TRUE(out[3].bank.empty());

    // A directory pointer outside the kernel segment gives no names at all;
    // a short RAM reads the head as 0.
    g.u32(0x8021CDDC, kDir & 0x1FFFFFFF);
    g.entry(4, 0, 0, 0.0f);
    g.head(5);
    out.clear();
    ASSERT_EQ(g.drain(tap, out), 1u);
    EXPECT_TRUE(out[0].bank.empty());
    // The RAM passed here ends at 0x154000, just below the head's offset 0x1540FC. The head then
    // reads as 0, which is a valid index, so the new tap primes there and delivers nothing.
    SoundEventTap fresh;
    EXPECT_EQ(fresh.drain(g.bytes.data(), 0x154000, out), 0u);
    EXPECT_EQ(fresh.read_index(), 0u);
}

TEST(SoundEventTap, TheHighestPlayingVoiceWithTheIdGivesChannelAndPosition) {
    Game g;
    SoundEventTap tap;
    std::vector<SoundEvent> out;
    g.head(0);
    g.drain(tap, out);
    const std::uint32_t pos = 0x80310000;
    g.f32(pos, 1.0f);
    g.f32(pos + 4, 2.0f);
    g.f32(pos + 8, 3.0f);
    // The search runs from the highest voice index down and stops at the first match with a
    // nonzero priority. For id 1 it passes voice 9 (priority 0), takes voice 3 and never sees
    // voice 2, although that one has the higher priority.
    g.voice(3, 0x00000001, 5, 200, pos, -7);
    g.voice(9, 0x00000001, 0, 99, 0, 0);  // priority 0: skipped
    g.voice(2, 0x00000001, 6, 100, 0, 0);  // lower index: not reached
    g.entry(0, 0x00000001, 0, 0.0f);
    const std::uint32_t bad = 0x80310100;
    // One infinite coordinate is enough to reject the position. The channel values and the raw
    // address are still reported, so a consumer must test has_pos before using pos.
    g.f32(bad, std::numeric_limits<float>::infinity());
    g.voice(4, 0x00010001, 1, 50, bad, 0);
    g.entry(1, 0x00010001, 0, 0.0f);
    g.head(2);
    ASSERT_EQ(g.drain(tap, out), 2u);
    EXPECT_TRUE(out[0].has_channel);
    EXPECT_EQ(out[0].vol, 200);
    EXPECT_EQ(out[0].pan, -7);
    EXPECT_EQ(out[0].prio, 5);
    EXPECT_TRUE(out[0].has_pos);
    EXPECT_EQ(out[0].pos_addr, pos);
    EXPECT_FLOAT_EQ(out[0].pos[2], 3.0f);
    EXPECT_TRUE(out[1].has_channel);
    EXPECT_EQ(out[1].pos_addr, bad);
    EXPECT_FALSE(out[1].has_pos);  // a non-finite coordinate
}

TEST(SoundEventTap, JsonLines) {
    SoundEvent ev;
    // 3 * 65536 + 5 = 196613, which is the decimal id expected below, with bank number 3 and index
    // 5 split out of it.
    ev.id = 0x00030005;
    ev.qsn = 42;
    ev.t = 1.25f;
    ev.bank = "A\\B";
    ev.name = "Q\"";
    ev.state = 7;
    ev.realm = 2;
    ev.level = -1;
    EXPECT_EQ(sound_event_json(ev),
              "{\"id\":196613,\"bank_no\":3,\"index\":5,\"qsn\":42,\"t\":1.2500,\"bank\":\"A\\\\B\",\"name\":\"Q\\\"\","
              "\"state\":7,\"realm\":2,\"level\":-1}");
    // The channel and position fields follow the level only when their flags are set, so the line
    // above ends right after the level.
    ev.has_channel = true;
    ev.vol = 1;
    ev.pan = 2;
    ev.prio = 3;
    ev.has_pos = true;
    ev.pos[0] = 1.0f;
    EXPECT_NE(sound_event_json(ev).find(",\"vol\":1,\"pan\":2,\"prio\":3,\"pos\":[1.000,0.000,0.000]}"),
              std::string::npos);
    // The id is printed as signed and the bank number keeps the sign, but the index is masked to
    // its low 12 bits, hence 4095 and not 65535.
    ev.id = 0xFFFFFFFFu;  // host-made: negative id and bank number
    EXPECT_EQ(sound_event_json(ev).rfind("{\"id\":-1,\"bank_no\":-1,\"index\":4095,", 0), 0u);
}

TEST(SoundEventTap, PollReadsTheRingOnlyWhileASinkListens) {
    set_sound_event_log_path_for_tests("");  // no log, whatever the environment says
    Game g;
    std::vector<SoundEvent> got;
    g.head(0);
    // If this poll primed the tap at 0, entry 0 would be delivered by the next poll and the empty
    // check below would fail.
    sound_events_poll(g.bytes.data(), g.bytes.size());  // no consumer: not even primed
    g.entry(0, 0, 1, 0.0f);
    g.head(1);
    set_sound_event_sink([&](SoundEvent const& ev) { got.push_back(ev); });
    EXPECT_TRUE(sound_events_active());
    sound_events_poll(g.bytes.data(), g.bytes.size());  // primes at 1
    EXPECT_TRUE(got.empty());
    g.entry(1, 1, 2, 0.0f);
    g.entry(2, 0, 3, 0.0f);
    g.head(3);
    sound_events_poll(g.bytes.data(), g.bytes.size());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "S_HIT");
    EXPECT_EQ(got[1].qsn, 3);
    // The sink captures a local vector by reference and is held process-wide, so it must be
    // removed before the test returns.
    set_sound_event_sink({});
    EXPECT_FALSE(sound_events_active());
}

TEST(SoundEventTap, AFullRingIsReadToTheHeadAndEntriesCutByTheEndOfRamAreSkipped) {
    {
        // 1023 new entries (the most the game can have pending) arrive in
        // order and the drain stops at the head, never at the entry after it.
        Game g;
        SoundEventTap tap;
        std::vector<SoundEvent> out;
        g.head(1);
        g.drain(tap, out);
        // Fills the ring starting at slot 1, so slot 0 receives the last number, 1023. With the
        // head at 0 the drain must return 0..1022 and leave that one unread. An equal head and
        // read index means empty, which is why 1023 is the most that can be pending.
        for (std::uint32_t k = 0; k < 1024; ++k) g.entry((1 + k) % 1024, 0, static_cast<std::int32_t>(k), 0.0f);
        g.head(0);
        ASSERT_EQ(g.drain(tap, out), 1023u);
        for (std::uint32_t k = 0; k < 1023; ++k) ASSERT_EQ(out[k].qsn, static_cast<std::int32_t>(k));
        EXPECT_EQ(tap.read_index(), 0u);
        EXPECT_EQ(tap.skipped(), 0u);
    }
    {
        // RAM that ends 4 bytes into entry 10: entries 10 and later are cut.
        Game g;
        // Entry 10 starts 120 bytes into the ring and only 4 of its 12 bytes remain. The head lies
        // below the cut and still reads normally, while the directory, the voices and the state
        // words are gone.
        g.bytes.resize(0x18E6C0 + 12 * 10 + 4);
        SoundEventTap tap;
        std::vector<SoundEvent> out;
        g.head(8);
        g.drain(tap, out);
        g.entry(8, 0, 80, 0.0f);
        g.entry(9, 0, 90, 0.0f);
        g.head(12);
        ASSERT_EQ(g.drain(tap, out), 2u);
        EXPECT_EQ(out[0].qsn, 80);
        EXPECT_EQ(out[1].qsn, 90);
        EXPECT_EQ(tap.skipped(), 2u) << "entries 10 (torn) and 11 (past the end)";
        // Skipped entries still advance the read index; otherwise the next drain would meet them
        // again.
        EXPECT_EQ(tap.read_index(), 12u);
        EXPECT_EQ(out[1].name, "") << "the tables past the end of RAM read as nothing";
        EXPECT_EQ(out[1].state, 0u);
    }
}

TEST(SoundEventTap, TheLogHoldsTheExactJsonLinesAfterWhatTheFileHeld) {
    // The process id keeps test processes running at the same time from writing to one file.
    const std::string path = ::testing::TempDir() + "sound_event_log_" + std::to_string(::getpid()) + ".jsonl";
    {
        // Existing content shows that the log appends and does not truncate.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("earlier line\n", f);
        std::fclose(f);
    }
    set_sound_event_log_path_for_tests(path);
    Game g;
    EXPECT_TRUE(sound_events_active()) << "the log is a consumer";
    g.head(1024);  // the process's tap starts over whatever other tests left it at
    sound_events_poll(g.bytes.data(), g.bytes.size());
    g.head(0);
    sound_events_poll(g.bytes.data(), g.bytes.size());  // primes at 0
    g.entry(0, 0x00000001, 7, 2.25f);
    g.entry(1, 0x00010001, -3, 0.5f);
    // Only the second sound has a matching voice, so the first line has no channel fields.
    g.voice(4, 0x00010001, 9, 100, 0x80400000, -20);
    g.f32(0x80400000, 1.5f);
    g.f32(0x80400004, -2.0f);
    g.f32(0x80400008, 0.125f);
    g.head(2);
    sound_events_poll(g.bytes.data(), g.bytes.size());
    // The file is read while the log is still selected, so the lines must have reached it by the
    // time the poll returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "earlier line\n"
              "{\"id\":1,\"bank_no\":0,\"index\":1,\"qsn\":7,\"t\":2.2500,\"bank\":\"WAR\",\"name\":\"S_HIT\","
              "\"state\":16399,\"realm\":3,\"level\":770}\n"
              "{\"id\":65537,\"bank_no\":1,\"index\":1,\"qsn\":-3,\"t\":0.5000,\"bank\":\"GORE\\\"X\",\"name\":"
              "\"SPLAT\",\"state\":16399,\"realm\":3,\"level\":770,\"vol\":100,\"pan\":-20,\"prio\":9,"
              "\"pos\":[1.500,-2.000,0.125]}\n");
    // The path is process-wide state. Clearing it before the file is removed keeps the log from
    // remaining a consumer in later tests.
    set_sound_event_log_path_for_tests("");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qel
