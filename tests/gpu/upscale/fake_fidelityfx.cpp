// A stand-in for the AMD FidelityFX kit library, built by the tests as a
// shared library with the kit's five entry points. It records each call as
// a line, keeps the last creation and dispatch records, answers the render
// size query with two thirds of the display (the display itself for native
// AA), names its version "3.1.4", says one message through the creation's
// callback, and fails a call when the test asks it to.
//
// Its frame-generation swap chain presents through the plain one it
// replaces: while frame generation is enabled every present first asks
// the program's callback for one generated frame and shows it, then shows
// the real frame, so a window shows two presents per frame. When its swap
// chain's context goes it says on standard error how many frames it
// presented and generated.
#include <cstdio>
#include <string>

#include "runtime/gpu/upscale/fidelityfx_kit.h"

namespace ffx = qel::upscale::ffx;

namespace {

std::string g_calls;
ffx::CreateUpscaleDesc g_create{};
ffx::DispatchUpscaleDesc g_dispatch{};
void* g_backend_device = nullptr;
std::uint32_t g_fail_create = 0, g_fail_query = 0, g_fail_dispatch = 0;
int g_contexts = 0;
int g_context_storage = 0;

// Frame generation.
ffx::CreateSwapChainDesc g_swap_create{};
ffx::SwapChainDescription g_swap_desc{};
ffx::PresentTarget g_plain{};
ffx::FrameGenSwapChain g_fg_swap{};
ffx::CreateFrameGenerationDesc g_fg_create{};
ffx::ConfigureFrameGenerationDesc g_configured{};
ffx::PrepareFrameGenerationDesc g_prepared{};
ffx::CameraInfoDesc g_camera{};
std::uint32_t g_fail_swap = 0, g_fail_fg = 0, g_fail_configure = 0, g_fail_prepare = 0;
int g_generated = 0, g_generated_with_reset = 0, g_presents = 0;
int g_swap_storage = 0;
int g_total_presents = 0, g_total_generated = 0;

void line(const std::string& text) { g_calls += text + "\n"; }

std::uint32_t present_frame(void*, std::uint32_t texture, std::uint32_t interval, std::uint8_t tearing,
                            std::uint32_t timeout) {
    ++g_presents, ++g_total_presents;
    if (g_configured.enabled && g_configured.frameGenerationCallback) {
        ffx::DispatchFrameGenerationDesc d;
        d.presentColour = {texture, ffx::kStateShaderRead};
        d.frameId = g_configured.frameId;
        for (int i = 0; i < 4; ++i) d.rect[i] = g_configured.rect[i];
        if (g_configured.frameGenerationCallback(&d, g_configured.frameGenerationCallbackUser) == 0) {
            ++g_generated, ++g_total_generated;
            if (d.reset) ++g_generated_with_reset;
            g_plain.present(g_plain.self, texture, interval, tearing, timeout);
        }
    }
    return g_plain.present(g_plain.self, texture, interval, tearing, timeout);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t ffxCreateContext(ffx::Context* context, ffx::Header* desc,
                                                                       const void*) {
    line("ffxCreateContext " + std::to_string(desc->type));
    if (desc->type == ffx::kCreateUpscale) {
        g_create = *reinterpret_cast<ffx::CreateUpscaleDesc*>(desc);
        for (ffx::Header* h = desc->next; h; h = h->next)
            if (h->type == ffx::kBackendDevice) g_backend_device = reinterpret_cast<ffx::BackendDesc*>(h)->device;
        if (g_create.message) g_create.message(0, L"context made");
    }
    if (desc->type == ffx::kCreateSwapChain) {
        g_swap_create = *reinterpret_cast<ffx::CreateSwapChainDesc*>(desc);
        g_swap_desc = g_swap_create.desc;
        if (g_fail_swap) return g_fail_swap;
        g_plain = *g_swap_create.factory;
        g_fg_swap.self = &g_fg_swap;
        g_fg_swap.present = &present_frame;
        *g_swap_create.swapChain = &g_fg_swap;
    }
    if (desc->type == ffx::kCreateFrameGeneration) {
        g_fg_create = *reinterpret_cast<ffx::CreateFrameGenerationDesc*>(desc);
        for (ffx::Header* h = desc->next; h; h = h->next)
            if (h->type == ffx::kBackendDevice) g_backend_device = reinterpret_cast<ffx::BackendDesc*>(h)->device;
        if (g_fail_fg) return g_fail_fg;
        g_configured = {};
    }
    if (g_fail_create) return g_fail_create;
    *context = desc->type == ffx::kCreateSwapChain ? static_cast<void*>(&g_swap_storage) : &g_context_storage;
    ++g_contexts;
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxDestroyContext(ffx::Context* context, const void*) {
    line("ffxDestroyContext");
    // The swap chain's context goes last: what it showed, for a whole run.
    if (*context == &g_swap_storage)
        std::fprintf(stderr, "fake FidelityFX swap chain: %d presents, %d generated frames\n", g_total_presents,
                     g_total_generated);
    if (*context) --g_contexts;
    *context = nullptr;
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxConfigure(ffx::Context*, const ffx::Header* desc) {
    if (desc->type == ffx::kConfigureFrameGeneration) {
        g_configured = *reinterpret_cast<const ffx::ConfigureFrameGenerationDesc*>(desc);
        line("ffxConfigure " + std::to_string(desc->type) + " enabled=" + std::to_string(g_configured.enabled) +
             " frame=" + std::to_string(g_configured.frameId) + " swap=" + (g_configured.swapChain ? "yes" : "none"));
        return g_fail_configure;
    }
    line("ffxConfigure " + std::to_string(desc->type));
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxQuery(ffx::Context* context, ffx::Header* desc) {
    line("ffxQuery " + std::to_string(desc->type) + (context ? " context" : " none"));
    if (desc->type == ffx::kQueryRenderSize) {
        if (g_fail_query) return g_fail_query;
        auto* q = reinterpret_cast<ffx::QueryRenderSizeDesc*>(desc);
        *q->renderWidth = q->qualityMode == 0 ? q->displayWidth : q->displayWidth * 2 / 3;
        *q->renderHeight = q->qualityMode == 0 ? q->displayHeight : q->displayHeight * 2 / 3;
    } else if (desc->type == ffx::kQueryVersion) {
        auto* v = reinterpret_cast<ffx::QueryVersionDesc*>(desc);
        *v->versionId = 0x30104;
        *v->versionName = "3.1.4";
    }
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxDispatch(ffx::Context*, const ffx::Header* desc) {
    line("ffxDispatch " + std::to_string(desc->type));
    if (desc->type == ffx::kDispatchUpscale) g_dispatch = *reinterpret_cast<const ffx::DispatchUpscaleDesc*>(desc);
    if (desc->type == ffx::kPrepareFrameGeneration) {
        g_prepared = *reinterpret_cast<const ffx::PrepareFrameGenerationDesc*>(desc);
        for (const ffx::Header* h = desc->next; h; h = h->next)
            if (h->type == ffx::kCameraInfo) g_camera = *reinterpret_cast<const ffx::CameraInfoDesc*>(h);
        return g_fail_prepare;
    }
    if (desc->type == ffx::kDispatchFrameGeneration) return 0;
    return g_fail_dispatch;
}

// The test's window into the fake.
__attribute__((visibility("default"))) const char* fake_ffx_calls() { return g_calls.c_str(); }
__attribute__((visibility("default"))) void fake_ffx_clear() {
    g_calls.clear();
    g_presents = g_generated = g_generated_with_reset = 0;
}
__attribute__((visibility("default"))) const ffx::CreateUpscaleDesc* fake_ffx_create() { return &g_create; }
__attribute__((visibility("default"))) const ffx::DispatchUpscaleDesc* fake_ffx_dispatch() { return &g_dispatch; }
__attribute__((visibility("default"))) void* fake_ffx_device() { return g_backend_device; }
__attribute__((visibility("default"))) int fake_ffx_contexts() { return g_contexts; }
__attribute__((visibility("default"))) void fake_ffx_fail(std::uint32_t create, std::uint32_t query,
                                                          std::uint32_t dispatch) {
    g_fail_create = create, g_fail_query = query, g_fail_dispatch = dispatch;
}
// Failures of the frame-generation calls: the swap chain's and the
// context's creation, the configure and the preparation.
__attribute__((visibility("default"))) void fake_ffx_fail_frame_generation(std::uint32_t swap, std::uint32_t context,
                                                                           std::uint32_t configure,
                                                                           std::uint32_t prepare) {
    g_fail_swap = swap, g_fail_fg = context, g_fail_configure = configure, g_fail_prepare = prepare;
}
__attribute__((visibility("default"))) const ffx::CreateSwapChainDesc* fake_ffx_swap_create() { return &g_swap_create; }
__attribute__((visibility("default"))) const ffx::SwapChainDescription* fake_ffx_swap_desc() { return &g_swap_desc; }
__attribute__((visibility("default"))) const ffx::CreateFrameGenerationDesc* fake_ffx_fg_create() { return &g_fg_create; }
__attribute__((visibility("default"))) const ffx::ConfigureFrameGenerationDesc* fake_ffx_configured() {
    return &g_configured;
}
__attribute__((visibility("default"))) const ffx::PrepareFrameGenerationDesc* fake_ffx_prepared() { return &g_prepared; }
__attribute__((visibility("default"))) const ffx::CameraInfoDesc* fake_ffx_camera() { return &g_camera; }
// Presents through the kit's swap chain, frames it generated, and of those
// the ones that restarted their history.
__attribute__((visibility("default"))) void fake_ffx_presents(int* presents, int* generated, int* with_reset) {
    *presents = g_presents, *generated = g_generated, *with_reset = g_generated_with_reset;
}

}  // extern "C"
