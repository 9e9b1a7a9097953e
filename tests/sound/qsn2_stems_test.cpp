// Music and voice stems: a primary board with shadow boards over a scripted
// host stream, against the same stream on a board without stems.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/sound/qsn_stem_routes.h"
#include "runtime/state/state_archive.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using qsn_test::Host;

// Call numbers index the route bitmaps, 64 calls to a word: 0x010 is bit 16 of word 0 and 0x020 is
// bit 32 of word 0. The two must differ, because each stem is expected to mute one and keep the
// other.
constexpr uint16_t kMusicCall = 0x010;
constexpr uint16_t kNarratorCall = 0x020;
// At 25 bus ticks to 4 DSP cycles, 2000 ticks are 2000 * 4 / 25 = 320 cycles.
constexpr uint64_t kTicksPerWord = 2000;   // 320 DSP cycles: the DSP takes and answers each word

// Rewrites the global routing tables from zero, so bits left by an earlier test cannot route a
// call here. One call is marked as music and one as narrator; no call is marked as player voice.
// The valid flag goes up last, once the tables are filled.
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

// One call of the stem sink, kept as copies. Sample vectors hold two values per frame, and stems
// stand in the order in which the roles were given to the board.
struct Delivery {
    std::vector<int16_t> primary;
    std::vector<std::vector<int16_t>> stems;
    uint32_t num, den;
};

// Records what leaves a board through its stem sink.
struct StemRecorder {
    std::vector<Delivery> deliveries;
    void bind(Qsn2& q) {
        // The sink receives bare pointers, so the samples are copied out before it returns. The
        // lambda keeps the recorder's address, so the recorder must stay in place while its board
        // can still deliver blocks.
        q.set_stem_sink([this](const int16_t* primary, const int16_t* const* stems, unsigned count, uint64_t frames,
                               uint32_t num, uint32_t den) {
            Delivery d{std::vector<int16_t>(primary, primary + frames * 2), {}, num, den};
            for (unsigned i = 0; i < count; ++i) d.stems.emplace_back(stems[i], stems[i] + frames * 2);
            deliveries.push_back(std::move(d));
        });
    }
};

// Advances in steps of 1000 ticks, 160 whole DSP cycles each. A time that is no multiple of 1000
// is rounded up: 2500 ticks run as 3000. Stops at the first step the board refuses.
bool advance(Host& h, uint64_t ticks) {
    for (uint64_t done = 0; done < ticks; done += 1000)
        if (!h.board->advance_bus_ticks(1000)) return false;
    return true;
}

// One host word, then time for the DSP to take it and answer; the host reads
// and acknowledges the answer.
void word(Host& h, uint16_t w) {
    // The order matters: the DSP needs board time to take the word before a reply can be read, and
    // the acknowledge ends the exchange before the next word is sent.
    ASSERT_TRUE(h.board->data_write(w));
    ASSERT_TRUE(advance(h, kTicksPerWord));
    uint16_t reply = 0;
    ASSERT_TRUE(h.board->data_read(reply));
    ASSERT_TRUE(h.board->acknowledge());
}

// A step of the scripted stream, with a check after each host word.
using Check = std::function<void(Host&, size_t step)>;

void script(Host& h, const Check& check = nullptr) {
    // The first word begins the second download stage. Then come two commands of three words, so
    // the check sees step 1 after the music call number, step 3 after the end of the music
    // command, and steps 4 to 6 for the narrator command.
    const std::vector<uint16_t> words = {0x002A, kMusicCall, 0x8040, 0x0001, kNarratorCall, 0x8040, 0x0001};
    ASSERT_TRUE(advance(h, 300000));   // a block or so before the second download stage begins
    for (size_t k = 0; k < words.size(); ++k) {
        word(h, words[k]);
        if (check) check(h, k);
    }
    // Leaves time for further blocks after the last word, so that sound made by the commands and
    // any switch between sinks show up in the recorded output.
    ASSERT_TRUE(advance(h, 800000));
}

// The reference PCM: the same script on a board with no roles and no stem sink. Only samples are
// kept, so comparisons cover content, order and number of blocks, but not the cycle at which each
// one came.
std::vector<std::vector<int16_t>> plain_blocks() {
    Host plain;
    script(plain);
    std::vector<std::vector<int16_t>> out;
    for (auto& b : plain.blocks) out.push_back(b.samples);
    return out;
}

bool silent(const std::vector<int16_t>& s) {
    for (int16_t v : s)
        if (v != 0) return false;
    return true;
}

// These cases look into the shadow boards, so their stems run in verify
// mode, on the calling thread.
class Stems : public ::testing::Test {
protected:
    void SetUp() override {
        // Routes and the verify option are globals shared by all tests in the process. They are
        // set before a test builds its board, and TearDown withdraws the routes and puts back the
        // earlier verify value.
        set_routes();
        verify_before_ = qsn_stem_options.verify;
        qsn_stem_options.verify = true;
    }
    void TearDown() override {
        qsn_stem_routes.valid = false;
        qsn_stem_options.verify = verify_before_;
    }
    bool verify_before_ = false;
};

TEST_F(Stems, NoRolesKeepsTheBoardPlain) {
    Host h;
    StemRecorder rec;
    // The sink is bound although no role is set: a sink alone must not start stems or draw blocks
    // away from the PCM sink.
    rec.bind(*h.board);
    script(h);
    EXPECT_FALSE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 0u);
    EXPECT_TRUE(rec.deliveries.empty());
    EXPECT_GE(h.blocks.size(), 5u);
}

TEST_F(Stems, ShadowBlocksArriveWithEveryPrimaryBlockAndThePrimaryIsUnchanged) {
    const auto plain = plain_blocks();
    Host h;
    StemRecorder rec;
    rec.bind(*h.board);
    h.board->set_stem_roles({StemRole::music, StemRole::voice});
    script(h);
    ASSERT_TRUE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 2u);
    EXPECT_TRUE(h.blocks.empty()) << "with a stem sink no block goes to the PCM sink";
    // Equal counts come first, since the loop below uses one index for both lists.
    ASSERT_EQ(rec.deliveries.size(), plain.size());
    EXPECT_EQ(h.board->stem_blocks_delivered(), plain.size());
    EXPECT_EQ(h.board->pending_blocks(), 0u);
    bool saw_silence = false, saw_sound = false;
    for (size_t i = 0; i < plain.size(); ++i) {
        const Delivery& d = rec.deliveries[i];
        ASSERT_EQ(d.primary, plain[i]) << "block " << i;
        EXPECT_EQ(d.num, Qsn2::kDspHz);
        EXPECT_EQ(d.den, 512u);
        ASSERT_EQ(d.stems.size(), 2u);
        for (const auto& s : d.stems) {
            ASSERT_EQ(s.size(), d.primary.size());
            // The stems are silent until the second download stage begins,
            // then this sound program plays the same in every stem.
            if (silent(s)) saw_silence = true;
            else {
                EXPECT_EQ(s, d.primary) << "block " << i;
                saw_sound = true;
            }
        }
    }
    EXPECT_TRUE(saw_silence);
    EXPECT_TRUE(saw_sound);
    // The two flags above do not tell the order. The first and last deliveries do: silence at the
    // start, sound at the end.
    EXPECT_TRUE(silent(rec.deliveries.front().stems[0]));
    EXPECT_FALSE(silent(rec.deliveries.back().stems[1]));
}

TEST_F(Stems, EachShadowGetsTheHostStreamThroughItsFilter) {
    Host h;
    StemRecorder rec;
    rec.bind(*h.board);
    h.board->set_stem_roles({StemRole::music, StemRole::voice});
    std::vector<uint16_t> primary, music, voice;
    script(h, [&](Host& host, size_t) {
        ASSERT_NE(host.board->stem_shadow(1), nullptr);
        // The latch still holds the last word after the reply has been read, so one look after
        // each step collects the stream as that board received it, after any filtering.
        primary.push_back(host.board->input_latch());
        music.push_back(host.board->stem_shadow(0)->input_latch());
        voice.push_back(host.board->stem_shadow(1)->input_latch());
    });
    const std::vector<uint16_t> sent = {0x002A, kMusicCall, 0x8040, 0x0001, kNarratorCall, 0x8040, 0x0001};
    EXPECT_EQ(primary, sent);
    // The music stem mutes the narrator call, the voice stem the music call.
    EXPECT_EQ(music, (std::vector<uint16_t>{0x002A, kMusicCall, 0x8040, 0x0001, kNarratorCall, 0x0140, 0x0001}));
    // Muting swaps only the word after the call number, 0x8040 for 0x0140. No word is dropped,
    // which keeps the number of writes, replies and acknowledges equal on all three boards, as the
    // counters below confirm.
    EXPECT_EQ(voice, (std::vector<uint16_t>{0x002A, kMusicCall, 0x0140, 0x0001, kNarratorCall, 0x8040, 0x0001}));
    for (size_t i = 0; i < 2; ++i) {
        const Qsn2& s = *h.board->stem_shadow(i);
        EXPECT_TRUE(s.is_shadow());
        EXPECT_FALSE(s.failed());
        EXPECT_EQ(s.stats().data_writes, h.board->stats().data_writes);
        EXPECT_EQ(s.stats().data_reads, h.board->stats().data_reads);
        EXPECT_EQ(s.stats().acks, h.board->stats().acks);
        EXPECT_EQ(s.stats().input_reads, h.board->stats().input_reads);
        EXPECT_EQ(s.cycles(), h.board->cycles());
    }
}

TEST_F(Stems, AShadowExceptionEndsTheStemsAndThePrimaryPlaysOn) {
    const auto plain = plain_blocks();
    Host h;
    StemRecorder rec;
    rec.bind(*h.board);
    h.board->set_stem_roles({StemRole::music, StemRole::voice});
    // The messages are printed while the script runs, so capture has to start before it.
    testing::internal::CaptureStderr();
    script(h, [&](Host& host, size_t step) {
        if (step == 1) {
            // The voice shadow's DSP faults at its next instruction.
            ASSERT_NE(host.board->stem_shadow(1), nullptr);
            // The trace hook runs as the DSP steps, so the throw comes while the board advances
            // for the next word, not inside this check.
            host.board->stem_shadow(1)->dsp().trace = [](const Adsp2104&, unsigned) {
                throw std::runtime_error("ADSP test fault");
            };
        }
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the faulting shadow failed; the stem set ends with the reason.
    EXPECT_NE(err.find("QSN stems: shadow error: QSN2: ADSP test fault\n"), std::string::npos) << err;
    // The first and last match are at the same place, so the message was printed exactly once.
    EXPECT_EQ(err.find("shadow error"), err.rfind("shadow error")) << err;
    EXPECT_NE(err.find("QSN stems off: a shadow board failed; music/voice stems disabled\n"), std::string::npos);
    EXPECT_FALSE(h.board->failed());
    EXPECT_FALSE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 0u);
    EXPECT_EQ(h.board->stems_off_count(), 1u);
    // Every primary block is there once, in order: first with stems, then
    // alone through the PCM sink.
    std::vector<std::vector<int16_t>> got;
    for (auto& d : rec.deliveries) got.push_back(d.primary);
    for (auto& b : h.blocks) got.push_back(b.samples);
    EXPECT_FALSE(h.blocks.empty());
    EXPECT_EQ(got, plain);
}

TEST_F(Stems, StoppingTheStemsRestoresThePlainBoard) {
    const auto plain = plain_blocks();
    Host h;
    StemRecorder rec;
    rec.bind(*h.board);
    h.board->set_stem_roles({StemRole::music, StemRole::voice});
    script(h, [&](Host& host, size_t step) {
        // Stops between the two commands: the music command has run with stems, and the narrator
        // command reaches the primary alone.
        if (step == 3) host.board->set_stem_roles({});
    });
    EXPECT_FALSE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 0u);
    EXPECT_EQ(h.board->stems_off_count(), 0u) << "a requested stop is no lock-step loss";
    EXPECT_EQ(h.board->stem_shadow(0), nullptr);
    // Stem deliveries followed by PCM blocks must equal the plain run, so a block lost, doubled or
    // reordered at the switch would show.
    std::vector<std::vector<int16_t>> got;
    for (auto& d : rec.deliveries) got.push_back(d.primary);
    for (auto& b : h.blocks) got.push_back(b.samples);
    EXPECT_FALSE(rec.deliveries.empty());
    EXPECT_FALSE(h.blocks.empty());
    EXPECT_EQ(got, plain);
}

TEST_F(Stems, WithoutAStemSinkThePrimaryBlocksGoToThePcmSink) {
    const auto plain = plain_blocks();
    Host h;
    h.board->set_stem_roles({StemRole::music});
    script(h);
    EXPECT_TRUE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 1u);
    std::vector<std::vector<int16_t>> got;
    for (auto& b : h.blocks) got.push_back(b.samples);
    EXPECT_EQ(got, plain);
    // Blocks count as delivered with stems even when no stem sink takes them.
    EXPECT_EQ(h.board->stem_blocks_delivered(), plain.size());
}

TEST_F(Stems, ARunningBoardRefusesToStartStems) {
    Host h;
    // Past 4,000,000 DSP cycles (25,000,000 bus ticks).
    ASSERT_TRUE(h.board->advance_bus_ticks(25000025));
    // 25,000,025 ticks give 4,000,004 cycles. An even 25,000,000 would give exactly 4,000,000 and
    // fail this strict comparison.
    ASSERT_GT(h.board->cycles(), 4000000u);
    // Drops the blocks from the long run, so the last check proves that the board still plays
    // after the refusal.
    h.blocks.clear();
    h.board->set_stem_roles({StemRole::music});
    ASSERT_TRUE(advance(h, 300000));
    EXPECT_FALSE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 0u);
    EXPECT_FALSE(h.blocks.empty());
}

TEST_F(Stems, ASinkExceptionFailsThePrimary) {
    Host h;
    h.board->set_stem_roles({StemRole::music});
    h.board->set_stem_sink([](const int16_t*, const int16_t* const*, unsigned, uint64_t, uint32_t, uint32_t) {
        throw std::runtime_error("sink gone");
    });
    bool ok = true;
    // Allows up to 400,000 ticks for the first block to reach the sink, and stops at the first
    // failed advance. The exception does not escape to the caller: it becomes a false return and
    // an error text with the board's prefix.
    for (int i = 0; i < 400 && ok; ++i) ok = h.board->advance_bus_ticks(1000);
    EXPECT_FALSE(ok);
    EXPECT_EQ(h.board->last_error(), "QSN2: sink gone");
}

TEST_F(Stems, ACheckpointLoadRebuildsTheShadowsFromTheRestoredState) {
    Host h;
    StemRecorder rec;
    rec.bind(*h.board);
    h.board->set_stem_roles({StemRole::music, StemRole::voice});
    ASSERT_TRUE(advance(h, 300000));
    ASSERT_TRUE(h.board->stems_active());
    std::vector<uint8_t> image;
    StateArchive out = StateArchive::saving(image);
    h.board->state(out);
    // Moves on past the checkpoint, so the load really takes the board back in time while stems
    // are running.
    ASSERT_TRUE(advance(h, 300000));
    StateArchive in = StateArchive::loading(image);
    h.board->state(in);
    in.finish();
    // Loading drops the shadows at once but keeps the roles. The next advance builds them again,
    // without a new call to set the roles, and this does not count as a loss of the stems.
    EXPECT_FALSE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 0u);
    ASSERT_TRUE(advance(h, 300000));
    EXPECT_TRUE(h.board->stems_active());
    EXPECT_EQ(h.board->stem_count(), 2u);
    EXPECT_EQ(h.board->stems_off_count(), 0u);
    ASSERT_NE(h.board->stem_shadow(0), nullptr);
    // Equal cycle counts show that the new shadow runs in step with the restored primary instead
    // of starting from zero.
    EXPECT_EQ(h.board->stem_shadow(0)->cycles(), h.board->cycles());
}

}  // namespace
}  // namespace qel
