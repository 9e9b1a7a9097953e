// The main-thread loop: while the run thread plays the game, the main thread
// pumps input, runs the front end and presents the latest game picture at the
// arcade's pace; it ends as soon as the run thread's result is ready.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cpu/run_options.h"
#include "runtime/app/routes/fast_boot_flag.h"
#include "runtime/gpu/frame_store.h"

namespace qel {

class Machine;

struct ControllerInfo {
    int id = 0;
    std::string name;
    int seat = -1;   // -1: not assigned to a player
};

// What the loop needs of the window. The window layer implements it; tests
// and headless runs use their own.
class LoopPlatform {
public:
    virtual ~LoopPlatform() = default;
    virtual bool presentation_due() = 0;
    virtual bool waiting_for_first_frame() = 0;
    virtual void present_frame(const std::shared_ptr<const VideoFrame>& frame) = 0;
    virtual void present_idle() = 0;
    virtual void request_focus() = 0;
    virtual bool settings_open() = 0;
    virtual int front_end_screen() = 0;
    // A host screen (the multiplayer screen, a profile screen...) is shown.
    virtual bool host_screen_open() { return false; }
    // Whether the interface draws a page over the picture (the PC menu, a
    // front-end screen, a host screen).
    virtual bool overlay_shown() { return settings_open() || front_end_screen() != 0 || host_screen_open(); }
    // Whether notices that move on their own (toasts, plaques) show over
    // the picture: they are drawn as pages are, also while the game sends
    // no picture.
    virtual bool notices_shown() { return false; }
    // Whether the interface wants its next frame now (input, an animation,
    // or its slow redraw); a page over a resting game is drawn only then.
    virtual bool interface_frame_due() { return true; }
    // Whether the loop rests this pass (a page over a game that sends no
    // new picture): the interface then draws only the frames it wants.
    virtual void set_resting(bool resting) { (void)resting; }
    // Waits for input for at most `most_ms` while nothing is to be drawn.
    virtual void wait_for_input(std::uint64_t most_ms) {
        (void)most_ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    virtual std::vector<ControllerInfo> controllers() = 0;
    // The players screen's slots ("x" taken, "-" free; "" while it is not
    // shown) and a picture of the window saved to `path`.
    virtual std::string players_screen_slots() { return {}; }
    virtual void request_capture(const std::string& path) { (void)path; }
};

// Keeps two texts and the logo of the game's attract sequence hidden while
// the title menu covers the screen. The main thread says what it wants; the
// run thread applies it between slices, so guest RAM is only written there.
class AttractExtras {
public:
    void want_hidden(bool hide) { hide_.store(hide, std::memory_order_relaxed); }
    // Run thread, between slices.
    void apply(Machine& machine);
    void apply(Machine& machine, bool hide);

private:
    std::atomic<bool> hide_{false};
    std::uint32_t hidden_logo_ = 0;
    bool saved_[2] = {false, false};
};

// Everything one run of the loop uses; hooks left empty are skipped.
struct MainLoop {
    LoopPlatform* platform = nullptr;
    FrameStore* frames = nullptr;
    const FastBootFlag* fast_boot = nullptr;   // set while a fast-boot restore hides the start-up
    AttractExtras* attract_extras = nullptr;
    bool title_flow = false;
    bool headless = false;

    // A virtual pad script steps once per pass on the guest's clock: such a
    // run never rests under a page, so its presses keep their guest times.
    bool scripted_input = false;

    std::function<void()> before_input;       // first in every pass (the virtual pad script)
    std::function<void()> poll_input;         // the input pass
    std::function<void()> front_end_pass;
    std::function<void()> hero_overlay_pass;  // the hero files and captures of the hero overlay
    std::function<bool()> title_menu_shown;
    std::function<void()> request_exit;       // the same request as closing the window
    std::function<void()> release_check_pass; // starts the release check once the title shows

    // --ui-capture's folder: the players screen is captured there once all
    // four of its slots are taken.
    std::string ui_capture_dir;
    // The virtual pad script's primary pad id (0: none), whose player is
    // reported once the platform lists it.
    std::function<std::uint32_t()> primary_virtual_pad;

    // Boot probe: end the run at the first menu picture, or after the hold.
    bool boot_probe = false;
    double probe_hold_seconds = 0;

    std::chrono::steady_clock::time_point program_start;
    std::ostream* out = nullptr;
};

// Runs passes until `run` is ready. An exception thrown by a pass requests
// the exit, waits for the run thread and is thrown on.
void run_main_loop(MainLoop& loop, std::future<RunResult>& run);

// The controllers report, "" while unchanged since `last`.
std::string controllers_report(const std::vector<ControllerInfo>& controllers, std::string& last);

}  // namespace qel
