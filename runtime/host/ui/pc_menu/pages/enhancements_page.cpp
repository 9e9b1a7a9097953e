// The Enhancements tab: the quality preset with the GPU cost readout, then
// every graphics option by section (resolution and frame rate, lighting and
// ray tracing, world and textures, combat and effects, camera and screen
// filters) with the six presentation rows among them. Each choice moves the
// settings that follow it and says so in the status line; a highlighted
// entry of an open dropdown feeds the live preview.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pages/catalog_rows.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/settings/presets/menu_quality.h"

namespace qel {
namespace {

using pc_menu::ChoiceState;

// A dropdown that Left and Right step through while it has the focus, as
// the menu's other lists.
bool stepped_dropdown(const char* id, const std::vector<std::string>& labels, int& entry, float width,
                      const char* placeholder = "") {
    // An entry below 0 means nothing is selected and the placeholder stands in. From there Right
    // goes to the first label and Left to the last; otherwise a step moves by one and stops at the
    // ends without wrapping.
    bool picked = ui::dropdown(id, labels, entry, width, placeholder);
    if (const int step = ui::nav_step(); step != 0 && !picked && !labels.empty()) {
        const int next = std::clamp(entry < 0 ? (step > 0 ? 0 : int(labels.size()) - 1) : entry + step, 0,
                                    int(labels.size()) - 1);
        // A step at either end isn't a pick: with five labels, Right on entry 4 stays at 4 and
        // returns false, so the caller doesn't run its choice again.
        picked = next != entry;
        entry = next;
    }
    return picked;
}

}  // namespace

// Runs a choice with the menu's fog flag and shows the messages it set.
template <typename F>
static void with_choice_state(PcMenu::Impl& m, F&& f) {
    // The fog flag goes in as a copy and has to be copied back after `f`, or the next choice would
    // start from an old flag. The messages are passed on in the order `f` added them.
    ChoiceState state{m.fog_raised_lighting, {}};
    f(state);
    m.fog_raised_lighting = state.fog_raised_lighting;
    for (const std::string& s : state.statuses) m.set_status(s);
}

MenuTechniqueStatus PcMenu::Impl::technique(const std::string& value) const { return technique_status(value); }

std::string PcMenu::Impl::best_native_aa() const {
    // The availability test is handed over as a function, so the helper can ask about a technique
    // without knowing the menu.
    return pc_menu::best_native_aa([this](const std::string& v) { return technique(v); });
}

bool PcMenu::Impl::technique_choice(const char* id, const std::vector<std::string>& values,
                                    const std::vector<std::string>& labels, std::string& value, float width) {
    // A pick returns at once, before the availability check. The note for the new value therefore
    // appears on the next draw, after the caller has moved the settings that follow the choice.
    if (choice(id, values, labels, value, width)) return true;
    const MenuTechniqueStatus t = technique(value);
    if (!t.available) {
        // The first label stands in when `value` is in none of the entries; with no labels at all
        // the raw value is shown.
        std::string label = labels.empty() ? value : labels.front();
        for (std::size_t i = 0; i < values.size() && i < labels.size(); ++i)
            if (values[i] == value) {
                label = labels[i];
                break;
            }
        ui::gap(5);
        const std::string line = pc_menu::not_running_line(label, t.reason);
        ui::text(line.c_str(), ui::Font::Body, 12.5f, ui::palette().text_faint, ImGui::GetContentRegionAvail().x);
        // Drops the leading "##" that hides an id from the screen, so "##aamode" is logged as
        // "aamode:note".
        ui_layout::words("rows", std::string(id).substr(id[0] == '#' && id[1] == '#' ? 2 : 0) + ":note", line);
    }
    return false;
}

// Records what the settings would be if the highlighted entry were picked. `apply` works on a
// copy, so browsing an open list leaves the draft as it was.
void PcMenu::Impl::note_highlight(const char* id, const std::string& key,
                                  const std::function<void(PcSettings&, int)>& apply) {
    const int i = ui::dropdown_highlight(id);
    // Nothing is highlighted in this list, so whatever another list recorded stays untouched.
    if (i < 0) return;
    PcSettings record = draft();
    apply(record, i);
    // The same entry seen again only marks itself as seen. Its start time stays, so `highlight_at`
    // tells how long the highlight has rested there; another key or any differing setting restarts
    // it.
    if (highlight_settings && highlight_key == key && *highlight_settings == record) {
        highlight_seen = true;
        return;
    }
    highlight_settings = std::move(record);
    highlight_key = key;
    highlight_at = now();
    highlight_seen = true;
}

// Draws one graphics option from its descriptor. A key without a descriptor draws nothing.
void PcMenu::Impl::option_row(const char* key) {
    const GraphicsOption* found = find_graphics_option(key);
    if (found == nullptr) return;
    const GraphicsOption& o = *found;
    const std::string reason = pc_menu::option_unavailable_reason(o, draft());
    pc_menu::setting_row(
        o.key, o.label, o.help,
        [this, &o](float w) {
            std::vector<std::string> values, labels;
            for (const OptionChoice& c : o.choices) {
                values.push_back(c.value);
                labels.push_back(c.label);
            }
            const std::string id = std::string("##") + o.key;
            // Copied before the dropdown can overwrite the field, because option_chosen needs the
            // old value as well as the new one, which it finds in the draft.
            const std::string before = draft().*o.member;
            push_field_style();
            const bool picked = choice(id.c_str(), values, labels, draft().*o.member, w);
            pop_field_style();
            if (picked)
                with_choice_state(*this, [&](ChoiceState& st) { pc_menu::option_chosen(draft(), o, before, st); });
            // Read after the choice has run, so the preview starts from the flag that a pick in
            // this same draw has left.
            const bool raised = fog_raised_lighting;
            note_highlight(id.c_str(), o.key,
                           [&o, raised](PcSettings& s, int i) { pc_menu::option_preview(s, o, i, raised); });
        },
        reason);
}

// The row stores no preset of its own. The entry is worked out from the draft on every draw, which
// is how an edit to a single option turns the list to "Custom".
void PcMenu::Impl::preset_row() {
    pc_menu::row(
        nullptr, "Preset",
        [this](float w) {
            static const std::vector<std::string> labels = {"Arcade", "Off", "Low", "Medium", "High"};
            int entry = pc_menu::preset_entry(draft());
            push_field_style();
            const bool picked = stepped_dropdown("##enhancement_preset", labels, entry, w, "Custom");
            pop_field_style();
            if (picked) {
                with_choice_state(*this, [&](ChoiceState& st) {
                    // Unlike the preview below, a real pick also gets the technique lookup and the
                    // choice state, so it can take account of what runs here and report what it
                    // changed.
                    pc_menu::preset_chosen(draft(), entry, [this](const std::string& v) { return technique(v); }, st);
                });
                pc_menu::forget_values(draft());
            }
            note_highlight("##enhancement_preset", "preset", [](PcSettings& s, int i) { pc_menu::preset_preview(s, i); });
        },
        "Arcade turns everything off: the original arcade game exactly (its own renderer, 4:3, arcade rate, no "
        "picture adjustments). Off turns the enhancements off. High turns every enhancement on at maximum quality. "
        "Changing any option below shows Custom.",
        true);
}

// These rows edit settings that pull others along, so the two lists run their follow-up through
// with_choice_state. They come after the preset row in the page and show what a preset pick has
// just written.
void PcMenu::Impl::presentation_rows() {
    pc_menu::setting_row(
        "aa_mode", "Anti-aliasing & upscaling",
        "The upscalers render lower and upscale for more FPS; DLAA and native AA smooth edges at full "
        "resolution. MSAA is not used on levels with water. DLSS, FSR and XeSS need kit libraries made for this "
        "program in runtime_dlls beside the program.",
        [this](float w) {
            const pc_menu::Entries& e = pc_menu::aa_entries();
            if (technique_choice("##aamode", e.values, e.labels, draft().aa_mode, w))
                with_choice_state(*this, [&](ChoiceState& st) { pc_menu::aa_chosen(draft(), st); });
        },
        "");
    pc_menu::setting_row(
        "frame_generation", "Smooth frame rate",
        "Smooth motion draws extra 3D frames up to your refresh rate at true arcade speed; frame generation doubles it "
        "again.",
        [this](float w) {
            const std::vector<std::string>& labels = pc_menu::frame_rate_labels();
            int entry = pc_menu::frame_rate_entry(draft());
            if (stepped_dropdown("##framerate", labels, entry, w)) {
                with_choice_state(*this, [&](ChoiceState& st) { pc_menu::frame_rate_chosen(draft(), entry, st); });
                pc_menu::forget_values(draft());
            }
            // Worked out afresh from the draft and not taken from `entry`, so the note fits what
            // is stored after a pick and its follow-up changes.
            const int now_entry = pc_menu::frame_rate_entry(draft());
            // The first two entries are not checked for a technique; from 2 on, the entry is
            // turned into one and its reason is shown if it can't run.
            if (now_entry >= 2) {
                const MenuTechniqueStatus t = technique(pc_menu::frame_rate_technique(now_entry));
                if (!t.available) {
                    ui::gap(5);
                    ui::text(pc_menu::not_running_line(labels[std::size_t(now_entry)], t.reason).c_str(),
                             ui::Font::Body, 12.5f, ui::palette().text_faint, ImGui::GetContentRegionAvail().x);
                }
            }
        },
        "");
    pc_menu::setting_row(
        "low_latency", "NVIDIA Reflex", "Lowers input latency on NVIDIA graphics cards.",
        [this](float) {
            if (ui::toggle("##reflex", draft().low_latency)) {
                draft().low_latency = !draft().low_latency;
                pc_menu::forget_values(draft());
            }
        },
        "");
}

void PcMenu::Impl::anisotropy_row() {
    pc_menu::setting_row(
        "anisotropy", "Anisotropic filtering",
        "Keeps floor and wall textures sharp at steep angles. Costs almost nothing.",
        [this](float w) {
            const std::vector<std::string>& labels = pc_menu::anisotropy_labels();
            int entry = pc_menu::anisotropy_entry(draft().anisotropy);
            if (stepped_dropdown("##aniso", labels, entry, w)) {
                // The list works with positions and the draft with the stored setting. Pick and
                // preview use the same conversion, so the preview shows exactly what a pick would
                // store.
                draft().anisotropy = pc_menu::anisotropy_of_entry(entry);
                pc_menu::forget_values(draft());
            }
            note_highlight("##aniso", "anisotropy",
                           [](PcSettings& s, int i) { s.anisotropy = pc_menu::anisotropy_of_entry(i); });
        },
        "");
}

void PcMenu::Impl::screen_filter_rows() {
    pc_menu::setting_row(
        "hud_style", "HUD",
        "Sharp draws the HUD and text at screen resolution; Original keeps the arcade's 512x384 pixels.",
        [this](float w) {
            const pc_menu::Entries e = pc_menu::hud_style_entries(draft());
            choice("##hudstyle", e.values, e.labels, draft().hud_style, w);
            note_highlight("##hudstyle", "hud_style", [e](PcSettings& s, int i) {
                // The highlight is a bare position, so it is checked against the entries before
                // use. The lambda holds its own copy of them.
                if (i >= 0 && std::size_t(i) < e.values.size()) s.hud_style = e.values[std::size_t(i)];
            });
        },
        "");
    pc_menu::setting_row(
        "crt_preset", "CRT filter", "Optional retro CRT tube and scanline look.",
        [this](float w) {
            const pc_menu::Entries e = pc_menu::crt_entries(draft());
            // A new CRT look moves its companion settings too. The preview below does the same to
            // its copy; leaving it out of either would make preview and result differ.
            if (choice("##crt", e.values, e.labels, draft().crt_preset, w)) sync_companions(draft(), "crt_preset");
            note_highlight("##crt", "crt_preset", [e](PcSettings& s, int i) {
                if (i < 0 || std::size_t(i) >= e.values.size()) return;
                s.crt_preset = e.values[std::size_t(i)];
                sync_companions(s, "crt_preset");
            });
            // Only shows the text; update_look_note composes it. A refusal takes the danger
            // colour, other notes the faint one.
            if (!look_note.empty()) {
                ui::gap(5);
                const ui::Palette& pal = ui::palette();
                ui::text(look_note.c_str(), ui::Font::Body, 12.5f, look_note_refused ? pal.danger : pal.text_faint,
                         ImGui::GetContentRegionAvail().x);
                ui_layout::words("rows", "crt_preset:note", look_note);
            }
        },
        "");
    pc_menu::setting_row(
        "scanline_strength", "Scanlines",
        "Darkens every other line of the picture; 0 draws none. A CRT filter that runs draws its own lines in their "
        "place.",
        [this](float w) {
            push_field_style();
            ImGui::SetNextItemWidth(ui::px(w));
            // The slider writes straight into the draft, so only the follow-up depends on
            // `changed`.
            float& v = draft().scanline_strength;
            bool changed = ImGui::SliderFloat("##scanlines", &v, 0.0f, 0.8f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
            if (const int step = ui::nav_step(); step != 0 && !changed) {
                // Rounding to hundredths keeps repeated steps from gathering float error: 0.15
                // plus 0.05 is stored as 0.2. It doesn't snap to the step, so 0.33 goes to 0.38.
                v = std::clamp(std::round((v + 0.05f * float(step)) * 100) / 100, 0.0f, 0.8f);
                changed = true;
            }
            if (changed) pc_menu::forget_values(draft());
            pop_field_style();
        },
        "");
}

// Turns the host's loading state into the menu's status and error lines. It runs on every draw, so
// it knows its own messages by their opening words and clears only those.
void PcMenu::Impl::look_load_note() {
    if (!callbacks.look_load) return;
    const MenuLookLoad load = callbacks.look_load();
    static const std::string kLoading = "Loading the CRT filter ";
    static const std::string kRefused = "The CRT filter could not be loaded, so the picture stays as it was: ";
    // The count of failures already told keeps one failure from being announced on each draw. If
    // it rose by more than one since the last look, only the latest error is shown.
    if (load.failures > look_failures_told) {
        look_failures_told = load.failures;
        error_note = kRefused + (load.error.empty() ? std::string("the preset failed to load") : load.error);
    }
    if (load.loading) {
        if (error_note.rfind(kRefused, 0) == 0) error_note.clear();  // another look is on its way
        // Kept on while it loads, which can take a minute on a CPU device.
        const std::string name = std::filesystem::path(load.preset).filename().string();
        set_status(kLoading + name + "; the picture changes when it is ready.");
    } else if (status_note.rfind(kLoading, 0) == 0) {
        // Reached when no load is running. A status from elsewhere that has replaced the loading
        // text is left standing.
        status_note.clear();
    }
}

// Prepares the note under the CRT row. Both fields are reset before the early return, so switching
// the filter off, or having no loader to ask, leaves no old note behind.
void PcMenu::Impl::update_look_note() {
    look_note.clear();
    look_note_refused = false;
    const std::string& chosen = draft().crt_preset;
    if (!callbacks.look_load || chosen == "off") return;
    const MenuLookLoad load = callbacks.look_load();
    look_note = pc_menu::crt_look_note(draft(), load.no_post_stage, load.refused, load.error);
    // A note counts as refused unless its cause is a missing post stage, which is then shown in
    // the faint colour.
    look_note_refused = !look_note.empty() && !load.no_post_stage;
}

// Loading messages come first, then the preset. A preset pick writes the draft before the sections
// below read it, so their rows already show the new values in the same draw. Moving the preset row
// down would leave the rows above it one draw behind.
void PcMenu::Impl::enhancements_page() {
    look_load_note();
    section("Quality preset");
    quality_rows();
    preset_row();
    performance_readout();
    detect_quality_row();

    section("Resolution & Frame Rate");
    presentation_rows();

    section("Lighting & Ray Tracing");
    // The ray tracing note takes up space only when there is something to say.
    if (const std::string rt = pc_menu::ray_tracing_note(pc_menu_ray_tracing_status()); !rt.empty())
        note(rt, ui::palette().text_faint);
    band_rows(MenuBand::lighting);

    section("World & Textures");
    band_rows(MenuBand::world);
    anisotropy_row();
    band_rows(MenuBand::water);

    section("Combat & Effects");
    band_rows(MenuBand::combat);

    section("Camera & Screen Filters");
    band_rows(MenuBand::camera);
    screen_filter_rows();
    // The tab's settings without rows of their own, from their descriptors.
    catalog_rows(1);

    preview_images_row();
}

}  // namespace qel
