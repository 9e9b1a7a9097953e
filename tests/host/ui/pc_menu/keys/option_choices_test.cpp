// The Enhancements page's choices on a settings record: the settings that
// follow an option (native renderer, MSAA, PBR, fog and ray-traced
// lighting), the preset and anti-aliasing companions with a stand-in for
// the PC's techniques, and the messages each sets, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "runtime/settings/presets/named_presets.h"

namespace qel::pc_menu {
namespace {

// Throws with the key's name when the table has no such option, so a misspelt key in a case fails
// clearly instead of through a null pointer.
const GraphicsOption& option(const char* key) {
    const GraphicsOption* o = find_graphics_option(key);
    if (o == nullptr) throw std::runtime_error(std::string("no option ") + key);
    return *o;
}

// The user picks `value` for option `key`, as the option row stores it.
void pick(PcSettings& s, ChoiceState& state, const char* key, const std::string& value) {
    // The option holds a pointer to its text member in PcSettings. The new value is stored first
    // and the old one handed over, because option_chosen needs both: it reads the new value from
    // the record and compares it with `before`.
    const GraphicsOption& o = option(key);
    const std::string before = s.*o.member;
    s.*o.member = value;
    option_chosen(s, o, before, state);
}

using Statuses = std::vector<std::string>;

// Covers what one pick drags along. A case gives the three settings that companions may move, the
// pick, the same three afterwards and the messages expected.
TEST(OptionChoices, OptionCompanionsByCase) {
    struct Case {
        const char* what;
        bool scene_source;
        const char* aa_mode;
        const char* material_model;
        const char* key;
        const char* value;
        bool scene_source_after;
        const char* aa_after;
        const char* material_after;
        Statuses statuses;
    };
    // In the second case the renderer is off and MSAA is on. Picking ray-traced lighting "high"
    // switches the renderer on, then sets msaa4 to off, and the two messages come in that order.
    // Picking "off" for path tracing moves neither of them.
    const Case cases[] = {
        {"a ray-traced option turns MSAA off for ray tracing", true, "msaa4", "original", "rt_reflections",
         "standard", true, "off", "original", {"MSAA turned off for ray tracing"}},
        {"with the native renderer off it is switched on first", false, "msaa4", "original", "ray_traced_lighting",
         "high", true, "off", "original", {kNativePipelineStatus, "MSAA turned off for ray tracing"}},
        {"the first choice of a ray-traced option switches nothing", false, "msaa4", "original", "path_tracing", "off",
         false, "msaa4", "original", {}},
        {"water turns MSAA off and PBR on", true, "msaa2", "original", "water_quality", "standard", true, "off", "pbr",
         {"MSAA turned off for Water quality", "PBR materials enabled for Water quality"}},
        {"surface relief asks for PBR but leaves MSAA", true, "msaa2", "original", "parallax_relief", "low", true,
         "msaa2", "pbr", {"PBR materials enabled for Surface relief"}},
        {"PBR already on says nothing", true, "off", "pbr", "parallax_relief", "high", true, "off", "pbr", {}},
        {"contact shadows turn MSAA off", true, "msaa8", "original", "contact_shadows", "low", true, "off",
         "original", {"MSAA turned off for Contact shadows"}},
        {"an effect option switches the renderer on and leaves MSAA", false, "msaa4", "original", "decals", "on",
         true, "msaa4", "original", {kNativePipelineStatus}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings s;
        // The starting values are set explicitly, so a case does not depend on the record's
        // defaults.
        s.scene_source = c.scene_source;
        s.aa_mode = c.aa_mode;
        s.material_model = c.material_model;
        ChoiceState state;
        pick(s, state, c.key, c.value);
        EXPECT_EQ(s.scene_source, c.scene_source_after);
        EXPECT_EQ(s.aa_mode, c.aa_after);
        EXPECT_EQ(s.material_model, c.material_after);
        // Whole lists are compared, so an extra message, a lost one or a swapped pair fails.
        EXPECT_EQ(state.statuses, c.statuses);
        // Checked only where the pick itself moved the material model from original to PBR; a
        // record that already had PBR gets no companion change from this pick.
        if (std::string(c.material_after) == "pbr" && std::string(c.material_model) == "original") {
            EXPECT_TRUE(s.material_remaster) << "the material companions follow PBR";
        }
    }
}

TEST(OptionChoices, PickingTheShownValueAgainChangesNothing) {
    PcSettings s;
    // With the renderer off and MSAA on, a real pick of this option would change both, so the
    // record staying equal shows that the repeated value was recognised.
    s.scene_source = false;
    s.aa_mode = "msaa4";
    s.ray_traced_lighting = "high";
    const PcSettings before = s;
    ChoiceState state;
    pick(s, state, "ray_traced_lighting", "high");
    EXPECT_EQ(s, before);
    EXPECT_TRUE(state.statuses.empty());
}

// Each step: the option picked, then ray-traced lighting, fog and the flag.
TEST(OptionChoices, VolumetricFogAndRayTracedLightingFollowEachOther) {
    // Checks a memory between picks: fog_raised_lighting tells whether lighting is on only because
    // fog needed it. Only then may switching fog off take lighting back.
    struct Step {
        const char* key;
        const char* value;
        const char* lighting;
        const char* fog;
        bool raised;
        const char* status;  // the step's last message, "" none
    };
    // In the second sequence fog raises lighting to low and sets the flag. The user then picks
    // high, which clears the flag, so switching fog off leaves lighting at high. In the last one
    // global illumination already carries the fog, so lighting is never raised.
    const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
        {"fog raises lighting to Low and takes it back",
         {{"volumetric_lighting", "medium", "low", "medium", true, "Ray-traced lighting set to Low (needed for volumetric fog)"},
          {"volumetric_lighting", "off", "off", "off", false,
           "Ray-traced lighting back to Off (it was only on for volumetric fog)"}}},
        {"lighting the user raised in between stays",
         {{"volumetric_lighting", "medium", "low", "medium", true, "Ray-traced lighting set to Low (needed for volumetric fog)"},
          {"ray_traced_lighting", "high", "high", "medium", false, ""},
          {"volumetric_lighting", "off", "high", "off", false, ""}}},
        {"lighting off with fog on switches fog off",
         {{"volumetric_lighting", "high", "low", "high", true, "Ray-traced lighting set to Low (needed for volumetric fog)"},
          {"ray_traced_lighting", "off", "off", "off", false,
           "Volumetric fog turned off (it needs ray-traced lighting or global illumination)"}}},
        {"global illumination keeps fog without lighting",
         {{"ray_traced_gi", "low", "off", "off", false, ""},
          {"volumetric_lighting", "low", "off", "low", false, ""},
          {"ray_traced_gi", "off", "off", "off", false,
           "Volumetric fog turned off (it needs ray-traced lighting or global illumination)"}}},
    };
    for (const auto& [what, steps] : sequences) {
        SCOPED_TRACE(what);
        // Record and state live through a whole sequence, since each step builds on the one
        // before; a new sequence starts afresh.
        PcSettings s;
        ChoiceState state;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.key) + " " + step.value);
            // Only the messages are emptied between steps. The fog flag must survive, as the next
            // step depends on it.
            state.statuses.clear();
            pick(s, state, step.key, step.value);
            EXPECT_EQ(s.ray_traced_lighting, step.lighting);
            EXPECT_EQ(s.volumetric_lighting, step.fog);
            EXPECT_EQ(state.fog_raised_lighting, step.raised);
            EXPECT_EQ(state.statuses.empty() ? "" : state.statuses.back(), step.status);
        }
    }
}

TEST(OptionChoices, TheLivePreviewMovesCompanionsButNotTheRendererOrMsaa) {
    PcSettings s;
    s.scene_source = false;
    s.aa_mode = "msaa4";
    // The third argument is the position of the value in the option's list, here 2 for "high"; the
    // last is the menu's fog flag. The preview changes the record without a ChoiceState, so it has
    // no place for messages.
    option_preview(s, option("parallax_relief"), 2, false);
    EXPECT_EQ(s.parallax_relief, "high");
    EXPECT_EQ(s.material_model, "pbr") << "relief previews with PBR";
    EXPECT_FALSE(s.scene_source);
    EXPECT_EQ(s.aa_mode, "msaa4");

    PcSettings w;
    // This differs from a real pick, which does switch PBR on for water.
    option_preview(w, option("water_quality"), 1, false);
    EXPECT_EQ(w.material_model, "original") << "water previews without moving the material model";

    PcSettings f;
    option_preview(f, option("volumetric_lighting"), 1, false);
    EXPECT_EQ(f.ray_traced_lighting, "low");
    // Lighting and fog are both put at low, as they stand after fog raised lighting. With the flag
    // true, position 0 switches fog off and lighting goes with it.
    f.ray_traced_lighting = "low";
    f.volumetric_lighting = "low";
    option_preview(f, option("volumetric_lighting"), 0, true);
    EXPECT_EQ(f.ray_traced_lighting, "off") << "the menu's flag lets the preview take lighting back";
}

// The reason is worked out from the record alone, and an empty text means the option can be
// chosen. Path tracing locks global illumination but not ray-traced lighting.
TEST(OptionChoices, GlobalIlluminationIsLockedWhilePathTracing) {
    PcSettings s;
    EXPECT_EQ(option_unavailable_reason(option("ray_traced_gi"), s), "");
    s.path_tracing = "low";
    EXPECT_EQ(option_unavailable_reason(option("ray_traced_gi"), s),
              "path tracing is active and handles bounce lighting");
    EXPECT_EQ(option_unavailable_reason(option("ray_traced_lighting"), s), "");
}

// Stands in for the PC's check of techniques: a listed name gets the default status, which counts
// as running, and any other is refused with a reason.
TechniqueLookup techniques(std::vector<std::string> available) {
    // The list is captured by value because the lookup is used after this function has returned
    // and its parameter is gone.
    return [available](const std::string& v) {
        for (const std::string& a : available)
            if (a == v) return MenuTechniqueStatus{};
        return MenuTechniqueStatus{false, "not here"};
    };
}

// Covers how a preset picks its anti-aliasing from what the lookup says can run, and when it
// switches the renderer on.
TEST(OptionChoices, PresetsByCase) {
    struct Case {
        const char* what;
        int entry;
        bool scene_source;
        const char* aa_mode;
        std::vector<std::string> techniques;
        const char* aa_after;
        bool scene_source_after;
        Statuses statuses;
    };
    // High prefers DLAA, then FSR native, and falls back to off. Replacing msaa4 by DLAA is
    // silent; only the fall to off gives a message. An upscaler already chosen stays, even with
    // DLAA available.
    const Case cases[] = {
        {"High takes DLAA over MSAA where it runs", 4, true, "msaa4", {"dlaa", "fsr_native"}, "dlaa", true, {}},
        {"High takes FSR native when DLAA does not run", 4, true, "off", {"fsr_native", "xess_native"}, "fsr_native",
         true, {}},
        {"High without native AA turns MSAA off", 4, true, "msaa4", {}, "off", true,
         {"MSAA turned off for the selected preset"}},
        {"High keeps an upscaler", 4, true, "dlss_quality", {"dlaa"}, "dlss_quality", true, {}},
        {"Low switches the renderer on", 2, false, "off", {}, "off", true, {kNativePipelineStatus}},
        {"Off switches nothing", 1, false, "msaa4", {"dlaa"}, "msaa4", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings s;
        s.scene_source = c.scene_source;
        s.aa_mode = c.aa_mode;
        ChoiceState state;
        // Starts true so that the clearing can be seen; a new state might already hold false.
        state.fog_raised_lighting = true;
        preset_chosen(s, c.entry, techniques(c.techniques), state);
        EXPECT_EQ(s.aa_mode, c.aa_after);
        EXPECT_EQ(s.scene_source, c.scene_source_after);
        EXPECT_EQ(state.statuses, c.statuses);
        EXPECT_FALSE(state.fog_raised_lighting) << "a preset pick clears the fog flag";
        // The entry is found again from the record's settings, so the anti-aliasing that was
        // swapped in must not make the preset read as Custom.
        EXPECT_EQ(preset_entry(s), c.entry) << "the dropdown shows the picked preset";
    }
}

TEST(OptionChoices, PresetEntriesOfArcadeLevelsAndCustom) {
    PcSettings s;
    apply_arcade_original(s);
    EXPECT_EQ(preset_entry(s), 0);
    ChoiceState state;
    preset_chosen(s, 3, techniques({}), state);
    EXPECT_EQ(preset_entry(s), 3);
    // Picks whichever of the two values differs from the current one, so the record leaves its
    // preset whatever gore the preset had set.
    s.gore = s.gore == "off" ? "on" : "off";
    EXPECT_EQ(preset_entry(s), -1) << "a changed option shows Custom";
    // A second preset over an already native pipeline says nothing.
    PcSettings low;
    // The first pick switches the renderer on and says so; the second finds it on. Each pick has
    // its own state, so the messages do not mix.
    low.scene_source = false;
    ChoiceState first;
    preset_chosen(low, 2, techniques({}), first);
    ChoiceState second;
    preset_chosen(low, 3, techniques({}), second);
    EXPECT_EQ(first.statuses, Statuses{kNativePipelineStatus});
    EXPECT_TRUE(second.statuses.empty());
}

// Anti-aliasing works against the same conflicts from the other side: here MSAA wins, and the
// effects that cannot run with it are switched off.
TEST(OptionChoices, AntiAliasingByCase) {
    struct Case {
        const char* what;
        const char* aa;
        const char* water;
        const char* lighting;
        bool scene_source;
        bool scene_source_after;
        const char* water_after;
        const char* lighting_after;
        Statuses statuses;
    };
    const char* msaa_status =
        "Ray tracing, water and contact shadows turned off for MSAA (use DLAA or an upscaler to combine them).";
    const Case cases[] = {
        {"MSAA with water turns water, fog and shadows off", "msaa8", "standard", "off", true, true, "off", "off",
         {msaa_status}},
        {"MSAA with ray tracing turns it off", "msaa2", "off", "high", true, true, "off", "off", {msaa_status}},
        {"MSAA with nothing to turn off says nothing", "msaa4", "off", "off", true, true, "off", "off", {}},
        {"an upscaler switches the renderer on", "dlss_quality", "standard", "high", false, true, "standard", "high",
         {kNativePipelineStatus}},
        {"Off never touches the renderer", "off", "off", "off", false, false, "off", "off", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings s;
        // aa_chosen takes no value: the new mode must already be in the record when it is called.
        s.aa_mode = c.aa;
        s.water_quality = c.water;
        s.ray_traced_lighting = c.lighting;
        s.scene_source = c.scene_source;
        ChoiceState state;
        state.fog_raised_lighting = true;
        aa_chosen(s, state);
        EXPECT_EQ(s.scene_source, c.scene_source_after);
        EXPECT_EQ(s.water_quality, c.water_after);
        EXPECT_EQ(s.ray_traced_lighting, c.lighting_after);
        EXPECT_EQ(state.statuses, c.statuses);
        // One message covers the whole group, so fog and contact shadows must be off as well,
        // whichever effect caused it. With lighting gone the fog flag has no meaning and must be
        // cleared too.
        if (!c.statuses.empty() && c.statuses.back() == msaa_status) {
            EXPECT_EQ(s.volumetric_lighting, "off");
            EXPECT_EQ(s.contact_shadows, "off");
            EXPECT_FALSE(state.fog_raised_lighting);
        }
    }
}

TEST(OptionChoices, SmoothFrameRateTextureFilteringHudAndCrtEntries) {
    PcSettings s;
    ChoiceState state;
    // The renderer starts off, so choosing a frame generator has to switch it on and report that.
    s.scene_source = false;
    frame_rate_chosen(s, 3, state);
    EXPECT_TRUE(s.interpolation);
    EXPECT_EQ(s.frame_generation, "fsr_fg");
    EXPECT_EQ(frame_rate_entry(s), 3);
    EXPECT_EQ(state.statuses, Statuses{kNativePipelineStatus});
    // Entry 0 undoes both settings that entry 3 made, the smoothing and the generator.
    frame_rate_chosen(s, 0, state);
    EXPECT_FALSE(s.interpolation);
    EXPECT_EQ(s.frame_generation, "off");
    EXPECT_EQ(frame_rate_entry(s), 0);
    EXPECT_EQ(std::string(frame_rate_technique(2)), "dlss_g");

    // Each doubling moves one entry on, from 1 at entry 0 to 16 at entry 4. Levels without an
    // entry, such as 3 or 32, show entry 0.
    const std::pair<std::uint32_t, int> levels[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 0}, {3, 0}};
    for (auto [level, entry] : levels) EXPECT_EQ(anisotropy_entry(level), entry) << level;
    EXPECT_EQ(anisotropy_of_entry(0), 1u);
    EXPECT_EQ(anisotropy_of_entry(4), 16u);

    // Values and labels are parallel lists: the same position must mean the same choice in both,
    // so their sizes must agree.
    EXPECT_EQ(aa_entries().values.size(), 19u);
    EXPECT_EQ(aa_entries().labels.size(), 19u);
    EXPECT_EQ(aa_entries().labels[1], "NVIDIA DLAA (best)");

    PcSettings h;
    EXPECT_EQ(hud_style_entries(h).values.size(), 2u);
    h.hud_style = "inline";
    EXPECT_EQ(hud_style_entries(h).labels.back(), "Inside the 3D picture");
    h.crt_preset = "custom";
    // The custom entry is listed only while the record holds "custom": eight entries then, with it
    // last at position 7, and seven once the preset is "royale".
    const Entries crt = crt_entries(h);
    ASSERT_EQ(crt.values.size(), 8u);
    EXPECT_EQ(crt.labels[7], "Custom (.slangp)");
    h.crt_preset = "royale";
    EXPECT_EQ(crt_entries(h).values.size(), 7u);

    // A kit file that is not there is said as such, not as something the PC lacks.
    EXPECT_EQ(not_running_line("FSR Quality", "the AMD FidelityFX file is not in the runtime_dlls folder"),
              "FSR Quality does not run on this PC: the AMD FidelityFX file is not in the runtime_dlls folder. The "
              "game plays without it.");
}

}  // namespace
}  // namespace qel::pc_menu
