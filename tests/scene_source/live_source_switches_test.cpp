// The scene source's switches and settings as read from the overlay: the
// defaults of an unset name, staged values over the renderer record and the
// process environment, and the few names whose reading has a rule of its own.
#include "runtime/scene_source/live_source_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/scene_source/settings_overlay.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {
namespace {

TEST(SceneSourceOptions, UnsetNamesGiveTheDefaultsAndStagedValuesWinOverTheEnvironment) {
    SettingsOverlay overlay;
    const SourceSwitches none = read_source_switches(overlay);
    EXPECT_TRUE(none.async_rebuild);
    EXPECT_FALSE(none.trace);
    EXPECT_FALSE(none.disk.has_value());
    EXPECT_TRUE(none.disk_positional);
    EXPECT_TRUE(none.pillarbox_off);
    const SourceSettings defaults = read_source_settings(overlay);
    EXPECT_EQ(defaults.msaa, 4u);
    EXPECT_TRUE(defaults.internal_size.match());
    EXPECT_FALSE(defaults.aspect.has_value());
    EXPECT_FALSE(defaults.traced);
    EXPECT_TRUE(defaults.title_camera);

    // A bridged option comes from the overlay's start record, which takes
    // the environment once (here, a new overlay after the change).
    ::setenv("QEL_SCENE_MSAA", "2", 1);
    ::setenv("QEL_SCENE_ASYNC_REBUILD", "0", 1);
    EXPECT_EQ(read_source_settings(overlay).msaa, 4u);
    SettingsOverlay later;
    EXPECT_EQ(read_source_settings(later).msaa, 2u);
    EXPECT_FALSE(read_source_switches(later).async_rebuild);
    later.put("QEL_SCENE_MSAA", "8");
    EXPECT_EQ(read_source_settings(later).msaa, 8u);
    ::unsetenv("QEL_SCENE_MSAA");
    ::unsetenv("QEL_SCENE_ASYNC_REBUILD");
}

TEST(SceneSourceOptions, NamesWithARuleOfTheirOwn) {
    SettingsOverlay overlay;
    // The internal size falls back to the render scale, and an empty word
    // counts as unset.
    overlay.put("QEL_SCENE_INTERNAL", "");
    overlay.put("QEL_RENDER_SCALE", "2");
    EXPECT_EQ(read_source_settings(overlay).internal_size, (InternalScale{2, 0, 0}));
    overlay.put("QEL_SCENE_INTERNAL", "1920x1080");
    EXPECT_EQ(read_source_settings(overlay).internal_size, (InternalScale{0, 1920, 1080}));
    // The traced world's radius is taken only between 20 and 5000.
    const struct {
        const char* text;
        bool taken;
    } radii[] = {{"19", false}, {"20", true}, {"5000", true}, {"5001", false}, {"wide", false}};
    for (const auto& r : radii) {
        overlay.put("QEL_SCENE_RT_WORLD_RADIUS", r.text);
        EXPECT_EQ(read_source_settings(overlay).rt_world_radius.has_value(), r.taken) << r.text;
    }
    // Any of the three traced switches makes the source collect the world.
    overlay.put("QEL_SCENE_PT", "on");
    EXPECT_TRUE(read_source_settings(overlay).traced);
    // The disk's positional switch is off only for a number equal to 0.
    overlay.put("QEL_SCENE_DISK_POSITIONAL", "0");
    EXPECT_FALSE(read_source_switches(overlay).disk_positional);
    overlay.put("QEL_SCENE_DISK_POSITIONAL", "");
    EXPECT_TRUE(read_source_switches(overlay).disk_positional);
    // An empty trace name still counts as set for the workers, but names no file.
    overlay.put("QEL_SCENE_TRACE", "");
    const SourceSwitches s = read_source_switches(overlay);
    EXPECT_TRUE(s.trace);
    EXPECT_TRUE(s.trace_path.empty());
}

}  // namespace
}  // namespace qel::scene_source
