// The renderer record: the options the settings hand to the scene source,
// the renderer, the presenter and the devices, as one record of typed
// fields. Each field keeps the words of its QEL_ variable beside its value,
// so a reader whose own vocabulary is richer than the field's type reads
// those words from the field. The settings make the record (from their file
// with the process environment merged over it); each reader takes the one
// its owner hands it (the scene source's settings overlay, the renderer it
// built, the run's board and window).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/platform/options/presenter_values.h"

namespace qel {

// An internal render size: a whole multiple of the arcade's ("2"), a size
// in pixels ("1920x1080"), or the window's own size ("match"; also "0",
// "display" and words of no size).
struct InternalScale {
    std::uint32_t factor = 0;             // 0: no multiple
    std::uint32_t width = 0, height = 0;  // 0: no size in pixels
    bool match() const { return factor == 0 && width == 0; }
    bool operator==(const InternalScale&) const = default;
};

// The Voodoo2 picture's scale (QEL_RENDER_SCALE): "match" (the multiple of
// the screen's height), or the number its leading digits form, which the
// device takes when it is 1..16 and refuses otherwise. The scene source
// reads the same words as an internal size when it is given no size of its
// own.
struct RenderScale {
    bool match = false;
    std::int64_t factor = 0;
    InternalScale size;
    bool operator==(const RenderScale&) const = default;
};

// The scene's view shape (QEL_SCENE_ASPECT): its width over its height, or
// 0 for the window's own shape ("window", "auto"); "4:3", "16:9", "21:9",
// "32:9", "16:10" or a number above 1.3 and below 4 (other words: 4:3).
struct ViewAspect {
    float ratio = 4.0f / 3.0f;
    bool operator==(const ViewAspect&) const = default;
};
float view_aspect_ratio(std::string_view words);

// How the HUD is drawn over the scene (QEL_HUD_STYLE), how it is scaled
// (QEL_HUD_SCALE) and filtered when it is scaled to fit (QEL_HUD_FILTER).
enum class HudStyle : std::uint8_t { high_res, original, inline_layer };
enum class HudScale : std::uint8_t { fit, integer };
enum class HudFilter : std::uint8_t { sharp, nearest };

// The scene's option levels. Each reads the words its variable is given in
// (lower or upper case) once, where the settings or the start environment
// are read: the settings file's own words, the level's number as a digit,
// and the older words the variables took; its words are the settings'.
// QEL_SCENE_RT, _RT_GI, _PT: "off", "low", "medium" ("on"), "high", "ultra"
// ("unleashed"); other words: off.
enum class TracedLevel : std::uint8_t { off, low, medium, high, ultra };
// QEL_SCENE_RT_REFLECTIONS, _GOD_RAYS, _LIVING_FOG, _WEATHER: "off",
// "standard" ("on"), "high"; other words: off.
enum class StandardLevel : std::uint8_t { off, standard, high };
// QEL_SCENE_CONTACT_SHADOWS, _PARALLAX_RELIEF, _WEATHERING, QEL_MOTION_BLUR:
// "off" ("none"), "low", "high" ("on"); other words: off.
enum class LowHighLevel : std::uint8_t { off, low, high };
// QEL_SCENE_RT_VOLUMETRICS: "off", "low", "medium", "high"; other words: off.
enum class VolumetricLevel : std::uint8_t { off, low, medium, high };
// QEL_SCENE_WATER_QUALITY: "off", "standard", "enhanced", "ultra".
enum class WaterLevel : std::uint8_t { off, standard, enhanced, ultra };
// QEL_SCENE_SKY, _CHARACTER_SHADING: "off", "enhanced" ("on"), "ultra"
// ("high"); other words: off.
enum class EnhancedLevel : std::uint8_t { off, enhanced, ultra };
// QEL_SCENE_COLOR_GRADING: "off", "subtle", "gothic".
enum class ColorGrading : std::uint8_t { off, subtle, gothic };
// QEL_SCENE_LIGHTING_MOOD: "arcade", "enhanced" ("dark", "moody", "2");
// other words: arcade.
enum class LightingMood : std::uint8_t { arcade, enhanced };
// QEL_SCENE_AUTO_EXPOSURE, _INTERACTIVE_SURFACES: "off", "on" ("true").
enum class OnOff : std::uint8_t { off, on };
// QEL_SCENE_BAKED_LIGHTS, _HERO_LIGHT, _LIVING_FLAMES: "off", "soft"
// ("on", and any other word), "strong" ("high"). The baked lights and the
// flames have no strong level: they read it as on.
enum class LightLevel : std::uint8_t { off, soft, strong };
// QEL_SCENE_DELIT: "off" ("none"), "auto" (and any other word), "strong"
// ("high", "max").
enum class DelitLevel : std::uint8_t { off, automatic, strong };
// QEL_SCENE_RT_WORLD: "off", "nearby" ("near", "on", and any other word),
// "full" ("all", "whole").
enum class RtWorld : std::uint8_t { off, nearby, full };
// QEL_SCENE_DRAW_DISTANCE: "arcade" ("original", "off", and any other
// word), "extended" ("far"), "max" ("full", "maximum").
enum class DrawDistance : std::uint8_t { arcade, extended, max };
// QEL_SCENE_MATERIAL_MAPS: "off", "standard" (and any other word), "high"
// ("ultra", "max").
enum class MaterialMaps : std::uint8_t { off, standard, high };
// QEL_SCENE_GORE: "off", "low", "medium" (also "1"), "high", "extreme";
// other words: off.
enum class GoreAmount : std::uint8_t { off, low, medium, high, extreme };
// QEL_SCENE_RT_SPECULAR: the highlights' strength, 0..8 ("on" and "1": 2,
// "off": 0).
struct SpecularStrength {
    float strength = 0.0f;
    bool operator==(const SpecularStrength&) const = default;
};
// QEL_SCENE_TURBO_CUES: the players (bit 0: player 1) whose turbo cue is
// drawn, as one hexadecimal digit ("F": all four; "off": none).
struct TurboCues {
    std::uint8_t players = 0xF;
    bool operator==(const TurboCues&) const = default;
};

// A level the scene's renderer takes within Lo..Hi (QEL_SCENE_ANISO,
// _BOUNCE_QUALITY, _BOUNCE_DEPTH, _TRANSLUCENT_SHADOWS, _PARTICLES, _GPU_FX,
// _DECALS, _MATERIALS, _PBR_TEXTURES, _TRANSPARENCY, _ENVIRONMENT,
// _GEOMETRY): the words' leading number clamped to the range, then
// truncated ("2.9" is 2; no number is 0, clamped); "nan", like an unset
// option, gives Default.
template <int Lo, int Hi, int Default>
struct ClampedLevel {
    static constexpr int lowest = Lo, highest = Hi, fallback = Default;
    std::int32_t level = Default;
    bool operator==(const ClampedLevel&) const = default;
};
using AnisotropyLevel = ClampedLevel<1, 16, 1>;
using BounceQuality = ClampedLevel<0, 3, 3>;
using BounceDepth = ClampedLevel<1, 4, 2>;
using SwitchLevel = ClampedLevel<0, 1, 0>;  // off, on
using ThreeLevels = ClampedLevel<0, 2, 0>;  // off, standard, high
using GeometryLevel = ClampedLevel<0, 3, 0>;
// QEL_SCENE_ENHANCEMENTS: the enhancement bits in use (0x7BF) of the words'
// whole number; a negative number, one of 2^32 or more, or none gives 0.
struct EnhancementMask {
    static constexpr std::uint32_t kInUse = 0x7BFu;
    std::uint16_t bits = 0;
    bool operator==(const EnhancementMask&) const = default;
};
// Switches, each with the one rule its words are read by (`Rule` names it;
// an unset switch takes its reader's default).
template <class Rule>
struct WordSwitch {
    bool on = false;
    bool operator==(const WordSwitch&) const = default;
};
// QEL_SCENE_TITLE_CAMERA: off for exactly "0" or "off".
using TitleCamera = WordSwitch<struct NotOffRule>;
// QEL_SCENE_SOURCE, QEL_RENDER_EXACT, QEL_WIDE_ACTIVATION, QEL_HD_TEXTURES,
// QEL_HD_HUD: on for any words but exactly "0".
using NotZeroSwitch = WordSwitch<struct NotZeroRule>;
// QEL_SCENE_SPFX_FLASH, _SPFX_DISTORTION, _REDUCED_MOTION: on unless the
// words are "0", "off" or "false" (in any case).
using EffectSwitch = WordSwitch<struct EffectRule>;
// QEL_SCENE_SLIME_SPAWNERS: on unless the words begin with "0" or are
// exactly "off".
using SpawnerSwitch = WordSwitch<struct SpawnerRule>;
// QEL_SCENE_PROPS: on unless the words begin with "0".
using PickupSwitch = WordSwitch<struct PickupRule>;
// QEL_SCENE_WORLD_PROPS: on for "1", "on", "yes" or "true" (in any case).
using YesSwitch = WordSwitch<struct YesRule>;
// QEL_SCENE_SLIME: on for exactly "on" or one digit 1..9.
using SlimeSwitch = WordSwitch<struct SlimeRule>;
// QEL_SCENE_SPECIAL_FX: the special effects' level, "high" ("2") or
// "standard" ("1", "on", "std"), in any case; other words: off. The hit
// reactions follow the effects for any words but exactly "0" and "off".
struct SpecialFxLevel {
    std::uint8_t level = 0;
    bool hits = false;
    bool operator==(const SpecialFxLevel&) const = default;
};
// A switch field's state: its value's when given, else `unset`.
template <class T>
bool switch_on(const std::optional<T>& value, bool unset) {
    return value ? value->on : unset;
}

// The size words of a multiple of the arcade's picture (0: "match").
InternalScale internal_scale_of(std::uint32_t factor);
RenderScale render_scale_of(std::uint32_t factor);

// The words of a value, as a child process's environment block and the
// reports carry them.
std::string record_words(const InternalScale& size);
std::string record_words(const RenderScale& scale);
std::string record_words(HudStyle style);
std::string record_words(HudScale scale);
std::string record_words(HudFilter filter);
std::string record_words(const ViewAspect& aspect);
std::string record_words(TracedLevel level);
std::string record_words(StandardLevel level);
std::string record_words(LowHighLevel level);
std::string record_words(VolumetricLevel level);
std::string record_words(WaterLevel level);
std::string record_words(EnhancedLevel level);
std::string record_words(ColorGrading grading);
std::string record_words(LightingMood mood);
std::string record_words(OnOff on);
std::string record_words(LightLevel level);
std::string record_words(DelitLevel level);
std::string record_words(RtWorld world);
std::string record_words(DrawDistance distance);
std::string record_words(MaterialMaps maps);
std::string record_words(GoreAmount gore);
std::string record_words(const SpecularStrength& specular);
std::string record_words(const TurboCues& cues);
std::string record_words(const EnhancementMask& mask);
template <class Rule>
std::string record_words(const WordSwitch<Rule>& on) {
    return on.on ? "1" : "0";
}
std::string record_words(const SpecialFxLevel& level);
template <int Lo, int Hi, int Default>
std::string record_words(const ClampedLevel<Lo, Hi, Default>& level) {
    return std::to_string(level.level);
}
std::string record_words(bool on);
std::string record_words(float value);
std::string record_words(std::uint32_t value);

// One option: its value when given (absent: the reader's own default) and
// the words it was given in.
template <class T>
struct RecordField {
    std::optional<T> value;
    std::string words;
    bool given() const { return value.has_value(); }
    // The words when given, else null (for parsers of C text).
    const char* text() const { return value.has_value() ? words.c_str() : nullptr; }
    // Gives `v`, with its words.
    void set(T v) {
        words = record_words(v);
        value = std::move(v);
    }
    // Gives `v` in the words `w`.
    void set(T v, std::string w) {
        words = std::move(w);
        value = std::move(v);
    }
};

// How a change of a field that the menu applies reaches the scene's
// renderer: rebuild, a new renderer is built with it; kept, none is (the
// running renderer takes it, its reader reads it elsewhere, or at the next
// start).
enum class FieldChange : std::uint8_t { kept, rebuild };

// X(member, variable, type, change, unset) for every bridged option, in the
// bridge's order: its member, its variable, its value's type, how a change
// reaches the scene's renderer (a FieldChange) and, for a field whose change
// builds a new renderer, the value its reader takes while it is unset ({}:
// the type's own).
#define QEL_RENDERER_RECORD_FIELDS(X)                                              \
    X(crt, "QEL_CRT", CrtLook, kept, {})                                                 \
    X(crt_preset, "QEL_CRT_PRESET", std::string, kept, {})                               \
    X(crt_source, "QEL_CRT_SOURCE", CrtSource, kept, {})                                 \
    X(crt_params, "QEL_CRT_PARAMS", CrtParameters, kept, {})                             \
    X(crt_watch, "QEL_CRT_WATCH", bool, kept, {})                                        \
    X(renderer, "QEL_RENDERER", RasterMode, kept, {})                                    \
    X(render_stats, "QEL_RENDER_STATS", RenderStats, kept, {})                           \
    X(render_exact, "QEL_RENDER_EXACT", NotZeroSwitch, kept, {})                         \
    X(render_scale, "QEL_RENDER_SCALE", RenderScale, kept, {})                           \
    X(scene_internal, "QEL_SCENE_INTERNAL", InternalScale, kept, {})                     \
    X(render_depth, "QEL_RENDER_DEPTH", std::uint32_t, kept, {})                         \
    X(hdr, "QEL_HDR", HdrOutput, kept, {})                                               \
    X(hdr_paper_white, "QEL_HDR_PAPER_WHITE", float, kept, {})                           \
    X(hdr_peak, "QEL_HDR_PEAK", float, kept, {})                                         \
    X(hdr_sdr_decode, "QEL_HDR_SDR_DECODE", SdrDecode, kept, {})                         \
    X(scene_source, "QEL_SCENE_SOURCE", NotZeroSwitch, kept, {})                         \
    X(anisotropy, "QEL_SCENE_ANISO", AnisotropyLevel, rebuild, {})                       \
    X(interpolate, "QEL_SCENE_INTERPOLATE", bool, kept, {})                              \
    X(latency, "QEL_SCENE_LATENCY", float, kept, {})                                     \
    X(rt_lighting, "QEL_SCENE_RT", TracedLevel, rebuild, {})                             \
    X(rt_gi, "QEL_SCENE_RT_GI", TracedLevel, rebuild, {})                                \
    X(path_tracing, "QEL_SCENE_PT", TracedLevel, rebuild, {})                            \
    X(rt_reflections, "QEL_SCENE_RT_REFLECTIONS", StandardLevel, rebuild, {})            \
    X(god_rays, "QEL_SCENE_GOD_RAYS", StandardLevel, rebuild, {})                        \
    X(bounce_quality, "QEL_SCENE_BOUNCE_QUALITY", BounceQuality, rebuild, {})            \
    X(bounce_depth, "QEL_SCENE_BOUNCE_DEPTH", BounceDepth, rebuild, {})                  \
    X(translucent_shadows, "QEL_SCENE_TRANSLUCENT_SHADOWS", ThreeLevels, rebuild, {})    \
    X(delit, "QEL_SCENE_DELIT", DelitLevel, rebuild, DelitLevel::automatic)              \
    X(rt_world, "QEL_SCENE_RT_WORLD", RtWorld, rebuild, RtWorld::nearby)                 \
    X(draw_distance, "QEL_SCENE_DRAW_DISTANCE", DrawDistance, rebuild, {})               \
    X(rt_volumetrics, "QEL_SCENE_RT_VOLUMETRICS", VolumetricLevel, rebuild, {})          \
    X(volumetrics, "QEL_SCENE_VOLUMETRICS", std::uint32_t, rebuild, {})                  \
    X(contact_shadows, "QEL_SCENE_CONTACT_SHADOWS", LowHighLevel, rebuild, {})           \
    X(rt_shadow_lights, "QEL_SCENE_RT_SHADOW_LIGHTS", std::uint32_t, rebuild, 4u)        \
    X(depth_of_field, "QEL_SCENE_DOF", bool, rebuild, {})                                \
    X(title_camera, "QEL_SCENE_TITLE_CAMERA", TitleCamera, kept, {})                     \
    X(particles, "QEL_SCENE_PARTICLES", ThreeLevels, rebuild, {})                        \
    X(gpu_fx, "QEL_SCENE_GPU_FX", ThreeLevels, rebuild, {})                              \
    X(smooth_arrows, "QEL_SCENE_ARROWS", bool, rebuild, true)                            \
    X(living_slimes, "QEL_SCENE_SLIME", SlimeSwitch, rebuild, SlimeSwitch{true})         \
    X(slime_generators, "QEL_SCENE_SLIME_SPAWNERS", SpawnerSwitch, rebuild, SpawnerSwitch{true}) \
    X(decals, "QEL_SCENE_DECALS", ThreeLevels, rebuild, {})                              \
    X(special_fx, "QEL_SCENE_SPECIAL_FX", SpecialFxLevel, rebuild, {})                   \
    X(special_fx_flash, "QEL_SCENE_SPFX_FLASH", EffectSwitch, rebuild, EffectSwitch{true}) \
    X(special_fx_distortion, "QEL_SCENE_SPFX_DISTORTION", EffectSwitch, rebuild, EffectSwitch{true}) \
    X(reduced_motion, "QEL_SCENE_REDUCED_MOTION", EffectSwitch, rebuild, {})             \
    X(materials, "QEL_SCENE_MATERIALS", SwitchLevel, rebuild, {})                        \
    X(pbr_textures, "QEL_SCENE_PBR_TEXTURES", ThreeLevels, rebuild, {})                  \
    X(material_maps, "QEL_SCENE_MATERIAL_MAPS", MaterialMaps, rebuild, {})               \
    X(parallax_relief, "QEL_SCENE_PARALLAX_RELIEF", LowHighLevel, rebuild, {})           \
    X(water_quality, "QEL_SCENE_WATER_QUALITY", WaterLevel, rebuild, {})                 \
    X(transparency, "QEL_SCENE_TRANSPARENCY", SwitchLevel, rebuild, {})                  \
    X(environment_lighting, "QEL_SCENE_ENVIRONMENT", ThreeLevels, rebuild, {})           \
    X(sky, "QEL_SCENE_SKY", EnhancedLevel, rebuild, {})                                  \
    X(lighting_mood, "QEL_SCENE_LIGHTING_MOOD", LightingMood, rebuild, {})               \
    X(rt_specular, "QEL_SCENE_RT_SPECULAR", SpecularStrength, rebuild, {})               \
    X(auto_exposure, "QEL_SCENE_AUTO_EXPOSURE", OnOff, rebuild, {})                      \
    X(baked_lights, "QEL_SCENE_BAKED_LIGHTS", LightLevel, rebuild, {})                   \
    X(hero_light, "QEL_SCENE_HERO_LIGHT", LightLevel, rebuild, {})                       \
    X(living_flames, "QEL_SCENE_LIVING_FLAMES", LightLevel, rebuild, {})                 \
    X(weathering, "QEL_SCENE_WEATHERING", LowHighLevel, rebuild, {})                     \
    X(living_fog, "QEL_SCENE_LIVING_FOG", StandardLevel, rebuild, {})                    \
    X(weather, "QEL_SCENE_WEATHER", StandardLevel, rebuild, {})                          \
    X(interactive_surfaces, "QEL_SCENE_INTERACTIVE_SURFACES", OnOff, rebuild, {})        \
    X(turbo_cues, "QEL_SCENE_TURBO_CUES", TurboCues, rebuild, {})                        \
    X(geometry, "QEL_SCENE_GEOMETRY", GeometryLevel, rebuild, {})                        \
    X(character_shading, "QEL_SCENE_CHARACTER_SHADING", EnhancedLevel, rebuild, {})      \
    X(pickup_models, "QEL_SCENE_PROPS", PickupSwitch, rebuild, {})                       \
    X(world_props, "QEL_SCENE_WORLD_PROPS", YesSwitch, rebuild, {})                      \
    X(color_grading, "QEL_SCENE_COLOR_GRADING", ColorGrading, rebuild, {})               \
    X(hd_textures, "QEL_HD_TEXTURES", NotZeroSwitch, kept, {})                           \
    X(hd_hud, "QEL_HD_HUD", NotZeroSwitch, kept, {})                                     \
    X(enhancements, "QEL_SCENE_ENHANCEMENTS", EnhancementMask, rebuild, {})              \
    X(gore, "QEL_SCENE_GORE", GoreAmount, rebuild, {})                                   \
    X(motion_blur, "QEL_MOTION_BLUR", LowHighLevel, kept, {})                            \
    X(msaa, "QEL_SCENE_MSAA", std::uint32_t, kept, {})                                   \
    X(upscaler, "QEL_UPSCALER", UpscalerChoice, kept, {})                                \
    X(dlss_preset, "QEL_DLSS_PRESET", DlssPreset, kept, {})                              \
    X(frame_generation, "QEL_FRAMEGEN", FrameGenChoice, kept, {})                        \
    X(low_latency, "QEL_REFLEX", Reflex, kept, {})                                       \
    X(present_sync, "QEL_PRESENT_SYNC", PresentSync, kept, {})                           \
    X(present_cap, "QEL_PRESENT_CAP", std::uint32_t, kept, {})                           \
    X(present_fit, "QEL_PRESENT_ASPECT", PresentFit, kept, {})                           \
    X(present_filter, "QEL_PRESENT_FILTER", PresentFilter, kept, {})                     \
    X(hud_style, "QEL_HUD_STYLE", HudStyle, kept, {})                                    \
    X(hud_scale, "QEL_HUD_SCALE", HudScale, kept, {})                                    \
    X(hud_filter, "QEL_HUD_FILTER", HudFilter, kept, {})                                 \
    X(aspect, "QEL_SCENE_ASPECT", ViewAspect, kept, {})                                  \
    X(cull_margin, "QEL_SCENE_CULL_MARGIN", float, kept, {})                             \
    X(wide_activation, "QEL_WIDE_ACTIVATION", NotZeroSwitch, kept, {})                  

struct RendererRecord {
#define QEL_RECORD_MEMBER(member, variable, type, change, unset) RecordField<type> member;
    QEL_RENDERER_RECORD_FIELDS(QEL_RECORD_MEMBER)
#undef QEL_RECORD_MEMBER
};

// The value `words` give a field of type T, read as the field reads the
// words it is given (any words: a word it does not know reads as the
// type's fallback).
template <class T>
T record_value_of(const std::string& words);
// The value `words` name exactly: one of the level's own words, or a whole
// number within a count's or a level's range; none for any other words.
// The settings' choices reach the record through it, so that a word the
// record does not know is an error, not a silent "off".
template <class T>
std::optional<T> record_value_named(const std::string& words);

// The variable names of the record's fields, in order.
const std::vector<std::string>& renderer_record_names();
// True when `name` is the variable of a record field.
bool is_renderer_record_name(const char* name);

// `record` with `pairs` laid over it: a pair of a record variable sets that
// field from its words; an empty value leaves the field unset; other names
// are ignored.
RendererRecord renderer_record_with(RendererRecord record, const std::vector<std::pair<std::string, std::string>>& pairs);

// The record of the options `lookup` gives by name (null: unset).
RendererRecord renderer_record_from(const std::function<const char*(const char*)>& lookup);

// `base` with every field `over` gives laid over it.
RendererRecord renderer_record_over(RendererRecord base, const RendererRecord& over);

// The words of the field of `name` (null when unset or no field has the name).
const std::string* renderer_record_words(const RendererRecord& record, const std::string& name);

// The given fields as (name, words) pairs in field order (for a child
// process's own environment block, and for reports).
std::vector<std::pair<std::string, std::string>> renderer_record_pairs(const RendererRecord& record);

}  // namespace qel
