// The gallery of other screens (QEL_UI_GALLERY): for a name other than
// "options..." the hook draws that screen at the scale and answers true,
// and the menu then draws nothing else. The program's main hands the setup
// screens' one to the run, whose window gives it to the menu.
#pragma once

#include <functional>
#include <string>

namespace qel {

using UiGalleryHook = std::function<bool(const std::string& name, float scale)>;

}  // namespace qel
