// The character-select stage: up to four posed heroes in their columns in
// front of a fixed camera, built into a scene frame that the scene renderer
// draws like a captured game frame. The stage is stateless: every frame is
// rebuilt from the columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/scene/assets/file_source.h"
#include "runtime/scene/scene_frame.h"
#include "runtime/select3d/hero_store.h"

namespace qel::select3d {

// The scene renderer's levels for the stage, in the renderer's option
// order; the anisotropy is clamped to 1..16 when the renderer is built.
struct RenderSettings {
    int32_t character_shading = 0;
    int32_t materials = 0;
    int32_t pbr_textures = 0;
    int32_t environment = 0;
    int32_t geometry = 0;
    int32_t anisotropy = 1;
    friend bool operator==(const RenderSettings&, const RenderSettings&) = default;
};

// What the select screen asks of the 3D heroes: which disk, how large the
// 512 x 384 game picture is on the display, the four columns (what the stage
// reads) and the renderer's levels. A published request has a non-zero
// serial.
struct Request {
    struct Column {
        int32_t colour = 0;
        int32_t level = 0;
        int32_t hero_class = -1;  // -1: empty
        float angle = 0;          // turn, radians
        float scale = 1;
        float visibility = 1;     // swap fade 0..1
        float drop = 0;           // vertical offset, world units
        float bounce = 0;         // selection pulse 0..1
        bool selected = false;
        double time = 0;          // seconds since shown (or selected)
    };
    uint64_t serial = 0;
    std::string disk;
    int32_t width = 0;
    int32_t height = 0;
    std::array<Column, 4> columns{};
    RenderSettings settings{};
};

struct Stage {
    float distance = 64;
    float focal_x = 0;
    float focal_y = 0;
    float centre_x = 256;
    float centre_y = 192;
    float feet_line = 296;
    float scale = 0;  // screen units per world unit
};

Stage make_stage(float view);
float column_world_x(const Stage& stage, int column);
float feet_world_y(const Stage& stage);
void stage_camera(const Stage& stage, float height, float pitch, std::array<float, 12>& inverse,
                  std::array<float, 12>& camera);
// The frame state of the select screen, as scene capture would read it.
void stage_state(scene::FrameState& state);
// The frame of the four columns; drawn[i] is the class drawn in column i, -1
// for none.
void build_stage_frame(HeroStore& store, scene::FileSource& files, const Request::Column* columns, float game_width,
                       scene::SceneFrame& frame, int* drawn);

}  // namespace qel::select3d
