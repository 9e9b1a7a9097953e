// The interface's switches in a run: read from the start copy once, so a
// later write of the environment changes no prompt, while a value a test
// scopes over the copy reaches the prompts at once; the menu art and
// lettering switches keep their exact values.
#include "runtime/host/ui/kit/ui_switches.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::ui {
namespace {

TEST(UiSwitches, ThePromptsFollowTheStartCopyNotLaterWrites) {
    ::setenv("QEL_MENU_PROMPTS", "playstation", 1);
    take_start_environment();
    ::setenv("QEL_MENU_PROMPTS", "keyboard", 1);
    ui_layout::Device d = ui_layout::Device::Xbox;
    EXPECT_TRUE(ui_layout::forced_device(d));
    EXPECT_EQ(d, ui_layout::Device::PlayStation);
    {
        ScopedStartValue over("QEL_MENU_PROMPTS", "nintendo");
        EXPECT_TRUE(ui_layout::forced_device(d));
        EXPECT_EQ(d, ui_layout::Device::Nintendo);
    }
    {
        ScopedStartValue off("QEL_MENU_PROMPTS", std::nullopt);
        EXPECT_FALSE(ui_layout::forced_device(d));
    }
    EXPECT_TRUE(ui_layout::forced_device(d));
    EXPECT_EQ(d, ui_layout::Device::PlayStation);
}

TEST(UiSwitches, ArtAndLetteringTakeTheirExactValues) {
    struct Row {
        const char* art;
        const char* lettering;
        bool art_off;
        bool game_lettering;
    };
    for (const Row& r : {Row{"0", "1", true, true}, Row{"00", "yes", false, false}, Row{"", "", false, false},
                         Row{nullptr, nullptr, false, false}}) {
        ScopedStartValue art("QEL_MENU_ART", r.art ? std::optional<std::string>(r.art) : std::nullopt);
        ScopedStartValue lettering("QEL_MENU_GAME_LETTERING",
                                   r.lettering ? std::optional<std::string>(r.lettering) : std::nullopt);
        EXPECT_EQ(ui_switches().menu_art_off, r.art_off) << (r.art ? r.art : "unset");
        EXPECT_EQ(ui_switches().game_lettering, r.game_lettering) << (r.lettering ? r.lettering : "unset");
    }
}

}  // namespace
}  // namespace qel::ui
