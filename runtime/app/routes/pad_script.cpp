// Virtual pad script: the reader and the run that executes its events.
#include "runtime/app/routes/pad_script.h"

#include "runtime/app/start/command_line.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/settings/gamepad_bindings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace qel {
namespace {

// One line up to its "\n" (not kept); false at the end of the input. A line
// longer than the limit sets `too_long` and is not read further.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
    // Characters come straight from the stream buffer one at a time, so the length limit holds
    // while reading and an endless line cannot fill memory.
    line.clear();
    too_long = false;
    std::streambuf* buf = in.rdbuf();
    if (buf == nullptr) return false;
    bool any = false;
    for (;;) {
        const int c = buf->sbumpc();
        // A last line without "\n" still counts as a line, while a "\n" at the very end does not
        // produce an extra empty one.
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        if (c == '\n') return true;
        // The newline test comes first, so exactly 4096 characters followed by "\n" pass and a
        // 4097th character sets `too_long`. The rest of that line stays unread, so the caller must
        // stop there, as parse_pad_script does by throwing.
        if (line.size() >= kPadScriptLineLimit) {
            too_long = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

PadScriptEvent parse_line(const std::string& line) {
    const std::string bad = "bad virtual pad script line: " + line;
    std::istringstream words(line);
    std::string time, verb, name;
    long long value = 0;
    // All four words are required, even where the verb ignores the value, as attach, detach and
    // host do. A value that is not a number or overflows long long fails here too.
    if (!(words >> time >> verb >> name >> value)) throw std::runtime_error(bad);
    PadScriptEvent e;
    std::string pad;
    if (words >> pad) {
        if (pad != "pad1" && pad != "pad2" && pad != "pad3" && pad != "pad4")
            throw std::runtime_error("bad virtual pad name (pad1-pad4): " + line);
        // The name was checked above, so its fourth character is '1' to '4': "pad3" gives 2.
        // Without a pad word the event keeps pad 0.
        e.pad = pad[3] - '1';
    }
    // `time` has at least one character after the successful read. "+250" becomes a relative event
    // with time 250, "250" an absolute one.
    e.relative = time[0] == '+';
    e.time = number(e.relative ? time.substr(1) : time);

    if (verb == "attach") {
        e.attach = 1;
        e.style = name;
    } else if (verb == "detach") {
        e.attach = -1;
    } else if (verb == "button") {
        e.kind = PadScriptEvent::Kind::button;
        e.code = pad_script_button(name);
        if (e.code < 0) throw std::runtime_error("unknown virtual pad button: " + name);
        e.value = value != 0 ? 1 : 0;
    } else if (verb == "host") {
        e.host_action = name;
    } else if (verb == "axis") {
        // The range is checked on the long long, before the cast to int could change the value.
        if ((name != "leftx" && name != "lefty") || value < -32768 || value > 32767) throw std::runtime_error(bad);
        e.kind = PadScriptEvent::Kind::axis;
        e.code = name == "leftx" ? 0 : 1;
        e.value = static_cast<int>(value);
    } else {
        throw std::runtime_error(bad);
    }
    return e;
}

}  // namespace

int pad_script_button(const std::string& token) {
    // The controller tokens of the bindings, and the Guide button that opens
    // the settings menu.
    if (token == "guide") return 5;
    return gamepad_button_of(token);
}

std::vector<PadScriptEvent> parse_pad_script(std::istream& in) {
    std::vector<PadScriptEvent> events;
    std::string line;
    bool too_long = false;
    // `number` counts skipped lines as well, so the line in an error message is the one an editor
    // shows.
    for (std::uint64_t number = 1; read_line(in, line, too_long); ++number) {
        try {
            if (too_long)
                throw std::runtime_error("line longer than " + std::to_string(kPadScriptLineLimit) + " characters");
            if (line.empty() || line[0] == '#') continue;
            PadScriptEvent e = parse_line(line);
            // Only two neighbouring absolute times are compared, and equal ones are allowed. After
            // a relative event no comparison is made, because its guest time is not known until
            // the run.
            if (!e.relative && !events.empty() && !events.back().relative && e.time < events.back().time)
                throw std::runtime_error("virtual pad script times must not decrease");
            events.push_back(std::move(e));
        } catch (const std::exception& e) {
            throw std::runtime_error("virtual pad script line " + std::to_string(number) + ": " + e.what());
        }
    }
    if (in.bad()) throw std::runtime_error("cannot read virtual pad script");
    return events;
}

std::vector<PadScriptEvent> load_pad_script(const std::string& path) {
    // 16u << 20 is 16,777,216 bytes, the largest script that is read.
    constexpr std::uint64_t kLimit = 16u << 20;
    FileRead read = read_bounded_file(path, kLimit);
    if (read.fault == FileReadFault::cannot_open) throw std::runtime_error("cannot open virtual pad script: " + path);
    if (read.fault != FileReadFault::none)
        throw std::runtime_error(file_read_fault_text(read, path, kLimit, "virtual pad script"));
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    try {
        return parse_pad_script(in);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

PadScriptRun::PadScriptRun(std::vector<PadScriptEvent> events, VirtualPadDriver& driver, std::ostream& out,
                           Clock::time_point started)
    : events_(std::move(events)), driver_(driver), out_(out), last_executed_(started) {}

void PadScriptRun::attach_at_start(bool have_list, const std::string& list) {
    if (have_list) {
        std::size_t begin = 0;
        // For "xbox,,playstation" the items are "xbox", an empty one and "playstation", so two
        // pads are attached. The last item sets `end` to the list's size, and `begin` then passes
        // it and ends the loop. An empty list runs once and attaches nothing.
        while (begin <= list.size()) {
            std::size_t end = list.find(',', begin);
            if (end == std::string::npos) end = list.size();
            const std::string item = list.substr(begin, end - begin);
            if (!item.empty() && ids_.size() < 4) ids_.push_back(driver_.attach_virtual_gamepad(item));
            begin = end + 1;
        }
    } else {
        ids_.push_back(driver_.attach_virtual_gamepad());
    }
    // Id 0 stands for no pad throughout this class.
    primary_ = ids_.empty() ? 0 : ids_.front();
    out_ << "Diagnostic virtual gamepads attached: " << ids_.size() << "; " << events_.size()
         << " scripted events\n";
}

void PadScriptRun::step_at_cycles(std::uint64_t guest_cycles, Clock::time_point now) {
    // A clock below the last reading restarted: what it shows now all
    // passed since the restart.
    elapsed_cycles_ += guest_cycles >= last_cycles_ ? guest_cycles - last_cycles_ : guest_cycles;
    last_cycles_ = guest_cycles;
    step(guest_ms(), now);
}

void PadScriptRun::step(std::uint64_t guest_ms, Clock::time_point now) {
    // The buttons this pass has pressed or released: a second change of one
    // waits for the next pass, so that the host sees every press however
    // much guest time passes between two passes.
    std::vector<std::pair<std::uint32_t, int>> changed;
    while (next_ < events_.size()) {
        const PadScriptEvent& e = events_[next_];
        bool due = false;
        if (e.relative) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_executed_).count();
            // The sign is tested before the cast: a `now` earlier than the last event would
            // otherwise become a huge unsigned wait and make the event due.
            due = waited >= 0 && static_cast<std::uint64_t>(waited) >= e.time;
        } else {
            due = e.time <= guest_ms;
        }
        // Events run strictly in script order, so one that is not due also holds back those after
        // it.
        if (!due) return;
        if (e.attach == 0 && e.host_action.empty() && e.kind == PadScriptEvent::Kind::button) {
            const std::size_t p = static_cast<std::size_t>(e.pad);
            // The key is the pad id the event will really reach, not its pad number, since two
            // numbers can fall back to the same primary pad.
            const std::pair<std::uint32_t, int> button{p < ids_.size() ? ids_[p] : primary_, e.code};
            if (button.first != 0) {   // 0: no pad, the event is dropped
                // With a press at 100 and its release at 120, a pass at 150 runs the press and
                // returns here. `next_` has not moved, so the next pass starts with the release.
                if (std::find(changed.begin(), changed.end(), button) != changed.end()) return;
                changed.push_back(button);
            }
        }
        // The event counts as executed before the driver is called. If the driver throws, the next
        // pass goes on with the following event, and a dropped event still starts the next
        // relative delay.
        last_executed_ = now;
        ++next_;
        const std::size_t p = static_cast<std::size_t>(e.pad);

        if (e.attach != 0) {
            // Attaching pad3 to an empty list makes three slots, the first two holding 0.
            if (ids_.size() < p + 1) ids_.resize(p + 1, 0);
            if (e.attach > 0 && ids_[p] == 0)
                ids_[p] = e.style == "default" ? driver_.attach_virtual_gamepad() : driver_.attach_virtual_gamepad(e.style);
            else if (e.attach < 0 && ids_[p] != 0) {
                driver_.detach_virtual_gamepad(ids_[p]);
                // The slot stays in the list with id 0, so the other pads keep their numbers and a
                // later attach can fill it again.
                ids_[p] = 0;
            }
            if (p == 0) primary_ = ids_[0];
            out_ << "Virtual pad script: pad" << (p + 1)
                 << (e.attach > 0 ? " attached (" + e.style + ")" : std::string(" detached")) << " at guest ms "
                 << guest_ms << "\n";
        } else if (!e.host_action.empty()) {
            try {
                driver_.open_host_screen(e.host_action);
            } catch (const std::exception& failure) {
                out_ << "Host action " << e.host_action << " failed: " << failure.what() << "\n";
            }
            out_ << "Virtual pad script: host action " << e.host_action << " at guest ms " << guest_ms << "\n";
        } else {
            // A pad number beyond the list falls back to the primary pad: with one pad attached,
            // "pad3" drives pad1. A slot inside the list that was detached gives 0 instead, and
            // its event is dropped.
            const std::uint32_t id = p < ids_.size() ? ids_[p] : primary_;
            if (id == 0) continue;
            const bool axis = e.kind == PadScriptEvent::Kind::axis;
            if (axis)
                driver_.set_virtual_axis(id, e.code, e.value);
            else
                driver_.set_virtual_button(id, e.code, e.value != 0);
            // Read after the change was handed to the driver, so the line shows the window's state
            // at that moment.
            const VirtualPadDriver::Diagnostics d = driver_.input_diagnostics();
            out_ << "Virtual pad " << (p + 1) << " event at guest ms " << guest_ms << ": "
                 << (axis ? "axis " : "button ") << e.code << " = " << e.value << "; window focused=" << d.focused
                 << " menu_open=" << d.menu_open << " release_pending=" << d.release_pending << "\n";
        }
    }
}

}  // namespace qel
