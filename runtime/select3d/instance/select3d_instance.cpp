// The 3D hero renderer's registration in the program: one renderer, made at
// start-up and never destroyed (the presenter thread may ask it for its
// texture until the program ends), installed as the presenter's overlay
// texture source, with its CPU read-back function beside the hub.
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/select3d/renderer/request_hub.h"
#include "runtime/select3d/renderer/select3d_renderer.h"

namespace {

bool read_back(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    qel::select3d::Renderer* renderer = qel::select3d::installed_renderer();
    return renderer && renderer->read_back(pixels, width, height);
}

struct Register {
    Register() {
        auto* renderer = new qel::select3d::Renderer();
        qel::select3d::install_renderer(renderer);
        qel::gpu::set_overlay_texture_source(renderer);
        qel::select3d::set_cpu_renderer(&read_back);
        qel::select3d::set_renderer_available(true);
    }
};

const Register g_register;

}  // namespace
