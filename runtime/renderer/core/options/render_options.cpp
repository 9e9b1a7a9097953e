// Resolving the renderer's options against its renderer record, the
// diagnostic switches of its environment and the test hooks.
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"
#include "runtime/renderer/lighting/rt_world.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/platform/process/test_hooks.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qel::scene_render {

namespace {

// A record level as a number: the option's own level when it gives one
// (capped at `top`), else the record's, else `unset`.
template <class E>
int record_level(int option, const RecordField<E>& field, int top, int unset = 0) {
    // With top 2, an option of 3 gives 2, and an option of -1 with a record level of 1 gives 1.
    // `unset` is returned as it is, without the cap.
    if (option >= 0) return std::min(option, top);
    return field.value ? std::min(int(*field.value), top) : unset;
}

// Fills an option field of -1 from the record's level, when it gives one.
template <class E>
void fill_level(std::int32_t& option, const RecordField<E>& field) {
    // Unlike record_level this applies no upper limit, and an option that is already zero or more
    // wins over the record.
    if (option < 0 && field.value) option = std::int32_t(*field.value);
}

}  // namespace

// A renderer name missing from the record yields null; it does not fall back to the process's
// option words, which serve the other names only.
Environment record_options(std::shared_ptr<const RendererRecord> record) {
    // The lookup holds the record, so the words it hands out stay valid.
    return [record = std::move(record)](const char* name) -> const char* {
        if (!is_renderer_record_name(name)) return ::qel::option_words(name);
        const std::string* words = record ? renderer_record_words(*record, name) : nullptr;
        return words ? words->c_str() : nullptr;
    };
}

// Splits the names as record_options does, but takes the renderer's own from the start values, so
// no record has to exist yet.
Environment start_options() {
    return [](const char* name) -> const char* {
        return is_renderer_record_name(name) ? ::qel::start_value(name) : ::qel::option_words(name);
    };
}

// Works on a copy of the options, so the caller's stay as they were; both the copy and the
// separate level fields carry results. For most levels the option comes first, then the record,
// then a default, while exact565 overrides many of them. Several overrides come after the level
// was filled and must stay there to win.
ResolvedOptions resolve_options(const RenderOptions& options, const RendererRecord& rec, const Environment& env) {
    ResolvedOptions r;
    // Assigning through the base reference replaces just the switches part of the result. It comes
    // first so that the assignments below have the last word.
    static_cast<RenderSwitches&>(r) = RenderSwitches::read(env);
    r.options = options;
    RenderOptions& o = r.options;
    const bool exact = o.exact565 != 0;

    const TestHooks& hooks = test_hooks();
    r.lightning_test = hooks.lightning_test;
    // A test step of 0.2 becomes 0.05, and a negative one becomes 0.
    r.fx_test_dt = std::clamp(hooks.fx_test_step, 0.0, 0.05);
    if (hooks.slime_test) {
        std::copy(hooks.slime_test->begin(), hooks.slime_test->end(), r.slime_test);
        r.slime_test_given = true;
    }

    r.character_shading =
        exact ? 0 : record_level(o.character_shading, rec.character_shading, 2);

    // Any nonzero option counts as on, so 5 gives 1. With neither an option nor a record value the
    // slimes are on, unlike the levels that default to 0.
    if (exact) r.slime = 0;
    else if (o.slime >= 0) r.slime = o.slime != 0 ? 1 : 0;
    else if (rec.living_slimes.value) r.slime = rec.living_slimes.value->on ? 1 : 0;
    else r.slime = 1;

    if (exact) o.samples = 1;

    if (exact) {
        r.smooth_arrows = false;
    } else {
        // True only when the record holds an explicit false; an empty value does not compare equal
        // and leaves the switch alone.
        if (rec.smooth_arrows.value == false) r.smooth_arrows = false;
        r.relief = record_level(o.parallax_relief, rec.parallax_relief, 2);
        r.water = record_level(o.water_quality, rec.water_quality, 3);
        // Any water level above zero forces a single sample, even when the options asked for more.
        if (r.water > 0) o.samples = 1;
        r.weathering = record_level(o.weathering, rec.weathering, 2);
        r.weather = record_level(o.weather, rec.weather, 2);
        r.interactive_surfaces = record_level(o.interactive_surfaces, rec.interactive_surfaces, 1);
    }

    // The ray-traced levels.
    r.rt_level = o.rt_level >= 0 ? o.rt_level : record_level(-1, rec.rt_lighting, 4);
    // The record may give up to 4, but the result stops at 3 whichever source it came from.
    r.rt_gi_level = std::min(o.rt_gi_level >= 0 ? o.rt_gi_level : record_level(-1, rec.rt_gi, 4), 3);
    r.pt_level = record_level(o.pt_level, rec.path_tracing, 4);

    // The record's levels for the fields of -1 (unset: 0).
    if (o.rt_reflections == -1) o.rt_reflections = record_level(-1, rec.rt_reflections, 2);
    if (exact) o.rt_reflections = 0;
    if (r.pt_adapt) o.pt_adapt = *r.pt_adapt ? 1 : 0;
    if (o.rt_volumetrics == -1) {
        if (rec.rt_volumetrics.given())
            o.rt_volumetrics = record_level(-1, rec.rt_volumetrics, 3);
        else if (rec.volumetrics.given()) {
            // Used only when the record lacks the ray-traced value: 0 stays 0, 1 stays 1, and 2 or
            // more becomes 3.
            const std::uint32_t n = *rec.volumetrics.value;
            o.rt_volumetrics = n < 1 ? 0 : n == 1 ? 1 : 3;
        } else {
            o.rt_volumetrics = 0;
        }
    }
    if (o.contact_shadows == -1) o.contact_shadows = record_level(-1, rec.contact_shadows, 2);
    if (o.living_fog == -1) o.living_fog = record_level(-1, rec.living_fog, 2);
    if (o.god_rays == -1) o.god_rays = record_level(-1, rec.god_rays, 2);
    if (exact) o.god_rays = 0;

    // The levels the plugs read from their option fields.
    fill_level(o.sky, rec.sky);
    fill_level(o.auto_exposure, rec.auto_exposure);
    fill_level(o.delit, rec.delit);
    fill_level(o.material_maps, rec.material_maps);
    fill_level(o.lighting_mood, rec.lighting_mood);
    fill_level(o.baked_lights, rec.baked_lights);
    fill_level(o.hero_light, rec.hero_light);
    fill_level(o.living_flames, rec.living_flames);

    r.turbo_cues = exact ? 0u : rec.turbo_cues.value.value_or(TurboCues{}).players;

    int lights = o.rt_shadow_lights;
    // The cap is applied while the value is still unsigned, so a huge record number cannot turn
    // negative in the conversion. The clamp that follows also covers the option: 0 becomes 1 and
    // 40 becomes 16.
    if (lights == -1) lights = int(std::min<std::uint32_t>(rec.rt_shadow_lights.value.value_or(4), 16));
    r.rt_shadow_lights = std::clamp(lights, 1, 16);

    // Has to follow the three assignments above, which do not look at exact565 themselves.
    if (exact) r.rt_level = r.rt_gi_level = r.pt_level = 0;

    if (exact) r.draw_distance = 0;
    else if (o.draw_distance >= 0) r.draw_distance = int(std::min<std::uint32_t>(std::uint32_t(o.draw_distance), 2));
    else r.draw_distance = record_level(-1, rec.draw_distance, 2);

    r.rt_world = rt_world_mode(o.rt_world, rec);
    // Zero or a negative radius both end up as 0.
    r.rt_world_radius = o.rt_world_radius > 0.0f ? o.rt_world_radius : 0.0f;
    if (r.rt_world == 2) {
        r.rt_world_budgets[0] = 4096;
        r.rt_world_budgets[1] = 6000;
    }

    // The special effects' own reading of their options (the record's level, the effects switch).
    {
        const spfx::SpfxOptionFields fields{o.special_fx, o.spfx_flash, o.spfx_distortion, o.reduced_motion};
        r.special_fx = spfx::spfx_resolve_options(fields, o.effects != 0, exact, rec).level;
    }
    r.color_grading = exact ? 0 : record_level(o.color_grading, rec.color_grading, 2);

    // An aspect of 16:9 gives a width of about 682.67 and a side margin of 85.33; 4:3 gives 512
    // and no margin. A narrower picture makes the margin negative, so users of it must test for
    // values of zero or less.
    r.game_width = o.aspect * 512.0f / 1.3333334f;
    r.side_margin = (r.game_width - 512.0f) * 0.5f;
    return r;
}

}  // namespace qel::scene_render
