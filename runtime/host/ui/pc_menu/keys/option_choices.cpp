// The consequences of the Enhancements page's choices, on a settings record.
#include "runtime/host/ui/pc_menu/keys/option_choices.h"

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"

#include <cstdio>

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/presets/menu_quality.h"
#include "runtime/settings/presets/named_presets.h"

namespace qel::pc_menu {
namespace {

// Carries a menu choice through to the other settings it affects, editing the record in place and
// queueing status texts in ChoiceState. option_chosen and aa_chosen expect the new value to be in
// the record already, while preset_chosen and frame_rate_chosen write it from an entry index. Ray
// tracing and MSAA exclude each other, and the later choice wins. The preview functions change a
// record without reporting, and the remaining helpers translate between menu entries and stored
// values or build notes.
bool off(const std::string& v) { return v == "off"; }

void say(ChoiceState& state, std::string text) { state.statuses.push_back(std::move(text)); }

}  // namespace

bool is_msaa(const std::string& aa_mode) { return aa_mode.size() >= 4 && aa_mode.compare(0, 4, "msaa") == 0; }

void native_pipeline_on(PcSettings& settings, ChoiceState& state) {
    // Returning early when it is already on means the status is queued only for a real change.
    if (settings.scene_source) return;
    settings.scene_source = true;
    say(state, kNativePipelineStatus);
}

void clear_msaa_if_needed(PcSettings& settings, const std::string& what, ChoiceState& state) {
    if (!is_msaa(settings.aa_mode)) return;
    settings.aa_mode = "off";
    say(state, "MSAA turned off for " + what);
}

void fog_companion(PcSettings& s, const std::string& key, ChoiceState& state, bool announce) {
    if (key == "volumetric_lighting") {
        if (!off(s.volumetric_lighting) && off(s.ray_traced_lighting) && off(s.ray_traced_gi)) {
            // Fog needs ray-traced lighting or global illumination, so with both off the lighting
            // goes to Low. The flag remembers that fog did this, so turning fog off can undo it.
            s.ray_traced_lighting = "low";
            if (announce) {
                state.fog_raised_lighting = true;
                say(state, "Ray-traced lighting set to Low (needed for volumetric fog)");
            }
        } else if (off(s.volumetric_lighting) && state.fog_raised_lighting && s.ray_traced_lighting == "low") {
            // Undone only if fog raised the lighting and it is still Low. Fog on takes lighting
            // from Off to Low, and fog off takes it back to Off; a level of "high" would be left
            // alone.
            s.ray_traced_lighting = "off";
            if (announce) {
                state.fog_raised_lighting = false;
                say(state, "Ray-traced lighting back to Off (it was only on for volumetric fog)");
            }
        }
        return;
    }
    if (key == "ray_traced_lighting" || key == "ray_traced_gi") {
        if (off(s.ray_traced_lighting) && off(s.ray_traced_gi) && !off(s.volumetric_lighting)) {
            // The reverse case: with the last light source switched off, fog has nothing to work
            // with and goes off too.
            s.volumetric_lighting = "off";
            if (announce) say(state, "Volumetric fog turned off (it needs ray-traced lighting or global illumination)");
        }
        // A direct choice of lighting or global illumination takes the level over from fog, so a
        // later fog off no longer resets it.
        if (announce) state.fog_raised_lighting = false;
    }
}

std::string option_unavailable_reason(const GraphicsOption& option, const PcSettings& settings) {
    // Only global illumination under active path tracing gets a reason here; empty text means this
    // function has no objection.
    if (std::string(option.key) == "ray_traced_gi" && !off(settings.path_tracing))
        return "path tracing is active and handles bounce lighting";
    return {};
}

void option_chosen(PcSettings& s, const GraphicsOption& option, const std::string& before, ChoiceState& state) {
    const std::string& now = s.*option.member;
    // The record holds the new value and `before` the old one; choosing the same value again has
    // no consequences.
    if (now == before) return;
    const std::string key = option.key;
    // Companions and fog are settled before the test for the first choice, because going back to
    // that choice can affect them as well.
    sync_companions(s, key);
    fog_companion(s, key, state, true);
    // The first choice in the list counts as the option's off state, so it asks for no pipeline,
    // MSAA or material change.
    if (option.choices.empty() || now == option.choices.front().value) return;
    if (option.needs == GraphicsOption::standard) {
        native_pipeline_on(s, state);
        if (key == "water_quality" || key == "contact_shadows") clear_msaa_if_needed(s, option.label, state);
        if ((key == "parallax_relief" || key == "water_quality") && s.material_model == "original") {
            s.material_model = "pbr";
            // Changing the material model from here bypasses its own option_chosen call, so its
            // companions must be synced by hand.
            sync_companions(s, "material_model");
            say(state, std::string("PBR materials enabled for ") + option.label);
        }
    } else if (option.needs == GraphicsOption::needs_ray_tracing) {
        native_pipeline_on(s, state);
        clear_msaa_if_needed(s, "ray tracing", state);
    }
}

void option_preview(PcSettings& s, const GraphicsOption& option, int index, bool fog_raised_lighting) {
    // An index outside the choices leaves the record as it was.
    if (index < 0 || std::size_t(index) >= option.choices.size()) return;
    const std::string key = option.key;
    const std::string& value = option.choices[std::size_t(index)].value;
    s.*option.member = value;
    sync_companions(s, key);
    // A throwaway state holding a copy of the fog flag: the preview can show lighting falling back
    // to Off with fog, yet the caller's flag and statuses stay untouched.
    ChoiceState state{fog_raised_lighting, {}};
    fog_companion(s, key, state, false);
    if (key == "parallax_relief" && !off(value) && s.material_model == "original") {
        s.material_model = "pbr";
        sync_companions(s, "material_model");
    }
}

std::string best_native_aa(const TechniqueLookup& technique) {
    // The order is the preference: the first available technique is taken. Without a lookup, or
    // with none available, the result is empty and callers keep their current mode.
    for (const char* v : {"dlaa", "fsr_native", "xess_native"})
        if (technique && technique(v).available) return v;
    return {};
}

int preset_entry(const PcSettings& s) {
    if (matches_arcade_original(s)) return 0;
    const int level = matching_enhancement_level(s);
    // Entry 0 is the arcade original, so level 0 is entry 1 and level 3 is entry 4; -1 means the
    // record matches no preset.
    return level < 0 ? -1 : level + 1;
}

void preset_chosen(PcSettings& s, int entry, const TechniqueLookup& technique, ChoiceState& state) {
    if (entry < 0 || entry > 4) return;
    // The preset sets the lighting as a whole, so fog's earlier claim on it must not survive and
    // undo part of the preset later.
    state.fog_raised_lighting = false;
    if (entry == 0) {
        apply_arcade_original(s);
        return;
    }
    apply_enhancement_level(s, entry - 1);
    // The lowest level stops here, without forcing the native pipeline or touching MSAA.
    if (entry == 1) return;
    native_pipeline_on(s, state);
    if (entry == 4) {
        const std::string best = best_native_aa(technique);
        // Only Off or MSAA is replaced; an upscaler or native mode already in the record after the
        // preset is kept.
        if (!best.empty() && (off(s.aa_mode) || is_msaa(s.aa_mode))) s.aa_mode = best;
    }
    // Runs after the anti-aliasing pick, so a top preset that has just replaced MSAA finds none
    // left and queues no message about it.
    if (!(off(s.ray_traced_lighting) && off(s.ray_traced_gi) && off(s.path_tracing) && off(s.water_quality)))
        clear_msaa_if_needed(s, "the selected preset", state);
}

void preset_preview(PcSettings& s, int index) {
    // Uses the same shift as preset_chosen, entry n for level n - 1, but leaves out the pipeline,
    // anti-aliasing and MSAA steps.
    if (index == 0) apply_arcade_original(s);
    else apply_enhancement_level(s, index - 1);
}

void aa_chosen(PcSettings& s, ChoiceState& state) {
    if (!off(s.aa_mode)) native_pipeline_on(s, state);
    if (!is_msaa(s.aa_mode)) return;
    // Called before the test below so that ray tracing is switched off even when water, shadows
    // and fog are already off; the result then only decides whether there is something to report.
    const bool changed = graphics_disable_ray_tracing(s);
    if (off(s.water_quality) && off(s.contact_shadows) && off(s.volumetric_lighting) && !changed) return;
    s.volumetric_lighting = s.contact_shadows = s.water_quality = "off";
    // Fog is off now, so the lighting no longer depends on it and there is nothing left to undo.
    state.fog_raised_lighting = false;
    say(state, "Ray tracing, water and contact shadows turned off for MSAA (use DLAA or an upscaler to combine them).");
}

int frame_rate_entry(const PcSettings& s) {
    // Frame generation is looked at before interpolation, since entries 2 and 3 have both on and
    // would otherwise read as plain smooth motion.
    if (s.frame_generation == "dlss_g") return 2;
    if (s.frame_generation == "fsr_fg") return 3;
    return s.interpolation ? 1 : 0;
}

void frame_rate_chosen(PcSettings& s, int entry, ChoiceState& state) {
    static const char* const kGeneration[] = {"off", "off", "dlss_g", "fsr_fg"};
    if (entry < 0 || entry > 3) return;
    // Every entry but 0 turns interpolation on: entry 3 stores interpolation on with "fsr_fg",
    // entry 1 interpolation on with generation "off".
    s.interpolation = entry != 0;
    s.frame_generation = kGeneration[entry];
    if (entry != 0) native_pipeline_on(s, state);
}

const std::vector<std::string>& anisotropy_labels() {
    static const std::vector<std::string> labels = {"Off", "2x", "4x", "8x", "16x"};
    return labels;
}

std::string shown_value(const PcSettings& settings, const std::string& key, int player) {
    // anisotropy_entry gives 0 to 4 for every input, which matches the five labels, so the index
    // cannot run past the list.
    if (key == "anisotropy") return anisotropy_labels()[std::size_t(anisotropy_entry(settings.anisotropy))];
    return row_text(settings, key, player);
}

int anisotropy_entry(std::uint32_t a) {
    switch (a) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    // A level outside the list, 1 and 3 included, shows as Off.
    default: return 0;
    }
}

std::uint32_t anisotropy_of_entry(int entry) {
    static constexpr std::uint32_t kLevels[] = {1, 2, 4, 8, 16};
    // Undoes anisotropy_entry for the listed levels: 8 gives entry 3, which gives 8 again. Off and
    // an entry out of range both store 1.
    return entry >= 0 && entry < 5 ? kLevels[entry] : 1;
}

const Entries& aa_entries() {
    // Values and labels are paired by position, so an addition or move in one list needs the same
    // in the other.
    static const Entries e{
        {"off", "dlaa", "fsr_native", "xess_native", "dlss_quality", "dlss_balanced", "dlss_performance",
         "dlss_ultra_performance", "fsr_quality", "fsr_balanced", "fsr_performance", "fsr_ultra_performance",
         "xess_ultra_quality", "xess_quality", "xess_balanced", "xess_performance", "msaa2", "msaa4", "msaa8"},
        {"Off", "NVIDIA DLAA (best)", "FSR Native AA", "XeSS Native AA", "DLSS Quality", "DLSS Balanced",
         "DLSS Performance", "DLSS Ultra Performance", "FSR Quality", "FSR Balanced", "FSR Performance",
         "FSR Ultra Performance", "XeSS Ultra Quality", "XeSS Quality", "XeSS Balanced", "XeSS Performance",
         "MSAA 2x (no ray tracing)", "MSAA 4x (no ray tracing)", "MSAA 8x (no ray tracing)"}};
    return e;
}

const std::vector<std::string>& frame_rate_labels() {
    // The positions must agree with frame_rate_entry, frame_rate_technique and the table in
    // frame_rate_chosen, which all use these indexes.
    static const std::vector<std::string> labels = {"Off (arcade frame rate)", "Smooth motion",
                                                    "Smooth motion + DLSS Frame Generation",
                                                    "Smooth motion + FSR Frame Generation"};
    return labels;
}

const char* frame_rate_technique(int entry) { return entry == 2 ? "dlss_g" : entry == 3 ? "fsr_fg" : ""; }

Entries hud_style_entries(const PcSettings& s) {
    Entries e{{"high_res", "original_pixels"}, {"Sharp (recommended)", "Original arcade pixels"}};
    // This style is listed only while it is the current one, so a record that holds it still has a
    // matching entry to show.
    if (s.hud_style == "inline") {
        e.values.push_back("inline");
        e.labels.push_back("Inside the 3D picture");
    }
    return e;
}

Entries crt_entries(const PcSettings& s) {
    Entries e{{"off", "royale", "kurozumi", "guest", "guest_hd", "lottes", "zfast"},
              {"Off", "CRT Royale", "CRT Royale Kurozumi", "CRT Guest Advanced", "CRT Guest Advanced HD", "CRT Lottes",
               "zfast CRT"}};
    static const std::pair<const char*, const char*> kHidden[] = {
        {"clean", "Clean"}, {"custom", "Custom (.slangp)"}, {"consumer_tv", "Consumer TV"}, {"arcade_cabinet", "Arcade cabinet"}};
    // Hidden looks are offered only while selected. With "clean" stored, the list has an eighth
    // entry; after another look is chosen, the next list leaves it out.
    for (const auto& [value, label] : kHidden)
        if (s.crt_preset == value) {
            e.values.push_back(value);
            e.labels.push_back(label);
        }
    return e;
}

std::string ray_tracing_note(const MenuTechniqueStatus& status) {
    // No note without a reason, as the sentence below would otherwise show empty brackets.
    if (status.available || status.reason.empty()) return {};
    return "Ray tracing was not detected on this graphics card (" + status.reason +
           "). The options stay selectable; they have no effect if the card really cannot trace rays.";
}

std::string crt_look_note(const PcSettings& settings, bool no_post_stage, bool refused, const std::string& error) {
    if (settings.crt_preset == "off" || (!no_post_stage && !refused)) return {};
    const Entries e = crt_entries(settings);
    // Starts as the stored value, so a look missing from the entries is still named by its raw
    // text.
    std::string label = settings.crt_preset;
    for (std::size_t i = 0; i < e.values.size(); ++i)
        if (e.values[i] == settings.crt_preset) label = e.labels[i];
    // Checked first, so when both causes hold the note speaks of the missing GPU presenter and not
    // of the load error.
    if (no_post_stage) {
        char strength[16];
        std::snprintf(strength, sizeof strength, "%.2f", double(settings.scanline_strength));
        return "The CRT look " + label +
               " needs the GPU presenter: this window shows through the SDL renderer, which runs no CRT look. It "
               "draws only plain scanlines instead: Scanlines on the Enhancements tab, now " + strength +
               " (0 draws none).";
    }
    return "The CRT look " + label + " could not be loaded, so the picture stays without it: " +
           (error.empty() ? std::string("the preset failed to load") : error);
}

std::string not_running_line(const std::string& label, const std::string& reason) {
    // The reason is placed inside the sentence and the full stop is added here, so it should come
    // without one.
    return label + " does not run on this PC: " + reason + ". The game plays without it.";
}

}  // namespace qel::pc_menu
