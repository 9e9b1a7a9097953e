// A stand-in for the AMD FidelityFX kit library, built by the tests as a
// shared library with the kit's five entry points. It records each call as
// a line, keeps the last creation and dispatch records, answers the render
// size query with two thirds of the display (the display itself for native
// AA), names its version "3.1.4", says one message through the creation's
// callback, and fails a call when the test asks it to.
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

void line(const std::string& text) { g_calls += text + "\n"; }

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
    if (g_fail_create) return g_fail_create;
    *context = &g_context_storage;
    ++g_contexts;
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxDestroyContext(ffx::Context* context, const void*) {
    line("ffxDestroyContext");
    if (*context) --g_contexts;
    *context = nullptr;
    return 0;
}

__attribute__((visibility("default"))) std::uint32_t ffxConfigure(ffx::Context*, const ffx::Header* desc) {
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
    return g_fail_dispatch;
}

// The test's window into the fake.
__attribute__((visibility("default"))) const char* fake_ffx_calls() { return g_calls.c_str(); }
__attribute__((visibility("default"))) void fake_ffx_clear() { g_calls.clear(); }
__attribute__((visibility("default"))) const ffx::CreateUpscaleDesc* fake_ffx_create() { return &g_create; }
__attribute__((visibility("default"))) const ffx::DispatchUpscaleDesc* fake_ffx_dispatch() { return &g_dispatch; }
__attribute__((visibility("default"))) void* fake_ffx_device() { return g_backend_device; }
__attribute__((visibility("default"))) int fake_ffx_contexts() { return g_contexts; }
__attribute__((visibility("default"))) void fake_ffx_fail(std::uint32_t create, std::uint32_t query,
                                                          std::uint32_t dispatch) {
    g_fail_create = create, g_fail_query = query, g_fail_dispatch = dispatch;
}

}  // extern "C"
