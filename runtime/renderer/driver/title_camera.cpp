// The title camera's fade, drift pose with its edge-keeping zoom, and the
// move of a frame into the drifted camera.
#include "runtime/renderer/driver/title_camera.h"

#include <algorithm>
#include <cmath>

namespace qel::scene_render {

namespace {

// Drifts the picture's camera slowly while a title shows. apply steps the fade weight, turns away
// views it cannot move, works out the window the game framed and a typical depth in it, and
// decides whether the running drift goes on or starts again. title_drift_pose then turns time,
// strength and depth into a pose, and transform carries the frame and its view into it. Weight,
// depth, drift start and last camera persist between calls, so each call builds on the one before.
constexpr double kTwoPi = 6.283185307179586;
constexpr float kDegree = 0.017453292f;

using Rot = std::array<float, 9>;  // row-major 3x3

// M = Ry(yaw) Rx(pitch) Rz(roll): a drifted-view direction into the game's view.
Rot pose_rotation(const TitlePose& p) {
    const float cy = std::cos(p.yaw), sy = std::sin(p.yaw);
    const float cx = std::cos(p.pitch), sx = std::sin(p.pitch);
    const float cz = std::cos(p.roll), sz = std::sin(p.roll);
    const Rot ry = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const Rot rx = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const Rot rz = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    auto mul = [](const Rot& a, const Rot& b) {
        Rot r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        return r;
    };
    return mul(mul(ry, rx), rz);
}

// The pose as a 3x4 transform in the column layout of the scene matrices.
Mat34 pose_transform(const TitlePose& p) {
    const Rot m = pose_rotation(p);
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8], p.offset_x, p.offset_y, p.dolly};
}

// Divides each corner's slope by the zoom, turns it into the game's view and requires it within
// inner. Only the rotation counts here, not offset or dolly. A corner not clearly in front of the
// eye fails.
bool corners_inside(const Rot& m, const TitleWindow& w, const TitleWindow& inner, float zoom) {
    const float corners[4][2] = {{w.left, w.bottom}, {w.left, w.top}, {w.right, w.bottom}, {w.right, w.top}};
    for (const auto& c : corners) {
        const float x = c[0] / zoom, y = c[1] / zoom;
        const float ux = m[0] * x + m[1] * y + m[2];
        const float uy = m[3] * x + m[4] * y + m[5];
        const float uz = m[6] * x + m[7] * y + m[8];
        if (!(uz > 0.0001f)) return false;
        const float px = ux / uz, py = uy / uz;
        if (px < inner.left || px > inner.right || py < inner.bottom || py > inner.top) return false;
    }
    return true;
}

// The sum over the nine rotation elements is 1 + 2 cos of the angle between the two: 3 gives 0
// degrees, 1 gives 90. The clamp keeps rounding from pushing acos out of its domain.
float rotation_turn_degrees(const Mat34& a, const Mat34& b) {
    float s = 0;
    for (int i = 0; i < 9; ++i) s += a[i] * b[i];
    return std::acos(std::clamp((s - 1) / 2, -1.0f, 1.0f)) * 57.29578f;
}

// Keeps the three values in step: slope 1 at zoom 2 becomes 0.5, and the angle shrinks by
// atan(0.5) / atan(1), about 0.59, whatever its unit.
void zoom_slope(float& slope, float& cosine, float& angle, float zoom) {
    const float s0 = slope;
    if (!(s0 > 0)) return;
    const float a0 = std::atan(s0);
    const float a1 = std::atan(s0 / zoom);
    slope = s0 / zoom;
    cosine = std::cos(a1);
    if (a0 > 0) angle *= a1 / a0;
}

}  // namespace

TitlePose title_drift_pose(double time, float strength, float depth, const TitleWindow& win,
                           const TitleCameraTuning& t) {
    TitlePose pose;
    if (!(strength > 0) || !(depth > 0)) return pose;
    const float k = std::min(strength, 1.0f);
    // The window to stay within narrows with strength: an edge_keep of 0.9 at half strength gives
    // 0.95 of the full size about the same centre.
    const float f = 1 - (1 - t.edge_keep) * k;
    const float ux = (win.left + win.right) / 2, uy = (win.bottom + win.top) / 2;
    const float hx = f * (win.right - win.left) / 2, hy = f * (win.top - win.bottom) / 2;
    const TitleWindow inner = {ux - hx, ux + hx, uy - hy, uy + hy};
    const double w = kTwoPi * time;
    auto wave = [w](double period, double phase) { return static_cast<float>(std::sin(w / period + phase)); };
    // The phase puts the wave at -1 at time 0, so the move begins at dolly_base and swings up to
    // dolly_base + dolly_swing, both as shares of depth.
    const float d = (t.dolly_base + t.dolly_swing / 2 + (t.dolly_swing / 2) * wave(13.7, -1.5707963)) * depth * k;
    const float a = wave(10.3, 0), b = wave(16.9, 0.7);
    pose.dolly = d;
    pose.offset_x = (a >= 0 ? inner.right : -inner.left) * d * t.sway_x * a;
    pose.offset_y = (b >= 0 ? inner.top : -inner.bottom) * d * t.sway_y * b;
    // Yaw and pitch turn back towards the point straight ahead at depth: with depth 100, d = 20
    // and offset_x 8, a reach of 80 remains and yaw is about -5.7 degrees before the wobble.
    const float reach = std::max(0.001f, depth - d);
    pose.yaw = std::atan2(-pose.offset_x, reach) + wave(9.1, 1.1) * k * t.yaw_wobble * kDegree;
    pose.pitch = std::atan2(pose.offset_y, reach) + wave(12.3, 2.3) * k * t.pitch_wobble * kDegree;
    pose.roll = wave(15.1, 0.4) * k * t.roll_wobble * kDegree;
    const Rot m = pose_rotation(pose);
    if (corners_inside(m, win, inner, 1.0f)) return pose;
    if (!corners_inside(m, win, inner, t.max_zoom)) return TitlePose{};
    // Throughout the bisection lo fails the test and hi passes it, so the zoom must be taken from
    // hi to keep the edges.
    float lo = 1, hi = t.max_zoom;
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2;
        if (corners_inside(m, win, inner, mid)) hi = mid;
        else lo = mid;
    }
    pose.zoom = hi;
    return pose;
}

float TitleCamera::scene_depth(const scene::SceneFrame& frame, const ViewState& view, const TitleWindow& w) {
    const float n = view.near_value > 0 ? view.near_value : 1.0f;
    depth_scratch_.clear();
    for (const scene::SceneObject& o : frame.objects) {
        const float x = o.view[9], y = o.view[10], z = o.view[11];
        if (!(z > n)) continue;
        const float sx = x / z, sy = y / z;
        if (w.left <= sx && sx <= w.right && w.bottom <= sy && sy <= w.top) depth_scratch_.push_back(z);
    }
    if (depth_scratch_.empty()) return -1;
    // The median, the upper one for an even count, resists a few very near or far objects: 10, 30,
    // 50 and 70 give 50.
    const auto mid = depth_scratch_.begin() + static_cast<std::ptrdiff_t>(depth_scratch_.size() / 2);
    std::nth_element(depth_scratch_.begin(), mid, depth_scratch_.end());
    return std::clamp(*mid, 8 * n, 400 * n);
}

void TitleCamera::transform(scene::SceneFrame& frame, ViewState& view, const TitlePose& pose) {
    // p leads from the drifted camera to the game's, q back. With q before the view matrices and p
    // after the camera matrices, the two stay inverses of each other. The view-space items below
    // need q too, or they would stay behind at the game's camera.
    const Mat34 p = pose_transform(pose);
    const Mat34 q = scene::mat_rigid_inverse(p);
    view.view = scene::mat_concat(q, view.view);
    view.camera = scene::mat_concat(view.camera, p);
    frame.camera.view = scene::mat_concat(q, frame.camera.view);
    frame.camera.root = scene::mat_concat(frame.camera.root, p);
    if (pose.zoom != 1.0f) {
        view.x_scale *= pose.zoom;
        view.y_scale *= pose.zoom;
        zoom_slope(view.slope_x, view.slope_x_cos, view.angle_x, pose.zoom);
        zoom_slope(view.slope_y, view.slope_y_cos, view.angle_y, pose.zoom);
    }
    for (scene::SceneObject& o : frame.objects) o.view = scene::mat_concat(q, o.view);
    for (scene::AlphaEntry& a : frame.alpha) a.transform = scene::mat_concat(q, a.transform);
    for (scene::SpriteNode& s : frame.sprites) {
        scene::Vec3 v = {s.view_position[0], s.view_position[1], s.view_position[2]};
        scene::mat_xform(q, v, v);
        for (int i = 0; i < 3; ++i) s.view_position[i] = v[i];
    }
    for (scene::SceneLight& l : frame.lights) l.transform = scene::mat_concat(q, l.transform);
}

void TitleCamera::apply(scene::SceneFrame& frame, ViewState& view, double time, bool force_restart, float game_width,
                        bool fill_band) {
    // Step and fade: the weight moves by at most a 0.25 s step per call.
    const double e = has_time ? time - last_time : 1.0e9;
    const bool on = enabled && title_showing;
    if (has_time) {
        // A step backwards counts as 0 and a long pause as 0.25 s, which adds 0.125 at a fade_in
        // of 2.
        const float g = e < 0 ? 0.0f : static_cast<float>(std::min(e, 0.25));
        weight = on ? std::min(weight + g / tuning.fade_in, 1.0f) : std::max(weight - g / tuning.fade_out, 0.0f);
    } else if (!on) {
        weight = 0;
    }
    last_time = time;
    has_time = true;
    const float c = std::clamp(weight, 0.0f, 1.0f);
    const float h = c * c * (3 - 2 * c);

    float rotation = 0;
    // The squares of a pure rotation add up to 3. A scale of 1.1 gives 3.63 and ends the drift, as
    // the rigid inverse and the turn angle rely on a pure rotation.
    for (int i = 0; i < 9; ++i) rotation += view.camera[i] * view.camera[i];
    if (!(h > 0) || !(view.x_scale > 0) || !(view.y_scale > 0) || !(std::fabs(rotation - 3) <= 0.05f) ||
        (frame.objects.empty() && !active)) {
        active = false;
        pose = TitlePose{};
        return;
    }

    // The window the game framed, in slopes.
    const float m = std::max((game_width - 512) * 0.5f, 0.0f);
    const float cx = view.x_centre + m;
    const float l = std::max(view.clip_left, 0.0f), r = 2 * m + std::min(view.clip_right, 512.0f);
    const float t = std::min(view.clip_top, 384.0f);
    const float b = fill_band && (game_width - 512) * 0.5f > 0 ? 0.0f : std::max(view.clip_bottom, 0.0f);
    TitleWindow w = {(l - cx) / view.x_scale, (r - cx) / view.x_scale, (b - view.y_centre) / view.y_scale,
                     (t - view.y_centre) / view.y_scale};
    if (!(w.left < w.right && w.bottom < w.top))
        w = {-(game_width / 2) / view.x_scale, (game_width / 2) / view.x_scale, -192 / view.y_scale,
             192 / view.y_scale};
    const float d = scene_depth(frame, view, w);

    bool continues = false;
    // The drift goes on only without a jump in time, angle or position, and the allowed move grows
    // with depth. last_camera holds the game's own camera, as it is stored before transform
    // changes the view.
    if (!force_restart && active && e >= 0 && e <= tuning.max_step &&
        rotation_turn_degrees(view.camera, last_camera) <= tuning.cut_angle) {
        const float dx = view.camera[9] - last_camera[9], dy = view.camera[10] - last_camera[10],
                    dz = view.camera[11] - last_camera[11];
        continues = std::sqrt(dx * dx + dy * dy + dz * dz) <= std::max(1.0f, depth) * tuning.cut_move;
    }
    if (continues) {
        // Closes about 63 percent of the difference in a second; with no object in the window (d =
        // -1) the old depth stays.
        if (d > 0)
            depth += (d - depth) * static_cast<float>(1 - std::exp(-std::max(time - depth_time, 0.0)));
    } else {
        drift_start = time;
        depth = d > 0 ? d : (view.near_value > 0 ? 40 * view.near_value : 40.0f);
    }
    depth_time = time;
    last_camera = view.camera;
    active = true;

    // A new drift starts at strength 0 and eases in over ramp, so its pose grows from rest instead
    // of jumping.
    const float q = std::clamp(static_cast<float>((time - drift_start) / tuning.ramp), 0.0f, 1.0f);
    const float strength = h * q * q * (3 - 2 * q);
    pose = title_drift_pose(time - drift_start, strength, depth, w, tuning);
    transform(frame, view, pose);
}

}  // namespace qel::scene_render
