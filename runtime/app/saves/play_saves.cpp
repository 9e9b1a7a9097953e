// Play saves between slices: the paced CMOS and disk-overlay writes of the
// run thread, and the hero capture into the profiles.
#include "runtime/app/saves/play_saves.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "runtime/app/saves/hero_files.h"
#include "runtime/board/hardware.h"
#include "runtime/import/atomic_file.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"

namespace qel {

// process-wide: a fact of the save folder found at start, before any thread
bool g_saves_before_profile = false;

namespace {

void join_failure(std::string& failures, const std::string& text) {
    if (!failures.empty()) failures += "; ";
    failures += text;
}

}  // namespace

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlaySaves::PlaySaves(std::int64_t run_start_ns)
    : next_full_save_ns_(run_start_ns + kFullSaveIntervalNs),
      next_overlay_save_ns_(run_start_ns + kOverlaySaveIntervalNs) {}

void PlaySaves::turn_on(std::string cmos_path, std::string overlay_path) {
    cmos_path_ = std::move(cmos_path);
    overlay_path_ = std::move(overlay_path);
}

void PlaySaves::periodic(Machine& machine, bool force) { periodic_at(machine, force, steady_now_ns()); }

void PlaySaves::periodic_at(Machine& machine, bool force, std::int64_t now_ns) {
    if (cmos_path_.empty()) return;
    if (force || now_ns >= next_full_save_ns_) {
        next_full_save_ns_ = now_ns + kFullSaveIntervalNs;
        next_overlay_save_ns_ = now_ns + kOverlaySaveIntervalNs;
        // A failing CMOS write must not keep the overlay from being saved,
        // nor the other way round: both are tried, then both failures told.
        std::string failures;
        std::vector<std::uint8_t> copy(kPlaySaveCmosBytes);
        // The copy enters the board under its access guard; a board that
        // cannot be entered now skips the CMOS until the next full save.
        if (qel_hardware_copy_nvram(copy.data(), copy.size()) && copy != last_cmos_) {
            try {
                write_cmos(machine, copy);
            } catch (const std::exception& e) {
                join_failure(failures, e.what());
            }
        }
        try {
            write_overlay(machine);
        } catch (const std::exception& e) {
            join_failure(failures, e.what());
        }
        if (!failures.empty()) throw std::runtime_error(failures);
    } else if (now_ns >= next_overlay_save_ns_) {
        next_overlay_save_ns_ = now_ns + kOverlaySaveIntervalNs;
        write_overlay(machine);
    }
}

void PlaySaves::write_cmos(Machine& machine, const std::vector<std::uint8_t>& bytes) {
    try {
        machine.output_guard.validate_output(cmos_path_, "CMOS");
        write_file_atomically(cmos_path_, bytes);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Play saves: cannot save the CMOS image: ") + e.what());
    }
    // The machine now knows the file holds these bytes, so the final export
    // at shutdown may replace it.
    machine.cmos_record_path = cmos_path_;
    machine.cmos_record_bytes = bytes;
    last_cmos_ = bytes;
    ++write_count_;
}

void PlaySaves::write_overlay(Machine& machine) {
    if (overlay_path_.empty()) return;
    try {
        machine.output_guard.validate_output(overlay_path_, "disk overlay");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Play saves: cannot save the disk overlay: ") + e.what());
    }
    // The run thread never waits for the disk's CRC: until it is read, the
    // overlay stays in memory for the next save.
    if (!qel_hardware_save_disk_overlay_unwaited(overlay_path_.c_str()))
        throw std::runtime_error("Play saves: cannot save the disk overlay " + overlay_path_ + ": " +
                                 qel_hardware_last_error());
}

void profile_capture(Machine& machine, unsigned seat_mask) { profile_capture(machine, seat_mask, std::cout); }

void profile_capture(Machine& machine, unsigned seat_mask, std::ostream& out) {
    HeroFiles& files = hero_files();
    files.save_pending();
    for (const HeroBlockReport& report : files.poll(machine, seat_mask)) {
        files.note_block(report.name, report.block, report.pending);
        out << "Save: " << report.name << " (player " << report.slot + 1 << ") progress kept"
            << (report.pending ? " for this PC's save, written into the game when the hero next plays here" : "")
            << std::endl;
    }
}

}  // namespace qel
