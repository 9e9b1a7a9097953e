// The FSR upscaler over the AMD FidelityFX kit found at run time: its
// context made for the render and output sizes (the kit's render size for
// the quality where none is asked for), its description with the kit's
// version, and one dispatch per frame.
#include <cfloat>
#include <cstdio>
#include <cwchar>

#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale::detail {
namespace {

// Ultra quality shares mode 1 with quality, and a value without a case of its own falls to mode 4.
// The number goes into the render size query alone; context creation does not use it.
std::uint32_t fsrQualityMode(Quality q) {
    switch (q) {
    case Quality::native_aa: return 0;
    case Quality::ultra_quality:
    case Quality::quality: return 1;
    case Quality::balanced: return 2;
    case Quality::performance: return 3;
    default: return 4;
    }
}

// Handed to the kit as its message callback. The wide text is cut to fit the 1024 bytes, a null
// message becomes an empty one, and type 0 goes out at level 2, the level this class also uses for
// a failed dispatch.
void kitMessage(std::uint32_t type, const wchar_t* message) {
    char text[1024];
    std::snprintf(text, sizeof text, "%ls", message ? message : L"");
    logMsg(type == 0 ? 2 : 1, "[FidelityFX] %s", text);
}

// Construction makes no context: `configure` has to succeed before `evaluate` does any work.
class FsrUpscaler final : public Upscaler {
public:
    FsrUpscaler(const FfxApi& api, Quality q, gpu::Device* device, bool hdrColour)
        : api_(api), device_(device), hdr_(hdrColour) {
        technique = Technique::fsr;
        quality = q;
    }
    ~FsrUpscaler() override { destroy(); }

    // The old context goes first, so a failure on any path leaves none and `evaluate` then returns
    // false. The sizes and the description change only on success.
    bool configure(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh, std::string* error) {
        destroy();
        // One zero is enough to have both render sizes replaced by the kit's answer.
        if (rw == 0 || rh == 0) {
            // The query writes through pointers to these two. They start at the output size, so a
            // value it leaves alone means no upscaling on that axis.
            std::uint32_t w = ow, h = oh;
            ffx::QueryRenderSizeDesc q;
            q.displayWidth = ow;
            q.displayHeight = oh;
            q.qualityMode = fsrQualityMode(quality);
            q.renderWidth = &w;
            q.renderHeight = &h;
            if (api_.query(nullptr, &q.header) != 0) {
                setError(error, "FSR render resolution query failed");
                return false;
            }
            rw = w, rh = h;
        }
        // Chained into the creation description by address, so it has to live until
        // `createContext` returns.
        ffx::BackendDesc backend;
        backend.device = device_;
        ffx::CreateUpscaleDesc create;
        create.header.next = &backend.header;
        create.flags = hdr_ ? (ffx::kHdrColour | ffx::kDepthInverted | ffx::kDepthInfinite)
                            : (ffx::kNonLinearColour | ffx::kDepthInverted | ffx::kDepthInfinite);
        create.maxRenderWidth = rw, create.maxRenderHeight = rh;
        create.maxUpscaleWidth = ow, create.maxUpscaleHeight = oh;
        create.message = &kitMessage;
        const std::uint32_t r = api_.createContext(&context_, &create.header, nullptr);
        if (r != 0) {
            context_ = nullptr;
            char text[64];
            std::snprintf(text, sizeof text, "FSR context creation failed (%u)", r);
            setError(error, text);
            return false;
        }
        // The version is asked of the context itself, so this has to follow its creation.
        const char* version = ffxVersionName(api_, &context_);
        renderWidth = rw, renderHeight = rh, outputWidth = ow, outputHeight = oh;
        description = std::string("FSR ") + version + " " + qualityName(quality);
        return true;
    }

    bool evaluate(gpu::CommandList& list, const Resources& r, const FrameData& frame) override {
        if (!context_) return false;
        // The colour, depth, motion and mask are declared as shader-readable and the output as
        // writable; the caller must have them in those states, as no barrier is recorded here.
        ffx::DispatchUpscaleDesc d;
        d.commandList = &list;
        d.colour = {r.colour.id, ffx::kStateShaderRead};
        d.depth = {r.depth.id, ffx::kStateShaderRead};
        d.motion = {r.motion.id, ffx::kStateShaderRead};
        d.reactive = {r.reactiveMask.id, ffx::kStateShaderRead};
        d.output = {r.output.id, ffx::kStateUnorderedAccess};
        d.jitterOffset[0] = frame.jitter[0], d.jitterOffset[1] = frame.jitter[1];
        d.renderWidth = renderWidth, d.renderHeight = renderHeight;
        d.upscaleWidth = outputWidth, d.upscaleHeight = outputHeight;
        d.enableSharpening = frame.sharpness > 0 ? 1 : 0;
        d.sharpness = frame.sharpness > 0 ? frame.sharpness : 0.0f;
        d.frameTimeDelta = frame.frameTimeMs;
        d.preExposure = frame.exposureScale;
        d.reset = frame.reset ? 1 : 0;
        d.cameraNear = frame.nearPlane;
        // No finite far plane exists, in keeping with the infinite, inverted depth declared when
        // the context was made.
        d.cameraFar = FLT_MAX;
        d.cameraFovAngleVertical = frame.verticalFov;
        // Has to agree with the colour flag chosen at creation, so both derive from `hdr_`.
        d.flags = hdr_ ? 0 : ffx::kDispatchNonLinearSrgb;
        const std::uint32_t e = api_.dispatch(&context_, &d.header);
        if (e != 0) {
            logMsg(2, "FSR upscale dispatch failed: %u", e);
            return false;
        }
        return true;
    }

    // Builds a whole new context; a failure is told by the result alone, and zero render sizes ask
    // the kit again.
    bool resize(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) override {
        return configure(rw, rh, ow, oh, nullptr);
    }

private:
    void destroy() {
        if (context_) api_.destroyContext(&context_, nullptr);
        // Cleared so that a second call, as from the destructor after a failed `configure`, does
        // nothing.
        context_ = nullptr;
    }

    const FfxApi& api_;
    gpu::Device* device_;
    bool hdr_;
    ffx::Context context_ = nullptr;
};

}  // namespace

std::unique_ptr<Upscaler> createFsr(const CreateParams& params, std::string* error) {
    const FfxApi* api = fidelityFx(error);
    if (!api) return nullptr;
    auto fsr = std::make_unique<FsrUpscaler>(*api, params.quality, params.device, (params.flags & flag::hdr) != 0);
    if (!fsr->configure(params.renderWidth, params.renderHeight, params.outputWidth, params.outputHeight, error))
        return nullptr;
    return fsr;
}

}  // namespace qel::upscale::detail
