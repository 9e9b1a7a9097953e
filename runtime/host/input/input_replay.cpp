// Input replay: the QEL_INPUT_REPLAY_V1 reader and writer and the sampling of
// its events into cabinet words.
#include "runtime/host/input/input_replay.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {
namespace {

// Throws runtime_error because load catches that type to put the path in front of the message.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

const char* const kEventShape = "expected cycle player buttons x y";

// Reads one line of at most kInputReplayMaxLine characters (the line end not
// counted) without ever buffering more than that. Returns false at the end
// of input with nothing read; `too_long` reports a longer line.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        // The line end is tested before the length, so a line of exactly kInputReplayMaxLine
        // characters is accepted. On a longer one the remainder stays unread, which is fine only
        // because parse stops there.
        if (c == '\n') return true;
        if (line.size() == kInputReplayMaxLine) {
            too_long = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

// Stops after six tokens: one more than an event has is enough for event_of to reject the line. A
// carriage return counts as space, so CRLF files read the same.
std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < 6) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::uint64_t unsigned_number(const std::string& token, const char* what) {
    // Signs are refused up front because stoull accepts a minus and wraps the value, turning -1
    // into the largest 64-bit number.
    if (token.empty() || token[0] == '-' || token[0] == '+') fail("expected unsigned number");
    std::size_t used = 0;
    unsigned long long v = 0;
    try {
        // Base 0 takes the prefix into account: 0x10 is 16 and 010 is 8.
        v = std::stoull(token, &used, 0);
    } catch (const std::logic_error&) {
        throw std::runtime_error(std::string("the ") + what + " is no unsigned 64-bit number");
    }
    // stoull stops quietly at the first character it can't use, so 12ab would otherwise pass as
    // 12.
    if (used != token.size()) fail("trailing characters in number");
    return v;
}

std::int16_t axis_number(const std::string& token) {
    long long v = 0;
    std::size_t used = 0;
    try {
        v = std::stoll(token, &used, 0);
    } catch (const std::out_of_range&) {
        fail("axis must be -32768..32767");
    }
    if (used != token.size() || v < -32768 || v > 32767) fail("axis must be -32768..32767");
    return static_cast<std::int16_t>(v);
}

ReplayEvent event_of(const std::vector<std::string>& t, const std::vector<ReplayEvent>& events) {
    if (t.size() != 5) fail(kEventShape);
    ReplayEvent e;
    e.cycle = unsigned_number(t[0], "cycle");
    const std::uint64_t player = unsigned_number(t[1], "player");
    const std::uint64_t buttons = unsigned_number(t[2], "button mask");
    e.x = axis_number(t[3]);
    e.y = axis_number(t[4]);
    if (player < 1 || player > 4 || buttons > pad_bits::kAll) fail("player must be 1..4 and button mask 0..511");
    // Files count players from 1, the pads from 0; format_input_replay adds the 1 back.
    e.player = static_cast<std::uint32_t>(player - 1);
    e.buttons = static_cast<std::uint32_t>(buttons);
    if (!events.empty() && e.cycle < events.back().cycle) fail("cycles must be nondecreasing");
    // Walking back can stop at the first earlier cycle because the order was checked just above.
    // Since duplicates are refused, at most four events share a cycle and the scan stays short.
    for (auto it = events.rbegin(); it != events.rend() && it->cycle == e.cycle; ++it)
        if (it->player == e.player) fail("duplicate player at same cycle");
    if (events.size() >= kInputReplayMaxEvents) fail("input replay exceeds 100000 events");
    return e;
}

// A line break inside a comment would start a new line without the leading #, which parse would
// read as an event.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

// The words start out as those of four resting pads, so a sample before the first event returns
// valid inputs.
InputReplay::InputReplay(bool fortynine_way)
    : fortynine_way_(fortynine_way), words_(map_pad_inputs(Pads{}, fortynine_way)) {}

InputReplay InputReplay::load(const std::string& path, bool fortynine_way, ReplayBotFactory bots) {
    // The size comes from the open file, so a missing file gets the same
    // plain message as an unreadable one instead of a file-system error.
    FileRead read = read_bounded_file(path, kInputReplayMaxBytes);
    if (read.fault == FileReadFault::cannot_open) throw std::runtime_error("cannot open input replay: " + path);
    if (read.fault == FileReadFault::too_large) throw std::runtime_error("input replay " + path + " exceeds 16 MiB");
    if (read.fault != FileReadFault::none)
        throw std::runtime_error(file_read_fault_text(read, path, kInputReplayMaxBytes, "input replay"));
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    // Only errors from parse get the path added here; the read errors above already name the file.
    InputReplay replay = [&] {
        try {
            return parse(in, fortynine_way);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ": " + e.what());
        }
    }();
    // The bot is created only once the file has parsed, so a bad file never starts one.
    if (bots) replay.bot_ = bots();
    return replay;
}

InputReplay InputReplay::parse(std::istream& in, bool fortynine_way) {
    InputReplay replay(fortynine_way);
    bool header = false;
    std::uint64_t total = 0;
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the one a text
    // editor shows.
    for (std::uint64_t number = 1;; ++number) {
        bool too_long = false;
        if (!read_line(in, line, too_long)) {
            if (in.bad()) fail("cannot read input replay");
            if (!header) fail("missing input replay header");
            break;
        }
        if (in.bad()) fail("cannot read input replay");
        // The 1 stands for the line end. The total is kept here as well as in load because parse
        // accepts any stream, not only a file already bounded.
        total += line.size() + 1;
        if (too_long || total > kInputReplayMaxBytes) fail("input replay size limit exceeded");
        const std::size_t hash = line.find('#');
        // Comments are cut before the header test, so they may precede the header or follow an
        // event on its line.
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> t = tokens_of(line);
        if (t.empty()) continue;
        try {
            if (!header) {
                if (t.size() != 1 || t[0] != kInputReplayMagic) fail("missing QEL_INPUT_REPLAY_V1 header");
                header = true;
                continue;
            }
            replay.events_.push_back(event_of(t, replay.events_));
        } catch (const std::exception& e) {
            throw std::runtime_error("input replay line " + std::to_string(number) + ": " + e.what());
        }
    }
    // Each event is applied at most once, so sample can append its records without reallocating.
    replay.applied_.reserve(replay.events_.size());
    return replay;
}

// Calls must come with cycles that never decrease; repeating a cycle is allowed. The result refers
// to the replay's own words, which a later call may change.
const CabinetInputs& InputReplay::sample(std::uint64_t cycle) {
    if (sampled_ && cycle < last_cycle_) fail("input replay clock moved backwards");
    sampled_ = true;
    last_cycle_ = cycle;
    bool changed = false;
    // Catches up on everything due: with events at 100 and 150, a first sample at 160 applies both
    // in file order, and for the same player the later one stands. Both are recorded with cycle
    // 160, when they took effect, not with their own.
    while (next_event_ < events_.size() && events_[next_event_].cycle <= cycle) {
        const ReplayEvent& e = events_[next_event_];
        PadState& pad = pads_[e.player];
        pad.buttons = e.buttons;
        // Both masks get the same value: the file's buttons count as digital input, and directions
        // are not derived from x and y here.
        pad.digital = e.buttons;
        pad.stick_x = e.x;
        pad.stick_y = e.y;
        pad.has_controller = 1;
        applied_.push_back({next_event_, cycle});
        ++next_event_;
        changed = true;
    }
    // The bot runs on every sample, after the file's events, so it sees the pads they left and can
    // override them.
    if (bot_ && bot_->sample(cycle, pads_)) changed = true;
    if (changed) words_ = map_pad_inputs(pads_, fortynine_way_);
    return words_;
}

// Writes the fields in the order event_of reads them: player 0 at cycle 500 with mask 16 and stick
// -200, 0 gives "500 1 16 -200 0". Nothing is checked here; save_input_replay does that first.
std::string format_input_replay(const std::vector<ReplayEvent>& events, const std::vector<std::string>& comments) {
    std::ostringstream out;
    out << kInputReplayMagic << '\n';
    for (const std::string& c : comments) out << "# " << one_line(c) << '\n';
    for (const ReplayEvent& e : events)
        out << e.cycle << ' ' << (e.player + 1) << ' ' << e.buttons << ' ' << e.x << ' ' << e.y << '\n';
    return out.str();
}

void save_input_replay(const std::string& path, const std::vector<ReplayEvent>& events,
                       const std::vector<std::string>& comments, const OutputPathGuard& guard) {
    // Applies the reader's rules for player, mask, order, duplicates and count before anything is
    // written, so a list that breaks them leaves the file untouched.
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ReplayEvent& e = events[i];
        const bool ordered = i == 0 || events[i - 1].cycle <= e.cycle;
        bool duplicate = false;
        // Looks back only over events of the same cycle; the j-- > 0 form ends cleanly at index 0
        // with an unsigned counter.
        for (std::size_t j = i; j-- > 0 && events[j].cycle == e.cycle;)
            if (events[j].player == e.player) duplicate = true;
        if (e.player > 3 || e.buttons > pad_bits::kAll || !ordered || duplicate || i >= kInputReplayMaxEvents)
            throw std::invalid_argument("input replay event " + std::to_string(i) + " breaks the file's rules");
    }
    // The path is registered on a copy, which leaves the caller's guard unchanged.
    OutputPathGuard checked = guard;
    checked.add_output(path, "input replay");
    checked.validate_output(path, "input replay");
    const std::string text = format_input_replay(events, comments);
    write_file_durably(path, text.data(), text.size());
}

}  // namespace qel
