// The colour-vision assist of the colour_assist setting: a 3x3 matrix over
// linear-light RGB that the presenter applies to the final picture and the
// interface kit to its palette.
#pragma once

#include <array>
#include <string>

namespace qel {

// The 3x3 row-major matrix of a colour_assist value; identity (and false)
// for "off" and any unknown value.
bool colour_assist_matrix(const std::string& value, std::array<float, 9>& matrix);

}  // namespace qel
