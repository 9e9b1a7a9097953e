// The options menu's four-step Quality control, mapped onto enhancement levels.
#pragma once

#include "runtime/settings/pc_settings.h"

namespace qel {

// Quality 0..3 applies enhancement levels 0, 1, 3 and 6; 3 also raises every
// graphics option of the enhancements page to its top choice. Other values
// change nothing.
void pc_menu_apply_enhancement_level(PcSettings& settings, int quality_level);

}  // namespace qel
