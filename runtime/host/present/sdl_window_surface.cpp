// The game window's Vulkan surface and display facts through SDL2.
#include "runtime/host/present/sdl_window_surface.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>

#include "runtime/host/window/sdl_shim.h"

namespace qel {

// Writes the window's size in pixels as SDL's Vulkan support gives it. A side that is zero or
// negative becomes 0, so the cast can't turn -1 into 4294967295.
void SdlWindowSurface::drawable_size(std::uint32_t& width, std::uint32_t& height) const {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window_, &w, &h);
    width = w > 0 ? static_cast<std::uint32_t>(w) : 0;
    height = h > 0 ? static_cast<std::uint32_t>(h) : 0;
}

std::vector<std::string> SdlWindowSurface::vulkan_instance_extensions() const {
    unsigned count = 0;
    // SDL is asked twice: with a null array it only gives the count, then it fills an array of
    // that size. Either failure gives an empty list.
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, nullptr)) return {};
    std::vector<const char*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, names.data())) return {};
    return std::vector<std::string>(names.begin(), names.begin() + count);
}

SdlWindowSurface::~SdlWindowSurface() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

// An X11 window's surface on a connection of its own: the swap chain's
// traffic (a CPU device pushes every image through the X server) then never
// holds the connection the window's events come through, so that a key or a
// close is taken while an image is on its way. Null where the window is no
// X11 one or the server takes no second connection; SDL's surface serves then.
VkSurfaceKHR SdlWindowSurface::own_connection_surface(VkInstance instance) {
    SDL_SysWMinfo info;
    // SDL reads this version to know which layout of the struct the caller was built with, so it
    // must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return VK_NULL_HANDLE;
    // An extension's function is looked up through the instance, and null means it cannot be used
    // there. Testing this first avoids opening a connection for nothing.
    const auto create =
        reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXcbSurfaceKHR"));
    if (create == nullptr) return VK_NULL_HANDLE;
    // The connection is opened once and kept for later surfaces, even when making a surface on it
    // fails; the destructor closes it.
    if (connection_ == nullptr) {
        xcb_connection_t* c = xcb_connect(XDisplayString(info.info.x11.display), nullptr);
        // xcb_connect reports failure through the connection's error state, not a null pointer,
        // and a failed connection must still be disconnected to free it.
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            return VK_NULL_HANDLE;
        }
        connection_ = c;
    }
    VkXcbSurfaceCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
    ci.connection = connection_;
    // Window ids are valid across the whole X server, so the window SDL made can be named on this
    // second connection.
    ci.window = static_cast<xcb_window_t>(info.info.x11.window);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    return create(instance, &ci, nullptr, &surface) == VK_SUCCESS ? surface : VK_NULL_HANDLE;
}

// Returns the surface's handle as an integer, or 0 with SDL's text in `error`. Failing to get a
// surface on the own connection is not an error: SDL's is tried next.
std::uint64_t SdlWindowSurface::create_vulkan_surface(void* instance, std::string& error) {
    if (VkSurfaceKHR own = own_connection_surface(static_cast<VkInstance>(instance)); own != VK_NULL_HANDLE)
        return reinterpret_cast<std::uint64_t>(own);
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window_, static_cast<VkInstance>(instance), &surface)) {
        error = SDL_GetError();
        return 0;
    }
    return reinterpret_cast<std::uint64_t>(surface);
}

// Returns false before `facts` is touched when the display or its desktop mode cannot be read. An
// unknown refresh rate only leaves 0 there.
bool SdlWindowSurface::output(gpu::OutputFacts& facts) const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) return false;
    const char* name = SDL_GetDisplayName(display);
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
    facts.name = name != nullptr ? name : "";
    facts.width = mode.w > 0 ? static_cast<std::uint32_t>(mode.w) : 0;
    facts.height = mode.h > 0 ? static_cast<std::uint32_t>(mode.h) : 0;
    SDL_DisplayMode current{};
    facts.refresh_hz = SDL_GetCurrentDisplayMode(display, &current) == 0 ? current.refresh_rate : 0;
    facts.hdr_active = false;
    facts.max_nits = facts.min_nits = facts.max_full_frame_nits = 0.0f;
    facts.bits_per_colour = SDL_BITSPERPIXEL(mode.format) >= 30 ? 10 : 8;
    return true;
}

std::int32_t SdlWindowSurface::set_fullscreen(bool on) {
    if (std::this_thread::get_id() != owner_) return on ? gpu::kFullscreenUnsupported : 0;
    if (!on) {
        exclusive_ = false;
        // A window that is not fullscreen counts as having left it, without a call to change it.
        const bool left = !sdl::window_is_fullscreen(window_) || sdl::set_window_fullscreen(window_, false);
        sdl::set_window_fullscreen_mode(window_, nullptr);
        return left ? 0 : gpu::kFullscreenUnsupported;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const int display = sdl::display_for_window(window_);
    SDL_DisplayMode current{};
    const float refresh = SDL_GetCurrentDisplayMode(display, &current) == 0 ? float(current.refresh_rate) : 0.0f;
    sdl::DisplayMode mode;
    // The closest mode may be larger than the window, so its size must match exactly: a 1900x1000
    // window offered 1920x1080 goes borderless.
    if (w > 0 && h > 0 && sdl::get_closest_fullscreen_display_mode(display, w, h, refresh, true, mode) &&
        mode.w == w && mode.h == h) {
        if (sdl::window_is_fullscreen(window_)) sdl::set_window_fullscreen(window_, false);
        if (sdl::set_window_fullscreen_mode(window_, &mode) && sdl::set_window_fullscreen(window_, true)) {
            exclusive_ = true;
            return 0;
        }
    }
    // No mode of the window's size: borderless fullscreen on the desktop's.
    exclusive_ = false;
    if (sdl::window_is_fullscreen(window_)) sdl::set_window_fullscreen(window_, false);
    sdl::set_window_fullscreen_mode(window_, nullptr);
    sdl::set_window_fullscreen(window_, true);
    // Returned even when the borderless switch works, because exclusive fullscreen was not
    // reached.
    return gpu::kFullscreenUnsupported;
}

bool SdlWindowSurface::fullscreen() const {
    // SDL's desktop fullscreen flag (0x1001) contains the plain fullscreen bit (0x1). Masking with
    // the former and comparing with the latter is true only for a real mode switch.
    return exclusive_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
}

}  // namespace qel
