// Where the built-in composition places the picture on its target: aspect
// fit, stretch or whole-number scaling, centred on whole pixels, and
// whether the picture may then be drawn nearest-filtered.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/presentation/presenter_types.h"

namespace qel::gpu {

struct PictureRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Target RW by RH, arcade size SW by SH, picture aspect (0.1 or less: 4:3)
// and whether a 2D layer with an aspect of its own comes with the picture.
PictureRect fit_picture(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t arcade_width,
                        std::uint32_t arcade_height, float aspect, bool layer_with_aspect,
                        const PresentOptions& options);

// Integer scaling of an exact whole multiple that fits draws nearest.
std::uint8_t picture_filter(const PresentOptions& options, std::uint32_t picture_width,
                            std::uint32_t picture_height, std::uint32_t arcade_width, std::uint32_t arcade_height,
                            const PictureRect& rect);

}  // namespace qel::gpu
