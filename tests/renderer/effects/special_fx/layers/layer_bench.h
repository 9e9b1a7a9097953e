// What a layer test on a GPU device draws with: a colour target and a scene
// depth of one size, the render-target and shader-visible heaps that hold
// them, an upload buffer, a read-back buffer of the colour target, a fence,
// a command list and an upload ring. A test fills `upload` (staging()),
// copies it into the depth or a picture (load_depth(), load()), records its
// layer with the context of begin() and reads the colour target back with
// finish(), or with read_back(), execute() and read() when it reads more.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "tests/gpu/target_read_back.h"

namespace qel::test {

class LayerBench {
public:
    struct Shape {
        std::uint32_t width = 0, height = 0;
        std::uint32_t srv_slots = 0;       // the shader-visible heap's size
        std::uint32_t depth_srv = 0;       // the depth's slot in it
        std::uint32_t upload_planes = 1;   // the upload buffer's size in colour targets' worth of bytes
        std::uint32_t rtv_slots = 1;       // the colour target takes slot 0
    };

    LayerBench(gpu::Device& dev, const Shape& shape)
        : device(dev), width(shape.width), height(shape.height), depth_srv(shape.depth_srv) {
        const std::uint64_t plane = std::uint64_t(width) * height * 4;
        colour = device.create_texture({width, height, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target,
                                        "colour"});
        depth = device.create_texture({width, height, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource,
                                       "depth"});
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, shape.rtv_slots);
        device.write_descriptor(rtv, 0, colour);
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, shape.srv_slots);
        device.write_descriptor(heap, depth_srv, depth);
        upload = device.create_buffer({plane * shape.upload_planes, gpu::HeapType::upload, gpu::state::generic_read,
                                       "up"});
        back = device.create_buffer({plane, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        fence = device.create_fence(0);
        list = device.create_command_list();
        ring = std::make_unique<spfx::UploadRing>(device);
    }

    std::uint8_t* staging() { return static_cast<std::uint8_t*>(device.map(upload)); }

    // Copies a whole texture of the target's size from `offset` in the upload
    // buffer into `texture`, which is in `resting` before and after.
    void load(gpu::Resource texture, gpu::ResourceStates resting, std::uint64_t offset) {
        list->barrier(texture, resting, gpu::state::copy_dest);
        list->copy_buffer_to_texture(texture, upload, offset, width * 4);
        list->barrier(texture, gpu::state::copy_dest, resting);
    }
    // Stages `values` at the start of the upload buffer and copies them into the depth.
    void load_depth(const std::vector<float>& values) {
        std::memcpy(staging(), values.data(), values.size() * 4);
        load(depth, gpu::state::pixel_shader_resource, 0);
    }
    // Clears the colour target to `rgba` and binds it over its whole size.
    void bind_cleared(const float rgba[4]) {
        list->clear_render_target(rtv, 0, rgba);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(width), float(height)});
        list->set_scissor({0, 0, std::int32_t(width), std::int32_t(height)});
    }

    // Begins the ring's slot 0 and gives the context a layer records in:
    // the list, the colour target, the heap with the depth, the ring's upload.
    spfx::SpfxRecordContext begin(std::uint32_t stage, const spfx::SpfxView& view) {
        ring->begin(0);
        spfx::SpfxRecordContext ctx;
        ctx.list = list.get();
        ctx.device = &device;
        ctx.stage = stage;
        ctx.target = {rtv, 0};
        ctx.heap = heap;
        ctx.depth_srv = depth_srv;
        ctx.user = ring.get();
        ctx.upload = spfx::UploadRing::callback;
        ctx.view = &view;
        return ctx;
    }

    // Records the copy of a render target into a read-back buffer.
    void read_back(gpu::Resource texture, gpu::Resource buffer) {
        list->barrier(texture, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(buffer, 0, width * 4, texture);
        list->barrier(texture, gpu::state::copy_source, gpu::state::render_target);
    }
    // Runs what the list holds and waits for it.
    gpu::WaitResult execute() { return run_list(device, *list, fence, fence_value); }
    // The words of a read-back buffer the size of the colour target.
    std::vector<std::uint32_t> read(gpu::Resource buffer) {
        std::vector<std::uint32_t> px(std::size_t(width) * height);
        std::memcpy(px.data(), device.map(buffer), px.size() * 4);
        return px;
    }
    // Reads the colour target back after what the list holds, and empties the list.
    std::vector<std::uint32_t> finish() {
        return read_target_after(device, *list, fence, fence_value, colour, back, width, height);
    }

    gpu::Device& device;
    const std::uint32_t width, height, depth_srv;
    gpu::Resource colour, depth, upload, back;
    gpu::DescriptorHeap rtv, heap;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    std::unique_ptr<spfx::UploadRing> ring;  // released before the list
};

}  // namespace qel::test
