// Input replay: the four players driven from a script file
// ("QEL_INPUT_REPLAY_V1": a header line, then one "cycle player buttons x y"
// event a line) instead of the keyboard and controllers. The run thread
// samples it at the guest cycle of each input read; an optional bot (the
// auto-player) may change the pads at every sample.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/input/tolvank_inputs.h"

namespace qel {

class OutputPathGuard;

inline constexpr const char* kInputReplayMagic = "QEL_INPUT_REPLAY_V1";
inline constexpr std::uint64_t kInputReplayMaxBytes = 16777216;
inline constexpr std::size_t kInputReplayMaxLine = 512;
inline constexpr std::size_t kInputReplayMaxEvents = 100000;

struct ReplayEvent {
    std::uint64_t cycle = 0;
    std::uint32_t player = 0;    // 0..3
    std::uint32_t buttons = 0;   // action bits 0..511
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool operator==(const ReplayEvent&) const = default;
};

// One applied event: its index and the sample cycle that applied it.
struct ReplayApplied {
    std::uint64_t event = 0;
    std::uint64_t cycle = 0;
};

// A player riding on the replay; returns true when it changed the pads.
class ReplayBot {
public:
    virtual ~ReplayBot() = default;
    virtual bool sample(std::uint64_t cycle, Pads& pads) = 0;
};

// Makes the bot of a replay (null: none). The program's main hands the
// auto-player's to the run, whose loads of a replay pass it on.
using ReplayBotFactory = std::unique_ptr<ReplayBot> (*)();

class InputReplay {
public:
    // Reads and parses the file and attaches the bot `bots` makes (none
    // without it). Throws std::runtime_error ("input replay exceeds 16 MiB",
    // "cannot open input replay: PATH", the parse errors); a missing file's
    // query error passes.
    static InputReplay load(const std::string& path, bool fortynine_way, ReplayBotFactory bots = nullptr);
    // Parses a replay. Errors of a line read "input replay line N: ...".
    static InputReplay parse(std::istream& in, bool fortynine_way);

    // The cabinet words at guest cycle `cycle`: applies every event due, lets
    // the bot act, and rebuilds the words when a pad changed. Cycles may not
    // go back ("input replay clock moved backwards").
    const CabinetInputs& sample(std::uint64_t cycle);

    void set_bot(std::unique_ptr<ReplayBot> bot) { bot_ = std::move(bot); }

    bool fortynine_way() const { return fortynine_way_; }
    const std::vector<ReplayEvent>& events() const { return events_; }
    const std::vector<ReplayApplied>& applied() const { return applied_; }
    const Pads& pads() const { return pads_; }
    const CabinetInputs& words() const { return words_; }
    std::uint64_t next_event() const { return next_event_; }
    bool sampled() const { return sampled_; }
    std::uint64_t last_cycle() const { return last_cycle_; }

private:
    explicit InputReplay(bool fortynine_way);

    bool fortynine_way_ = false;
    bool sampled_ = false;
    std::uint64_t last_cycle_ = 0;
    std::uint64_t next_event_ = 0;
    Pads pads_{};
    CabinetInputs words_;
    std::vector<ReplayEvent> events_;
    std::vector<ReplayApplied> applied_;
    std::unique_ptr<ReplayBot> bot_;
};

// The text of a replay file: the header, each comment line ("# " + text) and
// the events in order.
std::string format_input_replay(const std::vector<ReplayEvent>& events, const std::vector<std::string>& comments);

// Writes a replay file durably after `guard` has validated the path (role
// "input replay"); the events must obey the file's rules (std::invalid_argument).
void save_input_replay(const std::string& path, const std::vector<ReplayEvent>& events,
                       const std::vector<std::string>& comments, const OutputPathGuard& guard);

}  // namespace qel
