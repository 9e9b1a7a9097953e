#include "runtime/gpu/upscale/presenter_stage.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "runtime/gpu/upscale/blur_dump.h"
#include "runtime/gpu/upscale/motion_blur.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/rt/rr_guides.h"

namespace qel::upscale {
namespace {

constexpr gpu::ResourceStates kShaderRead = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
constexpr gpu::ResourceStates kPixelRead = gpu::state::pixel_shader_resource;
constexpr gpu::ResourceStates kWrite = gpu::state::unordered_access;

bool creationFieldsDiffer(const StageConfig& a, const StageConfig& b) {
    return a.technique != b.technique || a.quality != b.quality || a.preset != b.preset || a.hdr != b.hdr;
}

// Row-major products in double precision.
void multiply(const double a[16], const double b[16], double out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

void widen(const float* in, int count, double* out) {
    for (int i = 0; i < count; ++i) out[i] = double(in[i]);
}

// A 3 x 4 view completed with the row 0 0 0 1.
void viewMatrix(const std::array<float, 12>& view, double out[16]) {
    widen(view.data(), 12, out);
    out[12] = out[13] = out[14] = 0;
    out[15] = 1;
}

void identity(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

void cameraFrameData(const gpu::GpuImage& picture, FrameData& frame) {
    const gpu::SceneCamera& cam = picture.upscale.camera;
    frame.nearPlane = cam.near_plane;
    if (cam.valid) {
        std::copy(cam.projection.begin(), cam.projection.end(), frame.viewToClip);
        double p[16], pp[16], v[16], vp[16], m[16], mp[16];
        widen(cam.projection.data(), 16, p);
        widen(cam.prev_projection.data(), 16, pp);
        viewMatrix(cam.view, v);
        viewMatrix(cam.prev_view, vp);
        multiply(p, v, m);
        multiply(pp, vp, mp);
        float mf[16], inverse[16];
        for (int i = 0; i < 16; ++i) mf[i] = float(m[i]);
        if (!detail::inverse4(mf, inverse)) identity(inverse);
        double inv[16], prev[16], out[16];
        widen(inverse, 16, inv);
        for (int i = 0; i < 16; ++i) prev[i] = double(float(mp[i]));
        multiply(prev, inv, out);
        for (int i = 0; i < 16; ++i) frame.clipToPrevClip[i] = float(out[i]);
        for (int i = 0; i < 3; ++i) {
            frame.cameraPosition[i] = cam.position[std::size_t(i)];
            frame.cameraRight[i] = cam.view[std::size_t(i)];
            frame.cameraUp[i] = cam.view[std::size_t(4 + i)];
            frame.cameraForward[i] = cam.view[std::size_t(8 + i)];
        }
        frame.verticalFov = float(2.0 * std::atan(1.0 / double(cam.projection[5])));
        frame.aspect = cam.projection[5] / cam.projection[0];
    } else {
        constexpr float c = 1.8304877f;  // 1 / tan 0.5: a vertical field of view of 1 radian
        const float a = picture.aspect;
        std::fill(frame.viewToClip, frame.viewToClip + 16, 0.0f);
        frame.viewToClip[0] = c / std::max(a, 0.001f);
        frame.viewToClip[5] = c;
        frame.viewToClip[11] = 1.0f;
        frame.viewToClip[14] = 1.0f;
        identity(frame.clipToPrevClip);
        frame.verticalFov = 1.0f;
        frame.aspect = a;
    }
}

struct PresenterStage::Impl {
    Impl(gpu::Device& d, std::uint64_t a, std::uint32_t v, UpscalerFactory f)
        : device(d), adapter(a), vendorId(v), factory(f ? std::move(f) : UpscalerFactory(&Upscaler::create)),
          dump(BlurDump::fromEnvironment()) {}

    gpu::Device& device;
    std::uint64_t adapter;
    std::uint32_t vendorId;
    UpscalerFactory factory;

    mutable std::mutex mutex;
    StageConfig pending;
    bool dirty = true;
    StageConfig applied;
    StageStatus status;

    std::unique_ptr<Upscaler> main;
    bool usingCopy = false;
    std::unique_ptr<Upscaler> copy;
    int streamlineGeneration = 0;
    std::string error;

    gpu::Fence fence;
    bool fenceTried = false;
    std::uint64_t fenceValue = 0;

    gpu::Resource output;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    std::uint32_t sizeWidth = 0, sizeHeight = 0;

    bool resetPending = true;
    bool historyValid = false;
    std::uint64_t prevFrame = 0;
    double prevSource = 0.0, prevPresent = 0.0;

    int rayReconstructionState = -1;  // -1 not asked yet, 0 unavailable, 1 available
    bool rayReconstructionAnnounced = false;
    std::uint64_t guidesFrame = 0;  // the guide publication used last

    bool lastValid = false;
    FrameData lastData;
    gpu::GpuImage lastPicture;
    std::uint64_t lastCounter = 0;

    std::unique_ptr<MotionBlur> blur;
    bool blurSourceKnown = false;
    double blurSource = 0.0, blurSeenAt = 0.0;
    bool blurHistoryValid = false;

    BlurDump dump;

    gpu::FrameUiInputs ui;
    bool uiValid = false;

    void waitIdle();
    void applyConfig();
    void ensure(std::uint32_t ow, std::uint32_t oh, std::uint32_t rw, std::uint32_t rh);
    bool resizeMain(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh);
    CreateParams params(Technique technique, std::uint32_t rw, std::uint32_t rh, std::uint32_t ow,
                        std::uint32_t oh) const;
    bool ensureOutput(std::uint32_t w, std::uint32_t h);
    Upscaler* obtainCopy(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh);
};

void PresenterStage::Impl::waitIdle() {
    if (!fence && !fenceTried) {
        fenceTried = true;
        try {
            fence = device.create_fence(0);
        } catch (const std::exception&) {
            fence = {};
        }
    }
    if (!fence) return;
    try {
        device.signal(fence, ++fenceValue);
        if (device.completed_value(fence) < fenceValue) device.wait(fence, fenceValue, kDrainTimeoutMs);
    } catch (const std::exception&) {
        // A lost device or a refused signal: the stage goes on regardless.
    }
}

void PresenterStage::Impl::applyConfig() {
    std::lock_guard lock(mutex);
    if (!dirty) return;
    dirty = false;
    if (main && creationFieldsDiffer(pending, applied)) {
        waitIdle();
        main.reset();
        usingCopy = false;
    }
    applied = pending;
    if (applied.technique != Technique::dlss) rt::process_guides().request(false);
}

CreateParams PresenterStage::Impl::params(Technique technique, std::uint32_t rw, std::uint32_t rh, std::uint32_t ow,
                                          std::uint32_t oh) const {
    CreateParams p;
    p.device = &device;
    p.adapter = &adapter;
    p.vendorId = vendorId;
    p.technique = technique;
    p.quality = applied.quality;
    p.renderWidth = rw;
    p.renderHeight = rh;
    p.outputWidth = ow;
    p.outputHeight = oh;
    p.flags = (applied.hdr ? flag::hdr : 0u) | (technique == Technique::dlss ? flag::ray_reconstruction : 0u);
    p.preset = applied.preset;
    return p;
}

bool PresenterStage::Impl::resizeMain(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) {
    waitIdle();
    if (main->resize(rw, rh, ow, oh)) {
        resetPending = true;
        std::lock_guard lock(mutex);
        ++status.recreations;
        return true;
    }
    main.reset();
    return false;
}

void PresenterStage::Impl::ensure(std::uint32_t ow, std::uint32_t oh, std::uint32_t rw, std::uint32_t rh) {
    applyConfig();
    const int generation = streamline::generation();
    if (generation != streamlineGeneration) {
        streamlineGeneration = generation;
        if (main && usingCopy && applied.technique == Technique::dlss) {
            // The kit became usable after the copy stood in: make DLSS anew.
            waitIdle();
            main.reset();
        }
    }
    if (main && (main->outputWidth != ow || main->outputHeight != oh))
        resizeMain(usingCopy ? rw : 0, usingCopy ? rh : 0, ow, oh);
    if (rw != 0 && rh != 0 && main && (main->renderWidth != rw || main->renderHeight != rh))
        resizeMain(rw, rh, ow, oh);
    if (main) return;

    error.clear();
    usingCopy = false;
    if (applied.technique != Technique::none) main = factory(params(applied.technique, rw, rh, ow, oh), &error);
    std::string copyError;
    if (!main) {
        CreateParams p = params(Technique::none, rw, rh, ow, oh);
        p.flags = applied.hdr ? flag::hdr : 0u;
        main = factory(p, &copyError);
        usingCopy = true;
    }
    std::lock_guard lock(mutex);
    if (!usingCopy || applied.technique == Technique::none) {
        status.fallback.clear();
    } else {
        status.fallback = std::string(techniqueName(applied.technique)) + ": " + error;
        detail::logMsg(1, "upscale stage: %s; using the copy", status.fallback.c_str());
    }
    resetPending = true;
    ++status.recreations;
}

bool PresenterStage::Impl::ensureOutput(std::uint32_t w, std::uint32_t h) {
    if (output && outputWidth == w && outputHeight == h) return true;
    waitIdle();
    if (output) device.destroy(output);
    output = {};
    outputWidth = outputHeight = 0;
    try {
        gpu::TextureDesc d{w, h, gpu::Format::r16g16b16a16_float, false, kPixelRead, "upscale stage output"};
        d.unordered_access = true;
        output = device.create_texture(d);
    } catch (const std::exception&) {
        output = {};
    }
    if (!output) return false;
    outputWidth = w;
    outputHeight = h;
    return true;
}

Upscaler* PresenterStage::Impl::obtainCopy(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) {
    if (!copy) {
        CreateParams p = params(Technique::none, rw, rh, ow, oh);
        p.flags = applied.hdr ? flag::hdr : 0u;
        std::string why;
        copy = factory(p, &why);
    } else if (copy->outputWidth != ow || copy->outputHeight != oh) {
        waitIdle();
        if (!copy->resize(rw, rh, ow, oh)) copy.reset();
    }
    return copy.get();
}

PresenterStage::PresenterStage(gpu::Device& device, std::uint64_t adapter, std::uint32_t vendorId,
                               UpscalerFactory factory)
    : impl_(std::make_unique<Impl>(device, adapter, vendorId, std::move(factory))) {
    impl_->streamlineGeneration = streamline::generation();
}

PresenterStage::~PresenterStage() {
    Impl& s = *impl_;
    if (s.status.rayReconstructionFrames != 0)
        std::fprintf(stderr, "UPSCALE ray reconstruction frames=%llu\n",
                     static_cast<unsigned long long>(s.status.rayReconstructionFrames));
    s.waitIdle();
    s.main.reset();
    s.copy.reset();
    s.blur.reset();
    s.dump.release(s.device);
    if (s.output) s.device.destroy(s.output);
    if (s.fence) s.device.destroy(s.fence);
}

void PresenterStage::set_config(const StageConfig& config) {
    std::lock_guard lock(impl_->mutex);
    impl_->pending = config;
    impl_->dirty = true;
}

StageConfig PresenterStage::config() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pending;
}

StageStatus PresenterStage::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

void PresenterStage::resize(std::uint32_t width, std::uint32_t height) {
    if (width == impl_->sizeWidth && height == impl_->sizeHeight) return;
    impl_->sizeWidth = width;
    impl_->sizeHeight = height;
    impl_->resetPending = true;
}

gpu::RenderRequest PresenterStage::render_request(std::uint32_t width, std::uint32_t height) {
    gpu::RenderRequest r;
    r.width = width;
    r.height = height;
    if (width == 0 || height == 0) return r;
    Impl& s = *impl_;
    s.ensure(width, height, 0, 0);
    if (!s.usingCopy && s.main) {
        r.width = s.main->renderWidth;
        r.height = s.main->renderHeight;
        r.valid = true;
        r.jitter_phase_count = std::uint32_t(jitterPhaseCount(s.main->renderWidth, width));
        r.mip_bias = recommendedMipBias(s.main->renderWidth, width);
    } else if (s.applied.technique == Technique::dlss && s.applied.quality == Quality::native_aa &&
               streamline::startPending()) {
        // The first frames after the kit's start already carry jitter.
        r.valid = true;
        r.jitter_phase_count = std::uint32_t(jitterPhaseCount(width, width));
    }
    return r;
}

gpu::GpuImage PresenterStage::evaluate(const gpu::FrameTime& time, gpu::CommandList* list,
                                       const gpu::GpuImage& picture) {
    Impl& s = *impl_;
    if (s.dump.pending()) {
        s.waitIdle();
        s.dump.write(s.device);
    }
    {
        std::lock_guard lock(s.mutex);
        ++s.status.evaluations;
        s.lastValid = false;
    }
    const gpu::UpscaleInputs& in = picture.upscale;
    if (!picture.texture || !in.depth || !in.motion || list == nullptr) {
        s.historyValid = false;
        s.blurHistoryValid = false;
        std::lock_guard lock(s.mutex);
        ++s.status.passThrough;
        return picture;
    }
    // A live scene render at render size; a held or replayed picture, and
    // one whose 2D layer is the game's own full-screen backdrop (no scene in
    // motion under it), go through the copy only, their depth and motion
    // untouched.
    const bool upscalable = picture.scene.is_scene && !picture.not_live && !picture.scene.layer_is_backdrop;

    std::uint32_t width = picture.output_width ? picture.output_width : s.sizeWidth;
    std::uint32_t height = picture.output_height ? picture.output_height : s.sizeHeight;
    const float aspect = picture.aspect;
    if (width == 0 || height == 0 || !(aspect > 0.0f)) {
        width = picture.width;
        height = picture.height;
    } else {
        const long fitted = std::lround(double(height) * double(aspect));
        if (long(width) < fitted) height = std::uint32_t(std::max(1L, std::lround(double(width) / double(aspect))));
        else width = std::uint32_t(std::max(1L, fitted));
    }
    if (!s.ensureOutput(width, height)) {
        std::lock_guard lock(s.mutex);
        ++s.status.failures;
        return picture;
    }

    // A configuration applied here makes a new upscaler, whose first frame
    // must reset: keep it before the decision.
    if (upscalable) s.ensure(width, height, 0, 0);
    const double source = picture.identity_value;
    bool reset = true;
    if (!s.resetPending && !in.reset && s.historyValid && time.frame == s.prevFrame + 1)
        reset = s.prevSource > source + 1e-6 || source - s.prevSource > 8.0;

    Upscaler* chosen = nullptr;
    bool copyFrame = false;
    if (upscalable && s.main && !s.usingCopy && s.main->renderWidth == picture.width &&
        s.main->renderHeight == picture.height) {
        chosen = s.main.get();
    } else {
        chosen = s.obtainCopy(picture.width, picture.height, width, height);
        copyFrame = true;
        if (!chosen) {
            std::lock_guard lock(s.mutex);
            ++s.status.failures;
            return picture;
        }
    }

    FrameData frame;
    frame.frameIndex = std::uint32_t(time.frame);
    frame.jitter[0] = in.jitter_x;
    frame.jitter[1] = in.jitter_y;
    cameraFrameData(picture, frame);
    if (s.historyValid && time.display_time > s.prevPresent) frame.frameTimeMs = float((time.display_time - s.prevPresent) * 1000.0);
    else if (time.period > 0.0) frame.frameTimeMs = float(time.period * 1000.0);
    else frame.frameTimeMs = 16.6f;
    frame.exposureScale = 1.0f;
    {
        std::lock_guard lock(s.mutex);
        frame.sharpness = s.applied.sharpness < 0.0f ? inputPolicy(s.applied.technique, s.applied.quality).sharpness
                                                     : s.applied.sharpness;
    }
    frame.reset = reset;

    // One barrier call into the upscale and one back out of it.
    std::vector<gpu::Barrier> into;
    into.push_back({picture.texture, kPixelRead, kShaderRead});
    Resources r;
    r.colour = picture.texture;
    r.output = s.output;
    if (upscalable) {
        r.depth = in.depth;
        r.motion = in.motion;
        r.reactiveMask = in.mask;
        if (in.depth_state != kShaderRead) into.push_back({in.depth, in.depth_state, kShaderRead});
        if (in.motion_state != kShaderRead) into.push_back({in.motion, in.motion_state, kShaderRead});
        if (in.mask && in.mask_state != kShaderRead) into.push_back({in.mask, in.mask_state, kShaderRead});
    }
    into.push_back({s.output, kPixelRead, kWrite});
    list->barrier(into);

    // Ray reconstruction: the scene renderer publishes its guides while the
    // main DLSS upscaler can use them; each publication is used once, and
    // only when it has the picture's size.
    rt::GuideExchange& guides = rt::process_guides();
    if (!copyFrame && s.main->technique == Technique::dlss) {
        if (s.rayReconstructionState < 0) s.rayReconstructionState = rayReconstructionAvailable(s.adapter, nullptr) ? 1 : 0;
        guides.request(s.rayReconstructionState == 1);
        if (s.rayReconstructionState == 1) {
            const rt::RrGuides g = guides.latest();
            if (g.frame != 0 && g.frame != s.guidesFrame) {
                s.guidesFrame = g.frame;
                if (g.width == picture.width && g.height == picture.height) {
                    r.normalRoughness = g.normal_roughness;
                    r.diffuseAlbedo = g.diffuse_albedo;
                    r.specularAlbedo = g.specular_albedo;
                    r.normalRoughnessState = g.states[0];
                    r.diffuseAlbedoState = g.states[1];
                    r.specularAlbedoState = g.states[2];
                    std::copy(g.world_to_view.begin(), g.world_to_view.end(), frame.worldToView);
                }
            }
        }
    } else {
        guides.request(false);
    }

    bool evaluated = chosen->evaluate(*list, r, frame);
    if (!evaluated && !copyFrame) {
        // The vendor upscaler failed this frame: the copy makes it, with reset.
        Upscaler* fallback = s.obtainCopy(picture.width, picture.height, width, height);
        frame.reset = reset = true;
        evaluated = fallback != nullptr && fallback->evaluate(*list, r, frame);
        chosen = fallback;
        copyFrame = true;
        std::lock_guard lock(s.mutex);
        ++s.status.failures;
    } else if (evaluated && chosen->rayReconstructionLast()) {
        std::lock_guard lock(s.mutex);
        ++s.status.rayReconstructionFrames;
        if (!s.rayReconstructionAnnounced) {
            s.rayReconstructionAnnounced = true;
            std::fprintf(stderr, "UPSCALE ray reconstruction active: DLSS-RR denoises the ray-traced lighting\n");
        }
    }

    // Motion blur, gated on an unbroken history and a scene frame that is
    // not held on screen.
    gpu::ResourceStates outputState = kWrite;
    gpu::Resource result = s.output;
    const std::int32_t level = s.applied.motionBlur;
    if (evaluated && upscalable && level != 0) {
        double hold = 0.0;
        if (!s.blurSourceKnown || source != s.blurSource) {
            s.blurSourceKnown = true;
            s.blurSource = source;
            s.blurSeenAt = time.display_time;
        } else {
            hold = time.display_time - s.blurSeenAt;
        }
        const bool broken = in.reset || !s.blurHistoryValid || time.frame != s.prevFrame + 1 ||
                            s.prevSource > source + 1e-6 || source - s.prevSource > 8.0;
        const bool held = hold > 0.12;
        if (!broken && !held) {
            if (!s.blur) {
                s.blur = std::make_unique<MotionBlur>(s.device);
                s.blur->create();
            }
            if (s.blur->ready()) {
                list->barrier(s.output, kWrite, kShaderRead);
                outputState = kShaderRead;
                MotionBlurFrame mf;
                mf.level = level;
                mf.renderWidth = picture.width;
                mf.renderHeight = picture.height;
                mf.outputWidth = width;
                mf.outputHeight = height;
                mf.nearPlane = frame.nearPlane;
                mf.frameTimeMs = frame.frameTimeMs;
                mf.frameIndex = frame.frameIndex;
                const gpu::Resource blurred = s.blur->apply(*list, s.output, in.motion, in.depth, mf);
                if (blurred) {
                    std::uint64_t count;
                    {
                        std::lock_guard lock(s.mutex);
                        count = s.status.blurred++;
                    }
                    s.dump.offer(s.device, *list, count, source, time.frame, s.output, blurred, in.motion, in.mask,
                                 width, height, picture.width, picture.height);
                    result = blurred;
                }
            }
        } else {
            std::lock_guard lock(s.mutex);
            ++(held ? s.status.held : s.status.blurResets);
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.status.motionBlur = level;
        if (s.blur && !s.blur->error().empty()) s.status.blurError = s.blur->error();
    }

    std::vector<gpu::Barrier> back;
    back.push_back({s.output, outputState, kPixelRead});
    if (upscalable) {
        if (in.mask && in.mask_state != kShaderRead) back.push_back({in.mask, kShaderRead, in.mask_state});
        if (in.motion_state != kShaderRead) back.push_back({in.motion, kShaderRead, in.motion_state});
        if (in.depth_state != kShaderRead) back.push_back({in.depth, kShaderRead, in.depth_state});
    }
    back.push_back({picture.texture, kShaderRead, kPixelRead});
    list->barrier(back);

    // A held picture (the scene source showing its last scene frame again
    // for want of a new one) is only copied, but it breaks nothing: the
    // next live frame continues the history of the frame it repeats.
    const bool repeat = evaluated && picture.scene.is_scene && picture.not_live && !in.reset &&
                        s.blurHistoryValid && source == s.prevSource;
    s.blurHistoryValid = (evaluated && upscalable) || repeat;
    s.historyValid = s.blurHistoryValid && !copyFrame;
    s.resetPending = !s.historyValid;
    s.prevFrame = time.frame;
    s.prevSource = source;
    s.prevPresent = time.display_time;

    const bool fsrSharpens = !copyFrame && s.main && s.main->technique == Technique::fsr && frame.sharpness > 0.0f;
    {
        std::lock_guard lock(s.mutex);
        if (copyFrame) ++s.status.copies;
        else if (reset) ++s.status.resets;
        s.status.requested = s.applied.technique;
        s.status.quality = s.applied.quality;
        s.status.active = (s.main && !s.usingCopy) ? s.main->technique : Technique::none;
        s.status.renderWidth = picture.width;
        s.status.renderHeight = picture.height;
        s.status.outputWidth = width;
        s.status.outputHeight = height;
        s.status.upscaler = chosen ? chosen->description : std::string();
        if (upscalable) {
            s.lastValid = true;
            s.lastData = frame;
            s.lastPicture = picture;
            s.lastCounter = time.frame;
        }
    }

    if (!evaluated) return picture;
    gpu::GpuImage out = picture;
    out.texture = result;
    out.width = out.texture_width = width;
    out.height = out.texture_height = height;
    out.format = gpu::Format::r16g16b16a16_float;
    out.upscale.depth = {};
    out.upscale.motion = {};
    out.upscale.mask = {};
    out.upscale.jitter_x = out.upscale.jitter_y = 0.0f;
    out.applied_sharpening = fsrSharpens ? frame.sharpness : 0.0f;
    return out;
}

void PresenterStage::set_frame_ui(const gpu::FrameUiInputs& inputs) {
    impl_->dump.frameUi(impl_->device, inputs, impl_->sizeWidth, impl_->sizeHeight);
    std::lock_guard lock(impl_->mutex);
    impl_->ui = inputs;
    impl_->uiValid = bool(inputs.hud_free);
}

void PresenterStage::note_hud_free(bool hudFree) {
    std::lock_guard lock(impl_->mutex);
    ++(hudFree ? impl_->status.hudFree : impl_->status.withoutHudFree);
}

bool PresenterStage::last_ui(gpu::FrameUiInputs& inputs) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->uiValid) inputs = impl_->ui;
    return impl_->uiValid;
}

bool PresenterStage::last_frame(FrameData& frame, gpu::GpuImage& picture, std::uint64_t& counter) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->lastValid) return false;
    frame = impl_->lastData;
    picture = impl_->lastPicture;
    counter = impl_->lastCounter;
    return true;
}

}  // namespace qel::upscale
