// Renderer environment: the renderer record of the settings as the QEL_
// variables a child process is given and the start-up report names, and the
// start-up bridge that lays the variables given at start over the record
// (the process environment is read, never written).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// Ordered (name, value) pairs; a name occurs once per list.
using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// The scene renderer's options (renderer_scene_fields as pairs). The short
// form (complete false) leaves out the rows whose value the consumer also
// assumes when the variable is absent.
EnvironmentList scene_option_environment(const PcSettings& settings, bool complete);

// The full start-up list for renderers, presenter stages and the scene
// source: the given fields of the settings' record as (name, words) in the
// record's order, the scene source's switch only when it is on.
EnvironmentList renderer_environment(const PcSettings& settings);

// Access to an environment, so the bridge can run against a fake in tests.
class ProcessEnvironment {
public:
    virtual ~ProcessEnvironment() = default;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    // False when the variable could not be set.
    virtual bool set(const std::string& name, const std::string& value) = 0;
    // True while no other thread of the process can read the environment.
    virtual bool writable() const = 0;
};

// The real process environment: read from its start copy, written (and the
// copy taken again) only while the process has a single thread.
ProcessEnvironment& process_environment();

// The bridge's own switch, read from the environment it bridges into.
struct BridgeSwitches {
    bool print_list = false;  // QEL_PRINT_RENDERER_ENV set: each bridged pair is written as a RENDERER_ENV line
};
BridgeSwitches read_bridge_switches(const ProcessEnvironment& env);

// Makes the renderer record of `settings` with `env` merged over it and
// hands it to the run's scene source link, whose settings overlay starts
// from it: a variable present in `env` wins and is reported as kept.
// Writes the report lines to `log`; `env` is only read. Starts the run's
// scene source when the record names it (or QEL_SCENE_OFFSCREEN asks for
// its offscreen presenter). Returns what `env` gave (start_given_record),
// which the run keeps for the records of its Applies.
RendererRecord bridge_renderer_settings_into(const PcSettings& settings, ProcessEnvironment& env, std::ostream& log,
                                             gpu::SceneSourceLink& scene_source);

// The record of the bridged variables `env` gives; without one, those of
// the process environment's start copy (read afresh, nothing kept).
RendererRecord start_given_record(const ProcessEnvironment& env);
RendererRecord start_given_record();

}  // namespace qel

// Start-up bridge of the application main: reads the process environment,
// with the report on standard output.
void bridge_renderer_settings(const qel::PcSettings& settings, qel::gpu::SceneSourceLink& scene_source);
