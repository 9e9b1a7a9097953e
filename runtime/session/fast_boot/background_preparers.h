// Background preparer processes: copies of this program started without a
// window to prepare fast-boot and attract demo checkpoints, and the ".pending"
// mark beside a cache file that tells other copies which process is preparing
// it for which key. Every failure here is quiet: a mark that cannot be written
// or read counts as no mark, a child that cannot be started answers
// kSpawnFailed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

namespace qel {

class OutputPathGuard;

// Answers of the spawn operations besides 0 (started, or the exit code after
// a wait).
constexpr std::uint32_t kSpawnTimedOut = 0xFFFFFFFEu;
constexpr std::uint32_t kSpawnFailed = 0xFFFFFFFFu;

// (name, value) pairs set in a child's environment; an empty value removes
// the variable.
using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// What a preparer mark says about its process.
enum class PendingState : int {
    none = 0,     // no mark, another key, this process, or not a copy of the program
    ended = 1,    // the preparer ended within the wait
    running = 2,  // the preparer is still running
};

// A child start. The child gets argv = program, the arguments (this
// process's own arguments when there are none, without the options that name
// diagnostic outputs) and "--headless"; an environment built from a copy of
// this process's without the diagnostic output switches, with the renderer
// options of `renderer` in place of the copy's, then `environment` applied in
// order (this process's own environment is never changed); standard
// input and output on /dev/null and no other inherited descriptors.
// Without waiting it runs below normal priority in its own process group and
// is listed in g_children; with waiting it runs at this process's priority
// and is reaped here.
struct ChildLaunch {
    std::filesystem::path program;     // empty: this program (/proc/self/exe)
    std::vector<std::string> arguments;
    // The run's renderer record: its options reach the child in its own
    // environment block, and every record variable it leaves unset is taken
    // out of the copy (a default record: none of them).
    RendererRecord renderer;
    EnvironmentPairs environment;
    bool wait = false;
    std::uint32_t milliseconds = 0;    // the wait's limit
    // Standard output and error go to this file, created anew, when given
    // and the run's guard lets it be written as `output_role` (otherwise,
    // or when it cannot be opened, the child starts without it).
    std::filesystem::path output;
    std::string output_role = "child log";
    // Inherited variables whose names begin with one of these, compared
    // without regard to case, are left out (before `environment` applies).
    std::vector<std::string> drop_prefixes;
};

// 0 for a child started without waiting; its exit code after a wait
// (128 + signal for a child ended by a signal); kSpawnTimedOut when the wait
// ran out (the child goes on); kSpawnFailed when the program's path cannot
// be read or the child cannot be started. `pid` receives the child's id
// whenever it was started.
std::uint32_t spawn_self(const ChildLaunch& launch, pid_t* pid = nullptr);

// A castle preparer given the run's record `renderer`:
// QEL_PREPARE_CASTLE_CACHE=background, QEL_NO_MESSAGE_BOX=1.
std::uint32_t castle_refresh_spawn(const RendererRecord& renderer, const std::vector<std::string>& arguments, bool wait,
                                   std::uint32_t milliseconds, pid_t* pid = nullptr,
                                   const std::filesystem::path& program = {});

// A child given the run's record `renderer` and `environment`, then
// QEL_PREPARE_CASTLE_CACHE removed and QEL_NO_MESSAGE_BOX=1, so it is never
// taken for a castle preparer.
std::uint32_t background_spawn(const RendererRecord& renderer, const std::vector<std::string>& arguments,
                               const EnvironmentPairs& environment, bool wait, std::uint32_t milliseconds, pid_t* pid = nullptr,
                               const std::filesystem::path& program = {});

// This process's environment as "NAME=VALUE" entries.
std::vector<std::string> current_environment();

// What a child started with this process's own arguments keeps of them: each
// word but the options that name diagnostic outputs
// (diagnostic_output_options) with their values.
std::vector<std::string> arguments_without_diagnostic_outputs(const std::vector<std::string>& arguments);

// `parent` with each pair applied in order: the variable's entries are
// removed and, for a non-empty value, "NAME=VALUE" is appended.
std::vector<std::string> child_environment(const std::vector<std::string>& parent, const EnvironmentPairs& pairs);

// cache path + ".pending".
std::filesystem::path castle_pending_path(const std::filesystem::path& cache);

// Writes "key\npid\n" (pid 0: this process) to the mark, replacing it whole;
// the mark's path is checked with `guard` (or a fresh guard).
void castle_pending_mark(const std::filesystem::path& cache, const std::string& key, pid_t pid = 0,
                         const OutputPathGuard* guard = nullptr);

// Removes the mark when it names this process; another's mark stays.
void castle_pending_clear(const std::filesystem::path& cache);

// The state of the preparer that the mark names for `key`. A mark naming no
// process, this process, or a process that is not a copy of `program`
// (default: this program; the id was reused) is none. With `milliseconds`
// not 0 the preparer is first raised to normal priority (where allowed) and
// waited for.
PendingState pending_state(const std::filesystem::path& cache, const std::string& key, std::uint32_t milliseconds,
                           const std::filesystem::path& program = {});

// A preparer for `key` ended within `milliseconds`.
bool castle_pending_wait(const std::filesystem::path& cache, const std::string& key, std::uint32_t milliseconds,
                         const std::filesystem::path& program = {});

// A preparer for `key` is running now.
bool castle_pending_active(const std::filesystem::path& cache, const std::string& key,
                           const std::filesystem::path& program = {});

}  // namespace qel
