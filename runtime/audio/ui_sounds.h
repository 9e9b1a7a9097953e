// Interface sounds: the ten short sounds with which the host screens and
// menus click, confirm, go back and chime, synthesised when the sounds are
// first opened (a stone tap, optionally with bells, spread into stereo with
// two early echoes) and played on an audio device of their own, apart from
// the game's output. The device callback runs a small voice mixer, one voice
// per sound, each with its own gain; playing a sound again restarts its voice.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/audio/output/audio_device_api.h"

namespace qel {

enum class UiSound : std::uint8_t {
    move = 0,     // moving the focus
    confirm = 1,  // choosing an entry
    back = 2,     // cancelling, going back, refusing an input
    note_1 = 3,   // a player seat moved to seat 1; an achievement unlocked
    note_2 = 4,
    note_3 = 5,
    note_4 = 6,
    tier_1 = 7,   // rage reached the first turbo tier
    tier_2 = 8,
    tier_3 = 9,   // full rage
    none = 10,
};

constexpr int kUiSoundRate = 48000;
constexpr int kUiSoundCount = 10;

// The sound as interleaved stereo float samples at 48000 Hz; values above 9
// get the note_4 recipe.
std::vector<float> synthesise_ui_sound(UiSound sound);

class UiSounds {
public:
    // `api` null: SDL's devices; `out` null: standard output (for the one
    // line that says no device opened); `off` unset: QEL_MENU_SOUNDS.
    explicit UiSounds(AudioDeviceApi* api = nullptr, std::ostream* out = nullptr, std::optional<bool> off = {});
    ~UiSounds();
    UiSounds(const UiSounds&) = delete;
    UiSounds& operator=(const UiSounds&) = delete;

    // Opens on the first call (unless the sounds are off); later calls say
    // at once whether the sounds are open.
    bool open();
    // Plays one sound from its beginning at min(gain, 1); nothing for none,
    // for a gain of 0 or below, or when the sounds cannot open.
    void play(UiSound sound, float gain);
    // Closes the device; later plays stay silent.
    void close();
    bool is_open() const { return open_; }

    // Device side, for tests: whether a sound's voice is playing.
    bool playing(UiSound sound) const;

private:
    struct Voice {
        std::vector<float> samples;  // interleaved stereo at 48 kHz
        double position = 0.0;       // in frames
        float gain = 0.0f;
        bool playing = false;
    };
    static void callback(void* user, float* out, int frames);
    void mix(float* out, int frames);

    AudioDeviceApi& api_;
    std::ostream* out_;
    bool off_;
    std::uint32_t device_ = 0;
    AudioDeviceSpec spec_;
    bool attempted_ = false;
    bool open_ = false;
    mutable std::mutex mutex_;  // the voices, between play and the device callback
    std::array<Voice, kUiSoundCount> voices_;
    std::array<bool, kUiSoundCount> made_{};  // the voice's samples are made (main thread only)
};

}  // namespace qel
