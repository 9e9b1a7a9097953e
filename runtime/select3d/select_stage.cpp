#include "runtime/select3d/select_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::select3d {

namespace {

constexpr float kColumnX[4] = {0, 112, 288, 400};
constexpr float kBandTop = 74, kBandRows = 270;
constexpr float kPi = 3.14159265358979f;
constexpr float kLightDirection[3] = {0.41972724f, -0.7994805f, 0.42972076f};
constexpr float kLightGlobals[8] = {382.5f, 102, 255, 102, 255, 255, 0, 255};

// The victory sequence plays once after a hero is selected, then the ready
// loop resumes from its start; every other case rests in the ready loop.
void choose_sequence(const HeroRig& rig, const Request::Column& column, int& sequence, double& t) {
    sequence = rig.ready_seq;
    t = column.time;
    const int v = rig.victory_seq;
    if (!column.selected || v < 0 || v >= static_cast<int>(rig.seqs.size())) return;
    const HeroRig::Seq& s = rig.seqs[static_cast<size_t>(v)];
    const double length = static_cast<double>(s.frames - 1) / s.fps;
    if (static_cast<double>(s.frames - 1) > t * s.fps)
        sequence = v;
    else
        t -= length;
}

float frame_time(const HeroRig& rig, int sequence, double t) {
    if (sequence < 0 || sequence >= static_cast<int>(rig.seqs.size())) return 0;
    const HeroRig::Seq& s = rig.seqs[static_cast<size_t>(sequence)];
    const double h = s.fps * t;
    if (sequence == rig.ready_seq && s.frames > 1) return static_cast<float>(std::fmod(h, s.frames - 1));
    return static_cast<float>(std::min(h, static_cast<double>(std::max(s.frames - 1, 0))));
}

}  // namespace

Stage make_stage(float v) {
    Stage s;
    s.scale = (v > 1 && v < 30) ? 200.0f / (1.06f * v) : 33.692726f;
    s.focal_x = s.focal_y = 64 * s.scale;
    return s;
}

float column_world_x(const Stage& stage, int column) {
    return (kColumnX[std::clamp(column, 0, 3)] + 56 - stage.centre_x) / stage.scale;
}

float feet_world_y(const Stage& stage) { return (384 - stage.feet_line - stage.centre_y) / stage.scale; }

void stage_camera(const Stage& stage, float h, float p, std::array<float, 12>& inverse,
                  std::array<float, 12>& camera) {
    const float c = std::cos(p), s = std::sin(p), d = stage.distance;
    camera = {1, 0, 0, 0, c, s, 0, -s, c, 0, h, -d};
    inverse = {1, 0, 0, 0, c, -s, 0, s, c, 0, d * s - h * c, h * s + d * c};
}

void stage_state(scene::FrameState& state) {
    state.game_state = 0x400A;
    state.ram_21d1f0 = 512;
    state.ram_21d1f8 = 384;
    state.light_word = 0;
    state.scene_active = 0;
    std::memcpy(state.light_globals, kLightGlobals, sizeof kLightGlobals);
    state.ram_2042f0_any = 0;
    state.key_light[3] = 1.0f;
    for (float& g : state.gamma) g = 1.7f;
    state.model_set_count = 0;
}

void build_stage_frame(HeroStore& store, scene::FileSource& files, const Request::Column* columns, float game_width,
                       scene::SceneFrame& frame, int* drawn) {
    const Stage stage = make_stage(5.6f);
    stage_state(frame.state);

    // The key light record (enabled, bit 1), as the capture would take it:
    // its position word carries the light's direction, which the frame state
    // holds beside its value.
    scene::SceneLight light;
    light.flags = 3;
    light.transform = scene::kMatIdentity;
    for (int a = 0; a < 3; ++a) {
        light.transform[9 + a] = kLightDirection[a];
        frame.state.key_light[a] = kLightDirection[a];
    }
    light.params[1] = frame.state.key_light[3];
    frame.lights.push_back(light);

    scene::CameraState& cam = frame.camera;
    cam.address = 0x8024AF60u;
    cam.params_a[0] = stage.focal_x * game_width / 512.0f;
    cam.params_a[1] = stage.focal_y * 384.0f / 270.0f;
    cam.params_a[2] = stage.centre_x;
    // The picture covers the 270 screen rows from row 74 (rows counted from
    // the top); the record's y centre counts up from the bottom of the
    // 384-line grid, so it is the centre's height above the band's bottom
    // edge (row 344 from the top), stretched over 384 lines.
    cam.params_a[3] = (stage.centre_y - (384.0f - kBandTop - kBandRows)) * 384.0f / kBandRows;
    cam.params_a[5] = game_width;
    cam.params_a[6] = 384.0f;
    cam.params_b[2] = 0;
    cam.params_b[3] = 512.0f;
    cam.params_b[4] = 384.0f;
    cam.params_b[5] = 0;
    cam.param_5c = 1.0f;
    cam.param_60 = 1000000.0f;
    std::array<float, 12> inverse{}, camera{};
    stage_camera(stage, 0, 0, inverse, camera);
    cam.view = camera;
    cam.root = inverse;
    cam.ram_24b040 = 1;

    for (int i = 0; i < 4; ++i) {
        drawn[i] = -1;
        const Request::Column& column = columns[i];
        HeroRig* rig = column.hero_class < 0 ? nullptr
                                             : store.hero(files, column.hero_class, column.colour, column.level);
        store.bind_player(i, rig);
        if (!rig) continue;
        int sequence = rig->ready_seq;
        double t = 0;
        choose_sequence(*rig, column, sequence, t);
        const float h = frame_time(*rig, sequence, t);
        // The rig root is placed in camera space (the scene root's parent is
        // the camera's inverse), `distance` in front of the camera, where a
        // world unit spans `scale` screen units (the focal length is
        // distance x scale). At depth 0 the heroes would stand in the
        // camera's own plane and never be drawn.
        const float a = column.angle + kPi, k = column.scale;
        const std::array<float, 12> root = {k * std::cos(a), 0, -k * std::sin(a), 0, k, 0,
                                            k * std::sin(a), 0, k * std::cos(a), column_world_x(stage, i),
                                            feet_world_y(stage) - k * rig->bounds_min[1] + column.drop,
                                            stage.distance};
        store.pose(*rig, sequence, h, root);
        const size_t first = frame.objects.size();
        store.collect(*rig, inverse, camera, frame.objects);
        const int16_t pulse = static_cast<int16_t>(std::lround(std::clamp(column.bounce, 0.0f, 1.0f) * 70.0f));
        for (size_t o = first; o < frame.objects.size(); ++o) frame.objects[o].node_0e = pulse;
        drawn[i] = column.hero_class;
    }
    scene::rebuild_draw_order(frame);
}

}  // namespace qel::select3d
