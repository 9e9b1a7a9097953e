// The Audio tab: the Sound section (master volume with its mute switch,
// loudness boost, music and ambience levels, the output device) and the
// Audio Mixing section (speaker layout, dynamic range, HD sound, kill cue,
// separated music and voices, ducking, title audio, menu music level, room
// reverb). The levels and the mixing rows are drawn from their settings
// descriptors. The rows edit the draft; Apply & save hands it to the audio
// output.
#include <imgui.h>

#include <algorithm>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/audio_device_list.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

void PcMenu::Impl::audio_page() {
    // The level that unmuting brings back: the last one above silence.
    if (draft().volume > 0) last_volume = draft().volume;
    section("Sound");
    sound_rows();
    section("Audio Mixing");
    band_rows(MenuBand::mixing);
    // The tab's other catalog settings.
    catalog_rows(2);
}

void PcMenu::Impl::sound_rows() {
    pc_menu::row(
        "volume", "Master volume",
        [this](float w) {
            push_field_style();
            float percent = draft().volume * 100.0f;
            if (pc_menu::unit_slider("##volume", percent, 0, 100, "%.0f%%", w)) {
                draft().volume = percent / 100.0f;
                pc_menu::forget_values(draft());
            }
            pop_field_style();
        },
        "Overall game volume.", true);
    mute_row();
    band_rows(MenuBand::sound_levels);
    audio_device_row();
}

void PcMenu::Impl::audio_device_row() {
    pc_menu::setting_row(
        "audio_device", "Output device", "Playback device. System default follows the desktop's sound settings.",
        [this](float w) {
            const pc_menu::DeviceList list = pc_menu::audio_device_list(
                callbacks.audio_device_names ? callbacks.audio_device_names() : std::vector<std::string>{},
                draft().audio_device);
            int selection = list.selection;
            bool picked = ui::dropdown("##audiodevice", list.labels, selection, w);
            if (const int step = ui::nav_step(); step != 0 && !picked) {
                const int next = std::clamp(selection + step, 0, int(list.values.size()) - 1);
                picked = next != selection;
                selection = next;
            }
            if (picked && selection >= 0 && std::size_t(selection) < list.values.size()) {
                draft().audio_device = list.values[std::size_t(selection)];
                pc_menu::forget_values(draft());
            }
        },
        "");
}

// Mute: on while the master volume is at 0. Switching it on silences the
// draft's master volume; switching it off brings back the level it had.
void PcMenu::Impl::mute_row() {
    const bool muted = draft().volume <= 0;
    pc_menu::row(
        nullptr, "Mute",
        [&](float) {
            push_field_style();
            if (ui::toggle("##mute", muted)) {
                draft().volume = muted ? (last_volume > 0 ? last_volume : 1.0f) : 0.0f;
                error_note.clear();
                pc_menu::forget_values(draft());
            }
            pop_field_style();
        },
        "Silences the game's sound. Switching it off brings back the master volume it had.", true);
}

}  // namespace qel
