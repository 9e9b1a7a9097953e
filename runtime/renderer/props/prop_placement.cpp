// Where a prop model goes: its world matrix from the game mesh it replaces.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/renderer/props/prop_library.h"

namespace qel::props {
namespace {

// Computes a prop's world matrix from the game mesh it replaces, as three scaled axes followed by
// a translation. `place` takes a size from the mesh height or an icon and applies the appearing
// and pulsing factors. It then either passes a part to `part_world`, which keeps the object's own
// axes, or spins the prop and leans it by the camera's elevation. Both paths rely on the model
// being one unit high and standing on its origin, so a scale is directly a height.
float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

scene::Mat34 PropLibrary::part_world(const PropModel& model, const scene::Mat34& matrix, const scene::Mesh& mesh) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.positions[i + a]);
            hi[a] = std::max(hi[a], mesh.positions[i + a]);
        }
    }
    if (mesh.positions.size() < 3 || hi[0] < lo[0]) {
        for (int a = 0; a < 3; ++a) lo[a] = -0.5f, hi[a] = 0.5f;
    }
    float len[3], axis[3][3];
    for (int a = 0; a < 3; ++a) {
        len[a] = length3(&matrix[a * 3]);
        // A collapsed axis has no direction to normalise, so the matching unit axis takes its
        // place.
        for (int c = 0; c < 3; ++c) axis[a][c] = len[a] < 1e-6f ? (a == c ? 1.0f : 0.0f) : matrix[a * 3 + c] / len[a];
    }
    const float X = (hi[0] - lo[0]) * len[0], Y = (hi[1] - lo[1]) * len[1], Z = (hi[2] - lo[2]) * len[2];
    float size[3];
    float local[3];
    float raise;
    if (!(model.flags & prop_flags::kBoxFit)) {
        const float H = std::max(X, Z);
        // The mesh height counts only when it is neither nearly flat nor so tall that the model
        // would become wider than the mesh. With H = 2 and footprint 0.5 the limit is 4: Y = 1
        // gives 1, while Y = 5 and Y = 0.05 both give 4.
        const float height = ((Y > 0.05f * H && Y <= H / model.footprint) ? Y : H / model.footprint) * model.scale;
        size[0] = size[1] = size[2] = height;
        local[0] = (lo[0] + hi[0]) * 0.5f, local[1] = lo[1], local[2] = (lo[2] + hi[2]) * 0.5f;
        raise = model.lift * height;
    } else {
        const float q = 0.25f * std::max({0.0001f, X, Y, Z});
        const float wx = X / std::max(0.0001f, 2.0f * model.half_width);
        const float wz = Z / std::max(0.0001f, 2.0f * model.half_depth);
        // A side under a quarter of the longest would squash the model, so it borrows the smallest
        // scale of the other sides. For a 2 x 2 x 0.1 box and half extents of 0.5, q is 0.5 and
        // all three axes get 2.
        const bool thin[3] = {X < q, Y < q, Z < q};
        float v = 1e30f;
        if (!thin[0]) v = std::min(v, wx);
        if (!thin[1]) v = std::min(v, Y);
        if (!thin[2]) v = std::min(v, wz);
        size[0] = model.scale * (thin[0] ? v : wx);
        size[1] = model.scale * (thin[1] ? v : Y);
        size[2] = model.scale * (thin[2] ? v : wz);
        for (int a = 0; a < 3; ++a) local[a] = (lo[a] + hi[a]) * 0.5f;
        // `local` is the box centre here while the model's origin is its base, hence the half
        // height down.
        raise = (model.lift - 0.5f) * size[1];
    }
    scene::Mat34 out{};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) out[a * 3 + c] = axis[a][c] * size[a];
    for (int c = 0; c < 3; ++c) {
        out[9 + c] = matrix[c] * local[0] + matrix[3 + c] * local[1] + matrix[6 + c] * local[2] + matrix[9 + c] +
                     axis[1][c] * raise;
    }
    return out;
}

scene::Mat34 PropLibrary::place(const PropModel& model, const scene::SceneObject& object, const scene::Mesh& mesh,
                                float t, const scene::Mat34& camera, const Icon* icon) const {
    const scene::Mat34& w = object.world;
    float min_y = 1e30f, max_y = -1e30f;
    for (std::size_t i = 1; i < mesh.positions.size(); i += 3) {
        min_y = std::min(min_y, mesh.positions[i]);
        max_y = std::max(max_y, mesh.positions[i]);
    }
    if (!(min_y < max_y)) min_y = -0.5f, max_y = 0.5f;

    // E sets the size and F the lift, so the icon width limit shrinks the prop without changing
    // its lift.
    float E, F;
    if (icon) {
        E = F = icon->height;
        if (model.flags & prop_flags::kIconWidthLimit) E = std::min(E, icon->width / model.footprint);
    } else {
        float ylen = length3(&w[3]);
        if (ylen == 0.0f) ylen = 1.0f;
        E = F = ylen * (max_y - min_y);
    }

    float pop = 1.0f;
    float seen = 0;
    // The prop grows from 0.15 to full size, slowing towards the end: at t - seen = 0.125, u is
    // 0.5 and pop 0.7875.
    if (t >= 0.0f && !object.marker && first_seen(object, seen) && seen >= 0.0f && t - seen < 0.25f) {
        if (t - seen <= 0.0f) {
            pop = 0.15f;
        } else {
            const float u = 1.0f - 4.0f * (t - seen);
            pop = (1.0f - u * u) * 0.85f + 0.15f;
        }
    }
    float pulse = 1.0f;
    const float f = t / 1.6f - std::floor(t / 1.6f);
    if (model.flags & prop_flags::kPulseUp) {
        pulse = 0.4f + 0.6f * f;
    } else if (model.flags & prop_flags::kPulseDown) {
        pulse = 1.0f - 0.6f * f;
    }

    if (model.flags & prop_flags::kPart) {
        scene::Mat34 m = part_world(model, w, mesh);
        // Only the axes shrink; scaling the translation too would pull the part towards the world
        // origin.
        if (pop < 1.0f)
            for (int i = 0; i < 9; ++i) m[i] *= pop;
        return m;
    }
    const float S = pop * E * model.scale * pulse;

    float x_axis[3] = {w[0], w[1], w[2]};
    float A;
    bool flipbook = false;
    if (model.flags & prop_flags::kNoSpin) {
        A = icon ? icon->heading : std::atan2(-w[2], w[0]);
    } else {
        const std::uint32_t hashed = object.node_18 * 0x9E3779B1u;
        // The top 24 bits of the hash map onto 0 to 2 pi, giving each `node_18` value a fixed
        // starting angle.
        A = model.spin * t + float(hashed >> 8) * 3.7450704e-7f;
        if (model.flags & prop_flags::kWobble) A = 0.85f * std::sin(A);
        float phase = 0, rate = 0;
        if (!icon && flip_turn(mesh, phase, rate)) {
            flipbook = true;
            A = ((t - last_scan_) * rate + phase) * std::numbers::pi_v<float>;
            // The card's image is mirrored when u falls as x rises.
            const std::size_t n = std::min(mesh.uvs.size() / 2, mesh.positions.size() / 3);
            if (n > 0) {
                double mu = 0, mx = 0;
                for (std::size_t i = 0; i < n; ++i) mu += mesh.uvs[i * 2], mx += mesh.positions[i * 3];
                mu /= double(n), mx /= double(n);
                double cov = 0;
                for (std::size_t i = 0; i < n; ++i) cov += (mesh.uvs[i * 2] - mu) * (mesh.positions[i * 3] - mx);
                if (cov < 0)
                    for (float& c : x_axis) c = -c;
            }
        }
    }

    float nx = 0, nz = 1, tilt = 0;
    const float dx = w[9] - camera[9], dz = w[11] - camera[11];
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    const float above = camera[10] - w[10];
    if (!icon && horizontal > 0.001f && above > 0.0f) {
        nx = dx / horizontal, nz = dz / horizontal;
        // The top leans away from a higher camera by 0.7 of its elevation angle; one unit up and
        // one unit away gives about 0.55 radians. Icons and level or lower cameras get no lean.
        tilt = 0.7f * std::atan2(above, horizontal);
    }
    const float c = std::cos(tilt), s = std::sin(tilt);
    if (flipbook) {
        // The sign compares the card's x axis with the model's at angle zero. If they oppose, the
        // turn is reversed to match the card; `kFlipReverse` then reverses it once more, so both
        // together cancel.
        if (x_axis[0] * nz - x_axis[2] * nx < 0.0f) A = -A;
        if (model.flags & prop_flags::kFlipReverse) A = -A;
    }
    const float C = std::cos(A), D = std::sin(A);
    scene::Mat34 m = {S * (C * nz - D * c * nx), S * (D * s),  S * (-C * nx - D * c * nz),
                      S * (s * nx),              S * c,        S * (s * nz),
                      S * (D * nz + C * c * nx), S * (-C * s), S * (-D * nx + C * c * nz),
                      0,                         0,            0};
    if (icon) {
        m[9] = icon->bottom[0], m[10] = icon->bottom[1], m[11] = icon->bottom[2];
    } else {
        for (int k = 0; k < 3; ++k) m[9 + k] = w[9 + k] + w[3 + k] * min_y;
    }
    // The lift follows world y and ignores `pop` and `pulse`, so a growing prop keeps its base
    // height.
    m[10] += model.lift * F;
    return m;
}

}  // namespace qel::props
