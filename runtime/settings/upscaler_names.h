// Upscaler names: the QEL_UPSCALER value of each anti-aliasing choice.
#pragma once

#include <string>

namespace qel {

// "none" for "off" and every "msaa" choice, a short code for the fifteen
// upscaler choices, the empty text for anything else.
std::string upscaler_variable_value(const std::string& aa_mode);

}  // namespace qel
