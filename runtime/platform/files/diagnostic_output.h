// Diagnostic outputs: the logs, traces and dumps a switch or an option names.
// Each opens through the run's output guard, which the start-up publishes
// once it knows the run's inputs (the disk image, the ROM set, the settings
// ...) and its planned outputs, so a log pointed at one of them, at a
// symbolic link or into a protected folder is refused instead of
// overwriting it. A refusal is a line on standard error, never the end of
// the run.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

// Makes `guard` the run's. The start-up calls it before the threads start,
// and again (the whole guard at once) when an import adds inputs.
void publish_run_guard(OutputPathGuard guard);
// The run's guard: the default one (make_output_path_guard) until a guard is
// published.
std::shared_ptr<const OutputPathGuard> run_guard();

enum class OutputMode {
    replace,  // the file is emptied first
    append,   // writes go to its end
};

// Whether the run's guard (and `own`, a writer's own guard, where it has
// one) lets `path` be written as `role`; when not, says why on standard
// error, as open_diagnostic_output does. For a writer that makes its file
// by another way (written beside it and moved over it).
bool diagnostic_output_allowed(const std::filesystem::path& path, std::string_view role,
                               const OutputPathGuard* own = nullptr);

// The one open of a file the program writes in place (a log, a capture,
// a dump), once the guard has let the path be written: it follows no
// symbolic link, never waits (a FIFO put there is refused, not waited on)
// and takes a regular file only, emptied (for `replace`) once it is known
// to be one. The descriptor (close-on-exec), or -1 with errno set: EPERM
// for something other than a regular file, the system's reason otherwise.
int open_output_file(const std::filesystem::path& path, OutputMode mode);
// open_output_file as a stream: `out` writes the very file opened (never a
// file put at the path after it). False with errno set as above.
bool open_output_stream(std::ofstream& out, const std::filesystem::path& path, OutputMode mode);

// Opens `path` for writing when the run's guard (and `own`, a writer's own
// guard, where it has one) lets it be written as `role`; the open follows no
// symbolic link, never waits (a FIFO put there is refused, not waited on)
// and takes a regular file only, emptied once it is known to be one.
// Otherwise writes "<role> <path> not written: <reason>" to standard error,
// once per role and path in the process, and returns null with errno set
// (EPERM for a refusal, the system's reason for a failed open).
std::FILE* open_diagnostic_output(const std::filesystem::path& path, std::string_view role, OutputMode mode,
                                  const OutputPathGuard* own = nullptr);

// The switches whose value names a diagnostic output: a file, a folder the
// writer fills, or the start of the names of the files it writes. A copy of
// the program that this one starts in the background is given none of them,
// nor the options below: it would open the same paths and empty, replace or
// add to what this run writes there.
const std::vector<std::string>& diagnostic_output_switches();

// The command-line options whose value names a file or folder the run
// writes on request (a trace, a capture, a snapshot, an audit, an NVRAM
// image), given as "OPTION VALUE" or "OPTION=VALUE".
const std::vector<std::string>& diagnostic_output_options();

}  // namespace qel
