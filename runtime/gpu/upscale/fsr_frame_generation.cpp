/*
 * Puts the FidelityFX frame-generation swap chain in front of the window's plain one and feeds it
 * the data of each frame. createSwapChain wraps the plain chain, createContext makes the
 * generation context, and frame then configures and prepares that context once per call. A present
 * goes from KitSwapChain into the kit and comes back through presentPlain to the plain chain,
 * while the kit asks for generated frames through generateFrame. The two contexts and the kit's
 * swap chain are shared through file-level variables, so there is one of each at a time.
 */
#include "runtime/gpu/upscale/fsr_frame_generation.h"

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace qel::upscale {

namespace detail {

// Loading happens under the lock on the first call that succeeds; later calls return the same
// static table. After a failure `module` stays empty, so the next call tries again. The pointer
// stays valid for the rest of the process and callers need not keep it.
const FfxApi* fidelityFx(std::string* why) {
    // process-wide: the vendor library, loaded once per process
    static std::mutex mutex;
    static VendorModule module;
    static FfxApi api;
    std::lock_guard lock(mutex);
    if (!module) {
        module = loadKit(kFidelityFxLibrary,
                         {"ffxCreateContext", "ffxDestroyContext", "ffxConfigure", "ffxQuery", "ffxDispatch"},
                         "libamd_fidelityfx.so does not export the ffx-api functions", why);
        if (!module) return nullptr;
        api.createContext = reinterpret_cast<ffx::CreateContextFn>(module.symbol("ffxCreateContext"));
        api.destroyContext = reinterpret_cast<ffx::DestroyContextFn>(module.symbol("ffxDestroyContext"));
        api.configure = reinterpret_cast<ffx::ConfigureFn>(module.symbol("ffxConfigure"));
        api.query = reinterpret_cast<ffx::QueryFn>(module.symbol("ffxQuery"));
        api.dispatch = reinterpret_cast<ffx::DispatchFn>(module.symbol("ffxDispatch"));
    }
    return &api;
}

// The query's result code is not examined; a name left null comes back as "?", so the result can
// go straight to a "%s".
const char* ffxVersionName(const FfxApi& api, ffx::Context* context) {
    std::uint64_t versionId = 0;
    const char* versionName = nullptr;
    ffx::QueryVersionDesc v;
    v.versionId = &versionId;
    v.versionName = &versionName;
    api.query(context, &v.header);
    return versionName ? versionName : "?";
}

}  // namespace detail

namespace fsrfg {
namespace {

// Frame generation's process-wide state; all of it belongs to the
// presenter's thread except `g_fgReset`, which the kit's callback may
// take on a thread of its own.
// process-wide: the vendor's one frame-generation swap chain, which its callbacks reach without an argument
ffx::Context g_swapCtx = nullptr;
// KitSwapChain::present compares its own pointer with this one; clearing it sends presents to the
// plain chain.
ffx::FrameGenSwapChain* g_fgSwap = nullptr;
// Its address is handed to the kit as the callback's user data, so generateFrame dispatches on
// whatever context is held here at that moment.
ffx::Context g_fgCtx = nullptr;
// Configure and prepare of one frame must carry the same number; frame raises it only after both.
std::uint64_t g_fgFrame = 0;
std::atomic<bool> g_fgReset{false};

// The numbers are those PresentFn promises, and presentResult is the way back.
std::uint32_t presentCode(gpu::PresentResult r) {
    switch (r) {
    case gpu::PresentResult::presented: return 0;
    case gpu::PresentResult::suboptimal: return 1;
    case gpu::PresentResult::out_of_date: break;
    }
    return 2;
}

gpu::PresentResult presentResult(std::uint32_t code) {
    if (code == 0) return gpu::PresentResult::presented;
    if (code == 1) return gpu::PresentResult::suboptimal;
    // Any code other than 0 and 1 counts as not shown, including error codes of the kit itself.
    return gpu::PresentResult::out_of_date;
}

// The kit's frame-generation swap chain as the presenter holds it: every
// present goes through the kit, which presents through the plain chain;
// everything else is the plain chain's. An error of the plain chain is
// carried across the kit and raised again here.
class KitSwapChain final : public gpu::SwapChain {
public:
    explicit KitSwapChain(std::unique_ptr<gpu::SwapChain> plain) : plain_(std::move(plain)) {
        // The kit gets this object's address, so the object must stay where it is while the kit
        // can present. Moving the unique_ptr that owns it does not change the address.
        target_.self = this;
        target_.present = &presentPlain;
    }
    ffx::PresentTarget* target() { return &target_; }
    void attach(ffx::FrameGenSwapChain* kit) { kit_ = kit; }

    const gpu::SwapChainDesc& desc() const override { return plain_->desc(); }
    std::uint32_t image_count() const override { return plain_->image_count(); }
    void image_size(std::uint32_t& w, std::uint32_t& h) const override { plain_->image_size(w, h); }
    bool tearing_supported() const override { return plain_->tearing_supported(); }
    gpu::PresentResult present(gpu::Resource texture, std::uint32_t interval, bool tearing,
                               std::uint32_t timeout_ms) override {
        // A kit swap chain whose context went presents plainly.
        if (!kit_ || kit_ != g_fgSwap || !kit_->present) return plain_->present(texture, interval, tearing, timeout_ms);
        // An exception left from an earlier call must not be raised for this present.
        error_ = nullptr;
        const std::uint32_t code = kit_->present(kit_->self, texture.id, interval, tearing ? 1 : 0, timeout_ms);
        // The stored exception outranks the code, because presentPlain could report it to the kit
        // only as "not shown". The exchange empties `error_` before the throw.
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return presentResult(code);
    }
    bool has_latency_wait() const override { return plain_->has_latency_wait(); }
    gpu::WaitResult wait_latency(std::uint32_t timeout_ms) override { return plain_->wait_latency(timeout_ms); }
    std::uint64_t copies() const override { return plain_->copies(); }
    void resize_buffers(std::uint32_t w, std::uint32_t h, gpu::Format f) override { plain_->resize_buffers(w, h, f); }
    std::uint64_t rebuilds() const override { return plain_->rebuilds(); }
    bool colour_space_supported(gpu::ColourSpace space) const override { return plain_->colour_space_supported(space); }
    void set_colour_space(gpu::ColourSpace space) override { plain_->set_colour_space(space); }
    gpu::ColourSpace colour_space() const override { return plain_->colour_space(); }
    void set_hdr_metadata(const gpu::HdrMetadata& m) override { plain_->set_hdr_metadata(m); }
    gpu::HdrMetadata hdr_metadata() const override { return plain_->hdr_metadata(); }
    std::int32_t set_fullscreen(bool on) override { return plain_->set_fullscreen(on); }
    bool fullscreen() const override { return plain_->fullscreen(); }
    bool output(gpu::OutputFacts& facts) const override { return plain_->output(facts); }

    // Leaves the wrapper without a chain, and its forwarding methods would then dereference null;
    // it is meant for a wrapper about to be discarded.
    std::unique_ptr<gpu::SwapChain> release_plain() { return std::move(plain_); }

private:
    static std::uint32_t presentPlain(void* self, std::uint32_t texture, std::uint32_t interval,
                                      std::uint8_t tearing, std::uint32_t timeout_ms) {
        auto* chain = static_cast<KitSwapChain*>(self);
        try {
            return presentCode(chain->plain_->present(gpu::Resource{texture}, interval, tearing != 0, timeout_ms));
        } catch (...) {
            // No exception may unwind through the kit's own frames, so it is kept here and the kit
            // is told 2, not shown.
            chain->error_ = std::current_exception();
            return 2;
        }
    }

    std::unique_ptr<gpu::SwapChain> plain_;
    ffx::PresentTarget target_;
    ffx::FrameGenSwapChain* kit_ = nullptr;
    std::exception_ptr error_;
};

// The format must take exactly one unsigned number. Longer text is cut to the buffer by snprintf.
void formatReason(std::string* why, const char* format, std::uint32_t result) {
    char text[80];
    std::snprintf(text, sizeof text, format, result);
    detail::setError(why, text);
}

// The kit's generated frame, dispatched on the context given as user
// data; a pending reset restarts its history.
std::uint32_t generateFrame(ffx::DispatchFrameGenerationDesc* desc, void* user) {
    // The exchange takes the request once, so a single generated frame restarts the history even
    // when several follow one reset.
    if (g_fgReset.exchange(false)) desc->reset = 1;
    const detail::FfxApi* api = detail::fidelityFx(nullptr);
    return api ? api->dispatch(static_cast<ffx::Context*>(user), &desc->header) : 1;
}

// Frame generation switched off for the current swap chain.
void switchOff(const detail::FfxApi& api) {
    // A fresh descriptor has `enabled` 0 and no callbacks, which is what turns generation off;
    // only the swap chain and frame number need filling in.
    ffx::ConfigureFrameGenerationDesc off;
    off.swapChain = g_fgSwap;
    off.frameId = g_fgFrame;
    api.configure(&g_fgCtx, &off.header);
}

}  // namespace

bool available(std::string* why) { return detail::fidelityFx(why) != nullptr; }

std::uint32_t surfaceFormat(gpu::Format format) {
    switch (format) {
    case gpu::Format::r8g8b8a8_unorm: return ffx::kSurfaceR8G8B8A8;
    case gpu::Format::b8g8r8a8_unorm: return ffx::kSurfaceB8G8R8A8;
    case gpu::Format::r10g10b10a2_unorm: return ffx::kSurfaceR10G10B10A2;
    case gpu::Format::r16g16b16a16_float: return ffx::kSurfaceR16G16B16A16Float;
    // Formats without a counterpart are passed on as unknown, and it is left to the kit to accept
    // or reject them.
    default: return ffx::kSurfaceUnknown;
    }
}

// On success `chain` holds the wrapper, which owns the plain chain; on failure it holds the chain
// the caller passed in, so the caller can go on presenting without frame generation.
bool createSwapChain(gpu::Device& device, gpu::WindowSurface* window, const gpu::SwapChainDesc& desc,
                     std::unique_ptr<gpu::SwapChain>& chain, std::string* why) {
    const detail::FfxApi* api = detail::fidelityFx(why);
    if (!api) return false;
    if (!chain) {
        detail::setError(why, "there is no swap chain to replace");
        return false;
    }
    if (g_swapCtx) destroySwapChainContext();  // one kit swap chain at a time
    auto kit = std::make_unique<KitSwapChain>(std::move(chain));
    ffx::FrameGenSwapChain* made = nullptr;
    ffx::CreateSwapChainDesc create;
    create.swapChain = &made;
    create.window = window;
    create.desc.width = desc.width, create.desc.height = desc.height;
    create.desc.format = surfaceFormat(desc.format);
    create.desc.bufferCount = desc.buffer_count;
    create.desc.allowTearing = desc.allow_tearing ? 1 : 0;
    // The target lives inside the wrapper, so it shares the wrapper's lifetime.
    create.factory = kit->target();
    create.queue = &device;
    const std::uint32_t r = api->createContext(&g_swapCtx, &create.header, nullptr);
    // Success needs both a zero result and a swap chain. A zero result without one is reported as
    // 1, and the context made along the way is destroyed before the handle is cleared.
    if (r != 0 || !made) {
        formatReason(why, "FSR frame generation swap chain creation failed (%u)", r != 0 ? r : 1u);
        if (r == 0 && g_swapCtx) api->destroyContext(&g_swapCtx, nullptr);
        g_swapCtx = nullptr;
        // The plain chain must be taken back before `kit` goes out of scope, or it would be
        // destroyed with the wrapper.
        chain = kit->release_plain();
        return false;
    }
    // The global and the wrapper must hold the same pointer, otherwise present bypasses the kit.
    g_fgSwap = made;
    kit->attach(made);
    chain = std::move(kit);
    return true;
}

bool createContext(gpu::Device& device, std::uint32_t displayWidth, std::uint32_t displayHeight,
                   std::uint32_t renderWidth, std::uint32_t renderHeight, gpu::Format backBufferFormat,
                   std::string* why) {
    const detail::FfxApi* api = detail::fidelityFx(why);
    if (!api) return false;
    if (g_fgCtx) destroyContext();
    ffx::BackendDesc backend;
    backend.device = &device;
    ffx::CreateFrameGenerationDesc create;
    // The back end travels as the next record in the chain; both records are locals, alive for the
    // createContext call.
    create.header.next = &backend.header;
    // The depth is declared inverted with an infinite far plane; frame matches this by giving
    // FLT_MAX as the far distance.
    create.flags = ffx::kFrameGenDepthInverted | ffx::kFrameGenDepthInfinite;
    create.displayWidth = displayWidth, create.displayHeight = displayHeight;
    create.maxRenderWidth = renderWidth, create.maxRenderHeight = renderHeight;
    create.backBufferFormat = surfaceFormat(backBufferFormat);
    const std::uint32_t r = api->createContext(&g_fgCtx, &create.header, nullptr);
    if (r != 0) {
        g_fgCtx = nullptr;
        formatReason(why, "FSR frame generation context creation failed (%u)", r);
        return false;
    }
    detail::logMsg(0, "FSR frame generation context created: provider %s", detail::ffxVersionName(*api, &g_fgCtx));
    // Numbering starts again with each context, so configure and prepare begin at 0 together.
    g_fgFrame = 0;
    return true;
}

// Configure comes first and sets the callback, generated area and on/off state; prepare then hands
// over depth, motion and camera under the same frame number. Prepare runs with `generate` false
// too. A failure of either is logged and does not stop the frame or the counter.
void frame(gpu::CommandList& list, const FrameData& data, const Inputs& in, bool generate) {
    if (!g_fgCtx) return;
    const detail::FfxApi* api = detail::fidelityFx(nullptr);
    if (!api) return;
    ffx::ConfigureFrameGenerationDesc c;
    c.swapChain = g_fgSwap;
    c.frameGenerationCallback = &generateFrame;
    c.frameGenerationCallbackUser = &g_fgCtx;
    c.enabled = generate ? 1 : 0;
    // Without a HUD-free picture both handle and state are 0, which the kit's Resource takes as
    // none.
    c.hudless = {in.hudless.id, in.hudless ? ffx::kStateShaderRead : 0u};
    // The game picture's rectangle when it lies inside the display, else
    // the whole display.
    if (in.rectWidth != 0 && in.rectHeight != 0 && std::uint64_t(in.rectX) + in.rectWidth <= in.displayWidth &&
        std::uint64_t(in.rectY) + in.rectHeight <= in.displayHeight) {
        // The sums in the test are 64-bit so that a huge offset cannot wrap and pass: 4294967000 +
        // 640 would be 344 in 32 bits.
        c.rect[0] = in.rectX, c.rect[1] = in.rectY, c.rect[2] = in.rectWidth, c.rect[3] = in.rectHeight;
    } else {
        // The first two entries stay 0 from the descriptor's defaults, so the area starts at the
        // top left corner.
        c.rect[2] = in.displayWidth, c.rect[3] = in.displayHeight;
    }
    c.frameId = g_fgFrame;
    // Stored before configure, so a callback that follows it already sees the request. It stays
    // pending until generateFrame takes it; a later frame without a reset does not cancel it.
    if (generate && data.reset) g_fgReset = true;
    if (const std::uint32_t e = api->configure(&g_fgCtx, &c.header))
        detail::logMsg(2, "FSR frame generation configure failed: %u", e);

    ffx::CameraInfoDesc camera;
    for (int i = 0; i < 3; ++i) {
        camera.position[i] = data.cameraPosition[i];
        camera.up[i] = data.cameraUp[i];
        camera.right[i] = data.cameraRight[i];
        camera.forward[i] = data.cameraForward[i];
    }
    ffx::PrepareFrameGenerationDesc p;
    // The camera vectors go along as a chained record, which has to outlive the dispatch call
    // below.
    p.header.next = &camera.header;
    p.frameId = g_fgFrame;
    p.commandList = &list;
    p.renderWidth = in.renderWidth, p.renderHeight = in.renderHeight;
    p.jitterOffset[0] = data.jitter[0], p.jitterOffset[1] = data.jitter[1];
    p.frameTimeDelta = data.frameTimeMs;
    p.cameraNear = data.nearPlane;
    p.cameraFar = FLT_MAX;
    p.cameraFovAngleVertical = data.verticalFov;
    p.depth = {in.depth.id, ffx::kStateShaderRead};
    p.motion = {in.motion.id, ffx::kStateShaderRead};
    if (const std::uint32_t e = api->dispatch(&g_fgCtx, &p.header))
        detail::logMsg(2, "FSR frame generation prepare failed: %u", e);
    ++g_fgFrame;
}

// Generation is switched off before its context goes. switchOff names the swap chain through
// `g_fgSwap`, so this has to run before destroySwapChainContext clears that pointer. A second call
// does nothing.
void destroyContext() {
    if (!g_fgCtx) return;
    if (const detail::FfxApi* api = detail::fidelityFx(nullptr)) {
        switchOff(*api);
        api->destroyContext(&g_fgCtx, nullptr);
    }
    g_fgCtx = nullptr;
}

void destroySwapChainContext() {
    if (g_swapCtx) {
        if (const detail::FfxApi* api = detail::fidelityFx(nullptr)) api->destroyContext(&g_swapCtx, nullptr);
        g_swapCtx = nullptr;
    }
    // From here a KitSwapChain still held by the presenter no longer matches and presents through
    // its plain chain, so the destroyed kit chain is not called.
    g_fgSwap = nullptr;
}

}  // namespace fsrfg

}  // namespace qel::upscale
