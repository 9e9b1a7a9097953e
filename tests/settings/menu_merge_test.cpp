// Merging menu changes into the settings in effect.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/settings/presets/menu_merge.h"
#include "tests/settings/settings_test_util.h"

namespace qel {
namespace {

// Checks a three-way merge: a setting that differs between base and edited comes from edited, and
// otherwise the value in current stays. The helper here applies every pair of the shared key list
// to a default record, so tests built on it reach each listed key. Unknown lines and the preset
// follow current whatever the menu holds.
PcSettings changed_everywhere() {
    PcSettings s;
    for (const auto& [key, value] : testing::every_key_changed()) s.set(key, value);
    return s;
}

TEST(MenuMerge, UnchangedMenuKeepsCurrent) {
    PcSettings current = changed_everywhere();
    current.unknown_lines = {{"k", "v"}};
    const PcSettings base, edited;
    EXPECT_TRUE(merge_menu_changes(current, base, edited) == current);
}

TEST(MenuMerge, CurrentEqualToBaseTakesEveryEditedSetting) {
    PcSettings current;
    current.unknown_lines = {{"k", "v"}};
    current.preset = "low";
    PcSettings base = current;
    PcSettings edited = changed_everywhere();
    edited.unknown_lines = {{"other", "x"}};
    edited.preset = "high";
    const PcSettings result = merge_menu_changes(current, base, edited);
    PcSettings expected = edited;
    expected.unknown_lines = current.unknown_lines;
    EXPECT_TRUE(result == expected);
    // Needs its own check: expected still holds "high" when the comparison above passes, so
    // equality does not cover the preset.
    EXPECT_EQ(result.preset, "low");
}

// Every key on its own: a change in the menu wins, a change only in current stays.
TEST(MenuMerge, EachFieldIsMergedOnItsOwn) {
    for (const auto& [key, value] : testing::every_key_changed()) {
        SCOPED_TRACE(key);
        PcSettings edited;
        edited.set(key, value);
        EXPECT_TRUE(merge_menu_changes(PcSettings(), PcSettings(), edited) == edited);
        // Here the changed record is current and the menu is untouched, so the change must
        // survive.
        EXPECT_TRUE(merge_menu_changes(edited, PcSettings(), PcSettings()) == edited);
    }
}

TEST(MenuMerge, IndependentChangesCombine) {
    PcSettings current, base, edited;
    current.width = 1280;
    edited.volume = 0.5f;
    const PcSettings r = merge_menu_changes(current, base, edited);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.volume, 0.5f);
}

TEST(MenuMerge, CrtParamsMergeAsOneList) {
    PcSettings current, base, edited;
    base.crt_params = {{"gain", 1.0f}};
    edited.crt_params = {{"gain", 2.0f}};
    current.crt_params = {{"gain", 1.0f}, {"bias", 0.5f}};
    const PcSettings r = merge_menu_changes(current, base, edited);
    // The edited list replaces the whole list, so the "bias" entry found only in current is
    // dropped rather than merged in by name.
    ASSERT_EQ(r.crt_params.size(), 1u);
    EXPECT_EQ(r.crt_params[0].value, 2.0f);
    // NaN never equals itself, so two identical lists holding it still count as a menu change, and
    // edited wins over the 1.0 in current.
    base.crt_params = edited.crt_params = {{"gain", std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_TRUE(std::isnan(merge_menu_changes(current, base, edited).crt_params[0].value));
}

TEST(MenuMerge, NanInEditedIsAlwaysTaken) {
    PcSettings current, base, edited;
    // Both sides hold the same NaN yet compare unequal, so the 1.5 in current is lost although the
    // menu changed nothing.
    base.gamma = edited.gamma = std::numeric_limits<float>::quiet_NaN();
    current.gamma = 1.5f;
    EXPECT_TRUE(std::isnan(merge_menu_changes(current, base, edited).gamma));
}

TEST(MenuMerge, DeviceIdentityInCurrentSurvivesAnUntouchedAuto) {
    PcSettings current, base, edited;
    // Only current differs from the defaults here, so one array element must be kept without any
    // menu change.
    current.gamepad_device[1] = "usb:054c:09cc";
    const PcSettings r = merge_menu_changes(current, base, edited);
    EXPECT_EQ(r.gamepad_device[1], "usb:054c:09cc");
}

}  // namespace
}  // namespace qel
