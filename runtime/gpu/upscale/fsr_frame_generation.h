// FSR frame generation over the AMD FidelityFX kit, found at run time in
// the runtime_dlls folder. The kit library, once loaded, stays loaded for
// the process and serves the FSR upscaler too.
//
// The device provider uses it in this order: `available` (to choose the
// swap chain kind), `createSwapChain`, `createContext` once the swap chain
// exists, `frame` every frame, `destroyContext` before the swap chain is
// released and `destroySwapChainContext` after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/swap_chain.h"
#include "runtime/gpu/upscale/fidelityfx_kit.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {

namespace detail {
struct FfxApi {
    ffx::CreateContextFn createContext = nullptr;
    ffx::DestroyContextFn destroyContext = nullptr;
    ffx::ConfigureFn configure = nullptr;
    ffx::QueryFn query = nullptr;
    ffx::DispatchFn dispatch = nullptr;
};
// The loaded FidelityFX library's five entry points; null with the reason
// in `*why` when it is absent, untrusted or lacks one of them.
const FfxApi* fidelityFx(std::string* why);
// The kit's version name for a context it made; "?" when it gives none.
const char* ffxVersionName(const FfxApi& api, ffx::Context* context);
}  // namespace detail

namespace fsrfg {

// What the device provider hands over each frame: the scene's depth and
// motion vectors, the picture without the HUD (may be none), the render
// size, the swap chain's size and where the game picture lies in it.
struct Inputs {
    gpu::Resource depth, motion, hudless;
    gpu::ResourceStates hudlessState = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t displayWidth = 0, displayHeight = 0;
    std::uint32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
};

// The kit's library loads and exports its functions.
bool available(std::string* why);

// Replaces `chain`, the window's plain swap chain of `desc`, by the kit's
// frame-generation swap chain, which presents through it. On failure
// `chain` stays the plain one and `*why` says why.
bool createSwapChain(gpu::Device& device, gpu::WindowSurface* window, const gpu::SwapChainDesc& desc,
                     std::unique_ptr<gpu::SwapChain>& chain, std::string* why);

// The frame-generation context for the swap chain made last (a context
// that exists is switched off and destroyed first).
bool createContext(gpu::Device& device, std::uint32_t displayWidth, std::uint32_t displayHeight,
                   std::uint32_t renderWidth, std::uint32_t renderHeight, gpu::Format backBufferFormat,
                   std::string* why);

// One frame's inputs; `generate` false lets the kit present the real
// frames alone. Nothing without a context; failures are logged.
void frame(gpu::CommandList& list, const FrameData& frame, const Inputs& inputs, bool generate);

// Switches the context off and destroys it.
void destroyContext();
// Destroys the swap chain's context, once the swap chain is gone.
void destroySwapChainContext();

// The API's surface format of a texture format.
std::uint32_t surfaceFormat(gpu::Format format);

}  // namespace fsrfg

}  // namespace qel::upscale
