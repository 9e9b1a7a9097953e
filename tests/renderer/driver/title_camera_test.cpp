// The title camera on a stepped presentation clock: the fade, the restart of
// the drift at cuts and gaps, the drift pose with its edge-keeping zoom, and
// the move of a frame into the drifted camera.
#include "runtime/renderer/driver/title_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::scene_render {
namespace {

constexpr float kDeg = 3.14159265f / 180;

struct Scene {
    scene::SceneFrame frame;
    ViewState view;

    Scene() {
        view.x_scale = 256, view.y_scale = 256, view.x_centre = 256, view.y_centre = 192;
        view.near_value = 1, view.slope_x = 1, view.slope_y = 0.75f;
        view.angle_x = 2 * std::atan(1.0f), view.angle_y = 2 * std::atan(0.75f);
        view.slope_x_cos = std::cos(std::atan(1.0f)), view.slope_y_cos = std::cos(std::atan(0.75f));
        for (int i = 0; i < 5; ++i) {
            scene::SceneObject o;
            o.node = 0x100 + i;
            o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(i) - 2, 0, 50.0f + 10 * i};  // depths 50..90
            frame.objects.push_back(o);
        }
        scene::SpriteNode s;
        s.view_position[2] = 30;
        frame.sprites.push_back(s);
    }
};

TitleWindow full_window() { return {-1, 1, -0.75f, 0.75f}; }

TEST(TitleCamera, FadesInOverItsTimeAndOutWhenTheTitleGoes) {
    Scene s;
    TitleCamera cam;
    cam.title_showing = true;
    const scene::SceneFrame before = s.frame;
    cam.apply(s.frame, s.view, 10.0, false, 512, false);
    EXPECT_EQ(cam.weight, 0.0f);  // the first call never raises the weight
    EXPECT_FALSE(cam.active);
    EXPECT_EQ(s.frame.objects[0].view, before.objects[0].view);
    double t = 10.0;
    for (int i = 0; i < 13; ++i) cam.apply(s.frame, s.view, t += 0.1, false, 512, false);
    EXPECT_NEAR(cam.weight, 1.3f / 1.4f, 1e-5f);
    cam.apply(s.frame, s.view, t += 0.1, false, 512, false);
    EXPECT_NEAR(cam.weight, 1.0f, 1e-5f);
    cam.apply(s.frame, s.view, t += 0.1, false, 512, false);
    EXPECT_EQ(cam.weight, 1.0f);  // capped
    cam.title_showing = false;
    for (int i = 0; i < 4; ++i) cam.apply(s.frame, s.view, t += 0.125, false, 512, false);
    EXPECT_EQ(cam.weight, 0.0f);  // gone within 0.5 s
    EXPECT_FALSE(cam.active);
    EXPECT_EQ(cam.pose.zoom, 1.0f);

    // A gap of seconds counts as a 0.25 s step only; a step backwards as none.
    cam.title_showing = true;
    cam.apply(s.frame, s.view, t += 5.0, false, 512, false);
    EXPECT_NEAR(cam.weight, 0.25f / 1.4f, 1e-5f);
    const float w = cam.weight;
    cam.apply(s.frame, s.view, t - 1.0, false, 512, false);
    EXPECT_EQ(cam.weight, w);
    // Off before any time: the weight drops to 0 at once.
    TitleCamera fresh;
    fresh.weight = 0.5f;
    fresh.apply(s.frame, s.view, 1.0, false, 512, false);
    EXPECT_EQ(fresh.weight, 0.0f);
}

TEST(TitleCamera, DriftStartsStillRampsInAndRestartsAtCutsAndGaps) {
    Scene s;
    TitleCamera cam;
    cam.title_showing = true;
    cam.weight = 1.0f;
    cam.has_time = true;
    cam.last_time = 0;
    scene::SceneFrame f = s.frame;
    ViewState v = s.view;
    cam.apply(f, v, 0.1, false, 512, false);
    ASSERT_TRUE(cam.active);
    EXPECT_EQ(cam.drift_start, 0.1);
    EXPECT_EQ(cam.depth, 70.0f);  // the median of 50..90
    EXPECT_EQ(cam.pose.dolly, 0.0f);  // strength 0 at the start: the frame is unchanged
    EXPECT_EQ(f.objects[2].view, s.frame.objects[2].view);
    EXPECT_EQ(v.x_scale, 256.0f);

    // Continuing pictures: the drift eases in over 2.5 s.
    double t = 0.1;
    float last_dolly = 0;
    for (int i = 0; i < 10; ++i) {
        f = s.frame, v = s.view;
        cam.apply(f, v, t += 0.2, false, 512, false);
        EXPECT_EQ(cam.drift_start, 0.1);
        last_dolly = cam.pose.dolly;
    }
    EXPECT_GT(last_dolly, 0.0f);
    EXPECT_NE(f.objects[2].view, s.frame.objects[2].view);

    // A turn over 8 degrees restarts the drift.
    ViewState turned = s.view;
    const float c = std::cos(9 * kDeg), sn = std::sin(9 * kDeg);
    turned.camera = {c, 0, -sn, 0, 1, 0, sn, 0, c, 0, 0, 0};
    f = s.frame;
    cam.apply(f, turned, t += 0.2, false, 512, false);
    EXPECT_EQ(cam.drift_start, t);
    EXPECT_EQ(cam.pose.dolly, 0.0f);
    // A turn of 7 degrees continues.
    const float c7 = std::cos(16 * kDeg), s7 = std::sin(16 * kDeg);
    ViewState turned7 = s.view;
    turned7.camera = {c7, 0, -s7, 0, 1, 0, s7, 0, c7, 0, 0, 0};
    f = s.frame;
    const double start = cam.drift_start;
    cam.apply(f, turned7, t += 0.2, false, 512, false);
    EXPECT_EQ(cam.drift_start, start);
    // A move beyond 0.15 x depth restarts, one within does not.
    ViewState moved = turned7;
    moved.camera[9] = 0.14f * cam.depth;
    f = s.frame;
    cam.apply(f, moved, t += 0.2, false, 512, false);
    EXPECT_EQ(cam.drift_start, start);
    moved.camera[9] += 0.16f * cam.depth;
    f = s.frame;
    cam.apply(f, moved, t += 0.2, false, 512, false);
    EXPECT_EQ(cam.drift_start, t);
    // A step over 0.25 s restarts; so does force_restart.
    f = s.frame;
    cam.apply(f, moved, t += 0.3, false, 512, false);
    EXPECT_EQ(cam.drift_start, t);
    f = s.frame;
    cam.apply(f, moved, t += 0.1, true, 512, false);
    EXPECT_EQ(cam.drift_start, t);

    // Guards: a camera that is not a rotation gives an undrifted picture.
    ViewState bad = moved;
    bad.camera[0] = 2;
    cam.apply(f, bad, t += 0.1, false, 512, false);
    EXPECT_FALSE(cam.active);
}

TEST(TitleCamera, DepthIsTheClampedMedianOrFortyNearValues) {
    Scene s;
    TitleCamera cam;
    EXPECT_FLOAT_EQ(cam.scene_depth(s.frame, s.view, full_window()), 70.0f);
    // Everything behind the near value or outside the window: none.
    EXPECT_EQ(cam.scene_depth(s.frame, s.view, {2, 3, -0.1f, 0.1f}), -1.0f);
    s.view.near_value = 0.1f;  // median 70 above 400 x near = 40
    EXPECT_FLOAT_EQ(cam.scene_depth(s.frame, s.view, full_window()), 40.0f);
    s.view.near_value = 10;   // only depths above 10 count; median 70 below 8 x near = 80
    EXPECT_FLOAT_EQ(cam.scene_depth(s.frame, s.view, full_window()), 80.0f);

    // A restart with no object in the window: 40 x near.
    cam.title_showing = true, cam.weight = 1, cam.has_time = true;
    for (auto& o : s.frame.objects) o.view[11] = -5;
    s.view.near_value = 2;
    cam.apply(s.frame, s.view, 0.1, false, 512, false);
    EXPECT_EQ(cam.depth, 80.0f);
}

TEST(TitleCamera, DriftPoseStaysInsideTheWindowAndZoomsOnlyWhenItMust) {
    const TitleCameraTuning tuning;
    // Dolly between 0.012 and 0.020 of the depth, starting at the low end.
    EXPECT_NEAR(title_drift_pose(0, 1, 100, full_window(), tuning).dolly, 1.2f, 1e-4f);
    float lo = 1e9f, hi = -1e9f;
    for (double t = 0; t < 30; t += 0.05) {
        const TitlePose p = title_drift_pose(t, 1, 100, full_window(), tuning);
        lo = std::min(lo, p.dolly), hi = std::max(hi, p.dolly);
        ASSERT_GE(p.zoom, 1.0f) << t;
        ASSERT_LE(p.zoom, 1.15f) << t;
    }
    EXPECT_NEAR(lo, 1.2f, 1e-3f);
    EXPECT_NEAR(hi, 2.0f, 1e-3f);
    // Half strength halves the move.
    EXPECT_NEAR(title_drift_pose(0, 0.5f, 100, full_window(), tuning).dolly, 0.6f, 1e-4f);
    // The sideways sway crosses zero every half period of 10.3 s.
    const TitlePose mid = title_drift_pose(5.15, 1, 100, full_window(), tuning);
    EXPECT_NEAR(mid.offset_x, 0.0f, 1e-4f);
    EXPECT_EQ(title_drift_pose(3, 0, 100, full_window(), tuning).dolly, 0.0f);
    EXPECT_EQ(title_drift_pose(3, 1, 0, full_window(), tuning).dolly, 0.0f);

    // A stronger wobble reveals the edges: the smallest zoom that hides them
    // (24 halvings between 1 and 1.15); a much stronger one cannot be hidden.
    TitleCameraTuning strong = tuning;
    strong.yaw_wobble = 3;
    double when = -1;
    TitlePose zoomed;
    for (double t = 0; t < 20 && when < 0; t += 0.1) {
        zoomed = title_drift_pose(t, 1, 100, full_window(), strong);
        if (zoomed.zoom > 1) when = t;
    }
    ASSERT_GE(when, 0);
    EXPECT_LE(zoomed.zoom, 1.15f);
    // Check against the window: every corner at this zoom maps inside the
    // inner window, and just below this zoom at least one does not.
    auto fits = [&](float zoom) {
        const float cy = std::cos(zoomed.yaw), sy = std::sin(zoomed.yaw), cx = std::cos(zoomed.pitch),
                    sx = std::sin(zoomed.pitch), cz = std::cos(zoomed.roll), sz = std::sin(zoomed.roll);
        const float f = 1 - (1 - strong.edge_keep);
        const TitleWindow w = full_window();
        for (float px : {w.left, w.right})
            for (float py : {w.bottom, w.top}) {
                float v[3] = {px / zoom, py / zoom, 1};
                // Rz, then Rx, then Ry.
                float a[3] = {cz * v[0] - sz * v[1], sz * v[0] + cz * v[1], v[2]};
                float b[3] = {a[0], cx * a[1] - sx * a[2], sx * a[1] + cx * a[2]};
                float u[3] = {cy * b[0] + sy * b[2], b[1], -sy * b[0] + cy * b[2]};
                if (!(u[2] > 0.0001f)) return false;
                if (std::fabs(u[0] / u[2]) > f * 1 || std::fabs(u[1] / u[2]) > f * 0.75f) return false;
            }
        return true;
    };
    EXPECT_TRUE(fits(zoomed.zoom + 1e-4f));
    EXPECT_FALSE(fits(zoomed.zoom - 1e-4f));
    TitleCameraTuning wild = tuning;
    wild.yaw_wobble = 40;
    bool identity_seen = false;
    for (double t = 0; t < 20; t += 0.1) {
        const TitlePose p = title_drift_pose(t, 1, 100, full_window(), wild);
        if (p.dolly == 0 && p.zoom == 1 && p.yaw == 0) identity_seen = true;
    }
    EXPECT_TRUE(identity_seen);
}

TEST(TitleCamera, TransformMovesEveryViewQuantityIntoTheDriftedCamera) {
    Scene s;
    s.view.camera = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
    s.view.view = scene::mat_rigid_inverse(s.view.camera);
    s.frame.camera.view = s.view.view;
    s.frame.camera.root = s.view.camera;
    TitlePose pose;
    pose.offset_x = 0.5f, pose.offset_y = -0.25f, pose.dolly = 1;
    pose.yaw = 2 * kDeg, pose.pitch = -1 * kDeg, pose.roll = 0.5f * kDeg;
    pose.zoom = 1.1f;
    const scene::SceneFrame before = s.frame;
    const ViewState view_before = s.view;
    TitleCamera::transform(s.frame, s.view, pose);
    // The view and camera stay inverse of each other.
    const Mat34 id = scene::mat_concat(s.view.view, s.view.camera);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(id[i], scene::kMatIdentity[i], 1e-5f) << i;
    // A world point seen through an object's transform and through the new
    // view agree: object view = Q x old view.
    for (std::size_t i = 0; i < s.frame.objects.size(); ++i) {
        const Mat34 want = scene::mat_concat(s.view.view, scene::mat_concat(view_before.camera,
                                                                             before.objects[i].view));
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(s.frame.objects[i].view[k], want[k], 1e-4f);
    }
    // The dolly moves the camera forward: a sprite straight ahead comes 1 unit nearer.
    EXPECT_NEAR(s.frame.sprites[0].view_position[2], 29.0f, 0.05f);
    // Zoom: scales up, slopes down, cosines and angles follow.
    EXPECT_FLOAT_EQ(s.view.x_scale, 256 * 1.1f);
    EXPECT_FLOAT_EQ(s.view.slope_x, 1 / 1.1f);
    EXPECT_NEAR(s.view.slope_x_cos, std::cos(std::atan(1 / 1.1f)), 1e-6f);
    EXPECT_NEAR(s.view.angle_x, view_before.angle_x * std::atan(1 / 1.1f) / std::atan(1.0f), 1e-6f);
    EXPECT_NEAR(s.view.slope_y, 0.75f / 1.1f, 1e-6f);
    EXPECT_EQ(s.frame.camera.view, s.view.view);

    // Zoom 1 leaves the scales, slopes and angles exactly as they were.
    Scene t;
    TitlePose still;
    still.dolly = 1;
    const ViewState vb = t.view;
    TitleCamera::transform(t.frame, t.view, still);
    EXPECT_EQ(t.view.x_scale, vb.x_scale);
    EXPECT_EQ(t.view.slope_x, vb.slope_x);
    EXPECT_EQ(t.view.angle_y, vb.angle_y);
}

TEST(TitleCamera, WindowFollowsTheClipEdgesOrFallsBackToTheWholeView) {
    // The window is taken from the clip edges; a widened view's band reaches
    // the bottom with fill_band. Seen through the depth of the objects: a
    // window limited to the left half sees only objects left of centre.
    Scene s;
    s.view.clip_right = 256;  // right edge at the centre
    TitleCamera cam;
    cam.title_showing = true, cam.weight = 1, cam.has_time = true;
    for (auto& o : s.frame.objects) o.view[9] = 5;  // all right of centre
    s.frame.objects[4].view[9] = -5;                // except the farthest (90)
    cam.apply(s.frame, s.view, 0.1, false, 512, false);
    EXPECT_EQ(cam.depth, 90.0f);
    // Crossed edges: the symmetric window sees all of them again.
    Scene c;
    c.view.clip_left = 300, c.view.clip_right = 200;
    TitleCamera cam2;
    cam2.title_showing = true, cam2.weight = 1, cam2.has_time = true;
    cam2.apply(c.frame, c.view, 0.1, false, 512, false);
    EXPECT_EQ(cam2.depth, 70.0f);
    // With fill_band in a widened view the bottom edge is 0: objects low in
    // the picture count; at game width 512 fill_band changes nothing.
    for (float gw : {512.0f, 682.0f}) {
        Scene b;
        b.view.clip_bottom = 150;
        for (auto& o : b.frame.objects) o.view[10] = -0.5f * o.view[11];  // slope -0.5: below the clip edge
        b.frame.objects[0].view[10] = 0;                                   // except the nearest (50)
        TitleCamera cb;
        cb.title_showing = true, cb.weight = 1, cb.has_time = true;
        cb.apply(b.frame, b.view, 0.1, false, gw, true);
        EXPECT_EQ(cb.depth, gw > 512 ? 70.0f : 50.0f) << gw;  // all five, or the one inside the clip window
    }
}

}  // namespace
}  // namespace qel::scene_render
