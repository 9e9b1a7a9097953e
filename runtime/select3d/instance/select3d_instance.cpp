// The program's 3D hero renderer, made and installed when the run starts it.
#include "runtime/select3d/instance/select3d_instance.h"

#include <mutex>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_renderer.h"

namespace qel::select3d {
namespace {

bool read_back(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    Renderer* renderer = installed_renderer();
    return renderer && renderer->read_back(pixels, width, height);
}

}  // namespace

void ProgramHeroRenderer::start() {
    // One renderer for the process, whichever link starts it.
    // process-wide: one renderer for the process, whichever link starts it
    static std::once_flag made;
    std::call_once(made, [] {
        auto* renderer = new Renderer();
        install_renderer(renderer);
        gpu::set_overlay_texture_source(renderer);
        set_cpu_renderer(&read_back);
        set_renderer_available(true);
    });
}

}  // namespace qel::select3d
