// The title camera: while the title screen shows, a slow small drift of the
// view (a dolly towards the scene, sideways and vertical sway turned back
// onto the scene's middle depth, and wobbles of fractions of a degree), so
// that the still title scene looks alive. A pose that would show past the
// game's view window zooms in just enough to hide it, up to a limit beyond
// which that picture is not drifted. Times are seconds of presentation time.
#pragma once

#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct TitleCameraTuning {
    float fade_in = 1.4f;
    float fade_out = 0.5f;
    float ramp = 2.5f;
    float dolly_base = 0.012f;
    float dolly_swing = 0.008f;
    float sway_x = 0.55f;
    float sway_y = 0.35f;
    float yaw_wobble = 0.2f;      // degrees
    float pitch_wobble = 0.12f;
    float roll_wobble = 0.12f;
    float edge_keep = 0.992f;
    float max_zoom = 1.15f;
    float cut_angle = 8.0f;       // degrees
    float cut_move = 0.15f;       // fraction of the scene depth (at least 1)
    float max_step = 0.25f;       // seconds
};

// The part of the view the game framed, as view-space slopes.
struct TitleWindow {
    float left = 0, right = 0, bottom = 0, top = 0;
};

// The drifted camera relative to the game's, in the game camera's space.
struct TitlePose {
    float offset_x = 0, offset_y = 0, dolly = 0;
    float yaw = 0, pitch = 0, roll = 0;
    float zoom = 1;
};

TitlePose title_drift_pose(double time, float strength, float depth, const TitleWindow& window,
                           const TitleCameraTuning& tuning);

class TitleCamera {
public:
    TitleCameraTuning tuning;
    bool enabled = true;
    bool title_showing = false;
    float weight = 0;
    bool has_time = false;
    bool active = false;
    double last_time = 0;
    double drift_start = 0;
    double depth_time = 0;
    float depth = 0;
    Mat34 last_camera = {};
    TitlePose pose;

    // Updates the fade and, when drifting, moves the frame and its view into
    // the drifted camera.
    void apply(scene::SceneFrame& frame, ViewState& view, double time, bool force_restart, float game_width,
               bool fill_band);
    // Median view depth of the objects inside the window, -1 when none.
    float scene_depth(const scene::SceneFrame& frame, const ViewState& view, const TitleWindow& window);
    // Moves every view-space quantity of the frame into the posed camera.
    static void transform(scene::SceneFrame& frame, ViewState& view, const TitlePose& pose);

private:
    std::vector<float> depth_scratch_;
};

}  // namespace qel::scene_render
