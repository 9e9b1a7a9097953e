/*
 * Builds the GPU instances for pickup effects and prepares them for drawing. An item can yield up
 * to three instances, one from its model row, one from its sparkle row and one from its style; hub
 * keys follow after all items. Model and hub instances carry model-view axes, while style
 * instances are placed from the item's bounds and leave the axes zero. order_pickup_instances then
 * filters and groups the list by kind, and pickup_at_lines reports where the instances land on
 * screen.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_instances.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"

namespace qel::effects {

namespace {

constexpr std::size_t kStartLimit = 255;  // more than this many: nothing new starts

// The matrix holds three floats per axis, with the origin at indices 9 to 11, so this length is
// the model's scale along the axis.
float axis_length(const scene::Mat34& m, int axis) {
    return std::sqrt(m[3 * axis] * m[3 * axis] + m[3 * axis + 1] * m[3 * axis + 1] + m[3 * axis + 2] * m[3 * axis + 2]);
}

void set4(float* out, const float* rgb, float w) {
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = w;
}

// The model-view axes and origin into mx, my, mz, mo (w 0).
void set_axes(PickupFxGpuInst& inst, const scene::Mat34& view, const scene::Mat34& world) {
    const scene::Mat34 mv = scene::mat_concat(view, world);
    float* out[4] = {inst.mx, inst.my, inst.mz, inst.mo};
    for (int c = 0; c < 4; ++c) set4(out[c], &mv[3 * c], 0);
}

float mode_over(const PickupBuild& build) { return build.enhanced ? 1.4f : 1.0f; }

// Adds nothing when there is no placement or it cannot supply a world matrix. The height is in
// model units because it runs along the scaled y axis: 0.56 on an axis of length 2 lifts the
// centre by 1.12. The radius follows the longest axis, and the 0.001 keeps it from collapsing to
// zero with a degenerate matrix.
void push_model(std::vector<PickupFxGpuInst>& out, const PickupFxItems::Item& item, const PickupBuild& build,
                unsigned kind, float height, float size, float variant, const float* first, const float* second,
                const char* name) {
    if (out.size() > kStartLimit || build.placement == nullptr) return;
    scene::Mat34 w;
    if (!build.placement->model_world(item, w)) return;
    const float ylen = axis_length(w, 1);
    PickupFxGpuInst inst{};
    for (int a = 0; a < 3; ++a) inst.pos_rad[a] = w[9 + a] + height * w[3 + a];
    inst.pos_rad[3] = size * std::max({0.001f, axis_length(w, 0), ylen, axis_length(w, 2)});
    inst.kind_seed[0] = static_cast<float>(kind);
    inst.kind_seed[1] = pickup_seed(item.node);
    inst.kind_seed[2] = mode_over(build);
    inst.kind_seed[3] = 1;
    set4(inst.c0, first, variant);
    set4(inst.c1, second, ylen);
    set_axes(inst, build.view, w);
    out.push_back(inst);
    if (build.log_level >= 1) {
        std::fprintf(stderr, "pickup fx model: %s kind %u variant %u height %.3f world (%.2f %.2f %.2f)\n", name, kind,
                     static_cast<unsigned>(variant), static_cast<double>(height), static_cast<double>(w[9]),
                     static_cast<double>(w[10]), static_cast<double>(w[11]));
    }
}

// Works from the bounds alone. The height is taken as at least 0.2, so a flat item still gets a
// radius, and the radius scales with the largest extent. A box from y 1 to 3 with a row height of
// 0.5 puts the centre at y 2.
void push_style(std::vector<PickupFxGpuInst>& out, const PickupFxItems::Item& item, const PickupBuild& build) {
    const PickupStyle& row = pickup_fx_style(item.style);
    const float h = std::max(0.2f, item.high[1] - item.low[1]);
    const float e = std::max({h, item.high[0] - item.low[0], item.high[2] - item.low[2]});
    PickupFxGpuInst inst{};
    inst.pos_rad[0] = (item.low[0] + item.high[0]) / 2;
    inst.pos_rad[1] = item.low[1] + row.height * h;
    inst.pos_rad[2] = (item.low[2] + item.high[2]) / 2;
    inst.pos_rad[3] = row.size * e;
    inst.kind_seed[0] = static_cast<float>(item.style);
    inst.kind_seed[1] = pickup_seed(item.node);
    // Zero for rows without keep; of the others, only treasure follows the enhanced mode.
    inst.kind_seed[2] = row.keep ? (item.style == kPickupTreasure ? mode_over(build) : 1.0f) : 0.0f;
    inst.kind_seed[3] = 1;
    set4(inst.c0, row.first, 1);
    set4(inst.c1, row.second, row.pool);
    if (item.style == kPickupTreasure) {
        const float radius = inst.pos_rad[3];
        // Packs three values into one float: a height ratio of 1.5, variant 3 and coin 1 give 1 +
        // 1.5 + 12 + 400 = 414.5. They stay separable only while the ratio is below 3 and the
        // variant below 100.
        inst.c0[3] = 1 + h / radius + 4.0f * static_cast<float>(item.variant) + 400.0f * static_cast<float>(item.coin);
        // The bottom of the box measured from the centre in radii, so it is negative when the
        // centre sits above the bottom.
        inst.c1[3] = (item.low[1] - inst.pos_rad[1]) / radius;
    }
    out.push_back(inst);
    if (build.log_level >= 2) {
        std::fprintf(stderr, "pickup fx bounds: %s node %08X lo %.2f %.2f %.2f hi %.2f %.2f %.2f\n", row.name,
                     item.node, static_cast<double>(item.low[0]), static_cast<double>(item.low[1]),
                     static_cast<double>(item.low[2]), static_cast<double>(item.high[0]),
                     static_cast<double>(item.high[1]), static_cast<double>(item.high[2]));
    }
}

void push_hub_key(std::vector<PickupFxGpuInst>& out, const PickupHubKey& key, const PickupBuild& build) {
    const scene::Mat34& w = key.world;
    const float ylen = axis_length(w, 1);
    PickupFxGpuInst inst{};
    for (int a = 0; a < 3; ++a) inst.pos_rad[a] = w[9 + a] + 0.56f * w[3 + a];
    inst.pos_rad[3] = 0.75f * ylen;
    inst.kind_seed[0] = static_cast<float>(kPickupGlint);
    // 65 is the letter A, so A gives 0.05 and C about 0.23; each letter gets its own seed, which
    // stays below 1 up to K.
    inst.kind_seed[1] = static_cast<float>(key.letter - 65) * 0.0909f + 0.05f;
    inst.kind_seed[2] = mode_over(build);
    inst.kind_seed[3] = 1;
    const float first[3] = {1, 0.76f, 0.3f}, second[3] = {1, 0.96f, 0.8f};
    set4(inst.c0, first, 5);
    set4(inst.c1, second, ylen);
    set_axes(inst, build.view, w);
    out.push_back(inst);
}

}  // namespace

// The multiplication wraps and spreads neighbouring node numbers apart; the top 24 bits become a
// fraction below 1. Node 1 gives about 0.618, and a node gets the same seed every frame.
float pickup_seed(std::uint32_t node) {
    return static_cast<float>((node * 0x9E3779B1u) >> 8) / 16777216.0f;
}

std::vector<PickupFxGpuInst> build_pickup_instances(std::span<const PickupFxItems::Item> items,
                                                    const PickupBuild& build) {
    std::vector<PickupFxGpuInst> out;
    // The list can reach 257 entries: an item that starts at 255 may add its model, has its
    // sparkle refused at 256 and still adds its style, because push_style does not check the
    // limit.
    out.reserve(kPickupMaxInstances + 1);
    for (const PickupFxItems::Item& item : items) {
        if (!item.seen || out.size() > kStartLimit) continue;
        // A negative row means the item has no such effect.
        if (item.model_row >= 0) {
            const PickupModelFx& row = model_fx_table()[static_cast<std::size_t>(item.model_row)];
            push_model(out, item, build, row.kind, row.height, row.size, static_cast<float>(row.variant), row.first,
                       row.second, row.name);
        }
        if (item.sparkle_row >= 0) {
            const PickupSparkle& row = sparkle_fx_table()[static_cast<std::size_t>(item.sparkle_row)];
            push_model(out, item, build, kPickupGlint, 0.56f, 0.98f, row.variant, row.first, row.second, "glint");
        }
        if (item.style <= kPickupTreasure) push_style(out, item, build);
    }
    for (const PickupHubKey& key : build.hub_keys) {
        if (out.size() > kStartLimit) break;
        push_hub_key(out, key, build);
    }
    return out;
}

// A null name keeps every kind; otherwise the name must match exactly, including case. The stable
// sort brings equal kinds together and keeps their build order.
void order_pickup_instances(std::vector<PickupFxGpuInst>& instances, const char* only) {
    const auto kind = [](const PickupFxGpuInst& i) { return static_cast<std::uint32_t>(std::lround(i.kind_seed[0])); };
    if (only != nullptr) {
        std::erase_if(instances, [&](const PickupFxGpuInst& i) {
            const std::uint32_t k = kind(i);
            // The range test must come first, as it guards the style lookup.
            return k >= kPickupKinds || std::strcmp(pickup_fx_style(k).name, only) != 0;
        });
    }
    std::stable_sort(instances.begin(), instances.end(),
                     [&](const PickupFxGpuInst& a, const PickupFxGpuInst& b) { return kind(a) < kind(b); });
}

std::string pickup_at_lines(std::span<const PickupFxGpuInst> instances, const PickupProjection& projection,
                            float time) {
    std::string lines;
    for (const PickupFxGpuInst& inst : instances) {
        scene::Vec3 v;
        scene::mat_xform(projection.view, {inst.pos_rad[0], inst.pos_rad[1], inst.pos_rad[2]}, v);
        // Skips points at or behind the camera, and NaN depths, before the divisions by depth.
        if (!(v[2] > 0)) continue;
        const auto k = static_cast<std::uint32_t>(std::lround(inst.kind_seed[0]));
        const char* name = k < kPickupKinds ? pickup_fx_style(k).name : "?";
        char line[160];
        // A radius of 1 at depth 10 with an x scale of 500 prints as 50 pixels.
        std::snprintf(line, sizeof line, "pickup fx at: t %.4f %s px %.1f %.1f r %.1f\n", static_cast<double>(time),
                      name, static_cast<double>(v[0] / v[2] * projection.x_scale + projection.x_centre),
                      static_cast<double>(v[1] / v[2] * projection.y_scale + projection.y_centre),
                      static_cast<double>(inst.pos_rad[3] / v[2] * projection.x_scale));
        lines += line;
    }
    return lines;
}

}  // namespace qel::effects
