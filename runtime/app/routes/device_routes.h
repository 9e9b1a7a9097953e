// Device routes: making and installing the audio route, the video route, the
// input replay route and the DSP profile at the board's callbacks after board
// assembly, in their fixed order, and removing them again.
//
// Not made here: live input with its focus and virtual pad steps, which the
// application main adds after these routes when there is no replay route.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/app/start/command_line.h"
#include "runtime/app/routes/audio_route.h"
#include "runtime/app/routes/dsp_profile.h"
#include "runtime/app/routes/fast_boot_flag.h"
#include "runtime/app/routes/platform_sink.h"
#include "runtime/app/routes/replay_input.h"
#include "runtime/app/routes/route_environment.h"
#include "runtime/app/routes/video_route.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The frame limit of a stem capture file.
constexpr std::size_t kStemCaptureFrames = 67108864;

// The run's objects the routes connect to.
struct RouteLinks {
    Machine* machine = nullptr;
    PlatformSink* platform = nullptr;          // null in runs without a platform
    FrameObserver* gallery = nullptr;          // the frame gallery, if the run keeps one
    const FastBootFlag* fast_boot = nullptr;  // set while a fast-boot restore runs
    const OutputPathGuard* guard = nullptr;    // the run's output guard
    ReplayBotFactory replay_bots = nullptr;    // the bot of the --input-replay (null: none)
    AudioRouteHooks audio_hooks;
};

// The installed routes. Destroying it removes them in the shutdown order:
// replay route (its input callbacks), DSP profile, video route (callbacks,
// then the frame store), audio route (callbacks, then its capture files).
struct DeviceRoutes {
    DeviceRoutes() = default;
    DeviceRoutes(DeviceRoutes&&) = default;
    DeviceRoutes& operator=(DeviceRoutes&&);
    ~DeviceRoutes();

    std::unique_ptr<AudioRoute> audio;
    std::unique_ptr<VideoRoute> video;
    std::unique_ptr<DspProfile> dsp_profile;
    // --input-replay: answers the guest's input reads; null without one.
    std::unique_ptr<ReplayInput> replay;
    // For the play session (QEL_REPLAY_CHECKPOINT); empty without a replay route.
    std::vector<ReplayCheckpoint> replay_checkpoints;
};

// The audio route, stem capture and roles, the video route, the replay route
// (the replay file read with the settings' joystick mode, and its
// checkpoints) and the DSP profile, in that order. Failures (a capture file
// that cannot be opened, a callback the board refuses, a replay file or
// checkpoint list that does not parse) throw after removing what was
// installed before them.
DeviceRoutes install_device_routes(const CommandLineOptions& options, const PcSettings& settings,
                                   const RouteEnvironment& environment, const RouteLinks& links);

// Removes and destroys the routes in the shutdown order (as ~DeviceRoutes).
void remove_device_routes(DeviceRoutes& routes) noexcept;

}  // namespace qel
