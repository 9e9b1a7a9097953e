// Tests of the setup checks: coordinate saturation, draw-state refusals,
// unclipped bounds and the forced clip, the stop switch and the setup-log
// records.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"
#include "tests/graphics/raster/setup_fixture.h"

namespace {

using namespace setup_test;
namespace checks = qel::graphics::setup_checks;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives the message of a std::runtime_error, or an empty string when f returns normally.
// Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A fresh log file path in the test's temporary folder.
struct TempLog {
    std::filesystem::path path;
    // The process id keeps test runs that go on at the same time apart. A file left under this
    // name is removed first, so that the line counts below start from zero.
    explicit TempLog(const std::string& name)
        : path(std::filesystem::temp_directory_path() / ("qel_setup_log_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove(path);
    }
    ~TempLog() { std::filesystem::remove(path); }
    // A log that was never created reads as no lines, which is what the cases without a record
    // expect.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

// Signed 12.4 holds 16 bits with four of fraction, so it runs from -2048 to 2047 + 15/16 =
// 2047.9375. 2048 is one step too far and is pulled back, and NaN becomes 0. 2047.99 lies less
// than a step above the limit, so it neither counts as saturated nor is rounded to a sixteenth.
TEST(SetupChecks, PositionsSaturateToSigned12_4) {
    struct Case {
        float in;
        float out;
        bool saturated;
    };
    const Case cases[] = {
        {2048.0f, 2047.9375f, true}, {-2048.0f, -2048.0f, false}, {kNaN, 0.0f, true},
        {-5000.0f, -2048.0f, true},  {2047.9375f, 2047.9375f, false}, {2047.99f, 2047.99f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        SetupFixture f;
        f.fbi[R::fbzMode] = kRgbWrite;  // unclipped, so the bounds test runs too
        SetupTarget t = f.target();
        setup_vertex v[3] = {vertex(c.in, 1), vertex(3, 1), vertex(1, 3)};
        checks::check_setup(t, v, 3);
        // The counter goes up once for the triangle, and the vertex itself is rewritten in place.
        EXPECT_EQ(f.renderer->saturated_triangles, c.saturated ? 1u : 0u);
        EXPECT_EQ(fbits(v[0].x), fbits(c.out));
    }
}

TEST(SetupChecks, DrawStateRefusals) {
    struct Case {
        const char* name;
        uint32_t fbz;
        uint32_t clip_lr, clip_tb;
        int32_t rowpixels, yorigin;
        uint32_t color1;
        const char* message;  // empty: accepted
    };
    const uint32_t lr = 64, tb = 64;
    const Case cases[] = {
        {"plain", kClip, lr, tb, 64, 63, 8192, ""},
        {"reserved buffer", kClip | 3u << 14, lr, tb, 64, 63, 8192, "reserved drawing buffer selection"},
        {"inverted x", kClip, 10u << 16 | 5, tb, 64, 63, 8192, "inverted clip rectangle"},
        {"inverted y", kClip, lr, 10u << 16 | 5, 64, 63, 8192, "inverted clip rectangle"},
        {"y origin", kClip | 1u << 17, lr, tb, 64, 62, 8192, "negative framebuffer Y origin"},
        {"y origin fits", kClip | 1u << 17, lr, tb, 64, 63, 8192, ""},
        {"wider than rows", kClip, 65, tb, 64, 63, 8192, "framebuffer rectangle exceeds the configured memory layout"},
        {"absent buffer", kClip | kBackBuffer, lr, tb, 64, 63, qel::graphics::kAbsentBuffer,
         "framebuffer rectangle exceeds the configured memory layout"},
        {"odd buffer", kClip | kBackBuffer, lr, tb, 64, 63, 8193,
         "framebuffer rectangle exceeds the configured memory layout"},
        {"past the end", kClip | kBackBuffer, lr, tb, 64, 63, 0x200000 - 64 * 63 * 2,
         "framebuffer rectangle exceeds the configured memory layout"},
        {"exactly at the end", kClip | kBackBuffer, lr, tb, 64, 63, 0x200000 - 64 * 64 * 2, ""},
        {"empty clip ignores layout", kClip | kBackBuffer, 0, 0, 64, 63, qel::graphics::kAbsentBuffer, ""},
        {"aux in use", kClip | kAuxWrite, lr, tb, 64, 63, 8192, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.fbi[R::fbzMode] = c.fbz;
        f.fbi[R::clipLeftRight] = c.clip_lr;
        f.fbi[R::clipLowYHighY] = c.clip_tb;
        f.renderer->rowpixels = c.rowpixels;
        f.renderer->yorigin = c.yorigin;
        f.fb.color_offsets[1] = c.color1;
        SetupTarget t = f.target();
        // An empty message stands for acceptance, which error_of also reports as an empty string.
        const std::string want = *c.message ? std::string("Voodoo raster service: ") + c.message : "";
        EXPECT_EQ(error_of([&] { checks::check_draw(t, true); }), want);
        setup_vertex v[3] = {vertex(1, 1), vertex(30, 1), vertex(1, 30)};
        // The triangle path has to refuse with the same words as the plain draw check. This
        // triangle is in range and not culled, so nothing else can stop it.
        EXPECT_EQ(error_of([&] { checks::check_setup(t, v, 3); }), want);
    }
    // The aux buffer is checked when in use: misplace it.
    SetupFixture f;
    f.fbi[R::fbzMode] = kClip | kDepth;
    // The last byte of frame-buffer memory: an odd offset with no room for a single row.
    f.fb.aux_offset = 0x1FFFFF;
    SetupTarget t = f.target();
    EXPECT_EQ(error_of([&] { checks::check_draw(t, false); }),
              "Voodoo raster service: framebuffer rectangle exceeds the configured memory layout");
}

// Culling is decided before the draw state is looked at, so a culled triangle returns false even
// under a clip rectangle that would otherwise be refused.
TEST(SetupChecks, CulledTriangleSkipsTheDrawState) {
    SetupFixture f;
    f.set_clip(10, 5, 0, 64);  // inverted
    SetupTarget t = f.target();
    setup_vertex v[3] = {vertex(1, 1), vertex(30, 1), vertex(1, 30)};
    // Bit 17 turns culling on and bit 18 chooses the sign to drop. Taking the sign from
    // setup_divisor makes the test cull this triangle whichever way its winding counts.
    const bool negative = qel::graphics::setup_divisor(v) < 0;
    f.fbi[sr::sSetupMode] = 1u << 17 | (negative ? 1u << 18 : 0);
    EXPECT_FALSE(checks::check_setup(t, v, 3));
    // With culling off the same triangle reaches the inverted clip and is refused.
    f.fbi[sr::sSetupMode] = 0;
    EXPECT_NE(error_of([&] { checks::check_setup(t, v, 3); }), "");
}

// Parallel drawing is allowed only while clipping is on and the colour and aux ranges in use stay
// apart. Each change of registers or offsets needs another check_draw to reach the queue's flags.
TEST(SetupChecks, ParallelSafetyFlags) {
    SetupFixture f;
    SetupTarget t = f.target();
    qel::graphics::raster_work::Queue* q = f.renderer->work_queue();
    checks::check_draw(t, false);
    EXPECT_TRUE(q->draw_safe);
    f.fbi[R::fbzMode] = kRgbWrite;  // clipping off
    checks::check_draw(t, false);
    EXPECT_FALSE(q->draw_safe_requested);
    // Colour and aux ranges that overlap.
    f.fbi[R::fbzMode] = kClip | kRgbWrite | kAuxWrite;
    // Row 10 of colour buffer 0, byte 1280, which lies inside its range of 0 to 8191.
    f.fb.aux_offset = 64 * 10 * 2;
    checks::check_draw(t, false);
    EXPECT_FALSE(q->draw_safe_requested);
    // Byte 8192 is the first one behind colour buffer 0. Colour buffer 1 starts there too, but it
    // is not the one being drawn, so the ranges in use no longer meet.
    f.fb.aux_offset = 64 * 64 * 2;
    checks::check_draw(t, false);
    EXPECT_TRUE(q->draw_safe);
}

// Vertices are compared with the edges of the buffer, not with its last pixel: x = 640 and y = 480
// still fit 640 columns and 480 rows, and 641 or 481 do not. A triangle without width or height
// covers nothing, so it does not leave even at x = 700 or y = 900.
TEST(SetupChecks, UnclippedBoundsTable) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1, x2, y2;
        bool leaves;
    };
    const Case cases[] = {
        {"fits exactly", 0, 0, 640, 0, 0, 480, false},
        {"one column too wide", 0, 0, 641, 0, 0, 480, true},
        {"one row too many", 0, 0, 640, 0, 0, 481, true},
        {"negative x", -1, 0, 10, 0, 0, 10, true},
        {"negative y", 0, -0.5f, 10, 0, 0, 10, true},
        {"no width", 700, 0, 700, 10, 700, 20, false},
        {"no height", 0, 900, 10, 900, 20, 900, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.renderer->rowpixels = 640;
        f.fb.color_offsets[0] = 0x200000 - 640 * 480 * 2;  // holds exactly 480 rows
        f.fbi[R::fbzMode] = kRgbWrite;
        SetupTarget t = f.target();
        const setup_vertex v[3] = {vertex(c.x0, c.y0), vertex(c.x1, c.y1), vertex(c.x2, c.y2)};
        EXPECT_EQ(checks::check_vertex_bounds(t, v), c.leaves);
        EXPECT_EQ(f.renderer->unclipped_leavers, c.leaves ? 1u : 0u);
        // The same vertices again with clipping on, where the clip rectangle is what confines the
        // drawing.
        f.fbi[R::fbzMode] = kClip | kRgbWrite;
        EXPECT_FALSE(checks::check_vertex_bounds(t, v)) << "clipped triangles never leave";
    }
}

// begin_forced_clip saves the clip registers and fbzMode, turns clipping on and sets the largest
// rectangle that fits; end_forced_clip puts the saved values back. The two must be called as a
// pair, or the guest's registers stay changed.
TEST(SetupChecks, ForcedClipConfinesAndRestores) {
    SetupFixture f(1024, 16);
    f.renderer->rowpixels = 1024;
    f.fbi[R::fbzMode] = kRgbWrite;
    // A pattern unlike any forced rectangle, so that the check after the restore proves the old
    // value came back.
    f.fbi[R::clipLeftRight] = 0x12345678;
    SetupTarget t = f.target();
    checks::begin_forced_clip(t);
    EXPECT_TRUE(f.forced_clip.active);
    EXPECT_EQ(f.fbi[R::fbzMode], kRgbWrite | kClip);
    // Left is 0 in the upper half. The right edge would be 1024, which is also cut to 1023, the
    // largest value of the ten-bit field.
    EXPECT_EQ(f.fbi[R::clipLeftRight], 1023u);
    EXPECT_EQ(f.fbi[R::clipLowYHighY], 1023u);  // 1024 rows fit, clipped to the field
    EXPECT_FALSE(f.renderer->work_queue()->draw_safe);
    qel::graphics::TriangleSetup::end_forced_clip(t);
    EXPECT_FALSE(f.forced_clip.active);
    EXPECT_EQ(f.fbi[R::fbzMode], kRgbWrite);
    EXPECT_EQ(f.fbi[R::clipLeftRight], 0x12345678u);

    // An aux buffer in use that cannot hold a row empties the clip.
    f.fbi[R::fbzMode] = kRgbWrite | kAuxWrite;
    // The aux buffer starts right at the end of memory, so zero rows fit and both registers become
    // 0, an empty rectangle in which no pixel is drawn.
    f.fb.aux_offset = 0x200000;
    checks::begin_forced_clip(t);
    EXPECT_EQ(f.fbi[R::clipLeftRight], 0u);
    EXPECT_EQ(f.fbi[R::clipLowYHighY], 0u);
    qel::graphics::TriangleSetup::end_forced_clip(t);
}

// Takes the whole path from a vertex batch to memory: the leaving triangle is counted, drawn under
// a forced clip, and the registers are restored afterwards.
TEST(SetupChecks, LeavingTriangleIsDrawnInsideTheFrameBuffer) {
    SetupFixture f(64, 64);
    f.fbi[R::fbzMode] = kRgbWrite;
    // Only 4 rows of the back buffer region fit behind colour buffer 0.
    f.fb.color_offsets[0] = 0x200000 - 64 * 4 * 2;
    f.set_clip(0, 64, 0, 4);  // the clip registers must fit even while clipping is off
    SetupTarget t = f.target();
    // The triangle reaches down to y = 60, while memory ends after row 3.
    f.setup.append_batch(t, batch(1, 0, {vertex(0, 0, 255), vertex(60, 0, 255), vertex(0, 60, 255)}));
    // The pixels are written by queued work, so the memory may be read only after this.
    f.renderer->wait();
    EXPECT_EQ(f.renderer->unclipped_leavers, 1u);
    EXPECT_EQ(f.fbi[R::fbzMode], kRgbWrite);
    const uint8_t* row3 = f.fb_memory.data() + f.fb.color_offsets[0] + 3 * 64 * 2;
    // Full red in 5-6-5 is 0xF800, whose low byte is 0, so both bytes are joined before the test.
    // Row 3 is the last row that fits.
    EXPECT_NE(row3[0] | row3[1], 0);
}

// With stop set, events that are otherwise counted and logged throw instead. An overflowing start
// value is refused wherever the triangle lies, but an overflowing gradient only if the triangle
// covers a pixel inside the clip, because otherwise the gradient is never stepped.
TEST(SetupChecks, StopSwitchTurnsEventsIntoErrors) {
    struct Case {
        const char* name;
        std::vector<setup_vertex> v;
        uint32_t fbz;
        uint32_t mode;
        const char* prefix;  // empty: passes
    };
    // Red is 0 at a and c and 1e9 at b, 29 pixels to the right of a. The start value and dy are
    // therefore 0, and only dx, about 34 million per pixel, is out of range.
    const setup_vertex a = vertex(1, 1, 0), b = vertex(30, 1, 1e9f), c = vertex(1, 30, 0);
    // Start overflow: r = 1e9 at V0.
    const setup_vertex big = vertex(1, 1, 1e9f);
    const Case cases[] = {
        {"saturation", {vertex(5000, 1), b, c}, kClip, 0, "Voodoo raster service: nonfinite or out-of-range setup coordinates"},
        {"unclipped", {vertex(-3, 1), b, c}, kRgbWrite, 0, "Voodoo raster service: unclipped triangle leaves the framebuffer"},
        {"gradient overflow", {a, b, c}, kClip, 1,
         "Voodoo raster service: setup fixed-point conversion exceeds reference integer range; "
         "QEL_SETUP_FAILURE_V1={\"field\":\"r\",\"component\":\"dx\""},
        {"start overflow", {big, vertex(30, 1), c}, kClip, 1,
         "Voodoo raster service: setup fixed-point conversion exceeds reference integer range; "
         "QEL_SETUP_FAILURE_V1={\"field\":\"r\",\"component\":\"start\""},
        {"gradient overflow off screen", {a, b, c}, kClip | 0, 1, ""},  // clip set below to miss it
        {"start overflow off screen", {big, vertex(30, 1), c}, kClip, 1, "Voodoo raster service: setup fixed-point"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.name);
        SetupFixture f;
        f.switches.stop = true;
        f.fbi[R::fbzMode] = k.fbz;
        f.fbi[sr::sSetupMode] = k.mode;
        // This goes by position in the table: the last two rows are the off-screen ones, so a row
        // added before them shifts the index. The triangle stays within x + y <= 31 and cannot
        // reach column 40.
        if (i >= 4) f.set_clip(40, 60, 40, 60);  // the triangle covers no pixel inside
        SetupTarget t = f.target();
        // A copy, because check_setup may rewrite the vertices it is given.
        std::vector<setup_vertex> v = k.v;
        const std::string e = error_of([&] { checks::check_setup(t, v.data(), 3); });
        EXPECT_EQ(e.substr(0, std::strlen(k.prefix)), k.prefix);
        // Comparing with an empty prefix succeeds for any message, so the accepted case has to
        // test the whole string.
        if (!*k.prefix) {
            EXPECT_EQ(e, "");
        }
        if (i == 0) {
            // The error comes before the vertex is written back, so the caller still holds 5000
            // and not 2047.9375.
            EXPECT_EQ(fbits(v[0].x), fbits(5000.0f)) << "refused before saturating";
        }
    }
}

// Without the stop switch each event appends one line and the checks carry on. Coordinates are
// written as the hex bits of the floats before saturation: 45000000 is 2048, 3f800000 is 1 and
// 41f00000 is 30. The layout list starts with the row length, the three colour offsets and the aux
// offset, and ends with yorigin. In the overflow row red falls from 1e9 to 0 along both axes, so
// start, dx and dy each give a record.
TEST(SetupLog, RecordsTable) {
    struct Case {
        const char* name;
        std::vector<setup_vertex> v;
        uint32_t fbz;
        uint32_t mode;
        std::vector<std::string> prefixes;  // one per expected line
    };
    const Case cases[] = {
        {"in range", {vertex(1, 1), vertex(30, 1), vertex(1, 30)}, kClip, 1, {}},
        {"saturated", {vertex(2048, 1), vertex(30, 1), vertex(1, 30)}, kClip, 0,
         {"QEL_SETUP_SATURATED_V1={\"xy_bits\":[\"45000000\",\"3f800000\",\"41f00000\",\"3f800000\",\"3f800000\","
          "\"41f00000\"],\"fbz_mode\":\"00000001\",\"setup_mode\":\"00000000\",\"layout\":[64,0,8192,4294967295,16384,0,1,63]}"}},
        {"unclipped", {vertex(-2, 1), vertex(30, 1), vertex(1, 30)}, kRgbWrite, 0,
         {"QEL_SETUP_UNCLIPPED_V1={\"xy_bits\":[\"c0000000\",\"3f800000\""}},
        {"overflow", {vertex(1, 1, 1e9f), vertex(30, 1), vertex(1, 30)}, kClip, 1,
         {"setup fixed-point conversion exceeds reference integer range; QEL_SETUP_FAILURE_V1={\"field\":\"r\","
          "\"component\":\"start\",\"vertex_count\":3,\"value_bits\":\"",
          "setup fixed-point conversion exceeds reference integer range; QEL_SETUP_FAILURE_V1={\"field\":\"r\","
          "\"component\":\"dx\"",
          "setup fixed-point conversion exceeds reference integer range; QEL_SETUP_FAILURE_V1={\"field\":\"r\","
          "\"component\":\"dy\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempLog log(c.name[0] == 'i' ? "a" : c.name);
        SetupFixture f;
        f.switches.log_path = log.path.string();
        f.fbi[R::fbzMode] = c.fbz;
        f.fbi[sr::sSetupMode] = c.mode;
        SetupTarget t = f.target();
        std::vector<setup_vertex> v = c.v;
        checks::check_setup(t, v.data(), 3);
        const std::vector<std::string> lines = log.lines();
        // The sizes must agree before the loop, which indexes the prefixes by line.
        ASSERT_EQ(lines.size(), c.prefixes.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, c.prefixes[i].size()), c.prefixes[i]);
    }
}

// The record has to hold enough state to replay the failure. The values planted here are easy to
// find in the text: color0 as cafef00d, the red of 1e9 as 4e6e6b28 in the fifth place of its
// vertex, matching the fifth field name, and the 64-bit dwdy of -1 as sixteen f digits closing the
// TMU1 registers.
TEST(SetupLog, FailureRecordCarriesTheWholeState) {
    TempLog log("failure");
    SetupFixture f;
    f.switches.log_path = log.path.string();
    f.fbi[sr::sSetupMode] = 1;
    f.fbi[R::color0] = 0xCAFEF00D;
    f.tmu1.regs.dwdy = -1;
    SetupTarget t = f.target();
    setup_vertex v[3] = {vertex(1, 1, 1e9f), vertex(30, 1), vertex(1, 30)};
    checks::check_setup(t, v, 3);
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    const std::string& s = lines[0];
    EXPECT_NE(s.find(",\"divisor_bits\":\""), std::string::npos);
    EXPECT_NE(s.find("\"setup_mode\":\"00000001\",\"fields\":[\"x\",\"y\",\"z\",\"wb\",\"r\",\"g\",\"b\",\"a\",\"s0\","
                     "\"t0\",\"w0\",\"s1\",\"t1\",\"w1\"],\"vertices\":[[\"3f800000\",\"3f800000\",\"00000000\","
                     "\"00000000\",\"4e6e6b28\""),
              std::string::npos);
    EXPECT_NE(s.find("\"cafef00d\""), std::string::npos);
    EXPECT_NE(s.find(",\"ffffffffffffffff\"]],\"layout\":[64,0,8192,4294967295,16384,0,1,10,63]}"),
              std::string::npos);
    // A start overflow is reported without probing the coverage, which -1 marks. The dx record in
    // the next line did probe it, and 0 says that the triangle covers pixels.
    EXPECT_EQ(s.substr(s.size() - std::strlen(",\"empty_coverage\":-1")), ",\"empty_coverage\":-1");
    EXPECT_NE(lines[1].find(",\"empty_coverage\":0"), std::string::npos) << "gradients probe the coverage";
    // Start, dx and dy all fail here, yet the counter counts triangles and not records.
    EXPECT_EQ(f.renderer->conversion_failures, 1u) << "one triangle, one count";
}

// The log path is itself registered as a protected input, so the guard must refuse to write it.
// The refusal may cost only the log: no file appears and all three triangles are still checked and
// counted.
TEST(SetupLog, RefusedLogIsReportedOnceAndDrawingGoesOn) {
    TempLog log("refused");
    qel::OutputPathGuard guard;
    guard.add_input(log.path.string(), "disk image", false);
    qel::graphics::set_setup_log_guard(guard);
    SetupFixture f;
    f.switches.log_path = log.path.string();
    SetupTarget t = f.target();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        // 4000 lies beyond 2047.9375, so each pass saturates and asks for a record again.
        setup_vertex v[3] = {vertex(4000, 1), vertex(30, 1), vertex(1, 30)};
        checks::check_setup(t, v, 3);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // The guard outlives this test, so a fresh one is put back before the checks; otherwise the
    // path would stay refused for the tests that follow.
    qel::graphics::set_setup_log_guard(qel::make_output_path_guard());
    EXPECT_FALSE(std::filesystem::exists(log.path));
    EXPECT_EQ(f.renderer->saturated_triangles, 3u);
    const std::string line = "VOODOO setup log not written: setup log output would overwrite immutable input: disk image";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // The second search starts one character behind the first hit, so finding nothing proves that
    // the line appears once.
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "reported once";
}

// Here the guard has no objection and opening the file fails, since its folder does not exist. The
// message is expected even when the refused-log test ran earlier in the same process, so reporting
// once must not carry over from there.
TEST(SetupLog, UnwritableLogIsReportedOnce) {
    SetupFixture f;
    f.switches.log_path = "/nonexistent-dir/qel/setup.log";
    SetupTarget t = f.target();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        setup_vertex v[3] = {vertex(4000, 1), vertex(30, 1), vertex(1, 30)};
        checks::check_setup(t, v, 3);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "VOODOO setup log not written: cannot open /nonexistent-dir/qel/setup.log";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);
}

// The reader takes its lookup as a function, so the test needs no change to the real environment.
// A null answer means that the variable is unset and leaves both switches off.
TEST(SetupLog, SwitchesFromTheEnvironment) {
    auto none = [](const char*) -> const char* { return nullptr; };
    EXPECT_FALSE(qel::graphics::read_setup_switches(none).stop);
    EXPECT_FALSE(qel::graphics::read_setup_switches(none).log());
    // Answers every name with a non-null string, so that stop comes on along with the log path.
    auto both = [](const char* name) -> const char* {
        return std::string(name) == "QEL_VOODOO_SETUP_LOG" ? "/tmp/x.log" : "";
    };
    const qel::graphics::SetupSwitches s = qel::graphics::read_setup_switches(both);
    EXPECT_TRUE(s.stop);
    EXPECT_EQ(s.log_path, "/tmp/x.log");
}

}  // namespace
