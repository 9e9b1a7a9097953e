// One child run of the option-preview job: the child's command line and the
// variables the job adds to its environment, the files the job writes for
// it, starting it and waiting for it in short steps (a stop writes the
// cancel file the child watches and ends a child that outlives the grace
// time), what its progress file says about ray tracing, and the judgement of
// an off/on picture pair.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/app/option_previews.h"
#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews {

using VariablePairs = std::vector<std::pair<std::string, std::string>>;

// The full argument list, program first: play headless and silent without
// saves, from work/root with the scene's settings file and the empty input
// timeline, the board clock at 2000-01-01; then the disk and ROM set when
// both are known, else the data root's game folder when there is one.
std::vector<std::string> child_arguments(const JobConfig& config, const std::filesystem::path& work,
                                         const std::string& scene);

// `renderer` (the scene's renderer settings as environment pairs) followed
// by the fixed pairs of a preview child (renderer rebuilds in step with the
// shots among them), and the permission to render on a
// CPU Vulkan device when the parent has it (the child inherits no QEL_
// variable), each name kept once at its last position with its last value.
VariablePairs child_environment(const std::filesystem::path& work, const std::string& scene,
                                const VariablePairs& renderer, bool allow_cpu_device = false);

// The empty input timeline every child plays with.
inline constexpr const char* kNoInputs =
    "QEL_INPUT_REPLAY_V1\n# option preview capture: the auto-player presses the buttons\n";

// Writes one of the job's files in its work folder whole, through the run's
// output guard and to a regular file only (a FIFO there is not waited on); a
// failure is passed over (a child that then fails is recorded). These files are the
// children's inputs and the stop note, written again before every run and
// kept by nobody, so they are not saved durably.
void write_work_file(const std::filesystem::path& path, const std::string& text);

// Writes the job's files for one scene's run into `work`: the task list, the
// auto-player script and the settings file (each whole; failures are passed
// over), and removes the cancel and progress files of an earlier run.
void write_run_files(const std::filesystem::path& work, const std::string& scene, const std::string& tasks_text,
                     const std::string& bot, const std::string& settings_text);

// How a run ended: the child's exit code, kNotStarted, kStopped, or
// kOverran (the child did not end within its time limit and was ended).
inline constexpr int kNotStarted = -1;
inline constexpr int kStopped = -2;
inline constexpr int kOverran = -3;

struct ChildRun {
    std::vector<std::string> arguments;  // program first
    VariablePairs environment;           // added to the inherited one (QEL_ and QUILLFEN ones are left out)
    std::filesystem::path log;           // the child's standard output and error
    std::filesystem::path cancel_file;
    std::function<bool()> stop_requested;  // may be empty: never
    double grace_seconds = 4.0;            // how long a stopped child may take to end
    // A child still running this long after its start is stopped as if the
    // job had been, and reported as kOverran; 0: no limit.
    double time_limit_seconds = 0.0;
    std::function<double()> now;  // seconds; empty: the steady clock
};

// The parent's time limit of a scene's run: the child's own limit (which
// covers reaching the sample level and holding it) and a share per shot.
double child_time_limit(double scene_timeout, std::size_t shots);

// Starts the child below normal priority (arguments as a vector, no shell)
// and waits in 200 ms steps; kNotStarted when the program is not an absolute
// path of an existing file, an argument holds a NUL, or the start fails.
// A stop (asked for, or the time limit) writes the cancel file; a child
// still alive `grace_seconds` later is ended.
int run_child(const ChildRun& run);

// The reason in a progress text's "ray_tracing\t0\t<reason>" line, when the
// child found ray tracing unavailable.
std::optional<std::string> ray_tracing_unavailable(const std::string& progress);

// What a child that failed said of its failure: the text of the last line of
// its log that begins with "ERROR: ", without a closing colon and with a
// sentence's capital lowered ("the game disk image was not found"); empty
// when it said nothing of the kind.
std::string child_failure_reason(const std::string& log);

// Whether an option visibly changes the picture: pictures of different
// sizes or an empty one count as changed; otherwise no change when fewer
// than 0.2 % of the pixels differ by more than 12 in a channel and the mean
// channel difference is below 1.2. `text` reads "%.4f%% of pixels changed".
struct Judgement {
    bool changed = true;
    std::string text;
};
Judgement judge_pair(const Image& off, const Image& on);

}  // namespace qel::previews
