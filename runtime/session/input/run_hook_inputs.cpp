// Run hook inputs: render options, the live input hand-over with the fast
// boot's Fight presses, and the heroes of players who left a party.
#include "runtime/session/input/run_hook_inputs.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/session/input/live_input.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

constexpr std::uint64_t kStartupState = 0x20170C;
constexpr std::uint64_t kFieldCount = 0x21CC94;
constexpr std::uint64_t kPressStop = 0x21D048;
constexpr std::uint64_t kGameState = 0x21CC00;
constexpr std::uint64_t kPlayersInGame = 0x21CC44;
constexpr std::uint64_t kPlayerRecord = 0x21E3F0;
constexpr std::uint64_t kPlayerStride = 2404;
constexpr std::uint64_t kState = 0xC8;
constexpr std::uint64_t kHealth = 0x758;
constexpr std::uint64_t kFallenA = 0x94C;
constexpr std::uint64_t kFallenB = 0x950;
constexpr std::uint32_t kPressSteps = 0xB7;   // steps 0, 1, 2, 4, 5 and 7

float as_float(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t float_bits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

// Presses follow the field count in a cycle of 12: fields 0 to 5 may press, 6 to 11 release, so
// the game sees separate presses. A nonzero word at kPressStop ends them. When memory does not
// hold the field count, both tests are skipped and the boot step alone decides.
bool fast_boot_fight(const GuestRamWords& ram) {
    if (ram.holds(kFieldCount, 4)) {
        if (ram.u32(kFieldCount) % 12 >= 6) return false;
        if (ram.holds(kPressStop, 4) && ram.u32(kPressStop) != 0) return false;
    }
    const std::uint32_t boot = ram.u32(kStartupState);
    // The range test keeps the shift between 0 and 7. Step 0x8005 tests bit 5 of 0xB7, which is
    // set; 0x8003 tests bit 3, which is clear.
    return boot >= 0x8000 && boot <= 0x8007 && ((kPressSteps >> (boot - 0x8000)) & 1u);
}

BoardRaster::BoardRaster()
    : BoardRaster([](std::uint32_t workers,
                       std::uint32_t anisotropy) { return qel_hardware_set_render_options(workers, anisotropy); },
                    [] { return qel_hardware_last_error(); }) {}

BoardRaster::BoardRaster(Setter setter, ErrorText error) : setter_(std::move(setter)), error_(std::move(error)) {}

void BoardRaster::apply(const RasterOptions& requested) {
    if (applied_ == requested) return;
    if (!setter_(requested.workers, requested.anisotropy)) {
        const char* text = error_ ? error_() : nullptr;
        throw std::runtime_error(text && *text ? text : "the board refused the render options");
    }
    // Recorded only after the board accepted the options; a refused request throws above and would
    // be tried again on the next call.
    applied_ = requested;
}

BoardRecord::BoardRecord()
    : BoardRecord([](std::shared_ptr<const RendererRecord> record, int screen_height) {
          hand_board_renderer_record(std::move(record), screen_height);
      }) {}

BoardRecord::BoardRecord(HandOver hand_over) : hand_over_(std::move(hand_over)) {}

void BoardRecord::follow(const std::shared_ptr<const RendererRecord>& requested, int screen_height) {
    // Records are compared by pointer, so a new screen height with the same record hands nothing
    // over.
    if (!requested || requested == handed_) return;
    handed_ = requested;
    hand_over_(requested, screen_height);
}

// Acts on players the game still counts as in but whose bit is missing from applied_mask. With
// mask 0b1011 and all four in game, only player 3 is touched. A full mask, as outside a party,
// returns at once.
void fell_departed_players(std::uint8_t* ram, std::uint64_t size, std::uint16_t applied_mask, std::ostream& out) {
    const GuestRamWords words(ram, size);
    if ((applied_mask & 0xF) == 0xF || !words.holds(kPlayersInGame, 4)) return;
    // Goes on only with bit 14 set and bit 15 clear: 0x4003 passes, 0xC003 does not.
    if ((words.u32(kGameState) & 0xC000) != 0x4000) return;
    const std::uint32_t in_game = words.u32(kPlayersInGame);
    for (unsigned p = 0; p < 4; ++p) {
        if (((applied_mask >> p) & 1u) || !((in_game >> p) & 1u)) continue;
        const std::uint64_t r = kPlayerRecord + kPlayerStride * p;
        const std::uint32_t state = words.u32(r + kState);
        if (state == 1) {
            const float health = as_float(words.u32(r + kHealth));
            // Health is lowered to 1, not 0. The next pass then finds it no longer above 1, so the
            // write and the message do not repeat unless health rises again. NaN and infinity are
            // left alone.
            if (std::isfinite(health) && health > 1.0f) {
                set_guest_ram_u32(ram, size, r + kHealth, float_bits(1.0f));
                out << "Multiplayer: player " << (p + 1) << " left; their hero falls\n";
            }
        } else if (state == 11) {
            set_guest_ram_u32(ram, size, r + kFallenA, 0);
            set_guest_ram_u32(ram, size, r + kFallenB, 0);
        }
    }
}

RunHookInputs::RunHookInputs(Links links, BoardRaster raster, BoardRecord record)
    : links_(std::move(links)), raster_(std::move(raster)), record_(std::move(record)) {}

// Called with the guest cycle count; false means the program quits. The cycle count is stored
// before the inputs are taken, and the report comes last, so its checksum covers the new inputs'
// tick and any change made to departed heroes.
bool RunHookInputs::operator()(std::uint64_t cycles) {
    LiveInput& live = *links_.live;
    Machine& m = *links_.machine;
    const GuestRamWords ram(m.ram.data(), m.ram.size());
    const bool fast_boot = g_fast_boot.load() == 1;
    const bool press = fast_boot && fast_boot_fight(ram);
    live.guest_cycle.store(cycles, std::memory_order_relaxed);

    if (live.pause().quit_requested()) return false;
    const bool synchronizing = links_.party_synchronizing && links_.party_synchronizing();
    // While the party synchronizes, neither settings nor inputs are taken, so this pass does not
    // wait for a network frame.
    if (!synchronizing) {
        // The rasterizer options and the record of one Apply, taken whole.
        if (links_.applied) {
            if (const std::shared_ptr<const AppliedSettings> applied = links_.applied()) {
                raster_.apply(applied->raster);
                record_.follow(applied->record, links_.screen_height);
            }
        }
        // Empty means no fast boot, so the real pads count; false still means a fast boot, with
        // neutral pads and Fight released.
        if (!live.take_inputs(fast_boot ? std::optional<bool>(press) : std::nullopt)) return false;
    }
    if (links_.party_active && links_.party_active()) {
        std::ostream& out = links_.out ? *links_.out : std::cout;
        fell_departed_players(m.ram.data(), m.ram.size(), live.applied_seat_mask(), out);
        // A changed start count means the party's clock was reset, so tick numbers begin anew and
        // the report must aim at tick 100 again.
        if (report_starts_ != live.party_clock_starts()) {
            report_starts_ = live.party_clock_starts();
            report_.restart();
        }
        // The tick is empty until the board has been given the first agreed inputs after a clock
        // start.
        if (!synchronizing && live.party_applied_tick())
            report_.pass(*live.party_applied_tick(), live.party_input_digest(), m.ram.data(), m.ram.size(), cycles,
                         out);
    } else if (synchronizing) {
        report_.restart();  // the stop counts in the next epoch's first gap
    } else {
        report_.end();
    }
    return true;
}

}  // namespace qel
