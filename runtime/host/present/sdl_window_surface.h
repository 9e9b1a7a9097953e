// The game window as a GPU swap chain sees it: SDL2's Vulkan support gives
// the instance extensions and the surface (the window must have been made
// with SDL_WINDOW_VULKAN), SDL's display queries give the display facts.
// SDL2 reports no HDR, so every display here is an SDR one. Exclusive
// fullscreen is SDL2's display mode for the window at its own size; where no
// such mode can be set the window goes borderless fullscreen instead.
#pragma once

#include <thread>

#include "runtime/gpu/device/presentation/swap_chain.h"

struct SDL_Window;
struct xcb_connection_t;
typedef struct VkInstance_T* VkInstance;
typedef struct VkSurfaceKHR_T* VkSurfaceKHR;

namespace qel {

class SdlWindowSurface final : public gpu::WindowSurface {
public:
    // Window changes are made only on the thread that makes the surface
    // (the window's thread); elsewhere a switch is refused.
    explicit SdlWindowSurface(SDL_Window* window) : window_(window), owner_(std::this_thread::get_id()) {}
    // Closes the surface's own X connection: the surface made on it is gone
    // by then (the presenter that used it is destroyed first).
    ~SdlWindowSurface() override;
    SdlWindowSurface(const SdlWindowSurface&) = delete;
    SdlWindowSurface& operator=(const SdlWindowSurface&) = delete;

    void drawable_size(std::uint32_t& width, std::uint32_t& height) const override;
    // Empty when SDL cannot name them (not a Vulkan window, no loader).
    std::vector<std::string> vulkan_instance_extensions() const override;
    std::uint64_t create_vulkan_surface(void* instance, std::string& error) override;
    bool output(gpu::OutputFacts& facts) const override;
    std::int32_t set_fullscreen(bool on) override;
    bool fullscreen() const override;

private:
    VkSurfaceKHR own_connection_surface(VkInstance instance);

    SDL_Window* window_;
    xcb_connection_t* connection_ = nullptr;  // the surface's own, on X11
    std::thread::id owner_;
    bool exclusive_ = false;
};

}  // namespace qel
