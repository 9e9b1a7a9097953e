// The SDL interface renderer over SDL's software renderer on the dummy video
// driver: a texture change larger than one frame's upload share goes up over
// several frames while the overlay drawn so far (with its textures) stays on
// the screen, and is then put in force whole with the overlay that came
// with it; a texture sent anew meanwhile neither starts it again nor holds
// it back.
#include "runtime/host/ui/sdl_ui_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::ui {
namespace {

constexpr int kWidth = 16, kHeight = 8;
constexpr std::uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr std::uint64_t kAtlas = 1, kSmall = 2;

gpu::OverlayTexture texture(std::uint64_t id, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    return {id, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, colour)};
}

// One white quad over columns [x0, x1) drawn with texture `key`.
OverlaySnapshot quad(float x0, float x1, std::uint64_t key) {
    OverlaySnapshot s;
    s.display_size = {float(kWidth), float(kHeight)};
    s.add_vertex({x0, 0, 0, 0, 0xFFFFFFFFu});
    s.add_vertex({x1, 0, 1, 0, 0xFFFFFFFFu});
    s.add_vertex({x1, float(kHeight), 1, 1, 0xFFFFFFFFu});
    s.add_vertex({x0, float(kHeight), 0, 1, 0xFFFFFFFFu});
    s.indices = {0, 1, 2, 0, 2, 3};
    s.commands.push_back({{0, 0, float(kWidth), float(kHeight)}, key, 6, 0, 0});
    return s;
}

class SdlUiRendererUploads : public testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface_, nullptr);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        ui_.reset();
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (surface_ != nullptr) SDL_FreeSurface(surface_);
        SDL_Quit();
    }
    // Draws `s` over black; the colours of a left and a right pixel.
    std::pair<std::uint32_t, std::uint32_t> frame(OverlaySnapshot s) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        ui_->draw(s);
        std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
        EXPECT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, px.data(), 4 * kWidth), 0);
        return {px[std::size_t(kHeight / 2) * kWidth + 2], px[std::size_t(kHeight / 2) * kWidth + kWidth - 3]};
    }
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlUiRenderer> ui_;
};

struct ChangeCase {
    const char* name;
    std::uint32_t width, height;  // of the new texture
    bool resent_meanwhile;        // a small texture comes anew with every frame
    int frames;                   // the frame (from 1) that first shows the change
};

TEST_F(SdlUiRendererUploads, AChangeOverOneFramesShareGoesUpUnderTheOverlayShownSoFarThenWhole) {
    const std::uint64_t share = gpu::kOverlayUploadBytesPerFrame;
    const ChangeCase cases[] = {
        {"small change, in force at once", 64, 64, false, 1},
        {"new 32 MB atlas, over eight frames", 4096, 2048, false, 8},
        {"new 32 MB atlas, a texture sent at every frame meanwhile", 4096, 2048, true, 8},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui_ = std::make_unique<SdlUiRenderer>(renderer_);
        // The overlay shown so far: its quad on the left, the atlas red.
        OverlaySnapshot first = quad(0, kWidth / 2, kAtlas);
        first.textures.push_back(texture(kAtlas, 4, 4, kRed));
        EXPECT_EQ(frame(std::move(first)), std::make_pair(kRed, 0xFF000000u));
        // The change: a new atlas, green, and a quad on the right.
        int shown_at = 0;
        for (int f = 1; f <= 12 && shown_at == 0; ++f) {
            OverlaySnapshot next = quad(kWidth / 2, kWidth, kAtlas);
            if (f == 1) next.textures.push_back(texture(kAtlas, c.width, c.height, kGreen));
            if (c.resent_meanwhile && f > 1) next.textures.push_back(texture(kSmall, 1, 1, kBlue));
            const auto [left, right] = frame(std::move(next));
            if (right == kGreen) {
                shown_at = f;
                EXPECT_EQ(left, 0xFF000000u) << "frame " << f;
            } else {
                // Meanwhile the previous overlay, with the previous atlas.
                EXPECT_EQ(left, kRed) << "frame " << f;
                EXPECT_EQ(right, 0xFF000000u) << "frame " << f;
                EXPECT_TRUE(ui_->uploading()) << "frame " << f;
            }
        }
        EXPECT_EQ(shown_at, c.frames);
        EXPECT_LE(ui_->largest_frame_upload(), share);
        // A frame that brings nothing leaves nothing going up.
        EXPECT_EQ(frame(quad(kWidth / 2, kWidth, kAtlas)).second, kGreen);
        EXPECT_FALSE(ui_->uploading());
    }
}

}  // namespace
}  // namespace qel::ui
