// The title theme from the game disk: the size rule, whole stereo frames,
// the background read and the main loop's hand-over with its line.
#include "runtime/audio/title_theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

// Byte i is i x 7 modulo 256, so neighbouring bytes differ and a swapped byte order or a shifted
// start changes the samples.
std::vector<std::uint8_t> ramp(std::size_t bytes) {
    std::vector<std::uint8_t> b(bytes);
    for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    return b;
}

TEST(TitleTheme, OnlyWindowPlayRunsWithNativeBootReadTheTheme) {
    // The accepted base case that every row below alters. The flags are set by position, so
    // reordering the struct's fields would change their meaning here without an error.
    const TitleThemeConditions play{true, true, false, true, false, false, false};
    struct Case {
        const char* what;
        void (*change)(TitleThemeConditions&);
        bool wanted;
    } cases[] = {
        {"a window play run", [](TitleThemeConditions&) {}, true},
        {"no window run", [](TitleThemeConditions& c) { c.window_run = false; }, false},
        {"a diagnostic option", [](TitleThemeConditions& c) { c.pure_play = false; }, false},
        {"a diagnostic option with --title-screen",
         [](TitleThemeConditions& c) { c.pure_play = false, c.title_screen = true; }, true},
        {"imported state instead of native boot", [](TitleThemeConditions& c) { c.native_boot = false; }, false},
        {"--title-screen without native boot",
         [](TitleThemeConditions& c) { c.pure_play = false, c.title_screen = true, c.native_boot = false; }, false},
        {"an input replay", [](TitleThemeConditions& c) { c.input_replay = true; }, false},
        {"a background preparer", [](TitleThemeConditions& c) { c.background_preparer = true; }, false},
        {"QEL_NO_TITLE_THEME", [](TitleThemeConditions& c) { c.no_title_theme = true; }, false},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh copy, so one row's change never carries into the next.
        TitleThemeConditions cond = play;
        c.change(cond);
        EXPECT_EQ(title_theme_wanted(cond), c.wanted) << c.what;
    }
}

TEST(TitleTheme, AtLeast125000BytesGiveWholeStereoFrames) {
    struct Case {
        std::size_t bytes;
        bool taken;
        std::size_t samples;
    };
    // A stereo frame is 4 bytes, and an incomplete one is cut off. 125002 bytes hold one more left
    // sample but no right one, so the count stays at 62500; 125004 complete the frame and give
    // 62502.
    const Case cases[] = {{124999, false, 0}, {125000, true, 62500}, {125001, true, 62500}, {125002, true, 62500},
                          {125004, true, 62502}};
    for (const Case& c : cases) {
        std::vector<std::int16_t> out = {42};
        EXPECT_EQ(title_theme_samples(ramp(c.bytes), out), c.taken) << c.bytes;
        if (!c.taken) {
            EXPECT_EQ(out, std::vector<std::int16_t>{42}) << "a short file leaves the output alone";
            continue;
        }
        // An exact size also shows that the output is replaced, not appended to the 42 already in
        // it.
        ASSERT_EQ(out.size(), c.samples) << c.bytes;
        // Samples are little-endian: sample 1 comes from bytes 2 and 3, which are 14 and 21, so it
        // is 14 + 21 x 256 = 5390.
        EXPECT_EQ(out[1], static_cast<std::int16_t>(7 * 2 | (7 * 3) << 8));
    }
}

TEST(TitleTheme, ReadFromTheDiskOnAThreadAndHandedOverOnce) {
    test::TempDir dir;
    test::FsysImageBuilder b;
    const std::uint32_t audio = b.add_dir(test::FsysImageBuilder::kRoot, "audio");
    const std::uint32_t streams = b.add_dir(audio, "streams");
    // Two seconds of 4-byte frames at 31250 Hz, 250000 bytes, plus 3 stray bytes that must be
    // dropped.
    b.add_file(streams, "castle1.s.raw", ramp(31250 * 4 * 2 + 3));
    const std::string disk = dir.file("disk.img");
    b.build().write(disk);

    // A direct read on this thread gives the reference size for the background read below.
    std::vector<std::int16_t> direct;
    ASSERT_TRUE(title_theme_read(disk, direct));
    EXPECT_EQ(direct.size(), 31250u * 2 * 2);

    auto theme = start_title_theme_read(disk);
    std::ostringstream out;
    std::size_t got = 0;
    std::uint32_t rate = 0;
    float gain = 0.0f;
    auto install = [&](std::vector<std::int16_t> pcm, std::uint32_t r, float g) {
        got = pcm.size();
        rate = r;
        gain = g;
    };
    // The hand-over does not block: it returns false while the read is running, so it is polled as
    // a main loop would do.
    ASSERT_TRUE(test::eventually([&] { return hand_over_title_theme(theme, out, install); }));
    // The result has been taken out of the future, which is left without a state; a later call
    // returns false and installs nothing.
    EXPECT_FALSE(theme.valid());
    EXPECT_EQ(got, direct.size());
    EXPECT_EQ(rate, 31250u);
    EXPECT_FLOAT_EQ(gain, 0.034669653f);
    EXPECT_EQ(out.str(), "Menu music: castle1.s (2 s)\n");
    EXPECT_FALSE(hand_over_title_theme(theme, out, install)) << "nothing twice";

    // No disk, or no theme on it: an empty result, no line, nothing installed.
    got = 0;
    auto none = start_title_theme_read(dir.file("absent.img"));
    // Waiting here lets a single hand-over call find the finished read. Its true result means the
    // read is over, not that a theme was installed.
    none.wait();
    std::ostringstream quiet;
    EXPECT_TRUE(hand_over_title_theme(none, quiet, install));
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(got, 0u);
}

}  // namespace
}  // namespace qel
