// The menu's live preview down to the running scene renderer, headless: the
// menu's preview callback is the settings applier's preview over the GPU
// presenter's display part, as the platform wires it, and the scene
// source's run-time bridge is a recorder. A preview-timed graphics option
// changed in the draft reaches the bridge in the same frame, before any
// Apply, with the option's scene variable; a setting of another timing
// does not travel with it; leaving without Apply, and Revert, hand the
// saved value back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/host/settings/sdl_display_part.h"
#include "runtime/host/settings/settings_apply.h"
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "tests/support/applied_scene_source.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

// A presenter that takes options and nothing else.
class QuietPresenter final : public gpu::Presenter {
public:
    void resize(std::uint32_t, std::uint32_t) override {}
    void display_changed() override {}
    void set_options(const gpu::PresentOptions&) override { ++options; }
    void submit_cpu_image(const std::uint32_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {}
    void set_overlay(std::unique_ptr<gpu::OverlayFrame>) override {}
    bool gpu_source_active() const override { return true; }
    bool healthy() const override { return true; }
    std::string error() const override { return {}; }
    gpu::DisplayInfo display() const override { return {}; }
    gpu::PresenterStats statistics() const override { return {}; }
    bool capture_back_buffer(const std::string&, std::uint32_t) override { return false; }
    int options = 0;
};

class MenuPreviewBridge : public ::testing::Test {
protected:
    MenuPreviewBridge() {
        SdlDisplayHooks hooks;
        hooks.presenter = [this]() -> gpu::Presenter* { return &presenter; };
        hooks.scene_source = &scene_source;
        display = std::make_unique<SdlDisplayPart>(hooks);
        applier = std::make_unique<SettingsApplier>(PcSettings{}, *display, ApplyEffects{});
        rig.emplace(PcSettings{}, [this](PcMenuCallbacks& cb) {
            cb.preview = [this](const PcSettings& s) { applier->preview_settings(s); };
        });
        rig->menu->open();
        rig->frame(2);
    }
    PcSettings& draft() { return rig->impl().draft(); }
    void edit(void (*change)(PcSettings&)) {
        change(draft());
        pc_menu::forget_values(draft());
        rig->frame();
    }

    QuietPresenter presenter;
    test::AppliedSceneSource scene_source;
    const std::vector<RendererRecord>& handed = scene_source.applied;
    std::unique_ptr<SdlDisplayPart> display;
    std::unique_ptr<SettingsApplier> applier;
    std::optional<test::MenuRig> rig;
};

TEST_F(MenuPreviewBridge, APreviewedOptionReachesTheSceneRendererAndLeavingWithoutApplyRestoresIt) {
    ASSERT_STREQ(pc_menu::apply_timing_of("lighting_mood"), "preview");
    ASSERT_TRUE(handed.empty()) << "nothing travels while the draft is the saved settings";

    // A setting of another timing stays with the draft.
    edit([](PcSettings& s) { s.vsync = !s.vsync; });
    EXPECT_TRUE(handed.empty()) << "an apply-timed change is not previewed";

    edit([](PcSettings& s) { s.lighting_mood = "enhanced"; });
    ASSERT_EQ(handed.size(), 1u) << "the preview went out in the frame of the change";
    EXPECT_EQ(handed.back().lighting_mood.value, LightingMood::enhanced);
    EXPECT_EQ(applier->settings(), PcSettings{}) << "nothing is applied";
    EXPECT_EQ(rig->applies, 0);
    EXPECT_EQ(rig->saves, 0);
    rig->frame(3);
    EXPECT_EQ(handed.size(), 1u) << "an unchanged preview is sent once";

    ASSERT_TRUE(rig->impl().close()) << "leaving without Apply";
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed.back().lighting_mood.value.value_or(LightingMood::arcade), LightingMood::arcade)
        << "the saved look is back";
    EXPECT_EQ(rig->saves, 0);
}

TEST_F(MenuPreviewBridge, RevertHandsTheSavedValueBack) {
    ASSERT_STREQ(pc_menu::apply_timing_of("sky_quality"), "preview");
    edit([](PcSettings& s) { s.sky_quality = "ultra"; });
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed.back().sky.value, EnhancedLevel::ultra);
    rig->impl().revert_all();
    rig->frame();
    ASSERT_EQ(handed.size(), 2u) << "the revert's frame restores the picture";
    EXPECT_EQ(handed.back().sky.value.value_or(EnhancedLevel::off), EnhancedLevel::off);
    EXPECT_EQ(draft().sky_quality, "off");
}

}  // namespace
}  // namespace qel
