// Application main of qel_port: turns the command line and the environment
// into one run and walks its start-up stages in their fixed order.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "runtime/app/run/program_parts.h"
#include "runtime/import/release_facts.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

// Pacing switches read before the application main runs (QEL_UNPACED,
// QEL_UNPACED_UNTIL in seconds, as CPU cycles at 250 MHz).
// process-wide: switches read before the application main runs, once for the process
extern bool g_unpaced;
extern std::uint64_t g_unpaced_until;

inline constexpr const char* kGameTitle = "Tolvane Ashkeep";

// The application's main function; returns the process exit code.
int qel_main(int argc, char** argv);
int qel_main(int argc, char** argv, const ProgramParts& parts);
// A program whose only such part is the scene source.
int qel_main(int argc, char** argv, gpu::SceneSourceLink& scene_source);
// The same, with the game files held to `facts` (tests run it on fixtures).
int qel_main(int argc, char** argv, const ReleaseFacts& facts);
int qel_main(int argc, char** argv, const ReleaseFacts& facts, const ProgramParts& parts);
int qel_main(int argc, char** argv, const ReleaseFacts& facts, gpu::SceneSourceLink& scene_source);

using ErrorBox = std::function<void(const std::string& title, const std::string& text)>;

// The outermost failure handler: the "ERROR: " line on standard error, the
// child processes ended, and the message box when allowed and not
// suppressed by QEL_NO_MESSAGE_BOX or QUILLFEN. Returns exit code 1.
int handle_failure(const std::exception& failure, bool boxes_allowed, const ProcessEnvironment& env,
                   const ErrorBox& box);

// True when QEL_BOOT_PROBE is set, not empty and not exactly "0".
bool boot_probe_enabled(const ProcessEnvironment& env);

}  // namespace qel
