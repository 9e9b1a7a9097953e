// The menu theme's game art and fonts: the pictures read from the user's
// disk image and placed in the font atlas, and the title and gothic fonts.
#pragma once

#include <imgui.h>

namespace qel::menu_theme {

// The title font while the theme's fonts are in the current atlas, else the
// kit's label face; never null.
ImFont* title_font();
// The gothic font under the same rule, else the title font, else the label face.
ImFont* gothic_font();

}  // namespace qel::menu_theme
