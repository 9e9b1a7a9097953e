// Presenter interface: what the platform asks of a presentation path. The SDL
// renderer path implements it here; the GPU presenter over the device layer
// is created through a PresenterFactory and takes its place when it exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/options/renderer_record.h"

struct SDL_Window;

namespace qel {

struct PcSettings;
struct VideoFrame;

// A read-back of the presented picture: width * height words, top row first,
// red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
struct PresentedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class Presenter {
public:
    virtual ~Presenter() = default;

    // "sdl_renderer", or the GPU presenter's name.
    virtual const char* name() const = 0;

    // A frame from the frame store; the frame shown last is only re-presented.
    // Throws std::runtime_error "invalid immutable guest framebuffer" for a
    // null or malformed frame.
    virtual void present_frame(const std::shared_ptr<const VideoFrame>& frame, std::uint32_t cap) = 0;
    // Raw RGBA rows; throws "invalid guest framebuffer" for bad arguments.
    virtual void present_rgba(const void* rgba, int width, int height, int pitch, std::uint32_t cap) = 0;
    // Presents the current picture again (menus and idle passes).
    virtual void present_idle(std::uint32_t cap) = 0;
    // Whether a picture is due under the platform's cap (a GPU presenter may
    // use its own).
    virtual bool presentation_due(std::uint32_t cap) const = 0;
    virtual void clear_pacing() = 0;
    // Forgets the frame shown, so that the next one is uploaded again.
    virtual void drop_held_frame() = 0;

    // Settings applied at run time (vsync, scaling filter), with the
    // renderer record the apply made of them.
    virtual void apply_settings(const PcSettings& settings, const RendererRecord& record) = 0;
    // Window notifications: the drawable size changed; the display changed;
    // the renderer's targets or device were lost.
    virtual void resize(int width, int height) = 0;
    virtual void display_changed() = 0;
    virtual void targets_reset(bool device_lost) = 0;

    // Presents the current picture once more and reads it back before it
    // goes out. False when this path cannot read back.
    virtual bool capture(PresentedPicture& out, std::uint32_t cap) = 0;

    virtual std::uint64_t frames_presented() const = 0;
    // The presentations that drew a picture: all of them, but on a window
    // nobody sees, where only those a reader wanted are drawn.
    virtual std::uint64_t frames_drawn() const { return frames_presented(); }
    virtual std::uint64_t frames_submitted() const = 0;
    virtual std::uint64_t last_sequence() const = 0;
};

// What a GPU presenter is created with.
struct PresenterConfig {
    SDL_Window* window = nullptr;
    std::uint32_t width = 0;   // drawable size in pixels
    std::uint32_t height = 0;
    const PcSettings* settings = nullptr;
    // The renderer record of those settings in force (null: made of them).
    const RendererRecord* record = nullptr;
};

// Creates a GPU presenter, or returns null with `error` saying why.
using PresenterFactory = std::function<std::unique_ptr<Presenter>(const PresenterConfig& config, std::string& error)>;

}  // namespace qel
