// The small shared routines of the scene frame: the transparency sort key and
// pass, billboarding, particle evaluation, blit records and the draw order.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "runtime/scene/scene_frame.h"

namespace qel::scene {

float alpha_sort_key(const Mat34& m, uint32_t flags) {
    float d = m[9] * m[9] + m[10] * m[10] + m[11] * m[11];
    if (d > 536870912.0f) d = 536870912.0f;
    if (flags & 0x400000u) return d * 0.00001f;
    if (flags & 0x80000u) return d * 0.001f;
    return d;
}

bool alpha_deferred(uint32_t flags, uint32_t part_flags, int16_t node_half, bool inherited) {
    if ((flags & 0x800u) && (node_half != 0 || (part_flags & 1u) || (flags & 0x40800000u))) return true;
    return inherited;
}

int apply_billboard(Mat34& m, unsigned mode, bool scaled, const float* basis) {
    if (mode == 1) {
        const float angle = std::atan2(-m[9], -m[11]) - std::atan2(m[6], m[8]);
        if (std::fabs(angle) < 0.0001f) return 1;
        const float c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 3; ++i) {
            const float x = m[i], z = m[6 + i];
            m[i] = c * x - s * z;
            m[6 + i] = c * z + s * x;
        }
        return 1;
    }
    if (mode == 4) {
        for (int axis = 0; axis < 3; ++axis) {
            float length = 1.0f;
            if (scaled) {
                const float* a = &m[3 * axis];
                length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            }
            for (int i = 0; i < 3; ++i) m[3 * axis + i] = basis[3 * axis + i] * length;
        }
        return 4;
    }
    return 0;
}

namespace {
// Low eight bits of a value truncated toward zero; values beyond any integer
// (or not a number) give 0 rather than an undefined conversion.
uint8_t low_byte(float v) {
    if (!(std::fabs(v) < 9.0e18f)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
}
}  // namespace

void particle_evaluate(const ParticleSystem& ps, Particle& p) {
    const float a = p.age;
    const float k = (ps.motion == 2 || ps.motion == 3) ? ps.speed : 1.0f;
    for (int i = 0; i < 3; ++i) p.position[i] = p.origin[i] + k * a * p.velocity[i];
    if (ps.motion == 1 || ps.motion == 3) p.position[1] += ps.gravity * a * a;
    const int phase = a >= float(ps.phase_age) ? 1 : 0;
    float row[5];
    for (int r = 0; r < 5; ++r) {
        const float value = ps.keys[4 * r + 2 * phase], rate = ps.keys[4 * r + 2 * phase + 1];
        row[r] = rate == 0.0f ? value : value + rate * a;
    }
    for (int r = 0; r < 4; ++r) p.rgba[r] = low_byte(row[r]);
    p.size = row[4];
    p.alpha = row[3];
}

void particle_rgb(const Particle& p, float out[3]) {
    out[0] = float(p.rgba[kParticleRed]) / 255.0f;
    out[1] = float(p.rgba[kParticleGreen]) / 255.0f;
    out[2] = float(p.rgba[kParticleBlue]) / 255.0f;
}

BlitRecord read_blit_record(const GuestRam& ram, uint32_t b) {
    BlitRecord r;
    r.record = b;
    r.texture = ram.u32(b);
    r.byte_8 = ram.u8(b + 4);
    r.byte_9 = ram.u8(b + 5);
    r.half_10 = ram.u16(b + 6);
    r.x = ram.i16(b + 8);
    r.y = ram.i16(b + 0x0A);
    r.w = ram.i16(b + 0x0C);
    r.h = ram.i16(b + 0x0E);
    ram.copy(r.params, b + 0x10, 20);
    r.word_48 = ram.u32(b + 0x24);
    return r;
}

void rebuild_draw_order(SceneFrame& frame) {
    auto& order = frame.draw_order;
    const auto& objects = frame.objects;
    order.clear();
    for (size_t i = 0; i < objects.size(); ++i)
        if (!objects[i].deferred) order.push_back(static_cast<uint16_t>(i));
    const size_t first = order.size();
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].deferred) order.push_back(static_cast<uint16_t>(i));
    // Farthest first; equal keys keep object order. Without a key that is not
    // a number this is a sort by (key descending, index ascending), which is
    // what the insertion sort below gives and far cheaper for long lists.
    bool any_nan = false;
    for (size_t i = first; i < order.size(); ++i) any_nan |= std::isnan(objects[order[i]].sort_key);
    if (!any_nan) {
        // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
        thread_local std::vector<std::pair<float, uint16_t>> keyed;
        keyed.clear();
        for (size_t i = first; i < order.size(); ++i) keyed.emplace_back(objects[order[i]].sort_key, order[i]);
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        for (size_t i = 0; i < keyed.size(); ++i) order[first + i] = keyed[i].second;
        return;
    }
    // Moves an entry only past strictly nearer ones: equal keys keep object
    // order and a key that is not a number stays where it is.
    for (size_t i = first + 1; i < order.size(); ++i) {
        const uint16_t entry = order[i];
        const float key = objects[entry].sort_key;
        size_t j = i;
        while (j > first && objects[order[j - 1]].sort_key < key) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = entry;
    }
}

}  // namespace qel::scene
