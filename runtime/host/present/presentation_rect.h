// Placement of the arcade picture in the output: integer scaling, the
// original 4:3 shape or the whole output, centred.
#pragma once

namespace qel {

struct PcSettings;

struct PresentationRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Any size <= 0 gives an all-zero rectangle.
PresentationRect presentation_rect(int output_w, int output_h, int source_w, int source_h, const PcSettings& settings);

}  // namespace qel
