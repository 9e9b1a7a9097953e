// The Intel XeSS super-resolution API as this program calls it: a context
// made on the device, initialised for an output size and a quality
// setting, and one execute per frame. As with the other kits' records, the
// device is this program's device, the command list this program's command
// list, and textures are this program's texture handles.
#pragma once

#include <cstdint>

namespace qel::upscale::xess {

// The library's quality settings.
constexpr std::uint32_t kUltraPerformance = 100, kPerformance = 101, kBalanced = 102, kQuality = 103,
                        kUltraQuality = 104, kAntiAliasing = 106;
// Initialisation flags: the depth is inverted (1 near, 0 far); the colour
// input is of low dynamic range.
constexpr std::uint32_t kInitInvertedDepth = 0x2, kInitLdrInputColour = 0x40;
// What xessIsOptimalDriver answers for a driver older than the kit wants.
constexpr std::int32_t kDriverOutOfDate = 2;

extern "C" {

using Context = void*;
// 0 success; anything else a failure the library numbers.
using Result = std::int32_t;

struct Version {
    std::uint16_t major = 0, minor = 0, patch = 0, reserved = 0;
};

struct Size {
    std::uint32_t x = 0, y = 0;
};

struct InitParams {
    Size outputResolution;
    std::uint32_t qualitySetting = 0;
    std::uint32_t initFlags = 0;
    std::uint32_t creationNodeMask = 0, visibleNodeMask = 0;
    void* tempBufferHeap = nullptr;
    std::uint64_t bufferHeapOffset = 0;
    void* tempTextureHeap = nullptr;
    std::uint64_t textureHeapOffset = 0;
    void* pipelineLibrary = nullptr;
};

struct ExecuteParams {
    std::uint32_t colourTexture = 0, velocityTexture = 0, depthTexture = 0;  // 0: none
    std::uint32_t exposureScaleTexture = 0, responsivePixelMaskTexture = 0;
    std::uint32_t outputTexture = 0;
    float jitterOffsetX = 0, jitterOffsetY = 0;
    float exposureScale = 1;
    std::uint32_t resetHistory = 0;
    std::uint32_t inputWidth = 0, inputHeight = 0;
    Size inputColourBase, inputMotionVectorBase, inputDepthBase, inputResponsiveMaskBase, reserved0, outputColourBase;
    void* descriptorHeap = nullptr;
    std::uint32_t descriptorHeapOffset = 0;
};

using LoggingCallback = void (*)(const char* message, std::int32_t level);

using GetVersionFn = Result (*)(Version* version);
using CreateContextFn = Result (*)(void* device, Context* context);
using SetLoggingCallbackFn = Result (*)(Context context, std::int32_t level, LoggingCallback callback);
using IsOptimalDriverFn = Result (*)(Context context);
using InitFn = Result (*)(Context context, const InitParams* params);
using GetOptimalInputResolutionFn = Result (*)(Context context, const Size* output, std::uint32_t quality,
                                               Size* optimal, Size* minimum, Size* maximum);
using ExecuteFn = Result (*)(Context context, void* commandList, const ExecuteParams* params);
using DestroyContextFn = Result (*)(Context context);

}  // extern "C"

}  // namespace qel::upscale::xess
