// The node masks of the special effects: a layer that masks heroes (rim,
// echo) asks the renderer to draw the scene objects that belong to given
// guest nodes into a one-channel target; each covered pixel keeps the
// largest coverage drawn there (the mask pipeline blends by MAX, without
// depth), the rest of the target keeps its contents. With the test hook
// spfx_node_mask_heroes the present heroes are drawn so into the upscaler's
// reactive mask every frame, a test of the service.
#include <algorithm>
#include <vector>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"

namespace qel::scene_render {

namespace {

constexpr SpecialPipeline kNodeMaskPipeline = SpecialPipeline::node_mask;
constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;
void rows_of(const scene::Mat34& m, float out[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m[std::size_t(3 * c + r)];
}

}  // namespace

bool SceneRenderer::Impl::has_node_mask() const { return special.count(kNodeMaskPipeline) != 0; }

void SceneRenderer::Impl::spfx_cb_node_mask(void* user, const std::uint32_t* nodes, std::uint32_t count,
                                            gpu::TargetView target) {
    static_cast<SceneRenderer::Impl*>(user)->spfx_node_mask(nodes, count, target);
}

void SceneRenderer::Impl::spfx_node_mask(const std::uint32_t* nodes, std::uint32_t count, gpu::TargetView target) {
    if (!has_node_mask() || !spfx || spfx->frame == nullptr || count == 0 || nodes == nullptr ||
        spfx->ram.base == nullptr)
        return;
    const scene::SceneFrame& frame = *spfx->frame;
    const scene::GuestRam& ram = spfx->ram;
    const std::span<const std::uint32_t> wanted(nodes, count);

    set_graphics_root_signature();
    submitter->invalidate_bindings();
    list->set_constant_buffer(1, current->frame_constants, 0);
    list->set_table(4, slot(Srv::destination_copy));
    bound_tables[4] = slot(Srv::destination_copy);
    const gpu::TargetView only[1] = {target};
    list->set_render_targets(only, {});
    list->set_index_buffer(static_indices, 0, std::uint32_t(kStaticIndexBytes));
    bound_vb = -1;
    const gpu::Pipeline kept = submitter->forced_pipeline;
    submitter->forced_pipeline = special_pipeline(kNodeMaskPipeline);

    for (const std::uint16_t index : frame.draw_order) {
        if (index >= frame.objects.size()) continue;
        const scene::SceneObject& o = frame.objects[index];
        if (o.node == 0 || !spfx::spfx_node_matches(ram, o.node, o.node_18, wanted)) continue;
        const scene::Mesh* mesh = object_services->mesh_of(ram, o);
        if (mesh == nullptr || mesh->tris.empty()) continue;
        const GpuMesh& gpu = object_services->gpu_mesh(ram, mesh);
        const DrawStateA state = object_state(object_state_input(o, object_services->traits(ram, *mesh)), o.view[11],
                                              request != nullptr ? request->tuning : nullptr);
        for (const Batch& batch : gpu.batches) {
            std::uint32_t tid = batch.texture_id;
            const std::int16_t selector = o.node_2c;
            if (o.extra_texture != 0 && tid != kNoTexture &&
                (selector < -1 || (selector != -1 && std::uint16_t(selector) == (tid & 0xFFFFu))))
                tid = o.extra_texture;
            Tex scratch;
            const Tex* tex = tid != kNoTexture ? resources->textures().texture_ref(ram, tid, scratch, true) : nullptr;
            // No motion: the transform stands for this frame and the last.
            DrawConstants cb{};
            rows_of(o.view, cb.mv);
            rows_of(o.view, cb.pmv);
            cb.tint[0] = cb.tint[1] = cb.tint[2] = 1.0f;
            cb.tint[3] = float(o.node_0e);
            cb.uvs[0] = cb.uvs[1] = cb.uvs[2] = cb.uvs[3] = 1.0f;
            cb.uvx[0] = cb.uvx[1] = 1.0f;
            if (tex != nullptr && tex->valid) {
                // The game's coordinates span 256 units along the longer side.
                const float w = float(std::max(tex->width, 1u)), h = float(std::max(tex->height, 1u));
                const float m = std::max(w, h);
                cb.uvs[0] = m / (256.0f * w);
                cb.uvs[1] = m / (256.0f * h);
            }
            if (!submitter->submit(state, cb, tex, nullptr, false, false)) break;
            sink->bind_static_vertices();
            sink->draw_indexed(batch.first_index, batch.index_count, std::int32_t(gpu.first_vertex));
        }
    }
    submitter->forced_pipeline = kept;
    submitter->invalidate_bindings();
    bound_vb = -1;
}

// The node-mask test: the present heroes' body nodes (hero word +0x0C) of
// the last scan's frame, in hero order, into the reactive mask.
void SceneRenderer::Impl::spfx_node_mask_test(gpu::TargetView mask) {
    if (!spfx || !spfx->node_mask_test || !spfx->frame_active || spfx->frame == nullptr ||
        !spfx->frame->heroes_valid)
        return;
    std::vector<std::uint32_t> nodes;
    for (const scene::HeroRecord& h : spfx->frame->heroes)
        if (h.valid != 0 && h.b_0c != 0) nodes.push_back(h.b_0c);
    if (!nodes.empty()) spfx_node_mask(nodes.data(), std::uint32_t(nodes.size()), mask);
}

}  // namespace qel::scene_render
