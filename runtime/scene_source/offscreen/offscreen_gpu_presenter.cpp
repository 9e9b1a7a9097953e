// The GPU presenter without a window behind the presenter interface.
#include "runtime/scene_source/offscreen/offscreen_gpu_presenter.h"

#include <stdexcept>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/gpu/presenter/presenter_shader.h"
#include "runtime/gpu/presenter/source_exchange.h"

namespace qel::scene_source::offscreen {

namespace {

// Wraps a gpu::GpuPresenter in the gpu::Presenter interface, forcing it to work without a window.
// make_offscreen_gpu_presenter is the way in: the constructor reads the environment from the
// record, opens the shader cache, builds the inner presenter on the shared device and starts its
// thread, so a returned object is already presenting. After that nearly every call is passed
// straight to the inner presenter. An exception on the way is turned into null and an error text.
class OffscreenGpuPresenter final : public gpu::Presenter {
public:
    OffscreenGpuPresenter(const gpu::PresenterCreate& create, const RendererRecord& record)
        : env_(gpu::read_presenter_environment(record)), cache_(gpu::presenter_shader_cache(env_.data_root)) {
        // A copy, because the caller's record is const; the window and offscreen members are
        // overridden whatever the caller put there.
        gpu::PresenterCreate c = create;
        c.window = nullptr;
        c.offscreen = true;
        presenter_ = std::make_unique<gpu::GpuPresenter>(*gpu::shared_context().device, c, env_, cache_,
                                                           gpu::source_exchange());
        presenter_->start_present_thread();
    }
    void resize(std::uint32_t w, std::uint32_t h) override { presenter_->resize(w, h); }
    void display_changed() override { presenter_->display_changed(); }
    void set_options(const gpu::PresentOptions& o) override { presenter_->set_options(o); }
    void submit_cpu_image(const std::uint32_t* p, std::uint32_t w, std::uint32_t h, std::uint64_t s) override {
        presenter_->submit_cpu_image(p, w, h, s);
    }
    // The frame's ownership passes on to the inner presenter.
    void set_overlay(std::unique_ptr<gpu::OverlayFrame> o) override { presenter_->set_overlay(std::move(o)); }
    // A fixed answer: the inner presenter is always built with the source exchange, and it is not
    // asked.
    bool gpu_source_active() const override { return true; }
    bool healthy() const override { return presenter_->healthy(); }
    std::string error() const override { return presenter_->error(); }
    gpu::DisplayInfo display() const override { return presenter_->display(); }
    gpu::PresenterStats statistics() const override { return presenter_->statistics(); }
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms) override {
        return presenter_->capture_back_buffer(path, timeout_ms);
    }

private:
    // The order of these members matters. cache_ is built from env_.data_root, so env_ must come
    // first; presenter_ is given both and comes last, so it is destroyed before them.
    gpu::PresenterEnvironment env_;
    gpu::ShaderCache cache_;
    std::unique_ptr<gpu::GpuPresenter> presenter_;
};

}  // namespace

std::unique_ptr<gpu::Presenter> make_offscreen_gpu_presenter(const gpu::PresenterCreate& create,
                                                             const RendererRecord& record, std::string* error) {
    try {
        return std::make_unique<OffscreenGpuPresenter>(create, record);
    } catch (const std::exception& e) {
        // The caller may pass null for the text and learn of the failure from the null result
        // alone.
        if (error) *error = e.what();
        return nullptr;
    }
}

}  // namespace qel::scene_source::offscreen
