// Text form of the settings file: the fixed line order and number formats
// that PcSettings::save writes.
#pragma once

#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel {

// The whole file, LF line ends, numbers in the classic locale.
std::string settings_text(const PcSettings& settings);

// A float widened to double with 9 significant digits ("%.9g").
std::string settings_float_text(float value);

}  // namespace qel
