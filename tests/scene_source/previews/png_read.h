// Reads a PNG the preview writer made back into a picture, for the tests'
// pixel checks (the program itself never reads PNGs back).
#pragma once

#include <string>

#include "runtime/scene_source/previews/preview_image.h"

namespace qel::previews::test {

// The RGBA picture in `path`; false when it cannot be read or decoded.
bool read_png(const std::string& path, Image& out);

}  // namespace qel::previews::test
