// Text form of the settings file: the fixed line order and number formats
// that PcSettings::save writes.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

// The comment block of the lines that could not be read: the heading, then
// per line an optional reason comment and the line itself behind its marker.
// Reading a file gives the marked lines back as unread lines.
inline constexpr const char* kUnreadHeading =
    "# Lines that could not be read, kept as they stood. Correct a line and remove its \"#! \" to use it again.";
inline constexpr const char* kUnreadReasonPrefix = "# Not read: ";
inline constexpr const char* kUnreadLinePrefix = "#! ";

struct SettingInfo;

// The settings the file writes before its CRT parameters, in their
// descriptors' line order (the order every earlier build wrote; a setting
// added since takes the next line). Validation checks its tables in this
// order too.
const std::vector<const SettingInfo*>& settings_file_order();
// The per-player settings of each player's block, in their line order.
const std::vector<const SettingInfo*>& settings_player_order();

// The whole file, LF line ends, numbers in the classic locale.
std::string settings_text(const PcSettings& settings);

// The shortest text that reads back as the same float.
std::string settings_float_text(float value);
// A decimal number of the file (sign, digits, fraction, exponent; no blanks,
// "inf", "nan" or hexadecimal); throws "invalid decimal value: TEXT".
float settings_real(const std::string& text);
bool settings_decimal_syntax(const std::string& text);

}  // namespace qel
