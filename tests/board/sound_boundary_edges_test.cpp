// Edge cases of the sound board's boundary: a second ROM attach, the program
// copy, a guard that fails because the sound board failed, stem-only hosts in
// worker mode, and the stem state read while an attach replaces the board.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/scheduler.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

struct Received {
    uint64_t pcm_blocks = 0, stem_blocks = 0;
};

void on_pcm(const int16_t*, uint64_t, uint32_t, uint32_t, void* user) { ++static_cast<Received*>(user)->pcm_blocks; }

void on_stems(const int16_t*, const int16_t* const*, uint32_t, uint64_t, uint32_t, uint32_t, void* user) {
    ++static_cast<Received*>(user)->stem_blocks;
}

template <class F>
std::string runtime_failure(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class SoundBoundaryEdges : public ::testing::Test {
protected:
    SoundBoundaryEdges() : saved_options(qsn_stem_options) {
        qel_hardware_reset();
        rom = qsn_test::synthetic_rom();
    }
    // A destructor must not throw; a test that expects the teardown calls to
    // succeed makes them itself.
    ~SoundBoundaryEdges() override {
        qsn_stem_options = saved_options;
        qel_hardware_set_qsn_stems(nullptr, 0);
        qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
        try {
            qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
            qel_hardware_set_qsn_instruction_callback(nullptr, nullptr);
        } catch (const std::exception&) {
        }
        qel_hardware_detach_qsn();
    }
    Qsn2* sound() { return board::the_board().qsn.get(); }
    // What the callbacks received; a member, as the teardown's catch-up may
    // still deliver blocks.
    Received got;
    void attach() { ASSERT_TRUE(qel_hardware_attach_qsn_rom(rom.data(), rom.size())) << qel_hardware_last_error(); }
    void run_ticks(uint64_t ticks) {
        for (uint64_t done = 0; done < ticks; done += 1000)
            ASSERT_TRUE(qel_hardware_advance_checked(1000)) << qel_hardware_last_error();
    }
    // The board I/O's sound reset line, as the game drives it.
    static void sound_reset_line(bool asserted) {
        MarloIo& io = board::the_board().marlo_io;
        ASSERT_TRUE(io.write_cs(5, 3, 1, 1));   // board control writes enabled
        ASSERT_TRUE(io.write_cs(2, 0, 1, asserted ? 0 : 1));
        ASSERT_EQ(io.reset_level(MarloResetLine::sound), asserted);
    }
    // Worker-mode stems for a host that bound only the stem callback, run
    // until stem blocks arrived and a primary block waits for its workers.
    void start_stem_only_host(Received& got) {
        qsn_stem_options.verify = false;
        const uint8_t roles[] = {1, 2};
        qel_hardware_set_qsn_stems(roles, 2);
        attach();
        qel_hardware_set_qsn_stem_callback(&on_stems, &got);
        for (int slice = 0; slice < 40000; ++slice) {
            ASSERT_TRUE(qel_hardware_advance_checked(1000)) << qel_hardware_last_error();
            if (got.stem_blocks > 0 && sound()->pending_blocks() > 0) break;
        }
        ASSERT_GT(got.stem_blocks, 0u);
        ASSERT_GT(sound()->pending_blocks(), 0u) << "no primary block ever waited for the workers";
        ASSERT_TRUE(sound()->stems_active());
    }

    QsnStemOptions saved_options;
    std::vector<uint8_t> rom;
};

TEST_F(SoundBoundaryEdges, ASecondAttachRestartsTimeAndTakesTheResetLine) {
    attach();
    qel_hardware_set_qsn_pcm_callback(&on_pcm, &got);
    run_ticks(1000000);
    const Qsn2* first = sound();
    ASSERT_GT(first->cycles(), 0u);
    ASSERT_FALSE(first->reset_held());

    sound_reset_line(true);
    EXPECT_TRUE(sound()->reset_held());
    attach();
    EXPECT_NE(sound(), first);
    EXPECT_EQ(sound()->cycles(), 0u);
    EXPECT_TRUE(sound()->reset_held()) << "attached while the line is asserted";
    sound_reset_line(false);
    EXPECT_FALSE(sound()->reset_held());
    attach();
    EXPECT_FALSE(sound()->reset_held());
    EXPECT_STREQ(qel_hardware_last_error(), "");
}

TEST_F(SoundBoundaryEdges, ProgramCopyFollowsTheFetchRuleAndRefusesWithoutTouchingTheWords) {
    attach();
    std::vector<uint32_t> words(16384, 0x5A5A5A5A);
    EXPECT_FALSE(qel_hardware_copy_qsn_program(words.data(), 16383));
    EXPECT_STREQ(qel_hardware_last_error(), "DSP program destination must contain exactly 16384 words");
    EXPECT_EQ(words, std::vector<uint32_t>(16384, 0x5A5A5A5A)) << "a refused copy writes nothing";
    EXPECT_FALSE(qel_hardware_copy_qsn_program(nullptr, 16384));
    EXPECT_STREQ(qel_hardware_last_error(), "DSP program destination must contain exactly 16384 words");

    ASSERT_TRUE(qel_hardware_copy_qsn_program(words.data(), words.size()));
    EXPECT_STREQ(qel_hardware_last_error(), "");
    for (uint32_t a = 0; a < 0x200; ++a) ASSERT_EQ(words[a], sound()->program_word(a)) << a;
    for (uint32_t a = 0x200; a < 16384; ++a) ASSERT_EQ(words[a], 0xFFFFFFFFu) << a << ": board RAM is off";

    // Board RAM on and one program word downloaded at 0x0800.
    Qsn2& q = *sound();
    q.write_data(0x480, 0x0800);
    for (uint16_t w : {0x001A, 0x0800, 0x0800, 0x0000, 0x1234, 0x0056}) ASSERT_TRUE(q.data_write(w));
    ASSERT_TRUE(qel_hardware_copy_qsn_program(words.data(), words.size()));
    EXPECT_EQ(words[0x7FF], 0xFFFFFFFFu);
    EXPECT_EQ(words[0x800], 0x123456u);
}

// A sound board that failed also fails the guard's catch-up while board time
// is deferred; the boundary then refuses, and detaching is the way out.
TEST_F(SoundBoundaryEdges, AFailedGuardRefusesAndDetachStillRemovesTheBoard) {
    attach();
    qel_hardware_set_qsn_pcm_callback(&on_pcm, &got);
    for (int i = 0; i < 1000 && board_scheduler().deferred_ticks == 0; ++i)
        ASSERT_TRUE(qel_hardware_advance_checked(1));
    ASSERT_NE(board_scheduler().deferred_ticks, 0u) << "quiet board time is deferred";
    Qsn2* failed = sound();
    failed->fail("stopped by the test");
    const std::string text = "QSN2: stopped by the test";

    EXPECT_FALSE(qel_hardware_attach_qsn_rom(rom.data(), rom.size()));
    EXPECT_EQ(sound(), failed) << "a refused attach changes nothing";
    EXPECT_EQ(qel_hardware_last_error(), text);
    EXPECT_EQ(runtime_failure([] { qel_hardware_set_qsn_pcm_callback(nullptr, nullptr); }), text);
    EXPECT_EQ(board::the_board().pcm, &on_pcm) << "a refused bind stores nothing";
    EXPECT_EQ(runtime_failure([] { qel_hardware_set_qsn_instruction_callback([](uint32_t, uint32_t, void*) {}, nullptr); }),
              text);
    EXPECT_EQ(board::the_board().qsn_instruction, nullptr);
    std::vector<uint32_t> words(16384, 7);
    EXPECT_FALSE(qel_hardware_copy_qsn_program(words.data(), words.size()));
    EXPECT_EQ(words, std::vector<uint32_t>(16384, 7));

    EXPECT_NO_THROW(qel_hardware_detach_qsn());
    EXPECT_EQ(sound(), nullptr);
    attach();
    EXPECT_FALSE(sound()->failed());
    EXPECT_TRUE(qel_hardware_advance_checked(1000)) << qel_hardware_last_error();
}

// Regression: stopping the stems of a host that bound only the stem callback
// handed the blocks still waiting for the workers to the missing PCM
// callback, which failed the board inside the next boundary call's catch-up;
// that call then threw, and from a host's teardown (a destructor) it ended
// the process.
TEST_F(SoundBoundaryEdges, TheTeardownOfAStemOnlyHostNeverThrows) {
    start_stem_only_host(got);
    qel_hardware_set_qsn_stems(nullptr, 0);
    qel_hardware_set_qsn_stem_callback(nullptr, nullptr);
    EXPECT_NO_THROW(qel_hardware_set_qsn_pcm_callback(nullptr, nullptr));
    EXPECT_TRUE(qel_hardware_advance_checked(0)) << qel_hardware_last_error();
    EXPECT_FALSE(sound()->failed()) << sound()->last_error();
    EXPECT_FALSE(sound()->stems_active());
    EXPECT_EQ(sound()->pending_blocks(), 0u);
    EXPECT_NO_THROW(qel_hardware_detach_qsn());
    EXPECT_EQ(sound(), nullptr);
}

// Without a PCM callback the stopped stems' waiting blocks have nowhere to go
// and are dropped; the next block then fails the board as any block without
// a sink does, reported through the advance and the last error.
TEST_F(SoundBoundaryEdges, AStemOnlyHostWhoseStemsStopGetsAReportedFailure) {
    start_stem_only_host(got);
    qel_hardware_set_qsn_stems(nullptr, 0);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << qel_hardware_last_error();
    EXPECT_FALSE(sound()->stems_active());
    EXPECT_EQ(sound()->pending_blocks(), 0u);
    EXPECT_FALSE(sound()->failed());

    bool ok = true;
    for (int slice = 0; slice < 10000 && ok; ++slice) ok = qel_hardware_advance_checked(1000);
    ASSERT_FALSE(ok) << "the next block found no sink";
    EXPECT_STREQ(qel_hardware_last_error(), "QSN2: real QSN stereo PCM is ready but no host audio sink is bound");
    EXPECT_FALSE(qel_hardware_advance_checked(1000)) << "the run stays stopped";
    EXPECT_NO_THROW(qel_hardware_set_qsn_stem_callback(nullptr, nullptr));
    EXPECT_NO_THROW(qel_hardware_detach_qsn());
    EXPECT_EQ(sound(), nullptr);
}

// The stem functions run on the host's threads without the guard; an attach
// or detach on the run thread must not free the board under them.
TEST_F(SoundBoundaryEdges, StemStateAndRolesAreSafeWhileAttachesReplaceTheBoard) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint32_t> largest{0};
    std::thread host([&] {
        const uint8_t roles[] = {1};
        while (!done.load()) {
            uint64_t blocks = 0, drops = 0, overflow = 0;
            double seconds = 0;
            const uint32_t n = qel_hardware_qsn_stem_state(&blocks, &drops, &seconds, &overflow);
            if (n > largest.load()) largest.store(n);
            qel_hardware_set_qsn_stems(roles, reads.fetch_add(1) % 2);
        }
    });
    for (int i = 0; i < 12; ++i) {
        attach();
        if (i % 3 == 2) qel_hardware_detach_qsn();
    }
    while (reads.load() < 100) std::this_thread::yield();
    done.store(true);
    host.join();
    EXPECT_LE(largest.load(), 1u) << "one role at most";
}

}  // namespace
}  // namespace qel
