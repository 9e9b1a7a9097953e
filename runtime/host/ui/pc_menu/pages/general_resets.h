// The two reset actions of the General tab: the marker that asks the next
// start to back the saves up and start fresh, and the draft set back to
// the default settings.
#pragma once

#include <filesystem>
#include <string_view>

#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

// A note for whoever finds the marker; the next start looks only at whether
// the file exists.
inline constexpr std::string_view kResetMarkerText =
    "Written by the settings menu: the next start moves saves into backup-<date>.\n";
// A second press of "Reset saves" within this time after the first writes
// the marker; the button disarms itself after it.
inline constexpr double kResetSavesArmSeconds = 5.0;

// Writes the marker reset_on_next_start into `save_folder` (its whole text
// or nothing: the save routine's temporary file is moved over the name).
// Throws std::runtime_error "cannot write <path>" with the reason.
void write_reset_marker(const std::filesystem::path& save_folder);

// The default settings, keeping the settings file's lines this build does
// not use or could not read (saving writes them back).
void reset_all_settings(PcSettings& draft);

}  // namespace qel::pc_menu
