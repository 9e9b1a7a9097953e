// The child side of an option-preview run: reads the task file, runs the
// job against a picture source and gives the process's exit code (0 done,
// 3 cancelled, 4 timed out, 5 task file unreadable or invalid, 6 nothing to
// capture from).
//
// The picture source is narrow on purpose: one function that gives the RGBA
// frame the program shows for a shot's renderer settings. The child binds
// the job's hooks over it: a game that is in play from the start and stops
// taking frames once held, a renderer rebuilt on every apply, and captures
// written as the presenter writes them.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "runtime/scene_source/previews/preview_image.h"
#include "runtime/scene_source/previews/preview_run.h"

namespace qel::gpu::preview_capture {

inline constexpr int kExitDone = 0;
inline constexpr int kExitCancelled = 3;
inline constexpr int kExitTimedOut = 4;
inline constexpr int kExitBadTaskFile = 5;
// The child has no presenter to capture from: waiting would never end, since
// the job's own time limit runs only once capturing has begun.
inline constexpr int kExitNoPresenter = 6;
// A stopped job leaves the process to its own shutdown.
inline constexpr int kNoExit = -1;

// The exit code for a result of run.
int exit_code_for(int result);

// The task file's text (a file that cannot be opened reads as empty, so
// that the reader reports "line 0: empty file"); false with the reason when
// it is larger than a task file may be.
bool read_task_file(const std::string& path, std::string& text, std::string& error);

struct PictureSource {
    // The frame for the settings applied last (an empty picture: none yet).
    std::function<previews::Image(const Variables& applied)> frame;
    // -1 not yet known, 0 unavailable (reason filled), 1 available; may be empty.
    std::function<int(std::string* reason)> ray_tracing;
    std::function<bool()> stop_requested;  // may be empty: never
    // The job's clock; tests step a fake one.
    std::function<void(double seconds)> sleep;
    std::function<double()> now;
};

// Reads the task file (at most kMaxTaskFileBytes; its folder is the output
// folder), runs the job and returns the exit code; a task file that cannot
// be read or parsed prints "preview job PATH: ERROR" to `err` and gives 5.
int run_preview_child(const std::string& task_file, const PictureSource& source, std::ostream& err);

}  // namespace qel::gpu::preview_capture
