/*
 * Keeps a list of hidden model numbers parsed from text, and builds the transform that stands a
 * key model on a pedestal's flat picture. The transform is found from the mesh alone: texture
 * coordinates are correlated with world positions to recover the picture's axes, its extents are
 * measured along them, and the letter's table entry then sets size and height. The two parts share
 * no state.
 */
#include "runtime/renderer/rules/hub_scenery.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel::scene_render::rules {
namespace {

using scene::Vec3;

// Where the letter's picture starts and ends, as fractions of the pedestal
// picture's height. Letters the pictures were not measured for take the
// extents most measured letters share.
struct Extents {
    float low, high;
};
Extents letter_extents(char letter) {
    switch (letter) {
        case 'A': return {0.1328125f, 0.828125f};
        case 'B':
        case 'C': return {0.046875f, 0.921875f};
        case 'D': return {0.09375f, 0.921875f};
        case 'G': return {0.046875f, 0.9453125f};
        case 'I': return {0.109375f, 0.9140625f};
        case 'J': return {0.0859375f, 0.9140625f};
        case 'K': return {0.0703125f, 0.8671875f};
        default: return {0.046875f, 0.921875f};
    }
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

HubHiddenObjects::HubHiddenObjects(const char* text) {
    if (text == nullptr) return;
    const char* p = text;
    // "7,0x10-0x12" gives the ranges 7 to 7 and 16 to 18. At the end of the text strtoul consumes
    // nothing, which ends the loop.
    for (;;) {
        while (*p == ',' || *p == ' ' || *p == '\t') ++p;
        char* end = nullptr;
        const unsigned long low = std::strtoul(p, &end, 0);
        if (end == p) break;
        p = end;
        unsigned long high = low;
        if (*p == '-') {
            const unsigned long h = std::strtoul(p + 1, &end, 0);
            // A dash with no number after it also drops the number before it, since the range has
            // not been added yet.
            if (end == p + 1) break;
            high = h;
            p = end;
        }
        ranges_.emplace_back(std::uint32_t(low), std::uint32_t(high));
    }
}

bool HubHiddenObjects::hidden(std::uint32_t n) const {
    return std::any_of(ranges_.begin(), ranges_.end(), [n](const auto& r) { return r.first <= n && n <= r.second; });
}

bool hub_key_world(const scene::Mesh& mesh, const scene::Mat34& object, const scene::Mat34& camera, char letter,
                   float angle, scene::Mat34& out) {
    // Only the vertices that have texture coordinates and an index each.
    const std::size_t n = std::min(mesh.uvs.size() / 2, mesh.tris.size() * 3);
    if (n < 3 || mesh.positions.size() / 3 < n) return false;
    std::vector<Vec3> p(n);
    Vec3 mean = {0, 0, 0};
    float mu = 0, mv = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Vertices go to world space first, so the axes and extents below already include the
        // pedestal's scale and rotation.
        scene::mat_xform(object, {mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]}, p[i]);
        mean = add(mean, p[i]);
        mu += mesh.uvs[2 * i];
        mv += mesh.uvs[2 * i + 1];
    }
    const float inv = 1.0f / float(n);
    mean = mul(mean, inv);
    mu *= inv;
    mv *= inv;
    Vec3 su = {0, 0, 0}, sv = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d = sub(p[i], mean);
        // Summing offset times texture offset gives a vector pointing the way that coordinate
        // grows. Both means are taken out, otherwise the pedestal's place in the world would bend
        // the result.
        su = add(su, mul(d, mesh.uvs[2 * i] - mu));
        sv = add(sv, mul(d, mesh.uvs[2 * i + 1] - mv));
    }
    if (!(length(sv) > 0.000001f)) return false;
    const Vec3 v = mul(sv, -1.0f / length(sv));  // texture v grows downwards
    // Taking out the part along v makes u perpendicular to it. If both coordinates run along one
    // line nothing is left, and the next test fails.
    const Vec3 w = sub(su, mul(v, dot(su, v)));
    if (!(length(w) > 0.000001f)) return false;
    const Vec3 u = mul(w, 1.0f / length(w));
    float min_s = 1e30f, max_s = -1e30f, min_h = 1e30f, max_h = -1e30f;
    for (const Vec3& q : p) {
        const Vec3 d = sub(q, mean);
        min_s = std::min(min_s, dot(d, u));
        max_s = std::max(max_s, dot(d, u));
        min_h = std::min(min_h, dot(d, v));
        max_h = std::max(max_h, dot(d, v));
    }
    if (!(max_h > min_h)) return false;
    const float range = max_h - min_h;
    Vec3 normal = cross(u, v);
    const Vec3 eye = {camera[9], camera[10], camera[11]};
    if (dot(sub(eye, mean), normal) > 0.0f) normal = mul(normal, -1.0f);  // away from the camera
    const Vec3 y0 = v, z0 = normal, x0 = cross(y0, z0);
    // x0 equals u when the normal was kept and -u when it was flipped, so the sign test tells
    // which side the camera is on and reverses the turn to match.
    const float theta = dot(u, x0) <= 0.0f ? angle : -angle;
    const Extents e = letter_extents(letter);
    const float scale = (e.high - e.low) * range;
    // The table's fractions count down from the picture's top. For 'A' the model is 0.6953125 of
    // the range high and starts 0.171875 of it above the bottom.
    const float base = min_h + (1.0f - e.high) * range;
    const float c = std::cos(theta), s = std::sin(theta);
    const Vec3 x = mul(sub(mul(x0, c), mul(z0, s)), scale);
    const Vec3 y = mul(y0, scale);
    const Vec3 z = mul(add(mul(x0, s), mul(z0, c)), scale);
    // The extents were measured from the mean, so the mean is added back here. Halving the sum of
    // the side extents centres the key across the picture.
    const Vec3 t = add(add(mean, mul(v, base)), mul(u, (min_s + max_s) * 0.5f));
    out = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2], t[0], t[1], t[2]};
    return true;
}

}  // namespace qel::scene_render::rules
