/*
 * Records a binding on the command list only when it differs from the renderer's cached one, then
 * updates the cache. Code that binds on the list directly must update or invalidate these caches,
 * or a needed bind is skipped.
 */
#include "runtime/renderer/core/list_sink.h"

namespace qel::scene_render {

void ListSink::set_pipeline(gpu::Pipeline pipeline) {
    if (pipeline == impl_.bound_pipeline) return;
    impl_.list->set_pipeline(pipeline);
    impl_.bound_pipeline = pipeline;
}

void ListSink::bind_draw_constants(std::uint32_t slot) {
    // Widened before the multiplication, so a large slot number cannot overflow 32 bits.
    const std::uint64_t offset = std::uint64_t(slot) * kDrawConstantSlot;
    if (offset == impl_.bound_draw_constants) return;
    impl_.list->set_constant_buffer(0, impl_.current->draw_constants, offset);
    impl_.bound_draw_constants = offset;
}

void ListSink::bind_table(std::uint32_t root_parameter, std::uint32_t index) {
    // Seven root parameters are cached; a higher one is recorded on each call.
    if (root_parameter < 7 && impl_.bound_tables[root_parameter] == index) return;
    impl_.list->set_table(root_parameter, index);
    if (root_parameter < 7) impl_.bound_tables[root_parameter] = index;
}

}  // namespace qel::scene_render
