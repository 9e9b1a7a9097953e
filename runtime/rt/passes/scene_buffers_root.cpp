/*
 * Builds a root signature description whose parameter order is a contract: passes bind the
 * constants and four buffers by indices 0 to 4 and the heap tables from 5.
 */
#include "runtime/rt/passes/scene_buffers_root.h"

#include "runtime/rt/passes/heap_tables.h"

namespace qel::rt {

gpu::RootSignatureDesc scene_buffers_root(bool clamp_wraps_w) {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all}, {K::shader_resource, 0, 1, gpu::Visibility::all},
                    {K::shader_resource, 1, 1, gpu::Visibility::all}, {K::shader_resource, 2, 1, gpu::Visibility::all},
                    {K::shader_resource, 3, 1, gpu::Visibility::all}};
    d.parameters[1].structure = true;  // t0: the scene's top-level structure
    add_heap_tables(d);                // 5-10: the heap's views
    gpu::StaticSampler wrap;
    wrap.reg = 0;
    wrap.filter = gpu::Filter::linear;
    wrap.address = gpu::AddressMode::wrap;
    wrap.visibility = gpu::Visibility::all;
    // Copying wrap carries over its filter and visibility, so a later change to those in wrap
    // reaches both samplers.
    gpu::StaticSampler clamp = wrap;
    clamp.reg = 1;
    clamp.address = gpu::AddressMode::clamp;
    if (clamp_wraps_w) clamp.address_w = gpu::AddressMode::wrap;
    d.samplers = {wrap, clamp};
    return d;
}

}  // namespace qel::rt
