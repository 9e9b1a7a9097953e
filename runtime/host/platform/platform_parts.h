// The window layer's parts as each reaches the others: the platform makes
// them in order and hands this record to the parts that join the others
// (the settings' Apply, the interface's hooks). Not owned; main thread.
#pragma once

#include "runtime/settings/bridge/scene_source_link.h"

namespace qel {

class MovieHost;
class PlatformInput;
class PlatformNotices;
class PlatformPresenting;
class PlatformSettings;
class PlatformSound;
class PlatformWindow;
struct RunThreadWords;

struct PlatformParts {
    PlatformWindow* window = nullptr;
    PlatformPresenting* presenting = nullptr;
    PlatformInput* input = nullptr;
    PlatformSound* sound = nullptr;
    PlatformNotices* notices = nullptr;
    PlatformSettings* settings = nullptr;
    MovieHost* movies = nullptr;
    const RunThreadWords* words = nullptr;
    // The run's scene source: it takes the record of every Apply and
    // preview; the quality detection and the performance page read its
    // frame times, the title screen moves its camera.
    gpu::SceneSourceLink* scene_source = nullptr;
};

}  // namespace qel
