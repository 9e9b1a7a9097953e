// GPU device layer, both back ends: commands that would make the device
// read or write past the resource they name are refused with a clear error
// (Vulkan leaves those ranges to the caller, and lavapipe does not check
// them: a depth texture smaller than the target or a draw past the vertex
// buffer goes past the end of heap memory).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/error_text.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

constexpr const char* kShader = R"(
cbuffer C : register(b0) { float4 colour; };
float4 vs_main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }
float4 ps_main(float4 pos : SV_Position) : SV_Target { return colour; }
)";

// A 16 x 8 target with a depth texture of its size and a smaller one, a
// 64-byte buffer (four vertices of 16 bytes) and a pipeline that reads them.
struct Setup {
    Device& device;
    Resource target, depth, small_depth, buffer;
    DescriptorHeap rtv, dsv;
    RootSignature root;
    Pipeline pipeline;
    std::unique_ptr<CommandList> list;

    explicit Setup(Device& d) : device(d) {
        RootSignatureDesc rd;
        rd.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all}, {Kind::shader_resource, 0, 1, Visibility::pixel}};
        rd.input_layout = true;
        root = device.create_root_signature(rd);
        const std::vector<RegisterBinding> bindings = binding_layout(rd);
        target = device.create_texture({16, 8, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
        depth = device.create_texture({16, 8, Format::d16_unorm, true, state::depth_write, "depth"});
        small_depth = device.create_texture({16, 4, Format::d16_unorm, true, state::depth_write, "small depth"});
        buffer = device.create_buffer({64, HeapType::upload, state::generic_read, "vertices"});
        rtv = device.create_descriptor_heap(DescriptorKind::render_target, 1);
        dsv = device.create_descriptor_heap(DescriptorKind::depth, 2);
        device.write_descriptor(rtv, 0, target);
        device.write_descriptor(dsv, 0, depth);
        device.write_descriptor(dsv, 1, small_depth);
        PipelineDesc p;
        p.root = root;
        p.vs = compile_hlsl({kShader, "ranges", "vs_main", "vs_5_0", bindings, {}});
        p.ps = compile_hlsl({kShader, "ranges", "ps_main", "ps_5_0", bindings, {}});
        p.layout = {{"POSITION", Format::r32g32_float, 0}};
        p.vertex_stride = 16;
        p.name = "ranges";
        pipeline = device.create_pipeline(p);
        list = device.create_command_list();
    }
    ~Setup() {
        list.reset();
        for (Resource r : {target, depth, small_depth, buffer}) device.destroy(r);
    }

    // Everything a draw needs, the vertex buffer view last.
    void bind(std::uint32_t vertex_bytes) {
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
        list->set_constant_buffer(0, buffer, 0);
        list->set_shader_resource(1, buffer, 0);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, 16, 8});
        list->set_scissor({0, 0, 16, 8});
        list->set_vertex_buffer(buffer, 0, vertex_bytes, 16);
    }
};

// The error without the recording device's "command list N: " in front.
std::string without_list(const std::string& error) {
    if (error.rfind("command list ", 0) != 0) return error;
    const std::size_t colon = error.find(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

void check_refusals(Device& device) {
    struct Case {
        const char* what;
        std::function<void(Setup&)> record;
        std::string error;
    } cases[] = {
        {"a depth texture smaller than the target",
         [](Setup& s) { s.list->set_render_target_and_depth(s.rtv, 0, s.dsv, 1); },
         "set_render_target_and_depth: small depth is smaller than target"},
        {"a depth texture of the target's size", [](Setup& s) { s.list->set_render_target_and_depth(s.rtv, 0, s.dsv, 0); },
         "(no error)"},
        {"a vertex buffer view past the buffer", [](Setup& s) { s.bind(80); }, "set_vertex_buffer passes the end of vertices"},
        {"a draw past the vertex buffer view",
         [](Setup& s) {
             s.bind(48);
             s.list->draw(3, 1, 1, 0);
         },
         "draw of vertices 1 to 3 passes the end of the vertex buffer's 48 bytes"},
        {"a draw of the view's last vertices",
         [](Setup& s) {
             s.bind(64);
             s.list->draw(3, 1, 1, 0);
         },
         "(no error)"},
        {"a shader resource view from past the buffer",
         [](Setup& s) {
             s.list->set_root_signature(s.root);
             s.list->set_shader_resource(1, s.buffer, 64);
         },
         "set_shader_resource offset 64 passes the end of vertices"},
    };
    for (const Case& c : cases) {
        Setup s(device);
        EXPECT_EQ(without_list(test::error_of([&] { c.record(s); })), c.error) << device.info().backend << ": " << c.what;
    }
}

TEST(GpuResourceRanges, TheRecordingDeviceRefusesRangesPastTheirResources) {
    RecordingDevice device;
    check_refusals(device);
}

TEST(GpuResourceRanges, TheVulkanDeviceRefusesRangesPastTheirResources) {
    std::unique_ptr<Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    check_refusals(*device);
}

}  // namespace
}  // namespace qel::gpu
