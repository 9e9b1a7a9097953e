// Boot preparation: game files, fast-boot caches and the checkpoint choice.
#include "runtime/session/fast_boot/boot_preparation.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Tries the ready fly-over caches in random order; true when one gave state.
bool choose_flyover(const BootPrepInputs& inputs, BootPrepResult& result) {
    std::vector<int> ready;
    // Only the stored key, the first 64 bytes of the file, is compared here, so a cache with a
    // damaged payload still counts as ready and is weeded out by load() below.
    for (int realm = 0; realm < kFlyoverRealms; ++realm)
        if (result.flyovers[static_cast<std::size_t>(realm)].stored_key() == result.castle.key) ready.push_back(realm);

    // Never the realm of the previous start, even when it is the only one:
    // the castle is shown instead.
    const int last = last_flyover_realm(result.last_flyover_record);
    // With ready 2, 5, 9 and last 5, realms 2 and 9 remain. A last of -1 removes nothing, since
    // realms start at 0.
    ready.erase(std::remove(ready.begin(), ready.end(), last), ready.end());

    if (inputs.shuffle)
        inputs.shuffle(ready);
    else
        shuffle_realms_randomly(ready);

    for (int realm : ready) {
        try {
            const std::vector<std::uint8_t> payload = result.flyovers[static_cast<std::size_t>(realm)].load();
            if (payload.empty()) continue;
            // When decompression throws, neither state nor realm has been assigned, so the next
            // candidate or the castle starts from a clean result.
            result.state = net::decompress_checkpoint(payload);
            result.realm = realm;
            return true;
        } catch (const std::exception& e) {
            std::cerr << "Fly-over checkpoint " << realm << " skipped: " << e.what() << "\n";
        }
    }
    return false;
}

void run_steps(const BootPrepInputs& inputs, BootPrepResult& result) {
    if (inputs.read_program) result.program = verify_and_read_game_executable(inputs.disk_image, inputs.checks);
    if (!inputs.rom_set.empty())
        verify_and_read_rom_set(inputs.rom_set, result.sound_rom, result.boot_eprom, result.boot_eprom_error,
                                inputs.checks);
    // Past this point the caches are set up; without fast boot, configured stays false, flyovers
    // stays empty and state holds nothing.
    if (!inputs.fast_boot) return;

    // The key takes in the size and write time of all three files, so a missing disk image or ROM
    // set throws here and ends the preparation.
    result.castle.configure(inputs.save_folder, inputs.own_program, fs::path(inputs.disk_image),
                            fs::path(inputs.rom_set), inputs.key_text);
    result.configured = true;
    result.flyovers.reserve(kFlyoverRealms);
    for (int realm = 0; realm < kFlyoverRealms; ++realm) {
        CastleBootCache cache;
        cache.path = flyover_cache_path(inputs.save_folder, realm);
        // Sharing the castle's key makes every fly-over stale together with the castle as soon as
        // the setup changes.
        cache.key = result.castle.key;
        result.flyovers.push_back(std::move(cache));
    }
    result.flyover_set_record = inputs.save_folder / "flyover-boot.done";
    result.last_flyover_record = inputs.save_folder / "flyover-boot.last";

    if (inputs.flyover_boot && choose_flyover(inputs, result)) return;
    // A missing, foreign or damaged castle cache loads as empty: no restore,
    // and the run prepares the checkpoint afresh.
    result.state = result.castle.load();
    result.realm = -1;
}

}  // namespace

void shuffle_realms_randomly(std::vector<int>& realms) {
    std::random_device device;
    const auto clock = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // The standard lets random_device be deterministic; the clock bits still vary the seed then.
    std::mt19937 generator(device() ^ static_cast<std::uint32_t>(clock));
    std::shuffle(realms.begin(), realms.end(), generator);
}

// Longest record of the last realm taken: a number and a line end.
constexpr std::uint64_t kLastRealmBytes = 64;

int last_flyover_realm(const fs::path& record) {
    std::string refusal;
    const std::optional<std::string> text = read_found_text(record, kLastRealmBytes, refusal);
    if (!refusal.empty()) std::cerr << "Fast boot: " << refusal << "; no fly-over is held back\n";
    if (!text) return -1;
    int realm = -1;
    std::istringstream in(*text);
    in >> realm;
    // "7" gives 7 and "x" gives -1. The number is not range-checked: 99 is returned as it is and
    // simply matches no ready realm.
    return in ? realm : -1;
}

fs::path flyover_cache_path(const fs::path& save_folder, int realm) {
    return save_folder / ("flyover-boot-" + std::to_string(realm) + ".cache");
}

BootPrepResult prepare_boot(const BootPrepInputs& inputs) {
    BootPrepResult result;
    try {
        // The result is filled in place, so what the finished steps stored is still there beside
        // the error.
        run_steps(inputs, result);
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

std::future<BootPrepResult> start_boot_preparation(BootPrepInputs inputs) {
    std::promise<BootPrepResult> promise;
    std::future<BootPrepResult> future = promise.get_future();
    // The thread owns its inputs and promise, because it is detached and may outlive the caller's
    // frame. The future had to be taken before the promise moved in here. Unlike a future from
    // std::async, this one does not block when it is dropped.
    std::thread([inputs = std::move(inputs), promise = std::move(promise)]() mutable {
        promise.set_value(prepare_boot(inputs));
    }).detach();
    return future;
}

}  // namespace qel
