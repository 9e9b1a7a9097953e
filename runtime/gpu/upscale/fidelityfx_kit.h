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
constexpr std::uint32_t kStateShaderRead = 0xC, kStateUnorderedAccess = 0x2;
// Creation flags of the upscaler.
constexpr std::uint32_t kHdrColour = 0x1, kDepthInverted = 0x8, kDepthInfinite = 0x10, kNonLinearColour = 0x100;
// Dispatch flags.
constexpr std::uint32_t kDispatchNonLinearSrgb = 0x2;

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

using CreateContextFn = std::uint32_t (*)(Context* context, Header* desc, const void* allocator);
using DestroyContextFn = std::uint32_t (*)(Context* context, const void* allocator);
using ConfigureFn = std::uint32_t (*)(Context* context, const Header* desc);
using QueryFn = std::uint32_t (*)(Context* context, Header* desc);
using DispatchFn = std::uint32_t (*)(Context* context, const Header* desc);

}  // extern "C"

}  // namespace qel::upscale::ffx
