// A window's swap chain on the GPU device layer, back-end neutral: it shows
// a render-target texture of the device in the window (a copy into the
// window's next image, scaled to the window's size), or lets the caller
// draw straight into the window's next image, rebuilds itself when
// the window's images go out of date, and carries the colour space, HDR
// metadata and fullscreen state the presenter sets. Every wait it makes is
// bounded; a wait past its bound or a lost window throws DeviceLost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/device_result.h"

namespace qel::gpu {

// DXGI colour-space numbers of the three outputs.
enum class ColourSpace : std::uint32_t { srgb_gamma22 = 0, linear_709 = 1, pq_2020 = 12 };

// HDR10 metadata: primaries and white point in units of 0.00002, mastering
// luminance in nits (maximum) and 0.0001 nits (minimum), light levels in
// nits. `hdr10` false clears the metadata.
struct HdrMetadata {
    bool hdr10 = false;
    std::uint16_t red[2] = {}, green[2] = {}, blue[2] = {}, white[2] = {};
    std::uint32_t max_mastering_luminance = 0;
    std::uint32_t min_mastering_luminance = 0;
    std::uint16_t max_content_light_level = 0;
    std::uint16_t max_frame_average_light_level = 0;
};

// What a display reports of itself.
struct OutputFacts {
    std::string name;
    std::uint32_t width = 0, height = 0;
    double refresh_hz = 0.0;  // 0 when unknown
    bool hdr_active = false;
    float max_nits = 0.0f, min_nits = 0.0f, max_full_frame_nits = 0.0f;
    std::uint32_t bits_per_colour = 8;
};

// The window a swap chain presents to, as the window system offers it.
// Fullscreen switch results: 0, or the refusal's device result.
constexpr std::int32_t kFullscreenUnsupported = result::feature_not_present;

class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    // The drawable size in pixels.
    virtual void drawable_size(std::uint32_t& width, std::uint32_t& height) const = 0;
    // Instance extensions the window's Vulkan surfaces need.
    virtual std::vector<std::string> vulkan_instance_extensions() const = 0;
    // Makes a VkSurfaceKHR on the VkInstance `instance`; 0 with `error` set
    // when it cannot.
    virtual std::uint64_t create_vulkan_surface(void* instance, std::string& error) = 0;
    // The display the window is on; false when it cannot be identified.
    virtual bool output(OutputFacts& facts) const = 0;
    // Exclusive fullscreen: the window takes a display mode of its own
    // size. 0 on success (and on leaving); otherwise the refusal, with the
    // window left as the surface could place it.
    virtual std::int32_t set_fullscreen(bool on) { return on ? kFullscreenUnsupported : 0; }
    virtual bool fullscreen() const { return false; }
};

struct SwapChainDesc {
    std::uint32_t width = 8, height = 8;
    Format format = Format::r8g8b8a8_unorm;  // of the textures it is given
    std::uint32_t buffer_count = 3;
    // Presents with an interval of 0 may show at once (tearing).
    bool allow_tearing = false;
};

enum class PresentResult : std::uint8_t {
    presented,
    // Shown, but the window's images no longer match; rebuilt before the next.
    suboptimal,
    // Not shown: the window's images were out of date (or the window has no
    // area); rebuilt for the next present.
    out_of_date,
};

class SwapChain {
public:
    virtual ~SwapChain() = default;
    virtual const SwapChainDesc& desc() const = 0;
    // The window's images: their count and size.
    virtual std::uint32_t image_count() const = 0;
    virtual void image_size(std::uint32_t& width, std::uint32_t& height) const = 0;
    // Whether presents with an interval of 0 can show at once.
    virtual bool tearing_supported() const = 0;

    // Shows `texture` (a texture of the device in the present state, after
    // all work submitted so far). `sync_interval` 0 does not wait for the
    // vertical blank; with `allow_tearing` as well (and tearing supported) it
    // may show in the middle of a scan-out; `timeout_ms` bounds each wait.
    virtual PresentResult present(Resource texture, std::uint32_t sync_interval, bool allow_tearing,
                                  std::uint32_t timeout_ms) = 0;
    // Frame latency: whether the chain can wait for the GPU work of its
    // latest present, and that wait, bounded by `timeout_ms` (ready at once
    // when nothing is pending). Waiting before recording keeps at most one
    // frame queued ahead of the window.
    virtual bool has_latency_wait() const { return false; }
    virtual WaitResult wait_latency(std::uint32_t timeout_ms) {
        (void)timeout_ms;
        return WaitResult::ready;
    }
    // Drawing straight into the window's images, where they can be render
    // targets: the caller acquires the next image before it records the
    // frame's last pass, draws into that image's texture and presents it,
    // with no copy. `renders_into_images` and `image_format` (the format
    // of the window's images) hold for the images the next acquire gives.
    virtual bool renders_into_images() const { return false; }
    virtual Format image_format() const { return desc().format; }
    // Acquires the window's next image for `list`, which draws a frame of
    // `width` by `height`: the list's execution waits until the image is
    // free. Returns the image's texture (a render target of the device
    // until the chain is rebuilt), or a null resource, acquiring nothing,
    // when the window's images were out of date (rebuilt for the next
    // frame) or are of another size (the window was resized): draw into a
    // texture of your own and present() it. The interval and tearing are
    // those of the present that follows.
    virtual Resource acquire(CommandList& list, std::uint32_t width, std::uint32_t height,
                             std::uint32_t sync_interval, bool allow_tearing, std::uint32_t timeout_ms) {
        (void)list, (void)width, (void)height, (void)sync_interval, (void)allow_tearing, (void)timeout_ms;
        return {};
    }
    // Shows the image acquired last, after all work submitted so far.
    virtual PresentResult present_acquired(std::uint32_t timeout_ms) {
        (void)timeout_ms;
        return PresentResult::out_of_date;
    }
    // The full-frame copies present() made into the window's images.
    virtual std::uint64_t copies() const { return 0; }
    // New size and format of the textures it is given; the count stays.
    virtual void resize_buffers(std::uint32_t width, std::uint32_t height, Format format) = 0;
    // Times the window's images were rebuilt after the first build.
    virtual std::uint64_t rebuilds() const = 0;

    virtual bool colour_space_supported(ColourSpace space) const = 0;
    virtual void set_colour_space(ColourSpace space) = 0;
    virtual ColourSpace colour_space() const = 0;
    virtual void set_hdr_metadata(const HdrMetadata& metadata) = 0;
    virtual HdrMetadata hdr_metadata() const = 0;

    // Exclusive fullscreen; returns 0 or the refusal's result.
    virtual std::int32_t set_fullscreen(bool on) = 0;
    virtual bool fullscreen() const = 0;
    // The display holding the window; false when none is known.
    virtual bool output(OutputFacts& facts) const = 0;
};

using SwapChainFactory = std::function<std::unique_ptr<SwapChain>(Device& device, const SwapChainDesc& desc)>;

// The swap chain of `device` on `window`: the Vulkan back end's (the device
// must have been created with the window's surface extensions). Throws
// DeviceUnavailable when the device cannot present to the window. `window`
// must outlive the swap chain.
std::unique_ptr<SwapChain> create_swap_chain(Device& device, WindowSurface& window, const SwapChainDesc& desc);

}  // namespace qel::gpu
