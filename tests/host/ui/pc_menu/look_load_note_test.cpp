// The CRT filter's preset load in the Enhancements tab's status line, from
// what the presentation stages say of it: "Loading the CRT filter FILE ..."
// for as long as it loads, never timed out however long that takes; a
// refusal shown whole with its reason, once per refusal, and gone when
// another look starts to load.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

TEST(LookLoadNote, TheStatusLineSaysWhileALookLoadsAndWhyOneWasRefused) {
    MenuLookLoad load;
    MenuRig rig({}, [&](PcMenuCallbacks& cb) { cb.look_load = [&] { return load; }; });
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(3);
    EXPECT_EQ(rig.menu->status_note(), "");
    EXPECT_EQ(rig.menu->error_note(), "");

    load.loading = true;
    load.preset = "/opt/qel/presets/crt_royale.slangp";
    rig.frame();
    const std::string loading = "Loading the CRT filter crt_royale.slangp; the picture changes when it is ready.";
    EXPECT_EQ(rig.menu->status_note(), loading);
    rig.clock += 90;  // a minute and a half of loading on a CPU device
    rig.frame();
    EXPECT_EQ(rig.menu->status_note(), loading) << "kept on past the status line's six seconds";

    load.loading = false;
    load.failures = 1;
    load.error = "cannot read the preset /opt/qel/presets/crt_royale.slangp";
    rig.frame();
    EXPECT_EQ(rig.menu->status_note(), "");
    EXPECT_EQ(rig.menu->error_note(),
              "The CRT filter could not be loaded, so the picture stays as it was: cannot read the preset "
              "/opt/qel/presets/crt_royale.slangp");

    // The same refusal is told once: cleared as the menu opens again, it
    // does not come back.
    ASSERT_TRUE(rig.menu->close());
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(2);
    EXPECT_EQ(rig.menu->error_note(), "") << "told when it came";

    load.failures = 2;
    load.error = "";
    rig.frame();
    EXPECT_EQ(rig.menu->error_note(),
              "The CRT filter could not be loaded, so the picture stays as it was: the preset failed to load");
    load.loading = true;
    load.preset = "/opt/qel/presets/crt_zfast.slangp";
    rig.frame();
    EXPECT_EQ(rig.menu->error_note(), "") << "another look is on its way";
    EXPECT_EQ(rig.menu->status_note(), "Loading the CRT filter crt_zfast.slangp; the picture changes when it is ready.");
}

// What the chosen look does not do stands for as long as it is so, on
// every tab and past a save: without a post stage (the SDL renderer) no look
// runs and the plain scanlines are what the player gets; a refused look
// leaves the picture as it was. Off, or a look that runs, says nothing.
TEST(LookLoadNote, TheWordsOfALookThatDoesNotRunStandPastASave) {
    MenuLookLoad load;
    PcSettings saved;
    saved.crt_preset = "royale";
    saved.scanline_strength = 0.25f;
    MenuRig rig(saved, [&](PcMenuCallbacks& cb) { cb.look_load = [&] { return load; }; });
    rig.menu->open();
    rig.frame(2);
    EXPECT_EQ(rig.menu->look_note(), "") << "a look that runs";

    load.no_post_stage = true;
    rig.frame();
    const std::string sdl =
        "The CRT look CRT Royale needs the GPU presenter: this window shows through the SDL renderer, which runs no "
        "CRT look. It draws only plain scanlines instead: Scanlines on the Enhancements tab, now 0.25 (0 draws none).";
    EXPECT_EQ(rig.menu->look_note(), sdl);
    rig.menu->set_tab(3);
    rig.frame();
    EXPECT_EQ(rig.menu->look_note(), sdl) << "on any tab";
    rig.menu->draft().crt_preset = "lottes";
    rig.frame();
    EXPECT_NE(rig.menu->look_note().find("The CRT look CRT Lottes needs the GPU presenter"), std::string::npos)
        << rig.menu->look_note();
    std::string message;
    PcSettings off = rig.menu->draft();
    off.crt_preset = "off";
    ASSERT_TRUE(rig.menu->apply_and_save(off, message)) << message;
    rig.frame();
    EXPECT_EQ(rig.menu->look_note(), "") << "no look chosen";

    load.no_post_stage = false;
    load.refused = true;
    load.failures = 1;
    load.error = "cannot read the preset /opt/qel/presets/crt_zfast.slangp";
    PcSettings zfast = rig.menu->draft();
    zfast.crt_preset = "zfast";
    ASSERT_TRUE(rig.menu->apply_and_save(zfast, message)) << message;
    rig.frame(3);
    const std::string refused = "The CRT look zfast CRT could not be loaded, so the picture stays without it: cannot "
                                "read the preset /opt/qel/presets/crt_zfast.slangp";
    EXPECT_EQ(rig.menu->look_note(), refused) << "after the save";
    ASSERT_TRUE(rig.menu->close());
    rig.menu->open();
    rig.frame(2);
    EXPECT_EQ(rig.menu->look_note(), refused) << "and after the menu opens again";
    load.refused = false;
    load.loading = true;
    rig.frame();
    EXPECT_EQ(rig.menu->look_note(), "") << "another try is loading";
}

}  // namespace
}  // namespace qel
