// Game-file import: takes the player's ROM set and disk (CHD or raw image)
// into a data folder, proves them to be the supported release, extracts the
// game program and writes the manifest last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "runtime/import/chd/chd_image.h"
#include "runtime/import/game_disk.h"
#include "runtime/import/importer/import_progress.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/release_facts.h"

namespace qel::import {

struct Options {
    // A raw image other than the data folder's own tolvank.img is copied into
    // the folder instead of being used in place.
    bool copy_raw_disk = false;

    // What the import is checked against and how it reaches the disk; the
    // defaults are the supported release, the disk's file-system reader and
    // the free space of the data folder's volume.
    const ReleaseFacts* facts = &release_facts();
    GameDiskOpener open_disk;
    std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)> available_space;
};

// Why the CHD at `path` (called `name` in the text) is not the supported
// release's disk, judged by its header alone: unreadable, a difference file,
// or another disk by its size and SHA-1. Empty when the header names the
// release; `header` then (and for another disk) receives what it says.
std::string chd_header_problem(const std::filesystem::path& path, const std::string& name, const ReleaseFacts& facts,
                               ChdInfo* header = nullptr);

// Runs the whole import on the caller's thread and returns the new import.
// `progress` is watched (and may be cancelled) from another thread. Every
// failure is a std::runtime_error with a message for the player; the caller
// records it in `progress`. A failed or cancelled import leaves no working
// file behind and replaces nothing but with verified, complete files.
// Only one import at a time writes a data folder: the import holds an
// exclusive lock on kImportLockName there, and a second import refuses to
// start while the first runs.
GameData import_game_data(const std::filesystem::path& folder, const std::filesystem::path& rom_zip,
                          const std::filesystem::path& disk, Progress& progress, const Options& options);

inline constexpr const char* kImportLockName = "import.lock";

// Called by the import once it holds the data folder's lock, before it reads
// anything; tests hold an import there to start another beside it.
struct ImportHooks {
    void (*holding_lock)(const std::filesystem::path& folder) = nullptr;
};
ImportHooks& import_hooks();

}  // namespace qel::import
