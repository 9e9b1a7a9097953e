// Audio device calls over SDL2's audio devices.
#include <SDL.h>

#include <map>
#include <memory>
#include <mutex>

#include "runtime/audio/output/audio_device_api.h"

namespace qel {

namespace {

// Plays interleaved float audio through SDL2's playback devices. Calls that need the audio
// subsystem go through start(), which brings it up on first use and again after it has been shut
// down elsewhere. Each opened device has its own Target, kept in targets_ under the device id, and
// SDL's audio thread reaches the caller's callback through it. start(), open() and close() take
// mutex_ when they touch started_ or targets_; the audio callback does not.
class SdlAudioDeviceApi final : public AudioDeviceApi {
public:
    ~SdlAudioDeviceApi() override {
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::vector<std::string> playback_devices() override {
        std::vector<std::string> names;
        if (!start()) return names;
        const int count = SDL_GetNumAudioDevices(0);
        // SDL returns -1 when it cannot give an explicit list; the loop then does not run and the
        // list stays empty.
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (name) names.emplace_back(name);
        }
        return names;
    }

    std::uint32_t open(const char* name, const AudioDeviceSpec& want, AudioDeviceSpec& have,
                       AudioDeviceCallback callback, void* user) override {
        if (!start()) return 0;
        // On the heap because SDL keeps the raw pointer: moving the unique_ptr into targets_ later
        // leaves the address unchanged.
        auto target = std::make_unique<Target>(Target{callback, user, 0});
        SDL_AudioSpec desired{};
        desired.freq = want.rate;
        desired.format = AUDIO_F32SYS;
        desired.channels = static_cast<Uint8>(want.channels);
        desired.samples = static_cast<Uint16>(want.frames);
        desired.callback = &SdlAudioDeviceApi::trampoline;
        desired.userdata = target.get();
        SDL_AudioSpec obtained{};
        // Rate, channels and buffer size may come back different from the request. A format change
        // is not allowed, so SDL converts and the callback can rely on float samples.
        const SDL_AudioDeviceID id =
            SDL_OpenAudioDevice(name, 0, &desired, &obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                    SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (id == 0) return 0;
        have.rate = obtained.freq;
        have.channels = obtained.channels;
        have.frames = obtained.samples;
        have.format = obtained.format;
        // SDL opens a device paused, so the callback cannot run before the obtained channel count
        // is in place.
        target->channels = obtained.channels;
        std::lock_guard<std::mutex> lock(mutex_);
        targets_[id] = std::move(target);
        return id;
    }

    void close(std::uint32_t id) override {
        // Closing comes first: SDL lets a running callback end before it returns, and only then
        // may the Target it uses be freed.
        SDL_CloseAudioDevice(id);
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.erase(id);
    }

    void pause(std::uint32_t id, bool paused) override { SDL_PauseAudioDevice(id, paused ? 1 : 0); }

    // A paused device still counts as connected; only the stopped state does not.
    bool connected(std::uint32_t id) override { return SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED; }

    bool default_playback_spec(AudioDeviceSpec& have) override {
        if (!start()) return false;
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) return false;
        SDL_free(name);
        have.rate = spec.freq;
        have.channels = spec.channels;
        have.frames = spec.samples;
        have.format = spec.format;
        return true;
    }

    std::string error() override {
        const char* text = SDL_GetError();
        return text && *text ? text : "unknown audio error";
    }

private:
    struct Target {
        AudioDeviceCallback callback;
        void* user;
        int channels;
    };

    static void trampoline(void* user, Uint8* stream, int bytes) {
        auto* target = static_cast<Target*>(user);
        // Bytes to frames: 4096 bytes of stereo float are 4096 / (4 * 2) = 512 frames. A channel
        // count of 0 is taken as 1 to avoid dividing by zero.
        const int frames = bytes / static_cast<int>(sizeof(float) * (target->channels > 0 ? target->channels : 1));
        target->callback(target->user, reinterpret_cast<float*>(stream), frames);
    }

    bool start() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The platform's SDL_Quit ends the audio subsystem with the window;
        // a later platform in the same process starts it again.
        if (started_ && SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        started_ = true;
        return true;
    }

    std::mutex mutex_;
    bool started_ = false;
    std::map<std::uint32_t, std::unique_ptr<Target>> targets_;
};

}  // namespace

AudioDeviceApi& sdl_audio_device_api() {
    // process-wide: SDL's audio is the process's
    static SdlAudioDeviceApi api;
    return api;
}

}  // namespace qel
