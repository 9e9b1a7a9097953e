// The blended frame's single records: heroes, the state block, lights, the
// camera and the level block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/scene/interpolation/blend_values.h"
#include "runtime/scene/interpolation/frame_parts.h"

namespace qel::scene::frame_parts {
namespace {

// Starts from the nearer capture's heroes, then blends position, b_34 and b_3c of the slots that
// can be paired. Their other fields therefore switch at t = 0.5.
void blend_heroes(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out) {
    const SceneFrame& near = t < 0.5f ? older : newer;
    out.heroes = near.heroes;
    out.hero_extra = near.hero_extra;
    out.heroes_valid = older.heroes_valid && newer.heroes_valid;
    for (std::size_t k = 0; k < out.heroes.size(); ++k) {
        const HeroRecord &a = older.heroes[k], &b = newer.heroes[k];
        // A slot that is invalid in either capture, or whose b_0c differs, stays as the nearer
        // capture has it, so two unrelated records are never mixed.
        if (!a.valid || !b.valid || a.b_0c != b.b_0c) continue;
        HeroRecord& h = out.heroes[k];
        blend::floats(h.position, a.position, b.position, 3, t);
        blend::floats(h.b_34, a.b_34, b.b_34, 2, t);
        h.b_3c = blend::lerp(a.b_3c, b.b_3c, t);
    }
}

// Whatever is not blended below comes from the newer capture at every t, not from the nearer one.
void blend_state(const FrameState& a, const FrameState& b, float t, FrameState& s) {
    s = b;
    s.ram_21cf58 = blend::lerp(a.ram_21cf58, b.ram_21cf58, t);
    s.light_word = blend::color(a.light_word, b.light_word, t);
    s.indirect_27c = blend::color(a.indirect_27c, b.indirect_27c, t);
    bool any = false;
    // The byte size serves as the element count, which holds only while the elements are single
    // bytes.
    for (std::size_t i = 0; i < sizeof s.ram_2042f0; ++i) {
        s.ram_2042f0[i] = blend::byte(a.ram_2042f0[i], b.ram_2042f0[i], t);
        any = any || s.ram_2042f0[i] != 0;
    }
    // The flag follows the blended bytes, not the captured flags: a byte going from 1 to 0 already
    // rounds to 0 at t = 0.6, and if no other byte is set the flag is off.
    s.ram_2042f0_any = (a.scene_active != 0 || b.scene_active != 0) && any;
    blend::floats_in_bytes(s.light_globals, a.light_globals, b.light_globals, 8, t);
    blend::floats(s.key_light, a.key_light, b.key_light, 4, t);
    // 40 pairs of floats; the second of each is a phase that wraps at 1, so
    // it is blended the short way round the wrap.
    for (int pair = 0; pair < 40; ++pair) {
        const int at = pair * 8 + 4;
        float x, y;
        std::memcpy(&x, a.ram_23fe60 + at, 4);
        std::memcpy(&y, b.ram_23fe60 + at, 4);
        const float d = y - x;
        // From 0.9 to 0.1, d is -0.8 and its rounded value -1, which leaves a step of +0.2; at t =
        // 0.5 the phase is 0. The result is not brought back into 0 to 1: t = 0.25 gives -0.05,
        // the same phase as 0.95.
        const float v = y - (d - std::round(d)) * (1 - t);
        std::memcpy(s.ram_23fe60 + at, &v, 4);
    }
}

// Lights pair by position in the list and must agree on the address. Others, and those beyond the
// shorter list, stay as in the newer capture; surplus older lights are dropped.
void blend_lights(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out) {
    out.lights = newer.lights;
    const std::size_t n = std::min(older.lights.size(), newer.lights.size());
    for (std::size_t j = 0; j < n; ++j) {
        const SceneLight &a = older.lights[j], &b = newer.lights[j];
        if (a.address != b.address) continue;
        blend::floats(out.lights[j].transform.data(), a.transform.data(), b.transform.data(), 12, t);
        blend::floats(out.lights[j].params, a.params, b.params, 3, t);
    }
}

void blend_camera(const CameraState& a, const CameraState& b, float t, CameraState& c) {
    c = b;
    blend::floats(c.params_a, a.params_a, b.params_a, 5, t);
    // Elements 5 and 6 are skipped and keep the newer capture's values.
    blend::floats(c.params_a + 7, a.params_a + 7, b.params_a + 7, 4, t);
    blend::floats(c.params_b, a.params_b, b.params_b, 2, t);
    c.param_5c = blend::lerp(a.param_5c, b.param_5c, t);
    c.param_60 = blend::lerp(a.param_60, b.param_60, t);
    c.view = mat_interpolate(a.view, b.view, t);
    // The root is derived from the blended view instead of being blended itself, so the two stay
    // inverses of each other; objects and sprites rely on that to return from camera space.
    c.root = mat_rigid_inverse(c.view);
}

// The first three floats of each of the three blocks are blended; the rest of the level is the
// newer capture's.
void blend_level(const LevelState& a, const LevelState& b, float t, LevelState& l) {
    l = b;
    blend::floats_in_bytes(l.block_28, a.block_28, b.block_28, 3, t);
    blend::floats_in_bytes(l.block_4c, a.block_4c, b.block_4c, 3, t);
    blend::floats_in_bytes(l.block_f8, a.block_f8, b.block_f8, 3, t);
}

}  // namespace

// Must run before the objects and sprites are blended, since they read the output's camera and
// state. Gore and camera target cannot be mixed, so they come whole from the nearer capture.
void blend_members(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out) {
    out.capture_seq = newer.capture_seq;
    out.gore = (t < 0.5f ? older : newer).gore;
    out.camera_target = (t < 0.5f ? older : newer).camera_target;
    blend_heroes(older, newer, t, out);
    blend_state(older.state, newer.state, t, out.state);
    blend_lights(older, newer, t, out);
    blend_camera(older.camera, newer.camera, t, out.camera);
    blend_level(older.level, newer.level, t, out.level);
}

}  // namespace qel::scene::frame_parts
