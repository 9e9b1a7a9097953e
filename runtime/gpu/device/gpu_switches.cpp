// The GPU layer's switches from the start copy of the environment.
#include "runtime/gpu/device/gpu_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel::gpu {

// Fills a fresh GpuSwitches from the start environment on each call and keeps no copy. Some
// switches count as set by presence alone, whatever their text; others look at the value, and
// unset ones keep the struct's defaults.
GpuSwitches read_gpu_switches() {
    GpuSwitches s;
    const char* allow = start_value("QEL_GPU_ALLOW_CPU_DEVICE");
    // Only the exact text "1" allows it. The null test comes first because a std::string must not
    // be built from null.
    s.allow_cpu_device = allow != nullptr && std::string(allow) == "1";
    s.wayland_session = start_value("WAYLAND_DISPLAY") != nullptr;
    if (const char* v = start_value("QEL_DATA_ROOT")) s.data_root = v;
    if (const char* v = start_value("QEL_CRT_PRESET_DIR")) s.crt_preset_dir = v;
    s.present_log = start_value("QEL_PRESENT_LOG") != nullptr;
    if (const char* v = start_value("QEL_MOTION_BLUR_DUMP")) s.motion_blur_dump = v;
    s.boot_probe = start_value("QEL_BOOT_PROBE") != nullptr;
    const char* placed = start_value("QEL_VOODOO_PLACED_TEXTURES");
    // Unset or empty leaves this on; "0" and "0x" both turn it off.
    s.placed_textures = !(placed && placed[0] == '0');
    const char* cache = start_value("QEL_GPU_SHADER_CACHE");
    s.shader_cache = !(cache && cache[0] == '0');
    if (const char* v = start_value("QEL_GPU_DEBUG_VIEW")) s.debug_view = v;
    if (const char* v = start_value("QUILLFEN_DATA")) s.launcher_data = v;
    return s;
}

}  // namespace qel::gpu
