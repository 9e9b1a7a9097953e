// Fluids: which textures show water, lava, ice or goo (from their names,
// effect class, material-pack surface code and content key), the surface
// bits of a fluid draw, the flow of the game's scrolling textures, the
// world boxes of the scene's lava and water, and the flow of one draw.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene_render::surfaces {

enum class FluidKind : std::uint8_t { none = 0, lava = 1, ice = 2, water = 3 };

constexpr std::uint8_t kGooSludge = 2;
constexpr std::uint8_t kEffectClassLava = 2;
constexpr std::uint8_t kSurfaceCodeWater = 16, kSurfaceCodeLava = 18;
constexpr int kIceRealm = 9;
// Frames before a failed content test of a texture is made again.
constexpr std::uint32_t kFluidRetryFrames = 90;

// Upper-cased, a name of more than one character holding "WATER", "RIVER",
// "LAKE", "MURKY", "_SEA" or "WHITECAPS".
bool name_marks_water(std::string_view name);
// 2 for an upper-cased name of more than one character holding "SLUDGE",
// "OOZE" or "TARPIT"; else 0.
std::uint8_t goo_kind_of_name(std::string_view name);
// One bit per name, as stored: "GLASS", "WINDOW" or "PANE".
std::vector<bool> glass_bits(const std::vector<std::string>& names);

// What the draw rule knows of one textured draw with a ready texture.
struct FluidDrawFacts {
    std::uint8_t effect_class = 0;
    bool named_water = false;
    std::uint8_t goo = 0;
    std::uint8_t surface_code = 0;  // of the texture's material-pack entry
    std::uint64_t content_key = 0;
    int realm = -1;
    FluidKind cached = FluidKind::none;  // the fluid kind cache's answer
    bool level = true;  // the draw's triangles of this texture are level
};

struct FluidDrawResult {
    FluidKind kind = FluidKind::none;    // of the draw
    FluidKind store = FluidKind::none;   // for the fluid kind cache (none: leave it)
    std::uint8_t goo = 0;                // a goo draw (kind stays none)
};

FluidDrawResult fluid_draw_rule(const FluidDrawFacts& facts);

// The surface-word bits of a fluid or goo draw: kind in bits 12-13, water
// quality in bits 14-15, bit 16 for a non-lava kind at quality 2 or more with
// the water pass, bit 17 for water shaded by the water pass (ocean mode not
// 0), goo in bits 18-20.
std::uint32_t fluid_surface_bits(FluidKind kind, std::uint8_t goo, int water_quality, bool water_pass,
                                 int ocean_mode);

// The velocities and phases of the game's 20 scrolling-texture slots.
class FlowState {
public:
    static constexpr int kSlots = 20;
    using Offsets = std::array<std::array<float, 2>, kSlots>;

    // One frame at game time `time` with the slots' current offsets. True
    // when the time went back by more than a second (the caller forgets its
    // fluid classification). Appends log lines when `log` is given.
    bool step(double time, const Offsets& offsets, std::string* log = nullptr);

    std::array<float, 2> velocity(int slot) const { return velocity_[static_cast<std::size_t>(slot)]; }
    std::array<double, 2> phase(int slot) const { return phase_[static_cast<std::size_t>(slot)]; }
    double changed(int slot) const { return changed_[static_cast<std::size_t>(slot)]; }

private:
    double last_time_ = -1;
    Offsets last_{};
    std::array<std::array<float, 2>, kSlots> velocity_{};
    std::array<double, kSlots> changed_ = [] {
        std::array<double, kSlots> a{};
        a.fill(-1);
        return a;
    }();
    std::array<std::array<double, 2>, kSlots> phase_{};
};

// A world box: min x, y, z, max x, y, z (y up).
using FlBox = std::array<float, 6>;
constexpr FlBox kEmptyBox = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};

// The fluid cells of one kind: triangles grouped by cells of `cell` units
// across (and 3 high), each cell's box grown by its triangles.
class FluidCells {
public:
    explicit FluidCells(float cell) : cell_(cell) {}
    // Adds a world triangle; a water table skips steep ones (`level_only`).
    void add(const float* a, const float* b, const float* c, bool level_only);
    // The cells' boxes, the closest pairs merged until at most `limit` remain.
    std::vector<FlBox> boxes(std::size_t limit) const;
    std::size_t cells() const { return boxes_.size(); }

private:
    float cell_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
    std::vector<FlBox> boxes_;  // in first-seen order
};

constexpr float kLavaCell = 6.0f, kWaterCell = 10.0f;
constexpr std::size_t kLavaBoxes = 16, kWaterBoxes = 8;

std::uint64_t fluid_cell_key(float x, float y, float z, float cell);
// Merges the pair with the smallest horizontal gap plus 4 x their top
// difference (first pair on ties) until at most `limit` boxes remain.
std::vector<FlBox> merge_boxes(std::vector<FlBox> boxes, std::size_t limit);

// `world`: the x, y, z axis images then the translation (12 floats).
bool fluid_level_surface(const scene::Mesh& mesh, const float world[12], std::uint32_t texture_id);

struct FluidUvBasis {
    double du[3] = {0, 0, 0};  // model-space derivative of position by u
    double dv[3] = {0, 0, 0};
    bool valid = false;
};
FluidUvBasis fluid_uv_basis(const scene::Mesh& mesh, std::uint32_t texture_id);

// The draw's flow vector: world xz velocity (units per second), then world
// xz distance travelled, for a texture scrolling with `slot` of `flow` at
// scale step `step`, drawn with texture-coordinate scale (su, sv).
std::array<float, 4> fluid_flow(const FlowState& flow, int slot, unsigned step, float su, float sv,
                                const float world[12], const FluidUvBasis& basis);

}  // namespace qel::scene_render::surfaces
