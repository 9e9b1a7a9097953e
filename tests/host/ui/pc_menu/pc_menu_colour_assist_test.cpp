// The colour-blind assist reaches the menu's own colours: while the draft
// asks for a mode, the kit's palette is the menu theme's through that mode's
// matrix, and "off" gives the theme's palette back.
#include <gtest/gtest.h>

#include <string>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/settings/colour_assist.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

TEST(PcMenuColourAssist, TheDraftsModeTintsTheMenusPalette) {
    test::MenuRig rig;
    rig.menu->open();
    for (const char* mode : {"deuteranopia", "protanopia", "tritanopia", "off"}) {
        SCOPED_TRACE(mode);
        rig.impl().draft().colour_assist = mode;
        rig.frame(2);
        const ui::Palette& theme = menu_theme::palette();
        std::array<float, 9> m{};
        if (colour_assist_matrix(mode, m)) {
            EXPECT_EQ(ui::palette().accent, ui::assisted(theme.accent, m));
            EXPECT_EQ(ui::palette().text, ui::assisted(theme.text, m));
            if (std::string(mode) == "deuteranopia") {
                EXPECT_NE(ui::palette().accent, theme.accent);
            }
        } else {
            EXPECT_EQ(ui::palette().accent, theme.accent);
        }
    }
}

}  // namespace
}  // namespace qel
