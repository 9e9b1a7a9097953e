// Merging menu changes: takes from the menu's edited copy only what the user
// changed relative to the copy's starting point.
#pragma once

#include "runtime/settings/pc_settings.h"

namespace qel {

// Every setting the file carries is taken from `edited` when it differs from
// `base`, else kept from `current`; crt_params merge as one list. Kept
// unknown lines and preset always come from `current`. Does not validate.
PcSettings merge_menu_changes(const PcSettings& current, const PcSettings& base, const PcSettings& edited);

}  // namespace qel
