// The platform's sound out.
#include "runtime/host/platform/platform_sound.h"

#include <chrono>
#include <string>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/title_music.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// Both references are kept, so the settings and words must outlive this object. Reading settings_
// at each call picks up an Apply's volume without being told; the output path was handed its
// values and needs follow().
PlatformSound::PlatformSound(const PcSettings& in_force, const RunThreadWords& words, bool settings_only)
    : settings_(in_force), words_(words), settings_only_(settings_only) {
    audio_ = std::make_unique<AudioOutputPath>();
    audio_->set_volume(settings_.volume);
    audio_->set_device_name(settings_.audio_device);
    title_music_ = std::make_unique<TitleMusic>(*audio_);
}

PlatformSound::~PlatformSound() { close(); }

// The title music was built on the output path and goes before it. The destructor may repeat an
// explicit close, as resetting an empty pointer does nothing.
void PlatformSound::close() {
    title_music_.reset();
    ui_sounds_.close();
    audio_.reset();
}

void PlatformSound::play_ui_sound(int sound) {
    // Checked before the cast: -1 and kUiSoundCount itself are both dropped.
    if (sound >= 0 && sound < kUiSoundCount) ui_sounds_.play(static_cast<UiSound>(sound), settings_.volume);
}

void PlatformSound::title_step(bool window_shown) {
    TitleMusicInputs in;
    in.game_status = words_.game_status.load();
    in.window_shown = window_shown;
    in.settings_only = settings_only_;
    // Only the exact text "off" silences it; other values leave the attract sound on.
    in.attract_sound_off = settings_.attract_sound == "off";
    in.volume = settings_.volume;
    in.menu_music_volume = settings_.menu_music_volume;
    in.output_gain_db = host_output_gain_db();
    title_music_->update(in, std::chrono::steady_clock::now());
}

void PlatformSound::follow(float volume, const std::string& device) {
    audio_->set_volume(volume);
    audio_->set_device_name(device);
}

}  // namespace qel
