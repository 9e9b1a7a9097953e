// The ray-reconstruction hand-over: a traced frame wants guides when the
// renderer's option asks for ray reconstruction or the upscaler requests
// it; the lighting then traces its two guide images (normal and roughness,
// specular albedo), and the frame end publishes them with the renderer's
// albedo target, the states all three are left in, the frame's view and
// the render size. A change of the wish starts the lighting's temporal
// history anew, since the lighting then feeds another consumer.
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/rt_registration.h"
#include "runtime/rt/rr_guides.h"

namespace qel::scene_render {

namespace {

// The lighting's guide images among its targets.
constexpr std::uint32_t kNormalRoughness = 12, kSpecularAlbedo = 13;

}  // namespace

void SceneRenderer::Impl::rr_begin_frame() {
    rt_guides_ready = false;
    if (!rt_active) return;
    const bool wanted = options.ray_reconstruction != 0 || (guides != nullptr && guides->requested());
    if (wanted != rr_active) rt_lighting->invalidate_history();
    rr_active = wanted;
}

void SceneRenderer::Impl::rr_after_lighting() {
    rt_guides_ready = rt_lighting && rt_apply_state.executed && rt_params.ray_reconstruction &&
                      rt_lighting->target_made(kNormalRoughness) && rt_lighting->target_made(kSpecularAlbedo);
}

void SceneRenderer::Impl::publish_guides(const ViewState& view) {
    if (guides == nullptr || !rt_lighting) return;
    rt::RrGuides g;
    g.normal_roughness = rt_lighting->target(kNormalRoughness);
    g.diffuse_albedo = targets.rt_albedo;
    g.specular_albedo = rt_lighting->target(kSpecularAlbedo);
    // The guide images stay writable by the lighting; the albedo is a
    // target of the scene pass.
    g.states = {gpu::state::unordered_access, gpu::state::render_target, gpu::state::unordered_access};
    const std::array<float, 12> rows = rules::instance_rows(view.view);
    std::copy(rows.begin(), rows.end(), g.world_to_view.begin());
    g.world_to_view[15] = 1.0f;
    g.width = options.width;
    g.height = options.height;
    guides->publish(this, g);
}

void SceneRenderer::Impl::rt_guides(gpu::Resource* normal_roughness, gpu::Resource* specular_albedo) const {
    const bool made = rt_lighting != nullptr;
    if (normal_roughness != nullptr)
        *normal_roughness = made ? rt_lighting->target(kNormalRoughness) : gpu::Resource{};
    if (specular_albedo != nullptr)
        *specular_albedo = made ? rt_lighting->target(kSpecularAlbedo) : gpu::Resource{};
}

}  // namespace qel::scene_render
