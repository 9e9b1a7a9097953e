// The AMD FidelityFX API as this program calls it: chained descriptor
// records, each starting with its type and the next record, handed to the
// kit's five entry points. Resources are this program's texture handles
// with the API's state numbers; the back end's device is this program's
// device.
#pragma once

#include <cstdint>

namespace qel::upscale::ffx {

constexpr std::uint64_t kBackendDevice = 0x2, kQueryVersion = 0x6, kCreateUpscale = 0x10000,
                        kDispatchUpscale = 0x10001, kQueryRenderSize = 0x10003;
constexpr std::uint64_t kCreateFrameGeneration = 0x20001, kConfigureFrameGeneration = 0x20002,
                        kDispatchFrameGeneration = 0x20003, kPrepareFrameGeneration = 0x20004,
                        kCameraInfo = 0x2000A, kCreateSwapChain = 0x30006;
constexpr std::uint32_t kStateShaderRead = 0xC, kStateUnorderedAccess = 0x2;
// Creation flags of the upscaler.
constexpr std::uint32_t kHdrColour = 0x1, kDepthInverted = 0x8, kDepthInfinite = 0x10, kNonLinearColour = 0x100;
// Dispatch flags.
constexpr std::uint32_t kDispatchNonLinearSrgb = 0x2;
// Creation flags of frame generation.
constexpr std::uint32_t kFrameGenDepthInverted = 0x8, kFrameGenDepthInfinite = 0x10;
// The API's surface formats this program hands over.
constexpr std::uint32_t kSurfaceUnknown = 0, kSurfaceR8G8B8A8 = 1, kSurfaceB8G8R8A8 = 2, kSurfaceR10G10B10A2 = 3,
                        kSurfaceR16G16B16A16Float = 4;

extern "C" {

struct Header {
    std::uint64_t type = 0;
    Header* next = nullptr;
};

using Context = void*;
using MessageFn = void (*)(std::uint32_t type, const wchar_t* message);

struct BackendDesc {
    Header header{kBackendDevice, nullptr};
    void* device = nullptr;
};

struct CreateUpscaleDesc {
    Header header{kCreateUpscale, nullptr};
    std::uint32_t flags = 0;
    std::uint32_t maxRenderWidth = 0, maxRenderHeight = 0;
    std::uint32_t maxUpscaleWidth = 0, maxUpscaleHeight = 0;
    MessageFn message = nullptr;
};

struct QueryRenderSizeDesc {
    Header header{kQueryRenderSize, nullptr};
    std::uint32_t displayWidth = 0, displayHeight = 0;
    std::uint32_t qualityMode = 0;
    std::uint32_t* renderWidth = nullptr;
    std::uint32_t* renderHeight = nullptr;
};

struct QueryVersionDesc {
    Header header{kQueryVersion, nullptr};
    std::uint64_t* versionId = nullptr;
    const char** versionName = nullptr;
};

struct Resource {
    std::uint32_t handle = 0;  // 0: none
    std::uint32_t state = 0;
};

struct DispatchUpscaleDesc {
    Header header{kDispatchUpscale, nullptr};
    void* commandList = nullptr;
    Resource colour, depth, motion, exposure, reactive, transparencyAndComposition, output;
    float jitterOffset[2] = {0, 0};
    float motionVectorScale[2] = {1, 1};
    std::uint32_t renderWidth = 0, renderHeight = 0, upscaleWidth = 0, upscaleHeight = 0;
    std::uint8_t enableSharpening = 0;
    float sharpness = 0;
    float frameTimeDelta = 0;
    float preExposure = 1;
    std::uint8_t reset = 0;
    float cameraNear = 0, cameraFar = 0, cameraFovAngleVertical = 0, viewSpaceToMetersFactor = 1;
    std::uint32_t flags = 0;
};

// A present of the window's swap chain: the texture shown, the interval
// (0: no wait for the vertical blank), tearing allowed, the bound of each
// wait. Returns 0 when shown, 1 when shown on images that no longer match
// the window, 2 when not shown (the window's images were out of date).
using PresentFn = std::uint32_t (*)(void* self, std::uint32_t texture, std::uint32_t syncInterval,
                                    std::uint8_t allowTearing, std::uint32_t timeoutMs);

// The plain swap chain the kit's frame-generation swap chain replaces and
// presents through: this program's window swap chain.
struct PresentTarget {
    void* self = nullptr;
    PresentFn present = nullptr;
};

// The kit's frame-generation swap chain: each present shows the frames it
// generated since the last one, then the real frame. It lives as long as
// the context that made it.
struct FrameGenSwapChain {
    void* self = nullptr;
    PresentFn present = nullptr;
};

struct SwapChainDescription {
    std::uint32_t width = 0, height = 0;
    std::uint32_t format = 0;  // the API's surface format
    std::uint32_t bufferCount = 0;
    std::uint8_t allowTearing = 0;
};

struct CreateSwapChainDesc {
    Header header{kCreateSwapChain, nullptr};
    FrameGenSwapChain** swapChain = nullptr;  // where the kit puts its swap chain
    void* window = nullptr;
    SwapChainDescription desc;
    const void* fullscreenDesc = nullptr;
    PresentTarget* factory = nullptr;  // the plain swap chain it replaces
    void* queue = nullptr;             // the device whose queue presents
};

struct CreateFrameGenerationDesc {
    Header header{kCreateFrameGeneration, nullptr};
    std::uint32_t flags = 0;
    std::uint32_t displayWidth = 0, displayHeight = 0;
    std::uint32_t maxRenderWidth = 0, maxRenderHeight = 0;
    std::uint32_t backBufferFormat = 0;  // the API's surface format
};

// What the kit hands the frame-generation callback for each frame it
// generates; the callback dispatches it on the context.
struct DispatchFrameGenerationDesc {
    Header header{kDispatchFrameGeneration, nullptr};
    void* commandList = nullptr;
    Resource presentColour;
    Resource output;
    std::uint32_t generatedFrames = 1;
    std::uint8_t reset = 0;
    std::uint32_t rect[4] = {0, 0, 0, 0};
    std::uint64_t frameId = 0;
};
using FrameGenerationFn = std::uint32_t (*)(DispatchFrameGenerationDesc* desc, void* user);

struct ConfigureFrameGenerationDesc {
    Header header{kConfigureFrameGeneration, nullptr};
    FrameGenSwapChain* swapChain = nullptr;
    void* presentCallback = nullptr;
    void* presentCallbackUser = nullptr;
    FrameGenerationFn frameGenerationCallback = nullptr;
    void* frameGenerationCallbackUser = nullptr;
    std::uint8_t enabled = 0;
    std::uint8_t allowAsyncWorkloads = 0;
    Resource hudless;
    std::uint32_t flags = 0;
    std::uint8_t onlyPresentGenerated = 0;
    std::uint32_t rect[4] = {0, 0, 0, 0};  // x, y, width, height of the generated area
    std::uint64_t frameId = 0;
};

struct CameraInfoDesc {
    Header header{kCameraInfo, nullptr};
    float position[3] = {}, up[3] = {}, right[3] = {}, forward[3] = {};
};

struct PrepareFrameGenerationDesc {
    Header header{kPrepareFrameGeneration, nullptr};
    std::uint64_t frameId = 0;
    std::uint32_t flags = 0;
    void* commandList = nullptr;
    std::uint32_t renderWidth = 0, renderHeight = 0;
    float jitterOffset[2] = {0, 0};
    float motionVectorScale[2] = {1, 1};
    float frameTimeDelta = 0;
    float cameraNear = 0, cameraFar = 0, cameraFovAngleVertical = 0, viewSpaceToMetersFactor = 1;
    Resource depth, motion;
};

using CreateContextFn = std::uint32_t (*)(Context* context, Header* desc, const void* allocator);
using DestroyContextFn = std::uint32_t (*)(Context* context, const void* allocator);
using ConfigureFn = std::uint32_t (*)(Context* context, const Header* desc);
using QueryFn = std::uint32_t (*)(Context* context, Header* desc);
using DispatchFn = std::uint32_t (*)(Context* context, const Header* desc);

}  // extern "C"

}  // namespace qel::upscale::ffx
