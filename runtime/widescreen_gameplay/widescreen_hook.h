// Widescreen gameplay hook: a handler of the guest CPU's pc events that makes
// the game's 4:3 screen rules (enemies on screen, the players' limits, the
// camera's zoom, the reach of placed creatures) follow a wide scene view. At
// the frame hook it keeps the guest patch (patch_image.h) installed or
// removes it, widens the limits and views, takes its census and writes its
// log; at the view hook it widens the views again. All its work is reads and
// writes of guest RAM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "runtime/widescreen_gameplay/patch_image.h"
#include "runtime/widescreen_gameplay/wide_switches.h"

namespace qel::widescreen {

constexpr unsigned kFrameHook = 0x80015528u;
constexpr unsigned kViewHook = 0x800136B8u;

// Where the hook reads its setting, its switches and the scene view's aspect.
struct Sources {
    std::function<bool()> activation;     // the run-time setting: the settings' widescreen gameplay (empty: off)
    std::function<WideSwitches()> switches;  // the switches, read at the first frame event (empty: none)
    std::function<float()> view_aspect;   // 0 when no scene view is drawn (empty: none)
    std::FILE* messages = stderr;          // the refusal line
    bool mechanism_test = false;  // a test's check of the patch: installed at 4:3 with factors of one
};

// An aspect as the switches write it: "" and "4:3" give 4/3, "a:b" gives
// a / b (4/3 when b is not above 0), "window" gives 0, a number v gives v
// when 1.3 < v < 4, else 4/3.
float parse_aspect(const std::string& text);

struct ViewEntry {
    float widened = 0, unwidened = 0, unwidened_cos = 0;
    bool valid = false;
};

struct HookState {
    bool initialised = false, active = false, census = false, installed = false, refused = false;
    bool mechanism_test = false;
    std::uint32_t placed_jump = 0;
    ViewEntry views[4];
    std::string aspect_text;
    float safe_area = 1.0f;
    float aspect = 4.0f / 3.0f;
    float view_extent = 1.0f;
    float play_extent = 1.0f;
    std::int32_t limits_game[2] = {}, limits_widened[2] = {};
    bool limits_valid = false;
    std::uint64_t frames = 0, installs = 0, uninstalls = 0;
    float player_x_min = 1000000000.0f, player_x_max = -1000000000.0f;
    std::FILE* log = nullptr;
    double camera_distance_sum = 0;
    std::uint64_t camera_distance_samples = 0;
    std::uint64_t centre_frames = 0, centre_moving = 0, side_frames = 0, side_moving = 0, beyond_frames = 0;
    std::uint64_t first_seen_side = 0, first_seen_centre = 0, first_seen_outside = 0, player_side_frames = 0;
    float last_position[25][3] = {};
    std::uint32_t last_id[25] = {};
    std::uint32_t eis_calls = 0, eis_wide = 0, wrapped_draws = 0, fit_calls = 0, placed_tests = 0;
};

class WidescreenHook {
public:
    WidescreenHook(const Sources& sources, const Digests& digests) : sources_(sources), digests_(digests) {}
    ~WidescreenHook();
    WidescreenHook(const WidescreenHook&) = delete;
    WidescreenHook& operator=(const WidescreenHook&) = delete;

    // The pc event: acts on the frame and view hooks, ignores other pcs and
    // a null ram.
    void on_event(std::uint8_t* ram, unsigned pc);
    void apply_views(std::uint8_t* ram);
    void observe(std::uint8_t* ram);
    void uninstall(std::uint8_t* ram);
    // The two exit lines (when the activation or the census is on), then the
    // log is closed.
    void report(std::FILE* out);

    void set_digests(const Digests& digests) { digests_ = digests; }
    const HookState& state() const { return g_; }

private:
    void first_event();
    void compute_factors(bool& wide);
    bool patch_intact(const std::uint8_t* ram) const;
    bool install(std::uint8_t* ram);
    void refresh_patch(std::uint8_t* ram);
    void widen_limits(std::uint8_t* ram);
    void census(const std::uint8_t* ram);
    void write_log(const std::uint8_t* ram);
    bool read_activation() const;

    Sources sources_;
    WideSwitches switches_;
    Digests digests_;
    HookState g_;
};

}  // namespace qel::widescreen
