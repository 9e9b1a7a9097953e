// Tests of the end-of-run report lines and the rules that follow the stop kind.
#include "runtime/app/shutdown/run_reports.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// The exit code and the failure flag are checked apart, because one does not follow from the
// other: cycle_slice and instruction_budget give code 2 yet are no failure. The last two rows pin
// the fallback: an empty kind and "User_exit" with a capital count as unknown, so both are
// failures with code 2, and matching is case-sensitive.
TEST(StopRules, ExitCodeAndMessageBoxByStopKind) {
    struct Case {
        const char* kind;
        int code;
        bool failure;
    };
    const Case cases[] = {
        {"user_exit", 0, false},       {"halted", 0, false},         {"cycle_slice", 2, false},
        {"instruction_budget", 2, false}, {"guest_exception", 2, true}, {"device_failure", 2, true},
        {"", 2, true},                 {"User_exit", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(exit_code_for_stop(c.kind), c.code);
        EXPECT_EQ(stop_kind_is_failure(c.kind), c.failure);
    }
}

TEST(StopReport, RegistersInLowerCaseHexWithoutLeadingZeros) {
    // The fields are, in order, kind, message, PC, address, instructions and cycles. The EPC below
    // is a sign-extended 64-bit value, so it prints sixteen digits where the PC prints eight.
    RunStop stop{"guest_exception", "address error on load", 0x8001ABC0, 0, 123456789, 987654321012};
    const StopRegisters registers{0x00400004, 0x10, 0xFFFFFFFF8001ABC0ull};
    EXPECT_EQ(stop_report(stop, registers),
              "STOP guest_exception: address error on load\n"
              "PC=0x8001abc0 address=0x0 status=0x400004 cause=0x10 EPC=0xffffffff8001abc0 instructions=123456789 "
              "cycles=987654321012\n");
    // The box text carries just the kind, the message, the PC and the address. It has no registers
    // or counters and no newline at its end, unlike the report above.
    EXPECT_EQ(stop_box_text(stop), "The game stopped: guest_exception\naddress error on load\n\nPC 0x8001abc0, address 0x0");
}

TEST(StopReport, StatisticsLinesLeaveOutCountersTheRuntimeLacks) {
    RuntimeStats s;
    // Each counter gets its own number from 1 to 13, so two swapped fields would show in the
    // expected text.
    s.idle_batches = 1;
    s.idle_batch_iterations = 2;
    s.idle_batch_instructions = 3;
    s.idle_runner_entries = 4;
    s.idle_runner_instructions = 5;
    s.quiet_hooks = 6;
    s.fast_instructions = 7;
    s.fast_blocks = 8;
    s.fast_refusals = 9;
    s.fast_cold = 10;
    s.prefixes = 11;
    s.prefix_attempts = 12;
    s.prefix_instructions = 13;
    const std::string present =
        "Exact idle runner entries=4 instructions=5\n"
        "Fast block instructions=7 blocks=8 refusals=9 cold=10\n"
        "Exact arithmetic prefixes=11 attempts=12 instructions=13\n";
    EXPECT_EQ(runtime_stats_lines(s), present);
    // The values 1, 2, 3 and 6 were set all along. These two flags alone bring their lines in,
    // each at its own place among the others and not at the end.
    s.idle_batches_counted = s.quiet_hooks_counted = true;
    EXPECT_EQ(runtime_stats_lines(s),
              "Exact idle batches=1 iterations=2 instructions=3\n"
              "Exact idle runner entries=4 instructions=5\n"
              "Exact quiet instruction hooks=6\n"
              "Fast block instructions=7 blocks=8 refusals=9 cold=10\n"
              "Exact arithmetic prefixes=11 attempts=12 instructions=13\n");
}

TEST(HostReports, AudioLinesInTheStreamsDefaultFormat) {
    HostAudioReport a;
    a.device_opened = true;
    a.device_rate = 48000;
    a.device_channels = 2;
    a.game_rate = 31250;
    a.blocks = 10;
    a.frames = 2400;
    a.dropped_blocks = 1;
    a.dry_episodes = 2;
    a.dry_blocks = 3;
    a.silence_ms = 12.5;
    // The default stream format keeps six significant digits: a third prints as 0.333333 and
    // 123456789.0 below as 1.23457e+08, while 12.5 stays as it is.
    a.cushion_ms = 1.0 / 3.0;
    a.trimmed_blocks = 4;
    a.resyncs = 5;
    a.queue_ms_min = 0;
    a.queue_ms_max = 123456789.0;
    a.queue_ms_last = 40;
    EXPECT_EQ(host_audio_line(a),
              "Host audio: device opened at 48000 Hz x2; game PCM 31250 Hz; blocks=10 frames=2400 dropped_blocks=1 "
              "dry_episodes=2 dry_blocks=3 silence_ms=12.5 cushion_ms=0.333333 trimmed_blocks=4 resyncs=5 "
              "queue_ms min=0 max=1.23457e+08 last=40\n");
    a.device_opened = false;
    // A search with rfind from position 0 can match at the start alone, so this is a prefix test.
    // The rate and channels are printed even for a device that was not opened.
    EXPECT_EQ(host_audio_line(a).rfind("Host audio: device not opened at 48000 Hz x2;", 0), 0u);
    EXPECT_EQ(host_audio_level_line({3.5f, 100, 2, 0.25f, 1.0f}),
              "Host audio level: boost=3.5 dB frames=100 limited_frames=2 peak_in=0.25 peak_out=1\n");
    // Zero still gives a line, whose closing words explain what a zero means.
    EXPECT_EQ(host_pacing_line(0),
              "Host pacing: 0 ms of real time given up because the game ran more than 100 ms behind "
              "(0 = full speed throughout)\n");
}

TEST(RunReports, CaptureGalleryAndDeviceLines) {
    EXPECT_EQ(frame_capture_line(false, "a.ppm"), "No GPU frame was produced; no frame image was created\n");
    EXPECT_EQ(frame_capture_line(true, "a.ppm"), "Saved actual GPU scanout: a.ppm\n");
    // The "2 retained" in the text is the number of paths in the list. The numbers after it are
    // scanouts seen, the byte limit, the bytes retained and the frames omitted.
    GalleryReport g{{"g/f1.ppm", "g/f2.ppm"}, 900, 134217728, 4096, 1};
    EXPECT_EQ(gallery_lines(g),
              "Frame gallery: 2 retained from 900 actual scanouts; first/every 300 frames; limit 64 frames, 134217728 "
              "bytes; retained frame data 4096 bytes; selected frames omitted at limits 1\n"
              "Saved actual GPU gallery scanout: g/f1.ppm + g/f1.ppm.json\n"
              "Saved actual GPU gallery scanout: g/f2.ppm + g/f2.ppm.json\n");
    EXPECT_EQ(video_line({60, 7, 59, 1234, false, 512, 384}),
              "GPU actual frames=60 draws=7 swaps=59 packets=1234 timing=unconfigured dimensions=512x384\n");
    EXPECT_EQ(audio_capture_line(1000, 4, "out.pcm"), "Captured 1000 real QSN frames in 4 rate-labelled blocks: out.pcm\n");
    EXPECT_EQ(hotspot_line({1, 2, 3, 4}), "DRC hotspot matches=1 charged_hits=2 extra_cycles=3 pending_extra_cycles=4\n");
    EXPECT_EQ(live_input_report_line({1, 2, 3, 4}, 5),
              "Live input: guest IOASIC reads dips=1 system=2 p1p2=3 p3p4=4; value changes seen by the game=5\n");
    EXPECT_EQ(replay_report_line(2, 3), "Input replay applied 2/3 events at actual guest input reads\n");
    EXPECT_EQ(saving_timing_line(-1), "Timing: saving and reporting took -1 ms after the game stopped\n");
    EXPECT_EQ(builds_at_close_line(0, 0, 0), "") << "a close that stopped no build says nothing";
    EXPECT_EQ(builds_at_close_line(1, 1, 37),
              "Closing: GPU builds stopped; 1 compiling at the close (1 finished after it), 37 not started\n");
}

TEST(RunReports, StemLinesStartWithTheShadowBoards) {
    const std::string lines = stem_lines({2, 30, 1, 1.25, 7});
    // The 1.25 seconds print with one decimal as 1.2, since an exact tie rounds to the even digit.
    // The check stops after "plays ", so what follows is left open apart from the final newline
    // tested below.
    EXPECT_EQ(lines.rfind("QSN stems: shadow boards used about 1.2 s of wall time (every 64th call sampled); shadow "
                          "FIFO pushes past the real capacity: 7\nQSN stems: 2 shadows, 30 blocks, 1 lock-step losses; "
                          "plays ",
                          0),
              0u)
        << lines;
    EXPECT_EQ(lines.back(), '\n');
}

TEST(RunReports, HeadlessPresentsOnlyWholeFrames) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t pixels;
        bool headless, presented;
    };
    // A whole frame here has 512 * 384 = 196608 pixels, so 100 is refused when headless. The
    // zero-sized rows matter because 0 * 384 equals their pixel count of 0 and would pass a plain
    // comparison. Without headless even the short frame is presented.
    const Case cases[] = {
        {512, 384, 512 * 384, true, true}, {512, 384, 100, true, false}, {0, 384, 0, true, false},
        {512, 0, 0, true, false},          {512, 384, 100, false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_presentable(c.w, c.h, c.pixels, c.headless), c.presented);
}

}  // namespace
}  // namespace qel
