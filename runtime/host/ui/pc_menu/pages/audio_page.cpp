// The Audio tab: the Sound section (master volume with its mute switch,
// loudness boost, music and ambience levels, the output device) and the
// Audio Mixing section (speaker layout, dynamic range, HD sound, kill cue,
// separated music and voices, ducking, title audio, menu music level, room
// reverb). The rows edit the draft; Apply & save hands it to the audio output.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/audio_device_list.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {
namespace {

// A value and the text the dropdown shows for it.
struct Entry {
    const char* value;
    const char* label;
};
struct MixingRow {
    const char* key;
    const char* label;
    const char* id;
    std::string PcSettings::*field;
    std::vector<Entry> entries;
    const char* help;
};

const std::vector<MixingRow>& mixing_table() {
    static const std::vector<MixingRow> rows = {
        {"audio_spatial", "Speaker layout", "##spatial", &PcSettings::audio_spatial,
         {{"stereo", "Stereo"}, {"wide", "Wide stereo"}, {"headphones", "Headphones (3D)"}, {"surround_5_1", "Surround 5.1"},
          {"surround_7_1", "Surround 7.1"}},
         "Headphones places stereo sound naturally in front of you; Surround upmixes on 5.1/7.1 devices."},
        {"audio_dynamics", "Dynamic range", "##dynamics", &PcSettings::audio_dynamics,
         {{"full", "Full"}, {"tv", "TV"}, {"night", "Night"}},
         "Full keeps arcade dynamics; TV and Night balance quiet and loud effects."},
        {"audio_sound_design", "HD sound", "##sounddesign", &PcSettings::audio_sound_design,
         {{"original", "Original"}, {"enhanced", "Enhanced (HD)"}},
         "Enhanced: plays a sound-design pack you add yourself (none comes with the game): sound_design.qelsnd in "
         "the hd_sound folder beside the program replaces chosen game sounds, lays a realm ambience under the music "
         "and places sounds around you. Without a pack, and with Original, the arcade sound and music play."},
        {"audio_kill_sound", "Kill sound", "##killsound", &PcSettings::audio_kill_sound, {{"off", "Off"}, {"on", "On"}},
         "Plays a subtle dark gothic confirmation sound the moment an enemy you kill dies, and a distinct cathedral "
         "shatter cue when you destroy an enemy spawner."},
        {"audio_music", "Music", "##music", &PcSettings::audio_music, {{"original", "Original"}, {"enhanced", "Enhanced"}},
         "Enhanced: the music is decoded apart from the effects by a second sound board and brought to the device rate "
         "with a wider, fuller sound. Original: the arcade mix. Turning Enhanced on needs a restart of the game."},
        {"audio_voice", "Voices", "##voices", &PcSettings::audio_voice, {{"original", "Original"}, {"enhanced", "Enhanced"}},
         "Enhanced: narrator and character voices are cleaned up and levelled so they cut through the mix. Original: "
         "the arcade mix. Turning Enhanced on needs a restart of the game."},
        {"audio_ducking", "Music ducking", "##ducking", &PcSettings::audio_ducking, {{"off", "Off"}, {"on", "On"}},
         "Lowers the music a little while the narrator speaks."},
        {"attract_sound", "Title audio", "##attractsound", &PcSettings::attract_sound,
         {{"off", "Menu theme"}, {"on", "Arcade attract"}},
         "Menu theme: loops the iconic Bastion Keep theme over the title fly-overs. Arcade attract: plays the arcade's "
         "own attract audio instead."},
    };
    return rows;
}

const MixingRow kReverb = {"audio_reverb", "Room ambience", "##reverb", &PcSettings::audio_reverb,
                           {{"off", "Off"}, {"subtle", "Subtle"}, {"realm", "Match current realm"}},
                           "Subtle acoustic space, or automatic hall/cavern/outdoor reverb matching each realm."};

// A percent or decibel slider on a float; Left and Right step it by one.
bool unit_slider(const char* id, float& value, float low, float high, const char* format, float width) {
    ImGui::SetNextItemWidth(ui::px(width));
    bool changed = ImGui::SliderFloat(id, &value, low, high, format, ImGuiSliderFlags_AlwaysClamp);
    if (const int step = ui::nav_step(); step != 0 && !changed) {
        value = std::clamp(std::round(value) + float(step), low, high);
        changed = true;
    }
    return changed;
}

}  // namespace

void PcMenu::Impl::audio_page() {
    // The level that unmuting brings back: the last one above silence.
    if (draft().volume > 0) last_volume = draft().volume;
    section("Sound");
    sound_rows();
    section("Audio Mixing");
    mixing_rows();
    // The tab's other catalog settings.
    catalog_rows(2);
}

void PcMenu::Impl::sound_rows() {
    pc_menu::row(
        "volume", "Master volume",
        [this](float w) {
            push_field_style();
            float percent = draft().volume * 100.0f;
            if (unit_slider("##volume", percent, 0, 100, "%.0f%%", w)) {
                draft().volume = percent / 100.0f;
                pc_menu::forget_values(draft());
            }
            pop_field_style();
        },
        "Overall game volume.", true);
    mute_row();
    struct Level {
        const char* key;
        const char* label;
        const char* id;
        float PcSettings::*field;
        float high;
        const char* format;
        const char* help;
    };
    static const Level levels[] = {
        {"audio_boost_db", "Loudness boost", "##boost", &PcSettings::audio_boost_db, 24, "+%.0f dB",
         "Raises the quiet arcade mix with a peak limiter so loud moments never clip."},
        {"audio_music_volume", "Music volume", "##musicvol", &PcSettings::audio_music_volume, 100, "%.0f%%",
         "Level of the music alone. Needs Music set to Enhanced, which separates the music from the effects."},
        {"audio_ambience_volume", "Ambience volume", "##ambiencevol", &PcSettings::audio_ambience_volume, 100, "%.0f%%",
         "Level of each realm's gothic soundscape under the music - cinema-wide beds, living wind gusts, ravens, bells "
         "and distant echoes. Needs HD sound."},
    };
    for (const Level& l : levels)
        pc_menu::setting_row(
            l.key, l.label, l.help,
            [this, &l](float w) {
                push_field_style();
                if (unit_slider(l.id, draft().*l.field, 0, l.high, l.format, w)) pc_menu::forget_values(draft());
                pop_field_style();
            },
            "");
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

void PcMenu::Impl::mixing_rows() {
    const auto dropdown_row = [this](const MixingRow& r) {
        pc_menu::setting_row(
            r.key, r.label, r.help,
            [this, &r](float w) {
                std::vector<std::string> values, labels;
                for (const Entry& e : r.entries) {
                    values.push_back(e.value);
                    labels.push_back(e.label);
                }
                push_field_style();
                choice(r.id, values, labels, draft().*r.field, w);
                pop_field_style();
            },
            "");
    };
    for (const MixingRow& r : mixing_table()) dropdown_row(r);
    pc_menu::setting_row(
        "menu_music_volume", "Menu music volume", "Level of the main menu soundtrack (Bastion Keep).",
        [this](float w) {
            push_field_style();
            if (unit_slider("##menumusicvol", draft().menu_music_volume, 0, 100, "%.0f%%", w))
                pc_menu::forget_values(draft());
            pop_field_style();
        },
        "");
    dropdown_row(kReverb);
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
