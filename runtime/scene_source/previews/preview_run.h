// The preview job runner: waits until the game has been in play for a
// while, holds it, and then for every shot applies its renderer settings,
// waits until the picture stops changing, crops and shrinks it and keeps it
// as a 320 by 180 PNG. It reaches the program only through Hooks, so it runs
// the same under a fake program in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/scene_source/previews/preview_tasks.h"

namespace qel::gpu::preview_capture {

// The game state of play, in which play frames are counted.
inline constexpr std::uint32_t kPlayState = 0x400F;

struct Hooks {
    std::function<bool(const std::string& path)> capture;  // next presented picture as a binary PPM
    std::function<std::uint64_t()> renderer_creations;
    std::function<std::uint32_t()> last_result;  // pictures are taken only while 0 or 5
    std::function<void(std::uint32_t& state, std::uint32_t& vbl, std::uint64_t& count)> taken;
    std::function<void(const Variables&)> apply;
    std::function<void(bool on)> pause;
    std::function<bool()> stop_requested;
    // Whether the job that started this run is gone (its process ended);
    // the run then ends as if cancelled. May be empty: never.
    std::function<bool()> parent_gone;
    std::function<void(double seconds)> sleep;
    std::function<int(std::string* reason)> ray_tracing;  // may be empty: -1
    std::function<double()> now;

    double settle_min_seconds = 1.2;
    double settle_max_seconds = 14.0;
    double first_picture_seconds = 90.0;
    double poll_seconds = 0.4;
    double settle_difference = 0.35;
    double freeze_quiet_seconds = 1.0;

    // The folder that the task file's shot, progress and cancel paths are
    // relative to (empty: the working folder).
    std::string output_folder;
};

// Results of run.
enum Result : int { kDone = 0, kCancelled = 1, kTimedOut = 2, kStopRequested = 3 };

int run(const Tasks& tasks, const Hooks& hooks);

// Appends one progress line (text and LF) to the job's progress file,
// replacing the file whole through the durable write; failures are ignored.
void append_progress(const std::string& progress_file, const std::string& line);

}  // namespace qel::gpu::preview_capture
