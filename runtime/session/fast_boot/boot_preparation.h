// Boot preparation: the start-up task, run on a thread of its own while the
// window opens, that reads and verifies the game files and, when fast boot
// applies, configures the castle and fly-over caches and picks the checkpoint
// to restore: a ready fly-over of a random realm (another than last time's),
// else the castle checkpoint.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "runtime/import/game_files.h"
#include "runtime/session/fast_boot/castle_boot_cache.h"

namespace qel {

constexpr int kFlyoverRealms = 13;

// Puts the ready realms into the order in which they are tried.
using RealmShuffle = std::function<void(std::vector<int>& realms)>;

// Uniform shuffle with an MT19937 seeded with a hardware random value XOR the
// low 32 bits of the system clock.
void shuffle_realms_randomly(std::vector<int>& realms);

// What the task is given when it is started.
struct BootPrepInputs {
    bool read_program = false;          // read the game program from the disk image
    std::string disk_image;
    std::string rom_set;                // empty: none
    bool fast_boot = false;             // this launch may fast boot
    std::filesystem::path save_folder;
    std::filesystem::path own_program;  // this program's own file (part of the key)
    std::string key_text;               // the launch's key text for the castle cache
    bool flyover_boot = true;           // QEL_NO_FLYOVER_BOOT is not set
    GameFileChecks checks;              // the game-file checks (recorded digests)
    RealmShuffle shuffle;               // empty: shuffle_realms_randomly
};

// The task's result, moved to the caller through the future.
struct BootPrepResult {
    std::vector<std::uint8_t> program;          // empty when not requested
    std::vector<std::uint8_t> sound_rom;        // ROM set outputs; empty without a ROM set
    std::vector<std::uint8_t> boot_eprom;
    std::string boot_eprom_error;
    std::vector<std::uint8_t> state;            // checkpoint to restore; empty when none
    CastleBootCache castle;                     // configured for this launch
    std::vector<CastleBootCache> flyovers;      // index = realm 0..12, the castle's key
    std::filesystem::path flyover_set_record;   // save folder/"flyover-boot.done"
    std::filesystem::path last_flyover_record;  // save folder/"flyover-boot.last"
    bool configured = false;
    int realm = -1;                             // realm of a fly-over in state; -1 otherwise
    std::exception_ptr error;                   // first failure of the task
};

// The fly-over cache file of `realm`: folder/"flyover-boot-" + realm + ".cache".
std::filesystem::path flyover_cache_path(const std::filesystem::path& save_folder, int realm);

// The realm the record "flyover-boot.last" names (decimal text); -1 when it
// is missing or names none. Only a regular file of a few bytes is read; a
// refusal is said on standard error.
int last_flyover_realm(const std::filesystem::path& record);

// The task's work, on the calling thread. Never throws: the first failure is
// stored in the result's error and the later steps are skipped. Skipped
// fly-over candidates are reported on standard error.
BootPrepResult prepare_boot(const BootPrepInputs& inputs);

// Runs prepare_boot on a detached thread of its own; the result arrives
// through the future, which never holds an exception.
std::future<BootPrepResult> start_boot_preparation(BootPrepInputs inputs);

}  // namespace qel
