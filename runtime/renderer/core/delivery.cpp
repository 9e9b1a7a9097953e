// The delivery of a frame into the caller's targets, and a frame without
// scene content. The delivery copies the scene's colour and motion and the
// nearest depth of each pixel as they are.
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace state = gpu::state;
using gpu::Format;

namespace {

constexpr const char* kDeliveryShader = R"(
Texture2D<float4> scene_colour : register(t0);
Texture2D<float2> scene_motion : register(t1);
#if SAMPLES > 1
Texture2DMS<float> scene_depth : register(t2);
#else
Texture2D<float> scene_depth : register(t2);
#endif
struct Delivered { float4 colour : SV_Target0; float2 motion : SV_Target1; float depth : SV_Depth; };
float4 vs_post(uint id : SV_VertexID) : SV_Position {
    float2 uv = float2((id << 1) & 2, id & 2);
    return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}
Delivered ps_deliver(float4 pos : SV_Position) {
    int2 p = int2(pos.xy);
    Delivered o;
    o.colour = scene_colour.Load(int3(p, 0));
    o.motion = scene_motion.Load(int3(p, 0));
#if SAMPLES > 1
    float d = 0;
    for (int i = 0; i < SAMPLES; ++i) d = max(d, scene_depth.Load(p, i));
    o.depth = d;
#else
    o.depth = scene_depth.Load(int3(p, 0));
#endif
    return o;
}
)";

}  // namespace

void SceneRenderer::Impl::make_delivery_pipeline() {
    const auto bindings = gpu::binding_layout(scene_root_signature());
    const std::vector<std::pair<std::string, std::string>> macros = {{"SAMPLES", std::to_string(samples)}};
    gpu::PipelineDesc p;
    p.root = root;
    p.vs = gpu::compile_hlsl({kDeliveryShader, "scene delivery", "vs_post", "vs_5_0", bindings, macros});
    p.ps = gpu::compile_hlsl({kDeliveryShader, "scene delivery", "ps_deliver", "ps_5_0", bindings, macros});
    p.target = Format::r8g8b8a8_unorm;
    p.more_targets = {{Format::r16g16_float, {}, gpu::write_mask::all}};
    p.depth = Format::d32_float;
    p.depth_state = {true, true, gpu::CompareFunc::always};
    p.name = "scene delivery";
    delivery = keep([&] {
        try {
            return device->create_pipeline(p);
        } catch (const gpu::DeviceLost&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("GPU: special pipeline failed (") + e.what() + ")");
        }
    }());
}

void SceneRenderer::Impl::clear_frame(const OutputTargets& out, const float background[3], FrameInfo* info) {
    begin_frame();
    // Main pass set-up: the frame's start time, the scene targets cleared.
    set_graphics_root_signature();
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_constant_buffer(1, current->frame_constants, 0);
    list->set_table(4, 1);
    bound_tables[4] = 1;
    list->write_timestamp(queries, 0);
    current->marks = 0;
    const gpu::TargetView main[2] = {{rtv, 0}, {rtv, 1}};
    list->set_render_targets(main, {dsv, 0});
    const float colour[4] = {background[0], background[1], background[2], 1.0f}, zero[4] = {};
    list->clear_render_target(rtv, 0, colour);
    list->clear_render_target(rtv, 1, zero);
    list->clear_depth(dsv, 0, 0.0f);
    const float w = float(options.width), h = float(options.height);
    list->set_viewport({0, 0, w, h});
    set_scissor(false, {});
    list->set_index_buffer(static_indices, 0, std::uint32_t(kStaticIndexBytes));

    // Delivery: colour, motion and depth into the caller's targets, bound
    // first so that views the caller got wrong fail before any state
    // changes.
    mark("delivery");
    const gpu::TargetView delivered[2] = {out.colour, out.motion};
    list->set_render_targets(delivered, out.depth);
    const SceneTargets& t = targets;
    if (samples > 1) {
        const gpu::Barrier in[4] = {{t.colour, state::render_target, state::resolve_source},
                                    {t.colour_resolve, state::pixel_shader_resource, state::resolve_dest},
                                    {t.motion, state::render_target, state::resolve_source},
                                    {t.motion_resolve, state::pixel_shader_resource, state::resolve_dest}};
        list->barrier(in);
        list->resolve_texture(t.colour_resolve, t.colour);
        list->resolve_texture(t.motion_resolve, t.motion);
        const gpu::Barrier back[4] = {{t.colour, state::resolve_source, state::render_target},
                                      {t.colour_resolve, state::resolve_dest, state::pixel_shader_resource},
                                      {t.motion, state::resolve_source, state::render_target},
                                      {t.motion_resolve, state::resolve_dest, state::pixel_shader_resource}};
        list->barrier(back);
        list->barrier(t.depth, state::depth_write, state::pixel_shader_resource);
    } else {
        const gpu::Barrier in[3] = {{t.colour, state::render_target, state::pixel_shader_resource},
                                    {t.motion, state::render_target, state::pixel_shader_resource},
                                    {t.depth, state::depth_write, state::pixel_shader_resource}};
        list->barrier(in);
    }
    list->set_pipeline(delivery);
    bound_pipeline = delivery;
    list->set_table(2, 2);
    list->set_table(3, 3);
    list->set_table(4, 4);
    bound_tables[2] = 2;
    bound_tables[3] = 3;
    bound_tables[4] = 4;
    list->draw(3, 1, 0, 0);
    if (samples > 1) {
        list->barrier(t.depth, state::pixel_shader_resource, state::depth_write);
    } else {
        const gpu::Barrier back[3] = {{t.colour, state::pixel_shader_resource, state::render_target},
                                      {t.motion, state::pixel_shader_resource, state::render_target},
                                      {t.depth, state::pixel_shader_resource, state::depth_write}};
        list->barrier(back);
    }
    // Nothing of the 2D layer or of the effects: both stay transparent.
    if (out.layer.heap) list->clear_render_target(out.layer.heap, out.layer.slot, zero);
    if (out.mask.heap) list->clear_render_target(out.mask.heap, out.mask.slot, zero);
    end_frame();

    if (info != nullptr) {
        *info = FrameInfo{};
        info->game_width = levels.game_width;
        const gpu::Rect view = game_area_in_pixels({}, options.width, options.height, levels.game_width,
                                                   options.fill_band != 0);
        info->view_rect[0] = std::uint32_t(view.left);
        info->view_rect[1] = std::uint32_t(view.top);
        info->view_rect[2] = std::uint32_t(view.right);
        info->view_rect[3] = std::uint32_t(view.bottom);
    }
}

}  // namespace qel::scene_render
