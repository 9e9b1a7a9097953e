// Resolving the renderer's options against its renderer record and the
// diagnostic switches of its environment.
#include "runtime/renderer/core/render_options.h"
#include "runtime/renderer/driver/draw_distance.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"
#include "runtime/renderer/effects/remade_game_effects/hud/turbo_shimmer.h"
#include "runtime/rt/params.h"
#include "runtime/platform/options/published_record.h"
#include "runtime/platform/process/option_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::scene_render {

namespace {

// Only presence counts for these switches, so a variable set to "0" or to nothing still turns its
// switch on.
bool set(const char* text) { return text != nullptr; }
bool given(const char* text) { return text != nullptr && text[0] != '\0'; }
bool is(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

// The whole-text words of a string-parsed level.
int word_level(const char* text, std::initializer_list<std::pair<const char*, int>> words) {
    // The match is exact and case-sensitive. A null text matches no word, so it ends at 0 like an
    // unknown one.
    for (const auto& [word, level] : words)
        if (is(text, word)) return level;
    return 0;
}

// A level given as a decimal number, capped at `top`; anything else 0.
// (The ray-traced world's mode reads the same numbers.)
int number_level(const char* text, int top) {
    if (!given(text)) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text has to be a non-negative number: "2x", "-1" and "on" all give 0.
    if (end == text || *end != '\0' || v < 0) return 0;
    // The cap is applied while the value is still a long, so a huge number becomes `top` instead
    // of wrapping when it is narrowed to int.
    return int(std::min<long>(v, top));
}

}  // namespace

Environment published_options() {
    return [](const char* name) -> const char* {
        // A name that belongs to the renderer record is answered from the record alone; without
        // words there the result is null, with no second look at the option words.
        if (!is_renderer_record_name(name)) return ::qel::option_words(name);
        // Every published record is kept, so its words stay valid.
        const std::string* words = renderer_record_words(*renderer_record(), name);
        return words ? words->c_str() : nullptr;
    };
}

// A level of 0 or more wins over the text and is capped at the last word; a negative one leaves
// the choice to the text. With {"off", "enhanced", "ultra"}, level 7 gives 2, and level -1 with
// "enhanced" gives 1.
int choice_level(int level, const char* text, const std::vector<std::string>& words) {
    const int n = int(words.size());
    if (level >= 0) return std::min(level, n - 1);
    if (!given(text)) return 0;
    for (int i = 0; i < n; ++i)
        if (words[std::size_t(i)] == text) return i;
    // A lone digit is accepted as the level itself, capped like an explicit one: with three words
    // "9" gives 2, while "10" has two characters and falls through to 0.
    if (text[0] >= '0' && text[0] <= '9' && text[1] == '\0') return std::min(text[0] - '0', n - 1);
    return 0;
}

int weathering_level(const char* text) {
    // "on" means the high level here, whereas in weather_level it means the standard one, so the
    // two word tables are not interchangeable.
    return word_level(text, {{"low", 1}, {"1", 1}, {"high", 2}, {"on", 2}, {"2", 2}});
}

int weather_level(const char* text) {
    return word_level(text, {{"standard", 1}, {"on", 1}, {"1", 1}, {"high", 2}, {"2", 2}});
}

// Reads "word,value,count", where the parts after the word are optional: "hit,0.5,3" gives
// animation 4, value 0.5 and count 3. An unknown word leaves the default animation, but the
// numbers after it are still read.
SlimeAnimation parse_slime_animation(const char* text) {
    SlimeAnimation out;
    if (!given(text)) return out;
    static const char* const kWords[] = {"idle", "crawl", "startstop", "turn", "hit", "lunge", "emerge", "death"};
    const char* comma = std::strchr(text, ',');
    const std::string word(text, comma ? std::size_t(comma - text) : std::strlen(text));
    for (int i = 0; i < 8; ++i)
        if (word == kWords[i]) out.animation = i;
    if (comma != nullptr) {
        double value = 0.0;
        int count = 0;
        // The result is the number of fields converted, or negative when nothing follows the
        // comma; in that case neither branch below changes the defaults.
        const int read = std::sscanf(comma + 1, "%lf,%d", &value, &count);
        if (read >= 1) {
            out.value = value;
            out.value_given = true;
        }
        if (read == 2 && count > 0) out.count = count;
    }
    return out;
}

ResolvedOptions resolve_options(const RenderOptions& options, const RendererRecord& rec, const Environment& env) {
    ResolvedOptions r;
    r.options = options;
    // `o` refers to the copy inside the result, so the adjustments below reach the renderer
    // through r.options while the caller's options stay untouched.
    RenderOptions& o = r.options;
    const bool exact = o.exact565 != 0;

    // Diagnostic switches of the first group.
    if (const char* v = env("QEL_SCENE_DUMP_TEXTURES")) r.dump_textures = v;
    r.soft_debug = set(env("QEL_SCENE_SOFT_DEBUG"));
    r.render_debug = set(env("QEL_SCENE_RENDER_DEBUG"));
    if (const char* v = env("QEL_SCENE_AUDIT")) r.audit_path = v;
    r.rt_churn = set(env("QEL_SCENE_RT_CHURN"));
    r.rt_debug = set(env("QEL_SCENE_RT_DEBUG"));
    r.lightning_test = set(env("QEL_SCENE_WEATHER_LIGHTNING_TEST"));
    r.blit_trace = set(env("QEL_BLIT_TRACE"));

    r.character_shading =
        exact ? 0 : choice_level(o.character_shading, rec.character_shading.text(), {"off", "enhanced", "ultra"});
    r.character_log = set(env("QEL_SCENE_CHARACTER_LOG"));

    // The order of precedence is exact mode, the explicit option, the record's text, then on. A
    // text that is present but not recognised gives off, not the default.
    if (exact) r.slime = 0;
    else if (o.slime >= 0) r.slime = o.slime != 0 ? 1 : 0;
    else if (const char* v = rec.living_slimes.text()) r.slime = choice_level(-1, v, {"off", "on"});
    else r.slime = 1;
    r.slime_log = set(env("QEL_SCENE_SLIME_LOG"));
    if (const char* v = env("QEL_SCENE_FX_TEST_DT")) r.fx_test_dt = std::clamp(std::atof(v), 0.0, 0.05);
    if (const char* v = env("QEL_SCENE_SLIME_DEATH")) r.slime_death = std::atof(v);
    r.slime_animation = parse_slime_animation(env("QEL_SCENE_SLIME_ANIM"));
    r.slime_glow_fill = set(env("QEL_SCENE_SLIME_GLOW_FILL"));
    // The flag needs all three numbers. With fewer, those already read are stored but the flag
    // stays false, so readers must check it first.
    if (const char* v = env("QEL_SCENE_SLIME_TEST"))
        r.slime_test_given = std::sscanf(v, "%f,%f,%f", &r.slime_test[0], &r.slime_test[1], &r.slime_test[2]) == 3;
    if (const char* v = env("QEL_SCENE_FLUID_LOG")) r.fluid_log = v;

    if (exact) o.samples = 1;
    // An unset or empty variable keeps the default. Any text atoi reads as 0 switches this off,
    // which includes words such as "off".
    if (const char* v = env("QEL_SCENE_KEYMORPH"); given(v) && std::atoi(v) == 0) r.keymorph = false;

    if (exact) {
        r.smooth_arrows = false;
    } else {
        if (rec.smooth_arrows.value == false) r.smooth_arrows = false;
        r.relief = choice_level(o.parallax_relief, rec.parallax_relief.text(), {"off", "low", "high"});
        r.water = choice_level(o.water_quality, rec.water_quality.text(), {"off", "standard", "enhanced", "ultra"});
        // An active water level overrides the requested sample count, so this has to come after
        // r.water is resolved.
        if (r.water > 0) o.samples = 1;
        r.weathering = o.weathering >= 0 ? std::min(o.weathering, 2) : weathering_level(rec.weathering.text());
        r.weather = o.weather >= 0 ? std::min(o.weather, 2) : weather_level(rec.weather.text());
        r.interactive_surfaces =
            choice_level(o.interactive_surfaces, rec.interactive_surfaces.text(), {"off", "on"});
    }

    // The ray-traced lighting's own parsers: the settings write words
    // ("low" .. "ultra") as well as digits.
    r.rt_level = o.rt_level >= 0 ? o.rt_level : rt::parse_level(rec.rt_lighting.text());
    // The cap of 3 covers both sources, the explicit option and the parsed record text.
    r.rt_gi_level = std::min(o.rt_gi_level >= 0 ? o.rt_gi_level : rt::parse_level(rec.rt_gi.text()), 3);
    r.pt_level = o.pt_level >= 0 ? int(std::min<std::uint32_t>(std::uint32_t(o.pt_level), 4))
                                 : rt::parse_pt_level(rec.path_tracing.text());

    // The string-parsed levels: a field of -1 is first 0, then the
    // variable may raise it.
    if (o.rt_reflections == -1)
        o.rt_reflections = word_level(rec.rt_reflections.text(), {{"1", 1}, {"on", 1}, {"standard", 1},
                                                                        {"2", 2}, {"high", 2}});
    // This comes after the record's words are read, since they could otherwise raise the level
    // again in exact mode.
    if (exact) o.rt_reflections = 0;
    if (const char* v = env("QEL_SCENE_PT_ADAPT")) o.pt_adapt = std::atoi(v) != 0 ? 1 : 0;
    // Text in rt_volumetrics decides alone, even when unknown (0); the volumetrics number is
    // consulted only when that text is null.
    if (o.rt_volumetrics == -1) {
        if (const char* v = rec.rt_volumetrics.text())
            o.rt_volumetrics = word_level(v, {{"1", 1}, {"2", 2}, {"3", 3}, {"low", 1}, {"medium", 2}, {"high", 3}});
        else if (rec.volumetrics.given()) {
            const std::uint32_t n = *rec.volumetrics.value;
            // Level 2 cannot come from this number: 0 gives 0, 1 gives 1, and 2 or more gives 3.
            o.rt_volumetrics = n < 1 ? 0 : n == 1 ? 1 : 3;
        } else {
            o.rt_volumetrics = 0;
        }
    }
    if (o.contact_shadows == -1)
        o.contact_shadows = word_level(rec.contact_shadows.text(), {{"1", 1}, {"low", 1}, {"2", 2}, {"high", 2}});
    if (o.living_fog == -1)
        o.living_fog = word_level(rec.living_fog.text(), {{"1", 1}, {"standard", 1}, {"2", 2}, {"high", 2}});
    if (o.god_rays == -1)
        o.god_rays = word_level(rec.god_rays.text(), {{"1", 1}, {"on", 1}, {"standard", 1}, {"2", 2}, {"high", 2}});
    if (exact) o.god_rays = 0;

    r.turbo_cues = effects::turbo_cue_mask(rec.turbo_cues.text(), exact);

    int lights = o.rt_shadow_lights;
    // Without a recorded value the count is 4. The cap is applied before the cast, so a large
    // unsigned value cannot turn negative.
    if (lights == -1) lights = int(std::min<std::uint32_t>(rec.rt_shadow_lights.value.value_or(4), 16));
    // Explicit counts are bounded here too: 0 becomes 1 and 40 becomes 16.
    r.rt_shadow_lights = std::clamp(lights, 1, 16);

    if (exact) r.rt_level = r.rt_gi_level = r.pt_level = 0;

    if (exact) r.draw_distance = 0;
    else if (o.draw_distance >= 0) r.draw_distance = int(std::min<std::uint32_t>(std::uint32_t(o.draw_distance), 2));
    else if (const char* v = rec.draw_distance.text())
        r.draw_distance = std::max(0, int(draw_distance_parse(v)));

    if (o.rt_world >= 0) {
        r.rt_world = int(std::min<std::uint32_t>(std::uint32_t(o.rt_world), 2));
    } else {
        const char* v = rec.rt_world.text();
        // A missing text means mode 1, but a text that is no plain number means 0; "7" is capped
        // to 2.
        r.rt_world = v != nullptr ? number_level(v, 2) : 1;
    }
    // Zero, negative and NaN radii all end up as 0, because each fails the comparison.
    r.rt_world_radius = o.rt_world_radius > 0.0f ? o.rt_world_radius : 0.0f;
    // Only mode 2 replaces the budgets; the other modes keep the defaults of ResolvedOptions.
    if (r.rt_world == 2) {
        r.rt_world_budgets[0] = 4096;
        r.rt_world_budgets[1] = 6000;
    }

    // The special effects' own reading of their options (the level's words, the effects switch).
    {
        const spfx::SpfxOptionFields fields{o.special_fx, o.spfx_flash, o.spfx_distortion, o.reduced_motion};
        r.special_fx = spfx::spfx_resolve_options(fields, o.effects != 0, exact, env).level;
    }
    r.color_grading = exact ? 0 : choice_level(o.color_grading, rec.color_grading.text(), {"off", "subtle", "gothic"});
    if (const char* v = env("QEL_SCENE_SOFT_SHAFTS")) r.soft_shafts_allowed = std::atoi(v) != 0;
    r.prep_split = set(env("QEL_SCENE_PREP_SPLIT"));

    // The height stays fixed and the width follows the aspect: 4:3 gives 512 units and no margin,
    // 16:9 about 682.7 units and a margin of about 85.3 on each side.
    r.game_width = o.aspect * 512.0f / 1.3333334f;
    r.side_margin = (r.game_width - 512.0f) * 0.5f;
    return r;
}

}  // namespace qel::scene_render
