// The draw sink of a real frame: what the passes bind and draw goes onto the
// renderer's command list, through the renderer's own binding caches (the
// bound vertex buffer, pipeline and root tables), so that the passes and the
// renderer's direct bindings agree on what is bound.
#pragma once

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/passes/draw_sink.h"
#include "runtime/renderer/passes/vertex_ring.h"

namespace qel::scene_render {

class ListSink final : public DrawSink {
public:
    // `ring`: the frame's vertex ring, whose bound flag follows what is bound.
    ListSink(SceneRenderer::Impl& impl, VertexRing& ring) : impl_(impl), ring_(ring) {}

    void set_pipeline(gpu::Pipeline pipeline) override;
    void bind_draw_constants(std::uint32_t slot) override;
    void bind_table(std::uint32_t root_parameter, std::uint32_t index) override;
    void bind_upload_vertices() override {
        impl_.bind_vb(1);
        ring_.bound = true;
    }
    void bind_static_vertices() override {
        impl_.bind_vb(0);
        ring_.bound = false;
    }
    void draw(std::uint32_t first, std::uint32_t count) override { impl_.list->draw(count, 1, first, 0); }
    void draw_indexed(std::uint32_t first_index, std::uint32_t count, std::int32_t base_vertex) override {
        impl_.list->draw_indexed(count, 1, first_index, base_vertex, 0);
    }
    void copy_destination() override { impl_.copy_destination(); }

private:
    SceneRenderer::Impl& impl_;
    VertexRing& ring_;
};

}  // namespace qel::scene_render
