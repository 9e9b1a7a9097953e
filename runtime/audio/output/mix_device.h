// Mix device: one open playback device whose single callback mixes every
// audio stream bound to it (the game audio, the sound-design engine, the
// title theme) and clamps the sum to full scale. The device runs from open to
// close; pausing is per stream.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/audio/output/audio_device_api.h"
#include "runtime/audio/output/audio_stream.h"

namespace qel {

class MixDevice {
public:
    static constexpr int kPreferredRate = 48000;
    static constexpr int kCallbackFrames = 512;

    explicit MixDevice(AudioDeviceApi& api);
    ~MixDevice();
    MixDevice(const MixDevice&) = delete;
    MixDevice& operator=(const MixDevice&) = delete;

    // Opens the named device (empty: the system default) asking for
    // `channels` channels. False with `error` set on failure.
    bool open(const std::string& name, int channels, std::string& error);
    void close();
    bool is_open() const { return id_ != 0; }
    bool connected();
    const AudioDeviceSpec& spec() const { return spec_; }

    void bind(const std::shared_ptr<AudioStream>& stream);
    void unbind(const std::shared_ptr<AudioStream>& stream);

    // Device callbacks run so far (for tests and diagnostics).
    std::uint64_t callbacks() const;

private:
    static void callback(void* user, float* out, int frames);

    AudioDeviceApi& api_;
    std::uint32_t id_ = 0;
    AudioDeviceSpec spec_;
    mutable std::mutex mutex_;  // streams_ and callbacks_
    std::vector<std::shared_ptr<AudioStream>> streams_;
    std::uint64_t callbacks_ = 0;
};

}  // namespace qel
