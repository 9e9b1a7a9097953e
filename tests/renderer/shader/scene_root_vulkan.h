// A Vulkan test that draws probe shaders with the scene's root signature
// (lavapipe here): the root and its register bindings, a shader-visible
// heap of eight slots, a render-target heap, a fence and a command list;
// input textures filled from bytes, the full-screen pipeline of a probe
// entry, one block of frame and draw constants a case, and the drawn
// target read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::scene_render::test {

class SceneRootVulkan : public qel::test::VulkanDeviceFixture {
protected:
    // The frame constants of case k at kConstantBlock * k, its draw
    // constants 4096 bytes further.
    static constexpr std::uint32_t kConstantBlock = 8192;

    explicit SceneRootVulkan(std::uint32_t render_targets = 1) : render_targets_(render_targets) {}

    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        root = device->create_root_signature(scene_root_signature());
        bindings = gpu::binding_layout(scene_root_signature());
        srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, render_targets_);
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    // Records the copy of `size` bytes (rows `pitch` apart) into `texture`,
    // which goes from common to readable by pixel shaders.
    void upload(gpu::Resource texture, const void* bytes, std::size_t size, std::uint32_t pitch) {
        const gpu::Resource buffer = device->create_buffer({size, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device->map(buffer), bytes, size);
        list->barrier(texture, gpu::state::common, gpu::state::copy_dest);
        list->copy_buffer_to_texture(texture, buffer, 0, pitch);
        list->barrier(texture, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        uploads.push_back(buffer);
    }
    // A w x h texture filled from `bytes` (rows `pitch` apart) at `slot` of the heap.
    gpu::Resource texture(std::uint32_t w, std::uint32_t h, gpu::Format format, const void* bytes, std::uint32_t pitch,
                          std::uint32_t slot) {
        const gpu::Resource t = device->create_texture({w, h, format, false, gpu::state::common, "probe input"});
        upload(t, bytes, std::size_t(pitch) * h, pitch);
        device->write_descriptor(srv, slot, t);
        return t;
    }

    // The full-screen pipeline of `text` with the pixel shader `entry`.
    gpu::Pipeline probe_pipeline(const std::string& text, const char* entry,
                                 const std::vector<std::pair<std::string, std::string>>& macros, const char* name,
                                 gpu::Format target = gpu::Format::r8g8b8a8_unorm) {
        gpu::PipelineDesc desc;
        desc.root = root;
        desc.target = target;
        desc.vs = gpu::compile_hlsl({text, "scene_shader", "VSPost", "vs_5_0", bindings, macros});
        desc.ps = gpu::compile_hlsl({text, "scene_shader", entry, "ps_5_0", bindings, macros});
        desc.name = name;
        return device->create_pipeline(desc);
    }

    // The constants of every case (each with `frame` and `draw`), a block a case.
    template <class Case>
    gpu::Resource case_constants(const std::vector<Case>& cases) {
        const auto n = std::uint32_t(cases.size());
        const gpu::Resource constants =
            device->create_buffer({kConstantBlock * n, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
        auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
        std::memset(mapped, 0, kConstantBlock * n);
        for (std::uint32_t x = 0; x < n; ++x) {
            std::memcpy(mapped + kConstantBlock * x, &cases[x].frame, sizeof(FrameConstants));
            std::memcpy(mapped + kConstantBlock * x + 4096, &cases[x].draw, sizeof(DrawConstants));
        }
        return constants;
    }

    // Ends the recording, runs it and copies the drawn target (rows of
    // `row_bytes`) into `out`, then empties the list; false when the GPU did
    // not finish.
    bool read_target(gpu::Resource target, std::uint32_t row_bytes, std::uint32_t rows, void* out) {
        const gpu::Resource back =
            device->create_buffer({row_bytes * rows, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, row_bytes, target);
        if (qel::test::run_list(*device, *list, fence, fence_value) != gpu::WaitResult::ready) return false;
        std::memcpy(out, device->map(back), std::size_t(row_bytes) * rows);
        list->reset();
        return true;
    }

    gpu::RootSignature root;
    std::vector<gpu::RegisterBinding> bindings;
    gpu::DescriptorHeap srv, rtv;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    std::vector<gpu::Resource> uploads;  // the upload buffers, kept until the test ends

private:
    std::uint32_t render_targets_;
};

}  // namespace qel::scene_render::test
