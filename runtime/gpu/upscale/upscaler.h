// The contract of every upscaler: techniques and qualities with their
// names, the records that carry creation parameters, the frame's textures
// and its camera constants, the abstract Upscaler with its factory, the
// availability list the menu shows, and the render-size, jitter and mip-bias
// helpers. Nothing here throws: factories return null and operations false,
// with one plain sentence in the caller's error string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::upscale {

enum class Technique : std::int32_t { none = 0, dlss = 1, fsr = 2, xess = 3 };
enum class Quality : std::int32_t {
    native_aa = 0,
    ultra_quality = 1,
    quality = 2,
    balanced = 3,
    performance = 4,
    ultra_performance = 5,
};

// "none", "DLSS", "FSR", "XeSS"; any other value is "none".
const char* techniqueName(Technique technique);
// "native AA" ... "ultra performance"; every value above 4 is "ultra performance".
const char* qualityName(Quality quality);

namespace flag {
constexpr std::uint32_t hdr = 1;                   // the colour input holds HDR values
constexpr std::uint32_t ray_reconstruction = 2;    // read by DLSS only
}  // namespace flag

struct CreateParams {
    gpu::Device* device = nullptr;  // owns everything the upscaler makes; its queue runs the work
    // Adapter identity (the device's LUID where it has one); null counts as 0.
    const std::uint64_t* adapter = nullptr;
    std::uint32_t vendorId = 0;  // PCI vendor id of the adapter
    Technique technique = Technique::none;
    Quality quality = Quality::native_aa;
    std::uint32_t renderWidth = 0, renderHeight = 0;  // 0: the upscaler chooses
    std::uint32_t outputWidth = 0, outputHeight = 0;  // required
    std::uint32_t flags = 0;
    std::int32_t preset = 0;  // DLSS model preset: 0 default, 10..13 = J..M
};

struct Resources {
    gpu::Resource colour;
    gpu::Resource depth;
    gpu::Resource motion;        // in render pixels
    gpu::Resource reactiveMask;  // may be null
    gpu::Resource output;        // at output size, written by the upscaler
    gpu::ResourceStates inputState = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    gpu::ResourceStates outputState = gpu::state::unordered_access;
    gpu::Resource normalRoughness;
    gpu::Resource diffuseAlbedo;
    gpu::Resource specularAlbedo;
    gpu::ResourceStates normalRoughnessState = gpu::state::unordered_access;
    gpu::ResourceStates diffuseAlbedoState = gpu::state::render_target;
    gpu::ResourceStates specularAlbedoState = gpu::state::unordered_access;
};

// Matrices are row-major 4 x 4 for column vectors.
struct FrameData {
    std::uint32_t frameIndex = 0;
    float jitter[2] = {0, 0};
    float viewToClip[16] = {};
    float clipToPrevClip[16] = {};
    float cameraPosition[3] = {};
    float cameraRight[3] = {};
    float cameraUp[3] = {};
    float cameraForward[3] = {};
    float nearPlane = 1.0f;
    float verticalFov = 1.0f;
    float aspect = 1.0f;
    float frameTimeMs = 16.6f;
    float exposureScale = 1.0f;
    float sharpness = 0.0f;  // 0 or less: no sharpening
    bool reset = false;
    float worldToView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Availability {
    Technique technique = Technique::none;
    bool available = false;
    std::string reason;   // empty when it can run
    std::string version;  // "%u.%u.%u.%u", empty when unknown
};

struct InputPolicy {
    float sharpness = 0.0f;
};

class Upscaler {
public:
    virtual ~Upscaler() = default;
    // Records the upscale of one frame into `list`; false: nothing recorded.
    virtual bool evaluate(gpu::CommandList& list, const Resources& resources, const FrameData& frame) = 0;
    // New sizes (render 0: the upscaler chooses); false: it can no longer run.
    virtual bool resize(std::uint32_t renderWidth, std::uint32_t renderHeight, std::uint32_t outputWidth,
                        std::uint32_t outputHeight) = 0;
    virtual bool rayReconstructionLast() const { return false; }

    // Null on failure with the reason in `*error`; never falls back by itself.
    static std::unique_ptr<Upscaler> create(const CreateParams& params, std::string* error);

    Technique technique = Technique::none;
    Quality quality = Quality::native_aa;
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    std::string description;
};

void recommendedRenderSize(Technique technique, Quality quality, std::uint32_t outputWidth,
                           std::uint32_t outputHeight, std::uint32_t& renderWidth, std::uint32_t& renderHeight);
std::int32_t jitterPhaseCount(std::uint32_t renderWidth, std::uint32_t outputWidth);
float recommendedMipBias(std::uint32_t renderWidth, std::uint32_t outputWidth);
InputPolicy inputPolicy(Technique technique, Quality quality);
// Four entries, none first; the vendor libraries are checked, not loaded.
std::vector<Availability> enumerate(std::uint64_t adapter, std::uint32_t vendorId);

namespace detail {
void transpose4(const float in[16], float out[16]);
// Gauss-Jordan with partial pivoting in double precision; false when a
// pivot falls below 1e-30 (the output is then unspecified).
bool inverse4(const float in[16], float out[16]);
// The factories Upscaler::create dispatches to.
std::unique_ptr<Upscaler> createNull(const CreateParams& params, std::string* error);
std::unique_ptr<Upscaler> createDlss(const CreateParams& params, std::string* error);
std::unique_ptr<Upscaler> createFsr(const CreateParams& params, std::string* error);
std::unique_ptr<Upscaler> createXess(const CreateParams& params, std::string* error);
}  // namespace detail

}  // namespace qel::upscale
