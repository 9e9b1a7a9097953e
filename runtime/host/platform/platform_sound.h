// The platform's sound out: the audio output path the board's blocks go to,
// the title music that plays on it first, and the interface sounds on their
// own device (opened at the first sound) at the master volume. Main thread,
// except the output path's own any-thread calls.
#pragma once

#include <memory>
#include <string>

#include "runtime/audio/ui_sounds.h"

namespace qel {

class AudioOutputPath;
class TitleMusic;
struct PcSettings;
struct RunThreadWords;

class PlatformSound {
public:
    // Opens the output path at the volume and device of the settings in
    // force (`in_force`, read at every call).
    PlatformSound(const PcSettings& in_force, const RunThreadWords& words, bool settings_only);
    ~PlatformSound();
    // The title music, the interface sounds, then the output path (before
    // SDL goes); interface sounds stay silent after it.
    void close();
    PlatformSound(const PlatformSound&) = delete;
    PlatformSound& operator=(const PlatformSound&) = delete;

    AudioOutputPath& audio() { return *audio_; }
    TitleMusic& title_music() { return *title_music_; }
    // An interface sound (a UiSound value; others are ignored).
    void play_ui_sound(int sound);
    // The title music's step of every pump.
    void title_step(bool window_shown);
    // The volume and device of an Apply.
    void follow(float volume, const std::string& device);

private:
    const PcSettings& settings_;
    const RunThreadWords& words_;
    bool settings_only_ = false;
    std::unique_ptr<AudioOutputPath> audio_;
    std::unique_ptr<TitleMusic> title_music_;
    UiSounds ui_sounds_;
};

}  // namespace qel
