// The NVIDIA Streamline binding: the program's only contact with the kit,
// whose interposer library is loaded at run time from the runtime_dlls
// folder (after the trust check) and whose functions are found by name. It
// starts the kit with the features the settings ask for, answers whether
// DLSS, frame generation, ray reconstruction and Reflex can run (with the
// user's reason when not), keeps the per-frame token, sends the camera
// constants, the Reflex options and latency markers, switches frame
// generation and reads its state, and shuts the kit down. Per-frame calls
// never fail loudly: a failed call logs one level-2 line and goes on.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/upscale/upscaler.h"

namespace qel::upscale {

namespace streamline {
// The kit's libraries in the runtime_dlls folder.
constexpr const char* kDlssLibraries[3] = {"libnvngx_dlss.so", "libsl.dlss.so", "libsl.common.so"};
constexpr const char* kRayReconstructionLibraries[2] = {"libsl.dlss_d.so", "libnvngx_dlssd.so"};
constexpr std::uint32_t kNvidiaVendor = 0x10DE;
// This application's identifier with the kit.
constexpr const char* kProjectId = "c1f08e27-9d4a-4b3e-8f62-05ad7e93b1c6";

struct InitParams {
    bool frameGeneration = false;  // load frame generation, Reflex and PC latency
    bool verboseLog = false;
    std::string projectId = kProjectId;
    std::string engineVersion = "1";
    std::string logDir;  // empty: none
    bool manualHooking = false;
    bool reflex = false;  // load Reflex and PC latency without frame generation
};

struct FrameGenerationParams {
    std::uint32_t displayWidth = 0, displayHeight = 0, renderWidth = 0, renderHeight = 0;
    std::uint32_t colourFormat = 0, depthFormat = 0, motionFormat = 0, hudlessFormat = 0, uiFormat = 0;
    std::uint32_t backBufferCount = 0;
};

struct FrameGenerationState {
    std::uint32_t presented = 0, status = 0, maxGenerated = 0;
};

// A motion state that says the depth state applies to the motion vectors too.
constexpr std::uint32_t kDepthStateApplies = 0xFFFFFFFFu;

// The inputs of one frame that frame generation works from. The hud-less
// colour and the UI may be null; a rectangle of width or height 0 is none.
struct FrameGenerationInputs {
    gpu::Resource depth, motion, hudless, ui;
    std::uint32_t depthState = 0, motionState = 0, hudlessState = 0, uiState = 0;
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t displayWidth = 0, displayHeight = 0;
    std::uint32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
};

struct Support {
    bool dlss = false, frameGeneration = false, reflex = false;
    std::string dlssReason, frameGenerationReason, reflexReason;
    std::uint32_t maxGenerated = 0;
};

// 0 simulation start .. 5 present end.
enum class Marker : std::uint32_t {
    simulation_start = 0,
    simulation_end = 1,
    render_submit_start = 2,
    render_submit_end = 3,
    present_start = 4,
    present_end = 5,
};

bool init(const InitParams& params, std::string* error);
// Completes a manual-hooking start with the device.
bool attachDevice(void* device, std::string* error);
bool active();
// The kit was handed the device (the device-first start attached it).
bool deviceAttached();
// Rises by one each time the kit becomes usable.
int generation();
void setStartPending(bool pending);
bool startPending();
Support support(std::uint64_t adapter);
void beginFrame(std::uint32_t frameIndex);
void marker(Marker m);
void setConstants(const FrameData& frame, std::uint32_t renderWidth, std::uint32_t renderHeight);
bool setReflex(int mode, std::uint32_t frameLimitUs);
bool setFrameGeneration(bool on, const FrameGenerationParams& params);
// Tags the frame's inputs for frame generation while it is on; a rectangle
// that leaves part of the display out is tagged as the back buffer's.
void tagFrameGenerationInputs(gpu::CommandList* list, const FrameGenerationInputs& inputs);
bool frameGenerationState(FrameGenerationState& state);
void shutdown();
// The user's text for a kit result code.
std::string resultText(int result);
}  // namespace streamline

bool rayReconstructionAvailable(std::uint64_t adapter, std::string* why);

namespace detail {
void dlssAvailability(std::uint64_t adapter, std::uint32_t vendorId, Availability& availability);
}  // namespace detail

}  // namespace qel::upscale
