// A stand-in for the Intel XeSS library, built by the tests as a shared
// library with the kit's functions. It records each call as a line, keeps
// the last initialisation and execute records and the device it was handed,
// names its version 1.3.1, says one warning through the logging callback it
// is given, answers the optimal input size with two thirds of the output
// (the output itself for anti-aliasing only), judges the driver as the test
// asks and fails a call when the test asks it to. Built without
// QEL_FAKE_XESS_OPTIONAL it lacks the logging setter and the driver check;
// with QEL_FAKE_XESS_WITHOUT_CONTEXT it lacks the context's making too.
#include <string>

#include "runtime/gpu/upscale/xess_kit.h"

namespace xess = qel::upscale::xess;

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_calls;
xess::InitParams g_init{};
xess::ExecuteParams g_execute{};
void* g_device = nullptr;
void* g_command_list = nullptr;
xess::Result g_fail_create = 0, g_fail_init = 0, g_fail_query = 0, g_fail_execute = 0;
xess::Result g_driver = 0;
int g_contexts = 0;
[[maybe_unused]] int g_context_storage = 0;  // the stand-in without a context function makes none

void line(const std::string& text) { g_calls += text + "\n"; }

}  // namespace

QEL_EXPORT xess::Result xessGetVersion(xess::Version* version) {
    line("xessGetVersion");
    *version = {1, 3, 1, 0};
    return 0;
}

#ifndef QEL_FAKE_XESS_WITHOUT_CONTEXT
QEL_EXPORT xess::Result xessD3D12CreateContext(void* device, xess::Context* context) {
    line("xessD3D12CreateContext");
    g_device = device;
    if (g_fail_create != 0) return g_fail_create;
    *context = &g_context_storage;
    ++g_contexts;
    return 0;
}
#endif

#ifdef QEL_FAKE_XESS_OPTIONAL
QEL_EXPORT xess::Result xessSetLoggingCallback(xess::Context, std::int32_t level, xess::LoggingCallback callback) {
    line("xessSetLoggingCallback " + std::to_string(level));
    if (callback != nullptr) callback("a warning from the kit", 2);
    return 0;
}

QEL_EXPORT xess::Result xessIsOptimalDriver(xess::Context) {
    line("xessIsOptimalDriver");
    return g_driver;
}
#endif

QEL_EXPORT xess::Result xessGetOptimalInputResolution(xess::Context, const xess::Size* output, std::uint32_t quality,
                                                      xess::Size* optimal, xess::Size* minimum, xess::Size* maximum) {
    line("xessGetOptimalInputResolution " + std::to_string(quality));
    if (g_fail_query != 0) return g_fail_query;
    *optimal = quality == xess::kAntiAliasing ? *output : xess::Size{output->x * 2 / 3, output->y * 2 / 3};
    *minimum = {output->x / 3, output->y / 3};
    *maximum = *output;
    return 0;
}

QEL_EXPORT xess::Result xessD3D12Init(xess::Context, const xess::InitParams* params) {
    line("xessD3D12Init");
    g_init = *params;
    return g_fail_init;
}

QEL_EXPORT xess::Result xessD3D12Execute(xess::Context, void* commandList, const xess::ExecuteParams* params) {
    line("xessD3D12Execute");
    g_command_list = commandList;
    g_execute = *params;
    return g_fail_execute;
}

QEL_EXPORT xess::Result xessDestroyContext(xess::Context) {
    line("xessDestroyContext");
    --g_contexts;
    return 0;
}

// The test's window into the stand-in.
QEL_EXPORT const char* fake_xess_calls() { return g_calls.c_str(); }
QEL_EXPORT void fake_xess_clear() { g_calls.clear(); }
QEL_EXPORT void fake_xess_fail(xess::Result create, xess::Result init, xess::Result query, xess::Result execute) {
    g_fail_create = create, g_fail_init = init, g_fail_query = query, g_fail_execute = execute;
}
QEL_EXPORT void fake_xess_driver(xess::Result answer) { g_driver = answer; }
QEL_EXPORT const xess::InitParams* fake_xess_init() { return &g_init; }
QEL_EXPORT const xess::ExecuteParams* fake_xess_execute() { return &g_execute; }
QEL_EXPORT void* fake_xess_device() { return g_device; }
QEL_EXPORT void* fake_xess_command_list() { return g_command_list; }
QEL_EXPORT int fake_xess_contexts() { return g_contexts; }
