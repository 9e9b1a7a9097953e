// Host facts: the process-wide records behind their mutexes, and the
// technique test.
#include "runtime/host/ui/pc_menu/host_info.h"

#include <atomic>
#include <mutex>

#include "runtime/gpu/upscale/streamline.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/settings/upscaler_names.h"

namespace qel {
namespace {

// process-wide: facts of the host the menu shows, given by whichever part found them
std::mutex g_mutex;
PcMenuHostInfo g_info;

struct RayTracing {
    std::mutex mutex;
    bool known = false;
    bool supported = true;
    std::string reason;
};
RayTracing& ray_tracing_state() {
    // process-wide: facts of the host the menu shows, given by whichever part found them
    static RayTracing state;
    return state;
}

// process-wide: facts of the host the menu shows, given by whichever part found them
std::atomic<bool> g_multiplayer{false};

// Whether runtime_dlls holds `file`. Names are case-sensitive here, as the
// kit loaders' look-ups are.
bool listed(const PcMenuHostInfo& info, const char* file) {
    for (const std::string& name : info.runtime_libraries)
        if (name == file) return true;
    return false;
}

// The kit libraries as the loaders open them; the Streamline kit's frame
// generation, Reflex and latency parts are named here alone.
using upscale::streamline::kDlssLibraries;

constexpr const char* kFrameGenerationLibrary = "libsl.dlss_g.so";
constexpr const char* kFrameGenerationModel = "libnvngx_dlssg.so";
constexpr const char* kReflexLibrary = "libsl.reflex.so";
constexpr const char* kLatencyLibrary = "libsl.pcl.so";

bool begins(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void set_pc_menu_host_info(const PcMenuHostInfo& info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The graphics device's names belong to the device, not to the caller.
    const std::string device = g_info.graphics_device, driver = g_info.graphics_driver;
    g_info = info;
    if (g_info.graphics_device.empty()) g_info.graphics_device = device;
    if (g_info.graphics_driver.empty()) g_info.graphics_driver = driver;
}

PcMenuHostInfo pc_menu_host_info() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_info;
}

std::string pc_menu_save_folder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_info.save_folder;
}

void set_pc_menu_graphics_device(const std::string& device, const std::string& driver) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_info.graphics_device = device;
    g_info.graphics_driver = driver;
}

bool pc_menu_ships_nvidia(const PcMenuHostInfo& info) {
    for (const char* f : {kDlssLibraries[0], kFrameGenerationModel, kDlssLibraries[1], kReflexLibrary})
        if (listed(info, f)) return true;
    return false;
}

void set_pc_menu_ray_tracing(bool supported, const std::string& reason) {
    RayTracing& rt = ray_tracing_state();
    std::lock_guard<std::mutex> lock(rt.mutex);
    rt.known = true;
    rt.supported = supported;
    rt.reason = supported ? std::string() : reason.empty() ? std::string("this graphics card cannot trace rays") : reason;
}

MenuTechniqueStatus pc_menu_ray_tracing_status() {
    RayTracing& rt = ray_tracing_state();
    std::lock_guard<std::mutex> lock(rt.mutex);
    if (!rt.known || rt.supported) return {};
    return {false, rt.reason};
}

MenuTechniqueStatus pc_menu_technique_status(const std::string& name, const PcMenuHostInfo& info) {
    if (name == "off") return {};
    if (name == "ray_tracing") return pc_menu_ray_tracing_status();
    if (begins(name, "msaa")) return {};
    std::vector<const char*> files;
    const char* reason = "unknown technique";
    if (name == "dlss_g") {
        files = {upscale::kStreamlineLibrary, kDlssLibraries[2], kDlssLibraries[1], kDlssLibraries[0],
                 kFrameGenerationLibrary,     kFrameGenerationModel, kReflexLibrary, kLatencyLibrary};
        reason = "the NVIDIA DLSS Frame Generation files are not in the runtime_dlls folder beside the program";
    } else if (name == "dlaa" || begins(name, "dlss_")) {
        files = {kDlssLibraries[0], kDlssLibraries[1]};
        reason = "the NVIDIA DLSS files are not in the runtime_dlls folder beside the program";
    } else if (begins(name, "fsr_")) {
        files = {upscale::kFidelityFxLibrary};
        reason = "the AMD FidelityFX file is not in the runtime_dlls folder beside the program";
    } else if (begins(name, "xess_")) {
        files = {upscale::kXessLibrary};
        reason = "the Intel XeSS file is not in the runtime_dlls folder beside the program";
    } else if (name == "reflex") {
        files = {kReflexLibrary};
        reason = "the NVIDIA Reflex files are not in the runtime_dlls folder beside the program";
    } else {
        return {false, reason};
    }
    for (const char* f : files)
        if (!listed(info, f)) return {false, reason};
    if (name != "dlss_g" && name != "fsr_fg" && name != "reflex" && upscaler_variable_value(name).empty())
        return {false, "unknown upscaler quality"};
    return {};
}

void set_pc_menu_multiplayer(bool session) { g_multiplayer.store(session); }
bool pc_menu_multiplayer() { return g_multiplayer.load(); }

}  // namespace qel
