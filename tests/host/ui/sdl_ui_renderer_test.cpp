// The SDL interface renderer over SDL's software renderer on the dummy video
// driver: a texture change larger than one frame's upload share goes up over
// several frames while the overlay drawn so far (with its textures) stays on
// the screen, and is then put in force whole with the overlay that came
// with it; a texture sent anew meanwhile neither starts it again nor holds
// it back, and a small change meanwhile is in force at once.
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
        // The small texture goes up at once in each frame, the atlas in
        // what is left of the share: a ninth frame for its last rows.
        {"new 32 MB atlas, a texture sent at every frame meanwhile", 4096, 2048, true, 9},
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

// Caught: a dialog's close, an emblem or a movie's frame drawn while a new
// atlas went up waited behind all of it.
TEST_F(SdlUiRendererUploads, ASmallChangeWhileALargeOneGoesUpIsInForceAtOnce) {
    constexpr std::uint64_t kNewAtlas = 3;
    constexpr std::uint32_t kBlack = 0xFF000000u;
    struct Case {
        const char* name;
        OverlaySnapshot (*overlay)();  // the small change
        std::pair<std::uint32_t, std::uint32_t> seen;  // in the frame it came
    };
    const Case cases[] = {
        {"an overlay with the textures shown (a dialog's close)", [] { return quad(kWidth / 2, kWidth, kAtlas); },
         {kBlack, kRed}},
        {"a new small texture and an overlay drawing it (an emblem)",
         [] {
             OverlaySnapshot s = quad(kWidth / 2, kWidth, kSmall);
             s.textures.push_back(texture(kSmall, 2, 2, kBlue));
             return s;
         },
         {kBlack, kBlue}},
        {"new pixels of a texture shown (a movie's frame)",
         [] {
             OverlaySnapshot s = quad(0, kWidth / 2, kAtlas);
             s.textures.push_back(texture(kAtlas, 4, 4, kBlue));
             return s;
         },
         {kBlue, kBlack}},
        {"an overlay drawing with the texture going up waits for it",
         [] { return quad(kWidth / 2, kWidth, kNewAtlas); }, {kRed, kBlack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_ = std::make_unique<SdlUiRenderer>(renderer_);
        OverlaySnapshot first = quad(0, kWidth / 2, kAtlas);
        first.textures.push_back(texture(kAtlas, 4, 4, kRed));
        EXPECT_EQ(frame(std::move(first)), std::make_pair(kRed, kBlack));
        // The large change: a new 32 MB atlas (eight frames' worth) and an
        // overlay drawing with it on the right.
        OverlaySnapshot change = quad(kWidth / 2, kWidth, kNewAtlas);
        change.textures.push_back(texture(kNewAtlas, 4096, 2048, kGreen));
        EXPECT_EQ(frame(std::move(change)), std::make_pair(kRed, kBlack)) << "the overlay shown so far";
        EXPECT_TRUE(ui_->uploading());
        EXPECT_EQ(frame(c.overlay()), c.seen) << "in the frame the small change came";
        int in_at = 0;
        for (int f = 3; f <= 12 && in_at == 0; ++f) {
            const auto [left, right] = frame(quad(kWidth / 2, kWidth, kNewAtlas));
            if (right == kGreen) in_at = f;
        }
        EXPECT_LE(in_at, 9) << "the atlas is not held back";
        EXPECT_GE(in_at, 8);
        EXPECT_FALSE(ui_->uploading());
        EXPECT_LE(ui_->largest_frame_upload(), gpu::kOverlayUploadBytesPerFrame);
    }
}

// A reader of the picture (a capture) sees the interface last sent.
TEST_F(SdlUiRendererUploads, AFrameDrawnWholeForAReaderPutsAllThatIsStagedInForce) {
    ui_ = std::make_unique<SdlUiRenderer>(renderer_);
    OverlaySnapshot first = quad(0, kWidth / 2, kAtlas);
    first.textures.push_back(texture(kAtlas, 4, 4, kRed));
    frame(std::move(first));
    OverlaySnapshot change = quad(kWidth / 2, kWidth, kSmall);
    change.textures.push_back(texture(kSmall, 4096, 2048, kGreen));
    EXPECT_EQ(frame(std::move(change)), std::make_pair(kRed, 0xFF000000u));
    ASSERT_TRUE(ui_->uploading());
    SDL_RenderClear(renderer_);
    OverlaySnapshot next = quad(kWidth / 2, kWidth, kSmall);
    ui_->draw(next, true);
    EXPECT_FALSE(ui_->uploading());
    std::vector<std::uint32_t> px(std::size_t(kWidth) * kHeight);
    ASSERT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, px.data(), 4 * kWidth), 0);
    EXPECT_EQ(px[std::size_t(kHeight / 2) * kWidth + kWidth - 3], kGreen);
}

}  // namespace
}  // namespace qel::ui
