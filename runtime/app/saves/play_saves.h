// Play saves: the run's record of the CMOS image and disk overlay that a play
// session keeps, written between guest slices on the run thread, and the hero
// capture that the play session calls between slices.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// g_online_saves_held (a party holds this PC's saves) is one of the play
// session's flags; factory_nvram and read_whole are its board reset's.
#include "runtime/session/session_flags.h"

namespace qel {

class Machine;

// At start the save folder held a disk overlay but no profile.txt (saves from
// before hero profiles existed). Set during start-up, before any thread.
// process-wide: a fact of the save folder found at start, before any thread
extern bool g_saves_before_profile;

inline constexpr std::uint64_t kPlaySaveCmosBytes = 32768;
inline constexpr std::int64_t kFullSaveIntervalNs = 30'000'000'000;
inline constexpr std::int64_t kOverlaySaveIntervalNs = 2'000'000'000;

// Steady-clock nanoseconds, the time base of the save deadlines.
std::int64_t steady_now_ns();

class PlaySaves {
public:
    // Deadlines count from `run_start_ns` (steady clock).
    explicit PlaySaves(std::int64_t run_start_ns = steady_now_ns());

    // Turns play saves on with the save folder's files. Start-up only.
    void turn_on(std::string cmos_path, std::string overlay_path);
    bool on() const { return !cmos_path_.empty(); }
    const std::string& cmos_path() const { return cmos_path_; }
    const std::string& overlay_path() const { return overlay_path_; }

    // The CMOS the machine started with (board assembly), or what the
    // session restored; an empty baseline makes the next save write.
    void set_last_cmos(std::vector<std::uint8_t> bytes) { last_cmos_ = std::move(bytes); }

    // Between slices, on the run thread only. Every 30 s (or at once when
    // `force`) the CMOS is written when it differs from the last one, then
    // the overlay; in between the overlay alone every 2 s. Each file goes to
    // a temporary name and is moved over the old one. Throws
    // std::runtime_error when a file cannot be written (after trying both);
    // the old file then stays whole.
    void periodic(Machine& machine, bool force);
    void periodic_at(Machine& machine, bool force, std::int64_t now_ns);

    // CMOS writes made by periodic. Read at shutdown, after the run thread.
    std::uint64_t write_count() const { return write_count_; }

private:
    void write_cmos(Machine& machine, const std::vector<std::uint8_t>& bytes);
    void write_overlay(Machine& machine);

    std::string cmos_path_;
    std::string overlay_path_;
    std::vector<std::uint8_t> last_cmos_;
    std::int64_t next_full_save_ns_;
    std::uint64_t write_count_ = 0;
    std::int64_t next_overlay_save_ns_;
};

// Stores the hero progress the game wrote for the seated slots in
// `seat_mask` into the hero profiles, printing one "Save: " line each.
// Run thread, between slices.
void profile_capture(Machine& machine, unsigned seat_mask);
void profile_capture(Machine& machine, unsigned seat_mask, std::ostream& out);

}  // namespace qel
