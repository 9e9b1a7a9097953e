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

}  // namespace
}  // namespace qel
