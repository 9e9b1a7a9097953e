// A stand-in for the Streamline kit's interposer library, built by the tests
// as a shared library that exports the names the binding looks up. It
// records every call as a line and keeps the last records it was handed;
// the test reads them through the fake's own exports. Built with
// QEL_FAKE_KIT_WITHOUT_FEATURE_QUERY it lacks slIsFeatureSupported.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "runtime/gpu/upscale/streamline_kit.h"

namespace kit = qel::upscale::streamline::kit;

namespace {

// One line per call, in order of arrival, until the log is cleared. The text outlives any single
// test because the loaded library keeps its globals for the whole process.
std::string g_calls;
kit::Constants g_constants{};
kit::ReflexOptions g_reflex{};
kit::FrameGenerationOptions g_frame_generation{};
// Only the address of this int is used, as the frame token; its value is never read.
int g_token_storage = 0;
// Both results stay as set until the test sets them again; clearing the log does not touch them.
int g_init_result = 0;
int g_reflex_result = 0;
// Results of the feature query by feature; ray reconstruction is not
// supported unless a test says so.
std::map<std::uint32_t, int> g_support{{kit::kRayReconstruction, 32}};

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format attribute on the declaration lets the compiler check each caller's arguments. Text
// beyond 511 characters is cut, but the newline is added afterwards, so every call still ends its
// own line.
void line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_calls += text;
    g_calls += '\n';
}

int reflex_sleep(const kit::FrameToken*) {
    line("slReflexSleep");
    return 0;
}
// The options are copied and logged before the chosen result is returned, so a test that makes
// this call fail can still see what was asked for.
int reflex_set_options(const kit::ReflexOptions* o) {
    g_reflex = *o;
    line("slReflexSetOptions mode=%u limit=%u", o->mode, o->frameLimitUs);
    return g_reflex_result;
}
int pcl_set_marker(std::uint32_t marker, const kit::FrameToken*) {
    line("slPCLSetMarker %u", marker);
    return 0;
}
int dlssg_set_options(const kit::Viewport* v, const kit::FrameGenerationOptions* o) {
    g_frame_generation = *o;
    line("slDLSSGSetOptions viewport=%u mode=%u", v->id, o->mode);
    return 0;
}
kit::DlssOptions g_dlss{};
kit::DlssdOptions g_dlssd{};
int dlss_optimal(const kit::DlssOptions* o, kit::DlssOptimalSettings* out) {
    // Two thirds of the output for every mode but DLAA.
    const bool dlaa = o->mode == kit::kDlssDlaa;
    // Multiplying before dividing keeps the integer arithmetic useful: 1920x1080 gives 1280x720,
    // and a width of 1000 rounds down to 666. Dividing 2 by 3 first would give zero.
    out->renderWidth = dlaa ? o->outputWidth : o->outputWidth * 2 / 3;
    out->renderHeight = dlaa ? o->outputHeight : o->outputHeight * 2 / 3;
    line("slDLSSGetOptimalSettings mode=%u output=%ux%u", o->mode, o->outputWidth, o->outputHeight);
    return 0;
}
int dlss_set_options(const kit::Viewport* v, const kit::DlssOptions* o) {
    g_dlss = *o;
    // The six presets are written in the order DLAA, quality, balanced, performance, ultra
    // performance, ultra quality, whichever mode is chosen.
    line("slDLSSSetOptions viewport=%u mode=%u presets=%u,%u,%u,%u,%u,%u hdr=%u", v->id, o->mode, o->dlaaPreset,
         o->qualityPreset, o->balancedPreset, o->performancePreset, o->ultraPerformancePreset, o->ultraQualityPreset,
         o->colourBuffersHdr);
    return 0;
}
int dlssd_set_options(const kit::Viewport* v, const kit::DlssdOptions* o) {
    g_dlssd = *o;
    line("slDLSSDSetOptions viewport=%u mode=%u output=%ux%u normals=%u", v->id, o->mode, o->outputWidth,
         o->outputHeight, o->normalRoughnessMode);
    return 0;
}

// The answer is fixed and does not follow the options set earlier: two frames presented, status 0
// and at most three frames to generate.
int dlssg_get_state(const kit::Viewport*, kit::FrameGenerationState* s, const void*) {
    s->numFramesActuallyPresented = 2;
    s->status = 0;
    s->numFramesToGenerateMax = 3;
    line("slDLSSGGetState");
    return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int slInit(const kit::Preferences* p, std::uint64_t version) {
    std::string features;
    // The comma goes before every feature but the first, so features 5 and 9 read "5,9" and an
    // empty list reads as nothing.
    for (std::uint32_t i = 0; i < p->numFeatures; ++i) features += (i ? "," : "") + std::to_string(p->features[i]);
    line("slInit version=%016llx flags=0x%llx features=%s project=%s engine=%s api=%u plugins=%u", (unsigned long long)version,
         (unsigned long long)p->flags, features.c_str(), p->projectId, p->engineVersion, p->renderApi,
         p->numPluginPaths);
    // The callback runs inside slInit, before the result is returned, so the caller's logging must
    // be ready by then. The message arrives even when the test has made slInit fail.
    if (p->logCallback) p->logCallback(1, "fake kit started");
    return g_init_result;
}

// Only whether a device came is logged, not its address, which keeps the line the same from run to
// run.
__attribute__((visibility("default"))) int slSetD3DDevice(void* device) {
    line("slSetD3DDevice %s", device ? "device" : "null");
    return 0;
}

__attribute__((visibility("default"))) int slShutdown() {
    line("slShutdown");
    return 0;
}

#ifndef QEL_FAKE_KIT_WITHOUT_FEATURE_QUERY
__attribute__((visibility("default"))) int slIsFeatureSupported(std::uint32_t feature, const kit::AdapterInfo* a) {
    line("slIsFeatureSupported %u luid_bytes=%u", feature, a->deviceLuidBytes);
    // A feature without an entry answers 0. Using find rather than indexing keeps a query from
    // adding entries to the map.
    const auto it = g_support.find(feature);
    return it == g_support.end() ? 0 : it->second;
}
#endif

__attribute__((visibility("default"))) int slSetConstants(const kit::Constants* c, const kit::FrameToken*,
                                                          const kit::Viewport* v) {
    g_constants = *c;
    line("slSetConstants viewport=%u reset=%u", v->id, c->reset);
    return 0;
}

// Each tag as type:handle:state:lifecycle:top,left,width,height.
__attribute__((visibility("default"))) int slSetTagForFrame(const kit::FrameToken*, const kit::Viewport* v,
                                                            const kit::ResourceTag* tags, std::uint32_t count,
                                                            void* list) {
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        const kit::ResourceTag& t = tags[i];
        // Eight numbers of at most ten digits, their separators and the terminator need 89
        // characters, so a tag fits. A tag without a resource shows 0 for both handle and state:
        // type 3 with no resource starts " 3:0:0:".
        char one[128];
        std::snprintf(one, sizeof one, " %u:%u:%u:%u:%u,%u,%u,%u", t.type, t.resource ? t.resource->handle : 0u,
                      t.resource ? t.resource->state : 0u, t.lifecycle, t.extent.top, t.extent.left, t.extent.width,
                      t.extent.height);
        text += one;
    }
    line("slSetTagForFrame viewport=%u list=%s%s", v->id, list ? "yes" : "no", text.c_str());
    return 0;
}

// Every token is the same address, so tokens cannot be told apart; the logged index is the only
// trace of which frame was asked for. A null index is logged as 0.
__attribute__((visibility("default"))) int slGetNewFrameToken(kit::FrameToken** token, const std::uint32_t* index) {
    *token = reinterpret_cast<kit::FrameToken*>(&g_token_storage);
    line("slGetNewFrameToken %u", index ? *index : 0u);
    return 0;
}

// The lookup goes by name alone; the feature is only logged. An unknown name returns 28 and leaves
// the caller's pointer untouched, with the request already in the log.
__attribute__((visibility("default"))) int slGetFeatureFunction(std::uint32_t feature, const char* name, void** f) {
    line("slGetFeatureFunction %u %s", feature, name);
    const std::string n = name;
    if (n == "slReflexSleep") *f = reinterpret_cast<void*>(&reflex_sleep);
    else if (n == "slReflexSetOptions") *f = reinterpret_cast<void*>(&reflex_set_options);
    else if (n == "slPCLSetMarker") *f = reinterpret_cast<void*>(&pcl_set_marker);
    else if (n == "slDLSSGSetOptions") *f = reinterpret_cast<void*>(&dlssg_set_options);
    else if (n == "slDLSSGGetState") *f = reinterpret_cast<void*>(&dlssg_get_state);
    else if (n == "slDLSSGetOptimalSettings") *f = reinterpret_cast<void*>(&dlss_optimal);
    else if (n == "slDLSSSetOptions") *f = reinterpret_cast<void*>(&dlss_set_options);
    else if (n == "slDLSSDSetOptions") *f = reinterpret_cast<void*>(&dlssd_set_options);
    else return 28;
    return 0;
}

__attribute__((visibility("default"))) int slGetFeatureVersion(std::uint32_t feature, kit::FeatureVersion* v) {
    line("slGetFeatureVersion %u", feature);
    v->kit = {2, 7, 30};
    v->model = {310, 2, 1};
    return 0;
}

__attribute__((visibility("default"))) int slEvaluateFeature(std::uint32_t feature, const kit::FrameToken*,
                                                             const kit::Viewport* const* inputs, std::uint32_t count,
                                                             void* list) {
    // With no inputs the viewport is logged as 99, which avoids reading an element that is not
    // there. With several, only the first one's id appears.
    line("slEvaluateFeature %u viewport=%u inputs=%u list=%s", feature, count ? inputs[0]->id : 99u, count,
         list ? "yes" : "no");
    return 0;
}

__attribute__((visibility("default"))) int slFreeResources(std::uint32_t feature, const kit::Viewport* v) {
    line("slFreeResources %u viewport=%u", feature, v->id);
    return 0;
}

// The test's window into the fake.
__attribute__((visibility("default"))) const char* fake_kit_calls() { return g_calls.c_str(); }
// Only the log is emptied. The kept records, the feature answers and the chosen results carry
// over, so a test that depends on them must set them itself.
__attribute__((visibility("default"))) void fake_kit_clear() { g_calls.clear(); }
__attribute__((visibility("default"))) const kit::Constants* fake_kit_constants() { return &g_constants; }
// The pointer refers to the live record, so a later call to set the options changes what the test
// sees through it.
__attribute__((visibility("default"))) const kit::FrameGenerationOptions* fake_kit_frame_generation() {
    return &g_frame_generation;
}
__attribute__((visibility("default"))) const kit::DlssdOptions* fake_kit_ray_reconstruction() { return &g_dlssd; }
// This adds or replaces one feature's answer. Setting 0 has the same effect as having no entry.
__attribute__((visibility("default"))) void fake_kit_support(std::uint32_t feature, int result) {
    g_support[feature] = result;
}
// Both results are set together, so changing one means passing the other's value again.
__attribute__((visibility("default"))) void fake_kit_results(int init, int reflex) {
    g_init_result = init;
    g_reflex_result = reflex;
}

}  // extern "C"
