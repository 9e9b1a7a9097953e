// Fast-boot watch over the game's start-up sequence words and its castle
// state. The game's start-up runs a table of steps; the watch jumps from
// the first attract step straight to the castle step, then waits until the
// castle has run cleanly for two fields and two seconds of game time.
#include "runtime/app/fast_boot_watch.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/guest_ram_words.h"
#include "runtime/session/game_status.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

constexpr std::uint64_t kStepCodes = 0x12F7A4;   // 18 entries of 8 bytes, the code first
constexpr int kStepCount = 18;
constexpr std::uint64_t kStepIndex = 0x201708;
constexpr std::uint32_t kStepIndexAddress = 0x80201708;
constexpr std::uint64_t kStartUpState = 0x20170C;
constexpr std::uint64_t kGameState = 0x21CC00;
constexpr std::uint64_t kFieldCount = 0x21CC94;
constexpr std::uint64_t kCastleFlags = 0x21CCF4;
constexpr std::uint32_t kCastleSpoilers = 0x06AA;
constexpr std::uint64_t kRealmTable = 0x1543F0;
constexpr std::uint64_t kRealmStride = 44;
constexpr int kRealms = 13;
constexpr std::uint32_t kRealmsNeverFlown = 0x180F;   // realms 0..3, 11 and 12
constexpr std::uint32_t kCastle = 0x8008;

std::uint32_t pc_of(const Machine& m) { return static_cast<std::uint32_t>(m.ctx.pc); }

// At the start of the sequence the step index points at the first attract
// step; jumping to the castle step that follows skips every screen between.
void skip_start_up_screens(Machine& m, const GuestRamWords& ram) {
    std::uint32_t code[kStepCount];
    for (int i = 0; i < kStepCount; ++i) code[i] = ram.u32(kStepCodes + 8 * static_cast<std::uint64_t>(i));
    const std::uint32_t index = ram.u32(kStepIndex);
    if (index > 15 || code[index] != 0x8001) return;
    for (std::uint32_t k = index + 1; k <= 16; ++k) {
        if (code[k] == 0x8007 && code[k + 1] == 0x8008) {
            m.write(kStepIndexAddress, 4, k);
            return;
        }
    }
}

}  // namespace

FastBootWatch::FastBootWatch(RunContext& run, std::chrono::steady_clock::time_point program_start, std::ostream& out)
    : run_(run), program_start_(program_start), out_(out) {
    run_.flyover_director = &marks;
}

bool FastBootWatch::operator()(std::uint64_t cycles) {
    Machine& m = run_.machine;
    const std::uint64_t cpu = m.ctx.cycles;
    if (!armed_) {
        armed_ = true;
        boot_left_ = screens_done_ = false;
        castle_watch_state_ = castle_watch_fields_ = 0;
        castle_watch_cycles_ = 0;
        boot_watch_start_ = cpu;
    }

    bool qualified = false;
    const GuestRamWords ram(m.ram.data(), m.ram.size());
    if (!ram.holds(kStartUpState, 4)) {
        boot_left_ = true;
        castle_watch_state_ = 0;
    } else {
        const std::uint32_t boot = ram.u32(kStartUpState);
        if (boot == 0x8000) skip_start_up_screens(m, ram);
        const std::uint32_t state = ram.u32(kGameState);
        const std::uint32_t fields = ram.u32(kFieldCount);
        const bool clean = (ram.u16(kCastleFlags) & kCastleSpoilers) == 0;
        if (boot < 0x8000 || boot > kCastle) {
            boot_left_ = true;
            castle_watch_state_ = 0;
        } else {
            if (boot == 0x8000 && boot_left_) screens_done_ = true;
            if (state == kCastle && boot == kCastle && screens_done_ && clean) {
                if (castle_watch_state_ != kCastle) {
                    castle_watch_state_ = kCastle;
                    castle_watch_fields_ = fields;
                    castle_watch_cycles_ = cpu;
                }
                qualified = fields - castle_watch_fields_ >= 2 && cpu - castle_watch_cycles_ >= kCastleSettleCycles;
                if (qualified && castle_checkpoint_wanted) {
                    castle_checkpoint_wanted = false;
                    throw Stop("castle_checkpoint", "first castle gameplay", pc_of(m), 0);
                }
            } else {
                castle_watch_state_ = 0;
            }
        }
    }

    if (run_.flyovers_wanted && (run_.flyover_phase || qualified)) return flyover_step();

    if (!qualified && cpu - boot_watch_start_ <= kWatchCycles) return false;
    if (run_.preparing_castle) throw Stop("castle_timeout", "castle gameplay did not qualify", pc_of(m), 0);
    if (set_game_status) set_game_status(game_status(m, false));
    g_fast_boot.exchange(0);
    armed_ = false;
    const auto since_start = std::chrono::steady_clock::now() - program_start_;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
    std::ostringstream line;
    line << "Fast boot: start-up screens skipped, real time from game time " << static_cast<double>(cpu) / 2.5e8
         << " s (" << (qualified ? "first attract gameplay" : "time limit") << "), " << ms
         << " ms after program start\n";
    out_ << line.str() << std::flush;
    (void)cycles;
    return true;
}

// The fly-over phase of a preparer. This build has no fly-over director to
// fly the realms, so the phase gives up at once, as the director does when
// no realm can be flown: the realm mask is reported and cleared, and the
// next call ends the preparation.
bool FastBootWatch::flyover_step() {
    Machine& m = run_.machine;
    run_.flyover_phase = true;
    if (!realm_mask_built_) {
        realm_mask_built_ = true;
        const GuestRamWords ram(m.ram.data(), m.ram.size());
        for (int r = 0; r < kRealms; ++r) {
            if (kRealmsNeverFlown & (1u << r)) continue;
            const std::uint64_t entry = kRealmTable + kRealmStride * static_cast<std::uint64_t>(r);
            if (ram.u32(entry) != 0) marks.pending_realms |= 1u << r;
        }
    }
    if (marks.pending_realms == 0) throw Stop("flyover_done", "fly-over checkpoints ready", pc_of(m), 0);
    char mask[16];
    std::snprintf(mask, sizeof mask, "%x", marks.pending_realms);
    out_ << "Fast boot: no fly-over checkpoints for realm mask 0x" << mask << "\n" << std::flush;
    marks.pending_realms = 0;
    return false;
}

}  // namespace qel
