/*
 * Drives NVIDIA's Streamline kit for DLSS, Ray Reconstruction, Reflex and frame generation,
 * reaching its exports by name through one library handle. init loads and starts the kit; with
 * manual hooking it stays unusable until attachDevice hands over the device. In a frame, tokenFor
 * fetches the token that ties constants, markers, tags and evaluation together, so constants and
 * tags have to be set before the evaluation that reads them. DlssUpscaler sits on top: createDlss
 * checks availability and configures it, and evaluate then picks plain DLSS or Ray Reconstruction
 * for the frame. These paths share the process-wide state below and a single viewport, and
 * shutdown puts the started and per-frame state back to unset.
 */
#include "runtime/gpu/upscale/streamline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/upscale/streamline_kit.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/platform/files/trusted_library.h"

namespace qel::upscale {
namespace {

namespace kit = streamline::kit;

// One kit per process. The flags that other threads read are atomic; the
// per-frame state belongs to the presenter's thread.
// process-wide: the vendor kit, loaded once per process, and its state, which its callbacks reach without an argument
VendorModule g_slMod;
// True once the kit can be used: at the end of init without manual hooking, or after attachDevice
// with it. The entry points that need a running kit test it first.
std::atomic<bool> g_initialised{false};
// slInit has succeeded. It differs from g_initialised between a manual-hooking init and
// attachDevice, and featureSupported uses that gap to word its reason.
bool g_slStarted = false;
bool g_manual = false;
std::atomic<bool> g_deviceSet{false};  // the kit knows the device
// These three record which features init asked the kit for, not whether the GPU supports them;
// featureSupported answers that.
bool g_frameGenLoaded = false;
bool g_reflexLoaded = false;
bool g_rrLoaded = false;
// Goes up each time the kit becomes usable and is left alone by shutdown, so a stored number that
// no longer matches means the kit was started again since.
std::atomic<int> g_generation{0};
std::atomic<bool> g_startPending{false};
// The token of frame g_tokenFrame; null before the first frame, after shutdown and when the kit
// refused one.
kit::FrameToken* g_token = nullptr;
// All bits set stands for no frame yet, here and in g_constantsFrame.
std::uint32_t g_tokenFrame = 0xFFFFFFFFu;
std::uint32_t g_constantsFrame = 0xFFFFFFFFu;
// Set by the first setReflex the kit accepts, mode 0 included, and cleared by shutdown. Until then
// beginFrame does not sleep and no markers are sent.
bool g_reflexOn = false;
bool g_frameGenOn = false;
// The last limit frameGenerationState read from the kit; 0 until it has been read, and support
// passes it on as it stands.
std::uint32_t g_maxGenerated = 0;
// Holds the folder text at process scope because init hands the kit a pointer to its characters.
std::string g_pluginDir;
// Constants, tags, options and evaluations all name this one viewport, which is how the kit
// matches them up.
const kit::Viewport kViewport{0};

// Feature functions, fetched on first use and kept for the process.
// process-wide: the vendor kit's entry points, fetched once per process
kit::slReflexSleep_t g_reflexSleep = nullptr;
kit::slReflexSetOptions_t g_reflexSetOptions = nullptr;
kit::slPCLSetMarker_t g_pclSetMarker = nullptr;
kit::slDLSSGSetOptions_t g_dlssgSetOptions = nullptr;
kit::slDLSSGGetState_t g_dlssgGetState = nullptr;

// The cast is unchecked: F has to be the exact signature of the export called `name`.
template <class F>
F kitFunction(const char* name) {
    return reinterpret_cast<F>(g_slMod.symbol(name));
}

// Calls the export `name`; the kit's result 21 when there is no library or
// no such export.
template <class F, class... Args>
int call(const char* name, Args... args) {
    // The export is looked up again on each call. A missing one comes back as an ordinary non-zero
    // result, so callers need a single test against 0.
    const F f = kitFunction<F>(name);
    return f ? f(args...) : kit::kNotInitialised;
}

// Returns the cached pointer, asking the kit for it while it is still null. A failed lookup is not
// remembered, so the next call asks again; callers have to test for null.
template <class F>
F featureFunction(F& cached, std::uint32_t feature, const char* name) {
    if (!cached) {
        void* p = nullptr;
        if (call<kit::slGetFeatureFunction_t>("slGetFeatureFunction", feature, name, &p) == 0)
            cached = reinterpret_cast<F>(p);
    }
    return cached;
}

// The kit calls this without a context argument. Types 1 and 2 keep their number as the log level
// and others become 0. The message goes in as an argument and not as the format, so a percent sign
// in it is printed as it is.
void kitLog(std::uint32_t type, const char* message) {
    detail::logMsg(type == 1 ? 1 : type == 2 ? 2 : 0, "[Streamline] %s", message ? message : "");
}

// Asks the kit whether `feature` runs on the adapter. `why` is written only when the answer is
// false, so callers that reuse a string have to clear it themselves.
bool featureSupported(std::uint32_t feature, std::uint64_t adapter, std::string& why) {
    if (!g_initialised.load()) {
        why = g_slStarted ? "Streamline is still starting" : "Streamline was not started before the device was created";
        return false;
    }
    // The kit takes the adapter's LUID as a pointer to eight bytes, so the 64-bit value is copied
    // byte for byte into an array that lives through the call.
    std::uint8_t luid[8];
    std::memcpy(luid, &adapter, 8);
    const kit::AdapterInfo info{luid, 8};
    const int r = call<kit::slIsFeatureSupported_t>("slIsFeatureSupported", feature, &info);
    if (r == 0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s (Streamline result %d)", streamline::resultText(r).c_str(), r);
    why = text;
    return false;
}

// Makes g_token the token of frame `index`, asking the kit once per index. After a refusal g_token
// is null, so the same index is tried again on the next call. Asking for a different index
// replaces the token, and later markers and tags then belong to that frame.
bool tokenFor(std::uint32_t index) {
    if (g_token && g_tokenFrame == index) return true;
    kit::FrameToken* token = nullptr;
    const int r = call<kit::slGetNewFrameToken_t>("slGetNewFrameToken", &token, &index);
    if (r != 0) detail::logMsg(2, "slGetNewFrameToken: %d", r);
    g_token = r == 0 ? token : nullptr;
    g_tokenFrame = index;
    return g_token != nullptr;
}

// Turns a row-major matrix for column vectors into the transposed layout the kit is given,
// inverting it first if asked. The x translation in in[3], for example, ends up in out[12].
void transposedOrIdentity(const float in[16], float out[16], bool invert) {
    float m[16];
    if (invert && !detail::inverse4(in, m)) {
        // A matrix without an inverse gives the identity, so the kit still gets finite numbers; i
        // % 5 == 0 picks the diagonal 0, 5, 10 and 15.
        for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return;
    }
    detail::transpose4(invert ? m : in, out);
}

}  // namespace

namespace streamline {

// Starts the kit once; a call after a successful start returns true and ignores its params. A
// failure leaves g_slStarted false, so init can be called again.
bool init(const InitParams& params, std::string* error) {
    if (g_initialised.load() || g_slStarted) return true;
    g_pluginDir = dllFolder().string();
    const std::string library = kStreamlineLibrary;
    const auto path = detail::dllPath(library);
    if (!detail::fileExists(path)) {
        detail::setError(error, library + " is not in the runtime_dlls folder");
        return false;
    }
    std::string why;
    // The check has to come before the load, because loading a DLL already runs its entry code.
    if (!library_trusted(path, &why)) {
        detail::setError(error, library + ": " + why);
        return false;
    }
    // shutdown keeps the library loaded, so a later init skips this and goes straight on to
    // slInit.
    if (!g_slMod) {
        g_slMod = detail::loadVendorDll(library, &why);
        if (!g_slMod) {
            detail::setError(error, library + " could not be loaded");
            return false;
        }
    }
    std::vector<std::uint32_t> features;
    // Frame generation is requested only without manual hooking, and it brings Reflex and the
    // latency markers with it whatever params.reflex says. With manual hooking a frame generation
    // request falls through to the second branch: DLSS, plus Reflex when asked for.
    if (params.frameGeneration && !params.manualHooking) {
        features = {kit::kDlss, kit::kFrameGeneration, kit::kReflex, kit::kPcLatency};
    } else {
        features = {kit::kDlss};
        if (params.reflex) features.insert(features.end(), {kit::kReflex, kit::kPcLatency});
    }
    // Requested only when both of its libraries are on disk. g_rrLoaded keeps the outcome, so
    // files added later count from the next start.
    if (detail::fileExists(detail::dllPath(kRayReconstructionLibraries[0])) &&
        detail::fileExists(detail::dllPath(kRayReconstructionLibraries[1])))
        features.push_back(kit::kRayReconstruction);

    // The preferences hold bare pointers into this array, g_pluginDir, `features` and the strings
    // of `params`; all of them have to outlive the slInit call.
    const char* pluginPaths[1] = {g_pluginDir.c_str()};
    kit::Preferences prefs;
    prefs.showConsole = 0;
    prefs.logLevel = params.verboseLog ? 2 : 1;
    prefs.pluginPaths = pluginPaths;
    prefs.numPluginPaths = 1;
    // An empty folder is passed as null and not as an empty path.
    prefs.logPath = params.logDir.empty() ? nullptr : params.logDir.c_str();
    prefs.logCallback = &kitLog;
    prefs.flags = 0x81 | (params.manualHooking ? 0x4 : 0);
    prefs.features = features.data();
    prefs.numFeatures = std::uint32_t(features.size());
    prefs.engineVersion = params.engineVersion.c_str();
    prefs.projectId = params.projectId.c_str();
    prefs.renderApi = 1;
    const int r = call<kit::slInit_t>("slInit", &prefs, kit::kSdkVersion);
    if (r != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "slInit failed (%d)", r);
        detail::setError(error, text);
        // Dropping the library leaves pointers fetched from it dangling, so these are cleared
        // along with it and looked up afresh after the next load.
        g_slMod = VendorModule();
        g_reflexSleep = nullptr, g_reflexSetOptions = nullptr, g_pclSetMarker = nullptr;
        g_dlssgSetOptions = nullptr, g_dlssgGetState = nullptr;
        return false;
    }
    auto has = [&](std::uint32_t f) { return std::find(features.begin(), features.end(), f) != features.end(); };
    g_frameGenLoaded = has(kit::kFrameGeneration);
    g_reflexLoaded = has(kit::kReflex);
    g_rrLoaded = has(kit::kRayReconstruction);
    g_manual = params.manualHooking;
    g_slStarted = true;
    // With manual hooking the kit still lacks its device here, so g_initialised stays false and
    // attachDevice completes the start.
    if (!g_manual) {
        g_initialised = true;
        ++g_generation;
    }
    detail::logMsg(0, "Streamline %d.%d.%d initialised%s", 2, 14, 16, g_manual ? " (manual hooking)" : "");
    return true;
}

// The second half of a manual-hooking start: gives the kit the D3D device and only then marks it
// usable. It returns true at once if the kit is already running, without looking at `device`, and
// fails if init has not been called with manual hooking. After a refusal it can be called again.
bool attachDevice(void* device, std::string* error) {
    if (g_initialised.load()) return true;
    if (!g_slStarted || !g_manual) {
        detail::setError(error, "Streamline was not started for a device-first start");
        return false;
    }
    const int r = call<kit::slSetD3DDevice_t>("slSetD3DDevice", device);
    if (r != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "slSetD3DDevice failed: %s (%d)", resultText(r).c_str(), r);
        detail::setError(error, text);
        return false;
    }
    // Stored before g_initialised, so a thread that sees the kit running after this start also
    // sees the device as set.
    g_deviceSet = true;
    g_initialised = true;
    ++g_generation;
    return true;
}

bool active() { return g_initialised.load(); }
bool deviceAttached() { return g_deviceSet.load(); }
int generation() { return g_generation.load(); }
void setStartPending(bool pending) { g_startPending.store(pending); }
bool startPending() { return g_startPending.load(); }

// Turns a kit result into the reason shown to the user. Result 21 can also come from `call`
// itself, when the library or the export is absent.
std::string resultText(int result) {
    switch (result) {
    case 2: return "the NVIDIA driver is too old for this feature";
    case 3: return "the operating system is too old for this feature";
    case 4: return "hardware-accelerated GPU scheduling is switched off";
    case 6:
    case 7: return "this GPU does not support the feature";
    case 21: return "Streamline is not initialised";
    case 28: return "the Streamline plug-in for this feature is missing";
    case 31: return "the feature library is missing from the runtime_dlls folder";
    case 32: return "the feature is not supported on this system";
    default: return "Streamline reported an error (see the log)";
    }
}

// Collects what the adapter can do, with a reason for each refusal.
Support support(std::uint64_t adapter) {
    Support s;
    s.dlss = featureSupported(kit::kDlss, adapter, s.dlssReason);
    // When the kit runs without frame generation, the answer is given here without asking it, and
    // Reflex is asked about only if it was loaded. A kit that is not running takes the other
    // branch, where featureSupported supplies the reason.
    if (g_initialised.load() && !g_frameGenLoaded) {
        s.frameGenerationReason = "Streamline was started without the frame generation features";
        if (g_reflexLoaded) s.reflex = featureSupported(kit::kReflex, adapter, s.reflexReason);
        else s.reflexReason = s.frameGenerationReason;
    } else {
        s.frameGeneration = featureSupported(kit::kFrameGeneration, adapter, s.frameGenerationReason);
        s.reflex = featureSupported(kit::kReflex, adapter, s.reflexReason);
    }
    s.maxGenerated = g_maxGenerated;
    return s;
}

// Call at the start of a frame, before its markers. The token is fetched even with Reflex off,
// because constants and tags need it too.
void beginFrame(std::uint32_t frameIndex) {
    if (!g_initialised.load()) return;
    tokenFor(frameIndex);
    if (!g_token || !g_reflexOn) return;
    // The sleep comes before marker 0, the start of the simulation, so that the wait is not
    // measured as part of the frame's work.
    if (auto sleep = featureFunction(g_reflexSleep, kit::kReflex, "slReflexSleep")) sleep(g_token);
    if (auto mark = featureFunction(g_pclSetMarker, kit::kPcLatency, "slPCLSetMarker")) mark(0, g_token);
}

// Simulation start is skipped because beginFrame sends it right after its sleep. Other markers go
// to the frame whose token is current.
void marker(Marker m) {
    if (m == Marker::simulation_start || !g_initialised.load() || !g_reflexOn || !g_token) return;
    if (auto mark = featureFunction(g_pclSetMarker, kit::kPcLatency, "slPCLSetMarker")) mark(std::uint32_t(m), g_token);
}

// Sends the camera, jitter and motion scale of a frame to the kit. The first call for a frame
// index wins: a later one with the same index is dropped, even if its reset flag or matrices
// differ. Returns nothing; a refusal by the kit is logged.
void setConstants(const FrameData& f, std::uint32_t renderWidth, std::uint32_t renderHeight) {
    if (!g_initialised.load()) return;
    if (!tokenFor(f.frameIndex)) return;
    if (g_constantsFrame == f.frameIndex) return;  // once per frame
    // Noted before the kit is called, so a refused frame is not sent a second time.
    g_constantsFrame = f.frameIndex;
    kit::Constants c;
    float* floats = reinterpret_cast<float*>(&c);
    // Marks the floats ahead of depthInverted as invalid, so a field not filled in below reads as
    // unset and not as a stray value. This relies on that part of the struct holding nothing but
    // floats.
    for (std::size_t i = 0; i < offsetof(kit::Constants, depthInverted) / sizeof(float); ++i)
        floats[i] = kit::kInvalidFloat;
    // The seven one-byte flags that begin at depthInverted; each gets its real value further down.
    std::memset(&c.depthInverted, kit::kInvalidBool, 7);
    c.minRelativeLinearDepthObjectSeparation = kit::kInvalidFloat;
    transposedOrIdentity(f.viewToClip, c.cameraViewToClip, false);
    transposedOrIdentity(f.viewToClip, c.clipToCameraView, true);
    // The identity says that no lens distortion is applied to the picture.
    for (int i = 0; i < 16; ++i) c.clipToLensClip[i] = i % 5 == 0 ? 1.0f : 0.0f;
    transposedOrIdentity(f.clipToPrevClip, c.clipToPrevClip, false);
    transposedOrIdentity(f.clipToPrevClip, c.prevClipToClip, true);
    c.jitterOffset[0] = f.jitter[0];
    c.jitterOffset[1] = f.jitter[1];
    // Motion vectors are in render pixels and the kit wants fractions of the picture: at a width
    // of 1920, a move of 960 pixels becomes 0.5. A size of 0 gives a scale of 0 and avoids the
    // division.
    c.mvecScale[0] = renderWidth ? 1.0f / float(renderWidth) : 0.0f;
    c.mvecScale[1] = renderHeight ? 1.0f / float(renderHeight) : 0.0f;
    c.cameraPinholeOffset[0] = c.cameraPinholeOffset[1] = 0.0f;
    std::memcpy(c.cameraPos, f.cameraPosition, sizeof c.cameraPos);
    std::memcpy(c.cameraUp, f.cameraUp, sizeof c.cameraUp);
    std::memcpy(c.cameraRight, f.cameraRight, sizeof c.cameraRight);
    std::memcpy(c.cameraFwd, f.cameraForward, sizeof c.cameraFwd);
    c.cameraNear = f.nearPlane;
    c.cameraFar = 100000.0f;
    c.cameraFov = f.verticalFov;
    c.cameraAspectRatio = f.aspect;
    c.motionVectorsInvalidValue = 0.0f;
    // Larger depth values are nearer to the camera.
    c.depthInverted = 1;
    c.cameraMotionIncluded = 1;
    c.motionVectors3D = 0;
    c.reset = f.reset ? 1 : 0;
    c.orthographicProjection = 0;
    c.motionVectorsDilated = 0;
    // The vectors do not contain the jitter, which is why the kit gets it separately in
    // jitterOffset.
    c.motionVectorsJittered = 0;
    c.minRelativeLinearDepthObjectSeparation = 40.0f;
    const int r = call<kit::slSetConstants_t>("slSetConstants", &c, g_token, &kViewport);
    if (r != 0) detail::logMsg(2, "slSetConstants: %d", r);
}

// Sets the Reflex mode and frame limit. A mode other than 1 or 2 is sent as 0. False when the kit
// is not running, Reflex was not loaded or the kit refuses.
bool setReflex(int mode, std::uint32_t frameLimitUs) {
    if (!g_initialised.load() || !g_reflexLoaded) return false;
    kit::ReflexOptions o;
    o.mode = mode == 2 ? 2u : mode == 1 ? 1u : 0u;
    o.frameLimitUs = frameLimitUs;
    const auto set = featureFunction(g_reflexSetOptions, kit::kReflex, "slReflexSetOptions");
    const int r = set ? set(&o) : kit::kNotInitialised;
    if (r != 0) {
        detail::logMsg(2, "slReflexSetOptions: %d", r);
        return false;
    }
    g_reflexOn = true;
    return true;
}

// Switches frame generation and gives the kit the sizes and formats of its buffers; false leaves
// g_frameGenOn as it was.
bool setFrameGeneration(bool on, const FrameGenerationParams& p) {
    if (!g_initialised.load() || !g_frameGenLoaded) return false;
    // Frame generation needs Reflex, so mode 1 without a frame limit is set if no mode has been
    // accepted yet. An earlier accepted setting is left alone, and if Reflex is refused the switch
    // fails too.
    if (on && !g_reflexOn && !setReflex(1, 0)) return false;
    kit::FrameGenerationOptions o;
    o.mode = on ? 1 : 0;
    o.numBackBuffers = p.backBufferCount;
    o.mvecDepthWidth = p.renderWidth;
    o.mvecDepthHeight = p.renderHeight;
    o.colorWidth = p.displayWidth;
    o.colorHeight = p.displayHeight;
    o.colorBufferFormat = p.colourFormat;
    o.mvecBufferFormat = p.motionFormat;
    o.depthBufferFormat = p.depthFormat;
    o.hudLessBufferFormat = p.hudlessFormat;
    o.uiBufferFormat = p.uiFormat;
    const auto set = featureFunction(g_dlssgSetOptions, kit::kFrameGeneration, "slDLSSGSetOptions");
    const int r = set ? set(&kViewport, &o) : kit::kNotInitialised;
    if (r != 0) {
        detail::logMsg(2, "slDLSSGSetOptions(%d): %d", on ? 1 : 0, r);
        return false;
    }
    g_frameGenOn = on;
    return true;
}

// Tells the kit which images the generated frames are built from. It does nothing until
// setFrameGeneration has switched the feature on and the frame has a token, so it belongs after
// beginFrame.
void tagFrameGenerationInputs(gpu::CommandList* list, const FrameGenerationInputs& in) {
    if (!g_initialised.load() || !g_token || !g_frameGenOn) return;
    // A rectangle that leaves part of the display out: the game picture
    // lies inside a larger swap chain.
    const bool sub = in.rectWidth != 0 && in.rectHeight != 0 &&
                     (in.rectWidth < in.displayWidth || in.rectHeight < in.displayHeight);
    const kit::Extent render{0, 0, in.renderWidth, in.renderHeight};
    // Extent takes top before left, hence rectY first. A 2560x1440 picture centred in a 3440x1440
    // display has rectX 440 and gives {0, 440, 2560, 1440}; without a sub-rectangle the whole
    // display is used.
    const kit::Extent shown = sub ? kit::Extent{in.rectY, in.rectX, in.rectWidth, in.rectHeight}
                                  : kit::Extent{0, 0, in.displayWidth, in.displayHeight};
    // kDepthStateApplies in motionState means the motion image is in the same state as the depth
    // image.
    const std::uint32_t motionState = in.motionState == kDepthStateApplies ? in.depthState : in.motionState;
    const kit::Resource resources[4] = {{kit::kTexture2d, in.depth.id, in.depthState},
                                        {kit::kTexture2d, in.motion.id, motionState},
                                        {kit::kTexture2d, in.hudless.id, in.hudlessState},
                                        {kit::kTexture2d, in.ui.id, in.uiState}};
    // Room for depth and motion, which are tagged on every call, and the three optional tags. The
    // tags point into `resources`, so both arrays have to live until the kit has been called.
    kit::ResourceTag tags[5];
    std::uint32_t count = 0;
    tags[count++] = {&resources[0], kit::kBufferDepth, kit::kValidUntilPresent, render};
    tags[count++] = {&resources[1], kit::kBufferMotion, kit::kValidUntilPresent, render};
    if (in.hudless) tags[count++] = {&resources[2], kit::kBufferHudless, kit::kValidUntilPresent, shown};
    if (in.ui) tags[count++] = {&resources[3], kit::kBufferUi, kit::kValidUntilPresent, shown};
    // Carries just the rectangle of the game picture within the back buffer, so there is no
    // resource to name.
    if (sub) tags[count++] = {nullptr, kit::kBufferBackbuffer, kit::kOnlyValidNow, shown};
    const int r = call<kit::slSetTagForFrame_t>("slSetTagForFrame", static_cast<const kit::FrameToken*>(g_token),
                                                &kViewport, static_cast<const kit::ResourceTag*>(tags), count,
                                                static_cast<void*>(list));
    if (r != 0) detail::logMsg(2, "slSetTagForFrame (frame generation): %d", r);
}

// Reads the kit's counters for the viewport. On false `state` is left untouched; on success the
// generation limit is also kept for support.
bool frameGenerationState(FrameGenerationState& state) {
    if (!g_initialised.load() || !g_frameGenLoaded) return false;
    kit::FrameGenerationState s;
    const auto get = featureFunction(g_dlssgGetState, kit::kFrameGeneration, "slDLSSGGetState");
    if (!get || get(&kViewport, &s, nullptr) != 0) return false;
    state.presented = s.numFramesActuallyPresented;
    state.status = s.status;
    state.maxGenerated = s.numFramesToGenerateMax;
    g_maxGenerated = state.maxGenerated;
    return true;
}

// Stops the kit and clears its state, so that init can start it again. The library stays loaded
// and g_generation keeps its count.
void shutdown() {
    if (g_initialised.load() || g_slStarted) {
        const int r = call<kit::slShutdown_t>("slShutdown");
        if (r != 0) detail::logMsg(1, "slShutdown: %d", r);
    }
    g_initialised = false;
    g_token = nullptr;
    g_constantsFrame = g_tokenFrame = 0xFFFFFFFFu;
    g_maxGenerated = 0;
    g_rrLoaded = g_frameGenLoaded = g_reflexLoaded = g_manual = g_slStarted = false;
    g_deviceSet = false;
    g_frameGenOn = g_reflexOn = false;
}

}  // namespace streamline

// Says whether Ray Reconstruction can run on the adapter. `why` may be null; otherwise it is
// overwritten, with an empty text on success.
bool rayReconstructionAvailable(std::uint64_t adapter, std::string* why) {
    std::string reason;
    bool ok = false;
    if (!g_initialised.load()) {
        reason = "Streamline is not running";
    } else if (!g_rrLoaded) {
        // g_rrLoaded is false when init did not find both files, so this reason stands until the
        // kit is started again.
        reason = std::string(streamline::kRayReconstructionLibraries[0]) + " or " +
                 streamline::kRayReconstructionLibraries[1] + " is not in the runtime_dlls folder";
    } else {
        ok = featureSupported(streamline::kit::kRayReconstruction, adapter, reason);
        if (ok) reason.clear();
    }
    if (why) *why = reason;
    return ok;
}

namespace {

// process-wide: the vendor kit's entry points, fetched once per process
kit::slDLSSGetOptimalSettings_t g_dlssOptimal = nullptr;
kit::slDLSSSetOptions_t g_dlssSetOptions = nullptr;
kit::slDLSSDSetOptions_t g_dlssdSetOptions = nullptr;

// ultra_quality has no mode of its own and shares the one for quality. A value not listed ends up
// as ultra performance.
std::uint32_t dlssMode(Quality q) {
    switch (q) {
    case Quality::native_aa: return kit::kDlssDlaa;
    case Quality::ultra_quality:
    case Quality::quality: return kit::kDlssMaxQuality;
    case Quality::balanced: return kit::kDlssBalanced;
    case Quality::performance: return kit::kDlssMaxPerformance;
    default: return kit::kDlssUltraPerformance;
    }
}

// The affine inverse of a view matrix (row-major, for column vectors, the
// translation in the fourth column): each axis divided by its squared
// length (an axis of length 0 gives zeros), the translation taken back.
void viewToWorld(const float m[16], float out[16]) {
    float axis[3][3];
    for (int c = 0; c < 3; ++c) {
        // Column c of the matrix is world axis c seen from the camera. Dividing by the squared
        // length inverts the matrix only while the three columns are perpendicular to each other.
        // With a uniform scale of 2 the first column is (2, 0, 0), len2 is 4, k is 0.25 and the
        // inverse holds 0.5.
        const float x = m[c], y = m[4 + c], z = m[8 + c];
        const float len2 = x * x + y * y + z * z;
        const float k = len2 > 0.0f ? 1.0f / len2 : 0.0f;
        axis[c][0] = x * k, axis[c][1] = y * k, axis[c][2] = z * k;
    }
    // The inverse's rows are the scaled axes.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = axis[r][c];
        // Rotates and scales the translation back, then negates it: with that scale of 2 and m[3]
        // = 6, out[3] is -3.
        out[r * 4 + 3] = -(axis[r][0] * m[3] + axis[r][1] * m[7] + axis[r][2] * m[11]);
    }
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
}

// Presets count from 1 = A, so 10 is J and 13 is M. 0 has no letter, and configure writes
// "default" for it.
char presetLetter(std::int32_t preset) { return char('A' + preset - 1); }

// Upscales through the kit with plain DLSS, or with Ray Reconstruction in frames that bring its
// extra inputs. Instances keep their options and resources under the shared kViewport, so the
// latest configure decides what the kit uses.
class DlssUpscaler final : public Upscaler {
public:
    DlssUpscaler(Quality q, std::int32_t presetValue, bool hdrColour) : preset(presetValue), hdr(hdrColour) {
        technique = Technique::dlss;
        quality = q;
    }
    ~DlssUpscaler() override {
        // After shutdown there is nothing left to free through the kit, so an upscaler may outlive
        // it.
        if (!g_initialised.load()) return;
        call<kit::slFreeResources_t>("slFreeResources", kit::kDlss, &kViewport);
        if (rrResources) call<kit::slFreeResources_t>("slFreeResources", kit::kRayReconstruction, &kViewport);
    }

    // Sets mode, preset and sizes in the kit, then fills in the sizes and the description. Used
    // for both creation and resize; on false the previous sizes and description are still in
    // place.
    bool configure(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh, std::string* error) {
        options = kit::DlssOptions{};
        options.mode = dlssMode(quality);
        options.outputWidth = ow;
        options.outputHeight = oh;
        options.colourBuffersHdr = hdr ? 1 : 0;
        // An explicit preset wins. Without one, native_aa takes 11 (K) and the other qualities
        // stay at 0, which leaves the choice to the kit.
        effectivePreset = preset != 0 ? preset : quality == Quality::native_aa ? 11 : 0;
        if (effectivePreset != 0) {
            const auto p = std::uint32_t(effectivePreset);
            // Written to all five modes, so the preset applies whichever mode is selected.
            options.dlaaPreset = options.qualityPreset = options.balancedPreset = options.performancePreset =
                options.ultraPerformancePreset = p;
        }
        char text[64];
        kit::DlssOptimalSettings optimal;
        const auto getOptimal = featureFunction(g_dlssOptimal, kit::kDlss, "slDLSSGetOptimalSettings");
        const int o = getOptimal ? getOptimal(&options, &optimal) : kit::kNotInitialised;
        if (o != 0) {
            std::snprintf(text, sizeof text, "slDLSSGetOptimalSettings failed (%d)", o);
            detail::setError(error, text);
            return false;
        }
        const auto setOptions = featureFunction(g_dlssSetOptions, kit::kDlss, "slDLSSSetOptions");
        const int s = setOptions ? setOptions(&kViewport, &options) : kit::kNotInitialised;
        if (s != 0) {
            std::snprintf(text, sizeof text, "slDLSSSetOptions failed (%d)", s);
            detail::setError(error, text);
            return false;
        }
        // A width or height of 0 asks for the kit's recommended one. This comes after the options
        // are accepted, so a failure above does not change the sizes.
        renderWidth = rw != 0 ? rw : optimal.renderWidth;
        renderHeight = rh != 0 ? rh : optimal.renderHeight;
        outputWidth = ow;
        outputHeight = oh;
        kit::FeatureVersion v;
        // The result is not tested because the versions only feed the description.
        call<kit::slGetFeatureVersion_t>("slGetFeatureVersion", kit::kDlss, &v);
        const bool dlaa = quality == Quality::native_aa;
        const std::string presetName = effectivePreset != 0 ? std::string(1, presetLetter(effectivePreset)) : "default";
        char d[200];
        std::snprintf(d, sizeof d, "%s %s (Streamline %u.%u.%u, DLSS %u.%u.%u, preset %s)", dlaa ? "DLAA" : "DLSS",
                      dlaa ? "" : qualityName(quality), v.kit.major, v.kit.minor, v.kit.build, v.model.major,
                      v.model.minor, v.model.build, presetName.c_str());
        description = d;
        return true;
    }

    // Records one upscale into `list`. The choice between the two paths is made anew for each
    // frame: Ray Reconstruction needs the feature and all three of normals with roughness, diffuse
    // albedo and specular albedo. False means that the frame got no token or that the kit refused
    // a step.
    bool evaluate(gpu::CommandList& list, const Resources& r, const FrameData& frame) override {
        if (!tokenFor(frame.frameIndex)) return false;
        const bool rr = rrAvailable && r.normalRoughness && r.diffuseAlbedo && r.specularAlbedo;
        // A copy, because the reset flag may have to be raised and the caller's frame is const.
        FrameData f = frame;
        if (rr != rrLast && !frame.reset) f.reset = true;  // a switch restarts the history
        rrLast = rr;
        if (rr) return evaluateRr(list, r, f);
        streamline::setConstants(f, renderWidth, renderHeight);
        // Inputs cover the render size and the output covers the output size; the tags below pair
        // each image with its extent.
        const kit::Extent render{0, 0, renderWidth, renderHeight}, shown{0, 0, outputWidth, outputHeight};
        const kit::Resource res[4] = {{kit::kTexture2d, r.colour.id, r.inputState},
                                      {kit::kTexture2d, r.output.id, r.outputState},
                                      {kit::kTexture2d, r.depth.id, r.inputState},
                                      {kit::kTexture2d, r.motion.id, r.inputState}};
        const kit::ResourceTag tags[4] = {{&res[0], kit::kBufferColour, kit::kValidUntilPresent, render},
                                          {&res[1], kit::kBufferOutput, kit::kValidUntilPresent, shown},
                                          {&res[2], kit::kBufferDepth, kit::kValidUntilPresent, render},
                                          {&res[3], kit::kBufferMotion, kit::kValidUntilPresent, render}};
        return tagAndEvaluate(list, tags, 4, kit::kDlss, "slSetTagForFrame: %d", "slEvaluateFeature(DLSS): %d");
    }

    // Frees the kit's resources of the old size before the new options are set. Ray
    // Reconstruction's are freed only if they were ever set up.
    bool resize(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) override {
        call<kit::slFreeResources_t>("slFreeResources", kit::kDlss, &kViewport);
        if (rrResources) {
            call<kit::slFreeResources_t>("slFreeResources", kit::kRayReconstruction, &kViewport);
            rrResources = false;
        }
        // Makes the next Ray Reconstruction frame count as a switch, so that it restarts the
        // history.
        rrLast = false;
        return configure(rw, rh, ow, oh, nullptr);
    }

    bool rayReconstructionLast() const override { return rrLast; }

    std::int32_t preset = 0;
    // Filled in by createDlss when Ray Reconstruction was requested; while false, evaluate stays
    // on plain DLSS.
    bool rrAvailable = false;

private:
    bool evaluateRr(gpu::CommandList& list, const Resources& r, const FrameData& frame) {
        streamline::setConstants(frame, renderWidth, renderHeight);
        // These options are sent each frame, unlike those of plain DLSS, because they contain the
        // camera matrices.
        kit::DlssdOptions o;
        o.mode = dlssMode(quality);
        o.outputWidth = outputWidth;
        o.outputHeight = outputHeight;
        o.colourBuffersHdr = hdr ? 1 : 0;
        o.normalRoughnessMode = 1;
        detail::transpose4(frame.worldToView, o.worldToCameraView);
        float inverse[16];
        viewToWorld(frame.worldToView, inverse);
        detail::transpose4(inverse, o.cameraViewToWorld);
        const auto set = featureFunction(g_dlssdSetOptions, kit::kRayReconstruction, "slDLSSDSetOptions");
        const int s = set ? set(&kViewport, &o) : kit::kNotInitialised;
        if (s != 0) {
            detail::logMsg(2, "slDLSSDSetOptions: %d", s);
            return false;
        }
        // Set as soon as the options are accepted, so that resize and the destructor free the
        // resources even if the evaluation below fails.
        rrResources = true;
        const kit::Extent render{0, 0, renderWidth, renderHeight}, shown{0, 0, outputWidth, outputHeight};
        const kit::Resource res[7] = {{kit::kTexture2d, r.colour.id, r.inputState},
                                      {kit::kTexture2d, r.output.id, r.outputState},
                                      {kit::kTexture2d, r.depth.id, r.inputState},
                                      {kit::kTexture2d, r.motion.id, r.inputState},
                                      {kit::kTexture2d, r.normalRoughness.id, r.normalRoughnessState},
                                      {kit::kTexture2d, r.diffuseAlbedo.id, r.diffuseAlbedoState},
                                      {kit::kTexture2d, r.specularAlbedo.id, r.specularAlbedoState}};
        const kit::ResourceTag tags[7] = {{&res[0], kit::kBufferColour, kit::kValidUntilPresent, render},
                                          {&res[1], kit::kBufferOutput, kit::kValidUntilPresent, shown},
                                          {&res[2], kit::kBufferDepth, kit::kValidUntilPresent, render},
                                          {&res[3], kit::kBufferMotion, kit::kValidUntilPresent, render},
                                          {&res[4], kit::kBufferNormalRoughness, kit::kValidUntilPresent, render},
                                          {&res[5], kit::kBufferDiffuseAlbedo, kit::kValidUntilPresent, render},
                                          {&res[6], kit::kBufferSpecularAlbedo, kit::kValidUntilPresent, render}};
        return tagAndEvaluate(list, tags, 7, kit::kRayReconstruction, "slSetTagForFrame (Ray Reconstruction): %d",
                              "slEvaluateFeature(DLSS-RR): %d");
    }

    // The common end of both paths: tags the images for the current token, then records the
    // feature. evaluate has to have fetched the token and setConstants has to have run for the
    // frame. Both failure texts are formats with one %d for the kit's result. If tagging fails
    // nothing is evaluated.
    bool tagAndEvaluate(gpu::CommandList& list, const kit::ResourceTag* tags, std::uint32_t count,
                        std::uint32_t feature, const char* tagFailure, const char* evaluateFailure) {
        const auto* token = static_cast<const kit::FrameToken*>(g_token);
        const int t = call<kit::slSetTagForFrame_t>("slSetTagForFrame", token, &kViewport, tags, count,
                                                    static_cast<void*>(&list));
        if (t != 0) {
            detail::logMsg(2, tagFailure, t);
            return false;
        }
        const kit::Viewport* inputs[1] = {&kViewport};
        const int e = call<kit::slEvaluateFeature_t>("slEvaluateFeature", feature, token,
                                                     static_cast<const kit::Viewport* const*>(inputs), 1u,
                                                     static_cast<void*>(&list));
        if (e != 0) {
            detail::logMsg(2, evaluateFailure, e);
            return false;
        }
        return true;
    }

    kit::DlssOptions options;
    // The preset in use after the native_aa rule in configure; 0 is the kit's default.
    std::int32_t effectivePreset = 0;
    bool rrLast = false;
    // Ray Reconstruction has been set up for the viewport since the last resize, so there is
    // something to free.
    bool rrResources = false;
    bool hdr = false;
};

}  // namespace

namespace detail {

// Tests in order: vendor, interposer file, DLSS libraries, then the kit's own answer. The first
// failure gives the reason, so a missing file is named before the kit is asked. The version is
// filled in once the interposer is found, even if a later test fails.
void dlssAvailability(std::uint64_t adapter, std::uint32_t vendorId, Availability& availability) {
    availability.available = false;
    if (vendorId != streamline::kNvidiaVendor) {
        availability.reason = "DLSS needs an NVIDIA RTX GPU";
        return;
    }
    const auto interposer = dllPath(kStreamlineLibrary);
    if (!fileExists(interposer)) {
        availability.reason = std::string(kStreamlineLibrary) + " is not in the runtime_dlls folder";
        return;
    }
    availability.version = fileVersion(interposer);
    for (const char* name : streamline::kDlssLibraries) {
        if (!fileExists(dllPath(name))) {
            availability.reason = std::string(streamline::kDlssLibraries[2]) + ", " + streamline::kDlssLibraries[1] +
                                  " or " + streamline::kDlssLibraries[0] + " is not in the runtime_dlls folder";
            return;
        }
    }
    // featureSupported writes a reason only on failure, so an old one has to be removed first.
    availability.reason.clear();
    availability.available = featureSupported(streamline::kit::kDlss, adapter, availability.reason);
}

// Makes a configured upscaler, or returns null with the reason in `error`. A vendor id of 0 is
// treated as NVIDIA, which leaves the decision to the file tests and the kit; a null adapter
// pointer is passed on as 0.
std::unique_ptr<Upscaler> createDlss(const CreateParams& params, std::string* error) {
    const std::uint64_t adapter = params.adapter ? *params.adapter : 0;
    Availability a{Technique::dlss, false, "not available", {}};
    dlssAvailability(adapter, params.vendorId ? params.vendorId : streamline::kNvidiaVendor, a);
    if (!a.available) {
        setError(error, a.reason);
        return nullptr;
    }
    if (!g_deviceSet.load()) {
        setError(error, "the device was not created through streamline::createDevice");
        return nullptr;
    }
    auto dlss = std::make_unique<DlssUpscaler>(params.quality, params.preset, (params.flags & flag::hdr) != 0);
    // configure runs before Ray Reconstruction is looked at because it writes the description that
    // is extended below.
    if (!dlss->configure(params.renderWidth, params.renderHeight, params.outputWidth, params.outputHeight, error))
        return nullptr;
    // Missing Ray Reconstruction is logged but is no failure: the upscaler is returned and works
    // with plain DLSS.
    if (params.flags & flag::ray_reconstruction) {
        std::string why;
        dlss->rrAvailable = rayReconstructionAvailable(adapter, &why);
        if (dlss->rrAvailable) dlss->description += ", Ray Reconstruction ready";
        else logMsg(1, "DLSS Ray Reconstruction not available: %s", why.c_str());
    }
    return dlss;
}

}  // namespace detail
}  // namespace qel::upscale
