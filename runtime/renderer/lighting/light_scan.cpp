// The light sources' options and the scan: light maps of motionless
// light-mapped objects sampled into the cell grid, once per object per level.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/name_stem.h"
#include "runtime/renderer/lighting/light_sources.h"
#include "runtime/renderer/lighting/lighting_switches.h"

namespace qel::scene_render {

using namespace light_sources_detail;

namespace {

// sRGB decoding of one 8-bit channel.
const std::array<float, 256>& linear_table() {
    // Built on first use and then shared. Inputs 0 to 10 fall on the linear segment; 128 becomes
    // about 0.216.
    static const std::array<float, 256> lut = [] {
        std::array<float, 256> t;
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return lut;
}

// Biases a coordinate by 2^17 into 18 bits: -131072 becomes 0 and 131071 becomes 0x3FFFF. Beyond
// that range keys wrap, so 131072 shares the bits of -131072.
uint64_t coord_bits(int32_t c) { return uint64_t(uint32_t(c + 131072) & 0x3FFFFu); }

// A steady clock, so that changes to the system time cannot upset the scan budget. Its starting
// point is arbitrary; use differences.
double steady_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace light_sources_detail {

// Packs x into bits 0-17, y into 18-35, z into 36-53 and the facing into 54-56, so in-range inputs
// cannot collide.
uint64_t cell_key(int32_t x, int32_t y, int32_t z, uint32_t facing) {
    return coord_bits(x) | coord_bits(y) << 18 | coord_bits(z) << 36 | uint64_t(facing & 7u) << 54;
}

// Each step can be undone, so different inputs give different outputs; 0 stays 0.
uint32_t mix32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace light_sources_detail

bool torch_name(std::string_view raw) {
    const std::string_view name = name_stem(raw);
    if (name.empty()) return false;
    for (std::string_view s : {"TORCH", "CNDL", "CANDLE", "LANTERN", "BRAZIER", "FIRE_BOWL", "H_FIREWOOD"})
        if (name.starts_with(s)) return true;
    // These must match the whole stem: FIRE counts as a torch, while a stem of FIREPLACE does not.
    // The words in the loop above match as prefixes.
    for (std::string_view s : {"FIRE", "FIREX", "FLAME", "FLAMES", "FIRECUT"})
        if (name == s) return true;
    return false;
}

LightSources::~LightSources() {
    // A background build may still be running. valid() comes first because waiting on an empty
    // future is undefined.
    if (pending.valid()) pending.wait();
}

void LightSources::configure(int32_t baked_option, int32_t hero_option, int32_t flames_option,
                             const RendererRecord& record, const OutputPathGuard* guard) {
    // An option of -1 takes the record's level; the baked lights and the
    // flames are on or off.
    const auto level = [](int32_t option, const RecordField<LightLevel>& field, int32_t top) {
        // An option of 0 or more beats the record, and a record without a value means off. The
        // result is capped at top, so a baked option of 2 becomes 1.
        const int32_t v = option >= 0 ? option : int32_t(field.value.value_or(LightLevel::off));
        return std::min(v, top);
    };
    baked = level(baked_option, record.baked_lights, 1);
    hero = level(hero_option, record.hero_light, 2);
    flames = level(flames_option, record.living_flames, 1);
    if (baked == 0 && hero == 0 && flames == 0) return;
    const LightingSwitches switches = read_lighting_switches();
    if (switches.tune) apply_tune(tune, *switches.tune);
    debug = switches.debug;
    if (!switches.dump.empty()) dump_path = switches.dump;
    budgeted = switches.budgeted;
    if (switches.clock_step) clock_step = *switches.clock_step;
    // The path is checked here, before anything is written. A refusal clears it and leaves the
    // lights running; with no path torch_flag also stops keeping names.
    if (!dump_path.empty()) {
        try {
            OutputPathGuard checked = guard ? *guard : *run_guard();
            checked.validate_output(dump_path, "light-source dump");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lights: no light-source dump: %s\n", e.what());
            dump_path.clear();
        }
    }
}

// Feeds objects not yet sampled to scan_object, first in draw order and then from the ray-tracing
// world. Unless complete is set it stops once the time budget is spent, and a later call carries
// on, because scanned remembers what is done.
void LightSources::scan(const scene::SceneFrame& frame, const LightSourceHooks& hooks, float sign, bool complete) {
    if (!hooks.load_lightmap || !hooks.facts || !hooks.mesh) return;
    const auto now = hooks.now_ms ? hooks.now_ms : std::function<double()>(steady_ms);
    const double start = now();
    bool stop = false;
    auto visit = [&](const scene::SceneObject& object) {
        const LightSourceHooks::ObjectFacts f = hooks.facts(object);
        if (!f.light_mapped) return;
        const uint64_t identity = uint64_t(object.node) << 32 | object.model;
        if (scanned.count(identity)) return;
        // A moving object is not marked as scanned, so it gets another chance in a later scan once
        // it rests.
        if (f.movement > 0.01f) return;
        const scene::Mesh* mesh = hooks.mesh(object);
        // Marked even if the mesh is absent or has no light maps, so such an object is not looked
        // up again.
        scanned.insert(identity);
        if (mesh && !mesh->lightmaps.empty() && !mesh->tris.empty()) {
            scan_object(object, *mesh, hooks, sign);
            ++objects_scanned;
            dirty = true;
        }
        // Tested after an object is handled, so each call gets through at least one new object if
        // there is any, and a large one may overrun the budget.
        if (!complete && now() - start > double(tune.budget_ms)) stop = true;
    };
    for (uint16_t index : frame.draw_order) {
        if (stop) break;
        if (index < frame.objects.size()) visit(frame.objects[index]);
    }
    // Objects already visited in the loop above drop out through scanned.
    if (frame.rt_world) {
        for (const scene::SceneObject& object : *frame.rt_world) {
            if (stop) break;
            visit(object);
        }
    }
    scan_ms += now() - start;
    // True means the budget ran out, possibly on the very last object, so it does not prove that
    // work remains.
    scan_incomplete = stop;
}

// Walks the texels under each triangle, carries points inside them to world space and adds them to
// the grid. Sample weights are world areas, so a cell's sums do not depend on the light map's
// resolution.
void LightSources::scan_object(const scene::SceneObject& object, const scene::Mesh& mesh,
                               const LightSourceHooks& hooks, float sign) {
    const uint32_t vc = mesh.vertex_count();
    // Together with the index test per triangle this keeps all vertex reads below in bounds.
    if (mesh.positions.size() < size_t{vc} * 3 || mesh.uv2.size() < size_t{vc} * 2) return;
    std::vector<std::optional<scene::Image>> maps(mesh.lightmaps.size());
    // Maps load when a triangle first needs them. tried also remembers failures, so a bad map is
    // requested once per object and its triangles are skipped.
    std::vector<uint8_t> tried(mesh.lightmaps.size(), 0);
    auto map_of = [&](size_t i) -> const scene::Image* {
        if (!tried[i]) {
            tried[i] = 1;
            scene::Image image;
            if (hooks.load_lightmap(mesh.lightmaps[i], image) && image.width && image.height &&
                image.rgba.size() >= size_t{image.width} * image.height * 4)
                maps[i] = std::move(image);
        }
        return maps[i] ? &*maps[i] : nullptr;
    };
    const float cell = tune.cell;
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.lightmap < 0 || size_t(t.lightmap) >= mesh.lightmaps.size()) continue;
        if (t.vert0 >= vc || t.vert1 >= vc || t.vert2 >= vc) continue;
        const scene::Image* image = map_of(size_t(t.lightmap));
        if (!image) continue;
        const uint32_t v[3] = {t.vert0, t.vert1, t.vert2};
        scene::Vec3 P[3];
        float T[3][2];
        // uv2 counts in 1/256 of the map's longer side, for both axes: on a 512 map the scale is
        // 2, and a coordinate of 128 lands on texel 256.
        const float texel_scale = float(std::max(image->width, image->height)) / 256.0f;
        for (int k = 0; k < 3; ++k) {
            const float* p = &mesh.positions[size_t{v[k]} * 3];
            scene::mat_xform(object.world, {p[0], p[1], p[2]}, P[k]);
            T[k][0] = mesh.uv2[size_t{v[k]} * 2] * texel_scale;
            T[k][1] = mesh.uv2[size_t{v[k]} * 2 + 1] * texel_scale;
        }
        const float e1[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
        const float e2[3] = {P[2][0] - P[0][0], P[2][1] - P[0][1], P[2][2] - P[0][2]};
        const float N[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float L = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        // L is twice the triangle's area. Skipping slivers also avoids dividing by zero for the
        // normal.
        if (L <= 1e-5f) continue;
        const float A = L / 2;
        // One-sided triangles without keep_winding have their normal reversed; the caller's sign
        // then applies to all of them.
        const float f = (t.one_sided && !t.keep_winding) ? -1.0f : 1.0f;
        const float normal[3] = {N[0] * f * sign / L, N[1] * f * sign / L, N[2] * f * sign / L};
        auto texel = [&](int x, int y) {
            x = std::clamp(x, 0, int(image->width) - 1);
            y = std::clamp(y, 0, int(image->height) - 1);
            return &image->rgba[(size_t(y) * image->width + size_t(x)) * 4];
        };
        // Twice the signed area in texel space. Its sign cancels in b1 and b2, so mirrored
        // mappings work too.
        const float D = (T[1][0] - T[0][0]) * (T[2][1] - T[0][1]) - (T[1][1] - T[0][1]) * (T[2][0] - T[0][0]);
        uint64_t samples = 0;
        const float x0 = std::floor(std::min({T[0][0], T[1][0], T[2][0]}));
        const float x1 = std::ceil(std::max({T[0][0], T[1][0], T[2][0]}));
        const float y0 = std::floor(std::min({T[0][1], T[1][1], T[2][1]}));
        const float y1 = std::ceil(std::max({T[0][1], T[1][1], T[2][1]}));
        // Triangles with almost no texel area or a box wider than 512 texels skip the walk and get
        // the single sample further down.
        if (std::fabs(D) > 0.001f && x1 - x0 <= 512 && y1 - y0 <= 512) {
            // ratio is the world area of one texel. n splits the texel so that samples lie closer
            // than a cell, up to 6 per side: with ratio 4 and cell 1, ceil(2 x 1.3) = 3, giving 9
            // samples of weight 4/9.
            const float ratio = A / (std::fabs(D) / 2);
            const int n = std::clamp(int(std::ceil(std::sqrt(ratio) * 1.3f / cell)), 1, 6);
            const float w = ratio / float(n * n);
            for (int ty = int(y0); ty < int(y1); ++ty) {
                for (int tx = int(x0); tx < int(x1); ++tx) {
                    const uint8_t* c = texel(tx, ty);
                    for (int j = 0; j < n; ++j) {
                        for (int i = 0; i < n; ++i) {
                            const float qx = float(tx) + (float(i) + 0.5f) / float(n) - T[0][0];
                            const float qy = float(ty) + (float(j) + 0.5f) / float(n) - T[0][1];
                            const float b1 = (qx * (T[2][1] - T[0][1]) - qy * (T[2][0] - T[0][0])) / D;
                            const float b2 = ((T[1][0] - T[0][0]) * qy - (T[1][1] - T[0][1]) * qx) / D;
                            const float b0 = 1 - b1 - b2;
                            // The small tolerance keeps points on an edge from being lost to
                            // rounding in both neighbouring triangles.
                            if (b0 < -0.001f || b1 < -0.001f || b2 < -0.001f) continue;
                            float p[3];
                            for (int k = 0; k < 3; ++k) p[k] = b0 * P[0][k] + b1 * P[1][k] + b2 * P[2][k];
                            add_sample(p, normal, c[0], c[1], c[2], c[3], w);
                            ++samples;
                        }
                    }
                }
            }
        }
        // No sample fell inside, so the whole area goes to the centroid with the texel found
        // there; otherwise small triangles would vanish from the grid.
        if (samples == 0) {
            float p[3];
            for (int k = 0; k < 3; ++k) p[k] = (P[0][k] + P[1][k] + P[2][k]) / 3;
            const uint8_t* c = texel(int((T[0][0] + T[1][0] + T[2][0]) / 3), int((T[0][1] + T[1][1] + T[2][1]) / 3));
            add_sample(p, normal, c[0], c[1], c[2], c[3], A);
            samples = 1;
        }
        texels += samples;
    }
}

// Adds one weighted sample to the cell for its position and facing, creating the cell if needed.
// Sums are stored, so a mean needs dividing by area, or by rgb_w for colour. Alpha is ignored.
void LightSources::add_sample(const float p[3], const float n[3], uint8_t r, uint8_t g, uint8_t b, uint8_t,
                              float w) {
    const float cell = tune.cell;
    // floor rather than truncation, so that -0.5 goes to cell -1 and not to cell 0 with +0.5.
    const int32_t gx = int32_t(std::floor(p[0] / cell)), gy = int32_t(std::floor(p[1] / cell)),
                  gz = int32_t(std::floor(p[2] / cell));
    // The largest normal component decides the facing, and ties keep the earlier axis. A normal of
    // (0, -1, 0) gives axis 1 and facing 3.
    int axis = 0;
    if (std::fabs(n[1]) > std::fabs(n[axis])) axis = 1;
    if (std::fabs(n[2]) > std::fabs(n[axis])) axis = 2;
    const uint32_t facing = uint32_t(axis * 2 + (n[axis] < 0 ? 1 : 0));
    const uint64_t key = cell_key(gx, gy, gz, facing);
    auto it = cell_index.find(key);
    if (it == cell_index.end()) {
        Cell c;
        c.x = gx;
        c.y = gy;
        c.z = gz;
        c.facing = facing;
        cells.push_back(c);
        // The index stores a position in cells, not a pointer, because push_back may move the
        // elements. The reference below is taken after it for the same reason.
        it = cell_index.emplace(key, uint32_t(cells.size() - 1)).first;
    }
    Cell& c = cells[it->second];
    const uint8_t top = std::max({r, g, b});
    const float bright = float(top) / 255;
    c.area += w;
    c.lum += bright * w;
    c.peak = std::max(c.peak, bright);
    for (int k = 0; k < 3; ++k) {
        c.pos[k] += p[k] * w;
        c.normal[k] += n[k] * w;
    }
    // Samples at 250 or above have lost their hue to clipping, so they are left out of the colour
    // once the cell has one. The first sample is taken regardless, so a fully bright cell still
    // gets a colour.
    if (top < 250 || c.rgb_w <= 0) {
        // The added 0.05 gives black samples some weight, which keeps rgb_w above zero.
        const float wc = w * (bright + 0.05f);
        const std::array<float, 256>& lut = linear_table();
        c.rgb[0] += lut[r] * wc;
        c.rgb[1] += lut[g] * wc;
        c.rgb[2] += lut[b] * wc;
        c.rgb_w += wc;
    }
    // One entry per grid position, however many facings it has; the set filters repeats and the
    // list keeps the order of arrival.
    const uint64_t position = cell_key(gx, gy, gz, 7);
    if (positions.insert(position).second) position_list.push_back(position);
}

// Groups consecutive triangles with equal keys into runs and caches them by mesh address, so a
// mesh must not change or move while cached. A key that returns after a different one starts a new
// run. The returned reference survives later insertions.
const std::vector<LightSources::Run>& LightSources::runs_of(const scene::Mesh& mesh) {
    auto it = runs.find(&mesh);
    if (it != runs.end()) return it->second;
    std::vector<Run> out;
    struct Key {
        uint32_t texture;
        int32_t lightmap;
        uint32_t material;
        uint8_t cls, a, b;
        bool operator==(const Key&) const = default;
    };
    Key current{};
    uint32_t in_run = 0;
    const uint32_t vc = mesh.vertex_count();
    for (const scene::MeshTri& t : mesh.tris) {
        Key k{t.texture, t.lightmap, t.texture2, t.layer_mode, t.layer_param, t.layer_flag};
        // Without a usable second layer its fields are set to fixed values, so leftovers in them
        // cannot split a run. Class 8 is reset this way; 9 and 10 are kept.
        if (k.material == 0xFFFFFFFFu || (k.cls > 7 && k.cls != 9 && k.cls != 10)) {
            k.material = 0xFFFFFFFFu;
            k.cls = 255;
            k.a = k.b = 0;
        }
        // The empty test is needed because the first key may equal the zeroed current.
        if (out.empty() || !(k == current)) {
            out.push_back({{0, 0, 0}, t.texture});
            current = k;
            in_run = 0;
        }
        float c[3] = {};
        for (uint32_t v : {t.vert0, t.vert1, t.vert2})
            if (v < vc && mesh.positions.size() >= size_t{v} * 3 + 3)
                for (int q = 0; q < 3; ++q) c[q] += mesh.positions[size_t{v} * 3 + size_t(q)] / 3;
        ++in_run;
        Run& run = out.back();
        // Running mean over triangle centres, not weighted by area: centres at 2 and then 4 give
        // 2, then 3.
        for (int q = 0; q < 3; ++q) run.centroid[q] += (c[q] - run.centroid[q]) / float(in_run);
    }
    return runs.emplace(&mesh, std::move(out)).first->second;
}

// Names of a texture set are requested once and reduced to flags, even if the list comes back
// empty. An index past the end counts as no torch.
int LightSources::torch_flag(const LightSourceHooks& hooks, uint32_t texture) {
    if (!hooks.texture_names || texture == 0xFFFFFFFFu) return 0;
    const uint32_t set = texture >> 16;
    auto it = torch_flags.find(set);
    if (it == torch_flags.end()) {
        const std::vector<std::string> names = hooks.texture_names(set);
        std::vector<uint8_t> flags;
        for (const std::string& n : names) flags.push_back(torch_name(n) ? 1 : 0);
        // The names themselves serve the dump, so they are kept only when one is written.
        if (!dump_path.empty()) texture_names[set] = names;
        it = torch_flags.emplace(set, std::move(flags)).first;
    }
    const uint32_t index = texture & 0xFFFFu;
    return index < it->second.size() ? it->second[index] : 0;
}

}  // namespace qel::scene_render
