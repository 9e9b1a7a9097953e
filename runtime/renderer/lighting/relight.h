// The lighting mood: a per-realm and per-level re-grade of the game's baked
// light. It darkens the unlit fill, keeps the lit pools, lets a share of the
// arcade level remain, drops the ambient share of characters and adds a rim,
// darkens the fog, and hands the same numbers to the ray-traced composite.
// With the mood off (the default) every value is neutral.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/lighting/light_list.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::relight {

// The mood values of one frame; the defaults are those of the mood off.
struct Values {
    float s = 1;              // scale of the baked-light curve
    float p = 1;              // power of the curve (1..4)
    float floor = 0;          // share of the arcade level always kept
    float unshaded = 1;       // level of solid surfaces without a baked shade
    float vertex_shade = 1;   // multiplier of vertex-shaded props
    float actor_ambient = 1;  // share of the ambient shade characters keep
    float guard = 1;          // lowest share of their old shade that is kept
    float rim = 0;            // rim light on characters
    float fog = 1;            // fog colour multiplier
    float fill = 1;           // target of the level's unlit fill
    float pool = 1;           // target of the level's lit pools
    float traced_light = 1;   // ray-traced light multiplier
    float reach = 1;          // ray-traced light range multiplier
    float knee = 1;           // ray-traced light knee multiplier
    float exposure = -1;      // the level's highest exposure in stops when >= 0
    float art = 0;            // the level's art level 0..1
    float art_scale = 1;      // the level-art record's traced-light scale
};
static_assert(sizeof(Values) == 17 * sizeof(float));

struct ExposureMood {
    float ev_min = 0;
    float ev_max = 0;
    float key = 0;
    float strength = 0;
    float toe = 0;
    float bloom_scale = 0;
};

// The mood level `record` gives: 1 for the enhanced mood, else 0.
int mood_of(const RendererRecord& record);
// The 14 mood targets of a level (row 1 above 0). The process's
// QEL_SCENE_LIGHTING_MOOD_TARGETS override lands in the row of the mood
// the renderer's record names (`named_mood`), not of the mood in use.
const std::array<float, 14>& targets(int mood, int named_mood);
// Whether a level id is in the per-level baked-light table.
bool known_level(uint32_t level);
// The mood values of a realm and level; `variant`: the frame is ray traced.
// `named_mood` is the mood the renderer's record names (for the targets'
// override); negative: `mood` itself.
Values resolve(int mood, int realm, uint32_t level, bool variant, int named_mood = -1);

class State {
public:
    int32_t mood = 0;
    bool debug = false;
    bool lights = true;
    float light_gain = 0.8f;
    float light_reach = 1.3f;
    bool log = false;
    int32_t logged_key = -2;
    float specular = 0;
    float roughness = 0;
    float frame_scale = 0;
    float hue_share = 0.85f;
    float relief_share = 0.8f;

    // Reads the options: the mood and the highlights from `record`, the
    // renderer record the renderer was built with, unless a mood or
    // specular option of 0 or above overrides them; the exact arcade mode
    // turns the mood off. The tuning switches are read by name.
    void configure(int mood_option, int specular_option, bool exact, const RendererRecord& record);
    // Whether the scene shader compiles the mood's code in (the mood or its
    // measurement view is on).
    bool shader_on() const { return mood > 0 || debug; }
    // resolve() with this state's mood, and the log line when it changed.
    Values values(int realm, uint32_t level, bool variant);
    // The mood the renderer's record names (for resolve()).
    int32_t named_mood() const { return named_mood_; }
    void exposure(ExposureMood& out, const Values* values);
    void frame_objects(const std::vector<scene::SceneObject>& objects);
    // The composite's mood block; the specular pair is always written.
    void fill_rt(rt::Params::Relight& out, const Values& values, bool gameplay) const;
    // The frame-constant input of the mood: its values, world pair and, when
    // the mood lights are on and `lights` is given, the gathered lights.
    MoodValues frame_mood(const Values& values, const rt::Params* lights) const;

private:
    int32_t named_mood_ = 0;  // the mood the record names, whatever the option chose
    std::vector<float> radii_;
};


// The realm of a frame for values(): its own realm number when 0 or above,
// else in gameplay the guest's current-realm word when below 256, else -1.
int frame_realm(int32_t frame_realm, uint32_t mode, const scene::GuestRam& ram);

}  // namespace qel::scene_render::relight
