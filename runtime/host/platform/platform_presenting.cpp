// Presenting and captures.
#include "runtime/host/platform/platform_presenting.h"

#include <SDL.h>

#include <chrono>
#include <iostream>
#include <utility>
#include <vector>

#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/host/movie_host.h"
#include "runtime/host/platform/platform_run_words.h"
#include "runtime/host/platform/platform_window.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/present/picture_signals.h"
#include "runtime/host/present/presentation_options.h"
#include "runtime/host/present/sdl_presenter.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/sdl_ui_renderer.h"
#include "runtime/host/ui/ui_capture.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

void GpuPresenterView::resize(std::uint32_t w, std::uint32_t h) { p_->resize(w, h); }
void GpuPresenterView::display_changed() { p_->display_changed(); }
void GpuPresenterView::set_options(const gpu::PresentOptions& o) { p_->set_options(o); }
void GpuPresenterView::submit_cpu_image(const std::uint32_t* px, std::uint32_t w, std::uint32_t h, std::uint64_t seq) {
    p_->submit_cpu_image(px, w, h, seq);
}
void GpuPresenterView::set_overlay(std::unique_ptr<gpu::OverlayFrame> overlay) { p_->set_overlay(std::move(overlay)); }
bool GpuPresenterView::healthy() const { return p_->healthy(); }
std::string GpuPresenterView::error() const { return p_->error(); }
gpu::DisplayInfo GpuPresenterView::display() const { return p_->display(); }
gpu::PresenterStats GpuPresenterView::statistics() const { return p_->statistics(); }
bool GpuPresenterView::capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) {
    return p_->capture_back_buffer(path, timeout_ms);
}

PlatformPresenting::PlatformPresenting(PlatformWindow& window, const PcSettings& in_force, const RunThreadWords& words,
                                       Setup setup)
    : window_(window), settings_(in_force), words_(words), setup_(std::move(setup)) {}

PlatformPresenting::~PlatformPresenting() { close(); }

void PlatformPresenting::choose(const RendererRecord& record) {
    if (setup_.gpu_presenter && setup_.environment.presenter != "sdl") {
        PresenterConfig config;
        config.window = window_.window();
        window_.pixels(config.width, config.height, settings_.window_mode == "borderless");
        config.settings = &settings_;
        config.record = &record;
        std::string error;
        presenter_ = setup_.gpu_presenter(config, error);
        // Through the standard stream, so that the session log has it too.
        if (!presenter_)
            std::cerr << "Vulkan presenter unavailable (" << (error.empty() ? "no window handle" : error)
                      << "); using the SDL renderer\n";
    }
    if (!presenter_) presenter_ = std::make_unique<SdlPresenter>(window_.window(), settings_);
    // The menu's host information names the graphics device and says
    // whether it traces rays.
    if (gpu::Presenter* g = gpu_presenter()) {
        // The upscale stage works inside the GPU presenter's frames.
        gpu::install_presenter_stages(record);
        if (setup_.environment.present_log) std::cerr << presenter_attached_line(g);
        const gpu::DisplayInfo d = g->display();
        set_pc_menu_graphics_device(d.adapter, d.driver);
        set_pc_menu_ray_tracing(d.ray_tracing,
                                d.ray_tracing ? "" : "the graphics device " + d.adapter + " has no hardware ray tracing");
    }
}

gpu::Presenter* PlatformPresenting::gpu_presenter() {
    auto* path = dynamic_cast<GpuWindowPresenter*>(presenter_.get());
    gpu::GpuPresenter* g = path != nullptr ? path->gpu() : nullptr;
    if (g == nullptr) return nullptr;
    gpu_view_.bind(g);
    return &gpu_view_;
}

bool PlatformPresenting::interface_change_going_up() const {
    if (ui_ && ui_->context().atlas_changing()) return true;
    if (ui_renderer_ && ui_renderer_->uploading()) return true;
    const auto* path = dynamic_cast<const GpuWindowPresenter*>(presenter_.get());
    const gpu::GpuPresenter* g = path != nullptr ? path->gpu() : nullptr;
    return g != nullptr && g->overlay_change_going_up();
}

void PlatformPresenting::finish_interface_uploads() {
    if (ui_renderer_) ui_renderer_->finish_uploads();
}

SDL_Renderer* PlatformPresenting::sdl_renderer() {
    auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter_.get());
    return sdl_path != nullptr ? sdl_path->renderer() : nullptr;
}

SDL_Texture* PlatformPresenting::sdl_frame_texture() {
    auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter_.get());
    return sdl_path != nullptr ? sdl_path->frame_texture() : nullptr;
}

std::uint32_t PlatformPresenting::cap() const {
    const bool menu_or_front_end = ui_ && (ui_->menu_open() || ui_->front_end_screen() != 0);
    return presentation_cap(settings_, menu_or_front_end, window_.refresh_hz_for_cap());
}

bool PlatformPresenting::window_unseen() const {
    return !PlatformWindow::drivers_show_windows() && !setup_.settings_only && !setup_.movie_captures;
}

// The interface drawn by the presenter in use: the movies' textures, the
// SDL renderer's overlay, and the SDL renderer that takes over from a GPU
// presenter that stops.
void PlatformPresenting::attach(ui::UiShell& ui, MovieHost& movies) {
    ui_ = &ui;
    movies_ = &movies;
    movies.attach(ui.context().textures());
    if (auto* sdl_path = dynamic_cast<SdlPresenter*>(presenter_.get())) {
        ui_renderer_ = std::make_unique<ui::SdlUiRenderer>(sdl_path->renderer());
        ui_renderer_->log_staged_changes(setup_.environment.present_log);
        sdl_path->set_overlay_drawer([this](SDL_Renderer* r) { draw_ui(r); });
        if (window_unseen()) sdl_path->set_unseen_frame([this] { return unseen_ui_frame(); });
    }
    // When the GPU presenter stops, the SDL renderer that takes over draws
    // the interface; it has none of the textures the GPU presenter was sent.
    if (auto* gpu_path = dynamic_cast<GpuWindowPresenter*>(presenter_.get())) {
        gpu_path->set_fallback_hook([this](SdlPresenter& sdl) {
            ui_renderer_ = std::make_unique<ui::SdlUiRenderer>(sdl.renderer());
            ui_renderer_->log_staged_changes(setup_.environment.present_log);
            ui_->context().textures().resend_all();
            ui_->picture_hold().supported = false;  // no presenter holds pictures any more
            sdl.set_overlay_drawer([this](SDL_Renderer* r) { draw_ui(r); });
        });
    }
}

void PlatformPresenting::start_tick(std::function<PresenterTickState()> state) {
    PresenterTick::Hooks hooks;
    hooks.presenter = [this] { return gpu_presenter(); };
    // The window presenter falls back to the SDL renderer by itself.
    hooks.state = std::move(state);
    // The interface frame goes to the GPU presenter as the overlay record
    // the shell built (its texture ids are the shell's registry's).
    hooks.draw_ui = [this] { return draw_gpu_ui(); };
    hooks.snapshot_overlay = [this] { return std::make_unique<gpu::OverlayFrame>(std::move(ui_->overlay())); };
    const std::int64_t start_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    tick_ = std::make_unique<PresenterTick>(std::move(hooks), setup_.environment, start_ns, ui_->transition(),
                                            ui_->picture_hold());
}

void PlatformPresenting::draw_ui(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    if (unseen_frame_ran_) {
        // The frame ran already, for a capture it asked for.
        unseen_frame_ran_ = false;
        if (unseen_frame_drew_) ui_renderer_->draw(ui_->overlay());
    } else {
        ui::PictureHold& hold = ui_->picture_hold();
        read_picture_signals(hold);  // what the screen fade waits for
        // This path holds pictures itself: a new request keeps the game's
        // picture drawn so far, under the interface.
        hold.supported = true;
        if (const std::uint64_t asked = hold.request.load(); asked != sdl_hold_served_) {
            sdl_hold_served_ = asked;
            hold.ready = ui_renderer_->hold_picture() ? asked : 0;
        }
        // A capture of this picture shows the interface last sent.
        if (ui_->draw_ui(ui_frame_state(), float(w), float(h))) ui_renderer_->draw(ui_->overlay(), ui_->capture_pending());
        // Textures still going up keep the loop drawing until they are in.
        idle_frames_.drawn(SDL_GetTicks64(), ui_->wants_frames() || ui_renderer_->uploading());
    }
    while (ui_->capture_pending()) ui::save_ui_capture(renderer, ui_->take_capture(), capture_guard_, std::cout);
    movies_->capture_due(renderer, capture_guard_, std::cout);
}

bool PlatformPresenting::unseen_ui_frame() {
    ui::PictureHold& hold = ui_->picture_hold();
    read_picture_signals(hold);
    hold.supported = true;
    // A hold reads the picture under the interface: this one is drawn.
    if (hold.request.load() != sdl_hold_served_) return true;
    int w = 0, h = 0;
    if (!sdl::get_window_size_in_pixels(window_.window(), &w, &h) || w <= 0 || h <= 0) return false;
    unseen_frame_drew_ = ui_->draw_ui(ui_frame_state(), float(w), float(h));
    idle_frames_.drawn(SDL_GetTicks64(), ui_->wants_frames() || ui_renderer_->uploading());
    unseen_frame_ran_ = ui_->capture_pending();
    // The textures the frame sent are kept for the pictures a reader wants
    // (a picture drawn now takes them with the frame).
    if (unseen_frame_drew_ && !unseen_frame_ran_) ui_renderer_->apply_textures(ui_->overlay());
    return unseen_frame_ran_;
}

ui::UiFrameState PlatformPresenting::ui_frame_state() const {
    ui::UiFrameState st;
    st.now = ui::UiShell::now_seconds();
    st.focused = window_.focused();
    st.input_without_focus = window_.input_without_focus();
    st.presented_frames = presenter_->frames_presented();
    st.game_frames = presenter_->frames_submitted();
    st.guest_cycles = words_.simulation_cycles.load();
    return st;
}

bool PlatformPresenting::draw_gpu_ui() {
    int w = 0, h = 0;
    if (!sdl::get_window_size_in_pixels(window_.window(), &w, &h) || w <= 0 || h <= 0) return false;
    const bool drawn = ui_->draw_ui(ui_frame_state(), float(w), float(h));
    idle_frames_.drawn(SDL_GetTicks64(), ui_->wants_frames());
    return drawn;
}

void PlatformPresenting::before_present() {
    window_.show_if_due();
    tick_->tick(true);
    // A movie test capture that fell due shows the interface frame just
    // handed to the GPU presenter (the SDL path takes its own when it draws).
    if (gpu_presenter() != nullptr) movies_->capture_due(*presenter_, cap(), capture_guard_, std::cout);
    take_gpu_captures();
}

void PlatformPresenting::take_gpu_captures() {
    if (gpu_presenter() == nullptr || !ui_->capture_pending()) return;
    // The SDL path's capture, read back through the GPU presenter.
    const ui::CaptureReader read = [this](int& w, int& h, std::vector<std::uint8_t>& rgb) {
        PresentedPicture pic;
        if (!presenter_->capture(pic, cap()) || pic.width <= 0 || pic.height <= 0 ||
            pic.pixels.size() != std::size_t(pic.width) * std::size_t(pic.height))
            return false;
        w = pic.width;
        h = pic.height;
        rgb.resize(pic.pixels.size() * 3);
        for (std::size_t i = 0; i < pic.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + std::size_t(c)] = std::uint8_t(pic.pixels[i] >> (8 * c));
        return true;
    };
    while (ui_->capture_pending()) ui::save_ui_capture(read, ui_->take_capture(), capture_guard_, std::cout);
}

void PlatformPresenting::present_frame(const std::shared_ptr<const VideoFrame>& frame) {
    before_present();
    presenter_->present_frame(frame, cap());
    window_.first_frame_presented();
}

void PlatformPresenting::present_rgba(const void* rgba, int width, int height, int pitch) {
    before_present();
    presenter_->present_rgba(rgba, width, height, pitch, cap());
}

void PlatformPresenting::present_idle() {
    before_present();
    presenter_->present_idle(cap());
}

void PlatformPresenting::pump_step() {
    // The GPU presenter shows the interface's frames by itself, also while
    // a page rests over a still game and the main loop hands it no picture:
    // a capture asked for meanwhile is taken of the next frame, drawn now.
    const bool capture_owed = gpu_presenter() != nullptr && ui_->capture_pending();
    tick_->tick(capture_owed);
    if (capture_owed) take_gpu_captures();
}

void PlatformPresenting::targets_reset(bool device_lost) {
    presenter_->targets_reset(device_lost);
    if (ui_renderer_) {
        ui_renderer_->forget_textures();
        ui_->context().textures().resend_all();
    }
}

void PlatformPresenting::report() {
    if (reported_) return;
    reported_ = true;
    if (setup_.environment.present_log && presenter_) std::cerr << presenter_report(gpu_presenter());
    if (setup_.environment.present_log && ui_renderer_)
        std::cerr << "PRESENTER sdl interface: largest_overlay_upload=" << ui_renderer_->largest_frame_upload() << "\n";
}

void PlatformPresenting::drop_ui_renderer() { ui_renderer_.reset(); }

void PlatformPresenting::close() {
    if (closed_) return;
    closed_ = true;
    presenter_.reset();              // the renderer goes before its window
    gpu::remove_presenter_stages();  // no presenter thread uses the stage any more
}

}  // namespace qel
