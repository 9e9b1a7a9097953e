// The records and entry points of the NVIDIA Streamline kit as this
// program binds them: every function is found by name in the kit's
// interposer library at run time; nothing links against it.
#pragma once

#include <cstdint>

namespace qel::upscale::streamline::kit {

// Feature identifiers.
constexpr std::uint32_t kDlss = 0, kReflex = 3, kPcLatency = 4, kFrameGeneration = 1000, kRayReconstruction = 1001;
// The result of a call that could not be made (no library or no export).
constexpr int kNotInitialised = 21;
// Version 2.14.16 with the kit's magic in the low 16 bits.
constexpr std::uint64_t kSdkVersion = 0x0002000E0010FEDCull;
// The kit's markers of a value it should not read.
constexpr float kInvalidFloat = 3.4028235e38f;
constexpr std::uint8_t kInvalidBool = 2;

// Frame tags: the kinds of buffer, how long a tagged resource stays valid,
// and the kind of resource.
constexpr std::uint32_t kBufferDepth = 0, kBufferMotion = 1, kBufferHudless = 2, kBufferColour = 3, kBufferOutput = 4,
                        kBufferDiffuseAlbedo = 7, kBufferSpecularAlbedo = 8, kBufferNormalRoughness = 14,
                        kBufferUi = 23, kBufferBackbuffer = 53;
// DLSS modes.
constexpr std::uint32_t kDlssOff = 0, kDlssMaxPerformance = 1, kDlssBalanced = 2, kDlssMaxQuality = 3,
                        kDlssUltraPerformance = 4, kDlssDlaa = 6;
constexpr std::uint32_t kOnlyValidNow = 0, kValidUntilPresent = 1;
constexpr std::uint32_t kTexture2d = 1;

extern "C" {

using LogFn = void (*)(std::uint32_t type, const char* message);

struct Preferences {
    std::uint32_t showConsole = 0;
    std::uint32_t logLevel = 1;
    const char* const* pluginPaths = nullptr;
    std::uint32_t numPluginPaths = 0;
    const char* logPath = nullptr;
    LogFn logCallback = nullptr;
    std::uint64_t flags = 0;
    const std::uint32_t* features = nullptr;
    std::uint32_t numFeatures = 0;
    std::uint32_t applicationId = 0;
    std::uint32_t engineType = 0;
    const char* engineVersion = nullptr;
    const char* projectId = nullptr;
    std::uint32_t renderApi = 0;
};

struct FrameToken;

struct Viewport {
    std::uint32_t id = 0;
};

struct AdapterInfo {
    const std::uint8_t* deviceLuid = nullptr;
    std::uint32_t deviceLuidBytes = 0;
};

// Matrices row-major for row vectors (the transpose of ours).
struct Constants {
    float cameraViewToClip[16];
    float clipToCameraView[16];
    float clipToLensClip[16];
    float clipToPrevClip[16];
    float prevClipToClip[16];
    float jitterOffset[2];
    float mvecScale[2];
    float cameraPinholeOffset[2];
    float cameraPos[3];
    float cameraUp[3];
    float cameraRight[3];
    float cameraFwd[3];
    float cameraNear;
    float cameraFar;
    float cameraFov;
    float cameraAspectRatio;
    float motionVectorsInvalidValue;
    std::uint8_t depthInverted;
    std::uint8_t cameraMotionIncluded;
    std::uint8_t motionVectors3D;
    std::uint8_t reset;
    std::uint8_t orthographicProjection;
    std::uint8_t motionVectorsDilated;
    std::uint8_t motionVectorsJittered;
    float minRelativeLinearDepthObjectSeparation;
};

// A resource as the kit is handed it: this program's texture handle and
// the state it is in.
struct Resource {
    std::uint32_t type = kTexture2d;
    std::uint32_t handle = 0;
    std::uint32_t state = 0;
};

// Top, left, width, height.
struct Extent {
    std::uint32_t top = 0, left = 0, width = 0, height = 0;
};

struct ResourceTag {
    const Resource* resource = nullptr;  // null: the tag only marks an area
    std::uint32_t type = 0;
    std::uint32_t lifecycle = 0;
    Extent extent;
};

struct ReflexOptions {
    std::uint32_t mode = 0;  // 0 off, 1 low latency, 2 low latency with boost
    std::uint32_t frameLimitUs = 0;
    std::uint8_t useMarkersToOptimize = 0;
    std::uint16_t virtualKey = 0;
    std::uint32_t idThread = 0;
};

struct FrameGenerationOptions {
    std::uint32_t mode = 0;  // 0 off, 1 on
    std::uint32_t numFramesToGenerate = 1;
    std::uint32_t flags = 0;
    std::uint32_t dynamicResWidth = 0, dynamicResHeight = 0;
    std::uint32_t numBackBuffers = 0;
    std::uint32_t mvecDepthWidth = 0, mvecDepthHeight = 0;
    std::uint32_t colorWidth = 0, colorHeight = 0;
    std::uint32_t colorBufferFormat = 0, mvecBufferFormat = 0, depthBufferFormat = 0;
    std::uint32_t hudLessBufferFormat = 0, uiBufferFormat = 0;
    void* onErrorCallback = nullptr;
    std::uint8_t useReflexMatrices = kInvalidBool;
    std::uint32_t queueParallelismMode = 0;
    std::uint8_t enableUserInterfaceRecomposition = 0;
};

struct FrameGenerationState {
    std::uint64_t estimatedVramBytes = 0;
    std::uint32_t status = 0;
    std::uint32_t minWidthOrHeight = 0;
    std::uint32_t numFramesActuallyPresented = 0;
    std::uint32_t numFramesToGenerateMax = 0;
};

// DLSS's options; a preset 0 is the model's default, 1 to 13 the letters A to M.
struct DlssOptions {
    std::uint32_t mode = kDlssOff;
    std::uint32_t outputWidth = 0xFFFFFFFFu, outputHeight = 0xFFFFFFFFu;
    float sharpness = 0.0f;
    float preExposure = 1.0f;
    float exposureScale = 1.0f;
    std::uint8_t colourBuffersHdr = 1;
    std::uint8_t indicatorInvertAxisX = 0, indicatorInvertAxisY = 0;
    std::uint32_t dlaaPreset = 0, qualityPreset = 0, balancedPreset = 0, performancePreset = 0,
                  ultraPerformancePreset = 0, ultraQualityPreset = 0;
    std::uint8_t useAutoExposure = 0;
    std::uint8_t alphaUpscaling = 0;
};

struct DlssOptimalSettings {
    std::uint32_t renderWidth = 0, renderHeight = 0;
    float sharpness = 0.0f;
    std::uint32_t renderWidthMin = 0, renderHeightMin = 0, renderWidthMax = 0, renderHeightMax = 0;
};

// Ray reconstruction's options; matrices row-major for row vectors.
struct DlssdOptions {
    std::uint32_t mode = kDlssOff;
    std::uint32_t outputWidth = 0xFFFFFFFFu, outputHeight = 0xFFFFFFFFu;
    float sharpness = 0.0f;
    float preExposure = 1.0f;
    float exposureScale = 1.0f;
    std::uint8_t colourBuffersHdr = kInvalidBool;
    std::uint8_t indicatorInvertAxisX = 0, indicatorInvertAxisY = 0;
    std::uint32_t normalRoughnessMode = 0;  // 1: packed in one texture
    float worldToCameraView[16];
    float cameraViewToWorld[16];
    std::uint8_t alphaUpscaling = 0;
    std::uint32_t dlaaPreset = 0, qualityPreset = 0, balancedPreset = 0, performancePreset = 0,
                  ultraPerformancePreset = 0, ultraQualityPreset = 0;
    float cameraFar = kInvalidFloat;
};

struct Version {
    std::uint32_t major = 0, minor = 0, build = 0;
};

struct FeatureVersion {
    Version kit;    // Streamline's own
    Version model;  // the NVIDIA library's
};

using slInit_t = int (*)(const Preferences*, std::uint64_t sdkVersion);
using slShutdown_t = int (*)();
// The device the kit hooks after a manual-hooking start (this program's device object).
using slSetD3DDevice_t = int (*)(void* device);
using slIsFeatureSupported_t = int (*)(std::uint32_t feature, const AdapterInfo*);
using slSetConstants_t = int (*)(const Constants*, const FrameToken*, const Viewport*);
// `list` is this program's command list the tagged resources are used on.
using slSetTagForFrame_t = int (*)(const FrameToken*, const Viewport*, const ResourceTag* tags, std::uint32_t count,
                                   void* list);
using slGetNewFrameToken_t = int (*)(FrameToken** token, const std::uint32_t* frameIndex);
using slGetFeatureFunction_t = int (*)(std::uint32_t feature, const char* name, void** function);
using slReflexSleep_t = int (*)(const FrameToken*);
using slReflexSetOptions_t = int (*)(const ReflexOptions*);
using slPCLSetMarker_t = int (*)(std::uint32_t marker, const FrameToken*);
using slDLSSGSetOptions_t = int (*)(const Viewport*, const FrameGenerationOptions*);
using slDLSSGGetState_t = int (*)(const Viewport*, FrameGenerationState*, const void* options);
using slDLSSGetOptimalSettings_t = int (*)(const DlssOptions*, DlssOptimalSettings*);
using slDLSSSetOptions_t = int (*)(const Viewport*, const DlssOptions*);
using slDLSSDSetOptions_t = int (*)(const Viewport*, const DlssdOptions*);
using slGetFeatureVersion_t = int (*)(std::uint32_t feature, FeatureVersion*);
using slEvaluateFeature_t = int (*)(std::uint32_t feature, const FrameToken*, const Viewport* const* inputs,
                                    std::uint32_t count, void* list);
using slFreeResources_t = int (*)(std::uint32_t feature, const Viewport*);

}  // extern "C"

}  // namespace qel::upscale::streamline::kit
