// The GPU layer's switches, read in one place from the start copy of the
// environment at each use that read them before: when a device's options,
// a post chain or stage, a motion blur dump, the Voodoo2 back end or its
// shader cache is made,
// and at each line the presentation log may write.
#pragma once

#include <optional>
#include <string>

namespace qel::gpu {

struct GpuSwitches {
    bool allow_cpu_device = false;  // QEL_GPU_ALLOW_CPU_DEVICE is "1": a CPU implementation may serve
    bool wayland_session = false;   // WAYLAND_DISPLAY set: the desktop session is Wayland's
    std::string data_root;          // QEL_DATA_ROOT: the data folder the post chain's caches and presets sit in
    std::optional<std::string> crt_preset_dir;  // QEL_CRT_PRESET_DIR set: the CRT presets' folder, before any other
    bool present_log = false;                   // QEL_PRESENT_LOG set: the presenter stages' lines on standard error
    std::optional<std::string> motion_blur_dump;  // QEL_MOTION_BLUR_DUMP: the motion blur dump's plan (unset: none)
    bool boot_probe = false;                      // QEL_BOOT_PROBE set: the background start's timing line
    bool placed_textures = true;                  // QEL_VOODOO_PLACED_TEXTURES not beginning with '0'
    bool shader_cache = true;                     // QEL_GPU_SHADER_CACHE not beginning with '0': the Voodoo2 shader's disk cache
    std::string debug_view;                       // QEL_GPU_DEBUG_VIEW: the Voodoo2 shader's debug view (empty: none)
    std::string launcher_data;                    // QUILLFEN_DATA: the launcher's data folder, when QEL_DATA_ROOT is empty
};

GpuSwitches read_gpu_switches();

}  // namespace qel::gpu
