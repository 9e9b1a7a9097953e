// Run hook inputs: the last service of every slice boundary. It hands the
// board the rasterizer options and the renderer record of the settings in
// force (one value of the platform's), lets live input take the handed-over
// cabinet words (in a party, the agreed ones), holds neutral inputs with
// timed presses of Fight while a fast boot runs, and in a party makes the
// hero of a player who left fall; it prints the party's tick report.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

#include "runtime/host/settings/applied_settings.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/session/input/party_tick_report.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

class LiveInput;
class Machine;
struct RendererRecord;

// Whether player 1 holds Fight at this boundary of a fast boot: for 6
// fields of every 12, and only while the start-up sequence stands at steps
// 0, 1, 2, 4, 5 or 7 (and the word at 0x21D048 is 0).
bool fast_boot_fight(const GuestRamWords& ram);

// The rasterizer options last applied to the board; a request that differs
// is applied at the next call. A refusal throws std::runtime_error with the
// board's error text (the request is not retried every slice: the run ends).
class BoardRaster {
public:
    // Applies workers and anisotropy; false (with the board's error) when refused.
    using Setter = std::function<bool(std::uint32_t workers, std::uint32_t anisotropy)>;
    using ErrorText = std::function<const char*()>;
    BoardRaster();
    BoardRaster(Setter setter, ErrorText error);
    void apply(const RasterOptions& requested);
    // None before the first request was applied.
    const std::optional<RasterOptions>& applied() const { return applied_; }

private:
    Setter setter_;
    ErrorText error_;
    std::optional<RasterOptions> applied_;
};

// The renderer record last handed to the board; a request that is another
// record (the menu's Apply makes a new one) is handed over at the next call,
// with the primary display's height the run learnt at its start.
class BoardRecord {
public:
    using HandOver = std::function<void(std::shared_ptr<const RendererRecord>, int screen_height)>;
    // Hands the record to the board (hand_board_renderer_record).
    BoardRecord();
    explicit BoardRecord(HandOver hand_over);
    // Null asks for nothing.
    void follow(const std::shared_ptr<const RendererRecord>& requested, int screen_height);

private:
    HandOver hand_over_;
    std::shared_ptr<const RendererRecord> handed_;
};

// In a party: every player whose bit of `applied_mask` is clear but who is
// still in the game loses their hero (health 1.0 while alive, the fallen
// hero's two words cleared once dead), while a level is being played.
void fell_departed_players(std::uint8_t* ram, std::uint64_t size, std::uint16_t applied_mask, std::ostream& out);

class RunHookInputs {
public:
    struct Links {
        LiveInput* live = nullptr;
        Machine* machine = nullptr;
        // The platform's value of the settings in force (empty, or null: none).
        std::function<std::shared_ptr<const AppliedSettings>()> applied;
        // The primary display's height in pixels, handed over with each
        // record for a render scale of "match" (0: no display known).
        int screen_height = 0;
        std::function<bool()> party_active;
        std::function<bool()> party_synchronizing;
        std::ostream* out = nullptr;
    };
    explicit RunHookInputs(Links links, BoardRaster raster = BoardRaster(), BoardRecord record = BoardRecord());
    // One slice boundary at `cycles` (g_fast_boot 1: a fast boot runs);
    // false ends the slice (the program quits).
    bool operator()(std::uint64_t cycles);

private:
    Links links_;
    BoardRaster raster_;
    BoardRecord record_;
    PartyTickReport report_;
    std::uint64_t report_starts_ = 0;
};

}  // namespace qel
