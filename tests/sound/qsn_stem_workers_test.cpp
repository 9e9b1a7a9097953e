// Stems on shadow worker threads: the same host script gives the same blocks
// with workers as on the calling thread (verify mode), a failing or diverging
// worker ends the stems without touching the primary, roles may change from
// another thread while the board runs, and stems start after a restore.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sound/qsn_stem_routes.h"
#include "runtime/state/state_archive.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace qsn_test;

constexpr uint16_t kMusicCall = 0x010;
constexpr uint16_t kNarratorCall = 0x020;
constexpr uint16_t kMuted = 0x0140;          // 0x8040 as a stem filter mutes it
constexpr uint64_t kTicksPerWord = 2000;     // 320 DSP cycles: the DSP takes and answers each word
constexpr uint64_t kBlockTicks = 204800;     // one 64-frame block at 512 cycles a frame

// The fixture's sound program with a host-word handler that also puts the
// word on the right channel, and runs `action` at 0x60 when the word equals
// `trigger`.
std::vector<uint8_t> rom_with_handler(uint16_t trigger, const std::vector<uint32_t>& action) {
    std::vector<uint32_t> program = sound_program();
    const std::vector<uint32_t> handler = {
        dm_read(0, SI, 0x400), dm_write(0, SI, 0x400), move(0, MX1, 0, SI), shift(LSH_LO, 0),
        dm_write(0, SR0, 0x401), ld(AY1, (uint32_t)(trigger << 1) & 0xFFFF), alu(X_MINUS_Y, XSR0, YAY1, TRUE, true),
        jump(0x60, EQ), rti()};
    for (size_t k = 0; k < handler.size(); ++k) program[0x40 + k] = handler[k];
    for (size_t k = 0; k < action.size(); ++k) program[0x60 + k] = action[k];
    return synthetic_rom(program);
}

std::vector<uint8_t> echo_rom() { return rom_with_handler(0xFFFF, {rti()}); }
// A shadow that receives the muted word faults: group-3 register 14 does not exist.
std::vector<uint8_t> faulting_rom() { return rom_with_handler(kMuted, {move(0, AX1, 3, R3_14), rti()}); }
// A shadow that receives the muted word stops its serial output for good.
std::vector<uint8_t> diverging_rom() {
    return rom_with_handler(kMuted, {ld(AX1, 0), dm_write(0, AX1, 0x3FFF), move(3, TX1, 0, AX1), rti()});
}

void set_routes() {
    for (size_t w = 0; w < 64; ++w) {
        qsn_stem_routes.music[w] = 0;
        qsn_stem_routes.narrator[w] = 0;
        qsn_stem_routes.player_voice[w] = 0;
    }
    qsn_stem_routes.music[kMusicCall / 64] |= 1ull << (kMusicCall % 64);
    qsn_stem_routes.narrator[kNarratorCall / 64] |= 1ull << (kNarratorCall % 64);
    qsn_stem_routes.valid = true;
}

// Everything that leaves the board, in order: a block alone through the PCM
// sink, or a block with its stems through the stem sink.
struct Output {
    bool with_stems;
    std::vector<int16_t> primary;
    std::vector<std::vector<int16_t>> stems;
    bool operator==(const Output&) const = default;
};

struct Board {
    Host h;
    std::vector<Output> out;

    explicit Board(std::vector<uint8_t> rom) : h(std::move(rom)) {
        h.board->set_pcm_sink([this](const int16_t* s, uint64_t frames, uint32_t, uint32_t) {
            out.push_back({false, std::vector<int16_t>(s, s + frames * 2), {}});
        });
        h.board->set_stem_sink([this](const int16_t* primary, const int16_t* const* stems, unsigned count,
                                      uint64_t frames, uint32_t, uint32_t) {
            Output o{true, std::vector<int16_t>(primary, primary + frames * 2), {}};
            for (unsigned i = 0; i < count; ++i) o.stems.emplace_back(stems[i], stems[i] + frames * 2);
            out.push_back(std::move(o));
        });
        h.board->set_fifo_snapshot([this](std::vector<uint16_t>& words, bool& full, uint32_t& pc) {
            words = h.fifo;
            full = false;
            pc = 0;
        });
    }
    Qsn2& q() { return *h.board; }
    std::vector<std::vector<int16_t>> primaries() const {
        std::vector<std::vector<int16_t>> p;
        for (const Output& o : out) p.push_back(o.primary);
        return p;
    }
    // In steps of 1,000 ticks, rounded up.
    void advance(uint64_t ticks) {
        for (uint64_t done = 0; done < ticks; done += 1000) ASSERT_TRUE(q().advance_bus_ticks(1000)) << q().last_error();
    }
    // The host reads and acknowledges whatever reply is waiting.
    void take_reply() {
        if (!h.output_is_full()) return;
        uint16_t reply = 0;
        ASSERT_TRUE(q().data_read(reply));
        ASSERT_TRUE(q().acknowledge());
    }
    void word(uint16_t w) {
        ASSERT_TRUE(q().data_write(w));
        advance(kTicksPerWord);
        take_reply();
    }
    void words(std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) word(w);
    }
    // The I/O ASIC queues FIFO words and then tells the board how many it holds.
    void fifo_words(uint16_t first, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const uint16_t w = (uint16_t)(first + 7 * i);
            h.fifo.push_back(w);
            q().fifo_event(0, w);
        }
        ASSERT_TRUE(q().fifo_notify((uint32_t)h.fifo.size(), 512));
    }
    // Host calls that move no board time, until every waiting block has left.
    void drain() {
        for (int i = 0; i < 2000000 && q().pending_blocks() > 0; ++i) {
            ASSERT_TRUE(q().advance_bus_ticks(0));
            std::this_thread::yield();
        }
        ASSERT_EQ(q().pending_blocks(), 0u);
    }
};

// Commands, both download stages (mailbox and FIFO, one transfer finished by
// the FIFO watchdog), FIFO events, a reset pulse, the run-ahead switch and a
// checkpoint taken and later restored.
void host_script(Board& b) {
    b.advance(300000);
    b.words({0x001A, 0x0100, 0x0101, 0, 0x12, 0x34, 0x56, 0x78});   // stage 1: two program words
    b.advance(4000);
    b.take_reply();
    b.advance(4000);
    b.take_reply();
    b.words({0x002A, kMusicCall, 0x8040, 0x0001, kNarratorCall, 0x8040, 0x0001, 0x55AB, 0x0340});
    b.words({0x55D1, 0x0000, 0x1000, 0x0000, 0x112B});             // stage 2: 300 DRAM words
    b.fifo_words(0x100, 100);
    b.advance(3000);
    b.fifo_words(0x500, 200);
    b.h.fifo.clear();
    b.advance(4000);
    b.take_reply();
    b.q().fifo_event(1, 1);
    b.q().fifo_event(2, 1);
    b.q().fifo_event(2, 0);
    ASSERT_TRUE(b.q().fifo_notify(0, 512));
    b.words({0x55D0, 0x0000, 0x2000, 0x0000, 0x2013});             // 20 words, the first 10 taken by the watchdog
    b.fifo_words(0x900, 10);
    b.advance(120000);
    b.h.fifo.clear();
    b.fifo_words(0xA00, 10);
    b.h.fifo.clear();
    b.advance(4000);
    b.take_reply();
    // Both transfers are complete and stored.
    ASSERT_EQ(b.q().transfer().state, 0u);
    ASSERT_EQ(b.q().dram()[0x1000], 0x100);
    ASSERT_EQ(b.q().dram()[0x112B], (uint16_t)(0x500 + 7 * 199));
    ASSERT_EQ(b.q().dram()[0x2000], 0x900);
    ASSERT_EQ(b.q().dram()[0x2013], (uint16_t)(0xA00 + 7 * 9));
    b.words({kNarratorCall, 0x8040, 0x0002, 0x55B3, 0x0777});
    b.q().set_run_ahead(true);
    b.advance(kBlockTicks);
    b.words({kMusicCall, 0x8040, 0x0003});
    std::vector<uint8_t> image;
    {
        StateArchive save = StateArchive::saving(image);
        b.q().state(save);
    }
    b.words({kNarratorCall, 0x8040, 0x0004});
    b.advance(kBlockTicks);
    b.drain();
    {
        StateArchive load = StateArchive::loading(image);
        b.q().state(load);
        load.finish();
    }
    b.words({kMusicCall, 0x8040, 0x0005});
    ASSERT_TRUE(b.q().reset_line(true));
    b.advance(5000);
    ASSERT_TRUE(b.q().reset_line(false));
    b.advance(kBlockTicks);
    b.words({0x002A, kNarratorCall, 0x8040, 0x0006, kMusicCall, 0x8040, 0x0007});
    b.advance(3 * kBlockTicks);
    b.drain();
}

// Sets the stem mode for one scope.
struct StemMode {
    bool before;
    explicit StemMode(bool verify) : before(qsn_stem_options.verify) { qsn_stem_options.verify = verify; }
    ~StemMode() { qsn_stem_options.verify = before; }
};

class StemWorkers : public ::testing::Test {
protected:
    void SetUp() override { set_routes(); }
    void TearDown() override { qsn_stem_routes.valid = false; }
};

// Every "clone check" line of a verify run reports identical images.
void expect_exact_clones(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    unsigned checks = 0;
    while (std::getline(lines, line)) {
        size_t a = 0, b = 0, c = 0;
        if (std::sscanf(line.c_str(), "QSN stems: clone check: %zu / %zu bytes, first difference at %zu", &a, &b,
                        &c) != 3)
            continue;
        ++checks;
        EXPECT_EQ(a, b) << line;
        EXPECT_EQ(c, a) << line;
    }
    EXPECT_GT(checks, 0u);
}

TEST_F(StemWorkers, WorkerStemsAreByteIdenticalToVerifyMode) {
    const std::vector<StemRole> roles = {StemRole::music, StemRole::voice, StemRole::rest};
    Board plain(echo_rom());
    host_script(plain);

    Board verified(echo_rom());
    {
        StemMode mode(true);
        verified.q().set_stem_roles(roles);
        testing::internal::CaptureStderr();
        host_script(verified);
        const std::string err = testing::internal::GetCapturedStderr();
        expect_exact_clones(err);
        EXPECT_EQ(err.find("QSN stems off"), std::string::npos) << err;
    }
    Board threaded(echo_rom());
    {
        StemMode mode(false);
        threaded.q().set_stem_roles(roles);
        host_script(threaded);
        EXPECT_EQ(threaded.q().stem_count(), 3u);
        EXPECT_EQ(threaded.q().stem_shadow(0), nullptr) << "worker boards belong to their threads";
    }
    EXPECT_EQ(threaded.q().stems_off_count(), 0u);
    EXPECT_FALSE(threaded.q().failed());
    ASSERT_EQ(threaded.out.size(), verified.out.size());
    for (size_t i = 0; i < verified.out.size(); ++i) ASSERT_EQ(threaded.out[i], verified.out[i]) << "block " << i;
    EXPECT_EQ(threaded.q().stem_blocks_delivered(), verified.q().stem_blocks_delivered());
    EXPECT_EQ(threaded.primaries(), plain.primaries()) << "stems leave the primary's output alone";

    // The script reaches the filters: the music and voice stems mute each
    // other's calls, the rest stem both (0x0140 on the right channel).
    bool muted[3] = {};
    for (const Output& o : verified.out) {
        ASSERT_TRUE(o.with_stems);
        ASSERT_EQ(o.stems.size(), 3u);
        for (size_t s = 0; s < 3; ++s)
            for (size_t k = 1; k < o.stems[s].size(); k += 2)
                if (o.stems[s][k] == (int16_t)kMuted && o.primary[k] == (int16_t)0x8040) muted[s] = true;
    }
    EXPECT_TRUE(muted[0]);
    EXPECT_TRUE(muted[1]);
    EXPECT_TRUE(muted[2]);
}

// A short script whose muted words reach the shadows after the second stage.
void stem_words(Board& b) {
    b.advance(300000);
    b.words({0x002A, kMusicCall, 0x8040, 0x0001, kNarratorCall, 0x8040, 0x0001});
}

TEST_F(StemWorkers, AThrowingWorkerDropsTheStemsAndThePrimaryPlaysOn) {
    // Long enough for 13 waiting blocks, after which the run thread waits.
    const uint64_t tail = 16 * kBlockTicks;
    Board plain(faulting_rom());
    stem_words(plain);
    plain.advance(tail);

    StemMode mode(false);
    Board b(faulting_rom());
    b.q().set_stem_roles({StemRole::music, StemRole::voice});
    testing::internal::CaptureStderr();
    stem_words(b);
    b.advance(tail);
    const std::string err = testing::internal::GetCapturedStderr();
    // The voice shadow gets the muted music argument first and faults.
    const size_t error = err.find("QSN stems: shadow error: QSN2: ADSP ");
    ASSERT_NE(error, std::string::npos) << err;
    EXPECT_NE(err.find("Reading from an invalid register!", error), std::string::npos) << err;
    EXPECT_EQ(err.find("shadow error"), err.rfind("shadow error")) << "only the voice shadow failed";
    EXPECT_NE(err.find("QSN stems off: a shadow board failed; music/voice stems disabled\n"), std::string::npos);
    EXPECT_FALSE(b.q().failed());
    EXPECT_FALSE(b.q().stems_active());
    EXPECT_EQ(b.q().stem_count(), 0u);
    EXPECT_EQ(b.q().stems_off_count(), 1u);
    EXPECT_EQ(b.primaries(), plain.primaries());
    EXPECT_TRUE(b.out.back().with_stems == false);
}

TEST_F(StemWorkers, AWorkerThatLosesLockStepIsDroppedInsteadOfWaitedFor) {
    const uint64_t tail = 16 * kBlockTicks;
    Board plain(diverging_rom());
    stem_words(plain);
    plain.advance(tail);

    StemMode mode(false);
    Board b(diverging_rom());
    b.q().set_stem_roles({StemRole::voice});
    testing::internal::CaptureStderr();
    stem_words(b);
    b.advance(tail);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QSN stems: shadow block missing after the shadow caught up (13 primary blocks waiting)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("QSN stems off: a shadow board failed; music/voice stems disabled\n"), std::string::npos);
    EXPECT_FALSE(b.q().stems_active());
    EXPECT_EQ(b.q().stems_off_count(), 1u);
    EXPECT_EQ(b.primaries(), plain.primaries());
}

TEST_F(StemWorkers, VerifyModeReportsAMissingShadowBlock) {
    Board plain(diverging_rom());
    stem_words(plain);
    plain.advance(2 * kBlockTicks);

    StemMode mode(true);
    Board b(diverging_rom());
    b.q().set_stem_roles({StemRole::voice});
    testing::internal::CaptureStderr();
    stem_words(b);
    b.advance(2 * kBlockTicks);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t head = err.find("QSN stems: shadow block missing or of another size (primary block 128 samples, 1 "
                                 "queued, cycles ");
    ASSERT_NE(head, std::string::npos) << err;
    const std::vector<std::string> lines = {"\n  shadow 0: 0 blocks queued, first 0 samples, cycles ",
                                            "\n  primary: pc ", "\n  shadow: pc ", "\n  journal[0] kind ",
                                            "QSN stems off: a shadow board failed; music/voice stems disabled\n"};
    size_t at = head;
    for (const std::string& l : lines) {
        const size_t next = err.find(l, at);
        ASSERT_NE(next, std::string::npos) << "missing, in order: " << l << "\n" << err;
        at = next;
    }
    EXPECT_EQ(err.find("verify call 13:"), std::string::npos) << "at most 12 verify reports";
    EXPECT_NE(err.find("  verify call 12: primary pc "), std::string::npos);
    EXPECT_EQ(b.q().stems_off_count(), 1u);
    EXPECT_EQ(b.primaries(), plain.primaries());
}

TEST_F(StemWorkers, RolesChangeFromAnotherThreadWhileTheBoardRuns) {
    StemMode mode(false);
    Board b(echo_rom());
    b.q().set_stem_roles({StemRole::music});
    constexpr unsigned kChanges = 30;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        const std::vector<std::vector<StemRole>> sets = {
            {StemRole::music, StemRole::voice}, {}, {StemRole::voice}, {StemRole::rest, StemRole::music, StemRole::voice}};
        for (unsigned i = 0; i < kChanges; ++i) {
            b.q().set_stem_roles(sets[i % sets.size()]);
            // The stem state, as the boundary reads it for the exit report.
            EXPECT_LE(b.q().stem_count(), 3u);
            EXPECT_EQ(b.q().stems_off_count(), 0u);
            EXPECT_GE(b.q().shadow_seconds() + (double)b.q().stem_blocks_delivered() +
                          (double)b.q().max_fifo_overflow(),
                      0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    stem_words(b);
    // Well below the start limit of 4,000,000 DSP cycles (25,000,000 ticks).
    constexpr uint64_t kChunk = 25000;   // whole steps of Board::advance
    uint64_t ticks = 0;
    while ((!done.load() || ticks < 4 * kBlockTicks) && ticks < 80 * kBlockTicks) {
        b.advance(kChunk);
        ticks += kChunk;
    }
    changer.join();
    b.q().set_stem_roles({StemRole::music, StemRole::voice});
    b.advance(1000);
    EXPECT_EQ(b.q().stem_count(), 2u);
    b.drain();
    EXPECT_FALSE(b.q().failed());
    EXPECT_EQ(b.q().stems_off_count(), 0u) << "a change of roles is no lock-step loss";
    for (const Output& o : b.out)
        for (const auto& s : o.stems) EXPECT_EQ(s.size(), o.primary.size());

    Board plain(echo_rom());
    stem_words(plain);
    plain.advance(ticks + 1000);
    EXPECT_EQ(b.primaries(), plain.primaries());
}

TEST_F(StemWorkers, StemsStartAgainAfterARestoreOfARunningBoard) {
    StemMode mode(false);
    Board b(echo_rom());
    b.advance(26000000);   // past 4,000,000 DSP cycles
    std::vector<uint8_t> image;
    {
        StateArchive save = StateArchive::saving(image);
        b.q().state(save);
    }
    b.q().set_stem_roles({StemRole::music});
    testing::internal::CaptureStderr();
    b.advance(1000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QSN stems: not started, the sound board is already running"), std::string::npos) << err;
    EXPECT_FALSE(b.q().stems_active());

    // A fast boot restores such a board; the stems are cloned from it.
    Board restored(echo_rom());
    restored.q().set_stem_roles({StemRole::music});
    {
        StateArchive load = StateArchive::loading(image);
        restored.q().state(load);
        load.finish();
    }
    restored.words({kMusicCall, 0x8040, 0x0001});
    restored.advance(2 * kBlockTicks);
    EXPECT_TRUE(restored.q().stems_active());
    EXPECT_EQ(restored.q().stem_count(), 1u);
    restored.drain();
    EXPECT_GT(restored.q().stem_blocks_delivered(), 0u);

    // The limit counts again from the restore.
    restored.advance(26000000);
    restored.q().set_stem_roles({StemRole::voice});
    testing::internal::CaptureStderr();
    restored.advance(1000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("QSN stems: not started"), std::string::npos) << err;
    EXPECT_FALSE(restored.q().stems_active());
}

}  // namespace
}  // namespace qel
