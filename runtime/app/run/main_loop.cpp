// The main-thread loop and the attract extras it keeps hidden.
#include "runtime/app/run/main_loop.h"

#include <filesystem>
#include <ostream>
#include <thread>
#include <utility>

#include "runtime/machine/machine.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

GuestRamWords ram_of(Machine& m) { return GuestRamWords(m.ram_base(), m.ram_size()); }
std::uint32_t ram_byte(Machine& m, std::uint32_t offset) { return ram_of(m).u8(offset); }
std::uint32_t ram_u16(Machine& m, std::uint32_t offset) { return ram_of(m).u16(offset); }
std::uint32_t ram_u32(Machine& m, std::uint32_t offset) { return ram_of(m).u32(offset); }

bool usable(const VideoFrame& frame) {
    return frame.width != 0 && frame.height != 0 &&
           frame.pixels.size() == static_cast<std::size_t>(frame.width) * frame.height;
}

constexpr std::uint32_t kTextA = 0x126550;
constexpr std::uint32_t kTextB = 0x126558;
constexpr std::uint32_t kLogoPointer = 0x155638;

}  // namespace

void AttractExtras::apply(Machine& machine) { apply(machine, hide_.load(std::memory_order_relaxed)); }

void AttractExtras::apply(Machine& m, bool hide) {
    struct Text {
        std::uint32_t offset;
        char first, second;
    };
    const Text texts[2] = {{kTextA, 'F', 'R'}, {kTextB, 'P', 'L'}};
    for (int i = 0; i < 2; ++i) {
        const Text& t = texts[i];
        const std::uint64_t guest = 0x80000000u | t.offset;
        if (hide) {
            if (ram_byte(m, t.offset) == static_cast<std::uint8_t>(t.first) &&
                ram_byte(m, t.offset + 1) == static_cast<std::uint8_t>(t.second)) {
                saved_[i] = true;
                m.write(guest, 1, 0);
            }
        } else if (saved_[i] && ram_byte(m, t.offset) == 0) {
            m.write(guest, 1, static_cast<std::uint8_t>(t.first));
            saved_[i] = false;
        }
    }

    const std::uint32_t p = ram_u32(m, kLogoPointer);
    const std::uint32_t offset = p & 0x1FFFFFFF;
    const bool in_ram = p != 0 && static_cast<std::uint64_t>(offset) + 16 <= m.ram_size();
    const std::uint32_t mark = in_ram ? ram_u16(m, offset + 10) : 0;
    const bool is_logo = in_ram && ram_u16(m, offset + 8) == 0x0170 && (mark == 0xFF14 || mark == 0xFED0);
    const std::uint64_t flag = 0x80000000u | (offset + 4);
    if (hide && is_logo) {
        if (ram_byte(m, offset + 4) == 0) {
            m.write(flag, 1, 1);
            hidden_logo_ = p;
        } else if (hidden_logo_ != 0 && hidden_logo_ != p) {
            hidden_logo_ = 0;
        }
    } else if (hidden_logo_ != 0) {
        if (hidden_logo_ == p && is_logo && ram_byte(m, offset + 4) == 1) m.write(flag, 1, 0);
        hidden_logo_ = 0;
    }
}

std::string controllers_report(const std::vector<ControllerInfo>& controllers, std::string& last) {
    std::string text;
    for (const ControllerInfo& c : controllers) {
        text += "  " + c.name + " -> ";
        text += c.seat < 0 ? std::string("not assigned to a player") : "player " + std::to_string(c.seat + 1);
        text += "\n";
    }
    if (text == last) return "";
    last = text;
    return text.empty() ? std::string("Controllers: none connected; keyboard only\n") : "Controllers:\n" + text;
}

namespace {

struct LoopState {
    bool first_picture_reported = false;
    bool menu_ready_reported = false;
    bool hold_set = false;
    std::chrono::nanoseconds hold{0};
    Clock::time_point hold_deadline{};
    std::string last_controllers = "?";
    bool players_captured = false;
    bool pad_assignment_reported = false;
    bool overlay_shown = false;  // the last pass's interface page over the picture
    int settle_presents = 0;     // presentations still owed to a page's fade after it opened or closed
    const VideoFrame* last_frame = nullptr;  // the game picture presented last
    bool resting = false;        // this pass: a page over a game that sends no new picture
};

// The longest wait for input of a pass over a resting game: the run
// thread's end and the party's notices are seen within it.
constexpr std::uint64_t kRestingWaitMs = 16;

// A page's fade in or out runs over this many presentations after the page
// opened or closed (about a second at 60 Hz).
constexpr int kPageFadePresents = 60;

// The players screen is captured once, when all four of its slots are taken.
void players_capture_pass(MainLoop& loop, LoopState& s) {
    if (loop.ui_capture_dir.empty() || s.players_captured) return;
    if (loop.platform->players_screen_slots() != "xxxx") return;
    loop.platform->request_capture((std::filesystem::path(loop.ui_capture_dir) / "ui_players.ppm").string());
    s.players_captured = true;
}

// Which player the primary virtual pad was given, once the platform lists it.
void pad_assignment_pass(MainLoop& loop, LoopState& s, const std::vector<ControllerInfo>& controllers) {
    if (s.pad_assignment_reported || !loop.primary_virtual_pad) return;
    const std::uint32_t id = loop.primary_virtual_pad();
    if (id == 0) return;
    for (const ControllerInfo& c : controllers) {
        if (c.id != static_cast<int>(id)) continue;
        *loop.out << "Virtual gamepad \"" << c.name << "\" assigned to player " << (c.seat + 1) << "\n";
        s.pad_assignment_reported = true;
        return;
    }
}

void boot_probe_pass(MainLoop& loop, LoopState& s, bool have_frame, bool fast_boot) {
    std::ostream& out = *loop.out;
    if (!s.menu_ready_reported && !fast_boot && have_frame) {
        out << "Timing: menu ready " << ms_since(loop.program_start) << " ms after program start\n";
        s.menu_ready_reported = true;
        if (s.hold.count() > 0) {
            s.hold_deadline = Clock::now() + s.hold;
        } else if (loop.request_exit) {
            loop.request_exit();
        }
    }
    if (s.hold_deadline != Clock::time_point{} && Clock::now() >= s.hold_deadline) {
        out << "Timing: probe hold ended " << ms_since(loop.program_start) << " ms after program start\n";
        if (loop.request_exit) loop.request_exit();
        s.hold_deadline = Clock::time_point{};
    }
}

// True when the pass presented something (it then does not sleep).
bool present_pass(MainLoop& loop, LoopState& s, const std::shared_ptr<const VideoFrame>& frame, bool fast_boot) {
    LoopPlatform& p = *loop.platform;
    // A page that opens or closes is drawn (or taken away) at once, also
    // while the game sends no picture to draw it over.
    const bool overlay = p.overlay_shown();
    const bool overlay_changed = overlay != s.overlay_shown;
    s.overlay_shown = overlay;
    if (overlay_changed) s.settle_presents = kPageFadePresents;
    // Under a page the game rests and its picture stands: the page is drawn
    // as the interface wants its frames, as the settings menu on its own is,
    // not at every refresh.
    s.resting = overlay && !loop.scripted_input && (!frame || fast_boot || frame.get() == s.last_frame);
    p.set_resting(s.resting);
    const bool page_due = !s.resting || overlay_changed || p.interface_frame_due();
    if (frame && loop.headless && !usable(*frame)) {
        if (fast_boot || !p.presentation_due()) return false;
        p.present_idle();
        return true;
    }
    if (frame && !fast_boot && !s.hold_set && page_due && p.presentation_due()) {
        const bool was_waiting = p.waiting_for_first_frame();
        p.present_frame(frame);
        s.last_frame = frame.get();
        if (was_waiting) p.request_focus();
        if (!s.first_picture_reported) {
            *loop.out << "Timing: first picture " << ms_since(loop.program_start) << " ms after program start\n";
            s.first_picture_reported = true;
        }
        return true;
    }
    // Without a game picture the pages still get their frames (they act on
    // them), in a hidden headless window waiting for its first one too.
    if (frame && !fast_boot && !overlay_changed) return false;
    if (overlay_changed && frame && !fast_boot && !s.hold_set) {
        p.present_frame(frame);
        s.last_frame = frame.get();
        return true;
    }
    if (overlay_changed || ((overlay || s.settle_presents > 0 || p.notices_shown()) && page_due && p.presentation_due())) {
        if (!overlay && s.settle_presents > 0) --s.settle_presents;
        p.present_idle();
        return true;
    }
    return false;
}

void one_pass(MainLoop& loop, LoopState& s) {
    if (loop.before_input) loop.before_input();
    if (loop.poll_input) loop.poll_input();
    if (loop.front_end_pass) loop.front_end_pass();
    if (loop.hero_overlay_pass) loop.hero_overlay_pass();
    if (loop.release_check_pass) loop.release_check_pass();
    if (loop.attract_extras)
        loop.attract_extras->want_hidden(loop.title_flow && loop.title_menu_shown && loop.title_menu_shown());
    players_capture_pass(loop, s);
    const std::vector<ControllerInfo> controllers = loop.platform->controllers();
    const std::string report = controllers_report(controllers, s.last_controllers);
    if (!report.empty()) *loop.out << report;
    pad_assignment_pass(loop, s, controllers);

    const std::shared_ptr<const VideoFrame> frame = loop.frames ? loop.frames->latest() : nullptr;
    const bool fast_boot = fast_boot_running(loop.fast_boot);
    if (loop.boot_probe) boot_probe_pass(loop, s, frame != nullptr, fast_boot);
    if (present_pass(loop, s, frame, fast_boot)) return;
    if (s.resting) loop.platform->wait_for_input(kRestingWaitMs);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void run_main_loop(MainLoop& loop, std::future<RunResult>& run) {
    LoopState s;
    s.hold_set = loop.boot_probe && loop.probe_hold_seconds > 0;
    if (s.hold_set)
        s.hold = std::chrono::milliseconds(static_cast<long long>(loop.probe_hold_seconds * 1000.0));
    try {
        // A zero wait: wait_for looks at the state and returns, where
        // wait_until(now) makes a system call on every pass.
        while (run.wait_for(Clock::duration::zero()) != std::future_status::ready) one_pass(loop, s);
    } catch (...) {
        if (loop.request_exit) loop.request_exit();
        if (run.valid()) run.wait();
        throw;
    }
}

}  // namespace qel
