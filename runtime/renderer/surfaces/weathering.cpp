/*
 * Decides which draws are weathered, packs the results into draw flags, a particle vector and six
 * frame vectors, and picks weather settings by realm. mark_draw ties the first part together: it
 * filters the draw, asks State how far the piece has slid since it was first seen, fetches the
 * floor that piece_floor found, and writes its outputs only after the tests have passed. State's
 * memory belongs to one level, so begin_frame must see a new level before that level's draws are
 * marked. DrawLog reads the finished flags back for its report. profile_for works from its
 * arguments alone.
 */
#include "runtime/renderer/surfaces/weathering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qel::scene_render::surfaces {
namespace weathering {
namespace {

// The table below fills this by position, so moving a field shifts the meaning of every row. The
// seven amounts come in the same order as the names in fill_frame.
struct RealmRow {
    float damp, puddle, moss, dust, frost, dirt, macro;
    float dirt_colour[3], dust_colour[3], moss_colour[3];
};

constexpr RealmRow kRealms[13] = {
    // The default row, then realms 1..12.
    {0.3f, 0.2f, 0.2f, 0, 0, 0.5f, 0.8f, {0.4f, 0.33f, 0.25f}, {0.62f, 0.56f, 0.46f}, {0.26f, 0.33f, 0.13f}},
    {0.62f, 0.5f, 0.34f, 0, 0, 0.8f, 0.85f, {0.36f, 0.31f, 0.25f}, {0.6f, 0.55f, 0.46f}, {0.24f, 0.32f, 0.13f}},
    {0.42f, 0.28f, 0.42f, 0.1f, 0, 0.6f, 0.9f, {0.34f, 0.31f, 0.27f}, {0.58f, 0.55f, 0.5f}, {0.3f, 0.34f, 0.15f}},
    {0, 0, 0, 0.6f, 0, 0.45f, 0.85f, {0.52f, 0.41f, 0.27f}, {0.86f, 0.7f, 0.46f}, {0.3f, 0.32f, 0.14f}},
    {0.8f, 0.62f, 0.8f, 0, 0, 0.6f, 0.9f, {0.3f, 0.27f, 0.19f}, {0.5f, 0.48f, 0.38f}, {0.21f, 0.33f, 0.11f}},
    {0.08f, 0, 0.08f, 0.42f, 0, 0.55f, 0.8f, {0.46f, 0.36f, 0.22f}, {0.8f, 0.64f, 0.36f}, {0.3f, 0.33f, 0.14f}},
    {0, 0, 0, 0.45f, 0, 0.85f, 0.85f, {0.2f, 0.17f, 0.16f}, {0.3f, 0.27f, 0.26f}, {0.24f, 0.26f, 0.14f}},
    {0.6f, 0.55f, 0.38f, 0, 0, 0.72f, 0.85f, {0.34f, 0.3f, 0.25f}, {0.56f, 0.52f, 0.45f}, {0.23f, 0.31f, 0.13f}},
    {0.5f, 0.46f, 0.1f, 0.22f, 0, 0.9f, 0.9f, {0.3f, 0.25f, 0.19f}, {0.36f, 0.33f, 0.3f}, {0.26f, 0.29f, 0.13f}},
    {0.1f, 0, 0, 0, 0.8f, 0.3f, 0.7f, {0.4f, 0.42f, 0.46f}, {0.8f, 0.86f, 0.92f}, {0.26f, 0.32f, 0.16f}},
    {0.34f, 0.26f, 0.28f, 0, 0, 0.5f, 0.85f, {0.32f, 0.27f, 0.34f}, {0.56f, 0.52f, 0.6f}, {0.22f, 0.3f, 0.2f}},
    {0.2f, 0.15f, 0.14f, 0.1f, 0, 0.5f, 0.8f, {0.36f, 0.31f, 0.25f}, {0.62f, 0.58f, 0.5f}, {0.27f, 0.32f, 0.14f}},
    {0, 0, 0, 0, 0, 0.25f, 0.5f, {0.34f, 0.31f, 0.3f}, {0.58f, 0.56f, 0.54f}, {0.25f, 0.31f, 0.15f}},
};

// The weathering kind of a draw's surface code (0: from its finish).
unsigned kind_of(unsigned profile, int finish) {
    // A nonzero profile code outranks the finish. Results must stay within 0..3, because mark_draw
    // shifts them into a two-bit field: a kind of 4 shifted by 9 would be 0x800, which is
    // kLowSpotBit.
    switch (profile) {
    case 0:
        if (finish == 0 || finish == 1) return 1;  // none, stone
        if (finish == 2) return 2;                 // foliage
        if (finish == 3) return 3;                 // timber
        return 0;
    case 1: case 2: case 3: case 22: case 23: return 1;
    case 4: case 5: return 3;
    case 6: case 7: return 2;
    default: return 0;
    }
}

// Ties in height are broken by area, so the sorted order depends on the values and not on the
// mesh's triangle order.
struct Facet {
    float height, area;
    bool operator<(const Facet& o) const { return height != o.height ? height < o.height : area < o.area; }
};

}  // namespace

int frame_realm(int scene_realm, std::uint32_t game_state, const scene::GuestRam& ram) {
    // Zero is a valid realm here, so guest memory is consulted only for a negative one.
    if (scene_realm >= 0) return scene_realm;
    if (!play_state(game_state) || ram.base == nullptr) return -1;
    const std::uint32_t word = ram.u32(kRealmWord);
    return word < 256 ? static_cast<int>(word) : -1;
}

int weathering_realm(int realm, const char* text) {
    if (text == nullptr || *text == '\0') return realm;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // `end` equal to `text` means no digits were read. Trailing text is ignored, so "7x" gives 7,
    // while "abc" and "-2" fall back to `realm`. An override of 0 is accepted and selects the
    // default row in fill_frame.
    return (end != text && v >= 0 && v <= 0x7FFFFFFF) ? static_cast<int>(v) : realm;
}

std::string State::begin_frame(std::uint32_t level, bool log) {
    if (level != level_) {
        anchors_.clear();
        floors_.clear();
        level_ = level;
    }
    std::string line;
    // The counters still hold the previous frame's totals at this point, so the line has to be
    // built before they are reset.
    if (log && batches > 0) {
        char text[128];
        std::snprintf(text, sizeof text, "weathering: frame had %u batches, %u slid, %u with a floor reference\n",
                      batches, slid, with_floor);
        line = text;
    }
    batches = slid = with_floor = 0;
    return line;
}

bool State::anchor(std::uint64_t key, const float transform[12], float slide[3], float& first_y) {
    auto [it, fresh] = anchors_.try_emplace(key);
    Anchor& a = it->second;
    // The first sighting becomes the reference for the whole level, so its slide is zero. It is
    // never updated.
    if (fresh) std::copy(transform, transform + 12, a.first.begin());
    if (a.rejected) return false;
    // Rotation and scale are compared with the first sighting, not with the last frame, so a slow
    // turn adds up until one element differs by more than 1e-4.
    for (int i = 0; i < 9; ++i)
        if (std::fabs(transform[i] - a.first[static_cast<std::size_t>(i)]) > 1e-4f) {
            a.rejected = true;  // turned or scaled: never again in this level
            return false;
        }
    // Elements 9..11 are the translation: a piece first seen at x = 10 and now at x = 12.5 has a
    // slide of 2.5.
    for (int i = 0; i < 3; ++i) slide[i] = transform[9 + i] - a.first[static_cast<std::size_t>(9 + i)];
    first_y = a.first[10];
    return true;
}

State::Floor& State::floor_of(std::uint64_t mesh_key, const scene::Mesh& mesh) {
    auto [it, fresh] = floors_.try_emplace(mesh_key);
    // The mesh is scanned once per key and level, and a result of kNoFloor is kept too. The
    // returned reference stays valid until begin_frame clears the map on a level change.
    if (fresh) it->second.height = piece_floor(mesh, &it->second.low);
    return it->second;
}

unsigned mark_draw(State& state, const DrawInfo& d, std::uint32_t& draw_flags, float particle[4]) {
    // Only still, opaque, depth-writing draws of type 7 from the light-mapped class get through;
    // liquid and luminous textures are left alone.
    if (d.type != 7 || d.rtclass != 1 || !d.zwrite || !d.opaque || !d.plain || d.moving || d.liquid || d.luminous)
        return 0;
    if (d.cls != 1 && d.cls != 2 && d.cls != 3 && d.cls != 5) return 0;
    const unsigned kind = kind_of(d.profile, d.finish);
    if (kind == 0 || d.transform == nullptr) return 0;
    float slide[3], first_y = 0;
    // Asked after the cheaper tests, so draws that fail those are not remembered as anchors.
    // `slide` and `first_y` are filled only when this returns true.
    if (!state.anchor(d.anchor, d.transform, slide, first_y)) return 0;
    State::Floor floor;
    if (d.mesh) floor = state.floor_of(d.mesh_key, *d.mesh);
    const unsigned bits = kind << kKindShift;
    // The bits are ORed in and old ones are not cleared, so the caller's flags should arrive with
    // the kind and low-spot bits at zero. Kind 3 on a low spot adds 0x600 | 0x800 = 0xE00.
    draw_flags |= bits | (floor.low ? kLowSpotBit : 0u);
    particle[0] = slide[0], particle[1] = slide[1], particle[2] = slide[2];
    // Lifts the mesh-space floor by the height at first sight, not the current one: first_y 4 and
    // floor -1 give 3. The exact comparison works because kNoFloor is passed along unchanged.
    particle[3] = floor.height == kNoFloor ? kNoFloor : first_y + floor.height;
    ++state.batches;
    if (slide[0] != 0 || slide[1] != 0 || slide[2] != 0) ++state.slid;
    if (floor.height != kNoFloor) ++state.with_floor;
    return bits;
}

// Splits the triangles into nearly flat and steep ones, looks for the lowest height band holding a
// fair share of the flat area, then checks that height against the extent of the walls. Slopes in
// between are ignored.
float piece_floor(const scene::Mesh& mesh, bool* low_out) {
    std::vector<Facet> floors, feet, tops;
    double floor_total = 0, wall_total = 0;
    const std::size_t verts = mesh.positions.size() / 3;
    for (const scene::MeshTri& t : mesh.tris) {
        // Triangles that index past the position array are dropped before any vertex is read.
        if (t.vert0 >= verts || t.vert1 >= verts || t.vert2 >= verts) continue;
        const float* a = &mesh.positions[3 * std::size_t{t.vert0}];
        const float* b = &mesh.positions[3 * std::size_t{t.vert1}];
        const float* c = &mesh.positions[3 * std::size_t{t.vert2}];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Written as a negation so that a NaN length is skipped along with degenerate triangles.
        if (!(len >= 1e-6f)) continue;
        // The cross product's length is twice the area. The absolute value makes winding
        // irrelevant, so ceilings count as flat as well.
        const float area = len / 2, up = std::fabs(n[1]) / len;
        if (up > 0.95f) {
            floors.push_back({(a[1] + b[1] + c[1]) / 3.0f, area});
            floor_total += area;
        } else if (up < 0.5f) {
            feet.push_back({std::min({a[1], b[1], c[1]}), area});
            tops.push_back({std::max({a[1], b[1], c[1]}), area});
            wall_total += area;
        }
    }
    float floor = kNoFloor;
    bool low = false, found = false;
    if (floor_total >= 6) {
        std::sort(floors.begin(), floors.end());
        double below = 0;
        // Each sorted height starts a band 0.3 high, and the first band with a quarter of the flat
        // area wins. With areas 1 at height 0, 5 at 2 and 4 at 2.2, the first band holds 1 of 10
        // and fails; the next holds 9, giving a floor of 18.8 / 9, about 2.09.
        for (std::size_t j = 0; j < floors.size() && !found; ++j) {
            double band = 0, weighted = 0;
            for (std::size_t k = j; k < floors.size() && floors[k].height <= floors[j].height + 0.3f; ++k)
                band += floors[k].area, weighted += static_cast<double>(floors[k].area) * floors[k].height;
            if (band >= floor_total / 4) {
                floor = static_cast<float>(weighted / band);
                // A low spot needs little flat area beneath the band and most of it inside. In the
                // same example 1 is within 2 and 9 is above 5.5, so it is low.
                low = below <= 0.2 * floor_total && band >= 0.55 * floor_total;
                found = true;
            }
            below += floors[j].area;
        }
    }
    if (wall_total >= 4) {
        std::sort(feet.begin(), feet.end());
        std::sort(tops.begin(), tops.end());
        // Height at which the running area reaches the given share of the wall area. The final
        // return covers rounding that leaves the sum just short.
        const auto quantile = [&](const std::vector<Facet>& list, double share) {
            double sum = 0;
            for (const Facet& f : list)
                if ((sum += f.area) >= share * wall_total) return f.height;
            return list.back().height;
        };
        const float foot = quantile(feet, 0.05), top = quantile(tops, 0.95);
        // A found floor survives only in the lower 40% of the wall span: with foot 0 and top 5, a
        // floor at 2 stays and one at 3 is replaced by 0. Walls spanning 0.6 or less leave the
        // height as it was but still clear the low mark.
        if (!(found && floor <= foot + 0.4f * (top - foot))) {
            low = false;
            if (top - foot > 0.6f) floor = foot;
        }
    }
    if (low_out) *low_out = low;
    return floor;
}

void fill_frame(float (*k)[4], int level, int realm, const char* only, int debug_view) {
    const RealmRow& r = kRealms[realm >= 1 && realm <= 12 ? realm : 0];
    float amounts[7] = {r.damp, r.puddle, r.moss, r.dust, r.frost, r.dirt, r.macro};
    if (only != nullptr && *only != '\0') {
        static constexpr const char* kNames[7] = {"damp", "puddle", "moss", "dust", "frost", "dirt", "macro"};
        const bool puddle = !std::strcmp(only, "puddle");
        // A name that matches none of the seven zeroes all the amounts; the colours are still
        // written.
        for (int i = 0; i < 7; ++i)
            if (std::strcmp(kNames[i], only) != 0 && !(puddle && i == 0)) amounts[i] = 0;
    }
    const float set[6][4] = {
        {static_cast<float>(level), amounts[0], amounts[1], amounts[2]},
        {amounts[3], amounts[4], amounts[5], amounts[6]},
        {r.dirt_colour[0], r.dirt_colour[1], r.dirt_colour[2], 0.1f},
        {r.dust_colour[0], r.dust_colour[1], r.dust_colour[2], 0.5f},
        {r.moss_colour[0], r.moss_colour[1], r.moss_colour[2], static_cast<float>(debug_view)},
        {0, 0, 0, 0},
    };
    for (int v = 0; v < 6; ++v)
        for (int c = 0; c < 4; ++c) k[v][c] = set[v][c];
}

std::string DrawLog::line(std::uint32_t texture_id, const char* name, const DrawInfo& d, std::uint32_t draw_flags,
                          bool with_matrix) {
    // The id is recorded before anything is formatted, so later draws with the same texture are
    // not reported even if their flags differ.
    if (!seen_.insert(texture_id).second) return {};
    bool moved = false;
    if (d.transform) {
        static constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (int i = 0; i < 12; ++i) moved = moved || d.transform[i] != kIdentity[i];
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "weathering: tex %08X %-22s type %d rtclass %u cls %u finish %d profile %u opaque %d zwrite %d "
                  "plain %d moving %d liquid %d luminous %d transform %d -> kind %u\n",
                  texture_id, name ? name : "?", d.type, d.rtclass, d.cls, d.finish, d.profile, d.opaque, d.zwrite,
                  d.plain, d.moving, d.liquid, d.luminous, moved ? 1 : 0, (draw_flags & kKindMask) >> kKindShift);
    std::string out = text;
    // `moved` can be true only when there was a transform, which makes the dereference below
    // valid.
    if (moved && d.type == 7 && with_matrix) {
        const float* m = d.transform;
        std::snprintf(text, sizeof text,
                      "weathering:   node matrix %.3f %.3f %.3f | %.3f %.3f %.3f | %.3f %.3f %.3f | t %.2f %.2f %.2f\n",
                      m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
        out += text;
    }
    return out;
}

}  // namespace weathering

namespace weather {

Profile profile_for(int realm, int kind, int weather_level) {
    Profile p;
    // Below level 1 the default profile is returned, with kind `none` and zero strengths.
    if (weather_level < 1) return p;
    const auto rain = [&](float intensity, float ripples, float rivulets, float wetness, float lightning) {
        p.kind = Kind::rain, p.intensity = intensity, p.rain_ripples = ripples, p.wall_rivulets = rivulets;
        p.wetness_boost = wetness, p.lightning = lightning;
    };
    const auto simple = [&](Kind k, float intensity) { p.kind = k, p.intensity = intensity; };
    // A realm without a case, or a level kind that its case does not match, also keeps kind
    // `none`; realm 2 with level kind 2 is one such pair.
    switch (realm) {
    case 1:
        if (kind == 0) rain(0.72f, 0.8f, 0.72f, 0.26f, 0.55f);
        if (kind == 5) rain(1.0f, 1.0f, 0.95f, 0.38f, 1.0f);
        break;
    case 2:
        // The comma joins both assignments into one statement, so the drift stays under the `if`
        // and the `else` still binds.
        if (kind < 2) simple(Kind::snow, 0.62f), p.snow_drift = 0.45f;
        else if (kind == 3) simple(Kind::embers, 0.65f);
        else if (kind > 3) simple(Kind::embers, 0.95f);
        break;
    case 3:
        if (kind != 3) simple(Kind::sand, 0.82f), p.sand_veil = 0.8f;
        break;
    case 4:
        if (kind != 3)
            rain(kind == 0 ? 0.86f : 0.74f, 0.88f, 0.65f, 0.3f, (kind == 2 || kind == 4) ? 0.65f : 0.35f);
        break;
    case 6: simple(Kind::embers, 1.0f); break;
    case 7:
        if (kind != 3) rain(kind == 4 ? 1.0f : 0.9f, 1.0f, 0.92f, 0.38f, kind == 4 ? 1.0f : 0.8f);
        break;
    case 8:
        if (kind != 2) rain(kind == 3 ? 1.0f : 0.85f, 0.85f, 0.8f, 0.34f, kind == 3 ? 1.0f : 0.75f);
        break;
    case 9:
        if (kind != 2 && kind != 3) simple(Kind::snow, kind == 4 ? 1.0f : 0.85f), p.snow_drift = 0.9f;
        break;
    default: break;
    }
    // Level 1 scales the strengths but not the kind: realm 1, level kind 0 has its intensity cut
    // from 0.72 to about 0.49. A new strength field must be added to this list to be scaled too.
    const float s = weather_level == 1 ? 0.68f : 1.0f;
    for (float* v : {&p.intensity, &p.rain_ripples, &p.wall_rivulets, &p.wetness_boost, &p.lightning,
                     &p.snow_drift, &p.sand_veil})
        *v *= s;
    return p;
}

}  // namespace weather
}  // namespace qel::scene_render::surfaces
