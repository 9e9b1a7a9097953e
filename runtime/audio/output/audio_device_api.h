// Audio device calls: the few playback-device operations the host output
// needs (list, open with one callback, pause, close, a connection check),
// behind an interface so tests can stand in a device that loses and regains
// its connection. The SDL implementation opens SDL2 devices for 32-bit float
// output and lets the driver choose rate and channel count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct AudioDeviceSpec {
    int rate = 0;      // Hz
    int channels = 0;
    int frames = 0;    // frames per callback
    // The device's sample format as SDL codes it (AUDIO_F32SYS for the
    // devices the output path opens); 0 when unknown.
    std::uint16_t format = 0;
};

// Fills `frames` interleaved float frames of the device's format.
using AudioDeviceCallback = void (*)(void* user, float* out, int frames);

class AudioDeviceApi {
public:
    virtual ~AudioDeviceApi() = default;
    // The names of the playback devices now present.
    virtual std::vector<std::string> playback_devices() = 0;
    // Opens the named device (null: the system default) paused. Returns its
    // id, or 0 with error() set on failure.
    virtual std::uint32_t open(const char* name, const AudioDeviceSpec& want, AudioDeviceSpec& have,
                               AudioDeviceCallback callback, void* user) = 0;
    // Returns only after the callback has stopped for good.
    virtual void close(std::uint32_t id) = 0;
    virtual void pause(std::uint32_t id, bool paused) = 0;
    // False once the device was unplugged or failed.
    virtual bool connected(std::uint32_t id) = 0;
    virtual std::string error() = 0;
    // The format of the system's default playback device without opening
    // it; false when the system does not say.
    virtual bool default_playback_spec(AudioDeviceSpec& have) {
        (void)have;
        return false;
    }
};

// The SDL2 devices (starts SDL's audio subsystem at the first use).
AudioDeviceApi& sdl_audio_device_api();

}  // namespace qel
