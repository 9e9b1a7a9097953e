// Timing diagnostics: the hotspot table, the video diagnostics query and the
// clock report with the sound board's block.
#include <gtest/gtest.h>

#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/cpu/hooks/game_hooks.h"

namespace qel {
namespace {

// A hotspot is matched on both the address and the instruction word at it, and 0 cycles means no
// match. The right address with word 0 therefore misses. So does 0xA00158B8, although kseg1 and
// kseg0 map it to the same physical memory as 0x800158B8.
TEST(Hotspots, ExactPairsOnly) {
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158B8, 0x8CC3CC40), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158EC, 0x3C0C8022), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800D4038, 0x8FA20024), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800D40C0, 0x8FA2004C), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158B8, 0), 0u);
    EXPECT_EQ(tolvank_hotspot_cycles(0xA00158B8, 0x8CC3CC40), 0u) << "no kseg1 alias";
}

// A refusal shows up twice: as the false result and as the text kept for the last-error call.
// EXPECT_STREQ compares the characters, since comparing the C strings with EXPECT_EQ would compare
// pointers.
TEST(VideoDiagnostics, NeedADeviceAndRecord) {
    EXPECT_FALSE(qel_hardware_video_diagnostics(nullptr));
    EXPECT_STREQ(qel_hardware_last_error(), "video diagnostics require an initialized device and destination");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The counters set here hold different values, so a count printed under the wrong label changes
// the text. The others are left alone and must start at zero.
TEST(ClockStatsReport, PrintsItsLinesInOrder) {
    ClockStats s;
    s.accesses = 7;
    s.cs[6] = 2;
    s.flushes = 3;
    s.limiter[1] = 4;
    s.nested = 5;
    // Index 19 is the last bit the report prints, so this also pins the end of that list.
    s.quiet_bits[19] = 6;
    testing::internal::CaptureStderr();
    print_clock_stats(s);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "CLOCK accesses=7 nile=0 ide=0 voodoo=0 config=0 cs2=0 cs3=0 cs4=0 cs5=0 cs6=2 cs7=0 cs8=0\n"
              "CLOCK flushes=3 flush_ticks=0 events=0 event_ticks=0 zero_advances=0 quiet_builds=0\n"
              "CLOCK limiter marlo=0 qsn=4 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK lazy sync_full=0 sync_targeted=0 device_deliveries=0 bound_queries=0 catchup_callbacks=0 "
              "access_voodoo_only=0 access_marlo_only=0 access_sound_group=0\n"
              "CLOCK short_limiter marlo=0 qsn=0 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK event_cause nested=5 routing=0 marlo=0 qsn=0 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK quiet_bits 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0 14:0 15:0 16:0 17:0 18:0 19:6\n");
}

// Values 1 to 12 are each used once, which tells apart similar columns such as the host's
// status_reads=3 and the DSP's status_reads=4.
TEST(ClockStatsReport, TheSoundBoardsBlockFollowsWithOnlyTheOpcodesThatStopped) {
    ClockStats c;
    c.cs6_ioasic = 11;
    c.cs6_fifo = 12;
    Qsn2::Stats q;
    q.data_writes = 1;
    q.hle = 2;
    q.host_status_reads = 3;
    q.status_reads = 4;
    q.dispatches[Qsn2::irq1_clear] = 5;
    q.ahead = 6;
    q.sessions = 7;
    q.unmapped = 8;
    // The opcode table prints sparsely, as two hex digits and a decimal count: index 0x0A holding
    // 9 becomes "0a:9". The "stops unsafe" total is a separate counter and stays 0 here.
    q.unsafe_opcodes[0x0A] = 9;
    q.unsafe_opcodes[0xFF] = 10;
    testing::internal::CaptureStderr();
    print_qsn_stats(true, c, q);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "QSN run_ahead=1 cs6_ioasic=11 cs6_fifo=12\n"
              "QSN host data_writes=1 (hle=2) data_reads=0 (empty=0) acks=0 status_reads=3 reset_asserts=0 "
              "reset_releases=0 fifo_notifies=0 fifo_words=0\n"
              "QSN dsp output_writes=0 input_reads=0 input_acks=0 control_writes=0 control_reads=0 status_reads=4 "
              "fifo_reads=0 sdrc_reads=0 sdrc_writes=0 register_reads=0 register_writes=0 poll_reads=0 "
              "poll_writes=0 program_writes=0 sport_transmits=0 timer_enables=0\n"
              "QSN board flag_callbacks=0 pcm_blocks=0 pcm_frames=0 timers sport0=0 internal=0 audio=0 ack1=0 "
              "ack2=0 ack_stage2=0 hle_watchdog=0 irq1_clear=5\n"
              "QSN exec scalar=0 prefix=0 polling_fold=0 self_jump_fold=0 wait_fold=0 ahead=6 ahead_cycles=0 sessions=7 "
              "commits=0 rollbacks=0 discarded=0 reexecuted=0\n"
              "QSN stops unsafe=0 deadline=0 cap=0 mailbox_fifo=0 sdrc=0 poll=0 registers=0 unmapped=8\n"
              "QSN unsafe_opcodes 0a:9 ff:10\n");
    // A second capture can start because GetCapturedStderr ended the first; gtest allows one
    // stderr capture at a time.
    testing::internal::CaptureStderr();
    print_qsn_stats(false, ClockStats{}, Qsn2::Stats{});
    out = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(out.rfind("QSN run_ahead=0 cs6_ioasic=0 cs6_fifo=0\n", 0), 0u) << out;
    // With no opcode counted the label is still printed, and the newline right after it rules out
    // a trailing space.
    EXPECT_NE(out.find("\nQSN unsafe_opcodes\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace qel
