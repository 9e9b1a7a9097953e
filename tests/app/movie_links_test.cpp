// The movie probe's reports on their way to the window: the game services'
// movie state becomes the movie overlay's (fade and box count kept within
// the overlay's ranges), and a window run's service links hand it to the
// platform's movie overlay (SDL's offscreen video and dummy audio drivers).
#include "runtime/app/run/platform_adapters.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/settings/pc_settings.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fx = movies::fixture;

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The value itself is never read; a namespace-scope variable needs an initializer, and that is
    // what gets the setenv calls run ahead of the test bodies below.
    return true;
}();

// The baseline report for these tests: fade 17 and two boxes lie inside the overlay's ranges, so
// the conversion must pass them on unchanged. Callers get their own copy to alter.
MovieShown probed_intro() {
    MovieShown m;
    m.shown = true;
    m.name = "intro";
    m.frame = 2;
    m.fade = 17;
    m.play_id = 0xABCD;
    m.game_time = 123456789;
    m.has_text = true;
    m.box_count = 2;
    m.boxes[0] = {100, 300, 400, 340};
    m.boxes[1] = {10, 20, 30, 40};
    m.probe_stage = 0;
    m.probe_model = 0x11;
    m.probe_blit = 0x80123456;
    m.probe_frame = 2;
    m.probe_movie = 7;
    return m;
}

TEST(MovieLinks, TheProbedMovieStateBecomesTheOverlays) {
    const movies::MovieShown o = movie_shown_for_overlay(probed_intro());
    EXPECT_TRUE(o.shown);
    EXPECT_EQ(o.name, "intro");
    EXPECT_EQ(o.frame, 2);
    EXPECT_EQ(o.fade, 17);
    EXPECT_EQ(o.play_id, 0xABCDu);
    EXPECT_EQ(o.game_time, 123456789u);
    EXPECT_TRUE(o.has_text);
    // A wrong count ends the test here, before the checks that index the boxes.
    ASSERT_EQ(o.box_count, 2);
    EXPECT_EQ(o.boxes[0].x0, 100);
    EXPECT_EQ(o.boxes[0].y0, 300);
    EXPECT_EQ(o.boxes[0].x1, 400);
    EXPECT_EQ(o.boxes[0].y1, 340);
    EXPECT_EQ(o.boxes[1].y1, 40);
    EXPECT_EQ(o.probe_stage, 0);
    EXPECT_EQ(o.probe_model, 0x11u);
    EXPECT_EQ(o.probe_blit, 0x80123456u);
    EXPECT_EQ(o.probe_frame, 2);
    EXPECT_EQ(o.probe_movie, 7);
    // Each box reads x0:y0-x1:y1, joined by commas, so {10, 20, 30, 40} gives 10:20-30:40. This
    // also covers the second box's corners not compared above.
    EXPECT_EQ(bands_text(o), "100:300-400:340,10:20-30:40");
}

TEST(MovieLinks, FadeAndBoxCountStayWithinTheOverlaysRanges) {
    struct Case {
        std::uint32_t fade;
        int boxes;
        std::int32_t want_fade;
        int want_boxes;
    };
    // 256 and 25 are one past the upper limits and come back as 255 and 24; a count of -3 becomes
    // 0. 0xFFFFFFFF must give 255, so the fade has to be limited while still unsigned: as a signed
    // value it would be -1 and end up at 0.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0}, {255, 24, 255, 24}, {256, 25, 255, 24},
                                           {0xFFFFFFFFu, -3, 255, 0}, {254, 1, 254, 1}}) {
        MovieShown m = probed_intro();
        m.fade = c.fade;
        // Only the count changes; no further boxes are filled in, and their contents are not
        // compared.
        m.box_count = c.boxes;
        const movies::MovieShown o = movie_shown_for_overlay(m);
        EXPECT_EQ(o.fade, c.want_fade) << c.fade;
        EXPECT_EQ(o.box_count, c.want_boxes) << c.boxes;
    }
}

TEST(MovieLinks, AWindowRunsServiceLinksFeedThePlatformsMovieOverlay) {
    test::ScratchDir folder("qel-movie-links");
    constexpr int w = 16, h = 12;
    fx::Frames f;
    // Four frames, so that the reported frame 2 exists in the pack.
    for (int i = 0; i < 4; ++i) f.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(w, h, i), w, h));
    fx::write_bytes(folder.path() / "intro.qelmv", fx::pack_bytes(1, w, h, f));
    fx::write_manifest(folder.path(), {"intro"});

    Platform::Options options;
    options.environment = PlatformEnvironment{};
    // Assigned before movie_dir is set, since assigning the whole struct afterwards would wipe the
    // folder.
    options.movies = movies::MovieEnv{};
    options.movies.movie_dir = folder.path().string();
    PcSettings settings;
    settings.hd_movies = "enhanced";
    Platform platform(settings, nullptr, false, true, options);
    // Declared after the platform it refers to, so it is destroyed first.
    PlatformServiceLinks links(platform);
    GameServiceLinks& as_services = links;

    as_services.set_movie_shown(probed_intro());
    // Polled, because the movie may become active some time after the report; the end of the movie
    // is checked once, directly after its report.
    EXPECT_TRUE(test::eventually([&] { return platform.movie_active(); }));

    // A report with no name, frame or shown flag set, and a game time 1000 later than the first.
    MovieShown gone;
    gone.game_time = probed_intro().game_time + 1000;
    as_services.set_movie_shown(gone);
    EXPECT_FALSE(platform.movie_active());
}

}  // namespace
}  // namespace qel
