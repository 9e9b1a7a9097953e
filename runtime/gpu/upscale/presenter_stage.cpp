/*
 * Takes the scene picture of a frame, records an upscaler and optional motion blur into the
 * frame's command list, and returns the picture at output size. PresenterStage::evaluate builds a
 * StageFrame and hands it through the Impl steps in a fixed order, where later steps read what
 * earlier ones decided and keepHistory stores what the next frame is compared with. Settings wait
 * in a pending copy under the mutex until ensure applies them, from render_request or from
 * evaluate. Upscalers and the output texture are replaced after waitIdle, since submitted work may
 * still use them. The device provider reads copies of the last frame and UI inputs.
 */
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
// The state in which pictures arrive and leave, and in which the stage's output rests between
// evaluations.
constexpr gpu::ResourceStates kPixelRead = gpu::state::pixel_shader_resource;
constexpr gpu::ResourceStates kWrite = gpu::state::unordered_access;

// Sharpness and motion blur are left out: they are read from the applied settings frame by frame,
// so changing them keeps the upscaler and its history.
bool creationFieldsDiffer(const StageConfig& a, const StageConfig& b) {
    return a.technique != b.technique || a.quality != b.quality || a.preset != b.preset || a.hdr != b.hdr;
}

// Row-major products in double precision.
void multiply(const double a[16], const double b[16], double out[16]) {
    // out must not be a or b, as its elements are written while the inputs are still being read.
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
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The output size of a picture: its own, or the window's, fitted to the
// picture's aspect; the render size without an aspect.
void fitOutput(const gpu::GpuImage& picture, std::uint32_t windowWidth, std::uint32_t windowHeight,
               std::uint32_t& width, std::uint32_t& height) {
    // Width and height are replaced separately, so a picture that gives one of them takes the
    // other from the window.
    width = picture.output_width ? picture.output_width : windowWidth;
    height = picture.output_height ? picture.output_height : windowHeight;
    const float aspect = picture.aspect;
    // Written as !(aspect > 0) so that a NaN aspect also ends up at the render size.
    if (width == 0 || height == 0 || !(aspect > 0.0f)) {
        width = picture.width;
        height = picture.height;
    } else {
        // The larger size of the given aspect inside the box: 1920 x 1080 at 4:3 gives 1440, which
        // fits, so the result is 1440 x 1080. A 1000 x 1000 box at aspect 2 gives 2000, too wide,
        // so the height becomes 500. The minimum of 1 keeps extreme aspects from giving an empty
        // texture.
        const long fitted = std::lround(double(height) * double(aspect));
        if (long(width) < fitted) height = std::uint32_t(std::max(1L, std::lround(double(width) / double(aspect))));
        else width = std::uint32_t(std::max(1L, fitted));
    }
}

// What one evaluation decides and carries from step to step.
struct StageFrame {
    // Holds references to the arguments of evaluate and must not outlive that call.
    StageFrame(const gpu::FrameTime& t, const gpu::GpuImage& p) : time(t), picture(p), in(p.upscale) {}

    const gpu::FrameTime& time;
    const gpu::GpuImage& picture;
    const gpu::UpscaleInputs& in;
    bool upscalable = false;
    std::uint32_t width = 0, height = 0;  // the output size
    double source = 0.0;                  // the picture's identity
    bool reset = true;
    Upscaler* chosen = nullptr;
    bool copyFrame = false;
    FrameData frame;
    Resources resources;
    bool evaluated = false;
    // The state the output is in at this point of the list; whoever changes it must note it here,
    // because barriersBack starts from it.
    gpu::ResourceStates outputState = kWrite;
    gpu::Resource result;
};

}  // namespace

// Fills the camera part of the frame data. The matrices are row-major and act on column vectors,
// so projection times view applies the view first. clipToPrevClip undoes the current
// view-projection and then applies the previous one. A picture without a valid camera gets a
// substitute projection and no camera motion.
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
        // A view-projection that cannot be inverted is replaced by the identity, so the product
        // below never reads unset values.
        if (!detail::inverse4(mf, inverse)) identity(inverse);
        double inv[16], prev[16], out[16];
        widen(inverse, 16, inv);
        // Rounded to float as the current matrix was before its inversion, so a camera that did
        // not move has the same values in both and the product stays close to the identity.
        for (int i = 0; i < 16; ++i) prev[i] = double(float(mp[i]));
        multiply(prev, inv, out);
        for (int i = 0; i < 16; ++i) frame.clipToPrevClip[i] = float(out[i]);
        for (int i = 0; i < 3; ++i) {
            // The first three rows of the view hold the camera's axes in world space, at 0, 4 and
            // 8; the fourth element of each row is the translation and is left out.
            frame.cameraPosition[i] = cam.position[std::size_t(i)];
            frame.cameraRight[i] = cam.view[std::size_t(i)];
            frame.cameraUp[i] = cam.view[std::size_t(4 + i)];
            frame.cameraForward[i] = cam.view[std::size_t(8 + i)];
        }
        // Element 5 is 1 / tan of half the vertical angle: a value of 1 gives 2 * atan(1), about
        // 1.571 radians or 90 degrees. Element 0 is the same divided by the aspect, so their
        // quotient gives the aspect back.
        frame.verticalFov = float(2.0 * std::atan(1.0 / double(cam.projection[5])));
        frame.aspect = cam.projection[5] / cam.projection[0];
    } else {
        constexpr float c = 1.8304877f;  // 1 / tan 0.5: a vertical field of view of 1 radian
        const float a = picture.aspect;
        std::fill(frame.viewToClip, frame.viewToClip + 16, 0.0f);
        // The lower bound keeps a zero or missing aspect from dividing by zero.
        frame.viewToClip[0] = c / std::max(a, 0.001f);
        frame.viewToClip[5] = c;
        // With these two ones clip z is 1 and clip w is the view depth, so the depth value is 1 /
        // z: 1 at distance 1, falling towards 0 far away.
        frame.viewToClip[11] = 1.0f;
        frame.viewToClip[14] = 1.0f;
        identity(frame.clipToPrevClip);
        frame.verticalFov = 1.0f;
        frame.aspect = a;
    }
}

struct PresenterStage::Impl {
    // An empty factory stands for Upscaler::create. The device is kept by reference and must
    // outlive the stage, whose destructor still uses it.
    Impl(gpu::Device& d, std::uint64_t a, std::uint32_t v, UpscalerFactory f)
        : device(d), adapter(a), vendorId(v), factory(f ? std::move(f) : UpscalerFactory(&Upscaler::create)),
          dump(BlurDump::fromEnvironment()) {}

    gpu::Device& device;
    std::uint64_t adapter;
    std::uint32_t vendorId;
    UpscalerFactory factory;

    // Guards pending, dirty, status, the last frame and the UI inputs. It is not recursive, so a
    // step holding it must not call another that locks.
    mutable std::mutex mutex;
    StageConfig pending;
    // Starts true so that the first applyConfig runs even when set_config was never called.
    bool dirty = true;
    StageConfig applied;
    StageStatus status;

    std::unique_ptr<Upscaler> main;
    // True when main itself is the plain copy, standing in for a technique that could not be made
    // or chosen as such. The separate copy below serves single frames, so that main keeps its size
    // while held pictures go through.
    bool usingCopy = false;
    std::unique_ptr<Upscaler> copy;
    int streamlineGeneration = 0;
    std::string error;

    gpu::Fence fence;
    bool fenceTried = false;
    std::uint64_t fenceValue = 0;

    gpu::Resource output;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    // The window's size as resize reported it, the fallback in fitOutput; outputWidth and
    // outputHeight describe the texture that exists.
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
    // blurSource and blurSeenAt tell which source picture is on screen and since when, from which
    // the hold time follows.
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

    // The steps of one evaluation, in the order it takes them.
    void writePendingDump();
    void countEvaluation();
    gpu::GpuImage passThrough(const gpu::GpuImage& picture);
    gpu::GpuImage fail(const gpu::GpuImage& picture);
    bool resetsHistory(const StageFrame& f) const;
    bool chooseUpscaler(StageFrame& f);
    void frameConstants(StageFrame& f);
    void barriersInto(gpu::CommandList& list, StageFrame& f);
    void attachGuides(StageFrame& f);
    void runUpscaler(gpu::CommandList& list, StageFrame& f);
    void motionBlurOutput(gpu::CommandList& list, StageFrame& f);
    void applyBlur(gpu::CommandList& list, StageFrame& f, std::int32_t level);
    void barriersBack(gpu::CommandList& list, const StageFrame& f);
    void keepHistory(const StageFrame& f);
    void recordStatus(const StageFrame& f);
    gpu::GpuImage upscaledImage(const StageFrame& f) const;
};

// Signals the stage's own fence and waits for the GPU to reach it, for at most kDrainTimeoutMs.
// Call it before dropping anything that submitted work may use. The fence is made on first need
// with a single attempt; without one the call returns at once.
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
        // The value rises before each signal, so a completed value below it means that this very
        // signal is still outstanding.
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
    // Compared before applied is overwritten below. Dropping main here makes ensure build a new
    // one with the new settings.
    if (main && creationFieldsDiffer(pending, applied)) {
        waitIdle();
        main.reset();
        usingCopy = false;
    }
    applied = pending;
    // Other techniques take no guides, so the scene renderer is told to stop publishing them.
    if (applied.technique != Technique::dlss) rt::process_guides().request(false);
}

CreateParams PresenterStage::Impl::params(Technique technique, std::uint32_t rw, std::uint32_t rh, std::uint32_t ow,
                                          std::uint32_t oh) const {
    // A render size of zero leaves the choice to the upscaler: render_request passes zeros and
    // then reads the size from main. The adapter goes in as a pointer to the stage's own member.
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

// Tries to keep main at a new size. Success breaks the history and counts as a recreation; failure
// drops main, and ensure then builds a new one.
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

// Brings main in line with the settings, the kit's state and the sizes. Settings come first
// because they may drop main, which makes the size checks pointless. Zero for rw and rh means that
// no particular render size is wanted.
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
    // A real upscaler gets zeros, so that it picks the render size for the new output itself; the
    // copy has no such choice and gets the caller's.
    if (main && (main->outputWidth != ow || main->outputHeight != oh))
        resizeMain(usingCopy ? rw : 0, usingCopy ? rh : 0, ow, oh);
    // main is tested again because the resize above may have dropped it.
    if (rw != 0 && rh != 0 && main && (main->renderWidth != rw || main->renderHeight != rh))
        resizeMain(rw, rh, ow, oh);
    if (main) return;

    error.clear();
    usingCopy = false;
    if (applied.technique != Technique::none) main = factory(params(applied.technique, rw, rh, ow, oh), &error);
    std::string copyError;
    // Reached with Technique::none, where the copy is what was asked for, and after a failed
    // creation, where it stands in. The fallback text below is set in the second case alone.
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
    // A new upscaler has no past frames, so its first evaluation must reset.
    resetPending = true;
    ++status.recreations;
}

// Makes the output texture of the given size, or keeps the one that fits. The sizes are zeroed
// before the attempt, so a failure leaves nothing that a later call could take for a match.
bool PresenterStage::Impl::ensureOutput(std::uint32_t w, std::uint32_t h) {
    if (output && outputWidth == w && outputHeight == h) return true;
    waitIdle();
    if (output) device.destroy(output);
    output = {};
    outputWidth = outputHeight = 0;
    try {
        // Created in the pixel-read state because barriersInto names that as the state it starts
        // from.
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
    // Taken now so that the first ensure does not mistake an earlier kit start for a new one.
    impl_->streamlineGeneration = streamline::generation();
}

PresenterStage::~PresenterStage() {
    Impl& s = *impl_;
    if (s.status.rayReconstructionFrames != 0)
        std::fprintf(stderr, "UPSCALE ray reconstruction frames=%llu\n",
                     static_cast<unsigned long long>(s.status.rayReconstructionFrames));
    // Waits before anything is destroyed, as the last submitted lists may still use it; the fence
    // goes last because the wait needs it.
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
    // What the settings set is what the report says, whether or not a scene
    // frame has reached the stage yet (the counts say how many did).
    impl_->status.requested = config.technique;
    impl_->status.quality = config.quality;
    impl_->status.motionBlur = config.motionBlur;
}

StageConfig PresenterStage::config() const {
    std::lock_guard lock(impl_->mutex);
    // These are the settings asked for, which may not have been applied yet.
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
    // Evaluations compare against the output of the old size, so the next one starts afresh; an
    // unchanged size returned above and keeps the history.
    impl_->resetPending = true;
}

gpu::RenderRequest PresenterStage::render_request(std::uint32_t width, std::uint32_t height) {
    gpu::RenderRequest r;
    r.width = width;
    r.height = height;
    if (width == 0 || height == 0) return r;
    Impl& s = *impl_;
    // May create the upscaler right here, before the scene is drawn, because the render size comes
    // from it.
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
        // Native resolution renders at the output size, so both arguments are the width and the
        // request is valid before the kit exists. When the copy is in use otherwise, the request
        // keeps the window size and is not marked valid.
        r.jitter_phase_count = std::uint32_t(jitterPhaseCount(width, width));
    }
    return r;
}

void PresenterStage::Impl::writePendingDump() {
    if (!dump.pending()) return;
    // Lets the work of earlier evaluations finish before the dump is written.
    waitIdle();
    dump.write(device);
}

void PresenterStage::Impl::countEvaluation() {
    std::lock_guard lock(mutex);
    ++status.evaluations;
    // last_frame answers false from here until recordStatus stores this frame, so old camera data
    // is not taken for current.
    lastValid = false;
}

// Without a scene picture, its depth and motion, or a list to record into,
// the picture goes on as it is and both histories break.
gpu::GpuImage PresenterStage::Impl::passThrough(const gpu::GpuImage& picture) {
    historyValid = false;
    blurHistoryValid = false;
    std::lock_guard lock(mutex);
    ++status.passThrough;
    return picture;
}

gpu::GpuImage PresenterStage::Impl::fail(const gpu::GpuImage& picture) {
    // The history fields stay as they were. prevFrame then lags behind, so the next evaluation
    // sees a gap in the frame numbers and resets.
    std::lock_guard lock(mutex);
    ++status.failures;
    return picture;
}

// The upscaler's history continues only from the frame just before, with
// a picture identity that moved forward by a plausible step.
bool PresenterStage::Impl::resetsHistory(const StageFrame& f) const {
    if (resetPending || f.in.reset || !historyValid || f.time.frame != prevFrame + 1) return true;
    // From a source value of 10, another 10 continues and 9.5 resets as a step back; 18 still
    // continues, while 18.5 resets as a jump of more than 8. The 1e-6 absorbs rounding.
    return prevSource > f.source + 1e-6 || f.source - prevSource > 8.0;
}

// The main upscaler for a live scene frame at its render size, the copy
// for anything else; false when not even the copy can be had.
bool PresenterStage::Impl::chooseUpscaler(StageFrame& f) {
    // The sizes must match exactly because main was made for one render size; a picture of another
    // size is copied.
    if (f.upscalable && main && !usingCopy && main->renderWidth == f.picture.width &&
        main->renderHeight == f.picture.height) {
        f.chosen = main.get();
        return true;
    }
    f.chosen = obtainCopy(f.picture.width, f.picture.height, f.width, f.height);
    f.copyFrame = true;
    return f.chosen != nullptr;
}

void PresenterStage::Impl::frameConstants(StageFrame& f) {
    FrameData& frame = f.frame;
    frame.frameIndex = std::uint32_t(f.time.frame);
    frame.jitter[0] = f.in.jitter_x;
    frame.jitter[1] = f.in.jitter_y;
    cameraFrameData(f.picture, frame);
    // The time between two displayed frames is the best measure: 2.000 s after 1.980 s gives 20
    // ms. Without a history or with a clock that did not advance, the nominal period serves, then
    // 16.6 ms.
    if (historyValid && f.time.display_time > prevPresent) frame.frameTimeMs = float((f.time.display_time - prevPresent) * 1000.0);
    else if (f.time.period > 0.0) frame.frameTimeMs = float(f.time.period * 1000.0);
    else frame.frameTimeMs = 16.6f;
    frame.exposureScale = 1.0f;
    {
        std::lock_guard lock(mutex);
        // A negative sharpness means no choice was made and takes the policy's value; zero is a
        // choice and stays zero.
        frame.sharpness = applied.sharpness < 0.0f ? inputPolicy(applied.technique, applied.quality).sharpness
                                                   : applied.sharpness;
    }
    frame.reset = f.reset;
}

// One barrier call into the upscale (and one back out of it after): the
// picture, depth, motion and mask to be read, the output to be written.
void PresenterStage::Impl::barriersInto(gpu::CommandList& list, StageFrame& f) {
    const gpu::UpscaleInputs& in = f.in;
    std::vector<gpu::Barrier> into;
    into.push_back({f.picture.texture, kPixelRead, kShaderRead});
    Resources& r = f.resources;
    r.colour = f.picture.texture;
    r.output = output;
    // For a copied frame depth, motion and mask stay empty in the resources, and no barrier
    // touches them.
    if (f.upscalable) {
        r.depth = in.depth;
        r.motion = in.motion;
        r.reactiveMask = in.mask;
        // Skipped when the state already fits, as a transition needs two different states.
        if (in.depth_state != kShaderRead) into.push_back({in.depth, in.depth_state, kShaderRead});
        if (in.motion_state != kShaderRead) into.push_back({in.motion, in.motion_state, kShaderRead});
        if (in.mask && in.mask_state != kShaderRead) into.push_back({in.mask, in.mask_state, kShaderRead});
    }
    into.push_back({output, kPixelRead, kWrite});
    list.barrier(into);
}

// Ray reconstruction: the scene renderer publishes its guides while the
// main DLSS upscaler can use them; each publication is used once, and only
// when it has the picture's size.
void PresenterStage::Impl::attachGuides(StageFrame& f) {
    rt::GuideExchange& guides = rt::process_guides();
    if (f.copyFrame || main->technique != Technique::dlss) {
        // Withdraws the request, so the renderer need not publish guides that this frame cannot
        // use.
        guides.request(false);
        return;
    }
    // Asked once and remembered for the life of the stage, since the answer depends on the
    // adapter.
    if (rayReconstructionState < 0) rayReconstructionState = rayReconstructionAvailable(adapter, nullptr) ? 1 : 0;
    guides.request(rayReconstructionState == 1);
    if (rayReconstructionState != 1) return;
    const rt::RrGuides g = guides.latest();
    if (g.frame == 0 || g.frame == guidesFrame) return;
    // Marked as used before the size check, so a publication of the wrong size is passed over once
    // and not looked at again.
    guidesFrame = g.frame;
    if (g.width != f.picture.width || g.height != f.picture.height) return;
    Resources& r = f.resources;
    r.normalRoughness = g.normal_roughness;
    r.diffuseAlbedo = g.diffuse_albedo;
    r.specularAlbedo = g.specular_albedo;
    r.normalRoughnessState = g.states[0];
    r.diffuseAlbedoState = g.states[1];
    r.specularAlbedoState = g.states[2];
    std::copy(g.world_to_view.begin(), g.world_to_view.end(), f.frame.worldToView);
}

void PresenterStage::Impl::runUpscaler(gpu::CommandList& list, StageFrame& f) {
    f.evaluated = f.chosen->evaluate(list, f.resources, f.frame);
    if (!f.evaluated && !f.copyFrame) {
        // The vendor upscaler failed this frame: the copy makes it, with reset.
        Upscaler* fallback = obtainCopy(f.picture.width, f.picture.height, f.width, f.height);
        // Set in both places: the copy reads f.frame.reset, while f.reset belongs to the stage's
        // own record of the frame.
        f.frame.reset = f.reset = true;
        f.evaluated = fallback != nullptr && fallback->evaluate(list, f.resources, f.frame);
        // May be null here; recordStatus checks for that before it reads the description.
        f.chosen = fallback;
        f.copyFrame = true;
        std::lock_guard lock(mutex);
        ++status.failures;
    } else if (f.evaluated && f.chosen->rayReconstructionLast()) {
        std::lock_guard lock(mutex);
        ++status.rayReconstructionFrames;
        if (!rayReconstructionAnnounced) {
            rayReconstructionAnnounced = true;
            std::fprintf(stderr, "UPSCALE ray reconstruction active: DLSS-RR denoises the ray-traced lighting\n");
        }
    }
}

// Motion blur, gated on an unbroken history and a scene frame that is not
// held on screen; the result is the upscaled output unless it is blurred.
void PresenterStage::Impl::motionBlurOutput(gpu::CommandList& list, StageFrame& f) {
    // Set first, so that every way out without a blurred picture hands on the plain upscaled
    // output.
    f.result = output;
    const std::int32_t level = applied.motionBlur;
    if (f.evaluated && f.upscalable && level != 0) {
        double hold = 0.0;
        // The clock restarts when the source changes. A source first seen at 1.00 s and shown
        // again at 1.13 s has been held 0.13 s, over the limit of 0.12, and is not blurred.
        if (!blurSourceKnown || f.source != blurSource) {
            blurSourceKnown = true;
            blurSource = f.source;
            blurSeenAt = f.time.display_time;
        } else {
            hold = f.time.display_time - blurSeenAt;
        }
        // The same tests as resetsHistory but on the blur's own history, which survives a frame
        // that the copy made in place of the upscaler.
        const bool broken = f.in.reset || !blurHistoryValid || f.time.frame != prevFrame + 1 ||
                            prevSource > f.source + 1e-6 || f.source - prevSource > 8.0;
        const bool held = hold > 0.12;
        if (!broken && !held) {
            applyBlur(list, f, level);
        } else {
            std::lock_guard lock(mutex);
            // A picture both held and broken counts as held.
            ++(held ? status.held : status.blurResets);
        }
    }
    std::lock_guard lock(mutex);
    if (blur && !blur->error().empty()) status.blurError = blur->error();
}

// Blurs the upscaled output along the motion; the blurred picture becomes
// the result, offered to the frame dump.
void PresenterStage::Impl::applyBlur(gpu::CommandList& list, StageFrame& f, std::int32_t level) {
    if (!blur) {
        blur = std::make_unique<MotionBlur>(device);
        blur->create();
    }
    // The output has not been moved yet at this point, so outputState still tells the truth.
    if (!blur->ready()) return;
    list.barrier(output, kWrite, kShaderRead);
    // Noted before apply, so barriersBack starts from the right state even when no blurred picture
    // comes back.
    f.outputState = kShaderRead;
    MotionBlurFrame mf;
    mf.level = level;
    mf.renderWidth = f.picture.width;
    mf.renderHeight = f.picture.height;
    mf.outputWidth = f.width;
    mf.outputHeight = f.height;
    mf.nearPlane = f.frame.nearPlane;
    mf.frameTimeMs = f.frame.frameTimeMs;
    mf.frameIndex = f.frame.frameIndex;
    const gpu::Resource blurred = blur->apply(list, output, f.in.motion, f.in.depth, mf);
    if (!blurred) return;
    std::uint64_t count;
    {
        std::lock_guard lock(mutex);
        // Takes the count before raising it, so the first blurred frame is offered to the dump as
        // number 0.
        count = status.blurred++;
    }
    dump.offer(device, list, count, f.source, f.time.frame, output, blurred, f.in.motion, f.in.mask, f.width, f.height,
               f.picture.width, f.picture.height);
    f.result = blurred;
}

// Undoes barriersInto in reverse order, under the same conditions, so that each input returns to
// the state its owner last set. A condition changed in one function must change in the other.
void PresenterStage::Impl::barriersBack(gpu::CommandList& list, const StageFrame& f) {
    const gpu::UpscaleInputs& in = f.in;
    std::vector<gpu::Barrier> back;
    back.push_back({output, f.outputState, kPixelRead});
    if (f.upscalable) {
        if (in.mask && in.mask_state != kShaderRead) back.push_back({in.mask, kShaderRead, in.mask_state});
        if (in.motion_state != kShaderRead) back.push_back({in.motion, kShaderRead, in.motion_state});
        if (in.depth_state != kShaderRead) back.push_back({in.depth, kShaderRead, in.depth_state});
    }
    back.push_back({f.picture.texture, kShaderRead, kPixelRead});
    list.barrier(back);
}

// A held picture (the scene source showing its last scene frame again for
// want of a new one) is only copied, but it breaks nothing: the next live
// frame continues the history of the frame it repeats.
void PresenterStage::Impl::keepHistory(const StageFrame& f) {
    const bool repeat = f.evaluated && f.picture.scene.is_scene && f.picture.not_live && !f.in.reset &&
                        blurHistoryValid && f.source == prevSource;
    // The blur's history lives on through copied scene frames and repeats. The upscaler's does
    // not, because main never saw a copied frame: its next evaluation resets.
    blurHistoryValid = (f.evaluated && f.upscalable) || repeat;
    historyValid = blurHistoryValid && !f.copyFrame;
    resetPending = !historyValid;
    // The previous values are replaced only now, after the reset, frame time and blur decisions
    // have compared against them.
    prevFrame = f.time.frame;
    prevSource = f.source;
    prevPresent = f.time.display_time;
}

void PresenterStage::Impl::recordStatus(const StageFrame& f) {
    std::lock_guard lock(mutex);
    // A copied frame is counted as a copy even when it also reset.
    if (f.copyFrame) ++status.copies;
    else if (f.reset) ++status.resets;
    status.active = (main && !usingCopy) ? main->technique : Technique::none;
    status.renderWidth = f.picture.width;
    status.renderHeight = f.picture.height;
    status.outputWidth = f.width;
    status.outputHeight = f.height;
    status.upscaler = f.chosen ? f.chosen->description : std::string();
    if (f.upscalable) {
        // Published for the device provider, with the picture as it arrived: frame generation
        // needs depth and motion at render size, which upscaledImage takes out.
        lastValid = true;
        lastData = f.frame;
        lastPicture = f.picture;
        lastCounter = f.time.frame;
    }
}

// The picture at output size, without the render-size inputs it no longer
// matches; the FSR upscaler's own sharpening is said so the presenter does
// not sharpen again.
gpu::GpuImage PresenterStage::Impl::upscaledImage(const StageFrame& f) const {
    const bool fsrSharpens = !f.copyFrame && main && main->technique == Technique::fsr && f.frame.sharpness > 0.0f;
    gpu::GpuImage out = f.picture;
    out.texture = f.result;
    out.width = out.texture_width = f.width;
    out.height = out.texture_height = f.height;
    out.format = gpu::Format::r16g16b16a16_float;
    out.upscale.depth = {};
    out.upscale.motion = {};
    out.upscale.mask = {};
    out.upscale.jitter_x = out.upscale.jitter_y = 0.0f;
    out.applied_sharpening = fsrSharpens ? f.frame.sharpness : 0.0f;
    return out;
}

gpu::GpuImage PresenterStage::evaluate(const gpu::FrameTime& time, gpu::CommandList* list,
                                       const gpu::GpuImage& picture) {
    Impl& s = *impl_;
    s.writePendingDump();
    s.countEvaluation();
    const gpu::UpscaleInputs& in = picture.upscale;
    // The picture's depth and motion are needed even for frames that will only be copied; without
    // them the picture passes through.
    if (!picture.texture || !in.depth || !in.motion || list == nullptr) return s.passThrough(picture);
    StageFrame f(time, picture);
    // A live scene render at render size; a held or replayed picture, and
    // one whose 2D layer is the game's own full-screen backdrop (no scene in
    // motion under it), go through the copy only, their depth and motion
    // untouched.
    f.upscalable = picture.scene.is_scene && !picture.not_live && !picture.scene.layer_is_backdrop;
    fitOutput(picture, s.sizeWidth, s.sizeHeight, f.width, f.height);
    // Comes before ensure and the choice of upscaler, as nothing can be recorded without a texture
    // to write into.
    if (!s.ensureOutput(f.width, f.height)) return s.fail(picture);
    // A configuration applied here makes a new upscaler, whose first frame
    // must reset: keep it before the decision.
    if (f.upscalable) s.ensure(f.width, f.height, 0, 0);
    f.source = picture.identity_value;
    f.reset = s.resetsHistory(f);
    if (!s.chooseUpscaler(f)) return s.fail(picture);
    s.frameConstants(f);
    s.barriersInto(*list, f);
    s.attachGuides(f);
    s.runUpscaler(*list, f);
    s.motionBlurOutput(*list, f);
    // Runs after a failed evaluation as well, because the barriers into the upscale are already in
    // the list and must be undone.
    s.barriersBack(*list, f);
    s.keepHistory(f);
    s.recordStatus(f);
    // The caller gets its own picture back, while the history and the status have still taken note
    // of the frame.
    if (!f.evaluated) return picture;
    return s.upscaledImage(f);
}

void PresenterStage::set_frame_ui(const gpu::FrameUiInputs& inputs) {
    impl_->dump.frameUi(impl_->device, inputs, impl_->sizeWidth, impl_->sizeHeight);
    std::lock_guard lock(impl_->mutex);
    impl_->ui = inputs;
    // Without a picture free of the HUD the inputs count as absent, and last_ui answers false.
    impl_->uiValid = bool(inputs.hud_free);
}

void PresenterStage::note_hud_free(bool hudFree) {
    std::lock_guard lock(impl_->mutex);
    ++(hudFree ? impl_->status.hudFree : impl_->status.withoutHudFree);
}

bool PresenterStage::last_ui(gpu::FrameUiInputs& inputs) const {
    std::lock_guard lock(impl_->mutex);
    // inputs is left untouched when there is nothing valid to give.
    if (impl_->uiValid) inputs = impl_->ui;
    return impl_->uiValid;
}

bool PresenterStage::last_frame(FrameData& frame, gpu::GpuImage& picture, std::uint64_t& counter) const {
    std::lock_guard lock(impl_->mutex);
    // On false none of the three outputs is written, so callers must test the result first.
    if (!impl_->lastValid) return false;
    frame = impl_->lastData;
    picture = impl_->lastPicture;
    counter = impl_->lastCounter;
    return true;
}

}  // namespace qel::upscale
