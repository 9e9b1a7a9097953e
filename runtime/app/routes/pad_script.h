// Virtual pad script: a text file of timed events that drives in-process
// virtual gamepads during a window run (attach and detach pads, press and
// release buttons, move the left stick, trigger host actions), at guest
// times or after wall-clock delays. Every executed event leaves a line on
// the run's output.
//
// Lines: TIME VERB NAME VALUE [PAD]. TIME is milliseconds, absolute guest
// time, or a wall-clock delay after the previous executed event when it
// begins with "+"; VERB is attach, detach, button, axis or host; VALUE is a
// signed integer present on every line; PAD is pad1..pad4. Empty lines and
// lines beginning with "#" are skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qel {

struct PadScriptEvent {
    enum class Kind { button, axis };
    std::uint64_t time = 0;   // ms: guest time, or a delay when relative
    bool relative = false;
    int pad = 0;              // 0..3 (pad1 = 0)
    Kind kind = Kind::button;
    int code = 0;             // gamepad button, or axis 0 (left X) / 1 (left Y)
    int value = 0;            // button 1 pressed / 0 released; axis -32768..32767
    int attach = 0;           // 1 attach, -1 detach, 0 neither
    std::string style;        // pad kind of an attach event
    std::string host_action;  // non-empty for a host-action event
};

// The longest line a script may hold.
inline constexpr std::size_t kPadScriptLineLimit = 4096;

// Gamepad button code of a script token (the controller tokens plus
// "guide"), -1 for any other text.
int pad_script_button(const std::string& token);

// Reads a whole script. A bad line fails with std::runtime_error "virtual
// pad script line N: " and the reason ("bad virtual pad script line: ...",
// "unknown virtual pad button: ...", ...). No partial script is returned.
std::vector<PadScriptEvent> parse_pad_script(std::istream& in);
// Fails with "cannot open virtual pad script: PATH" when it cannot be read.
std::vector<PadScriptEvent> load_pad_script(const std::string& path);

// What a script drives: the platform's virtual controllers and host actions.
class VirtualPadDriver {
public:
    virtual ~VirtualPadDriver() = default;
    virtual std::uint32_t attach_virtual_gamepad() = 0;
    virtual std::uint32_t attach_virtual_gamepad(const std::string& style) = 0;
    virtual void detach_virtual_gamepad(std::uint32_t id) = 0;
    virtual void set_virtual_button(std::uint32_t id, int button, bool down) = 0;
    virtual void set_virtual_axis(std::uint32_t id, int axis, int value) = 0;
    // Throws std::runtime_error("unknown action NAME") for a name it does not know.
    virtual void open_host_screen(const std::string& name) = 0;
    struct Diagnostics {
        bool focused = false;
        bool menu_open = false;
        bool release_pending = false;
    };
    virtual Diagnostics input_diagnostics() = 0;
};

// One run of a script: the pads attached at start, then the events in order.
class PadScriptRun {
public:
    using Clock = std::chrono::steady_clock;

    // `started` is the run start, from which the first relative delay counts.
    PadScriptRun(std::vector<PadScriptEvent> events, VirtualPadDriver& driver, std::ostream& out,
                 Clock::time_point started = Clock::now());

    // Attaches the pads of a --virtual-pads list ("xbox,playstation", up to
    // four; empty items skipped), or one generic pad when `have_list` is
    // false, and prints the "Diagnostic virtual gamepads attached" line.
    void attach_at_start(bool have_list, const std::string& list);

    // One pass: executes every event due at guest millisecond `guest_ms`
    // (and wall-clock `now`) in order, stopping at the first that is not,
    // or at a second press or release of a button this pass has changed
    // (it comes with the next pass: the host sees every press).
    // Pad failures propagate; a failing host action is reported and skipped.
    void step(std::uint64_t guest_ms, Clock::time_point now = Clock::now());
    // One pass at the run's guest clock, `guest_cycles` board cycles
    // (250,000 a guest ms) since its pacing origin. That clock restarts
    // from nought when the pacing does (a party's synchronization, a board
    // reset); the script's guest time goes on from where it was, so a
    // script's gaps stay the guest time they say across a restart.
    void step_at_cycles(std::uint64_t guest_cycles, Clock::time_point now = Clock::now());
    // The script's guest millisecond of the last step_at_cycles.
    std::uint64_t guest_ms() const { return elapsed_cycles_ / kCyclesPerMs; }

    bool finished() const { return next_ >= events_.size(); }
    std::size_t next_event() const { return next_; }
    const std::vector<std::uint32_t>& pad_ids() const { return ids_; }
    std::uint32_t primary_pad() const { return primary_; }

private:
    static constexpr std::uint64_t kCyclesPerMs = 250000;

    std::vector<PadScriptEvent> events_;
    VirtualPadDriver& driver_;
    std::ostream& out_;
    std::size_t next_ = 0;
    Clock::time_point last_executed_;
    std::vector<std::uint32_t> ids_;
    std::uint32_t primary_ = 0;
    std::uint64_t last_cycles_ = 0;     // the run clock at the last step
    std::uint64_t elapsed_cycles_ = 0;  // the script's guest time in cycles
};

}  // namespace qel
