// The SDL renderer presenter under a private X server: frames published
// through the frame store appear in the window where presentation_rect puts
// them, in their own colours, and the presenter's bookkeeping (held frame,
// texture rebuilds, first-frame show, bad frames) holds.
#include "runtime/gpu/frame_store.h"
#include "runtime/app/run/platform_loop_adapter.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/presentation_rect.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

// Registration runs during static initialisation, so it takes place before the tests start.
// Nothing in this file reads the pointer, hence maybe_unused.
[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = test::kPatternWidth;
constexpr int kH = test::kPatternHeight;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kWhite;
using test::rgb;
using test::test_pattern;
using test::window_settings;

// Sets the environment explicitly to a default-constructed value, so the Platform under test is
// handed the same environment in each test here.
Platform::Options quiet_options() {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    return o;
}

// One window shape with the three settings that decide where the picture goes and how it is
// sampled; what labels the case in failure output.
struct FitCase {
    const char* what;
    int window_w, window_h;
    bool integer;
    const char* aspect;
    const char* filter;
};

TEST(SdlPresenter, PatternLandsWherePresentationRectPutsIt) {
    QEL_REQUIRE_DISPLAY();
    // The two integer cases sit on either side of the picture's own 512 x 384. In 1100 x 800 a
    // factor of 2 fits (1024 x 768), while 400 x 300 cannot hold the picture even at 1x.
    const FitCase cases[] = {
        {"integer scaling", 1100, 800, true, "original", "nearest"},
        {"integer scaling, window smaller than the picture", 400, 300, true, "original", "nearest"},
        {"original aspect", 1000, 600, false, "original", "nearest"},
        {"original aspect, linear filter", 700, 700, false, "original", "linear"},
        {"stretch", 900, 500, false, "stretch", "nearest"},
    };
    const std::vector<std::uint32_t> pattern = test_pattern();
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings s = window_settings(c.window_w, c.window_h);
        s.integer_scaling = c.integer;
        s.aspect_mode = c.aspect;
        s.scaling_filter = c.filter;
        // A new Platform and FrameStore per case, so no held frame or texture carries over from
        // the previous window shape.
        Platform platform(s, nullptr, false, false, quiet_options());
        FrameStore store;
        store.publish(pattern.data(), kW, kH, 7, 0, 0);
        platform.present_frame(store.latest());

        PresentedPicture shot;
        ASSERT_TRUE(platform.capture_window(shot));
        // The captured size is checked first because the expected rectangle below is computed from
        // it.
        ASSERT_EQ(shot.width, c.window_w);
        ASSERT_EQ(shot.height, c.window_h);
        // The expectation comes from presentation_rect itself, so this test proves that drawing
        // agrees with that function, not that the function's numbers are right.
        const PresentationRect r = presentation_rect(shot.width, shot.height, kW, kH, s);
        // The last argument is true for nearest sampling alone: a linear filter blends
        // neighbouring pixels where two colours meet, so the cases cannot share one comparison.
        test::expect_pattern_in(shot, r, std::string(c.filter) == "nearest");
        // The 7 given to publish comes back as the presenter's last sequence, which ties the
        // picture to the published frame.
        EXPECT_EQ(platform.presenter().last_sequence(), 7u);
    }
}

TEST(SdlPresenter, SameFrameIsOnlyRepresentedAndANewSizeRebuildsTheTexture) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = window_settings(640, 480);
    s.aspect_mode = "stretch";
    Platform platform(s, nullptr, false, false, quiet_options());
    FrameStore store;
    const std::vector<std::uint32_t> pattern = test_pattern();
    store.publish(pattern.data(), kW, kH, 1, 0, 0);
    // Kept in a local so that the calls below present the very same frame object, which is what
    // the presenter must recognise as already held.
    const auto frame = store.latest();
    platform.present_frame(frame);
    platform.present_frame(frame);
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 1u) << "the held frame was uploaded again";
    // Two present_frame calls are made above, yet three presentations are counted: the first one
    // already happened while the Platform was being constructed.
    EXPECT_EQ(platform.presentation_diagnostics().frames_presented, 3u) << "first frame, one upload, one re-present";

    // A renderer reset loses the texture: the same frame is uploaded again.
    SDL_Event reset{};
    reset.type = SDL_RENDER_TARGETS_RESET;
    SDL_PushEvent(&reset);
    // The pushed event sits in SDL's queue until pump handles it. Without this call the next
    // presentation would still take the texture as valid and upload nothing.
    EXPECT_TRUE(platform.pump());
    platform.present_frame(frame);
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 2u);

    // A frame of another size replaces the picture entirely.
    const std::vector<std::uint32_t> small(64 * 48, kGreen);
    // With the stretch aspect the 64 x 48 frame fills the 640 x 480 window, so points near two
    // opposite corners must both be green. A leftover of the larger pattern would show there.
    store.publish(small.data(), 64, 48, 2, 0, 0);
    platform.present_frame(store.latest());
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot));
    EXPECT_EQ(rgb(shot, 10, 10), kGreen);
    EXPECT_EQ(rgb(shot, 630, 470), kGreen);
}

TEST(SdlPresenter, ResizedWindowPlacesThePictureForItsNewSize) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = window_settings(1100, 800);
    s.integer_scaling = true;
    s.scaling_filter = "nearest";
    Platform platform(s, nullptr, false, false, quiet_options());
    const std::vector<std::uint32_t> pattern = test_pattern();
    // The last argument is the row length in bytes: four per pixel, with no padding.
    platform.present_rgba(pattern.data(), kW, kH, 4 * kW);
    SDL_SetWindowSize(platform.native_window(), 600, 500);
    // The resize has to travel to the X server and come back as events, so pumping goes on for at
    // least 100 ms. No frame is presented after the resize; the picture already held must be
    // placed anew.
    for (int i = 0; i < 20; ++i) {
        platform.pump();
        SDL_Delay(5);
    }
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot));
    ASSERT_EQ(shot.width, 600);
    ASSERT_EQ(shot.height, 500);
    // 1x now: 512 x 384 at (44, 58).
    EXPECT_EQ(rgb(shot, 45, 59), kRed);
    // The bars are (600 - 512) / 2 = 44 wide and (500 - 384) / 2 = 58 high, so x = 42 lies in the
    // left bar. On the right the picture ends at 44 + 512 = 556, which puts 554 inside and 557
    // outside.
    EXPECT_EQ(rgb(shot, 42, 59), 0u);
    EXPECT_EQ(rgb(shot, 554, 440), kWhite);
    EXPECT_EQ(rgb(shot, 557, 440), 0u);
}

// The settings' CPU effects reach the picture: scanlines halve every second
// row of the frame, and settings applied later change the next upload.
TEST(SdlPresenter, TheSettingsEffectsChangeThePresentedPicture) {
    QEL_REQUIRE_DISPLAY();
    // The window has exactly the picture's size, so one frame row is one window row and row parity
    // can be checked directly in the capture.
    PcSettings s = window_settings(kW, kH);
    s.integer_scaling = true;
    s.scaling_filter = "nearest";
    s.scanline_strength = 0.5f;
    Platform platform(s, nullptr, false, false, quiet_options());
    // One flat colour makes the effect readable per channel: halving 40, 80 and C0 (hex) gives 20,
    // 40 and 60 on the odd rows.
    const std::vector<std::uint32_t> flat(std::size_t(kW) * kH, 0xFF4080C0u);
    FrameStore store;
    store.publish(flat.data(), kW, kH, 1, 0, 0);
    platform.present_frame(store.latest());
    PresentedPicture shot;
    ASSERT_TRUE(platform.capture_window(shot));
    for (int y = 10; y < 20; ++y)
        EXPECT_EQ(shot.at(100, y) & 0xFFFFFFu, (y & 1) ? 0x204060u : 0x4080C0u) << "row " << y;

    s.scanline_strength = 0.0f;
    s.gamma = 0.5f;  // k / 255 squared
    platform.apply_settings(s);
    // The frame is the one already held, so this passes only if changed settings make the
    // presenter upload it again instead of re-presenting the old texture.
    platform.present_frame(store.latest());
    ASSERT_TRUE(platform.capture_window(shot));
    // The channels 64, 128 and 192 become 64 * 64 / 255 = 16, 64 and, rounded up from 144.6, 145,
    // which is 104091 in hex. An even and an odd row with the same value also show that the
    // scanlines are gone.
    for (int y = 10; y < 12; ++y) EXPECT_EQ(shot.at(100, y) & 0xFFFFFFu, 0x104091u) << "row " << y;
}

TEST(SdlPresenter, BadFramesAreRefusedWithTheirMessages) {
    QEL_REQUIRE_DISPLAY();
    Platform platform(window_settings(320, 240), nullptr, false, false, quiet_options());
    // Turns a call into the text of its std::runtime_error. An exception of another type is not
    // caught here and fails the test by escaping.
    auto message_of = [](auto&& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message_of([&] { platform.present_frame(nullptr); }), "invalid immutable guest framebuffer");
    auto short_frame = std::make_shared<VideoFrame>();
    short_frame->width = 4;
    short_frame->height = 4;
    // A 4 x 4 frame needs 16 pixels, so 15 is the nearest size that must be refused.
    short_frame->pixels.assign(15, 0);
    EXPECT_EQ(message_of([&] { platform.present_frame(short_frame); }), "invalid immutable guest framebuffer");
    auto no_pixels = std::make_shared<VideoFrame>();
    no_pixels->width = 4;
    no_pixels->height = 4;
    EXPECT_EQ(message_of([&] { platform.present_frame(no_pixels); }), "invalid immutable guest framebuffer");
    const std::uint32_t px[4] = {};
    // Two pixels take 8 bytes, so a row length of 7 is one byte short. The next two calls keep a
    // valid row length and break the pointer and the width instead.
    EXPECT_EQ(message_of([&] { platform.present_rgba(px, 2, 2, 7); }), "invalid guest framebuffer");
    EXPECT_EQ(message_of([&] { platform.present_rgba(nullptr, 2, 2, 8); }), "invalid guest framebuffer");
    EXPECT_EQ(message_of([&] { platform.present_rgba(px, 0, 2, 8); }), "invalid guest framebuffer");
    // A refusal has to come before the upload, so the count is still zero after all six calls.
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 0u);
}

TEST(SdlPresenter, HiddenStartShowsTheWindowWithTheFirstGameFrameOnly) {
    QEL_REQUIRE_DISPLAY();
    // The fourth argument asks for the hidden start that the other tests on the X server leave
    // off.
    Platform platform(window_settings(320, 240), nullptr, false, true, quiet_options());
    PlatformLoopAdapter loop(platform);
    // Asks SDL for the flag at each call, so the checks see the window's real state and not the
    // presenter's own record of it.
    const auto hidden = [&] { return (SDL_GetWindowFlags(platform.native_window()) & SDL_WINDOW_HIDDEN) != 0; };
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(loop.waiting_for_first_frame());
    const std::vector<std::uint32_t> px(16, kBlue);
    platform.present_rgba(px.data(), 4, 4, 16);
    EXPECT_TRUE(hidden()) << "raw pictures are not game frames";
    FrameStore store;
    store.publish(px.data(), 4, 4, 1, 0, 0);
    // Frames go through the loop adapter here, unlike the raw picture above, and this first one
    // both shows the window and ends the waiting state.
    loop.present_frame(store.latest());
    EXPECT_FALSE(hidden());
    EXPECT_FALSE(loop.waiting_for_first_frame());
    // Hidden again by hand, because on a visible window a second show could not be noticed.
    platform.hide();
    store.publish(px.data(), 4, 4, 2, 0, 0);
    loop.present_frame(store.latest());
    EXPECT_TRUE(hidden()) << "later frames leave the window alone";
    EXPECT_TRUE(loop.controllers().empty());
    EXPECT_FALSE(loop.settings_open());
}

TEST(SdlPresenter, PacingFollowsTheRenderCap) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = window_settings(320, 240);
    s.render_cap = 1;  // a period of a second: no machine is that slow between two calls
    Platform platform(s, nullptr, false, false, quiet_options());
    EXPECT_EQ(platform.presentation_cap(), 1u);
    // Starts a new period, so the next presentation is not due until the one-second period has run
    // out.
    platform.present_idle();
    EXPECT_FALSE(platform.presentation_due()) << "just presented";
    EXPECT_TRUE(test::eventually([&] { return platform.presentation_due(); }, std::chrono::milliseconds(20)));

    PcSettings sixty = window_settings(320, 240);
    sixty.game_rate = "60";
    sixty.render_cap = 144;
    Platform at_sixty(sixty, nullptr, false, false, quiet_options());
    // The lower of the two limits wins: a cap of 144 with a game rate of 60 gives 60.
    EXPECT_EQ(at_sixty.presentation_cap(), 60u);
}

// A window nobody sees (SDL's offscreen driver, as a headless run opens it)
// draws nothing at its presentations and uploads no frame, while its
// interface runs its frames; a read-back still gets the latest frame, and an
// interface capture the picture with the page over it, each drawn in full.
TEST(SdlPresenter, AWindowNobodySeesDrawsOnlyThePicturesReadBack) {
    // Over the private X server's variable, as a headless run sets it.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // Resets the hint on every way out of the test, a failed ASSERT included, so later tests open
    // X windows again. It is declared before the Platform and therefore destroyed after it.
    struct HintBack {
        ~HintBack() { SDL_ResetHint(SDL_HINT_VIDEODRIVER); }
    } hint_back;
    PcSettings s = window_settings(640, 480);
    s.integer_scaling = false;
    s.scaling_filter = "nearest";
    Platform platform(s, nullptr, false, true, quiet_options());
    ASSERT_FALSE(platform.window_visible());
    // Opening the window may already count presentations, so later checks compare against this
    // snapshot instead of zero.
    const PresentationDiagnostics start = platform.presentation_diagnostics();
    FrameStore store;
    const std::vector<std::uint32_t> pattern = test_pattern();
    store.publish(pattern.data(), kW, kH, 1, 0, 0);
    for (int i = 0; i < 3; ++i) platform.present_frame(store.latest());
    platform.present_idle();
    PresentationDiagnostics d = platform.presentation_diagnostics();
    // Three frames and one idle presentation are counted although none of them is drawn.
    EXPECT_EQ(d.frames_presented - start.frames_presented, 4u);
    EXPECT_EQ(d.frames_drawn, start.frames_drawn) << "a presentation nobody sees was drawn";
    EXPECT_EQ(d.frames_submitted, 0u) << "a frame nobody sees was uploaded";

    PresentedPicture shot;
    // The read-back itself forces the drawing: the frame held since the loop is uploaded and drawn
    // once, as the counters below confirm.
    ASSERT_TRUE(platform.capture_window(shot));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    test::expect_pattern_in(shot, presentation_rect(shot.width, shot.height, kW, kH, s), true);
    d = platform.presentation_diagnostics();
    EXPECT_EQ(d.frames_submitted, 1u);
    EXPECT_EQ(d.frames_drawn, start.frames_drawn + 1);

    // The menu's page over a new frame, captured by the interface: the
    // capture's presentation is drawn, with the new frame uploaded for it.
    const std::vector<std::uint32_t> green(std::size_t(kW) * kH, kGreen);
    store.publish(green.data(), kW, kH, 2, 0, 0);
    platform.present_frame(store.latest());
    // The count is still the read-back's single upload: the green frame is merely held for now.
    EXPECT_EQ(platform.presentation_diagnostics().frames_submitted, 1u);
    platform.open_settings();
    // Gives the interface time to run frames, so the page has been laid out before it is captured.
    test::run_for(platform, 0.3);
    const test::ScratchDir scratch;
    const std::filesystem::path capture = scratch.path() / "menu.ppm";
    // This only places the request; the presentation that follows is the one that writes the file.
    platform.request_capture(capture.string());
    platform.present_frame(store.latest());
    const PresentedPicture page = test::read_ppm(capture);
    ASSERT_EQ(page.width, 640) << "the capture was not taken";
    d = platform.presentation_diagnostics();
    EXPECT_EQ(d.frames_submitted, 2u);
    EXPECT_EQ(d.frames_drawn, start.frames_drawn + 2);
    // The page covers the picture, in colours of its own.
    std::set<std::uint32_t> colours;
    std::size_t green_pixels = 0;
    for (const std::uint32_t c : page.pixels) {
        colours.insert(c & 0xFFFFFFu);
        green_pixels += (c & 0xFFFFFFu) == kGreen;
    }
    // The green frame alone would give a single colour, so more than 64 can only come from a page
    // drawn over it.
    EXPECT_GT(colours.size(), 64u) << "no page was drawn";
    EXPECT_LT(green_pixels, page.pixels.size() / 2) << "the picture shows without its page";
}

}  // namespace
}  // namespace qel
