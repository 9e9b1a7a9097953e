// The smoke of the living fog: fog events, deaths, gore bursts and the
// heroes' movements become short-lived smoke puffs, blast rings and one
// lightning-like flash, written into the frame's fog parameters. State
// carries from frame to frame on the frame clock (seconds); a stale frame
// (reset, time going back, or a gap over 0.5 s) clears it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/atmosphere/fog_inputs.h"
#include "runtime/renderer/atmosphere/fog_source_list.h"
#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

// The wind travel W(t): the integral of the gust factor
// 1 + 0.16 sin(0.37 t) + 0.09 sin(0.83 t + 1.7).
double wind_travel(double t);

// The flash envelope at age d: a strike and one flicker, 0 outside 0..0.4 s.
float flash_envelope(float d);

// QEL_SCENE_FOG_EVENTS_LOG, read once (0 when unset).
int fog_events_log();

// The options the smoke reads; by default from the process environment.
struct FogSmokeOptions {
    std::uint32_t effects = fog_effects();
    std::uint32_t events = fog_events();
    int log_level = fog_events_log();
    bool sources_log = false;
    static FogSmokeOptions from_environment();
};

class FogSmoke {
public:
    struct Puff {
        float pos[3] = {};
        float radius = 0;
        double birth = 0;
        double drift0 = 0;
        float life = 0, size_scale = 0, radius_min = 0, radius_max = 0, grow = 0, lift = 0, rise = 0;
        float density = 0, drift = 0, fade_in = 0, fade_out = 0;
        std::uint32_t look = 0;
        float gap = 0;
        FogSourceKind kind = FogSourceKind::None;
        float color[3] = {};
        std::uint8_t has_color = 0;
        float spread[2] = {};
    };
    struct Blast {
        float pos[3] = {};
        float radius = 0, strength = 0;
        double birth = 0;
        float life = 0;
    };
    struct Track {
        float pos[3] = {}, first_pos[3] = {};
        float size = 0;
        FogSourceKind kind = FogSourceKind::None;
        double born = 0, last_seen = 0, last_fired = 0;
        std::uint8_t muted = 0, is_new = 0;
        std::int32_t flashes = 0;
    };
    struct DeathMark {
        bool active = false;
        float pos[3] = {};
        double time = 0;
    };
    struct HeroState {
        bool valid = false;
        float pos[3] = {};
        float height = 0, fall = 0, speed = 0, side = 1;
        double last_wake = -10, last_land = -10;
    };

    explicit FogSmoke(FogSmokeOptions options = FogSmokeOptions::from_environment());

    // The frame step; reads `out`'s sources as the source list left them.
    void update(double time, float dt, bool reset, const float wind_dir[2], float wind_speed, float amount,
                const std::vector<FogEvent>& source_events, const std::vector<FogEvent>& light_events,
                FogParams& out);
    void update_death(double time, float dt, bool reset, float wind_speed, const FogDeathInput* deaths,
                      std::size_t count);
    void update_blood_mist(double time, float dt, bool reset, float wind_speed, std::span<const GoreBurst> bursts,
                           bool extended);
    // True when `pos` lies inside one of this frame's smoke plumes.
    bool covers(const float pos[3], double time) const;

    // Read-only views for the renderer's diagnostics and the tests.
    const std::vector<Puff>& source_puffs() const { return source_puffs_; }
    const std::vector<Puff>& wake_puffs() const { return wake_puffs_; }
    const std::vector<Puff>& death_puffs() const { return death_puffs_; }
    const std::vector<Puff>& mist_puffs() const { return mist_puffs_; }
    const std::vector<Blast>& blasts() const { return blasts_; }
    const std::vector<Track>& tracks() const { return tracks_; }
    float flash_strength() const { return flash_strength_; }
    const FogSmokeOptions& options() const { return opt_; }
    double flash_time() const { return flash_time_; }

    // The parts of a frame step, also called on their own by the tests.
    void spawn(FogSourceKind kind, const float pos[3], float size, double time, float wind_speed);
    void start_flash(const float pos[3], float reach, float strength, double time, float r, float g, float b);
    void nuke(const float pos[3], double time);
    void events_out(double time, FogParams& out);

private:
    bool stale(bool reset, double time) const;
    void heroes(double time, float dt, bool stale, float wind_speed, std::uint32_t wake_look);
    void handle_event(const FogEvent& e, bool from_lights, double time, float wind_speed, const FogParams& out);
    void track_pass(double time, float wind_speed);
    void add_blast(const float pos[3], float radius, float strength, float life, double time);
    void write_puff(const Puff& p, double time, const float wind_dir[2], float wind_speed, float amount,
                    FogParams& out) const;
    void showcase(double time, float wind_speed, FogParams& out);

    FogSmokeOptions opt_;
    std::vector<Puff> source_puffs_, wake_puffs_, death_puffs_;
    std::unordered_map<std::uint64_t, DeathMark> death_marks_;
    std::vector<Puff> mist_puffs_;
    std::unordered_map<std::uint64_t, double> mist_seen_;
    std::vector<Blast> blasts_;
    std::array<HeroState, 4> hero_state_{};
    bool hero_state_valid_ = false;
    double last_nuke_ = -10, flash_time_ = -10;
    float flash_strength_ = 0, flash_reach_ = 20;
    float flash_pos_[3] = {}, flash_color_[3] = {1, 1, 1};
    float flash_scale_ = 1;
    std::vector<Track> tracks_;
    std::vector<std::array<float, 4>> smoke_columns_;
    double smoke_columns_time_ = -1, last_time_ = -1;
    bool stale_step_ = false;
};

}  // namespace qel::atmosphere
