// The XeSS upscaler over the Intel XeSS library found at run time in the
// runtime_dlls folder: one library context for the life of the upscaler,
// initialised again for every new size (the library's optimal input size
// where none is asked for), its description with the library's version,
// and one execute per frame. The library, once loaded, stays loaded, and
// each of its functions is looked up once, on first use.
#include <cstdio>
#include <mutex>

#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/gpu/upscale/xess_kit.h"

namespace qel::upscale::detail {
namespace {

// The loaded library and its functions, each found on first use.
struct XessLibrary {
    std::mutex mutex;
    VendorModule module;
    template <class Fn>
    Fn function(Fn& slot, bool& looked, const char* name) {
        std::lock_guard lock(mutex);
        if (!looked) {
            looked = true;
            slot = reinterpret_cast<Fn>(module.symbol(name));
        }
        return slot;
    }
#define QEL_XESS_FUNCTION(member, type, name)                                   \
    xess::type member##_ = nullptr;                                             \
    bool member##_looked_ = false;                                              \
    xess::type member() { return function(member##_, member##_looked_, name); }
    QEL_XESS_FUNCTION(getVersion, GetVersionFn, "xessGetVersion")
    QEL_XESS_FUNCTION(createContext, CreateContextFn, "xessD3D12CreateContext")
    QEL_XESS_FUNCTION(setLoggingCallback, SetLoggingCallbackFn, "xessSetLoggingCallback")
    QEL_XESS_FUNCTION(isOptimalDriver, IsOptimalDriverFn, "xessIsOptimalDriver")
    QEL_XESS_FUNCTION(init, InitFn, "xessD3D12Init")
    QEL_XESS_FUNCTION(optimalInputResolution, GetOptimalInputResolutionFn, "xessGetOptimalInputResolution")
    QEL_XESS_FUNCTION(execute, ExecuteFn, "xessD3D12Execute")
    QEL_XESS_FUNCTION(destroyContext, DestroyContextFn, "xessDestroyContext")
#undef QEL_XESS_FUNCTION
};

XessLibrary& library() {
    // process-wide: the vendor library, loaded once per process
    static XessLibrary lib;
    return lib;
}

// Loads the library on the first call that finds it; null with the reason
// while it cannot be loaded.
XessLibrary* loadedLibrary(std::string* error) {
    XessLibrary& lib = library();
    {
        std::lock_guard lock(lib.mutex);
        if (!lib.module) lib.module = loadVendorDll(kXessLibrary, error);
        if (!lib.module) return nullptr;
    }
    return &lib;
}

std::uint32_t xessQuality(Quality q) {
    switch (q) {
    case Quality::native_aa: return xess::kAntiAliasing;
    case Quality::ultra_quality: return xess::kUltraQuality;
    case Quality::quality: return xess::kQuality;
    case Quality::balanced: return xess::kBalanced;
    case Quality::performance: return xess::kPerformance;
    default: return xess::kUltraPerformance;
    }
}

// The library's messages, from its warnings up.
void xessLog(const char* message, std::int32_t level) {
    logMsg(level <= 1 ? 0 : level == 2 ? 1 : 2, "[XeSS] %s", message ? message : "");
}

class XessUpscaler final : public Upscaler {
public:
    XessUpscaler(XessLibrary& lib, Quality q, bool hdrColour) : lib_(lib), hdr_(hdrColour) {
        technique = Technique::xess;
        quality = q;
    }
    ~XessUpscaler() override {
        if (context_ != nullptr)
            if (const xess::DestroyContextFn destroy = lib_.destroyContext()) destroy(context_);
    }

    // Makes the library's context on `device`; false with the reason.
    bool create(gpu::Device* device, std::string* error) {
        const xess::GetVersionFn getVersion = lib_.getVersion();
        const xess::CreateContextFn createContext = lib_.createContext();
        if (getVersion == nullptr || createContext == nullptr) {
            setError(error, std::string(kXessLibrary) + " does not export the XeSS functions");
            return false;
        }
        xess::Version v;
        getVersion(&v);
        char text[64];
        std::snprintf(text, sizeof text, "XeSS-SR %u.%u.%u", unsigned(v.major), unsigned(v.minor), unsigned(v.patch));
        versionText_ = text;
        xess::Context made = nullptr;
        if (const xess::Result r = createContext(device, &made); r != 0) {
            std::snprintf(text, sizeof text, "XeSS is not supported on this GPU or driver (%d)", int(r));
            setError(error, text);
            return false;
        }
        context_ = made;
        if (const xess::SetLoggingCallbackFn setLogging = lib_.setLoggingCallback())
            setLogging(context_, 2, &xessLog);
        if (const xess::IsOptimalDriverFn optimal = lib_.isOptimalDriver();
            optimal != nullptr && optimal(context_) == xess::kDriverOutOfDate)
            logMsg(1, "XeSS: the GPU driver is older than recommended");
        return true;
    }

    bool configure(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh, std::string* error) {
        const xess::InitFn init = lib_.init();
        const xess::GetOptimalInputResolutionFn optimalSize = lib_.optimalInputResolution();
        if (init == nullptr || optimalSize == nullptr) return false;
        const std::uint32_t setting = xessQuality(quality);
        if (rw == 0 || rh == 0) {
            const xess::Size output{ow, oh};
            xess::Size optimal, minimum, maximum;
            if (optimalSize(context_, &output, setting, &optimal, &minimum, &maximum) != 0) {
                setError(error, "xessGetOptimalInputResolution failed");
                return false;
            }
            rw = optimal.x, rh = optimal.y;
        }
        xess::InitParams p;
        p.outputResolution = {ow, oh};
        p.qualitySetting = setting;
        p.initFlags = hdr_ ? xess::kInitInvertedDepth : (xess::kInitInvertedDepth | xess::kInitLdrInputColour);
        if (const xess::Result r = init(context_, &p); r != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "xessD3D12Init failed (%d)", int(r));
            setError(error, text);
            return false;
        }
        renderWidth = rw, renderHeight = rh, outputWidth = ow, outputHeight = oh;
        description = versionText_ + " " + qualityName(quality);
        return true;
    }

    bool evaluate(gpu::CommandList& list, const Resources& r, const FrameData& frame) override {
        const xess::ExecuteFn execute = lib_.execute();
        if (context_ == nullptr || execute == nullptr) return false;
        // Colour, motion (as velocity), depth and output; no exposure
        // texture and no responsive-pixel mask (the reactive mask stays with
        // the other kits).
        xess::ExecuteParams p;
        p.colourTexture = r.colour.id;
        p.velocityTexture = r.motion.id;
        p.depthTexture = r.depth.id;
        p.outputTexture = r.output.id;
        p.jitterOffsetX = frame.jitter[0], p.jitterOffsetY = frame.jitter[1];
        p.exposureScale = frame.exposureScale;
        p.resetHistory = frame.reset ? 1 : 0;
        p.inputWidth = renderWidth, p.inputHeight = renderHeight;
        if (const xess::Result e = execute(context_, &list, &p); e != 0) {
            logMsg(2, "xessD3D12Execute: %d", int(e));
            return false;
        }
        return true;
    }

    bool resize(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) override {
        return configure(rw, rh, ow, oh, nullptr);
    }

private:
    XessLibrary& lib_;
    bool hdr_;
    xess::Context context_ = nullptr;
    std::string versionText_;
};

}  // namespace

std::unique_ptr<Upscaler> createXess(const CreateParams& params, std::string* error) {
    XessLibrary* lib = loadedLibrary(error);
    if (lib == nullptr) return nullptr;
    auto xess = std::make_unique<XessUpscaler>(*lib, params.quality, (params.flags & flag::hdr) != 0);
    if (!xess->create(params.device, error)) return nullptr;
    if (!xess->configure(params.renderWidth, params.renderHeight, params.outputWidth, params.outputHeight, error))
        return nullptr;
    return xess;
}

}  // namespace qel::upscale::detail
