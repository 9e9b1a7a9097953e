// Device routes: installation in the fixed order and removal in the shutdown order.
#include "runtime/app/routes/device_routes.h"

#include <cstdio>
#include <string>
#include <utility>

#include "runtime/platform/files/diagnostic_output.h"

namespace qel {
namespace {

// The stem captures of `roles`, PREFIX.ROLE.qelpcm each, or none when one
// of them cannot be written: a refused diagnostic output says why on
// standard error and the run goes on without it. The stems are captured
// together or not at all.
std::vector<std::unique_ptr<PcmCapture>> open_stem_captures(const std::string& prefix,
                                                            const std::vector<uint8_t>& roles,
                                                            const OutputPathGuard* guard) {
    // All paths are built and checked before the first file is opened, so a refusal of the second
    // stem cannot leave the first one already started.
    constexpr const char* kRole = "stem capture";
    std::vector<std::string> paths;
    for (uint8_t role : roles) paths.push_back(prefix + "." + stem_role_name(role) + ".qelpcm");
    for (const std::string& path : paths)
        if (!diagnostic_output_allowed(path, kRole, guard)) return {};
    // Each capture takes its place in the vector as soon as it is open. When a later one throws,
    // returning the empty vector destroys the earlier ones with the local, which keeps the set
    // complete or empty.
    std::vector<std::unique_ptr<PcmCapture>> captures;
    for (const std::string& path : paths) {
        try {
            captures.push_back(std::make_unique<PcmCapture>(path, kStemCaptureFrames, guard));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s %s not written: %s\n", kRole, path.c_str(), e.what());
            return {};
        }
    }
    return captures;
}

// Builds the route and settles which stem roles it starts with, but installs nothing: the caller
// does that once it owns the route. An exception from here therefore leaves no callback behind.
std::unique_ptr<AudioRoute> make_audio_route(const CommandLineOptions& options, const PcSettings& settings,
                                             const RouteEnvironment& environment, const RouteLinks& links) {
    auto audio = std::make_unique<AudioRoute>(links.machine, links.platform, links.fast_boot, links.audio_hooks);
    // Unlike the stems, a main capture that cannot be opened is not caught here: the exception
    // passes through install_device_routes and ends the installation.
    if (!options.audio_capture.empty())
        audio->capture = std::make_unique<PcmCapture>(options.audio_capture, options.audio_capture_frames, links.guard);
    // All five conditions must hold. An input replay alone rules the fast boot out, whatever the
    // settings say.
    audio->fast_boot_planned = links.platform != nullptr && settings.skip_boot && options.native_boot &&
                               options.input_replay.empty() && !environment.no_fast_boot;

    const std::vector<uint8_t> capture_roles = parse_stem_roles(environment.stem_roles);
    bool stems = !environment.stem_capture.empty();
    if (stems) {
        // Stem captures are outputs of the run like any other: they are
        // checked against its inputs with the run's guard. Refused, the run
        // plays as without them.
        audio->stem_captures = open_stem_captures(environment.stem_capture, capture_roles, links.guard);
        // An empty result has two meanings. With roles asked for it means the captures were
        // refused, and stems go off; with an empty role list there was nothing to open, and stems
        // stay on.
        stems = capture_roles.empty() || !audio->stem_captures.empty();
    }
    if (stems) {
        audio->stem_capture_on = true;
        // With a delay given, even one of 0 blocks, the roles are only stored and marked as not
        // yet applied. Without one they take effect before the route is installed.
        if (environment.stem_delay_blocks) {
            audio->delayed_roles = capture_roles;
            audio->delay_blocks = *environment.stem_delay_blocks;
            audio->delayed_roles_applied = false;
        } else {
            audio->apply_roles(capture_roles);
        }
    }
    // The roles from the settings are applied here only if nothing else decides them: a stem
    // capture brings its own list, and with a planned fast boot this step is left out.
    if (links.platform && !audio->stem_capture_on && !audio->fast_boot_planned) audio->apply_settings_roles();
    return audio;
}

}  // namespace

// The routes held so far are removed before the new ones move in. Plain member-wise moves would
// destroy the old audio route first, against the shutdown order. Moving leaves null pointers in
// `other`, so its destructor finds nothing to remove.
DeviceRoutes& DeviceRoutes::operator=(DeviceRoutes&& other) {
    if (this != &other) {
        remove_device_routes(*this);
        audio = std::move(other.audio);
        video = std::move(other.video);
        dsp_profile = std::move(other.dsp_profile);
        replay = std::move(other.replay);
        replay_checkpoints = std::move(other.replay_checkpoints);
    }
    return *this;
}

DeviceRoutes::~DeviceRoutes() { remove_device_routes(*this); }

DeviceRoutes install_device_routes(const CommandLineOptions& options, const PcSettings& settings,
                                   const RouteEnvironment& environment, const RouteLinks& links) {
    // Anything installed before a failure is removed again as `routes` goes.
    DeviceRoutes routes;

    // Either ROM source will do, but sound also needs somewhere to go: a capture file or the
    // platform. Without both halves `audio` stays null.
    const bool sound_rom = !options.qsn_rom.empty() || !options.rom_zip.empty();
    const bool sound_sink = !options.audio_capture.empty() || links.platform != nullptr;
    if (sound_rom && sound_sink) {
        routes.audio = make_audio_route(options, settings, environment, links);
        // The route is stored in `routes` before install() runs, here and for the routes below, so
        // a throwing install() still leaves an owner that destroys it.
        routes.audio->install();
    }

    if (links.gallery != nullptr || !options.frame_capture.empty() || links.platform != nullptr) {
        routes.video = std::make_unique<VideoRoute>(links.machine, links.gallery, links.fast_boot);
        routes.video->install();
    }

    if (!options.input_replay.empty()) {
        const bool fortynine_way = settings.joystick_mode == "49way";
        // The checkpoint list is parsed before the replay file is loaded, so a bad list fails
        // first.
        if (!environment.replay_checkpoint.empty())
            routes.replay_checkpoints = parse_replay_checkpoints(environment.replay_checkpoint);
        routes.replay =
            std::make_unique<ReplayInput>(links.machine, InputReplay::load(options.input_replay, fortynine_way, links.replay_bots));
        routes.replay->install();
    }

    if (!options.dsp_profile.empty()) {
        routes.dsp_profile = std::make_unique<DspProfile>(links.machine, options.dsp_profile_start_cycle);
        routes.dsp_profile->install();
    }
    return routes;
}

// Resetting a null pointer does nothing, so this may run on partly filled or already emptied
// routes, and twice on the same ones.
void remove_device_routes(DeviceRoutes& routes) noexcept {
    routes.replay.reset();
    routes.replay_checkpoints.clear();
    routes.dsp_profile.reset();
    routes.video.reset();
    routes.audio.reset();
}

}  // namespace qel
