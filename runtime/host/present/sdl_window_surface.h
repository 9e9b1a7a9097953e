// The game window as a GPU swap chain sees it: SDL2's Vulkan support gives
// the instance extensions and the surface (the window must have been made
// with SDL_WINDOW_VULKAN), SDL's display queries give the display facts.
// SDL2 reports no HDR, so every display here is an SDR one.
#pragma once

#include "runtime/gpu/device/presentation/swap_chain.h"

struct SDL_Window;

namespace qel {

class SdlWindowSurface final : public gpu::WindowSurface {
public:
    explicit SdlWindowSurface(SDL_Window* window) : window_(window) {}

    void drawable_size(std::uint32_t& width, std::uint32_t& height) const override;
    // Empty when SDL cannot name them (not a Vulkan window, no loader).
    std::vector<std::string> vulkan_instance_extensions() const override;
    std::uint64_t create_vulkan_surface(void* instance, std::string& error) override;
    bool output(gpu::OutputFacts& facts) const override;

private:
    SDL_Window* window_;
};

}  // namespace qel
