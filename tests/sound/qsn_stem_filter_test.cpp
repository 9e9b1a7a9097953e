// Stem command filter: command streams through filters of every role, with
// the sound classes set directly in the process-wide routes.
#include "runtime/sound/qsn_stem_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/sound/qsn_stem_routes.h"

namespace qel {
namespace {

// Sound call numbers by class.
constexpr uint16_t M = 0x010;  // music
constexpr uint16_t N = 0x020;  // narrator
constexpr uint16_t P = 0x030;  // player voice
constexpr uint16_t R = 0x040;  // no class
// Takes one argument with a channel mask in the high byte and a level in the low byte. Muting sets
// only the level to 1, so 0x0140 becomes 0x0101.
constexpr uint16_t kVolume = 0x55AB;
// Takes one argument that is a level as a whole, so muting replaces the entire word: 0x7777
// becomes 0x0001.
constexpr uint16_t kStream = 0x55B3;

// Call n lives in word n / 64 at bit n % 64: 0x020 is bit 32 of word 0, and 0x0FFF is bit 63 of
// word 63, the last one. There is no range check, so n must stay below 4096.
void set_bit(std::atomic<uint64_t> (&set)[64], unsigned n) { set[n / 64].fetch_or(1ull << (n % 64)); }

// The routes are shared by the whole process, so all three sets are cleared before the known calls
// are added. The sets are the same for both values of valid, which means a case without valid
// routes tests the flag alone and not empty sets.
void set_routes(bool valid) {
    for (size_t w = 0; w < 64; ++w) {
        qsn_stem_routes.music[w] = 0;
        qsn_stem_routes.narrator[w] = 0;
        qsn_stem_routes.player_voice[w] = 0;
    }
    set_bit(qsn_stem_routes.music, M);
    set_bit(qsn_stem_routes.music, M + 1);
    set_bit(qsn_stem_routes.music, 0x0FFF);
    set_bit(qsn_stem_routes.narrator, N);
    set_bit(qsn_stem_routes.player_voice, P);
    qsn_stem_routes.valid = valid;
}

// One step of a stream: a host word while the board accepts commands ('f') or
// not ('i') with the word the board must receive, a DSP reply ('r') or a
// reset-line call ('x').
struct Op {
    char kind;
    uint16_t word;
    // Compared only for the kinds 'f' and 'i'; replies and resets return nothing to check and
    // carry 0.
    uint16_t expect;
};
Op F(uint16_t w) { return {'f', w, w}; }
// The two-argument form marks a word the filter has to change: w goes in and e must come out.
Op F(uint16_t w, uint16_t e) { return {'f', w, e}; }
Op Idle(uint16_t w) { return {'i', w, w}; }
Op Reply(uint16_t w) { return {'r', w, 0}; }
Op Reset() { return {'x', 0, 0}; }

// The filter is taken by reference and keeps its state, so a second run on it continues where the
// first stopped. A mismatch does not end the run; the message gives the step, counted from 0.
void run(QsnStemFilter& f, const std::vector<Op>& ops) {
    for (size_t k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        switch (op.kind) {
        case 'f':
        case 'i': {
            const uint16_t got = f.feed(op.word, op.kind == 'f');
            EXPECT_EQ(got, op.expect) << "step " << k << ": word 0x" << std::hex << op.word;
            break;
        }
        case 'r': f.reply(op.word); break;
        case 'x': f.reset(); break;
        }
    }
}

std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class StemFilter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { unsetenv("QEL_QSN_CMD_LOG"); }  // role-0 filters here write no log
    // Undoes whatever routes the previous test left, including a flag set to not valid.
    void SetUp() override { set_routes(true); }
};

struct StreamCase {
    const char* name;
    StemRole role;
    bool routes_valid;
    std::vector<Op> ops;
};

// Allows a number outside the named roles, such as 9, to test how the filter treats a role it does
// not know.
StemRole role(int r) { return static_cast<StemRole>(r); }

// Each round is a complete call of three words with no reply after it, so it adds one expected
// reply. The queue holds 32. After one music call and 31 of these, a reply still belongs to the
// music call and the music stem passes 0x0140. With 32 of these the music call's entry is dropped,
// the reply goes to a narrator call, and 0x0140 comes out as 0x0101.
std::vector<Op> calls_without_reply(uint16_t call, int n, uint16_t first_arg_out) {
    std::vector<Op> ops;
    for (int i = 0; i < n; ++i) ops = ops + std::vector<Op>{F(call), F(0x8040, first_arg_out), F(0)};
    return ops;
}

// A call is the call number and two arguments. Muting never removes a word: it only sets the high
// byte of the first argument to 1 and keeps the low byte, so 0x7F33 becomes 0x0133 and even level
// 0 in 0x00FF is raised to 0x01FF. Muted calls still wait for a reply like the others, which is
// how a stem learns which channels belong to somebody else.
TEST_F(StemFilter, CommandStreamsReachTheBoardAsEachRoleNeedsThem) {
    // A reply with a zero low byte answers the oldest waiting call, and its high byte is the mask
    // of channels that call received. After a narrator call answered by 0x0300, channels 0 and 1
    // are the voice stem's: 0x0140 and 0x0220 pass, 0x0440 becomes 0x0401, and 0x0540 passes
    // because one of its two channels is owned. For a channel not seen in any reply, music passes
    // the volume while voice and rest mute it, so each such command reaches one stem at full
    // level.
    const std::vector<StreamCase> cases = {
        {"music keeps music calls and starts the others at level 1", StemRole::music, true,
         {F(M), F(0x8040), F(0x1234), F(M + 1), F(0x8040), F(0x1234), F(N), F(0x8040, 0x0140), F(0x1234), F(P),
          F(0x7F33, 0x0133), F(0x5555), F(R), F(0x00FF, 0x01FF), F(0x0000)}},
        {"voice keeps narrator and player-voice calls", StemRole::voice, true,
         {F(M), F(0x8040, 0x0140), F(1), F(N), F(0x8040), F(1), F(P), F(0x8040), F(1), F(R), F(0x8040, 0x0140), F(1)}},
        {"rest keeps calls of no class", StemRole::rest, true,
         {F(M), F(0x8040, 0x0140), F(1), F(N), F(0x8040, 0x0140), F(1), F(P), F(0x8040, 0x0140), F(1), F(R),
          F(0x8040), F(1)}},
        {"the unfiltered role changes nothing", StemRole::unfiltered, true,
         {F(M), F(0x8040), F(1), F(R), F(0x8040), F(1), F(kVolume), F(0x0040), F(kStream), F(0x7777), F(0x7000),
          F(0x0040), F(0x8040), Reply(0x0100), F(0x55D2), F(kVolume), F(0x0140)}},
        {"an unknown role keeps every call and channel but not the stream volume", role(9), true,
         {F(M), F(0x8040), F(1), F(R), F(0x8040), F(1), F(kVolume), F(0x0140), F(kStream), F(0x7777, 0x0001)}},
        {"music without valid routes mutes every call", StemRole::music, false,
         {F(M), F(0x8040, 0x0140), F(1), F(R), F(0x8040, 0x0140), F(1)}},
        {"voice without valid routes mutes every call", StemRole::voice, false, {F(N), F(0x8040, 0x0140), F(1)}},
        {"rest without valid routes keeps every call", StemRole::rest, false,
         {F(M), F(0x8040), F(1), F(N), F(0x8040), F(1)}},

        {"stream volume reaches only the music stem (music)", StemRole::music, true,
         {F(kStream), F(0x7777), F(kStream), F(0x0000)}},
        {"stream volume reaches only the music stem (voice)", StemRole::voice, true,
         {F(kStream), F(0x7777, 0x0001), F(R), F(0x8040, 0x0140), F(0)}},
        {"stream volume reaches only the music stem (rest)", StemRole::rest, true, {F(kStream), F(0x7777, 0x0001)}},
        {"arguments of other commands pass", StemRole::voice, true,
         {F(0x55D5), F(0x0140), F(0x0240), F(0x8040), F(0x0001), F(0x55E0), F(0x0140), F(0x8040), F(0x55AA),
          F(0x0140)}},

        {"voice learns its channels from replies", StemRole::voice, true,
         {F(N), F(0x8040), F(0), Reply(0x0300), F(kVolume), F(0x0140), F(kVolume), F(0x0220), F(kVolume),
          F(0x0440, 0x0401), F(kVolume), F(0x8440, 0x8401), F(kVolume), F(0x0540), F(kVolume), F(0x0040, 0x0001)}},
        {"music passes unseen channels and not the voice's", StemRole::music, true,
         {F(N), F(0x8040, 0x0140), F(0), Reply(0x0300), F(kVolume), F(0x0140, 0x0101), F(kVolume), F(0x0440),
          F(kVolume), F(0x0540), F(kVolume), F(0x7F00)}},
        {"rest owns the channel of its call", StemRole::rest, true,
         {F(R), F(0x8040), F(0), Reply(0x4000), F(kVolume), F(0x4010), F(kVolume), F(0x2010, 0x2001)}},
        {"a reply with a non-zero low byte consumes no expected reply", StemRole::music, true,
         {F(M), F(0x8040), F(0), F(N), F(0x8040, 0x0140), F(0), Reply(0x0105), Reply(0x0100), Reply(0x0200),
          F(kVolume), F(0x0140), F(kVolume), F(0x0240, 0x0201)}},
        {"a reply without an expected reply changes nothing", StemRole::voice, true,
         {Reply(0x0100), F(kVolume), F(0x0140, 0x0101)}},
        {"32 unanswered calls keep the oldest expected reply", StemRole::music, true,
         std::vector<Op>{F(M), F(0x8040), F(0)} + calls_without_reply(N, 31, 0x0140) +
             std::vector<Op>{Reply(0x0100), F(kVolume), F(0x0140)}},
        {"the 33rd unanswered call drops the oldest expected reply", StemRole::music, true,
         std::vector<Op>{F(M), F(0x8040), F(0)} + calls_without_reply(N, 32, 0x0140) +
             std::vector<Op>{Reply(0x0100), F(kVolume), F(0x0140, 0x0101)}},

        {"an unlisted word loses sync until a known control word", StemRole::music, true,
         {F(R), F(0x8040, 0x0140), F(0), F(0x7000), F(R), F(0x8040), F(0x55EF), F(0x8040), F(0x55D2), F(R),
          F(0x8040, 0x0140), F(0)}},
        {"a known control word with an argument resynchronises", StemRole::music, true,
         {F(0x1000), F(M), F(kVolume), F(0x0140), F(R), F(0x8040, 0x0140), F(0)}},
        {"a word while the board does not accept commands passes and disarms", StemRole::music, true,
         {F(R), Idle(0x8040), F(R), F(0x8040, 0x0140), F(0), Idle(0x55AB), Idle(0x0040), F(R), F(0x8040, 0x0140)}},
        {"out of sync, a word after a disarm is read as a command again", StemRole::music, true,
         {F(0x7000), F(R), Idle(0x1234), F(R), F(0x8040, 0x0140)}},
        {"a disarm forgets the expected replies", StemRole::music, true,
         {F(N), F(0x8040, 0x0140), F(0), Idle(0x1111), Reply(0x0100), F(kVolume), F(0x0140)}},
        {"a disarm keeps the channel owners", StemRole::music, true,
         {F(N), F(0x8040, 0x0140), F(0), Reply(0x0100), Idle(0x1111), F(kVolume), F(0x0140, 0x0101)}},
        {"a reset forgets the channel owners (voice mutes)", StemRole::voice, true,
         {F(N), F(0x8040), F(0), Reply(0x0100), F(kVolume), F(0x0140), Reset(), F(kVolume), F(0x0140, 0x0101)}},
        {"a reset forgets the channel owners (music passes)", StemRole::music, true,
         {F(N), F(0x8040, 0x0140), F(0), Reply(0x0100), F(kVolume), F(0x0140, 0x0101), Reset(), F(kVolume),
          F(0x0140)}},
        {"a reset forgets the expected replies", StemRole::voice, true,
         {F(N), F(0x8040), F(0), Reset(), Reply(0x0200), F(kVolume), F(0x0240, 0x0201)}},
        {"a reset in the middle of a command rearms at a command boundary", StemRole::voice, true,
         {F(N), F(0x8040), Reset(), F(R), F(0x8040, 0x0140), F(0)}},
    };
    // The later cases cover lost sync. After an unlisted word everything passes unparsed until a
    // known control word; a call number is not enough. A word sent while the board does not accept
    // commands passes too, abandons the command in progress and makes the next accepted word a
    // command. It drops the expected replies but keeps the channel owners, whereas a reset drops
    // both.
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, since SetUp runs once per test and a case without valid routes
        // would otherwise affect the next one.
        set_routes(c.routes_valid);
        // A new filter per case keeps sync, expected replies and channel owners from carrying
        // over.
        QsnStemFilter f(c.role);
        EXPECT_EQ(f.role(), c.role);
        run(f, c.ops);
    }
}

struct CommandCase {
    uint16_t word;
    // Counts the command word itself, so 3 means two arguments and 1 means none.
    unsigned length;
    uint16_t argument;  // an argument word that passes unchanged for the music stem
};

// After each command and its arguments the next word must start a command:
// a rest call there mutes its first argument, which fails when the filter
// takes too few or too many arguments.
TEST_F(StemFilter, EveryCommandTakesItsArgumentCount) {
    // Most arguments are the rest call number on purpose. If M took one argument too few, the
    // second R would be read as a call and the third R, as its first argument, would come out
    // changed. The volume command needs 0x0140 instead: it names channel 0, which no reply has
    // assigned here, so the music stem passes it. Commands of length 1 never use their 0.
    const std::vector<CommandCase> cases = {
        {M, 3, R},        {0x0FFF, 3, R},   {0x55E0, 3, R},   {0x55E3, 3, R},   {0x55D5, 5, R},
        {0x55AA, 2, R},   {kVolume, 2, 0x0140}, {kStream, 2, R}, {0x55E4, 2, R}, {0x55B2, 2, R},
        {0x55D2, 1, 0},   {0x55D4, 1, 0},   {0x55D6, 1, 0},   {0x55DD, 1, 0},   {0x55E7, 1, 0},
        {0x55E9, 1, 0},   {0x55EE, 1, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << c.word);
        std::vector<Op> ops = {F(c.word)};
        for (unsigned a = 1; a < c.length; ++a) ops.push_back(F(c.argument));
        // The probe call. With one argument too many, its R would be swallowed and 0x8040 read as
        // an unlisted command, passing unchanged where 0x0140 is expected.
        ops = ops + std::vector<Op>{F(R), F(0x8040, 0x0140), F(0)};
        QsnStemFilter f(StemRole::music);
        run(f, ops);
        // Twice in a row, as a command following a command.
        run(f, ops);
    }
}

TEST_F(StemFilter, UnlistedWordsPutTheFilterOutOfSync) {
    // Many of these sit right beside accepted words: 0x1000 follows the last call number 0x0FFF,
    // 0x55A9 comes before 0x55AA, and 0x55B4 follows 0x55B3.
    for (uint16_t w : {0x1000, 0x55A9, 0x55B4, 0x55D0, 0x55D1, 0x55DE, 0x55DF, 0x55E5, 0x55E6, 0x55EA, 0x55ED, 0x55EF,
                       0x7000, 0xFFFF}) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << w);
        // The counters belong to the process and are never cleared here, so only the difference is
        // meaningful.
        const uint64_t unsynced = qsn_stem_stats.unsynced.load();
        QsnStemFilter f(StemRole::music);
        // Out of sync the rest call and its argument pass unparsed.
        run(f, {F(w), F(R), F(0x8040), F(w)});
        // The word is fed twice but counted once, because the second one arrives when sync is
        // already lost.
        EXPECT_EQ(qsn_stem_stats.unsynced.load() - unsynced, 1u);
    }
}

struct Counts {
    // The order is shared with the names and the expected lists below; a counter moved in one
    // place must move in all of them.
    uint64_t v[10];
    static Counts now() {
        const QsnStemStats& s = qsn_stem_stats;
        return {{s.plays.load(), s.muted.load(), s.replies.load(), s.volume_cmds.load(), s.volume_muted.load(),
                 s.stream_volume_cmds.load(), s.stream_volume_muted.load(), s.unsynced.load(),
                 s.narrator_plays.load(), s.voice_plays.load()}};
    }
};

// Expects exactly ten values, since the loop indexes the list without checking its size.
void expect_counted(const Counts& before, std::vector<uint64_t> expected) {
    static const char* const names[10] = {"plays",          "muted",          "replies",
                                           "volume cmds",    "volume muted",   "stream volume cmds",
                                           "stream volume muted", "unsynced", "narrator plays",
                                           "voice plays"};
    const Counts after = Counts::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(after.v[i] - before.v[i], expected[i]) << names[i];
}

TEST_F(StemFilter, StatisticsCountWhatEveryFilterSaw) {
    // Only the first reply counts: 0x0201 has a non-zero low byte. It gives channel 0 to the
    // oldest call, the music one, and leaves channel 1 unassigned for the second volume command.
    const std::vector<Op> stream = {
        F(M), F(0x8040), F(0),               // play
        F(N), F(0x8040), F(0),               // play, narrator
        F(P), F(0x8040), F(0),               // play
        Reply(0x0100), Reply(0x0201),        // one matched reply
        F(kVolume), F(0x0140), F(kVolume), F(0x0240),  // two channel volumes
        F(kStream), F(0x2222),               // one stream volume
        F(0x7000), F(0x55EF), F(0x55D2),     // one unlisted word; out of sync nothing is counted
        F(0x55D5), F(0x0001), F(0x0002), F(0x0003), F(0x0004),
    };
    {
        SCOPED_TRACE("voice");
        const Counts before = Counts::now();
        QsnStemFilter f(StemRole::voice);
        // Fed directly rather than through run, because the words that come out differ by role and
        // only the counters matter here. The cast gives both branches of the conditional the type
        // void.
        for (const Op& op : stream) op.kind == 'r' ? f.reply(op.word) : (void)f.feed(op.word, true);
        // Channel 0 holds music: muted; channel 1 is unseen: muted for voice.
        expect_counted(before, {3, 1, 1, 2, 2, 1, 1, 1, 1, 2});  // the narrator and the player voice pass
    }
    {
        SCOPED_TRACE("music");
        const Counts before = Counts::now();
        QsnStemFilter f(StemRole::music);
        for (const Op& op : stream) op.kind == 'r' ? f.reply(op.word) : (void)f.feed(op.word, true);
        // Music mutes the narrator and player-voice calls, and muted calls do not count as
        // narrator or voice plays. Both volume commands pass, one for its own channel 0 and one
        // for the unassigned channel 1.
        expect_counted(before, {3, 2, 1, 2, 0, 1, 0, 1, 0, 0});
    }
    {
        SCOPED_TRACE("voice without valid routes");
        set_routes(false);
        const Counts before = Counts::now();
        QsnStemFilter f(StemRole::voice);
        for (const Op& op : stream) op.kind == 'r' ? f.reply(op.word) : (void)f.feed(op.word, true);
        // Without valid routes all three calls are muted, yet the reply is still matched to the
        // oldest of them.
        expect_counted(before, {3, 3, 1, 2, 2, 1, 1, 1, 0, 0});
    }
    {
        SCOPED_TRACE("unfiltered");
        const Counts before = Counts::now();
        QsnStemFilter f(StemRole::unfiltered);
        for (const Op& op : stream) op.kind == 'r' ? f.reply(op.word) : (void)f.feed(op.word, true);
        // The routes are still not valid here, which makes no difference to this role: nothing is
        // muted. Volume commands are not even counted, while plays, matched replies and unlisted
        // words are.
        expect_counted(before, {3, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    }
}

TEST_F(StemFilter, TheExitReportLineCarriesTheStateAndTheCounters) {
    QsnStemFilter f(StemRole::music);
    // One muted call makes sure that at least one counter in the line is not zero, even when this
    // test runs alone.
    run(f, {F(N), F(0x8040, 0x0140), F(0)});
    const QsnStemStats& s = qsn_stem_stats;
    char expected[512];
    // Earlier tests have already moved the counters, so the expected text is built from their
    // current values. The casts match %llu on platforms where uint64_t is unsigned long.
    std::snprintf(expected, sizeof expected,
                  "QSN stems: 2 shadows, 77 blocks, 1 lock-step losses; plays %llu muted %llu replies %llu volume cmds "
                  "%llu muted %llu stream volume cmds %llu muted %llu unsynced %llu narrator plays %llu\n",
                  (unsigned long long)s.plays.load(), (unsigned long long)s.muted.load(),
                  (unsigned long long)s.replies.load(), (unsigned long long)s.volume_cmds.load(),
                  (unsigned long long)s.volume_muted.load(), (unsigned long long)s.stream_volume_cmds.load(),
                  (unsigned long long)s.stream_volume_muted.load(), (unsigned long long)s.unsynced.load(),
                  (unsigned long long)s.narrator_plays.load());
    EXPECT_EQ(qsn_stem_stats_line(2, 77, 1), expected);
    EXPECT_GE(s.muted.load(), 1u);
}

}  // namespace
}  // namespace qel
