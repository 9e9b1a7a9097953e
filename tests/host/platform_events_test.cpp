// The platform facade's window lifecycle and event pump under a private X
// server: quit and close requests, resize and display notices reaching the
// presenter, renderer resets, focus with and without input_without_focus
// (title, background-input hint, host pause), the presenter choice, and
// exclusive fullscreen falling back to borderless.
#include "runtime/host/platform.h"
#include "runtime/host/window/sdl_shim.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qel {
namespace {

// Initialising this global runs register_xvfb before the tests here start. Only that call matters:
// nothing below reads the pointer.
[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

using test::push_window_event;

// A stand-in GPU presenter that records the window notices it gets.
class RecordingPresenter final : public Presenter {
public:
    // Kept outside the presenter, because the platform owns the presenter through a unique_ptr. A
    // test can assign a fresh Log between pumps and read the counts without reaching into the
    // platform.
    struct Log {
        std::vector<std::pair<int, int>> resizes;
        int display_changes = 0;
        int resets = 0;
    };
    // Holds the log by reference, so the log has to outlive the platform. The tests declare it
    // before the Platform, which makes it the last of the two to be destroyed.
    explicit RecordingPresenter(Log& log) : log_(log) {}
    const char* name() const override { return "recording"; }
    // All three present calls raise one counter, which also answers both frames_presented and
    // frames_submitted, so the two figures cannot drift apart here.
    void present_frame(const std::shared_ptr<const VideoFrame>&, std::uint32_t) override { ++presented_; }
    void present_rgba(const void*, int, int, int, std::uint32_t) override { ++presented_; }
    void present_idle(std::uint32_t) override { ++presented_; }
    // Calls any moment due, so this presenter gives the platform no reason to hold a frame back.
    bool presentation_due(std::uint32_t) const override { return true; }
    void clear_pacing() override {}
    void drop_held_frame() override {}
    void apply_settings(const PcSettings&, const RendererRecord&) override {}
    void resize(int w, int h) override { log_.resizes.emplace_back(w, h); }
    void display_changed() override { ++log_.display_changes; }
    void targets_reset(bool) override { ++log_.resets; }
    bool capture(PresentedPicture&, std::uint32_t) override { return false; }
    std::uint64_t frames_presented() const override { return presented_; }
    std::uint64_t frames_submitted() const override { return presented_; }
    std::uint64_t last_sequence() const override { return 0; }

private:
    Log& log_;
    std::uint64_t presented_ = 0;
};

// Tests that compare sizes rely on these numbers coming back unchanged, as 640x480 does in the
// resize and presenter checks.
PcSettings window_settings(int w = 640, int h = 480) {
    PcSettings s;
    s.width = w;
    s.height = h;
    s.vsync = false;
    return s;
}

// Replaces the whole environment with a value-initialised one and then sets only the presenter
// text. The GPU factory stays as Options has it unless a test assigns one.
Platform::Options options(const char* presenter = "") {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    o.environment.presenter = presenter;
    return o;
}

// Builds on options() and adds a factory that succeeds each time. The lambda keeps a reference to
// the log and a copy of the counter pointer, so both must still exist whenever the platform calls
// it; a null pointer means the calls are not counted.
Platform::Options recording(RecordingPresenter::Log& log, int* factory_calls = nullptr) {
    Platform::Options o = options();
    o.gpu_presenter = [&log, factory_calls](const PresenterConfig&, std::string&) -> std::unique_ptr<Presenter> {
        if (factory_calls != nullptr) ++*factory_calls;
        return std::make_unique<RecordingPresenter>(log);
    };
    return o;
}

// Lets the X server's own answers to the window's creation arrive and be
// handled, so that only the test's events follow.
void settle(Platform& p) {
    // Ten passes with 5 ms between them allow about 50 ms. The server answers asynchronously, so a
    // single pass could finish before a late notice arrives and leave it to mix with the test's
    // own events.
    for (int i = 0; i < 10; ++i) {
        p.pump();
        SDL_Delay(5);
    }
}

// SDL_GetHint returns null for a hint that has no value, and a std::string must not be built from
// null. The replacement text also differs from "0" and "1", so an unset hint cannot pass for
// either.
std::string hint(const char* name) {
    const char* v = SDL_GetHint(name);
    return v != nullptr ? v : "(unset)";
}

std::string title_of(const Platform& p) { return SDL_GetWindowTitle(p.native_window()); }

TEST(PlatformPump, QuitEndsThePassAtOnceAndLeavesLaterEventsForTheNextPass) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, true, options());
    settle(p);
    EXPECT_TRUE(p.pump());
    // The queue becomes focus lost, quit, focus gained. The first pump handles the loss and stops
    // at the quit, so focused() is false; the second handles the gain, so focused() is true, yet
    // still returns false because the quit request persists.
    push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(p.pump());
    EXPECT_TRUE(p.quit_requested());
    EXPECT_FALSE(p.focused()) << "the event before the quit was handled";
    EXPECT_FALSE(p.pump()) << "a quit request is never cleared";
    EXPECT_TRUE(p.focused()) << "the event behind the quit waited for the next pass";
}

TEST(PlatformPump, CloseRequestCountsOnlyForThePlatformsWindow) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, true, options());
    settle(p);
    SDL_Event other{};
    other.type = SDL_WINDOWEVENT;
    other.window.event = SDL_WINDOWEVENT_CLOSE;
    // An id 100 above the platform's own cannot match it, so this close request must leave pump()
    // returning true. The same request with the real id then ends the run.
    other.window.windowID = SDL_GetWindowID(p.native_window()) + 100;
    SDL_PushEvent(&other);
    EXPECT_TRUE(p.pump());
    push_window_event(p.native_window(), SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(p.pump());
}

TEST(PlatformPump, WindowNoticesReachThePresenterWithTheDrawableSize) {
    QEL_REQUIRE_DISPLAY();
    RecordingPresenter::Log log;
    Platform p(window_settings(640, 480), nullptr, false, true, recording(log));
    // Makes sure the recorder is the presenter in use. With any other one the log would stay empty
    // and the counts below would say nothing.
    ASSERT_STREQ(p.presenter().name(), "recording");
    settle(p);
    // Drops whatever creation and settling recorded, so the counts below come from the events
    // pushed after this point.
    log = {};
    for (Uint8 kind : {SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_MAXIMIZED,
                       SDL_WINDOWEVENT_RESTORED})
        push_window_event(p.native_window(), kind, 1234, 999);  // the size is read from the window, not the event
    push_window_event(p.native_window(), SDL_WINDOWEVENT_DISPLAY_CHANGED, 0);
    // A move is neither a resize nor a display change. If it were passed on as one, the totals of
    // four resizes and one display change would be exceeded.
    push_window_event(p.native_window(), SDL_WINDOWEVENT_MOVED, 5, 5);
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&reset);
    EXPECT_TRUE(p.pump());
    // Four notices handled in one pass give four resize calls: they are not merged, even though
    // the size is the same each time.
    ASSERT_EQ(log.resizes.size(), 4u);
    for (const auto& [w, h] : log.resizes) {
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    EXPECT_EQ(log.display_changes, 1);
    EXPECT_EQ(log.resets, 1);
}

// A host screen that takes every event it is given.
class GreedyScreen final : public HostScreen {
public:
    // Returning true claims the event. Only window events are counted, so key events from a held
    // key do not disturb the expected total.
    bool process_event(const SDL_Event& e) override {
        if (e.type == SDL_WINDOWEVENT) ++window_events;
        return true;
    }
    void draw(float) override {}
    bool done() const override { return false; }
    int window_events = 0;
};

TEST(PlatformPump, WindowNoticesReachThePresenterAndFocusWhileAHostScreenTakesEveryEvent) {
    QEL_REQUIRE_DISPLAY();
    RecordingPresenter::Log log;
    Platform p(window_settings(640, 480), nullptr, false, true, recording(log));
    settle(p);
    // The test keeps its own shared_ptr so that it can read window_events after handing the screen
    // to the platform.
    auto screen = std::make_shared<GreedyScreen>();
    p.show_screen(screen);
    ASSERT_TRUE(p.screen_active());
    // Lowers the flag first, so a true value after the pump cannot be left over from startup or
    // from showing the screen.
    p.clear_gameplay_suppressed();
    log = {};
    // Player 1's attack key held across the loss keeps gameplay input
    // withheld, so that the pass after the events shows the loss set it.
    std::optional<test::HeldKey> attack(SDL_SCANCODE_J);
    push_window_event(p.native_window(), SDL_WINDOWEVENT_RESIZED, 800, 600);
    push_window_event(p.native_window(), SDL_WINDOWEVENT_DISPLAY_CHANGED, 0);
    push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(p.pump());
    ASSERT_TRUE(p.screen_active()) << "the screen stays up";
    EXPECT_EQ(log.resizes.size(), 1u) << "the resize reached the presenter";
    EXPECT_EQ(log.display_changes, 1);
    EXPECT_FALSE(p.focused()) << "the focus loss reached the focus state";
    EXPECT_TRUE(p.gameplay_suppressed());
    // Destroying the HeldKey inside the optional ends the hold in mid-test; a plain local would
    // last until the end of the scope. The next pass then finds the inputs at rest.
    attack.reset();
    EXPECT_TRUE(p.pump());
    EXPECT_FALSE(p.gameplay_suppressed()) << "every input is at rest again";
    EXPECT_EQ(title_of(p), Platform::kUnfocusedTitle);
    // The three are the resize, the display change and the focus loss. The check comes before the
    // focus gain is pushed, which would otherwise be counted as well.
    EXPECT_EQ(screen->window_events, 3) << "the screen still sees the window events after the platform";

    push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(p.pump());
    EXPECT_TRUE(p.focused());
    EXPECT_EQ(title_of(p), Platform::kFocusedTitle);
}

TEST(PlatformFocus, FocusLossSuppressesGameplayAndSettlesTheBackgroundHint) {
    QEL_REQUIRE_DISPLAY();
    // The hint starts at "1" in both cases, so the loss must change it to "0" in the first and
    // leave it alone in the second.
    struct Case {
        bool input_without_focus;
        const char* hint_after_loss;
        bool input_allowed_unfocused;
    };
    // Each round builds and destroys its own platform. The second case therefore begins from a new
    // hidden start with the hint back at "1", although the first round ended with it at "0".
    for (const Case c : {Case{false, "0", false}, Case{true, "1", true}}) {
        SCOPED_TRACE(c.input_without_focus ? "with input_without_focus" : "without input_without_focus");
        Platform p(window_settings(), nullptr, false, true, options());
        settle(p);
        // A hidden start counts as focused and keeps background input on
        // until the first focus change.
        EXPECT_TRUE(p.focused());
        EXPECT_EQ(hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1");
        // Before any focus change the setter must leave the hint alone, even when it is given
        // false.
        p.set_input_without_focus(c.input_without_focus);
        EXPECT_EQ(hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "1") << "not settled yet";

        {
            // A gameplay key held across the loss keeps the suppression up
            // for as long as it is held.
            const test::HeldKey attack(SDL_SCANCODE_J);
            push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_LOST);
            EXPECT_TRUE(p.pump());
            EXPECT_FALSE(p.focused());
            EXPECT_TRUE(p.gameplay_suppressed());
            EXPECT_EQ(hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), c.hint_after_loss);
            // Suppression and permission are separate answers. With input_without_focus on, input
            // is allowed while unfocused, yet gameplay_suppressed() is still true because the key
            // has not been let go.
            EXPECT_EQ(p.gameplay_input_allowed(), c.input_allowed_unfocused);
            EXPECT_EQ(title_of(p), Platform::kUnfocusedTitle);
            // No new event is queued for this pass, so it shows that suppression does not simply
            // lapse after one pump.
            EXPECT_TRUE(p.pump());
            EXPECT_TRUE(p.gameplay_suppressed()) << "the key is still held";
        }
        // The HeldKey went out of scope at the brace above, so this is the first pass without the
        // key down.
        EXPECT_TRUE(p.pump());
        EXPECT_FALSE(p.gameplay_suppressed()) << "the pass with every input at rest clears it";

        push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_GAINED);
        EXPECT_TRUE(p.pump());
        EXPECT_TRUE(p.focused());
        EXPECT_FALSE(p.gameplay_suppressed()) << "regaining focus does not suppress input";
        EXPECT_TRUE(p.gameplay_input_allowed());
        EXPECT_EQ(title_of(p), Platform::kFocusedTitle);

        // Once settled, turning input_without_focus off clears the hint.
        p.set_input_without_focus(false);
        // No pump comes between the call and the check, so the setter itself must write the hint.
        // In the case that was already off, the hint only has to read "0".
        EXPECT_EQ(hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS), "0");
    }
}

TEST(PlatformFocus, PauseUnfocusedHoldsTheGameOnlyAfterTheFirstFrameWhileUnfocused) {
    QEL_REQUIRE_DISPLAY();
    for (const bool pause_unfocused : {true, false}) {
        SCOPED_TRACE(pause_unfocused ? "pause_unfocused on" : "pause_unfocused off");
        PcSettings s = window_settings();
        s.pause_unfocused = pause_unfocused;
        Platform p(s, nullptr, false, true, options());
        settle(p);
        push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_LOST);
        p.pump();
        // Focus is already lost here, so with pause_unfocused on, the lack of a presented frame is
        // the one thing keeping the hold off.
        EXPECT_FALSE(p.hold_wanted()) << "no frame shown yet";
        const std::uint32_t px[4] = {};
        // The picture is 2x2 pixels of 4 bytes, which gives the row pitch of 8. Presenting it
        // counts as the first frame, and hold_wanted() must answer for it without another pump.
        p.present_rgba(px, 2, 2, 8);
        EXPECT_EQ(p.hold_wanted(), pause_unfocused) << "pause";
        push_window_event(p.native_window(), SDL_WINDOWEVENT_FOCUS_GAINED);
        p.pump();
        EXPECT_FALSE(p.hold_wanted()) << "resume";
    }
}

TEST(PlatformPresenter, TheGpuPresenterIsAskedFirstUnlessSdlIsChosen) {
    QEL_REQUIRE_DISPLAY();
    RecordingPresenter::Log log;
    int calls = 0;
    {
        testing::internal::CaptureStderr();
        // The options come from a lambda called on the spot. The factory is supplied although
        // "sdl" is chosen, so a call count of 0 proves it was skipped, not absent.
        Platform p(window_settings(), nullptr, false, true, [&] {
            Platform::Options o = recording(log, &calls);
            o.environment.presenter = "sdl";
            return o;
        }());
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("unavailable"), std::string::npos);
        EXPECT_EQ(calls, 0);
        EXPECT_STREQ(p.presenter().name(), "sdl_renderer");
    }
    {
        Platform::Options o = options("SDL");  // only the exact text "sdl" skips it
        // Fails the way a missing GPU would: a null presenter with a reason in error. The platform
        // must put that reason in parentheses in its notice and carry on with the SDL renderer.
        o.gpu_presenter = [&](const PresenterConfig& config, std::string& error) -> std::unique_ptr<Presenter> {
            ++calls;
            EXPECT_EQ(config.width, 640u);
            EXPECT_EQ(config.height, 480u);
            error = "no adapter";
            return nullptr;
        };
        testing::internal::CaptureStderr();
        Platform p(window_settings(), nullptr, false, true, o);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "Vulkan presenter unavailable (no adapter); using the SDL renderer\n"),
                  std::string::npos);
        // The count was still 0 after the first block, so 1 means the factory was tried once and
        // not retried after failing.
        EXPECT_EQ(calls, 1);
        EXPECT_STREQ(p.presenter().name(), "sdl_renderer");
    }
}

TEST(PlatformLifecycle, InvalidSettingsAreRefusedBeforeAnyWindowOpens) {
    QEL_REQUIRE_DISPLAY();
    PcSettings s = window_settings();
    s.window_mode = "sideways";
    EXPECT_THROW(Platform(s, nullptr, false, true, options()), std::runtime_error);
    // No destructor runs for an object whose constructor throws, so the constructor alone has to
    // leave SDL video down. Earlier platforms must have shut it down too for this to read 0.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(PlatformLifecycle, BootProbePrintsEveryMarkInOrder) {
    QEL_REQUIRE_DISPLAY();
    Platform::Options o = options();
    o.environment.boot_probe = true;
    testing::internal::CaptureStdout();
    { Platform p(window_settings(), nullptr, false, true, o); }
    const std::string out = testing::internal::GetCapturedStdout();
    // Each search starts just past the previous mark, so a mark printed too early is not found.
    // "begin" at position 0, for example, makes the search for "sdl_video" start at 1.
    std::size_t at = 0;
    for (const char* mark : {"begin", "sdl_video", "window", "presenter", "sdl_init", "fonts", "gamepads", "movies",
                             "menu", "render"}) {
        const std::size_t found = out.find(std::string("Timing: platform ") + mark + " +", at);
        // Has to stop the test: npos + 1 wraps to 0, and the next search would start again from
        // the top and lose the order check.
        ASSERT_NE(found, std::string::npos) << mark << " in\n" << out;
        at = found + 1;
    }
    EXPECT_EQ(out.find("Timing: platform begin +0 ms\n"), 0u);
}

// Exclusive fullscreen through the shim's mode seam: only an exact size, and
// a refresh within 1 Hz when one is asked for; otherwise borderless with a
// notice.
struct FullscreenCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* what;
    int w, h;
    // 0 asks for no particular rate, and the notice then leaves out the "at 60 Hz" part.
    std::uint32_t refresh;
    // When false the source reports no mode at all, and the three mode_ values below go unused.
    bool offered;
    int mode_w, mode_h;
    float mode_refresh;
    const char* notice;  // "" = exclusive mode taken
};

class PlatformWindowMode : public testing::TestWithParam<FullscreenCase> {
protected:
    // The mode source is set through a free function and would stay in place after the test.
    // Clearing it here also covers a test that ends early on a failed assertion.
    void TearDown() override { sdl::set_closest_mode_source({}); }
};

TEST_P(PlatformWindowMode, ExclusiveFullscreenFallsBackToBorderlessWhenTheModeIsUnavailable) {
    QEL_REQUIRE_DISPLAY();
    const FullscreenCase& c = GetParam();
    // Ignores the size and rate it is asked for and answers with the case's mode, leaving the
    // platform to judge whether that is close enough. It must be installed before the Platform is
    // built, since the window mode is settled during construction.
    sdl::set_closest_mode_source([&c](int display, int, int, float, sdl::DisplayMode& out) {
        if (!c.offered) return false;
        out = {display, c.mode_w, c.mode_h, 1.0f, c.mode_refresh};
        return true;
    });
    PcSettings s = window_settings(c.w, c.h);
    s.window_mode = "fullscreen";
    s.fullscreen_refresh = c.refresh;
    testing::internal::CaptureStdout();
    Platform p(s, nullptr, false, false, options());
    const std::string out = testing::internal::GetCapturedStdout();
    // True for both outcomes. What tells them apart is the mode checked below: null for
    // borderless, set for exclusive.
    EXPECT_TRUE(sdl::window_is_fullscreen(p.native_window()));
    if (*c.notice != '\0') {
        EXPECT_EQ(out, c.notice);
        EXPECT_EQ(sdl::window_fullscreen_mode(p.native_window()), nullptr) << "borderless holds no mode";
        // The output must be the 1280x1024 desktop whatever was asked for, be it larger, as
        // 1920x1080, or smaller, as 1000x700.
        std::uint32_t w = 0, h = 0;
        p.window_pixels(w, h, false);
        EXPECT_EQ(w, 1280u) << "borderless output is the desktop";
        EXPECT_EQ(h, 1024u);
    } else {
        EXPECT_EQ(out, "");
        // Stops the test on null, because the next check dereferences the mode.
        ASSERT_NE(sdl::window_fullscreen_mode(p.native_window()), nullptr);
        EXPECT_EQ(sdl::window_fullscreen_mode(p.native_window())->w, c.w);
    }
}

// Against a request for 60 Hz, 62 is 2 away and falls back, while 61 is 1 away and is taken, so
// the limit itself is included. With 0 requested, 75 is taken without comparison. The 1000x700
// case shows that a larger mode does not stand in for an exact size.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlatformWindowMode,
    testing::Values(
        FullscreenCase{"no_mode_at_all", 1920, 1080, 0, false, 0, 0, 0,
                       "Exclusive fullscreen 1920x1080 unavailable (mode unavailable), using borderless fullscreen\n"},
        FullscreenCase{"nearest_mode_is_larger", 1000, 700, 0, true, 1280, 1024, 60,
                       "Exclusive fullscreen 1000x700 unavailable (mode unavailable), using borderless fullscreen\n"},
        FullscreenCase{"refresh_2_hz_away", 1280, 1024, 60, true, 1280, 1024, 62,
                       "Exclusive fullscreen 1280x1024 at 60 Hz unavailable (mode unavailable), using borderless "
                       "fullscreen\n"},
        FullscreenCase{"refresh_1_hz_away", 1280, 1024, 60, true, 1280, 1024, 61, ""},
        FullscreenCase{"any_refresh_when_none_is_asked", 1280, 1024, 0, true, 1280, 1024, 75, ""}),
    [](const testing::TestParamInfo<FullscreenCase>& info) { return std::string(info.param.what); });

// Uses the shim without a Platform, so the test starts and quits SDL itself.
TEST(SdlShim, FullscreenEntryAndExitArriveAsEvents) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = sdl::create_window("shim", 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    sdl::track_window(window);
    // Polls for about 50 ms, since the server confirms a mode change some time after the request.
    // Events with another window id are dropped, and the rest are returned by type in order of
    // arrival.
    auto drain = [&] {
        std::vector<sdl::EventType> seen;
        for (int i = 0; i < 10; ++i) {
            sdl::Event e;
            while (sdl::poll_event(e))
                if (e.window_id == SDL_GetWindowID(window)) seen.push_back(e.type);
            SDL_Delay(5);
        }
        return seen;
    };
    auto count = [](const std::vector<sdl::EventType>& v, sdl::EventType t) { return std::count(v.begin(), v.end(), t); };
    // The result is thrown away on purpose: it empties the queue of events from creating and
    // showing the window.
    drain();
    ASSERT_TRUE(sdl::set_window_fullscreen(window, true)) << SDL_GetError();
    auto seen = drain();
    // One entry event and no exit event: a repeated notice or a brief flip back would fail here.
    EXPECT_EQ(count(seen, sdl::EventType::window_enter_fullscreen), 1);
    EXPECT_EQ(count(seen, sdl::EventType::window_leave_fullscreen), 0);
    ASSERT_TRUE(sdl::set_window_fullscreen(window, false)) << SDL_GetError();
    seen = drain();
    EXPECT_EQ(count(seen, sdl::EventType::window_leave_fullscreen), 1);
    EXPECT_EQ(count(seen, sdl::EventType::window_enter_fullscreen), 0);
    // Comes before the destroy call, while the pointer still names a live window.
    sdl::untrack_window(window);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The operator menu's test pulse reaches the cabinet switches through the
// input pass, which leaves it out while a host screen covers the game.
TEST(PlatformPump, OperatorTestPulseWaitsWhileAHostScreenIsOpen) {
    QEL_REQUIRE_DISPLAY();
    Platform p(window_settings(), nullptr, false, true, options());
    settle(p);
    // Declines every event, unlike GreedyScreen, and is never done. The pulse must therefore be
    // withheld because a screen is open, not because the screen took an event.
    struct Covering final : HostScreen {
        bool process_event(const SDL_Event&) override { return false; }
        void draw(float) override {}
        bool done() const override { return false; }
    };
    p.show_screen(std::make_shared<Covering>());
    p.open_host_screen("operator_menu");
    EXPECT_TRUE(p.pump());
    // Looks at bit 0 alone, so the state of the other switches does not matter.
    EXPECT_EQ(p.operator_switches() & 1u, 0u);
}

}  // namespace
}  // namespace qel
