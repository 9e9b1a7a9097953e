// Placement of the HD movie picture over the game's screen: a 4:3 picture
// (or a whole multiple of 512 x 384) centred with black bands, tinted by the
// game's fade, cut into strips that leave holes where the game draws text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/movies/movie_overlay.h"

namespace qel::movies {

struct MovieRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct MovieStrip {
    MovieRect at;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// What to draw, in ImGui coordinates.
struct MovieDrawPlan {
    MovieRect picture;               // the whole picture
    std::vector<MovieRect> bands;    // opaque black: top, bottom, left, right (those with area)
    std::vector<MovieStrip> strips;  // textured, tinted
    std::uint8_t tint = 255;         // grey level of the image colour
};

struct MovieViewport {
    float x = 0, y = 0, width = 0, height = 0;  // ImGui's main viewport
    float scale_x = 1, scale_y = 1;             // display framebuffer scale
};

MovieDrawPlan plan_movie_draw(const MovieViewport& view, bool integer_scaling, const MovieShown& shown);

// The decoded frame to upload for the shown frame, or -1: the newest frame of
// the shown movie not after the shown frame, unless the texture already holds
// that movie at a frame between it and the shown frame (after a jump back a
// newer texture frame gives way to the older candidate).
int pick_upload(const std::vector<MovieOverlay::Decoded>& decoded, const std::string& texture_name, int texture_frame,
                const MovieShown& shown);

}  // namespace qel::movies
