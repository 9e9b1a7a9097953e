// The interface drawn through SDL's 2D renderer (a software renderer over a
// surface): a texture drawn larger than its texels is sampled between them,
// as the GPU presenter samples the interface, so that a face scaled from its
// baked size looks the same on both paths.
#include "runtime/host/ui/sdl_ui_renderer.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

namespace qel::ui {
namespace {

TEST(SdlUiRenderer, ATextureDrawnLargerIsSampledBetweenItsTexels) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 4, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        SdlUiRenderer ui(renderer);
        // A black texel beside a white one, stretched across 16 pixels.
        OverlaySnapshot s;
        s.display_size = {16, 4};
        s.textures.push_back({7, 2, 1, {0xFF000000u, 0xFFFFFFFFu}});
        const std::uint32_t white = 0xFFFFFFFFu;
        s.add_vertex({0, 0, 0, 0, white});
        s.add_vertex({16, 0, 1, 0, white});
        s.add_vertex({16, 4, 1, 1, white});
        s.add_vertex({0, 4, 0, 1, white});
        s.indices = {0, 1, 2, 0, 2, 3};
        OverlayCommand c;
        c.clip_rect = {0, 0, 16, 4};
        c.texture_key = 7;
        c.element_count = 6;
        s.commands.push_back(c);
        ASSERT_EQ(SDL_RenderClear(renderer), 0);
        ui.draw(s);
        SDL_RenderPresent(renderer);
    }
    std::vector<int> row;
    const auto* pixels = static_cast<const std::uint32_t*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    for (int x = 0; x < 16; ++x) row.push_back(int(pixels[pitch + x] & 0xFF));
    // Black at the left end, white at the right end, a ramp between.
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), 255);
    int between = 0;
    for (int x = 1; x < 15; ++x) {
        EXPECT_LE(row[std::size_t(x - 1)], row[std::size_t(x)]) << "at " << x;
        between += row[std::size_t(x)] > 20 && row[std::size_t(x)] < 235;
    }
    EXPECT_GE(between, 4) << "nearest texels only: the texture was not sampled between them";
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace qel::ui
