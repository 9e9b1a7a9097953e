// The main-thread loop over a recording platform: presentation rules, the
// boot probe, the controllers report, the players-screen capture, the
// virtual pad's player, and the attract extras hidden between slices.
#include "runtime/app/run/main_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "runtime/machine/machine.h"

namespace qel {
namespace {

class RecordingPlatform : public LoopPlatform {
public:
    bool presentation_due() override { return due; }
    bool waiting_for_first_frame() override { return waiting; }
    void present_frame(const std::shared_ptr<const VideoFrame>& frame) override {
        ++frames;
        last = frame;
        waiting = false;
    }
    void present_idle() override { ++idles; }
    void request_focus() override { ++focus; }
    bool settings_open() override { return settings; }
    int front_end_screen() override { return screen; }
    bool host_screen_open() override { return host_screen; }
    bool notices_shown() override { return notices; }
    std::vector<ControllerInfo> controllers() override { return pads; }
    std::string players_screen_slots() override { return slots; }
    void request_capture(const std::string& path) override { captures.push_back(path); }

    bool due = true, waiting = false, settings = false, host_screen = false, notices = false;
    std::string slots;
    std::vector<std::string> captures;
    int screen = 0, frames = 0, idles = 0, focus = 0;
    std::shared_ptr<const VideoFrame> last;
    std::vector<ControllerInfo> pads;
};

// A run thread that ends after `passes` input passes (or at an exit request).
struct FakeRun {
    std::promise<RunResult> promise;
    std::future<RunResult> future = promise.get_future();
    int passes_left;
    bool exit_requested = false;
    explicit FakeRun(int passes) : passes_left(passes) {}
    void pass() {
        if (--passes_left == 0 || exit_requested) finish();
    }
    void finish() {
        if (!done) promise.set_value(RunResult{"user_exit", "", 0, 0, 0, 0, false});
        done = true;
    }
    bool done = false;
};

struct LoopFixture {
    RecordingPlatform platform;
    FrameStore frames;
    FastBootFlag fast_boot{0};
    std::ostringstream out;
    MainLoop loop;
    FakeRun run;
    explicit LoopFixture(int passes) : run(passes) {
        loop.platform = &platform;
        loop.frames = &frames;
        loop.fast_boot = &fast_boot;
        loop.out = &out;
        loop.program_start = std::chrono::steady_clock::now();
        loop.poll_input = [this] { run.pass(); };
        loop.request_exit = [this] {
            run.exit_requested = true;
        };
    }
    void publish(uint32_t w, uint32_t h) {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xff00ff00u);
        frames.publish(pixels.data(), w, h, 1, 0, 0);
    }
    void go() { run_main_loop(loop, run.future); }
};

TEST(MainLoop, PresentsTheLatestFrameWhenDueAndReportsTheFirstPicture) {
    LoopFixture f(4);
    f.platform.waiting = true;
    f.publish(4, 2);
    f.go();
    EXPECT_EQ(f.platform.frames, 4);   // one per pass; the fourth pass sees the run end at its next start
    EXPECT_EQ(f.platform.focus, 1);   // brought to the front at the first frame only
    EXPECT_EQ(f.out.str().find("Timing: first picture "), f.out.str().rfind("Timing: first picture "));
    EXPECT_NE(f.out.str().find("Controllers: none connected; keyboard only\n"), std::string::npos);
}

TEST(MainLoop, PresentationTable) {
    struct Case {
        const char* name;
        bool frame, fast_boot, due, settings_open, headless_unusable;
        int frames, idles;
    };
    const Case cases[] = {
        {"no frame, nothing open", false, false, true, false, false, 0, 0},
        {"no frame, settings open", false, false, true, true, false, 0, 4},
        {"frame hidden by fast boot, menu open", true, true, true, true, false, 0, 4},
        {"frame hidden by fast boot", true, true, true, false, false, 0, 0},
        {"frame not due", true, false, false, false, false, 0, 0},
        {"headless, unusable frame", true, false, true, false, true, 0, 4},
        {"headless, unusable frame during fast boot", true, true, true, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f(4);
        f.fast_boot = c.fast_boot;
        f.platform.due = c.due;
        f.platform.settings = c.settings_open;
        f.loop.headless = c.headless_unusable;
        if (c.frame) {
            if (c.headless_unusable) {
                f.frames.publish(nullptr, 4, 4, 1, 0, 0);   // a frame without pixels
            } else {
                f.publish(2, 2);
            }
        }
        f.go();
        EXPECT_EQ(f.platform.frames, c.frames);
        EXPECT_EQ(f.platform.idles, c.idles);
    }
}

// Without a game picture (a stand-in game that draws none, a hidden
// headless window waiting for its first) the pages still get a frame each
// pass, as they act on their frames, and after the last page closed the
// frames go on until its fade has taken it off the picture.
TEST(MainLoop, PagesGetTheirFramesWithoutAGamePicture) {
    struct Case {
        const char* name;
        bool waiting, host_screen;
        int screen;
        bool notices;
        int idles;
    };
    const Case cases[] = {
        {"a host screen in a window", false, true, 0, false, 4},
        {"a host screen in a hidden headless window", true, true, 0, false, 4},
        {"the title in a hidden headless window", true, false, 1, false, 4},
        {"nothing shown, hidden headless window", true, false, 0, false, 0},
        // The party's toasts move on their own ("... left the party" over a
        // game that waits for its party draws nothing new).
        {"toasts over a game that draws nothing", false, false, 0, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f(4);
        f.platform.waiting = c.waiting;
        f.platform.host_screen = c.host_screen;
        f.platform.screen = c.screen;
        f.platform.notices = c.notices;
        f.go();
        EXPECT_EQ(f.platform.idles, c.idles);
        EXPECT_EQ(f.platform.frames, 0);
    }
    // The host screen closes after two passes: frames go on while its fade
    // runs out, then stop, however long the loop runs on.
    const auto idles_after_close = [](int passes) {
        LoopFixture f(passes);
        f.platform.host_screen = true;
        int pass = 0;
        f.loop.before_input = [&] {
            if (++pass == 3) f.platform.host_screen = false;
        };
        f.go();
        return f.platform.idles;
    };
    const int settled = idles_after_close(200);
    EXPECT_GT(settled, 3);
    EXPECT_LT(settled, 200);
    EXPECT_EQ(idles_after_close(300), settled);
}

// A page opened and closed again (the PC menu, the pause page, a host
// screen) is drawn and taken away at once, also when no presentation is due
// and whether or not the game sends a picture to draw it over.
TEST(MainLoop, APageThatOpensOrClosesIsDrawnAtOnceWhateverTheGameDraws) {
    enum class Page { menu, front_end, host_screen };
    struct Case {
        const char* name;
        bool frame, fast_boot;
        Page page;
        int frames, idles;
    };
    const Case cases[] = {
        {"menu over a game that draws nothing", false, false, Page::menu, 0, 2},
        {"pause page over a game that draws nothing", false, false, Page::front_end, 0, 2},
        {"host screen over the fast boot's hidden picture", true, true, Page::host_screen, 0, 2},
        {"menu over the game's last picture", true, false, Page::menu, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Pages : RecordingPlatform {
            bool host = false;
            bool overlay_shown() override { return RecordingPlatform::overlay_shown() || host; }
        };
        LoopFixture f(6);
        Pages pages;
        pages.due = false;
        f.loop.platform = &pages;
        f.fast_boot = c.fast_boot;
        if (c.frame) f.publish(2, 2);
        int pass = 0;
        f.loop.poll_input = [&] {
            ++pass;
            const bool open = pass >= 2 && pass < 4;
            if (c.page == Page::menu) pages.settings = open;
            if (c.page == Page::front_end) pages.screen = open ? 2 : 0;
            if (c.page == Page::host_screen) pages.host = open;
            f.run.pass();
        };
        f.go();
        EXPECT_EQ(pages.frames, c.frames);
        EXPECT_EQ(pages.idles, c.idles);
    }
}

// Under a page over a game that sends no picture, a plain run rests: it
// draws as the interface wants frames and waits for input between. A run
// driven by a virtual pad script steps the script once per pass on the
// guest's clock, so it never rests: every pass draws and none waits.
TEST(MainLoop, AScriptedRunNeverRestsUnderAPage) {
    struct Pacing : RecordingPlatform {
        int waits = 0, rests = 0;
        bool interface_frame_due() override { return false; }
        void wait_for_input(std::uint64_t) override { ++waits; }
        // The platform hears of each resting pass (its GPU layer waits too).
        void set_resting(bool resting) override { rests += resting ? 1 : 0; }
    };
    for (const bool scripted : {false, true}) {
        SCOPED_TRACE(scripted ? "scripted" : "plain");
        LoopFixture f(8);
        Pacing pacing;
        pacing.settings = true;
        f.loop.platform = &pacing;
        f.loop.scripted_input = scripted;
        f.go();
        EXPECT_EQ(pacing.waits, scripted ? 0 : 7);
        EXPECT_EQ(pacing.rests, scripted ? 0 : 8);
        EXPECT_EQ(pacing.idles, scripted ? 8 : 1);
    }
}

TEST(MainLoop, BootProbeEndsTheRunAtTheMenuPictureOrAfterTheHold) {
    {
        LoopFixture f(1000);
        f.loop.boot_probe = true;
        f.publish(2, 2);
        f.go();
        EXPECT_GT(f.run.passes_left, 990);   // ended at the menu picture, not by the fake run
        EXPECT_TRUE(f.run.exit_requested);
        EXPECT_NE(f.out.str().find("Timing: menu ready "), std::string::npos);
        EXPECT_EQ(f.out.str().find("Timing: probe hold ended "), std::string::npos);
    }
    {
        LoopFixture f(100000);
        f.loop.boot_probe = true;
        f.loop.probe_hold_seconds = 0.02;
        f.publish(2, 2);
        f.go();
        EXPECT_NE(f.out.str().find("Timing: probe hold ended "), std::string::npos);
        EXPECT_EQ(f.platform.frames, 0);   // a probe hold presents no game frame
    }
    {
        LoopFixture f(5);
        f.loop.boot_probe = true;
        f.fast_boot = true;   // a fast boot hides the start-up: no menu-ready line
        f.publish(2, 2);
        f.go();
        EXPECT_EQ(f.out.str().find("Timing: menu ready "), std::string::npos);
    }
}

TEST(MainLoop, ControllersReportPrintsOnChangeOnly) {
    std::string last = "?";
    EXPECT_EQ(controllers_report({}, last), "Controllers: none connected; keyboard only\n");
    EXPECT_EQ(controllers_report({}, last), "");
    const std::vector<ControllerInfo> pads{{1, "Pad A", 0}, {2, "Pad B", -1}};
    EXPECT_EQ(controllers_report(pads, last), "Controllers:\n  Pad A -> player 1\n  Pad B -> not assigned to a player\n");
    EXPECT_EQ(controllers_report(pads, last), "");
}

// With --ui-capture the players screen is captured once, when all four of
// its slots are taken; the virtual pad's player is reported once the
// platform lists the pad.
TEST(MainLoop, PlayersScreenCaptureAndTheVirtualPadsPlayerAreReportedOnce) {
    LoopFixture f(8);
    f.loop.ui_capture_dir = "/tmp/captures";
    std::uint32_t primary = 0;
    f.loop.primary_virtual_pad = [&] { return primary; };
    int pass = 0;
    f.loop.before_input = [&] {
        ++pass;
        f.platform.slots = pass == 2 ? "xx-x" : pass >= 3 ? "xxxx" : "";
        if (pass == 2) primary = 7;
        if (pass == 4) f.platform.pads = {{3, "Keyboard pad", -1}, {7, "Virtual Pad", 1}};
    };
    f.go();
    EXPECT_EQ(f.platform.captures, std::vector<std::string>{"/tmp/captures/ui_players.ppm"});
    const std::string out = f.out.str();
    const std::string line = "Virtual gamepad \"Virtual Pad\" assigned to player 2\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << "once\n" << out;

    LoopFixture none(4);
    none.platform.slots = "xxxx";
    none.platform.pads = {{7, "Virtual Pad", 0}};
    none.go();
    EXPECT_TRUE(none.platform.captures.empty()) << "no capture folder";
    EXPECT_EQ(none.out.str().find("Virtual gamepad"), std::string::npos) << "no pad script";
}

TEST(MainLoop, AFailingPassRequestsTheExitWaitsForTheRunAndRethrows) {
    LoopFixture f(1000000);
    f.loop.front_end_pass = [] { throw std::runtime_error("front end failed"); };
    std::thread finisher;
    f.loop.request_exit = [&] { finisher = std::thread([&] { f.run.finish(); }); };
    EXPECT_THROW(f.go(), std::runtime_error);
    finisher.join();
    EXPECT_TRUE(f.run.done);
}

TEST(AttractExtras, HidesTheTextsAndLogoAndPutsThemBack) {
    Machine m(8u << 20);
    uint8_t* ram = m.ram_base();
    std::memcpy(ram + 0x126550, "FRONT", 5);
    std::memcpy(ram + 0x126558, "PLAY", 4);
    const uint32_t logo = 0x80200000;
    const uint32_t off = logo & 0x1FFFFFFF;
    std::memcpy(ram + 0x155638, &logo, 4);
    const uint16_t kind = 0x0170, mark = 0xFF14;
    std::memcpy(ram + off + 8, &kind, 2);
    std::memcpy(ram + off + 10, &mark, 2);

    AttractExtras extras;
    extras.apply(m, true);
    EXPECT_EQ(ram[0x126550], 0);
    EXPECT_EQ(ram[0x126558], 0);
    EXPECT_EQ(ram[off + 4], 1);
    extras.apply(m, false);
    EXPECT_EQ(ram[0x126550], 'F');
    EXPECT_EQ(ram[0x126558], 'P');
    EXPECT_EQ(ram[off + 4], 0);

    // A hidden flag the game set itself stays the game's.
    ram[off + 4] = 1;
    extras.apply(m, true);
    extras.apply(m, false);
    EXPECT_EQ(ram[off + 4], 1);

    // A text the game rewrote while hidden is left alone.
    extras.apply(m, true);
    ram[0x126550] = 'X';
    extras.apply(m, false);
    EXPECT_EQ(ram[0x126550], 'X');
}

}  // namespace
}  // namespace qel
