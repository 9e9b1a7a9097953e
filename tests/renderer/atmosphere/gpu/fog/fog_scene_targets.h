// The fog scene's colour target and depth (fog_pass_scene.h) on a device,
// bound in a fog pass's targets as the renderer binds them: the colour at
// slot 0 of a render-target heap, the depth at slot 4 of a shader-visible
// heap, the viewport and scissor over the whole picture.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"

namespace qel::atmosphere::test {

struct FogSceneTargets {
    gpu::Resource colour, depth;
};

// The depth is made in `depth_state`; the shader-visible heap has `srv_slots`.
inline FogSceneTargets make_fog_scene_targets(gpu::Device& device, FogPassTargets& pass,
                                              gpu::ResourceStates depth_state, std::uint32_t srv_slots) {
    FogSceneTargets t;
    t.colour = device.create_texture(
        {kWidth, kHeight, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene colour"});
    t.depth = device.create_texture({kWidth, kHeight, gpu::Format::r32_float, false, depth_state, "scene depth"});
    pass.rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    pass.srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, srv_slots);
    pass.depth_slot = 4;
    device.write_descriptor(pass.rtv, 0, t.colour);
    device.write_descriptor(pass.srv, 4, t.depth);
    pass.viewport = {0, 0, float(kWidth), float(kHeight)};
    pass.scissor = {0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
    return t;
}

}  // namespace qel::atmosphere::test
