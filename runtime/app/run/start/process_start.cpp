// The run's first step: the start copy of the environment and Mesa's cache.
#include "runtime/app/run/start/process_start.h"

#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"
#include "runtime/platform/memory/frame_memory.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {

ProcessStartReport start_process() {
    ProcessStartReport report;
    report.other_threads = other_thread_names().size();
    // Before any thread takes a heap of its own.
    report.frame_memory_kept = keep_frame_memory();
    take_start_environment();
    // Done for every run: which device takes the CPU driver (the renderer's
    // own device may) is only known once one is made, after threads run;
    // the device's own call then finds the step done.
    gpu::keep_mesa_cache_per_code_setting();
    report.mesa_cache_set = true;
    take_start_environment();
    return report;
}

}  // namespace qel
