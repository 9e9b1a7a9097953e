// Compute on the Vulkan device (lavapipe here): compute pipelines from our
// HLSL over root signatures with every kind of binding, unordered-access,
// raw, structured and null views, dispatches chained by UAV barriers, a
// compute pass feeding a draw, and what the device refuses. The same
// recorders run on the recording device, whose log is the contract the
// Vulkan results are held against.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;
using Views = RootParameter::Views;

// The HLSL and the checks share the formula: element i of out_buf is base + i + raw word i, plus
// the bits of a float read through the null view. That float reads as 0.0, whose bits are 0, so a
// null view giving anything else shifts every element. Adding 0.5 before dividing by 8 puts each
// sample on a texel centre of an 8 x 8 source.
constexpr const char* kShader = R"(
cbuffer Frame : register(b0) { float4 scale; };
cbuffer Push : register(b1) { uint base; uint pass_index; uint2 pad; };
Texture2D<float4> src : register(t0);
ByteAddressBuffer raw_in : register(t1);
StructuredBuffer<float4> null_in : register(t2);
RWStructuredBuffer<uint> out_buf : register(u0);
RWTexture2D<float4> out_tex : register(u1);
SamplerState point_clamp : register(s0);

// Every binding kind at once: an 8 x 8 grid of threads.
[numthreads(4, 4, 1)]
void cs_fill(uint3 id : SV_DispatchThreadID) {
    uint i = id.y * 8 + id.x;
    out_buf[i] = base + i + raw_in.Load(i * 4) + asuint(null_in[0].x);
    float4 c = src.SampleLevel(point_clamp, (float2(id.xy) + 0.5) / 8.0, 0);
    out_tex[id.xy] = float4(c.r * scale.x, id.x / 8.0, id.y / 8.0, 1);
}
)";

// Four groups of 64 threads cover the 256 elements. Reading a[255 - id.x] crosses groups: threads
// 0 to 63 of the second pass read elements 192 to 255, which the last group of the first pass
// wrote, so b comes out right only if the whole first dispatch is finished and visible.
constexpr const char* kChain = R"(
cbuffer Push : register(b0) { uint pass_index; uint3 pad; };
RWStructuredBuffer<uint> a : register(u0);
RWStructuredBuffer<uint> b : register(u1);
// The second pass reads what other groups of the first one wrote.
[numthreads(64, 1, 1)]
void cs_chain(uint3 id : SV_DispatchThreadID) {
    if (pass_index == 0) a[id.x] = id.x * 3 + 1;
    else b[id.x] = a[255 - id.x] * 2;
}
)";

// Vertex ids 0, 1 and 2 give uv (0,0), (2,0) and (0,2), so positions (-1,1), (3,1) and (-1,-3):
// one triangle that covers the whole viewport without a vertex buffer. The .bgra swizzle swaps red
// and blue, so the target can match the expected colours only if the pixel shader really ran.
constexpr const char* kFeed = R"(
RWTexture2D<float4> made : register(u0);
Texture2D<float4> shown : register(t0);
[numthreads(8, 8, 1)]
void cs_make(uint3 id : SV_DispatchThreadID) { made[id.xy] = float4(id.x / 16.0, id.y / 16.0, 0.5, 1); }
struct VsOut { float4 pos : SV_Position; };
VsOut vs_full(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
float4 ps_show(VsOut i) : SV_Target { return shown.Load(int3(i.pos.xy, 0)).bgra; }
)";

// The bindings written into the SPIR-V come from this root signature description, so a pipeline
// has to be made over a root signature with the same description. The refusal test breaks that
// pairing on purpose to get an error.
ShaderCode compile(const char* source, const char* entry, const char* profile, const RootSignatureDesc& root) {
    CompileRequest r{source, "compute test", entry, profile, binding_layout(root), {}};
    r.storage_buffers = true;
    return compile_hlsl(r);
}

// The position in d.parameters is the root parameter index that FillPass::record binds by: 0 is
// b0, 1 the constants at b1, 2 the table for t0, 3 the one for t1 and t2, 4 for u0 and 5 for u1.
// Reordering the list means changing the recording and the expected log lines too.
RootSignatureDesc fill_root() {
    RootSignatureDesc d;
    // One range of two registers starting at t1, so the raw view and the null view must lie in
    // neighbouring heap slots, in that order.
    RootParameter raw_and_null{Kind::table, 1, 2, Visibility::all};
    raw_and_null.views = Views::buffers;
    RootParameter out_buf{Kind::table, 0, 1, Visibility::all};
    // Tables over buffers have to say so, as a dispatch checks the kind of view each slot holds;
    // the tables for src and out_tex keep the default because they hold textures.
    out_buf.views = Views::buffers;
    out_buf.unordered = true;
    RootParameter out_tex{Kind::table, 1, 1, Visibility::all};
    out_tex.unordered = true;
    d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all},
                    {Kind::constants, 1, 4, Visibility::all},
                    {Kind::table, 0, 1, Visibility::pixel},  // visibility does not limit compute
                    raw_and_null,
                    out_buf,
                    out_tex};
    d.samplers = {{0, Filter::point, AddressMode::clamp, Visibility::all}};
    return d;
}

// Both buffers sit in one range, so binding the table at slot s uses slots s and s + 1. The
// refusal test relies on this: in a heap of four, slot 3 is already too late to start.
RootSignatureDesc chain_root() {
    RootSignatureDesc d;
    RootParameter buffers{Kind::table, 0, 2, Visibility::all};
    buffers.views = Views::buffers;
    buffers.unordered = true;
    d.parameters = {{Kind::constants, 0, 4, Visibility::all}, buffers};
    return d;
}

// Runs on both back ends: the objects of the fill pass and its recording.
struct FillPass {
    // Tied to the literal 8s in kShader and to its 4 x 4 thread groups: the dispatch takes kGrid /
    // 4 = 2 groups each way, and the buffers hold 8 * 8 = 64 words. Changing it alone would put
    // the shader and the checks out of step.
    static constexpr std::uint32_t kGrid = 8;
    RootSignature root;
    ComputePipeline pipeline;
    DescriptorHeap heap;
    Resource constants, source, raw, out_buf, out_tex;

    // Fills heap slots 0 to 4 in the order record() binds them: source, raw words, null view,
    // structured output, texture output. The source and raw buffers start in the common state and
    // hold no data yet; a test that checks results uploads it before recording.
    FillPass(Device& device, const ShaderCode& cs) {
        RayTracingDevice& rt = *device.ray_tracing();
        root = device.create_root_signature(fill_root());
        pipeline = rt.create_compute_pipeline({root, cs, "fill"});
        heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 8);
        // Lives in the upload heap so that a test can write the scale through map() without
        // recording a copy.
        constants = device.create_buffer({256, HeapType::upload, state::generic_read, "frame constants"});
        source = device.create_texture({kGrid, kGrid, Format::r8g8b8a8_unorm, false, state::common, "source"});
        raw = device.create_buffer({kGrid * kGrid * 4, HeapType::gpu, state::common, "raw words"});
        BufferDesc out{kGrid * kGrid * 4, HeapType::gpu, state::unordered_access, "structured out", true};
        out_buf = device.create_buffer(out);
        TextureDesc tex{kGrid, kGrid, Format::r8g8b8a8_unorm, false, state::unordered_access, "texture out"};
        tex.unordered_access = true;
        out_tex = device.create_texture(tex);
        device.write_descriptor(heap, 0, source);
        rt.write_raw_view(heap, 1, raw, kGrid * kGrid, false);
        // There is no resource behind slot 2, yet the slot must still be written, because table
        // parameter 3 spans slots 1 and 2.
        rt.write_null_view(heap, 2, Format::r32g32b32a32_float, false);
        rt.write_structured_view(heap, 3, out_buf, kGrid * kGrid, 4, true);
        rt.write_uav(heap, 4, out_tex);
    }

    // Returns void because ASSERT_NE needs it. A failed assertion leaves only this function, so
    // the caller goes on with a list that has nothing recorded by it.
    void record(Device& device, CommandList& list) {
        const std::unique_ptr<RayTracingList> c = device.ray_tracing()->commands(list);
        ASSERT_NE(c, nullptr);
        list.set_descriptor_heap(heap);
        c->set_compute_root_signature(root);
        c->set_compute_pipeline(pipeline);
        c->set_compute_constant_buffer(0, constants, 0);
        // Two of the four constants are set: base = 1000 and pass_index = 0. The shader never
        // reads the padding words, so they can stay unset.
        const std::uint32_t push[2] = {1000, 0};
        c->set_compute_constants(1, push, 2, 0);
        // Tables take the first slot of their range. Parameter 3 starts at slot 1 and reaches the
        // null view in slot 2 by its length, which is why parameter 4 goes on at slot 3.
        c->set_compute_table(2, 0);
        c->set_compute_table(3, 1);
        c->set_compute_table(4, 3);
        c->set_compute_table(5, 4);
        c->dispatch(kGrid / 4, kGrid / 4, 1);
    }
};

// Checks the recording alone, with no shader run: the slots in the log must be those the
// constructor filled, and 8 / 4 groups each way must come out as 2x2x1.
TEST(RecordingCompute, TablesOfEveryKindAreBoundBeforeTheDispatch) {
    RecordingDevice device;
    // Has to come before FillPass is built, since its constructor dereferences ray_tracing(), the
    // interface that also carries the compute calls.
    device.offer_ray_tracing({});
    FillPass pass(device, {"cs_fill", "cs_5_0", {3, 2, 0x23, 7}});
    auto list = device.create_command_list();
    pass.record(device, *list);
    list->close();
    device.execute(*list);
    const std::vector<std::string> tables = device.executed_lines("set_compute_table");
    EXPECT_EQ(tables, (std::vector<std::string>{"set_compute_table 2 slot 0", "set_compute_table 3 slot 1",
                                                "set_compute_table 4 slot 3", "set_compute_table 5 slot 4"}));
    EXPECT_EQ(device.executed_lines("dispatch"), std::vector<std::string>{"dispatch fill 2x2x1"});
    // A table parameter is a table whatever its views; other kinds are refused.
    auto again = device.create_command_list();
    const std::unique_ptr<RayTracingList> c = device.ray_tracing()->commands(*again);
    c->set_compute_root_signature(pass.root);
    // Parameter 0 of fill_root() is a constant buffer, so binding a table there is refused at the
    // call itself, before any dispatch.
    EXPECT_THROW(c->set_compute_table(0, 0), std::logic_error);
}

// The image types of a SPIR-V module: {sampled, format} of each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> image_types(const std::vector<std::uint32_t>& words) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // A SPIR-V module opens with a header of five words, then each instruction holds its own word
    // count in the high half of its first word and its opcode in the low half. Opcode 25 is
    // OpTypeImage, with Sampled in word 7 (1 for sampled, 2 for storage) and the image format in
    // word 8, where 0 is Unknown. The walk expects a well-formed module, as it steps by those
    // counts.
    for (std::size_t i = 5; i < words.size(); i += words[i] >> 16)
        if ((words[i] & 0xffff) == 25) out.push_back({words[i + 7], words[i + 8]});
    return out;
}
// The same walk as image_types, keeping opcode 17, OpCapability, whose one operand is the
// capability's number. Repeats are kept, so that a test can count how often a capability is
// declared.
std::vector<std::uint32_t> capabilities(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 5; i < words.size(); i += words[i] >> 16)
        if ((words[i] & 0xffff) == 17) out.push_back(words[i + 1]);
    return out;
}

// Two storage images of one element type that differ only in format become
// one image type when the format goes: the module keeps the first, every
// use names it, and the device runs the pass writing both.
TEST(DeviceSpirv, StorageImagesThatDifferOnlyInFormatBecomeOneImageType) {
    // The two element types differ in width so that the front end gives each image its own format.
    // Once both formats become Unknown the two type declarations are identical, which SPIR-V does
    // not allow for image types, so one of them has to go.
    constexpr const char* kTwo = R"(
RWTexture2D<float4> wide : register(u0);
RWTexture2D<float2> narrow : register(u1);
[numthreads(1, 1, 1)]
void cs_two(uint3 id : SV_DispatchThreadID) {
    wide[id.xy] = float4(0.25, 0.5, 0.75, 1);
    narrow[id.xy] = float2(0.5, 0.125);
}
)";
    RootSignatureDesc root;
    for (std::uint32_t reg : {0u, 1u}) {
        // Each image gets a table of its own, so parameter i covers register u(i) and is bound
        // below at heap slot i.
        RootParameter t{Kind::table, reg, 1, Visibility::all};
        t.unordered = true;
        root.parameters.push_back(t);
    }
    const ShaderCode cs = compile(kTwo, "cs_two", "cs_5_0", root);
    EXPECT_EQ(image_types(vulkan::device_spirv(cs.bytes, false)).size(), 2u) << "RGBA32F and RG32F";
    const std::vector<std::uint32_t> patched = vulkan::device_spirv(cs.bytes, true);
    // One entry is left: a storage image (2) with Unknown format (0). Two equal entries here would
    // mean that the duplicate type had been kept.
    EXPECT_EQ(image_types(patched), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));

    std::unique_ptr<Device> device;
    // Opened only after the checks on the SPIR-V words, so those still run on a machine where no
    // Vulkan device can be opened and the rest is skipped.
    QEL_OPEN_VULKAN_OR_SKIP(device);
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature made = device->create_root_signature(root);
    const ComputePipeline pipeline = rt.create_compute_pipeline({made, cs, "two"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 2);
    // The textures hold 16-bit floats while the front end named 32-bit formats. Writing them
    // through one shader works because the patched image type no longer names a format.
    const Format formats[2] = {Format::r16g16b16a16_float, Format::r16g16_float};
    Resource textures[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        TextureDesc d{1, 1, formats[i], false, state::unordered_access, "image"};
        d.unordered_access = true;
        textures[i] = device->create_texture(d);
        rt.write_uav(heap, i, textures[i]);
    }
    const Resource back = device->create_buffer({512, HeapType::readback, state::copy_dest, "back"});
    auto list = device->create_command_list();
    list->set_descriptor_heap(heap);
    const std::unique_ptr<RayTracingList> c = rt.commands(*list);
    c->set_compute_root_signature(made);
    c->set_compute_pipeline(pipeline);
    c->set_compute_table(0, 0);
    c->set_compute_table(1, 1);
    c->dispatch(1, 1, 1);
    for (std::uint32_t i = 0; i < 2; ++i) {
        list->barrier(textures[i], state::unordered_access, state::copy_source);
        // Each copy is a single texel in a row of 256 bytes, so the second image lands at byte 256
        // of the 512-byte buffer.
        list->copy_texture_to_buffer(back, 256 * i, 256, textures[i]);
    }
    list->close();
    device->execute(*list);
    const Fence fence = device->create_fence(0);
    device->signal(fence, 1);
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), WaitResult::ready);
    // Read as 16-bit words, the second copy starts at index 256 / 2 = 128. The values are half
    // floats: 0x3400 has exponent bits 13, and 13 - 15 = -2 gives 0.25.
    const auto* half = static_cast<const std::uint16_t*>(device->map(back));
    EXPECT_EQ(half[0], 0x3400u);    // 0.25
    EXPECT_EQ(half[3], 0x3C00u);    // 1
    EXPECT_EQ(half[128], 0x3800u);  // 0.5
    EXPECT_EQ(half[129], 0x3000u);  // 0.125
}

TEST(DeviceSpirv, StorageImagesLoseTheFormatTheFrontEndGaveThemAndSampledOnesKeepTheirs) {
    const ShaderCode cs = compile(kShader, "cs_fill", "cs_5_0", fill_root());
    const std::vector<std::uint32_t> plain = vulkan::device_spirv(cs.bytes, false);
    // With the flag off, the module must come back byte for byte, only repacked from bytes into
    // words.
    ASSERT_EQ(plain.size() * 4, cs.bytes.size());
    EXPECT_EQ(std::memcmp(plain.data(), cs.bytes.data(), cs.bytes.size()), 0);
    // RWTexture2D<float4> comes out as RGBA32F (format 1), Texture2D unformatted.
    EXPECT_EQ(image_types(plain), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {2, 1}}));

    const std::vector<std::uint32_t> patched = vulkan::device_spirv(cs.bytes, true);
    EXPECT_EQ(image_types(patched), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {2, 0}}));
    const std::vector<std::uint32_t> caps = capabilities(patched);
    // Exactly one of each: a storage image of Unknown format needs these capabilities to be read
    // and written, and they must not be declared twice.
    EXPECT_EQ(std::count(caps.begin(), caps.end(), 55u), 1);  // StorageImageReadWithoutFormat
    EXPECT_EQ(std::count(caps.begin(), caps.end(), 56u), 1);  // StorageImageWriteWithoutFormat
    // The growth is the two OpCapability instructions of two words each. The formats are
    // overwritten in place and add nothing.
    EXPECT_EQ(patched.size(), plain.size() + 4);
    // Patching twice adds nothing more.
    std::vector<std::uint8_t> again(patched.size() * 4);
    // device_spirv takes bytes and returns words, so its result is copied back to bytes before it
    // can go in again.
    std::memcpy(again.data(), patched.data(), again.size());
    EXPECT_EQ(vulkan::device_spirv(again, true), patched);
    // A module without storage images stays as it was.
    const ShaderCode vs = compile(kFeed, "vs_full", "vs_5_0", RootSignatureDesc{});
    // kFeed declares a storage image, but vs_full does not use it, so the vertex module has none
    // and the flag must make no difference.
    EXPECT_EQ(vulkan::device_spirv(vs.bytes, true), vulkan::device_spirv(vs.bytes, false));
}

// A shader that indexes the descriptor heap directly: the compiler makes
// its unbounded array one element long and puts it on the register it
// names (t0 of set 1), where the root signature has a buffer.
constexpr const char* kHeapIndexed = R"(
Texture2D<float4> heap[] : register(t0, space1);
StructuredBuffer<float4> plain : register(t0);
RWStructuredBuffer<float4> out_buf : register(u0);
cbuffer Push : register(b0) { uint slot; uint3 pad; };
[numthreads(1, 1, 1)]
void cs_heap(uint3 id : SV_DispatchThreadID) { out_buf[0] = heap[slot].Load(int3(0, 0, 0)) + plain[0]; }
)";

// Covers b0, t0 and u0 but deliberately nothing for the array in space1. The shader compiles
// against it all the same, and creating the pipeline is where the mismatch has to be noticed.
RootSignatureDesc heap_root() {
    RootSignatureDesc d;
    RootParameter out_buf{Kind::table, 0, 1, Visibility::all};
    out_buf.views = Views::buffers;
    out_buf.unordered = true;
    d.parameters = {{Kind::constants, 0, 4, Visibility::all}, {Kind::shader_resource, 0, 1, Visibility::all}, out_buf};
    return d;
}

TEST(DeviceSpirv, AnUnboundedHeapArrayIsFoundAndBoundedResourcesAreNot) {
    const ShaderCode heap = compile(kHeapIndexed, "cs_heap", "cs_5_0", heap_root());
    const auto found = vulkan::heap_array_binding(heap.bytes);
    ASSERT_TRUE(found.has_value());
    // The pair is descriptor set, then binding: set 1, binding 0.
    EXPECT_EQ(*found, (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
    // Structured buffers hold runtime arrays inside their block: not heap arrays.
    EXPECT_FALSE(vulkan::heap_array_binding(compile(kShader, "cs_fill", "cs_5_0", fill_root()).bytes).has_value());
    RootSignatureDesc chain;
    RootParameter buffers{Kind::table, 0, 2, Visibility::all};
    buffers.views = Views::buffers;
    buffers.unordered = true;
    chain.parameters = {{Kind::constants, 0, 4, Visibility::all}, buffers};
    EXPECT_FALSE(vulkan::heap_array_binding(compile(kChain, "cs_chain", "cs_5_0", chain).bytes).has_value());
    // An empty module gives no result instead of an error.
    EXPECT_FALSE(vulkan::heap_array_binding({}).has_value());
}

// Shares one open command list among the tests: helpers record into it, and run() submits what has
// gathered and opens it again. The read helpers call run() themselves, while the fill helpers only
// record, so an upload reaches the GPU with the next run or read.
class VulkanComputeTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // The base fixture may skip the test, and a skip only returns from its own SetUp. Without
        // this check the lines below would go on to use a device that may not be there.
        if (IsSkipped()) return;
        ASSERT_NE(device->ray_tracing(), nullptr);
        readback = device->create_buffer({64 * 1024, HeapType::readback, state::copy_dest, "readback"});
        upload = device->create_buffer({64 * 1024, HeapType::upload, state::generic_read, "upload"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    // Submits the list and blocks until the GPU is done. Each run signals a value one higher than
    // the last, so the wait cannot be met by an earlier submission. The reset comes after the wait
    // because the commands must not be discarded while they may still be executing; if the wait
    // fails, the list stays closed.
    void run() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        list->reset();
    }

    // `count` 32-bit words of a GPU buffer in the unordered-access state.
    std::vector<std::uint32_t> read_words(Resource buffer, std::uint32_t count) {
        // The buffer is put back into its unordered-access state after the copy, so a test can go
        // on using or reading it. The count is bounded by the 64 KiB readback buffer, and the
        // words are copied out because the next read overwrites them.
        list->barrier(buffer, state::unordered_access, state::copy_source);
        list->copy_buffer(readback, 0, buffer, 0, count * 4);
        list->barrier(buffer, state::copy_source, state::unordered_access);
        run();
        std::vector<std::uint32_t> out(count);
        std::memcpy(out.data(), device->map(readback), count * 4);
        return out;
    }

    // The RGBA8 texels of a `size` x `size` texture in `in_state`.
    std::vector<std::uint8_t> read_texels(Resource texture, std::uint32_t size, ResourceStates in_state) {
        // in_state must be the state the texture is really in at this point of the list; it is
        // restored after the copy. Rows are packed at size * 4 bytes, so one memcpy takes the
        // whole image without skipping padding.
        list->barrier(texture, in_state, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, size * 4, texture);
        list->barrier(texture, state::copy_source, in_state);
        run();
        std::vector<std::uint8_t> out(std::size_t(size) * size * 4);
        std::memcpy(out.data(), device->map(readback), out.size());
        return out;
    }

    // Fills a GPU buffer or texture from bytes through the upload buffer
    // (each from its own half, as both copies run when the list does).
    void fill_buffer(Resource buffer, const void* bytes, std::uint32_t size) {
        // The bytes go into the upload buffer at once, but the copy out of it runs only with the
        // list. A second fill_buffer before run() would therefore replace the first one's data.
        // The size must stay within 32 KiB to keep clear of the texture's half, and the buffer
        // must still be in the common state.
        std::memcpy(device->map(upload), bytes, size);
        list->barrier(buffer, state::common, state::copy_dest);
        list->copy_buffer(buffer, 0, upload, 0, size);
        list->barrier(buffer, state::copy_dest, state::non_pixel_shader_resource);
    }
    void fill_texture(Resource texture, const std::vector<std::uint8_t>& texels, std::uint32_t size) {
        constexpr std::uint32_t kHalf = 32 * 1024;
        // Takes tightly packed RGBA8 rows, at most 32 KiB in all, into the upper half. Like
        // fill_buffer it starts from the common state and leaves the shader-readable one, so it
        // works once per texture.
        std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + kHalf, texels.data(), texels.size());
        list->barrier(texture, state::common, state::copy_dest);
        list->copy_buffer_to_texture(texture, upload, kHalf, size * 4);
        list->barrier(texture, state::copy_dest, state::non_pixel_shader_resource);
    }

    Resource readback, upload;
    Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

TEST_F(VulkanComputeTest, AComputeShaderWritesAStructuredBufferAndATextureFromEveryKindOfBinding) {
    FillPass pass(*device, compile(kShader, "cs_fill", "cs_5_0", fill_root()));
    constexpr std::uint32_t n = FillPass::kGrid * FillPass::kGrid;
    const float scale[4] = {0.5f, 0, 0, 0};
    std::memcpy(device->map(pass.constants), scale, sizeof scale);
    std::vector<std::uint32_t> raw(n);
    // Squares make a wrong offset visible, as neighbouring words differ by a changing amount.
    // Element 9 should come out as 1000 + 9 + 81 = 1090.
    for (std::uint32_t i = 0; i < n; ++i) raw[i] = i * i;
    fill_buffer(pass.raw, raw.data(), n * 4);
    std::vector<std::uint8_t> source(n * 4);
    // The largest value is 63 * 4 = 252, which still fits a byte, so each texel has a red of its
    // own.
    for (std::uint32_t i = 0; i < n; ++i) source[i * 4] = std::uint8_t(i * 4);  // red = 4 * texel index
    fill_texture(pass.source, source, FillPass::kGrid);
    pass.record(*device, *list);
    // Both uploads and the compute pass go in one submission; the barriers recorded by the fill
    // helpers order the copies before the dispatch.
    run();

    const std::vector<std::uint32_t> words = read_words(pass.out_buf, n);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(words[i], 1000 + i + i * i) << "element " << i;
    const std::vector<std::uint8_t> texels = read_texels(pass.out_tex, FillPass::kGrid, state::unordered_access);
    for (std::uint32_t y = 0; y < FillPass::kGrid; ++y)
        for (std::uint32_t x = 0; x < FillPass::kGrid; ++x) {
            const std::uint8_t* t = &texels[(y * FillPass::kGrid + x) * 4];
            // Texel 10 holds red 40, and the scale of 0.5 makes it 20. The tolerance of 1 allows
            // for rounding when floats are stored as 8-bit values.
            const float red = float((y * FillPass::kGrid + x) * 4) / 255.0f * 0.5f;
            EXPECT_NEAR(t[0], red * 255.0f, 1.0) << x << "," << y;
            EXPECT_NEAR(t[1], x / 8.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_NEAR(t[2], y / 8.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_EQ(t[3], 255) << x << "," << y;
        }
}

// Records the two passes of the chain; both back ends take it.
void record_chain(Device& device, CommandList& list, RootSignature root, ComputePipeline pipeline, DescriptorHeap heap,
                  bool barrier) {
    const std::unique_ptr<RayTracingList> c = device.ray_tracing()->commands(list);
    list.set_descriptor_heap(heap);
    c->set_compute_root_signature(root);
    c->set_compute_pipeline(pipeline);
    // The table and pipeline stay bound across both dispatches; only the pass index changes
    // between them.
    c->set_compute_table(1, 0);
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        c->set_compute_constants(0, &pass, 1, 0);
        c->dispatch(4, 1, 1);
        // The barrier belongs after the first dispatch only: the second reads what the first
        // wrote, and nothing in this function reads after the second.
        if (pass == 0 && barrier) c->uav_barrier();
    }
}

TEST(RecordingCompute, TheChainPutsItsBarrierBetweenTheDispatches) {
    RecordingDevice device;
    device.offer_ray_tracing({});
    RayTracingDevice& rt = *device.ray_tracing();
    const RootSignature root = device.create_root_signature(chain_root());
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, {"cs_chain", "cs_5_0", {1, 2, 3, 4}}, "chain"});
    const DescriptorHeap heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 2);
    auto list = device.create_command_list();
    record_chain(device, *list, root, pipeline, heap, true);
    list->close();
    device.execute(*list);
    std::vector<std::string> order;
    // Only these two operations are kept, so other calls in the log cannot disturb the comparison
    // of their order.
    for (const RecordedCall& c : device.executed())
        if (c.op == "dispatch" || c.op == "uav_barrier") order.push_back(c.op);
    EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "uav_barrier", "dispatch"}));
}

TEST_F(VulkanComputeTest, ASecondDispatchReadsWhatTheFirstWroteAcrossAUavBarrier) {
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(chain_root());
    const ComputePipeline pipeline =
        rt.create_compute_pipeline({root, compile(kChain, "cs_chain", "cs_5_0", chain_root()), "chain"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 2);
    // 1024 bytes are 256 elements of 4 bytes, exactly what four groups of 64 threads write.
    const Resource a = device->create_buffer({1024, HeapType::gpu, state::unordered_access, "a", true});
    const Resource b = device->create_buffer({1024, HeapType::gpu, state::unordered_access, "b", true});
    rt.write_structured_view(heap, 0, a, 256, 4, true);
    rt.write_structured_view(heap, 1, b, 256, 4, true);
    record_chain(*device, *list, root, pipeline, heap, true);
    run();
    const std::vector<std::uint32_t> words = read_words(b, 256);
    // Element 0 reads a[255] = 255 * 3 + 1 = 766 and doubles it to 1532; element 255 reads a[0] =
    // 1 and gives 2. Had the second pass read too early, elements would miss these values.
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(words[i], ((255 - i) * 3 + 1) * 2) << "element " << i;
}

TEST_F(VulkanComputeTest, AComputePassFeedsADrawThroughATransition) {
    constexpr std::uint32_t kSize = 16;
    RayTracingDevice& rt = *device->ray_tracing();
    RootSignatureDesc compute_desc;
    RootParameter made{Kind::table, 0, 1, Visibility::all};
    made.unordered = true;
    compute_desc.parameters = {made};
    RootSignatureDesc draw_desc;
    // The draw's texture is visible to the pixel stage only, which is enough because vs_full reads
    // no resource.
    draw_desc.parameters = {{Kind::table, 0, 1, Visibility::pixel}};
    const RootSignature compute_root = device->create_root_signature(compute_desc);
    const RootSignature draw_root = device->create_root_signature(draw_desc);
    const ComputePipeline make =
        rt.create_compute_pipeline({compute_root, compile(kFeed, "cs_make", "cs_5_0", compute_desc), "make"});
    PipelineDesc show;
    show.root = draw_root;
    show.vs = compile(kFeed, "vs_full", "vs_5_0", draw_desc);
    show.ps = compile(kFeed, "ps_show", "ps_5_0", draw_desc);
    show.name = "show";
    const Pipeline show_pipeline = device->create_pipeline(show);

    TextureDesc td{kSize, kSize, Format::r8g8b8a8_unorm, false, state::unordered_access, "made"};
    td.unordered_access = true;
    const Resource texture = device->create_texture(td);
    const Resource target =
        device->create_texture({kSize, kSize, Format::r8g8b8a8_unorm, true, state::render_target, "shown"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 2);
    const DescriptorHeap rtv = device->create_descriptor_heap(DescriptorKind::render_target, 1);
    rt.write_uav(heap, 0, texture);
    device->write_descriptor(heap, 1, texture);  // the same texture, read by the draw
    device->write_descriptor(rtv, 0, target);

    const std::unique_ptr<RayTracingList> c = rt.commands(*list);
    list->set_descriptor_heap(heap);
    c->set_compute_root_signature(compute_root);
    c->set_compute_pipeline(make);
    c->set_compute_table(0, 0);
    c->dispatch(kSize / 8, kSize / 8, 1);
    // Does two jobs: it makes the draw wait for the compute writes, and it moves the texture from
    // the state for writing into the one the pixel shader reads in.
    list->barrier(texture, state::unordered_access, state::pixel_shader_resource);
    list->set_render_target(rtv, 0);
    list->set_viewport({0, 0, float(kSize), float(kSize)});
    list->set_scissor({0, 0, int(kSize), int(kSize)});
    list->set_root_signature(draw_root);
    list->set_pipeline(show_pipeline);
    // Slot 1 is the read view of the texture that slot 0 lets the compute pass write.
    list->set_table(0, 1);
    list->draw(3, 1, 0, 0);
    run();

    const std::vector<std::uint8_t> texels = read_texels(target, kSize, state::render_target);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const std::uint8_t* t = &texels[(y * kSize + x) * 4];
            // The compute pass stored (x/16, y/16, 0.5), and the swizzle turns that into (0.5,
            // y/16, x/16). Pixel (4, 8) should read about 128, 128, 64.
            EXPECT_NEAR(t[0], 0.5 * 255.0, 1.0) << x << "," << y;
            EXPECT_NEAR(t[1], y / 16.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_NEAR(t[2], x / 16.0 * 255.0, 1.0) << x << "," << y;
            EXPECT_EQ(t[3], 255) << x << "," << y;
        }
}

TEST_F(VulkanComputeTest, RefusesWhatTheRecordingDeviceRefusesWithAReason) {
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(chain_root());
    // Has the same description as root, yet a pipeline made for one is refused with the other: the
    // device goes by which root signature it is, not by equal layouts.
    const RootSignature other = device->create_root_signature(chain_root());
    const ComputePipeline pipeline =
        rt.create_compute_pipeline({root, compile(kChain, "cs_chain", "cs_5_0", chain_root()), "chain"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 4);
    const Resource a = device->create_buffer({1024, HeapType::gpu, state::unordered_access, "a", true});
    const Resource read_only = device->create_buffer({1024, HeapType::gpu, state::common, "read only"});
    const Resource plain = device->create_texture({4, 4, Format::r8g8b8a8_unorm, false, state::common, "plain"});
    rt.write_structured_view(heap, 0, a, 256, 4, true);
    rt.write_structured_view(heap, 1, a, 256, 4, true);
    // Slot 2 is the only one with a texture view. Slot 3 holds a valid buffer view, so a table
    // starting there can be refused only for its length: 3 + 2 passes a heap of 4.
    device->write_descriptor(heap, 2, plain);
    rt.write_structured_view(heap, 3, a, 256, 4, true);
    const std::uint32_t zero = 0;

    struct Case {
        const char* name;
        std::function<void(RayTracingList&)> run;
        const char* message;  // a part of the error's text
    };
    // The dispatch cases each set up what the earlier ones lacked, so that the expected error is
    // the first one the device can meet.
    const Case cases[] = {
        {"no root signature", [&](RayTracingList& c) { c.dispatch(1, 1, 1); }, "without a compute root signature"},
        {"no pipeline",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(root);
             c.dispatch(1, 1, 1);
         },
         "without a compute pipeline"},
        {"a pipeline of another root signature",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(other);
             c.set_compute_pipeline(pipeline);
             c.dispatch(1, 1, 1);
         },
         "made for another root signature"},
        {"a parameter left unbound",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(root);
             c.set_compute_pipeline(pipeline);
             c.set_compute_constants(0, &zero, 1, 0);
             c.dispatch(1, 1, 1);
         },
         "root parameter 1 unbound"},
        {"a texture view where buffer views belong",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(root);
             c.set_compute_pipeline(pipeline);
             c.set_compute_constants(0, &zero, 1, 0);
             c.set_compute_table(1, 2);
             c.dispatch(1, 1, 1);
         },
         "slot 2, which holds no buffer view"},
        {"an empty group count",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(root);
             c.set_compute_pipeline(pipeline);
             c.set_compute_constants(0, &zero, 1, 0);
             c.set_compute_table(1, 0);
             c.dispatch(0, 1, 1);
         },
         "group count of 0x1x1"},
        {"a table past the heap's end",
         [&](RayTracingList& c) {
             c.set_compute_root_signature(root);
             // There is no dispatch here: running past the heap's end is refused when the table is
             // bound.
             c.set_compute_table(1, 3);
         },
         "passes the end of the descriptor heap"},
        // Where the device builds structures, one buffer as destination,
        // instances and scratch is refused before anything is recorded.
        {"a structure build", [&](RayTracingList& c) { c.build_top(a, 0, a, 0, 1, 0, a, 0); },
         rt.features().build_commands ? "the destination and the instances share bytes of one buffer"
                                      : "builds no acceleration structures"},
    };
    for (const Case& k : cases) {
        // Each case starts on a freshly reset list, so the heap has to be set again and nothing
        // bound by the last case carries over.
        list->set_descriptor_heap(heap);
        const std::unique_ptr<RayTracingList> c = rt.commands(*list);
        try {
            k.run(*c);
            ADD_FAILURE() << k.name << ": no error";
        } catch (const std::logic_error& e) {
            // Matches part of the message, so the wording around it may change. Errors of type
            // std::invalid_argument would be caught here as well, since it derives from
            // std::logic_error.
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.name << ": " << e.what();
        }
        // The list is neither closed nor executed, so whatever a case recorded before its error is
        // dropped here.
        list->reset();
    }

    // A shader that writes u0 and u1 over a root signature without them
    // (Direct3D refuses it at creation too).
    RootSignatureDesc constants_only;
    constants_only.parameters = {{Kind::constants, 0, 4, Visibility::all}};
    const RootSignature lacking = device->create_root_signature(constants_only);
    try {
        // The shader is compiled against chain_root(), which does have the buffers, so compiling
        // succeeds and the mismatch shows up only when the pipeline is made.
        rt.create_compute_pipeline({lacking, compile(kChain, "cs_chain", "cs_5_0", chain_root()), "lacking"});
        ADD_FAILURE() << "a pipeline reading registers its root signature lacks was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("lacking reads set 3 binding"), std::string::npos) << e.what();
    }

    // Views that do not fit what they view.
    EXPECT_THROW(rt.write_uav(heap, 0, plain), std::logic_error);
    // This buffer was created without the unordered-access flag, so a writable view of it is
    // refused although 16 words would fit.
    EXPECT_THROW(rt.write_raw_view(heap, 0, read_only, 16, true), std::logic_error);
    // One element too many: 257 * 4 = 1028 bytes in a buffer of 1024.
    EXPECT_THROW(rt.write_structured_view(heap, 0, a, 257, 4, false), std::logic_error);
    EXPECT_THROW(rt.write_null_view(heap, 9, Format::r32_float, false), std::logic_error);
    // A list of another device has no compute side here.
    RecordingDevice recording;
    auto foreign = recording.create_command_list();
    // Asking for a foreign list's compute side gives null, not an exception, which is why
    // FillPass::record checks the pointer before using it.
    EXPECT_EQ(rt.commands(*foreign), nullptr);
}

TEST_F(VulkanComputeTest, AShaderThatIndexesTheHeapDirectlyIsRefusedWithWhere) {
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(heap_root());
    // Its root signature has no table for the array, which the compiler
    // puts on the root view at t0.
    try {
        rt.create_compute_pipeline({root, compile(kHeapIndexed, "cs_heap", "cs_5_0", heap_root()), "heap pass"});
        ADD_FAILURE() << "a heap-indexed shader was taken";
    } catch (const std::invalid_argument& e) {
        // The whole message is compared, because it has to tell the shader's author which set and
        // binding clash, with which view, and what would be accepted. Any rewording in the device
        // must be made here too.
        EXPECT_EQ(std::string(e.what()),
                  "create_compute_pipeline: heap pass declares an array of textures at set 1 binding 0, where its root "
                  "signature binds the one view t0 (an array needs an indexed table whose first register no other "
                  "range names, in any space)");
    }
    // The device claims heap indexing for ray tracing only with descriptor
    // indexing of any length.
    EXPECT_EQ(device->ray_tracing_features().heap_indexing,
              vulkan::indexes_heap(static_cast<vulkan::VulkanDevice&>(*device).indexing()));
}

TEST_F(VulkanComputeTest, RayTracingIsReportedMissingAndItsCallsRefused) {
    const RayTracingFeatures f = device->ray_tracing_features();
    RayTracingDevice& rt = *device->ray_tracing();
    // The checks below hold only for a device without full ray tracing, so one that offers both
    // structures and queries leaves here.
    if (f.acceleration_structures && f.ray_queries) GTEST_SKIP() << "this device offers acceleration structures";
    EXPECT_FALSE(f.build_commands);
    // The features are reported both by the device and by its ray tracing interface, and the two
    // have to agree.
    EXPECT_FALSE(rt.features().build_commands);
    EXPECT_THROW(rt.top_sizes(1, 0), std::logic_error);
    EXPECT_THROW(rt.bottom_sizes({}, 0), std::logic_error);
    const Resource b = device->create_buffer({1024, HeapType::gpu, state::common, "b"});
    // The buffer is a valid one, so the refusal comes from the missing support and not from a bad
    // argument.
    EXPECT_THROW(rt.structure_address(b, 0), std::logic_error);
}

}  // namespace
}  // namespace qel::gpu
