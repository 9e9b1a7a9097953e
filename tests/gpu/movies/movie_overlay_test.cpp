// The movie overlay: the switches, the replacement test, the decoder worker
// and its decoded list, serving HD frames to the scene renderer, and the
// withdrawal of a pack that does not decode.
#include "runtime/gpu/movies/movie_overlay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "runtime/gpu/movies/movie_env.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/gpu/movies/renderer_heartbeat.h"
#include "tests/support/eventually.h"

namespace qel::movies {
namespace {

namespace fx = fixture;
using test::ScratchDir;

// Pictures stay tiny because the tests compare whole frames byte for byte; the lossless WebP
// payloads make an exact match with the source pattern possible.
constexpr int kW = 8, kH = 6;

using test::eventually;

// Each frame's pattern is generated from its own index, so the pixels alone prove which frame was
// served, independently of the frame number the overlay reports.
void write_webp_pack(const std::filesystem::path& path, int frames) {
    fx::Frames f;
    for (int i = 0; i < frames; ++i) f.payloads.push_back(fx::webp_lossless(fx::pattern_rgba(kW, kH, i), kW, kH));
    fx::write_bytes(path, fx::pack_bytes(1, kW, kH, f));
}

// A movie folder with "intro" (24 frames) and "outro" (5 frames).
struct MovieFolder {
    // Tests declare the folder before the overlay, so the overlay is destroyed first and the
    // folder object outlives its worker.
    ScratchDir dir{"qel-movies"};
    MovieFolder() {
        write_webp_pack(dir.path() / "intro.qelmv", 24);
        write_webp_pack(dir.path() / "outro.qelmv", 5);
        fx::write_manifest(dir.path(), {"intro", "outro"});
    }
};

// The ahead value counts the requested frame itself: with 4, a request for frame 5 covers frames 5
// to 8. It also sets how many decoded frames are kept, 10 for an ahead of 4 and 11 for 5.
MovieEnv env_with_ahead(int ahead) {
    MovieEnv env;
    env.ahead = ahead;
    return env;
}

// Builds one report of what the game is showing. The play word and the text fields keep their
// defaults, so two reports of the same name and frame count as one held frame, however far apart
// their times are.
MovieShown shown(const std::string& name, int frame, std::uint64_t time, int fade = 0) {
    MovieShown s;
    s.shown = true;
    s.name = name;
    s.frame = frame;
    s.fade = fade;
    s.game_time = time;
    return s;
}

bool has(const std::vector<std::pair<std::string, int>>& list, const std::string& name, int frame) {
    for (const auto& e : list)
        if (e.first == name && e.second == frame) return true;
    return false;
}

// Keeps the scene renderer's heartbeat old unless a test sets it.
struct QuietRenderer {
    // The heartbeat is a global shared by the tests. Ten seconds in the past makes the scene
    // renderer look absent, so the overlay answers by itself; the destructor clears the value so
    // that no later test inherits it.
    QuietRenderer() { renderer_heartbeat_ms = steady_ms() - 10000; }
    ~QuietRenderer() { renderer_heartbeat_ms = 0; }
};

TEST(MovieEnv, SwitchesParse) {
    EXPECT_EQ(parse_movie_env(nullptr, nullptr, nullptr, nullptr, nullptr).ahead, 8);
    struct Ahead {
        const char* text;
        int ahead;
    };
    // Zero, negative and unreadable values fall back to the default of 8, while values above 32
    // are capped at 32 instead of being rejected.
    for (const Ahead& c : std::vector<Ahead>{{"0", 8}, {"garbage", 8}, {"-3", 8}, {"5", 5}, {"100", 32}, {"32", 32}})
        EXPECT_EQ(parse_movie_env(nullptr, c.text, nullptr, nullptr, nullptr).ahead, c.ahead) << c.text;
    EXPECT_EQ(parse_movie_env(nullptr, "5", nullptr, nullptr, nullptr).keep(), 11);

    struct Log {
        const char* text;
        int level;
        bool decodes;
    };
    // "3" is not a higher level than "2": it gives level 1 and turns on the separate decode
    // logging.
    for (const Log& c : std::vector<Log>{{"", 1, false}, {"1", 1, false}, {"2", 2, false}, {"3", 1, true}}) {
        const MovieEnv e = parse_movie_env(nullptr, nullptr, c.text, nullptr, nullptr);
        EXPECT_EQ(e.log_level, c.level) << c.text;
        EXPECT_EQ(e.log_decodes, c.decodes) << c.text;
    }
    EXPECT_TRUE(parse_movie_env(nullptr, nullptr, nullptr, "", "10").test_frames.empty());
    // With a capture folder but no list, 45 is the sole test frame. In a list, the entries that
    // are not numbers are skipped, so "10,,20,x," yields 10 and 20.
    EXPECT_EQ(parse_movie_env(nullptr, nullptr, nullptr, "/caps", nullptr).test_frames, std::vector<int>{45});
    EXPECT_EQ(parse_movie_env(nullptr, nullptr, nullptr, "/caps", "10,,20,x,").test_frames, (std::vector<int>{10, 20}));
    EXPECT_EQ(parse_movie_env("/m", nullptr, nullptr, "/caps", nullptr).movie_dir, "/m");
}

TEST(MovieOverlayText, BandsText) {
    MovieShown s;
    EXPECT_EQ(bands_text(s), "none");
    // The count decides how many boxes are printed, so it has to be set along with the array
    // entries.
    s.box_count = 2;
    s.boxes[0] = {100, 300, 400, 340};
    s.boxes[1] = {10, 20, 30, 40};
    EXPECT_EQ(bands_text(s), "100:300-400:340,10:20-30:40");
}

TEST(MovieOverlayWant, ReplacementTestFollowsTheGame) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(2));
    overlay.load_pack(folder.dir.path());
    ASSERT_TRUE(overlay.available());
    MovieShown out;

    // A report submitted while disabled is still remembered: after enabling, want answers with
    // frame 3 without a second submit. The forced form does not override the disabled switch.
    overlay.submit(shown("intro", 3, 1000));
    EXPECT_FALSE(overlay.want(out, true)) << "disabled";
    overlay.set_enabled(true);
    ASSERT_TRUE(overlay.want(out, false));
    EXPECT_EQ(out.frame, 3);

    struct Case {
        const char* what;
        MovieShown s;
        bool plain, forced;
    };
    // The longest game time for which one unchanged frame may stay replaced. The limit itself is
    // still allowed; one unit more is not.
    const std::uint64_t still = 21929824;
    // The rows form one sequence, so their order matters. Frame 5 first appears at 3000, and its
    // repeat at 3000 + still does not restart the hold; the next row is therefore still + 1 old
    // and is refused even when forced. A complete fade of 255 blocks only the plain question.
    // "outro" has 5 frames, so 4 is the last valid index.
    const std::vector<Case> cases = {
        {"fade 254", shown("intro", 4, 2000, 254), true, true},
        {"fade 255", shown("intro", 5, 3000, 255), false, true},
        {"held exactly the limit", shown("intro", 5, 3000 + still, 0), true, true},
        {"held past the limit", shown("intro", 5, 3001 + still, 0), false, false},
        {"new frame after the hold", shown("intro", 6, 4000 + still, 0), true, true},
        {"unknown movie", shown("credits", 1, 5000 + still, 0), false, false},
        {"frame past the end", shown("outro", 5, 6000 + still, 0), false, false},
        {"last frame", shown("outro", 4, 7000 + still, 0), true, true},
        {"negative frame", shown("outro", -1, 8000 + still, 0), false, false},
    };
    for (const auto& c : cases) {
        overlay.submit(c.s);
        EXPECT_EQ(overlay.want(out, false), c.plain) << c.what;
        EXPECT_EQ(overlay.want(out, true), c.forced) << c.what;
    }
    // A change of the play word counts as a change of frame.
    MovieShown s = shown("intro", 9, 10 * still);
    overlay.submit(s);
    // Five units past the limit, the same frame 9 would be refused; only the new play word
    // restarts the hold.
    s.game_time += still + 5;
    s.play_id = 7;
    overlay.submit(s);
    EXPECT_TRUE(overlay.want(out, false));

    MovieShown off;
    overlay.submit(off);
    EXPECT_FALSE(overlay.want(out, true)) << "nothing shown";
}

TEST(MovieOverlayWant, RecentSceneRendererTakesOverButTheRequestFollows) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(2));
    overlay.load_pack(folder.dir.path());
    overlay.set_enabled(true);
    // Has to follow the QuietRenderer constructor, which would otherwise overwrite the fresh
    // heartbeat with an old one.
    test_heartbeat::renderer_recent();
    overlay.submit(shown("intro", 10, 100));
    MovieShown out;
    EXPECT_FALSE(overlay.want(out, false));
    EXPECT_TRUE(overlay.want(out, true));
    // The request reaches the worker even though the plain question was refused: with an ahead of
    // 2, frame 10 brings in 10 and 11.
    EXPECT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "intro", 11); }));
    EXPECT_FALSE(overlay.active());
    // A heartbeat 400 ms old no longer counts as recent, so the overlay becomes active again
    // without a new submit.
    renderer_heartbeat_ms = steady_ms() - 400;
    EXPECT_TRUE(overlay.active());
}

TEST(MovieOverlayWorker, FirstFramesEvenWhileDisabledThenDecodesAhead) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(4));
    overlay.load_pack(folder.dir.path());
    // Loading alone starts the prefetch of each movie's frame 0. Those frames live in a list of
    // their own, which is why the decoded list is still empty below.
    ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 2; }));
    EXPECT_TRUE(has(overlay.first_frames(), "intro", 0));
    EXPECT_TRUE(has(overlay.first_frames(), "outro", 0));
    HdFrame frame;
    EXPECT_FALSE(overlay.hd_frame("intro", 0, frame)) << "disabled";
    EXPECT_TRUE(overlay.decoded_frames().empty());

    overlay.set_enabled(true);
    overlay.submit(shown("intro", 5, 100));
    ASSERT_TRUE(eventually([&] { return overlay.decoded_frames().size() == 4; }));
    for (int f = 5; f < 9; ++f) EXPECT_TRUE(has(overlay.decoded_frames(), "intro", f)) << f;
    EXPECT_TRUE(overlay.active());

    // Near the end the window stops at the last frame.
    overlay.submit(shown("outro", 3, 200));
    ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "outro", 4); }));
    // An absence cannot be waited for, so the worker gets a little time in which a frame past the
    // end could wrongly appear. From frame 3 an ahead of 4 would reach 6, but the movie ends at 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(has(overlay.decoded_frames(), "outro", 5));
}

TEST(MovieOverlayWorker, RestartKeepsFramesNearTheRequestAndDropsTheFarthest) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(4));  // keeps 10
    overlay.load_pack(folder.dir.path());
    overlay.set_enabled(true);
    // Frame 0 must already be a first-frame entry; otherwise the later jump back to the start
    // could put it in the decoded list and change the count.
    ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 2; }));
    overlay.submit(shown("intro", 12, 100));
    ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "intro", 15); }));
    overlay.submit(shown("intro", 16, 200));
    ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "intro", 19); }));
    // Back to the start: frame 0 is the first-frame entry, 1..3 are decoded
    // and the list of 11 loses its farthest entry, frame 19.
    overlay.submit(shown("intro", 0, 300));
    ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "intro", 3); }));
    // One snapshot serves all the checks. Frames 12 to 19 make 8 entries, and 1 to 3 bring them to
    // 11; dropping 19, the farthest from request 0, leaves 10. Trimming must be complete by the
    // time frame 3 is visible.
    const auto list = overlay.decoded_frames();
    EXPECT_EQ(list.size(), 10u);
    EXPECT_FALSE(has(list, "intro", 19));
    EXPECT_FALSE(has(list, "intro", 0));
    for (int f : {1, 2, 3, 12, 18}) EXPECT_TRUE(has(list, "intro", f)) << f;
}

TEST(MovieOverlayServe, NewestFrameNotAfterTheWantedOneCountsAsOlder) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(2));
    overlay.load_pack(folder.dir.path());
    overlay.set_enabled(true);
    overlay.submit(shown("intro", 8, 100));
    ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "intro", 9); }));

    // Each call moves the request, and the worker decodes ahead of it only
    // after the call has chosen its frame.
    HdFrame out;
    // Frames 8 and 9 are decoded, so a request for 20 gets 9, which is 11 behind.
    ASSERT_TRUE(overlay.hd_frame("intro", 20, out));
    EXPECT_EQ(out.frame, 9);
    EXPECT_EQ(overlay.statistics().most_behind_served, 11);
    // The previous call moved the worker towards frame 20, but frames after the wanted one are
    // never served, so 9 is chosen again, now 1 behind. The recorded maximum therefore stays at
    // 11.
    ASSERT_TRUE(overlay.hd_frame("intro", 10, out));
    EXPECT_EQ(out.frame, 9);
    ASSERT_EQ(out.width, kW);
    ASSERT_EQ(out.height, kH);
    ASSERT_TRUE(out.pixels);
    EXPECT_EQ(*out.pixels, fx::pattern_rgba(kW, kH, 9));
    EXPECT_EQ(overlay.showing(), "intro 9");
    auto stats = overlay.statistics();
    EXPECT_EQ(stats.served, 2u);
    EXPECT_EQ(stats.served_older, 2u);
    EXPECT_EQ(stats.most_behind_served, 11);

    // The movie's frames are 0 to 23, so 24 is just past the end. Neither this nor an unknown or
    // null name counts as a refusal.
    EXPECT_FALSE(overlay.hd_frame("intro", 24, out));
    EXPECT_FALSE(overlay.hd_frame("credits", 0, out));
    EXPECT_FALSE(overlay.hd_frame(nullptr, 0, out));
    EXPECT_EQ(overlay.statistics().refused, 0u) << "only failed decodes are refusals";
}

TEST(MovieOverlayServe, Av1PackPlaysForwardThroughTheWorker) {
    ScratchDir dir;
    std::vector<fx::YuvFrame> pics;
    for (int i = 0; i < 8; ++i) pics.push_back(fx::flat_yuv(16, 16, 30 + 20 * i, 128, 128));
    fx::Av1Options o;
    o.key_frames = {0, 4};
    fx::write_bytes(dir.path() / "av.qelmv", fx::pack_bytes(2, 16, 16, fx::encode_av1(pics, 16, 16, o)));
    fx::write_manifest(dir.path(), {"av"});
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(2));
    overlay.load_pack(dir.path());
    overlay.set_enabled(true);
    // The order covers steady play, a jump to 6 in the group that starts at key frame 4, and a
    // step back to 5.
    for (int f : {1, 2, 3, 6, 5}) {
        overlay.submit(shown("av", f, 1000 * static_cast<std::uint64_t>(f + 1)));
        ASSERT_TRUE(eventually([&] { return has(overlay.decoded_frames(), "av", f); })) << f;
        HdFrame out;
        ASSERT_TRUE(overlay.hd_frame("av", f, out));
        ASSERT_EQ(out.frame, f);
        // Neutral chroma makes the picture grey, so the first red byte should equal the luma:
        // frame 6 gives 30 + 20 * 6 = 150. The last byte of the buffer is the final pixel's alpha
        // and must be opaque.
        EXPECT_EQ((*out.pixels)[0], 30 + 20 * f) << f;
        EXPECT_EQ((*out.pixels)[4 * 16 * 16 - 1], 255) << f;
    }
}

TEST(MovieOverlayServe, NothingDecodedYetDecodesOnTheSpot) {
    MovieFolder folder;
    QuietRenderer quiet;
    MovieOverlay overlay(env_with_ahead(2));
    // Enabling before loading lets the request below follow the load at once and race the
    // prefetch.
    overlay.set_enabled(true);
    overlay.load_pack(folder.dir.path());
    // "outro" is prefetched after "intro"; this call usually comes first.
    HdFrame out;
    ASSERT_TRUE(overlay.hd_frame("outro", 3, out));
    const auto stats = overlay.statistics();
    // Either side may win the race, so the statistics decide which result to expect: the exact
    // frame decoded by the call and added to the decoded list, or the prefetched frame 0 served as
    // an older one.
    if (stats.decoded_on_spot == 1) {
        EXPECT_EQ(out.frame, 3);
        EXPECT_EQ(*out.pixels, fx::pattern_rgba(kW, kH, 3));
        EXPECT_TRUE(has(overlay.decoded_frames(), "outro", 3));
    } else {
        EXPECT_EQ(out.frame, 0) << "the prefetched first frame";
    }
    EXPECT_EQ(stats.refused, 0u);
}

TEST(MovieOverlayServe, HookReachesOnlyALiveOverlay) {
    MovieFolder folder;
    QuietRenderer quiet;
    {
        MovieOverlay overlay(env_with_ahead(2));
        overlay.load_pack(folder.dir.path());
        overlay.set_enabled(true);
        ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 2; }));
        HdFrameHook hook = hd_frame_hook.load();
        ASSERT_NE(hook, nullptr);
        HdFrame out;
        ASSERT_TRUE(hook("outro", 0, out));
        EXPECT_EQ(out.frame, 0);
        // The served pixels outlive the overlay.
        auto pixels = out.pixels;
        // Withdraws the movies while the overlay still exists; the handle copied above must keep
        // its pixels readable.
        overlay.load_pack({});
        EXPECT_FALSE(overlay.available());
        EXPECT_EQ(*pixels, fx::pattern_rgba(kW, kH, 0));
    }
    // The inner scope has ended, so the destructor must already have cleared the hook; callers
    // have to check it for null.
    EXPECT_EQ(hd_frame_hook.load(), nullptr);
}

TEST(MovieOverlayFailure, PackThatDoesNotDecodeIsWithdrawnOnce) {
    MovieFolder folder;
    QuietRenderer quiet;
    // "broken" passes the manifest's size check but is no pack.
    fx::write_bytes(folder.dir.path() / "broken.qelmv", std::vector<std::uint8_t>(200, 7));
    fx::write_manifest(folder.dir.path(), {"intro", "broken"});
    // Capture starts before the overlay exists because the worker may report the broken pack as
    // soon as loading begins.
    testing::internal::CaptureStderr();
    MovieOverlay overlay(env_with_ahead(2));
    overlay.load_pack(folder.dir.path());
    overlay.set_enabled(true);
    ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 1; }));
    overlay.submit(shown("broken", 1, 100));
    MovieShown out;
    const bool wanted = overlay.want(out, true);
    // Leaves time for a repeated announcement to reach the captured text before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(wanted);
    const std::string line = "HD movies: cannot show broken frame 0 (not an Enhanced movie pack: " +
                             (folder.dir.path() / "broken.qelmv").string() + "); showing the original\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and last match coincide only if the line occurs once; the check above rules out
    // the case where both searches find nothing.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "announced once";
    EXPECT_TRUE(overlay.available()) << "intro stays";
    HdFrame frame;
    EXPECT_FALSE(overlay.hd_frame("broken", 0, frame));
}

TEST(MovieOverlayFailure, PackTooLargeForTheDecodedFramesIsRefusedBeforeDecoding) {
    MovieFolder folder;
    QuietRenderer quiet;
    // An 8192 x 8192 pack would need kKeep pictures of 256 MiB each.
    fx::write_bytes(folder.dir.path() / "huge.qelmv", fx::pack_bytes(1, 8192, 8192, fx::Frames{{{1, 2, 3}}, {}}));
    // "huge" is listed first, so the arrival of intro's first frame shows that one refused pack
    // does not stop the others.
    fx::write_manifest(folder.dir.path(), {"huge", "intro"});
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the overlay before the captured text is read. The three-byte
        // payload is no picture, so the memory message below shows that the size was checked
        // before any decoding.
        MovieOverlay overlay(env_with_ahead(8));
        overlay.load_pack(folder.dir.path());
        ASSERT_TRUE(eventually([&] { return overlay.first_frames().size() == 1; }));
        EXPECT_TRUE(has(overlay.first_frames(), "intro", 0));
        overlay.set_enabled(true);
        HdFrame frame;
        EXPECT_FALSE(overlay.hd_frame("huge", 0, frame));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("HD movies: cannot show huge frame 0 (Enhanced movie pack too large for memory: " +
                       (folder.dir.path() / "huge.qelmv").string() + "); showing the original"),
              std::string::npos)
        << err;
}

TEST(MovieOverlayLoad, FailedManifestLeavesNoMoviesAndSaysWhy) {
    MovieFolder folder;
    MovieEnv env = env_with_ahead(2);
    env.log_level = 1;
    MovieOverlay overlay(env);
    testing::internal::CaptureStdout();
    overlay.load_pack(folder.dir.path());
    // The failed second load also replaces the first, successful one: its two movies are gone
    // afterwards.
    overlay.load_pack(folder.dir.path() / "nowhere");
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(overlay.available());
    EXPECT_NE(text.find("HD movies: 2 movies in " + folder.dir.path().string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HD movies: no Enhanced movies in " + (folder.dir.path() / "nowhere").string()),
              std::string::npos)
        << text;
}

TEST(MovieOverlayLog, ShownLineOncePerMovie) {
    MovieFolder folder;
    MovieEnv env = env_with_ahead(2);
    env.log_level = 1;
    // No pack is loaded and the overlay is not enabled, since the line comes from submit alone.
    MovieOverlay overlay(env);
    testing::internal::CaptureStdout();
    MovieShown s = shown("intro", 2, 500000000);
    s.has_text = true;
    s.text_entries = 3;
    s.box_count = 1;
    s.boxes[0] = {1, 2, 3, 4};
    overlay.submit(s);
    s.frame = 3;
    overlay.submit(s);
    // Reporting nothing shown ends the showing, so the same movie is announced again at frame 7.
    // The change from frame 2 to 3 before it prints nothing.
    overlay.submit(MovieShown{});
    // A fresh report without text, so the second line has no part in brackets. The whole output is
    // compared, which also rules out extra lines.
    overlay.submit(shown("intro", 7, 750000000));
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "Movie shown: intro frame 2 at game time 2 s (with text: 3 entries, boxes kept 1:2-3:4)\n"
              "Movie shown: intro frame 7 at game time 3 s\n");
}

}  // namespace
}  // namespace qel::movies
