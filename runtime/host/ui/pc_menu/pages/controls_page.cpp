// The Controls page: the player whose settings it edits, that player's
// controller and the feel of stick, vibration and attack repeat, the button
// mapping, and the two prompt settings all players share. Every row edits
// the draft only; Apply & save hands it to the game.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {
namespace {

// The dead zone slider's right end: 30000 raw units in percent of full
// travel (the float nearest 30000 x 100 / 32767).
constexpr float kDeadZoneTop = 91.55553f;

// A toggle row's control: flips `value` when pressed.
pc_menu::Control switch_control(const char* id, bool& value) {
    // The returned control keeps the pointer `id` and a reference to `value`, so both must outlive
    // the drawing of the row. The callers pass string literals and fields of the draft, which do.
    return [id, &value](float) {
        if (ui::toggle(id, value)) {
            value = !value;
            pc_menu::forget_values(*pc_menu::rows().draft);
        }
    };
}

// Left and Right on a focused slider step it, as everywhere in the menu.
bool slider_step(bool changed, float& value, float step, float low, float high) {
    // A change made by the slider itself wins, and the step is then ignored. A step counts as a
    // change even when the clamp leaves the value where it was: 98 with a step of 5 and a top of
    // 100 gives 100, and another step right gives 100 again and still returns true.
    if (const int d = ui::nav_step(); d != 0 && !changed) {
        value = std::clamp(value + float(d) * step, low, high);
        return true;
    }
    return changed;
}

}  // namespace

// Refills `devices` for the current draw. The list is emptied first, so without a callback, or
// after one that throws, the page sees no controllers and device_choices still offers its two
// fixed entries.
void PcMenu::Impl::read_devices() {
    devices.clear();
    if (!callbacks.gamepads) return;
    try {
        devices = callbacks.gamepads();
    } catch (const std::exception& e) {
        devices.clear();
        error_note = std::string("Could not read controllers: ") + e.what();
    }
}

// Draws the four player buttons and changes only `player`. The caller has to read `player` after
// this returns to get a press made in the same draw.
void PcMenu::Impl::player_selector() {
    ui_layout::Hideable hide = ui_layout::Hideable::begin();
    const float top = ImGui::GetCursorScreenPos().y;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Works in unscaled units: four buttons share the width left after three gaps of 8, which is
    // the 24. With 848 pixels at scale 2 that is 424 units, less 24, over 4, so 100 units a
    // button. The lower bounds keep a very narrow pane or a tiny scale from giving a zero or
    // negative width.
    const float width = std::max(40.0f, (std::max(avail / std::max(ui::scale(), 0.01f), 40.0f) - 24) / 4);
    float bottom = top;
    for (int n = 1; n <= 4; ++n) {
        if (n > 1) ImGui::SameLine(0, ui::px(8));
        const std::string text = "Player " + std::to_string(n);
        const bool current = n - 1 == player;
        // Labels count from 1 and `player` from 0. `current` was read before the press, so the
        // highlight moves to the new button on the next draw.
        if (ui::button(text.c_str(), current ? ui::Kind::Primary : ui::Kind::Secondary, width, true, 34)) player = n - 1;
        const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        bottom = r.Max.y;
        const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
        // Only buttons wholly inside the clip rectangle are logged, with half a pixel of tolerance
        // for rounding.
        if (ui_layout::log().enabled && r.Min.y >= clip.Min.y - 0.5f && r.Max.y <= clip.Max.y + 0.5f)
            ui_layout::item("body", "player" + std::to_string(n), r, 0, 0, 'I');
    }
    hide.end(top, bottom, "players");
    ui::gap(4);
}

namespace pc_menu {

// Builds two parallel lists, stored values and shown texts, and the position of `current` in them.
// `index` ends up valid whatever `current` holds, because a value that isn't found is appended.
DeviceChoices device_choices(const std::vector<MenuGamepad>& devices, const std::string& current) {
    DeviceChoices c;
    c.values = {"auto", "none"};
    c.texts = {"Automatic (next free)", "Keyboard only"};
    std::map<std::string, int> names;
    // Names are counted before any label is made, so the first of two equal names gets a number
    // too.
    for (const MenuGamepad& d : devices) ++names[d.name];
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::string text = devices[i].name.empty() ? "Controller" : devices[i].name;
        // The number is the place in the whole device list, not among the namesakes: equal names
        // at places 0 and 2 become #1 and #3.
        if (names[devices[i].name] > 1) text += " #" + std::to_string(i + 1);
        c.values.push_back(devices[i].identity);
        c.texts.push_back(std::move(text));
    }
    // -1 means not found yet and also ends the search at the first match, so of two equal
    // identities the earlier one is shown.
    c.index = -1;
    for (std::size_t i = 0; i < c.values.size() && c.index < 0; ++i)
        if (c.values[i] == current) c.index = int(i);
    if (c.index < 0) {
        // An assigned controller that is not connected (or any stored text
        // that names none) keeps its place as the last entry.
        c.values.push_back(current);
        c.texts.push_back("Saved controller (unplugged)");
        c.index = int(c.values.size()) - 1;
    }
    return c;
}

// Gives `chosen` to a player and returns whether another player had to trade for it. If player 0
// holds A and player 1 holds B, choosing B for player 0 leaves A with player 1 and returns true.
// "auto" and "none" name no single controller, so several players may hold them and no trade is
// looked for.
bool assign_device(PcSettings& s, std::size_t player, const std::string& chosen) {
    const std::size_t p = std::min<std::size_t>(player, 3);
    const std::string old = s.gamepad_device[p];
    bool swapped = false;
    if (chosen != "auto" && chosen != "none") {
        // One controller drives one player.
        for (std::size_t other = 0; other < 4; ++other) {
            // The player's own slot is skipped, so choosing the controller already held is no
            // swap.
            if (other == p || s.gamepad_device[other] != chosen) continue;
            s.gamepad_device[other] = old;
            swapped = true;
        }
    }
    s.gamepad_device[p] = chosen;
    return swapped;
}

}  // namespace pc_menu

// The choices are rebuilt on each draw from `devices` and the draft, so read_devices must have run
// before this row is drawn.
void PcMenu::Impl::device_dropdown(float w) {
    const std::size_t p = pc_menu::menu_player(player);
    pc_menu::DeviceChoices c = pc_menu::device_choices(devices, draft().gamepad_device[p]);
    // The dropdown puts the picked position into `c.index`; the range test guards the subscript on
    // the next line.
    if (!ui::dropdown("##device", c.texts, c.index, w) || c.index < 0 || std::size_t(c.index) >= c.values.size()) return;
    if (pc_menu::assign_device(draft(), p, c.values[std::size_t(c.index)])) set_status("Controllers swapped between players");
    pc_menu::forget_values(draft());
}

// The order at the top matters. The devices are read first because the controller row and the line
// under it use them, and the player buttons come before `player` is read, so a press already
// applies to every row below in the same draw.
void PcMenu::Impl::controls_page() {
    const ui::Palette& pal = ui::palette();
    read_devices();
    player_selector();
    // Hands the player to the shared row state before the first row is drawn, so the rows and the
    // fields indexed by `p` belong to the same player.
    pc_menu::rows().player = player;
    const std::size_t p = pc_menu::menu_player(player);
    PcSettings& d = draft();

    section("Controller & Feel");
    pc_menu::row("p.device", "Controller", [&](float w) { device_dropdown(w); },
                 "Controller assigned to this player. Unplugged saved controllers reconnect to the same slot automatically.",
                 true);
    {
        // Takes the first connected controller seated at this player. Seats come from the host's
        // list and not from the draft, so a new pick in the dropdown doesn't show here until the
        // host reports it.
        const MenuGamepad* active = nullptr;
        for (const MenuGamepad& g : devices)
            if (g.seat == player && active == nullptr) active = &g;
        note(active != nullptr ? "Active controller: " + active->name : "No controller assigned (keyboard active)",
             pal.text_dim);
    }
    if (callbacks.host_action) {
        pc_menu::row(nullptr, "Controller join screen",
                     [&](float w) {
                         if (!ui::button("Open join screen", ui::Kind::Secondary, w, true, 36)) return;
                         try {
                             // An exception from the host ends as an error note, so the rest of
                             // the page is still drawn.
                             callbacks.host_action("players");
                         } catch (const std::exception& e) {
                             error_note = e.what();
                         }
                     },
                     "Let each player press a button on their pad to claim a slot.", true);
    }
    pc_menu::setting_row("smooth_analog", "Smooth analog movement",
                         "360-degree stick steering with walk-to-run speed control. Off uses classic 8-way arcade movement.",
                         switch_control("##smoothanalog", d.smooth_analog), "");
    pc_menu::row("p.threshold", "Stick dead zone",
                 [&](float w) {
                     // The draft stores raw units from 0 to 32767 and the slider shows percent:
                     // 8000 appears as about 24.4. One step right makes it 25.4, which is written
                     // back as 8328.
                     float shown = float(d.analog_deadzone[p]) * 100.0f / 32767.0f;
                     push_field_style();
                     ImGui::SetNextItemWidth(ui::px(w));
                     bool changed = ImGui::SliderFloat("##threshold", &shown, 0.0f, kDeadZoneTop, "%.0f%%",
                                                       ImGuiSliderFlags_AlwaysClamp);
                     pop_field_style();
                     changed = slider_step(changed, shown, 1.0f, 0.0f, kDeadZoneTop);
                     // Without an edit nothing is written, so drawing the page never rounds or
                     // clamps the stored value.
                     if (!changed) return;
                     const long raw = std::lroundf(shown * 32767.0f / 100.0f);
                     // The slider's right end comes back as 30000 after rounding; the clamp holds
                     // the stored number to 0 through 30000 whatever the float arithmetic gives.
                     d.analog_deadzone[p] = std::int32_t(std::clamp(raw, 0L, 30000L));
                     pc_menu::forget_values(d);
                 },
                 "Stick travel ignored near the centre to prevent drift.", true);
    pc_menu::row("p.rumble", "Vibration", switch_control("##rumble", d.rumble[p]),
                 "Controller rumble for this player. Off disables all vibration on this player's controller.", true);
    // The strength is shared by all players, but its row shows only while the selected player's
    // vibration is on. Hiding it leaves the stored strength as it is.
    if (d.rumble[p]) {
        pc_menu::setting_row(
            "rumble_strength", "Vibration strength", "Rumble intensity across all players with vibration enabled.",
            [&](float w) {
                float shown = d.rumble_strength * 100.0f;
                const bool test = bool(callbacks.host_action);
                // With a host to run the test, the slider takes 60 percent of the width after a
                // gap of 8, at least 40 units, and the button gets the rest: a width of 208 splits
                // into 120, the gap and 80. Without a host the slider takes it all.
                const float a = test ? std::max(0.6f * (w - 8), 40.0f) : w;
                push_field_style();
                ImGui::SetNextItemWidth(ui::px(a));
                bool changed =
                    ImGui::SliderFloat("##rumblestrength", &shown, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
                pop_field_style();
                changed = slider_step(changed, shown, 5.0f, 0.0f, 100.0f);
                if (changed) {
                    d.rumble_strength = std::clamp(shown, 0.0f, 100.0f) / 100.0f;
                    pc_menu::forget_values(d);
                }
                if (!test) return;
                ImGui::SameLine(0, ui::px(8));
                if (!ui::button("Test", ui::Kind::Quiet, w - a - 8, true, 36)) return;
                // Sends the zero-based player and the strength in whole percent, so player index 1
                // at 0.75 gives "rumble_test:1:75". The strength is read from the draft after the
                // slider's edit, so the test plays what is shown, before it is applied.
                const std::string command = "rumble_test:" + std::to_string(player) + ":" +
                                            std::to_string(std::lroundf(d.rumble_strength * 100.0f));
                try {
                    callbacks.host_action(command);
                } catch (const std::exception& e) {
                    error_note = e.what();
                }
            },
            "");
    }
    if (d.rumble[p]) {
        // Each entry pairs its texts with a pointer to the bool it switches, so the loop below can
        // build every row the same way. These fields are shared by all players, though the rows
        // show only while the selected player's vibration is on.
        static const struct {
            const char* key;
            const char* label;
            const char* help;
            const char* id;
            bool PcSettings::*member;
        } cues[] = {
            {"rumble_hits", "Vibrate on hits and deaths",
             "Damage taken (stronger for bigger hits), death, falling and revival. Applies to every player.",
             "##rumblehits", &PcSettings::rumble_hits},
            {"rumble_combat", "Vibrate in combat",
             "A light tick per enemy killed, a thump for generators, magic potion blasts and turbo attacks. Applies to "
             "every player.",
             "##rumblecombat", &PcSettings::rumble_combat},
            {"rumble_pickups", "Vibrate on pickups",
             "Food, magic potions, keys, treasure, power-ups and runes. Applies to every player.", "##rumblepickups",
             &PcSettings::rumble_pickups},
            {"rumble_progress", "Vibrate on progress",
             "Level complete, boss defeated and character level-ups. Applies to every player.", "##rumbleprogress",
             &PcSettings::rumble_progress},
        };
        for (const auto& cue : cues)
            pc_menu::setting_row(cue.key, cue.label, cue.help, switch_control(cue.id, d.*cue.member), "");
    }
    pc_menu::row("p.turbo", "Turbo ready cues", switch_control("##turbocues", d.turbo_cues[p]),
                 "Lights the gauge, chimes and rumbles when your turbo charges to the next tier (30, 60, full); the "
                 "hero glows and the face frame shines at full.",
                 true);
    pc_menu::row("p.hold", "Hold Fight to repeat", switch_control("##hold", d.hold_to_attack[p]),
                 "Automatically repeats attacks while Fight is held down.", true);
    // The rate is kept while the switch is off and shows again when it is turned back on.
    if (d.hold_to_attack[p]) {
        pc_menu::row("p.hold_rate", "Repeat rate",
                     [&](float w) {
                         // Edited as a signed copy, so a step below the minimum can be clamped
                         // before the value becomes unsigned.
                         int rate = int(d.hold_to_attack_rate[p]);
                         push_field_style();
                         ImGui::SetNextItemWidth(ui::px(w));
                         bool changed =
                             ImGui::SliderInt("##holdrate", &rate, 2, 30, "%d / sec", ImGuiSliderFlags_AlwaysClamp);
                         pop_field_style();
                         if (const int step = ui::nav_step(); step != 0 && !changed) {
                             // May leave the range for a moment: 30 plus 1 is 31, and the clamp
                             // below stores 30.
                             rate += step;
                             changed = true;
                         }
                         if (!changed) return;
                         d.hold_to_attack_rate[p] = std::uint32_t(std::clamp(rate, 2, 30));
                         pc_menu::forget_values(d);
                     },
                     "Attacks per second while Fight is held.", true);
    }

    section("Button Mapping");
    chip_header();
    for (unsigned action = 0; action < PcSettings::kActionCount; ++action) binding_row(action);
    reset_buttons_row();

    section("Menu & Prompts");
    // Values and labels are matched by position, so both lists need the same length and order.
    static const std::vector<std::string> glyph_values{"auto", "xbox", "playstation", "nintendo"};
    static const std::vector<std::string> glyph_labels{"Automatic", "Xbox", "PlayStation", "Nintendo"};
    pc_menu::setting_row("glyph_style", "Button prompts", "Automatic matches the controller you touched last.",
                         [&](float w) { choice("##glyphs", glyph_values, glyph_labels, d.glyph_style, w); }, "");
    pc_menu::row("start_opens_pause", "Start button pauses", switch_control("##start_pause", d.start_opens_pause),
                 "On: controller Start opens Pause and South/A joins or starts. Off: Start acts only as arcade Start.",
                 true);
}

}  // namespace qel
