/*
 * Turns the presenter's hooks into calls on the Streamline and FSR frame generation wrappers, with
 * the state between calls kept in Impl. Startup either initialises Streamline at once or leaves
 * that to a thread started by device_created, whose outcome comes back through atomics and a
 * locked error text. Making a swap chain settles currentKind, swap_chain_created then prepares the
 * generator that fits it, and before_execute feeds that generator from the stage's last frame.
 * Release takes two steps: the generators go off while the chain still exists, and the FSR swap
 * chain context goes after it.
 */
#include "runtime/gpu/upscale/presenter_device_provider.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::upscale {
namespace {

// Both shader-read bits: the state named for absent UI inputs, and the mask that before_execute
// tests depth and motion states against.
constexpr gpu::ResourceStates kShaderRead = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

// The off value of the frame generation options, and the base of the on
// value: zero sizes, the scene's formats, three back buffers.
streamline::FrameGenerationParams offParams() {
    streamline::FrameGenerationParams p;
    p.colourFormat = std::uint32_t(gpu::Format::r8g8b8a8_unorm);
    p.depthFormat = std::uint32_t(gpu::Format::d32_float);
    p.motionFormat = std::uint32_t(gpu::Format::r16g16_float);
    p.hudlessFormat = std::uint32_t(gpu::Format::r8g8b8a8_unorm);
    p.uiFormat = std::uint32_t(gpu::Format::r8g8b8a8_unorm);
    p.backBufferCount = 3;
    return p;
}

}  // namespace

// State shared by the hooks. The background thread writes streamlineActive, error and startDone,
// so these are atomic or behind errorMutex; the stage and the frame generation requests are atomic
// so that their setters can run beside a hook. The plain fields have no lock and must stay with
// the thread that runs the hooks.
struct PresenterDeviceProvider::Impl {
    bool useStreamline = true;
    bool frameGenFeatures = true;
    bool deviceFirst = false;
    bool reflexDeviceFirst = false;
    std::atomic<bool> streamlineActive{false};
    mutable std::mutex errorMutex;
    std::string error;
    // Joinable also means that a background start was launched: device_created and shutdown both
    // test it.
    std::thread startThread;
    std::atomic<bool> startDone{false};
    std::atomic<PresenterStage*> stage{nullptr};
    std::atomic<FrameGeneration> frameGeneration{FrameGeneration::off};
    std::atomic<std::uint32_t> requestChanges{0};  // FSR frame generation asked for or dropped
    std::atomic<bool> frameGenerationAllowed{true};
    // A gpu::SwapChainKind as a number: the kind in use, which differs from the kind asked for
    // after a failed FSR creation.
    int currentKind = 0;
    bool dlssgPossible = false;
    // The state Streamline last accepted, so that before_execute calls it on a change and not on
    // every frame.
    bool dlssgOn = false;
    // Read together with fsrContextTried: tried but not ready means that creation failed, while
    // neither set means that no attempt was made for this swap chain yet.
    bool fsrContextReady = false;
    bool fsrContextTried = false;
    streamline::FrameGenerationParams fgParams = offParams();
    std::uint32_t frameIndex = 0;
    std::uint32_t swapChainWidth = 0, swapChainHeight = 0;
    gpu::Format swapChainFormat = gpu::Format::r8g8b8a8_unorm;
    std::uint32_t pictureRect[4] = {0, 0, 0, 0};

    void setError(const std::string& text) {
        std::lock_guard lock(errorMutex);
        error = text;
    }
    // Switches off whatever is on. The flags are cleared on the way, so a second call does
    // nothing, which lets both swap_chain_releasing and shutdown come through here.
    void frameGenerationOff() {
        if (fsrContextReady) fsrfg::destroyContext();
        fsrContextReady = false;
        fsrContextTried = false;
        if (dlssgOn) streamline::setFrameGeneration(false, offParams());
        dlssgOn = false;
        dlssgPossible = false;
    }
    // Runs on startThread. The && keeps attachDevice from running after a failed init, and why
    // then holds the reason of the step that failed.
    void backgroundStart(void* device) {
        const auto start = std::chrono::steady_clock::now();
        streamline::InitParams p;
        p.manualHooking = true;
        p.reflex = reflexDeviceFirst;
        std::string why;
        const bool ok = streamline::init(p, &why) && streamline::attachDevice(device, &why);
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The error text and streamlineActive are written before the pending mark is cleared, so
        // whoever sees the start as no longer pending finds its outcome in place.
        setError(ok ? std::string() : why);
        if (ok) streamlineActive = true;
        streamline::setStartPending(false);
        if (ok) detail::logMsg(0, "Streamline ready in the background after %lld ms", ms);
        else detail::logMsg(0, "Streamline not started (background, %lld ms): %s", ms, why.c_str());
        if (gpu::read_gpu_switches().boot_probe) {
            std::printf("Timing: streamline %s +%lld ms (background)\n", ok ? "ready" : "failed", ms);
            std::fflush(stdout);
        }
        // Comes last: shutdown polls this flag and then joins, so nothing slow may follow it.
        startDone = true;
    }
};

PresenterDeviceProvider::PresenterDeviceProvider() : impl_(std::make_unique<Impl>()) {}

PresenterDeviceProvider::~PresenterDeviceProvider() {
    // Destroying a joinable std::thread terminates the process, so a start that shutdown did not
    // deal with is waited for here.
    if (impl_->startThread.joinable()) impl_->startThread.join();
}

// A background start (c) overrules the early frame generation features (b), and takes effect only
// with the kit in use (a). So true, true, true, false gives deviceFirst without frameGenFeatures,
// and true, true, false, false the reverse. Call it before startup, which reads these flags.
void PresenterDeviceProvider::configure(bool a, bool b, bool c, bool d) {
    impl_->useStreamline = a;
    impl_->frameGenFeatures = b && !c;
    impl_->deviceFirst = a && c;
    impl_->reflexDeviceFirst = d;
}

bool PresenterDeviceProvider::streamline_active() const { return impl_->streamlineActive.load(); }

std::string PresenterDeviceProvider::streamline_error() const {
    std::lock_guard lock(impl_->errorMutex);
    return impl_->error;
}

void PresenterDeviceProvider::set_stage(PresenterStage* stage) { impl_->stage.store(stage); }
// A request for FSR frame generation made or dropped changes the swap chain
// that fits: the generation tells the presenter to look again.
void PresenterDeviceProvider::set_frame_generation(FrameGeneration fg) {
    // The exchange yields the old value in the same atomic step, so two callers cannot both count
    // one change. Going from dlss to fsr adds one; off to dlss, or fsr set again, adds nothing.
    const FrameGeneration before = impl_->frameGeneration.exchange(fg);
    if (before != fg && (before == FrameGeneration::fsr || fg == FrameGeneration::fsr)) ++impl_->requestChanges;
}
FrameGeneration PresenterDeviceProvider::frame_generation() const { return impl_->frameGeneration.load(); }
void PresenterDeviceProvider::set_frame_generation_allowed(bool allowed) { impl_->frameGenerationAllowed.store(allowed); }
int PresenterDeviceProvider::current_swap_chain_kind() const { return impl_->currentKind; }
bool PresenterDeviceProvider::frame_generation_ready() const {
    // Before the context is attempted the answer is already true for an FSR swap chain; it turns
    // false once an attempt has failed.
    return impl_->currentKind == int(gpu::SwapChainKind::fsr_frame_generation) &&
           (!impl_->fsrContextTried || impl_->fsrContextReady);
}
bool PresenterDeviceProvider::start_done() const { return impl_->startDone.load(); }

void PresenterDeviceProvider::startup() {
    Impl& s = *impl_;
    if (!s.useStreamline) return;
    if (s.deviceFirst) {
        // While this mark stands, PresenterStage::render_request hands out jitter for
        // native-resolution DLSS although the kit is not there yet. The error text is a
        // placeholder until backgroundStart replaces it.
        streamline::setStartPending(true);
        s.setError("starting in the background");
        return;
    }
    streamline::InitParams p;
    p.frameGeneration = s.frameGenFeatures;
    std::string why;
    const bool ok = streamline::init(p, &why);
    s.streamlineActive = ok;
    s.setError(ok ? std::string() : why);
    if (!ok) detail::logMsg(0, "Streamline not started: %s", why.c_str());
}

void PresenterDeviceProvider::device_created(gpu::Device& device) {
    Impl& s = *impl_;
    // A second device while the thread object is still joinable starts nothing. The thread keeps
    // the raw device address, so the device has to live until the start is done.
    if (!s.deviceFirst || s.startThread.joinable()) return;
    s.startThread = std::thread([&s, d = static_cast<void*>(&device)] { s.backgroundStart(d); });
}

std::uint32_t PresenterDeviceProvider::state_generation() {
    // The sum moves when either count rises: generation 3 with 2 request changes gives 5, and one
    // more of either gives 6. It tells that something changed, not what.
    return std::uint32_t(streamline::generation()) + impl_->requestChanges.load();
}

gpu::SwapChainKind PresenterDeviceProvider::swap_chain_kind() {
    // The first such question loads the FidelityFX library.
    if (impl_->frameGeneration.load() == FrameGeneration::fsr && fsrfg::available(nullptr))
        return gpu::SwapChainKind::fsr_frame_generation;
    // Reached as well when FSR was asked for but its library is not available, so that request
    // falls back to whatever Streamline allows.
    return impl_->streamlineActive.load() ? gpu::SwapChainKind::streamline_proxy : gpu::SwapChainKind::plain;
}

std::unique_ptr<gpu::SwapChain> PresenterDeviceProvider::create_swap_chain(gpu::Device& device,
                                                                           gpu::WindowSurface* window,
                                                                           const gpu::SwapChainDesc& desc,
                                                                           gpu::SwapChainKind kind,
                                                                           const gpu::SwapChainFactory& plain) {
    Impl& s = *impl_;
    s.currentKind = int(kind);
    // A new chain has had no context attempt, so frame_generation_ready must not go on reporting
    // the failure of the previous one.
    s.fsrContextTried = false;
    // The Streamline kit's swap chain is the window's own here: its proxy
    // follows the device, not the swap chain.
    std::unique_ptr<gpu::SwapChain> chain = plain(device, desc);
    if (kind == gpu::SwapChainKind::fsr_frame_generation) {
        std::string why;
        if (fsrfg::createSwapChain(device, window, desc, chain, &why)) return chain;
        detail::logMsg(2, "FSR frame generation swap chain: %s; using a plain one", why.c_str());
        // currentKind has to name what was really made: swap_chain_created would otherwise create
        // an FSR context for this chain, and swap_chain_released would destroy a swap chain
        // context.
        s.currentKind = int(s.streamlineActive.load() ? gpu::SwapChainKind::streamline_proxy : gpu::SwapChainKind::plain);
    }
    return chain;
}

void PresenterDeviceProvider::swap_chain_created(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                                 gpu::Format format) {
    Impl& s = *impl_;
    s.swapChainWidth = width;
    s.swapChainHeight = height;
    s.swapChainFormat = format;
    // The render size is taken as the display size until the stage has recorded an evaluation with
    // a real one.
    std::uint32_t rw = width, rh = height;
    if (PresenterStage* stage = s.stage.load()) {
        const StageStatus st = stage->status();
        if (st.renderWidth && st.renderHeight) rw = st.renderWidth, rh = st.renderHeight;
    }
    if (s.currentKind == int(gpu::SwapChainKind::fsr_frame_generation)) {
        s.fsrContextTried = true;
        std::string why;
        s.fsrContextReady = fsrfg::createContext(device, width, height, rw, rh, format, &why);
        if (!s.fsrContextReady) detail::logMsg(2, "FSR frame generation context: %s", why.c_str());
        return;
    }
    // Decided once for each swap chain: a DLSS request or a Streamline start that comes later
    // counts from the next chain on.
    s.dlssgPossible = s.frameGeneration.load() == FrameGeneration::dlss && s.streamlineActive.load();
    s.fgParams = offParams();
    s.fgParams.displayWidth = width;
    s.fgParams.displayHeight = height;
    s.fgParams.renderWidth = rw;
    s.fgParams.renderHeight = rh;
    s.fgParams.colourFormat = s.fgParams.hudlessFormat = std::uint32_t(format);
}

void PresenterDeviceProvider::swap_chain_releasing() { impl_->frameGenerationOff(); }
void PresenterDeviceProvider::swap_chain_released() {
    // The kind is tested before it is reset below; the other way round the FSR swap chain context
    // would never be destroyed.
    if (impl_->currentKind == int(gpu::SwapChainKind::fsr_frame_generation)) fsrfg::destroySwapChainContext();
    impl_->currentKind = int(gpu::SwapChainKind::plain);
}

void PresenterDeviceProvider::begin_frame(std::uint32_t frame) {
    impl_->frameIndex = frame;
    streamline::beginFrame(frame);
}

void PresenterDeviceProvider::marker(gpu::FrameMarker m) {
    const auto v = std::uint32_t(m);
    // Values 1 to 5 pass to Streamline by number, so both enumerations must agree on them; 0, 6
    // and above are dropped.
    if (v >= 1 && v <= 5) streamline::marker(streamline::Marker(v));
}

void PresenterDeviceProvider::picture_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    Impl& s = *impl_;
    s.pictureRect[0] = x, s.pictureRect[1] = y, s.pictureRect[2] = w, s.pictureRect[3] = h;
}

// Runs before the frame's list is executed, so the tags and generation work recorded here go with
// that frame. The stage's data counts as current only when its frame number matches the one
// begin_frame stored.
void PresenterDeviceProvider::before_execute(gpu::CommandList& list) {
    Impl& s = *impl_;
    FrameData frame;
    gpu::GpuImage picture;
    std::uint64_t counter = 0;
    bool current = false;
    PresenterStage* stage = s.stage.load();
    // The stage counts in 64 bits and frameIndex holds 32, so the counter is cut to match:
    // 4294967303 compares as 7.
    if (stage && stage->last_frame(frame, picture, counter)) current = std::uint32_t(counter) == s.frameIndex;
    bool wish = false, uiCurrent = false;
    gpu::FrameUiInputs ui;
    if (current) {
        uiCurrent = stage->last_ui(ui) && std::uint32_t(ui.frame) == s.frameIndex;
        // The camera constants go out for any frame with current data, even with frame generation
        // off or not allowed.
        streamline::setConstants(frame, picture.width, picture.height);
        wish = s.frameGenerationAllowed.load();
    }
    // A frame without current data switches frame generation off; the
    // next one with data switches it on again.
    if (s.dlssgPossible && s.dlssgOn != wish) {
        if (wish) {
            // The render size may have changed since the swap chain was made, so it is taken again
            // from the picture at switch-on.
            s.fgParams.renderWidth = picture.width;
            s.fgParams.renderHeight = picture.height;
        }
        // The && wish makes a switch-off end in false whatever the call returns. A refused
        // switch-on also leaves false, so the next frame tries again.
        s.dlssgOn = streamline::setFrameGeneration(wish, s.fgParams) && wish;
    }
    if (s.dlssgOn && wish) {
        streamline::FrameGenerationInputs in;
        in.depth = picture.upscale.depth;
        in.motion = picture.upscale.motion;
        in.depthState = picture.upscale.depth_state;
        in.motionState = picture.upscale.motion_state;
        in.hudless = uiCurrent ? ui.hud_free : gpu::Resource{};
        in.ui = uiCurrent ? ui.ui : gpu::Resource{};
        in.hudlessState = uiCurrent ? ui.hud_free_state : kShaderRead;
        in.uiState = uiCurrent ? ui.ui_state : kShaderRead;
        in.renderWidth = picture.width;
        in.renderHeight = picture.height;
        in.displayWidth = s.swapChainWidth;
        in.displayHeight = s.swapChainHeight;
        // The game picture's rectangle, when it lies inside the swap chain.
        const std::uint32_t* r = s.pictureRect;
        // The sums are made in 64 bits because 32 would wrap: x 4294967295 with width 2 would
        // become 1 and pass. A rectangle that is empty or reaches outside leaves the rectangle
        // fields of in at their defaults.
        if (r[2] != 0 && r[3] != 0 && std::uint64_t(r[0]) + r[2] <= s.swapChainWidth &&
            std::uint64_t(r[1]) + r[3] <= s.swapChainHeight) {
            in.rectX = r[0], in.rectY = r[1], in.rectWidth = r[2], in.rectHeight = r[3];
        }
        streamline::tagFrameGenerationInputs(&list, in);
        stage->note_hud_free(uiCurrent);
    }
    if (s.fsrContextReady) {
        // The kit reads depth and motion in shader-resource states alone.
        const bool generate = wish && (picture.upscale.depth_state & ~kShaderRead) == 0 &&
                              (picture.upscale.motion_state & ~kShaderRead) == 0;
        fsrfg::Inputs in;
        in.depth = picture.upscale.depth;
        in.motion = picture.upscale.motion;
        in.hudless = uiCurrent ? ui.hud_free : gpu::Resource{};
        in.hudlessState = kShaderRead;
        in.renderWidth = picture.width;
        in.renderHeight = picture.height;
        in.displayWidth = s.swapChainWidth;
        in.displayHeight = s.swapChainHeight;
        in.rectX = s.pictureRect[0], in.rectY = s.pictureRect[1];
        in.rectWidth = s.pictureRect[2], in.rectHeight = s.pictureRect[3];
        if (stage && generate) stage->note_hud_free(uiCurrent);
        // Called with generate false too, so a ready context hears of frames that get no generated
        // one.
        fsrfg::frame(list, frame, in, generate);
    }
}

void PresenterDeviceProvider::shutdown() {
    Impl& s = *impl_;
    if (s.startThread.joinable()) {
        // Waits at most about 250 ms, 50 rounds of 5 ms, for a start still under way.
        for (int i = 0; i < 50 && !s.startDone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!s.startDone.load()) {
            s.startThread.detach();
            detail::logMsg(0, "Streamline start still running at exit: left to process exit");
            // Leaves before the calls below, since the detached thread may still be inside the kit
            // they would shut down.
            return;
        }
        s.startThread.join();
    }
    // Frame generation goes off while Streamline still runs, because switching DLSS off is itself
    // a call into the kit.
    s.frameGenerationOff();
    streamline::shutdown();
    s.streamlineActive = false;
}

}  // namespace qel::upscale
