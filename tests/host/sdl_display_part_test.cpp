// The display part over SDL's software renderer on the dummy video driver:
// the frame texture's scale mode follows the filter and is restored by a
// rolled-back apply; the stage pairs reach the sink with the stock view, and
// the scene source's applier takes the settings' record, typed.
#include "runtime/host/settings/sdl_display_part.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "runtime/settings/bridge/renderer_record.h"
#include "tests/support/applied_scene_source.h"

namespace qel {
namespace {

class SoftwareRenderer : public testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface_, nullptr);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, 16, 16);
        ASSERT_NE(texture_, nullptr);
    }
    void TearDown() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (surface_ != nullptr) SDL_FreeSurface(surface_);
        SDL_Quit();
    }
    SDL_ScaleMode scale() const {
        SDL_ScaleMode m = SDL_ScaleModeBest;
        SDL_GetTextureScaleMode(texture_, &m);
        return m;
    }
    SdlDisplayHooks hooks() {
        SdlDisplayHooks h;
        h.renderer = [this] { return renderer_; };
        h.frame_texture = [this] { return texture_; };
        return h;
    }
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

TEST_F(SoftwareRenderer, ScaleModeFollowsTheFilterAndARolledBackApplyRestoresIt) {
    int windows = 0;
    SdlDisplayHooks h = hooks();
    h.apply_window = [&windows](const PcSettings& s) {
        ++windows;
        if (s.width == 999) throw std::runtime_error("window size: refused");
    };
    SdlDisplayPart part(h);
    PcSettings s;
    std::ostringstream err;
    SettingsApplier applier(s, part, {}, &err);
    EXPECT_FALSE(part.has_presenter());
    s.scaling_filter = "nearest";
    applier.apply(s);
    EXPECT_EQ(scale(), SDL_ScaleModeNearest);
    PcSettings bad = s;
    bad.width = 999;
    bad.scaling_filter = "linear";
    EXPECT_THROW(applier.apply(bad), std::runtime_error);
    EXPECT_EQ(scale(), SDL_ScaleModeNearest) << "the old scale mode is back";
    EXPECT_EQ(windows, 2) << "the failed window and its restore";
    s.scaling_filter = "linear";
    applier.apply(s);
    EXPECT_EQ(scale(), SDL_ScaleModeLinear);
}

// The upscale and post stages take the record the settings ask for, typed,
// with the stock view's native grid.
TEST_F(SoftwareRenderer, TheSettingsRecordReachesTheSinkWithTheStockView) {
    std::optional<RendererRecord> got;
    bool grid = false;
    SdlDisplayHooks h = hooks();
    h.stage_sink = [&](const RendererRecord& r, bool native_grid) {
        got = r;
        grid = native_grid;
    };
    h.native_grid_view = [] { return true; };
    SdlDisplayPart part(h);
    PcSettings s;
    s.crt_preset = "lottes";
    s.aa_mode = "xess_balanced";
    part.apply_presentation_stages(applied_renderer_record(s));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(grid);
    EXPECT_EQ(got->crt.value, CrtLook::lottes);
    EXPECT_EQ(got->upscaler.value, (UpscalerChoice{UpscaleTechnique::xess, UpscaleQuality::balanced}));
    EXPECT_EQ(renderer_record_pairs(*got), renderer_record_pairs(applied_renderer_record(s)));
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The scene source takes the record the settings ask for, typed: its
// sizes, its HUD and its scene options; the presenter's stages take the
// same record.
TEST_F(SoftwareRenderer, TheSceneSourceTakesTheSettingsRecord) {
    test::AppliedSceneSource scene_source;
    std::optional<RendererRecord> staged;
    SdlDisplayHooks h = hooks();
    h.stage_sink = [&staged](const RendererRecord& r, bool) { staged = r; };
    h.scene_source = &scene_source;
    SdlDisplayPart part(h);
    PcSettings s;
    s.internal_scale = 2;
    s.hud_style = "original_pixels";
    s.ray_traced_lighting = "medium";
    s.gore = "extreme";
    part.apply_presentation_stages(applied_renderer_record(s));
    const std::vector<RendererRecord>& applied = scene_source.applied;
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(renderer_record_pairs(applied[0]), renderer_record_pairs(*staged));
    EXPECT_EQ(applied[0].rt_lighting.value, TracedLevel::medium);
    EXPECT_EQ(applied[0].gore.value, GoreAmount::extreme);
    EXPECT_EQ(applied[0].scene_source.value, std::optional<NotZeroSwitch>(NotZeroSwitch{true}));
    EXPECT_EQ(applied[0].scene_internal.value, std::optional<InternalScale>(InternalScale{2, 0, 0}));
    EXPECT_EQ(applied[0].hud_style.value, std::optional<HudStyle>(HudStyle::original));
    // A run without a scene source applies all the same.
    SdlDisplayPart without(hooks());
    without.apply_presentation_stages(applied_renderer_record(s));
    EXPECT_EQ(applied.size(), 1u) << "only the part of the run's scene source hands the record on";
}

}  // namespace
}  // namespace qel
