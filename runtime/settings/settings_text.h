// Text form of the settings file: the fixed line order and number formats
// that PcSettings::save writes.
#pragma once

#include <string>

#include "runtime/settings/pc_settings.h"

namespace qel {

// The comment block of the lines that could not be read: the heading, then
// per line an optional reason comment and the line itself behind its marker.
// Reading a file gives the marked lines back as unread lines.
inline constexpr const char* kUnreadHeading =
    "# Lines that could not be read, kept as they stood. Correct a line and remove its \"#! \" to use it again.";
inline constexpr const char* kUnreadReasonPrefix = "# Not read: ";
inline constexpr const char* kUnreadLinePrefix = "#! ";

// The whole file, LF line ends, numbers in the classic locale.
std::string settings_text(const PcSettings& settings);

// A float widened to double with 9 significant digits ("%.9g").
std::string settings_float_text(float value);

}  // namespace qel
