// Portrait pictures of saved heroes: the picture type, its files and the
// three operations that turn a screen capture into a portrait. Pictures are
// the program's one RGBA picture (red in the lowest byte); the files go
// through the program's one PNG writer (truecolour without alpha) and
// reader, and its PPM reader. Call these qualified: the
// picture type's own namespace has functions of the same names.
#pragma once

#include <string>

#include "runtime/scene_source/previews/preview_image.h"

namespace qel::hero_roster {

using Image = previews::Image;

// Writes the picture to a temporary file of its own beside `path` and moves
// it over `path` through the durable write (missing folders created); false
// for an empty or inconsistent picture or a failed write, which leaves
// neither a temporary file nor a changed target.
bool write_png(const std::string& path, const Image& image);
// A PNG of 8-bit truecolour (alpha 255) or truecolour with alpha; false for
// a missing, truncated, damaged or foreign file.
bool read_png(const std::string& path, Image& out);
// A binary PPM ("P6", sizes 1..16384, maximum 255).
bool read_ppm(const std::string& path, Image& out);

// The picture without dark borders (a line is dark when its mean channel
// value is 5 or less); a copy when the picture is 8 pixels or less on a side
// or the cut would keep less than a quarter of either side.
Image trim_black_bars(const Image& image);
// Exactly width x height, box-averaged from the largest part of the source
// with the target's aspect ratio: centred across, at `focus` (0 top .. 1
// bottom) down. Empty when either picture has no pixels.
Image downscale(const Image& image, int width, int height, float focus);
// Twice the size with the EPX rule; empty for an empty picture.
Image upscale_epx(const Image& image);

}  // namespace qel::hero_roster
