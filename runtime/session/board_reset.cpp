// Board resets and the saves that ride on them.
#include "runtime/session/board_reset.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"
#include "runtime/board/hardware.h"
#include "runtime/platform/process/whole_line.h"
#include "runtime/session/session_flags.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// Size of the whole CMOS image; return_own_saves takes a file only if it can supply this many
// bytes.
constexpr std::size_t kCmosBytes = 32768;
// 0x7FF0 is 32752, so blanking stops 16 bytes before the end of the image, where the clock bytes
// lie.
constexpr std::size_t kCmosBlankBytes = 0x7FF0;

// Each text starts with a space because serve_board_reset appends it directly after the reset's
// number.
const char* reason_text(ResetKind kind) {
    switch (kind) {
        case ResetKind::forced: return " (forced by a test)";
        case ResetKind::watchdog: return " (requested by the game through the watchdog)";
        case ResetKind::exit_to_menu: return " (Exit to Menu)";
        case ResetKind::boot_vector: return " (the game jumped to the boot EPROM reset vector)";
    }
    return "";
}

// The run's own service takes the place of the built-in blanking when one is set.
void blank_cmos(RunContext& run) {
    if (run.reset.services.factory_nvram) run.reset.services.factory_nvram();
    else factory_nvram();
}

// Calling an empty std::function throws, so services that may be unset go through here.
template <class F>
void call_if(const F& f) {
    if (f) f();
}

}  // namespace

std::vector<std::uint8_t> read_whole(const std::string& path, std::size_t size) {
    // The first `size` bytes; only of a regular file (a FIFO would block).
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A short read gives nothing rather than a partly filled buffer, so callers need only test for
    // empty.
    if (static_cast<std::size_t>(in.gcount()) != size) return {};
    return bytes;
}

void factory_nvram() {
    std::vector<std::uint8_t> image(kCmosBytes, 0);
    // Without a board to copy from, the clock bytes stay zero.
    if (!qel_hardware_copy_nvram(image.data(), image.size())) image.assign(kCmosBytes, 0);
    // Covers offsets 0 to 0x7FEF; the last 16 bytes keep what was copied from the board.
    std::fill(image.begin(), image.begin() + kCmosBlankBytes, std::uint8_t{0xFF});
    if (!qel_hardware_load_nvram(image.data(), image.size()))
        write_whole_line(std::cout, std::string("Save: the blank CMOS was refused: ") + qel_hardware_last_error());
}

// The order matters: the backup comes before the files are removed, so a backup that throws has
// cost nothing yet, and the new hero is created after the profile wipe, which would otherwise come
// down on it too.
void new_game_wipe(RunContext& run) {
    SavePaths& paths = run.reset.save_paths;
    const ResetServices& s = run.reset.services;
    const fs::path folder = fs::path(paths.disk_overlay_path).parent_path();
    // Without a CMOS path no file is touched, but the state held by the board and the run is still
    // cleared below.
    if (!paths.cmos_path.empty()) {
        if (s.backup_play_saves) s.backup_play_saves(folder, true);
        // Removal errors are dropped; a file that does not exist is no obstacle to the wipe.
        std::error_code ignored;
        for (const char* name : {"disk.qelovl", "timekeeper.bin", "heroes.txt"}) fs::remove(folder / name, ignored);
        if (s.heroes_open) s.heroes_open(folder / "heroes.txt");
    }
    qel_hardware_discard_disk_overlay();
    blank_cmos(run);
    run.machine.cmos_record_bytes.clear();
    paths.cmos_bytes.clear();
    call_if(s.profile_wipe);
    if (!g_new_game_hero.empty()) {
        if (s.profile_create) s.profile_create(g_new_game_hero);
        // Cleared once used, so a later wipe does not create the same hero again.
        g_new_game_hero.clear();
    }
    call_if(s.clear_seats);
    call_if(s.reset_tracking);
    write_whole_line(std::cout,
                     "Save: New Game - the save was erased (a copy is in " + (folder / "autobackup").string() + ")");
}

void return_own_saves(RunContext& run) {
    SavePaths& paths = run.reset.save_paths;
    if (paths.cmos_path.empty()) return;
    std::error_code ec;
    if (fs::exists(paths.disk_overlay_path, ec)) {
        if (!qel_hardware_load_disk_overlay(paths.disk_overlay_path.c_str()))
            std::cerr << "Save: the disk overlay could not be reloaded: " << qel_hardware_last_error() << std::endl;
    } else {
        // With no overlay file of its own, this PC must still drop the overlay the board holds
        // from the party.
        qel_hardware_discard_disk_overlay();
    }
    std::vector<std::uint8_t> cmos = read_whole(paths.cmos_path, kCmosBytes);
    if (!cmos.empty() && qel_hardware_load_nvram(cmos.data(), cmos.size())) {
        // The copy must come before the move below, which empties `cmos`.
        run.machine.cmos_record_bytes = cmos;
        paths.cmos_bytes = std::move(cmos);
    } else {
        // Reached when the file is missing, too short or refused by the board.
        blank_cmos(run);
        paths.cmos_bytes.clear();
    }
    write_whole_line(std::cout, "Save: the party is over; this PC's own saves are back");
}

bool serve_board_reset(RunContext& run, ResetKind kind) {
    BoardResetState& r = run.reset;
    const bool requested = kind == ResetKind::exit_to_menu;
    // Both refusals come before any counter or flag changes. Exit to Menu is exempt from the
    // limit, which stops a game that keeps resetting itself.
    if (!r.native_boot || r.boot_image.empty() || !r.native_boot_board_reset) return false;
    if (!requested && r.unrequested_resets >= kUnrequestedResetLimit) return false;

    ++r.reset_count;
    if (!requested) ++r.unrequested_resets;
    if (run.platform) run.platform->set_game_status(0);

    bool wiped = false;
    // One branch at most runs. A wipe wins over returning the saves and also ends their hold.
    // While a party is still active or launched, the second test fails and the hold then blocks
    // the capture in the third, so this PC's profiles are not taken from the party's game.
    if (requested && g_new_game_wipe.load()) {
        new_game_wipe(run);
        wiped = true;
        g_online_saves_held.store(false);
    } else if (requested && g_online_saves_held.load() && run.platform && !run.platform->multiplayer_active() &&
               !run.platform->multiplayer_launched()) {
        return_own_saves(run);
        g_online_saves_held.store(false);
    } else if (r.profile_capture && !g_online_saves_held.load() && r.services.profile_capture) {
        r.services.profile_capture(run.machine, 15);
    }
    call_if(r.services.reset_tracking);

    // Written before the reboot so that it gives the time the reset came: 750000000 cycles print
    // as 3 s.
    std::ostringstream line;
    line << "Board reset " << r.reset_count << reason_text(kind) << " at game time "
         << static_cast<double>(run.machine.ctx.cycles) / 2.5e8 << " s; restarting from the boot hand-off";
    write_whole_line(std::cout, line.str());

    r.native_boot_board_reset(run.machine, r.boot_image);
    if (r.fast_boot) g_fast_boot.store(1);
    if (r.native_boot_devices) r.native_boot_devices(run.machine);

    // Read only after the boot hand-off and the device setup, so the run resumes at the address
    // they left.
    run.resume_pc = static_cast<std::uint32_t>(run.machine.ctx.pc);
    // Cleared last: an exception on the way leaves the New Game request standing.
    if (wiped) g_new_game_wipe.store(0);
    return true;
}

}  // namespace qel
