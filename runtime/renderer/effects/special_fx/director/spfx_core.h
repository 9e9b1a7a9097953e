// The effect director. Driven once per rendered scene frame by the renderer's
// effect scan: `begin` with the view and the four heroes, `add` for every
// classified textured draw, `finish`, which merges the draws into at most 256
// tracked, owned and culled emitters, fires hero triggers, gives each emitter
// its recipe, keeps brightness and load within budget, builds the lights and
// screen accents and publishes one SpfxFrame for the layers. Single-threaded:
// every call runs on the renderer's recording thread; no locks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"
#include "runtime/renderer/effects/special_fx/frame/hash_containers.h"
#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/recipe_book.h"
#include "runtime/renderer/effects/special_fx/director/spfx_switches.h"

namespace qel::spfx {

// Seconds on a steady clock; only the profile timings read it.
using StageClock = std::function<double()>;

class SpfxCore {
public:
    // Classification of every draw of one model, filled on first use.
    struct ModelClasses {
        bool ready = false;
        bool named = false;
        std::vector<ClassResult> classes;
        std::vector<std::uint8_t> done;
        std::vector<std::string> names;
        std::string dir;
    };

    struct Track {
        float first_seen = 0.0f;
        float scale = 0.0f;  // smoothed load scale
        float peak = 0.0f;   // decaying peak intensity
        std::uint64_t last_frame = 0;
        std::uint32_t frames = 0;
        std::uint32_t history_count = 0;
        float history[kMaxHistory][3] = {};
        float history_time[kMaxHistory] = {};
    };

    struct Pickup {
        std::uint64_t id = 0;
        float pos[3] = {};
    };

    struct HeroWatch {
        std::uint8_t valid = 0;
        std::uint8_t steady = 0;
        float velocity[2] = {};
        std::uint32_t action = 0;
        float rage = 0.0f;
        std::uint32_t power = 0;
        std::uint32_t weapon = 0;
        std::uint32_t state = 0;
        std::uint32_t powers[kPowerSlots] = {};
        float health = 0.0f;
        float hit = 0.0f;
        std::int32_t counter = 0;
        std::int32_t potions = 0;
        float centre[3] = {};
    };

    // An effect a trigger rule made.
    struct Virtual {
        std::uint64_t id = 0;
        std::uint16_t rule = 0;
        std::int8_t hero = -1;
        std::int8_t target = -1;
        float start = 0.0f;
        float life = 0.0f;
        float refresh = 0.0f;
        std::uint8_t sustain = 0;
        float pos[3] = {};
    };

    struct Flash {
        float start = 0.0f;
        float duration = 0.0f;
        float strength = 0.0f;
        float kick = 0.0f;
        float rgb[3] = {};
        float centre[2] = {};
    };

    struct StageTimes {
        double trig = 0, emit = 0, recipes = 0, moves = 0, scaler = 0, lights = 0, gc = 0;
    };

    struct Settings {
        std::uint8_t high = 0;
        std::uint8_t flash = 1;
        std::uint8_t distortion = 1;
        std::int32_t log_level = 0;
        std::uint32_t layer_mask = 0xFFFFFFFFu;
        float unit_override = 0.0f;     // 0: none
        float forced_pressure = -1.0f;  // -1: none
        bool profiling = false;
        bool tune_reload = false;
    };

    // `clock` times the stages; the steady clock when empty.
    explicit SpfxCore(StageClock clock = {});
    SpfxCore(const SpfxCore&) = delete;
    SpfxCore& operator=(const SpfxCore&) = delete;

    // Stores the options and the director's switches (the process's when
    // not given, read at the call).
    void configure(std::uint8_t high, bool flash, bool distortion,
                   const SpfxSwitches& switches = read_spfx_switches());
    void begin(const SpfxView& view, const SpfxHero* heroes, std::uint64_t frame);
    // False when the draw was dropped because 256 emitters exist.
    bool add(const DrawInput& draw, const ClassResult& cls);
    // The classification of draw `index` of a model, or null for a draw that
    // is no effect draw.
    const ClassResult* entry_of(ModelClasses& m, std::uint64_t index);
    void finish();
    // Forgets everything learned about the current level; the map, the book,
    // the settings and the frame stay.
    void flush();

    // The emissive boost of a draw of the last finished frame; true when it
    // belongs to an emitter that should glow.
    bool gain_of(std::uint32_t node, std::uint32_t piece, std::uint8_t src, float& gain, float& threshold,
                 float& length) const;
    // The emitter's matched and clamped recipe.
    [[nodiscard]] SpfxRecipe recipe_for(const SpfxEmitter& e);
    // The grouping key of lights, accents and moves.
    [[nodiscard]] std::uint64_t light_group(const SpfxEmitter& e) const;

    // Chooses the tune folder and loads it whole (the cache is cleared first);
    // the number of recipes.
    std::size_t load_tunes(const std::filesystem::path& folder);
    void clear_recipe_cache() { recipe_cache_.clear(); }

    EffectMap& effect_map() { return map_; }
    const EffectMap& effect_map() const { return map_; }
    RecipeBook& recipe_book() { return book_; }
    const SpfxFrame& frame() const { return *frame_; }
    SpfxFrame& frame() { return *frame_; }
    const SpfxView& view() const { return view_; }
    const Settings& settings() const { return settings_; }

    // Written by the renderer before each scan.
    void set_pressure(float p) { pressure_ = p; }
    float forced_pressure() const { return settings_.forced_pressure; }
    void set_scan_ms(double ms) { scan_ms_ = ms; }
    // Written by the renderer after each `finish`: whether the heroes are on
    // show and the hero the camera follows (255: none).
    void set_focus(bool heroes_shown, std::uint8_t hero) {
        heroes_shown_ = heroes_shown;
        focus_hero_ = heroes_shown ? hero : 255;
    }
    bool heroes_shown() const { return heroes_shown_; }
    std::uint8_t focus_hero() const { return focus_hero_; }
    const StageTimes& stage_times() const { return stages_; }
    double total_ms() const { return total_ms_; }
    double sum_ms() const { return sum_ms_; }
    std::uint64_t finished_frames() const { return finished_; }
    std::uint32_t draws_offered() const { return offered_; }

    // The scan's classification caches (two pairs) and its last-model memory.
    std::unordered_map<std::uint32_t, ModelClasses>& model_cache(int pair) { return model_cache_[pair & 1]; }
    std::unordered_map<std::uint32_t, std::uint32_t>& scan_cache(int pair) { return scan_cache_[pair & 1]; }
    std::uint32_t last_model_key[2] = {};
    ModelClasses* last_model[2] = {};

    // Cross-frame state, read by tests and the logs.
    const std::unordered_map<std::uint64_t, Track>& tracks() const { return tracks_; }
    const std::vector<Virtual>& virtuals() const { return virtuals_; }
    const std::vector<Flash>& flashes() const { return flashes_; }
    float emissive_threshold(std::uint32_t i) const { return threshold_[i]; }
    float emissive_lift(std::uint32_t i) const { return lift_[i]; }
    float crowd_factor(std::uint32_t i) const { return crowd_[i]; }
    float light_multiplier(std::uint32_t i) const { return light_mult_[i]; }
    std::uint16_t move_of(std::uint32_t i) const { return move_[i]; }
    float light_scale(std::uint32_t w) const { return light_scale_[weight_class_of(w)]; }

    // Where the director's diagnostic lines go (standard error by default).
    void set_log_stream(std::FILE* f) { log_ = f; }
    // The colour-log stream; the process-wide one when never set.
    void set_color_log(std::FILE* f) {
        color_log_ = f;
        color_log_set_ = true;
    }
    void color_log(std::FILE* f) const;
    void log_frame() const;
    // The load report printed after the frame line while under pressure.
    void log_adaptive() const;

private:
    static std::uint32_t weight_class_of(std::uint32_t w) { return w > 4 ? 4 : w; }
    double now_ms() const;
    void mark(double& stage);
    void reset_cross_frame();

    void hero_weights();
    void update_triggers();
    // The steps of update_triggers.
    struct HeroMotion;
    void collect_pickups();
    void watch_hero(std::uint32_t seat);
    bool rule_fires(const TriggerRule& r, const SpfxHero& h, const HeroWatch& w, const HeroMotion& m);
    void fire_rule(std::size_t ri, std::uint32_t seat);
    void add_virtuals();
    void emitter_pass();
    bool cull(SpfxEmitter& e);
    void choose_owner(std::uint32_t i, SpfxEmitter& e);
    void apply_owner(std::uint32_t i, SpfxEmitter& e);
    void track(SpfxEmitter& e, Track*& out);
    void crowd_factors();
    void match_recipes();
    void group_moves(std::uint32_t n);
    void normalise(std::uint32_t n);
    // The steps of normalise over the pass's moves and screen quantities.
    struct Normalising;
    void estimate_pieces(Normalising& w, std::uint32_t n);
    void move_gains(Normalising& w, std::uint32_t n);
    void apply_move_gains(Normalising& w, std::uint32_t n);
    void log_floors(const Normalising& w, std::uint32_t n) const;
    float decal_estimate(const Normalising& w, std::uint32_t i, float size) const;
    void volley();
    void budget();
    void build_lights();
    // The steps of build_lights over the frame's light groups.
    struct LightGroups;
    void group_emitter_lights(LightGroups& groups);
    void add_hero_rims(LightGroups& groups);
    void emit_lights(const LightGroups& groups);
    void mark_shadow_casters();
    void build_accents();
    void collect_tracks();

    StageClock clock_;
    Settings settings_;
    EffectMap map_;
    RecipeBook book_;
    std::unordered_map<std::uint64_t, const RecipeEntry*> recipe_cache_;
    std::unique_ptr<SpfxFrame> frame_;
    SpfxView view_;
    std::unique_ptr<SpfxRecipe[]> recipes_;

    // Side data per emitter while the frame is built.
    std::uint64_t merge_key_[kMaxEmitters] = {};
    std::int8_t slot_hint_[kMaxEmitters] = {};
    ActionSet actions_[kMaxEmitters];
    std::uint8_t class_flags_[kMaxEmitters] = {};
    std::uint8_t context_[kMaxEmitters] = {};
    std::uint8_t context_tier_[kMaxEmitters] = {};
    std::uint8_t context_part_[kMaxEmitters] = {};
    std::uint8_t alt_count_[kMaxEmitters] = {};
    std::uint16_t alts_[kMaxEmitters][kMaxAlternatives] = {};
    std::int8_t preset_owner_[kMaxEmitters] = {};
    std::uint16_t remap_[kMaxEmitters] = {};

    // Results per final emitter index.
    Track* track_of_[kMaxEmitters] = {};
    float crowd_[kMaxEmitters] = {};
    float threshold_[kMaxEmitters] = {};
    float lift_[kMaxEmitters] = {};
    float light_mult_[kMaxEmitters] = {};
    std::uint16_t move_[kMaxEmitters] = {};
    std::uint8_t decal_flag_[kMaxEmitters] = {};
    float decal_size_[kMaxEmitters] = {};
    float art_colour_[kMaxEmitters][3] = {};
    float est_emissive_[kMaxEmitters] = {};
    float est_particles_[kMaxEmitters] = {};
    float est_light_[kMaxEmitters] = {};
    float est_decals_[kMaxEmitters] = {};

    std::unordered_map<std::uint64_t, Track> tracks_;
    SpfxFrameMap frame_map_;
    std::unordered_map<std::uint32_t, ModelClasses> model_cache_[2];
    std::unordered_map<std::uint32_t, std::uint32_t> scan_cache_[2];

    // Trigger state.
    std::vector<Pickup> items_now_;
    std::vector<Pickup> items_before_;
    HeroWatch watch_[kHeroCount];
    float fire_time_[kMaxTriggerRules][kHeroCount] = {};
    float item_pos_[3] = {};
    std::vector<Virtual> virtuals_;

    // Accent state.
    std::vector<Flash> flashes_;
    struct AccentMemory {
        float time = 0.0f;
        std::uint8_t weight = 0;
    };
    std::unordered_map<std::uint64_t, AccentMemory> accent_memory_;

    float light_scale_[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    std::uint32_t offered_ = 0;
    float last_time_ = -1e9f;
    float pressure_ = 0.0f;
    StageTimes stages_;
    double scan_ms_ = 0.0;
    bool heroes_shown_ = false;
    std::uint8_t focus_hero_ = 255;
    double total_ms_ = 0.0;
    double sum_ms_ = 0.0;
    std::uint64_t finished_ = 0;
    double stage_mark_ = 0.0;
    double begin_ms_ = 0.0;

    std::FILE* log_ = stderr;
    std::FILE* color_log_ = nullptr;
    bool color_log_set_ = false;
};

// The process-wide colour-log stream, chosen once from the process's
// switches; null when there is none.
std::FILE* spfx_color_log();
// The choice itself: the named file when the output guard allows it and it
// opens (a refusal prints one line to `err`), else standard error at log
// level 4 and above, else none.
std::FILE* open_color_log(const SpfxSwitches& switches, std::FILE* err);

}  // namespace qel::spfx
