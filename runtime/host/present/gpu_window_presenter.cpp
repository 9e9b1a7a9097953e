// The GPU presenter in the game window, with its fall-back to the SDL renderer.
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/present/presentation_options.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/host/window/sdl_shim.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/frame_store.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/presenter_error.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/host/present/sdl_presenter.h"
#include "runtime/host/present/sdl_window_surface.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel {
namespace {

constexpr std::uint32_t kMaxSide = 16384;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reason of a failure, with the device layer's own cause when it has one.
std::string reason_of(const std::exception& e) {
    if (const auto* hr = dynamic_cast<const gpu::HrError*>(&e); hr != nullptr && !hr->cause().empty())
        return std::string(e.what()) + ": " + hr->cause();
    if (const auto* c = dynamic_cast<const gpu::ContextError*>(&e); c != nullptr && !c->cause().empty())
        return std::string(e.what()) + ": " + c->cause();
    return e.what();
}

// The shared GPU context; a failed creation carries the device layer's reason.
gpu::GpuContext& shared_context_of_window() {
    try {
        return gpu::shared_context();
    } catch (const gpu::ContextError& e) {
        throw std::runtime_error(reason_of(e));
    }
}

}  // namespace

GpuWindowPresenter::GpuWindowPresenter(const PresenterConfig& config, std::ostream& log)
    : window_(config.window), log_(log) {
    if (config.settings != nullptr) settings_ = *config.settings;
    if (window_ == nullptr) throw std::runtime_error("no window handle");
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_VULKAN) == 0)
        throw std::runtime_error("the window was not made for Vulkan");
    surface_ = std::make_unique<SdlWindowSurface>(window_);
    const std::vector<std::string> needed = surface_->vulkan_instance_extensions();
    if (needed.empty())
        throw std::runtime_error(std::string("SDL names no Vulkan surface extensions (") + SDL_GetError() + ")");
    // The shared context refuses a CPU device (the SDL renderer shows the
    // game faster without graphics hardware) and was made with the surface
    // extensions on offer; the window's must be among them.
    gpu::GpuContext& context = shared_context_of_window();
    const std::vector<std::string> enabled = gpu::vulkan_instance_extensions(*context.device);
    for (const std::string& e : needed)
        if (std::find(enabled.begin(), enabled.end(), e) == enabled.end())
            throw std::runtime_error("the shared Vulkan device was made without the window's surface extension " + e);
    device_ = context.device.get();
    const RendererRecord record = config.record != nullptr ? *config.record : applied_renderer_record(settings_);
    const gpu::PresenterEnvironment env = gpu::read_presenter_environment(record);
    cache_ = std::make_unique<gpu::ShaderCache>(gpu::presenter_shader_cache(env.data_root));
    // Bound to the shared device when the context was built.
    exchange_ = &gpu::source_exchange();
    gpu::PresenterCreate create;
    create.window = window_;
    create.width = config.width;
    create.height = config.height;
    if (create.width == 0 || create.height == 0) surface_->drawable_size(create.width, create.height);
    create.options = present_options(settings_, record);
    try {
        presenter_ = std::make_unique<gpu::GpuPresenter>(*device_, create, env, *cache_, *exchange_, surface_.get());
        presenter_->start_present_thread();
    } catch (const std::exception& e) {
        throw std::runtime_error(reason_of(e));
    }
}

GpuWindowPresenter::~GpuWindowPresenter() {
    // The presenter (with its swap chain and surface) detaches from the
    // exchange; the exchange's textures and the shared device stay until
    // the context's teardown at exit.
    presenter_.reset();
}

const char* GpuWindowPresenter::name() const { return fallback_ ? fallback_->name() : "vulkan"; }

gpu::GpuPresenter* GpuWindowPresenter::gpu() const { return presenter_.get(); }

bool GpuWindowPresenter::running() {
    if (fallback_) return false;
    if (presenter_->healthy() || window_gone_) return true;
    // A window gone under the program (destroyed by another client, its
    // connection to the display lost) fails the presenter too; the run ends
    // as at a close, with no renderer to take over and the stopped
    // presenter left in place (it takes and drops what it is handed).
    if (!sdl::window_still_there(window_)) {
        window_gone_ = true;
        log_ << "Vulkan presenter stopped (" << presenter_->error() << "): the window is gone" << std::endl;
        return true;
    }
    fall_back(presenter_->error());
    return false;
}

void GpuWindowPresenter::fall_back(const std::string& reason) {
    fallback_reason_ = reason.empty() ? "no reason given" : reason;
    log_ << "Vulkan presenter stopped (" << fallback_reason_ << "); using the SDL renderer" << std::endl;
    presented_ = presenter_->statistics().presents;
    try {
        presenter_.reset();  // joins the present thread, which has ended
        // The shared device and the exchange stay for the other GPU users.
        exchange_ = nullptr;
        device_ = nullptr;
    } catch (const std::exception&) {
        // A lost device is let go all the same.
    }
    surface_.reset();
    try {
        fallback_ = std::make_unique<SdlPresenter>(window_, settings_);
    } catch (const std::exception& e) {
        throw std::runtime_error("the Vulkan presenter stopped (" + fallback_reason_ +
                                 ") and the SDL renderer cannot take over: " + e.what());
    }
    pacing_.clear();
    if (fallback_hook_) fallback_hook_(static_cast<SdlPresenter&>(*fallback_));  // made just above
    // The SDL renderer takes over the picture that was on screen.
    if (held_) fallback_->present_frame(held_, 0);
}

void GpuWindowPresenter::handed_over(std::uint32_t cap) {
    if (running()) {
        pacing_.presented(now_ns(), cap);
        return;
    }
    // The present thread failed meanwhile: the SDL renderer shows the
    // picture just handed over.
    if (held_)
        fallback_->present_frame(held_, cap);
    else
        fallback_->present_idle(cap);
}

void GpuWindowPresenter::present_frame(const std::shared_ptr<const VideoFrame>& frame, std::uint32_t cap) {
    if (!running()) {
        fallback_->present_frame(frame, cap);
        held_ = frame;
        return;
    }
    if (!frame) throw std::runtime_error("invalid immutable guest framebuffer");
    const VideoFrame& f = *frame;
    if (f.width < 1 || f.width > kMaxSide || f.height < 1 || f.height > kMaxSide ||
        f.pixels.size() != static_cast<std::size_t>(f.width) * f.height)
        throw std::runtime_error("invalid immutable guest framebuffer");
    last_sequence_ = f.sequence;
    if (frame != held_) {
        presenter_->submit_cpu_image(f.pixels.data(), f.width, f.height, f.sequence);
        ++submitted_;
        held_ = frame;
    } else {
        presenter_->redraw();  // the picture shown is only presented again
    }
    handed_over(cap);
}

void GpuWindowPresenter::present_rgba(const void* rgba, int width, int height, int pitch, std::uint32_t cap) {
    if (!running()) {
        fallback_->present_rgba(rgba, width, height, pitch, cap);
        held_.reset();
        return;
    }
    if (rgba == nullptr || width <= 0 || height <= 0 || pitch < 4 * width)
        throw std::runtime_error("invalid guest framebuffer");
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const auto* bytes = static_cast<const std::uint8_t*>(rgba);
    rgba_rows_.resize(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(rgba_rows_.data() + std::size_t(y) * w, bytes + std::size_t(y) * pitch, std::size_t(w) * 4);
    held_.reset();
    presenter_->submit_cpu_image(rgba_rows_.data(), w, h, last_sequence_);
    ++submitted_;
    handed_over(cap);
}

void GpuWindowPresenter::present_idle(std::uint32_t cap) {
    if (!running()) {
        fallback_->present_idle(cap);
        return;
    }
    presenter_->redraw();
    handed_over(cap);
}

bool GpuWindowPresenter::presentation_due(std::uint32_t cap) const {
    return fallback_ ? fallback_->presentation_due(cap) : pacing_.due(now_ns(), cap);
}

void GpuWindowPresenter::clear_pacing() {
    if (fallback_) fallback_->clear_pacing();
    pacing_.clear();
}

void GpuWindowPresenter::drop_held_frame() {
    if (fallback_) fallback_->drop_held_frame();
    held_.reset();
}

void GpuWindowPresenter::apply_settings(const PcSettings& settings, const RendererRecord& record) {
    settings_ = settings;
    pacing_.clear();
    if (!running()) {
        fallback_->apply_settings(settings, record);
        return;
    }
    presenter_->set_options(present_options(settings, record));
}

void GpuWindowPresenter::resize(int width, int height) {
    if (!running()) {
        fallback_->resize(width, height);
        return;
    }
    if (width > 0 && height > 0) presenter_->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

void GpuWindowPresenter::display_changed() {
    if (!running())
        fallback_->display_changed();
    else
        presenter_->display_changed();
}

void GpuWindowPresenter::targets_reset(bool device_lost) {
    // SDL's renderer events concern only the SDL path.
    if (fallback_) fallback_->targets_reset(device_lost);
}

bool GpuWindowPresenter::capture(PresentedPicture& out, std::uint32_t cap) {
    if (!running()) return fallback_->capture(out, cap);
    // A frame recorded after the request, read back on the present thread.
    std::vector<std::uint32_t> pixels;
    std::uint32_t w = 0, h = 0;
    const bool ok = presenter_->read_back_shown(pixels, w, h, kReadBackWaitMs);
    if (!running()) return fallback_->capture(out, cap);
    if (!ok) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.pixels = std::move(pixels);
    return true;
}

std::uint64_t GpuWindowPresenter::frames_presented() const {
    if (presenter_) return presenter_->statistics().presents;
    return presented_ + (fallback_ ? fallback_->frames_presented() : 0);
}

std::uint64_t GpuWindowPresenter::frames_submitted() const {
    return submitted_ + (fallback_ ? fallback_->frames_submitted() : 0);
}

std::uint64_t GpuWindowPresenter::last_sequence() const {
    return fallback_ && fallback_->last_sequence() != 0 ? fallback_->last_sequence() : last_sequence_;
}

void GpuWindowPresenter::simulate_device_loss() {
    if (presenter_) presenter_->fail(gpu::HrError("GPU wait (device removed)", gpu::result::device_lost).what());
}

PresenterFactory gpu_window_presenter_factory(std::ostream& log) {
    return [&log](const PresenterConfig& config, std::string& error) -> std::unique_ptr<Presenter> {
        try {
            return std::make_unique<GpuWindowPresenter>(config, log);
        } catch (const std::exception& e) {
            error = e.what();
            return nullptr;
        }
    };
}

}  // namespace qel
