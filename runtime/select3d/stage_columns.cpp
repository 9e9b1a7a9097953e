/*
 * Places the hero columns on the 512 x 384 game screen and advances one column's animation per
 * update. The caller keeps a ColumnAnim for each column and passes it back with the wanted hero,
 * the selection and the current time; the result is a fresh pose. Negative times in that state
 * mean idle, so the caller's clock must not run below zero.
 */
#include "runtime/select3d/stage_columns.h"

#include <algorithm>
#include <cmath>

namespace qel::select3d {

namespace {

constexpr float kColumnLeft[4] = {0, 112, 288, 400};
constexpr double kSwapHalf = 0.16;   // fade out, then the new hero fades in
constexpr double kSwapTime = 0.32;
constexpr double kBounceTime = 0.9;
constexpr float kTurnDeadZone = 0.2f;
constexpr float kTurnSpeed = 3.5f;   // radians per second at full input
constexpr double kMaxStep = 0.1;     // a longer gap between updates turns no further
constexpr float kTwoPi = 6.2831855f;
constexpr double kPi = 3.14159265358979323846;

float left(int column) { return kColumnLeft[std::clamp(column, 0, 3)]; }

float smoothstep(double f) {
    const double t = std::clamp(f, 0.0, 1.0);
    return static_cast<float>((3 - 2 * t) * t * t);
}

// Squares the input beyond the dead zone, so small deflections turn finely: 0.6 gives (0.6 - 0.2)
// / 0.8 = 0.5, squared 0.25, so 0.875 radians per second. The sign of the input is put back at the
// end.
float turn_speed(float turn) {
    if (!std::isfinite(turn)) turn = 0;
    const float a = std::fabs(turn);
    if (a <= kTurnDeadZone) return 0;
    const float o = std::min((a - kTurnDeadZone) / (1 - kTurnDeadZone), 1.0f);
    return std::copysign(o * o * kTurnSpeed, turn);
}

}  // namespace

Rect column_panel(int column) {
    const float x = left(column);
    return {x, 0, x + 112, 320};
}

Rect column_portrait(int column) {
    const float x = left(column);
    return {x + 7, 44, x + 105, 306};
}

Rect column_motto(int column) {
    const float x = left(column);
    return {x + 4, 230, x + 108, 254};
}

float column_centre(int column) { return left(column) + 56; }

Rect to_display(const Rect& r, const Picture& p) {
    const float sx = p.width / 512, sy = p.height / 384;
    return {p.x + r.x0 * sx, p.y + r.y0 * sy, p.x + r.x1 * sx, p.y + r.y1 * sy};
}

ColumnPose column_update(ColumnAnim& a, int wanted, bool selected, double now, float turn) {
    ColumnPose out;
    if (wanted < 0) {
        // With the state cleared, the next hero appears at full visibility without a fade.
        a = ColumnAnim{};
        return out;
    }

    float visibility = 1;
    bool cancelled = false;
    if (a.shown < 0) {
        a.shown = wanted;
        a.shown_since = now;
        a.swap_start = -1;
        a.angle = 0;
    }
    if (wanted == a.shown) {
        // Past the midpoint the return is too late to cancel: the shown hero becomes the pending
        // one and fades in afresh.
        if (a.pending >= 0 && a.pending != wanted) a.pending = wanted;
        // Back to the shown hero while it is still fading out: the swap ends.
        if (a.pending >= 0 && now - a.swap_start < kSwapHalf) {
            a.pending = -1;
            a.swap_start = -1;
            cancelled = true;
        }
    } else if (wanted != a.pending) {
        // A change during the fade-out only replaces the target: a swap begun at 10.0 and changed
        // at 10.1 still switches at 10.16. Later changes start a new fade-out.
        if (!(a.swap_start >= 0 && now - a.swap_start <= kSwapHalf)) a.swap_start = now;
        a.pending = wanted;
    }

    if (!cancelled && a.swap_start >= 0) {
        const double u = (now - a.swap_start) / kSwapTime;
        if (u < 0.5) {
            visibility = 1 - smoothstep(2 * u);
        } else {
            // Runs on the first update at or after the midpoint, even one that lands beyond the
            // whole swap, so a long gap cannot lose the new hero.
            if (a.pending >= 0) {
                a.shown = a.pending;
                a.pending = -1;
                a.shown_since = now;
                a.angle = 0;
            }
            if (u >= 1) {
                a.swap_start = -1;
                visibility = 1;
            } else {
                visibility = smoothstep(2 * (u - 0.5));
            }
        }
    }

    if (selected && !a.selected) a.selected_since = now;
    if (!selected) a.selected_since = -1;
    a.selected = selected;

    out.shown = a.shown;
    out.time = now - a.shown_since;

    const double dt = a.last_update < 0 ? 0.0 : std::clamp(now - a.last_update, 0.0, kMaxStep);
    a.last_update = now;
    // The remainder keeps the angle within half a turn either way, so it never grows and loses
    // precision.
    a.angle = std::remainder(a.angle + turn_speed(turn) * static_cast<float>(dt), kTwoPi);
    out.angle = a.angle;

    out.scale = 0.82f + 0.18f * visibility;
    out.visibility = visibility;
    out.drop = 0.35f * (1 - visibility);

    if (a.selected_since >= 0) {
        const double e = now - a.selected_since, v = e / kBounceTime;
        out.bounce = v < 0.99999997 ? static_cast<float>(std::sin(kPi * std::clamp(v, 0.0, 1.0))) : 0.0f;
        out.selected = true;
        // Replaces the time since shown, so that the victory sequence starts from its first frame
        // on selection.
        out.time = e;
    }
    return out;
}

}  // namespace qel::select3d
