// Interface sounds: opening their own device, the voice mixer of its
// callback, playing and closing.
#include "runtime/audio/ui_sounds.h"

#include <algorithm>
#include <iostream>

#include "runtime/audio/output/audio_environment.h"

namespace qel {

// Plays short synthesised sounds on an output device separate from the game audio. The first play
// opens the device and each sound is synthesised at its own first play; after that, play only
// rewinds its voice. The device's callback mixes the active voices, sharing them with the other
// methods under mutex_. There is one voice per sound, so a repeat restarts the sound instead of
// layering it.
UiSounds::UiSounds(AudioDeviceApi* api, std::ostream* out, std::optional<bool> off)
    : api_(api ? *api : sdl_audio_device_api()), out_(out), off_(off.value_or(audio_environment().menu_sounds_off)) {}

UiSounds::~UiSounds() { close(); }

bool UiSounds::open() {
    // Only one attempt is ever made: after a failure, or after close, later plays return silently.
    if (attempted_) return open_;
    attempted_ = true;
    if (off_) return false;
    const AudioDeviceSpec want{kUiSoundRate, 2, 512};
    AudioDeviceSpec have;
    const std::uint32_t id = api_.open(nullptr, want, have, &UiSounds::callback, this);
    if (id == 0) {
        std::ostream& out = out_ ? *out_ : std::cout;
        out << "Menu sounds: no playback device (" << api_.error() << ")\n";
        out.flush();
        return false;
    }
    // Each voice is made as its sound first plays: the first play (a
    // toast's, during the start-up) keeps the window's thread for one sound,
    // not for all of them.
    device_ = id;
    // Stored before the device is unpaused, because mix reads the rate and channels without the
    // lock.
    spec_ = have;
    api_.pause(device_, false);
    open_ = true;
    return true;
}

void UiSounds::play(UiSound sound, float gain) {
    // Written as a negated comparison so that a NaN gain is refused too.
    if (sound == UiSound::none || static_cast<int>(sound) >= kUiSoundCount || !(gain > 0.0f)) return;
    if (!open()) return;
    const int index = static_cast<int>(sound);
    if (!made_[index]) {
        // Synthesis runs outside the lock, so the callback is not kept waiting; only the move into
        // the voice is guarded.
        std::vector<float> samples = synthesise_ui_sound(sound);
        std::lock_guard<std::mutex> lock(mutex_);
        voices_[index].samples = std::move(samples);
        made_[index] = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Voice& v = voices_[index];
    v.position = 0.0;
    v.gain = std::min(gain, 1.0f);
    v.playing = !v.samples.empty();
}

void UiSounds::close() {
    // Must happen before the lock is taken: a callback waiting in mix for mutex_ could otherwise
    // never finish, and the close would wait for it.
    if (device_ != 0) api_.close(device_);  // returns once the callback has stopped
    device_ = 0;
    open_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& v : voices_) v.playing = false;
}

bool UiSounds::playing(UiSound sound) const {
    if (static_cast<int>(sound) >= kUiSoundCount) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return voices_[static_cast<int>(sound)].playing;
}

void UiSounds::callback(void* user, float* out, int frames) { static_cast<UiSounds*>(user)->mix(out, frames); }

// Voices are added onto silence, each advancing its own fractional position.
void UiSounds::mix(float* out, int frames) {
    const int channels = std::max(1, spec_.channels);
    std::fill(out, out + static_cast<std::size_t>(frames) * channels, 0.0f);
    // The sounds are made at 48 kHz; another device rate steps through them
    // with linear interpolation.
    const double step = spec_.rate > 0 ? static_cast<double>(kUiSoundRate) / spec_.rate : 1.0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Voice& v : voices_) {
        if (!v.playing) continue;
        const std::size_t length = v.samples.size() / 2;
        for (int i = 0; i < frames; ++i) {
            const auto at = static_cast<std::size_t>(v.position);
            if (at >= length) {
                v.playing = false;
                break;
            }
            // Position 10.25 takes three quarters of frame 10 and one quarter of frame 11.
            const float frac = static_cast<float>(v.position - static_cast<double>(at));
            // The last frame has no successor and is blended with itself.
            const std::size_t next = std::min(at + 1, length - 1);
            const float l = v.samples[2 * at] + (v.samples[2 * next] - v.samples[2 * at]) * frac;
            const float r = v.samples[2 * at + 1] + (v.samples[2 * next + 1] - v.samples[2 * at + 1]) * frac;
            float* o = out + static_cast<std::size_t>(i) * channels;
            if (channels == 1) {
                // Mono gets the mean of both sides.
                o[0] += v.gain * 0.5f * (l + r);
            } else {
                // On devices with more than two channels the others stay silent.
                o[0] += v.gain * l;
                o[1] += v.gain * r;
            }
            v.position += step;
        }
    }
    // Overlapping voices can add up past full scale, so the sum is limited once, after all of
    // them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace qel
