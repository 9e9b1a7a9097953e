// Arrays of descriptors on the Vulkan device: indexed tables in their own
// register spaces read by our HLSL compiled with shaderc, what the module
// declares and how the back end changes it, the feature checks, and on
// lavapipe (or any device present) the values each array element reads
// from its heap slot; what the device lacks is refused with the features
// it names. The recording device takes the same recorder.
#include "runtime/gpu/device/vulkan/heap_arrays.h"

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/error_text.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;
using Views = RootParameter::Views;
using vulkan::ArrayKind;
using vulkan::DescriptorIndexingOffer;

// Constant indices only: any Vulkan device binds these arrays. The root
// view `plain` sits at t0 of space 0; before arrays had tables of their
// own, the compiler put an array named t0 of another space on it.
constexpr const char* kConstantIndices = R"(
Texture2D<float4> tex[4] : register(t8, space1);
RWTexture2D<float4> rw[3] : register(u4, space2);
StructuredBuffer<float4> plain : register(t0);
RWStructuredBuffer<float4> out_buf : register(u0);
[numthreads(1, 1, 1)]
void cs_const(uint3 id : SV_DispatchThreadID) {
    out_buf[0] = tex[0].Load(int3(0, 0, 0));
    out_buf[1] = tex[1].Load(int3(0, 0, 0));
    out_buf[2] = tex[2].Load(int3(0, 0, 0));
    out_buf[3] = tex[3].Load(int3(0, 0, 0));
    out_buf[4] = plain[0];
    rw[2][uint2(0, 0)] = float4(0.25, 0.5, 0.75, 1);
}
)";

// Each thread its own element: a non-uniform index into a bounded array.
constexpr const char* kDynamicIndex = R"(
cbuffer Push : register(b0) { uint first; uint3 pad; };
Texture2D<float4> tex[4] : register(t8, space1);
RWStructuredBuffer<float4> out_buf : register(u0);
[numthreads(4, 1, 1)]
void cs_dynamic(uint3 id : SV_DispatchThreadID) { out_buf[id.x] = tex[(first + id.x) % 4].Load(int3(0, 0, 0)); }
)";

// The heap read directly: the slot of each thread comes from a buffer.
constexpr const char* kHeapIndex = R"(
Texture2D<float4> heap[] : register(t9, space2);
StructuredBuffer<uint> slots : register(t0);
RWStructuredBuffer<float4> out_buf : register(u0);
[numthreads(4, 1, 1)]
void cs_heap(uint3 id : SV_DispatchThreadID) { out_buf[id.x] = heap[slots[id.x]].Load(int3(0, 0, 0)); }
)";

// Covers `count` registers from `reg` on in register space `space`: table(8, 4, 1, false,
// Views::textures, true) is t8 to t11 of space1. The two flags sit far apart in the argument list
// and mean different things: `unordered` picks u registers over t registers, and `indexed` marks a
// table that the shader declares as one array.
RootParameter table(std::uint32_t reg, std::uint32_t count, std::uint32_t space, bool unordered, Views views,
                    bool indexed) {
    RootParameter p{Kind::table, reg, count, Visibility::all};
    p.space = space;
    p.unordered = unordered;
    p.views = views;
    p.indexed = indexed;
    return p;
}

// Root signature for kConstantIndices. The order of the parameters is a contract with
// ConstantPass::record, which sets them by number: 0 is the root view `plain`, 1 the table of
// `tex`, 2 the table of `rw` and 3 the output buffer's table. Registers, counts and spaces have to
// agree with the HLSL declarations.
RootSignatureDesc constant_root() {
    RootSignatureDesc d;
    d.parameters = {{Kind::shader_resource, 0, 1, Visibility::all},
                    table(8, 4, 1, false, Views::textures, true),
                    table(4, 3, 2, true, Views::textures, true),
                    table(0, 1, 0, true, Views::buffers, false)};
    return d;
}

// Root signature for kDynamicIndex. Parameter 0 reserves four 32-bit constants because the cbuffer
// holds `first` and a uint3 of padding, although the shader reads `first` alone. The texture table
// is parameter 1 and the output table parameter 2.
RootSignatureDesc dynamic_root() {
    RootSignatureDesc d;
    d.parameters = {{Kind::constants, 0, 4, Visibility::all}, table(8, 4, 1, false, Views::textures, true),
                    table(0, 1, 0, true, Views::buffers, false)};
    return d;
}

// Root signature for kHeapIndex. The texture table has no fixed length and is not flagged as
// indexed, since kUnboundedCount already sets it apart. read_heap relies on the order here: slot
// buffer 0, heap table 1, output table 2.
RootSignatureDesc heap_root() {
    RootSignatureDesc d;
    d.parameters = {{Kind::shader_resource, 0, 1, Visibility::all},
                    table(9, kUnboundedCount, 2, false, Views::textures, false),
                    table(0, 1, 0, true, Views::buffers, false)};
    return d;
}

// The binding layout is derived from `root`, so a shader has to be compiled with the same
// description its pipeline's root signature is made from; otherwise the bindings in the module and
// in the layout can disagree. The entry point is chosen by name, which lets one source hold
// several shaders.
ShaderCode compile(const char* source, const char* entry, const RootSignatureDesc& root) {
    CompileRequest r{source, "heap arrays test", entry, "cs_5_0", binding_layout(root), {}};
    r.storage_buffers = true;
    return compile_hlsl(r);
}

// SPIR-V is a stream of 32-bit words while the compiler hands back bytes. Copying them gives
// properly aligned words, where casting the byte pointer would not promise that.
std::vector<std::uint32_t> words_of(const ShaderCode& code) {
    std::vector<std::uint32_t> w(code.bytes.size() / 4);
    std::memcpy(w.data(), code.bytes.data(), w.size() * 4);
    return w;
}

// Instructions of opcode `op`, each as its words.
std::vector<std::vector<std::uint32_t>> instructions(const std::vector<std::uint32_t>& w, std::uint32_t op) {
    std::vector<std::vector<std::uint32_t>> out;
    // The module header takes five words, so the walk starts at 5. The first word of an
    // instruction holds its length in words in the high half and its opcode in the low half:
    // 0x00020011 is a two-word instruction of opcode 17. A length of zero ends the walk, as it
    // would otherwise stay on the same word forever.
    for (std::size_t i = 5; i < w.size() && (w[i] >> 16) != 0; i += w[i] >> 16)
        if ((w[i] & 0xffff) == op) out.emplace_back(w.begin() + std::ptrdiff_t(i), w.begin() + std::ptrdiff_t(i + (w[i] >> 16)));
    return out;
}

// Returns an empty string for a module that is valid under the Vulkan 1.3 rules, so a failed
// comparison with "" prints the validator's own message. The message is copied into `text` before
// the diagnostic that owns it is destroyed, and "invalid" covers a failure that came without one.
std::string validation_error(const std::vector<std::uint32_t>& w) {
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t r = spvValidateBinary(context, w.data(), w.size(), &diagnostic);
    std::string text = r == SPV_SUCCESS ? "" : diagnostic ? diagnostic->error : "invalid";
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return text;
}

// The expected entries show how registers map to bindings. A bounded array keeps its first
// register as the binding and loses its space: t8 of space1 becomes binding 8 of kResourceSet, and
// u4 of space2 binding 4 of kUnorderedSet. The unbounded array at t9 lands at binding 0 of
// kHeapTextureSet instead. `dynamic` is true for the two shaders that compute their index.
TEST(HeapArraySpirv, ArraysAreFoundAtTheirTablesWithTheirLengthKindAndIndexing) {
    struct Case {
        const char* entry;
        const char* source;
        RootSignatureDesc root;
        std::vector<vulkan::SpirvArray> arrays;
    } cases[] = {
        {"cs_const",
         kConstantIndices,
         constant_root(),
         {{kResourceSet, 8, 4, ArrayKind::sampled_image, false}, {kUnorderedSet, 4, 3, ArrayKind::storage_image, false}}},
        {"cs_dynamic", kDynamicIndex, dynamic_root(), {{kResourceSet, 8, 4, ArrayKind::sampled_image, true}}},
        // The front end sizes an unbounded array as one element.
        {"cs_heap", kHeapIndex, heap_root(), {{kHeapTextureSet, 0, 1, ArrayKind::sampled_image, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<vulkan::SpirvArray> found = vulkan::spirv_arrays(compile(c.source, c.entry, c.root).bytes);
        // Sorting makes the comparison independent of the order in which the arrays are found. The
        // set alone is enough as a key because no case has two arrays in the same set; a new case
        // with two would need the binding in the key as well.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.set < b.set; });
        // An assertion rather than an expectation, because the loop below indexes both lists by
        // the same `i` and would run past the shorter one if their sizes differed.
        ASSERT_EQ(found.size(), c.arrays.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].set, c.arrays[i].set);
            EXPECT_EQ(found[i].binding, c.arrays[i].binding);
            EXPECT_EQ(found[i].length, c.arrays[i].length);
            EXPECT_EQ(found[i].kind, c.arrays[i].kind);
            EXPECT_EQ(found[i].dynamic, c.arrays[i].dynamic);
        }
    }
    // No bytes at all is accepted input and gives no arrays, rather than an error.
    EXPECT_TRUE(vulkan::spirv_arrays({}).empty());
}

TEST(HeapArraySpirv, AnUnboundedArrayBecomesARuntimeArrayAndItsElementsNonUniform) {
    // The module is kept both before and after the change, so that the checks can tell what
    // bind_heap_arrays added from what the compiler had already put there.
    const std::vector<std::uint32_t> words = words_of(compile(kHeapIndex, "cs_heap", heap_root()));
    const std::vector<std::uint32_t> bound =
        vulkan::bind_heap_arrays(words, vulkan::unbounded_bindings(heap_root()), true);
    EXPECT_EQ(instructions(words, 29 /* OpTypeRuntimeArray */).size() + 1,
              instructions(bound, 29).size());  // the structured buffers' own, and the heap's
    std::vector<std::uint32_t> caps;
    // Opcode 17 is OpCapability, whose single operand, the capability's number, is the word after
    // the opcode word.
    for (const auto& c : instructions(bound, 17)) caps.push_back(c[1]);
    for (std::uint32_t wanted : {5302u /* RuntimeDescriptorArray */, 5301u /* ShaderNonUniform */,
                                 5307u /* SampledImageArrayNonUniformIndexing */})
        EXPECT_NE(std::find(caps.begin(), caps.end(), wanted), caps.end()) << wanted;
    // The element's pointer and the image loaded through it.
    std::size_t non_uniform = 0;
    // Opcode 71 is OpDecorate: opcode word, target id, decoration, then any operands. NonUniform,
    // number 5300, has no operands, so the instruction is exactly three words long, and the size
    // check also keeps d[2] in range. Each match adds one to the count, as a bool converts to 0 or
    // 1.
    for (const auto& d : instructions(bound, 71)) non_uniform += d.size() == 3 && d[2] == 5300;
    EXPECT_GE(non_uniform, 2u);
    // Opcode 10 is OpExtension. Its name is a nul-terminated string packed into the words after
    // the opcode word, lowest byte first, so on a little-endian host it can be read in place as a
    // C string.
    const auto extensions = instructions(bound, 10);
    ASSERT_EQ(extensions.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&extensions[0][1]), "SPV_EXT_descriptor_indexing");
    EXPECT_EQ(validation_error(bound), "");
    // Nothing to change: the module stays as it was.
    const std::vector<std::uint32_t> constant = words_of(compile(kConstantIndices, "cs_const", constant_root()));
    EXPECT_EQ(vulkan::bind_heap_arrays(constant, {}, false), constant);
    // Bounded arrays marked non-uniform stay valid.
    EXPECT_EQ(validation_error(vulkan::bind_heap_arrays(constant, {}, true)), "");
}

// The rules are checked from both ends: a device offering everything is refused nothing, and one
// offering nothing can still use a constant index into a bounded array. The cases between them
// take features away from the full offer and expect the refusal to name just those that matter to
// the array asked about.
TEST(HeapArrayFeatures, EachArrayNeedsItsKindsIndexingAndTheHeapEverything) {
    DescriptorIndexingOffer all;
    all.sampled_dynamic = all.storage_image_dynamic = all.storage_buffer_dynamic = all.runtime_array =
        all.partially_bound = all.variable_count = all.sampled_non_uniform = all.storage_image_non_uniform =
            all.storage_buffer_non_uniform = true;
    EXPECT_TRUE(vulkan::indexes_heap(all));
    EXPECT_EQ(vulkan::array_refusal(all, ArrayKind::sampled_image, true, true), "");
    // A default-made offer has to mean that nothing is offered; this check and the lavapipe one at
    // the end both build on that.
    const DescriptorIndexingOffer none;
    EXPECT_FALSE(vulkan::indexes_heap(none));
    // Constant indices into a bounded array need nothing.
    EXPECT_EQ(vulkan::array_refusal(none, ArrayKind::storage_image, false, false), "");
    // One request against an offer with something taken away. `change` is a plain function
    // pointer, so the lambdas below cannot capture anything. An empty `refusal` means the array is
    // accepted.
    struct Case {
        const char* what;
        void (*change)(DescriptorIndexingOffer&);
        ArrayKind kind;
        bool unbounded, dynamic;
        std::string refusal;
    } cases[] = {
        {"textures indexed at run time", [](DescriptorIndexingOffer& o) { o.sampled_dynamic = false; },
         ArrayKind::sampled_image, false, true,
         "an array of textures indexed at run time needs shaderSampledImageArrayDynamicIndexing, which the device "
         "does not offer"},
        {"another kind's indexing counts for nothing", [](DescriptorIndexingOffer& o) { o.storage_image_dynamic = false; },
         ArrayKind::sampled_image, false, true, ""},
        {"unordered-access textures", [](DescriptorIndexingOffer& o) { o.storage_image_dynamic = false; },
         ArrayKind::storage_image, false, true,
         "an array of unordered-access textures indexed at run time needs shaderStorageImageArrayDynamicIndexing, "
         "which the device does not offer"},
        {"buffers", [](DescriptorIndexingOffer& o) { o.storage_buffer_dynamic = false; }, ArrayKind::storage_buffer,
         false, true,
         "an array of buffers indexed at run time needs shaderStorageBufferArrayDynamicIndexing, which the device "
         "does not offer"},
        {"a heap without partial binding", [](DescriptorIndexingOffer& o) { o.partially_bound = false; },
         ArrayKind::sampled_image, true, true,
         "an unbounded array of textures indexed at run time needs descriptorBindingPartiallyBound, which the "
         "device does not offer"},
        {"a heap read by a kind without non-uniform indexing",
         [](DescriptorIndexingOffer& o) { o.storage_buffer_non_uniform = o.variable_count = false; },
         ArrayKind::sampled_image, true, false,
         "an unbounded array of textures needs descriptorBindingVariableDescriptorCount, "
         "shaderStorageBufferArrayNonUniformIndexing, which the device does not offer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the full offer for each case, so that what one case removes does not
        // carry over to the next.
        DescriptorIndexingOffer o = all;
        c.change(o);
        EXPECT_EQ(vulkan::array_refusal(o, c.kind, c.unbounded, c.dynamic), c.refusal);
        // The heap needs everything but the dynamic indexing of Vulkan 1.0.
        EXPECT_EQ(vulkan::indexes_heap(o), !c.unbounded || c.refusal.empty());
    }
    // What lavapipe of Debian 12 offers: buffers indexed at run time, no more.
    DescriptorIndexingOffer lavapipe;
    // Run-time indexing of buffers does not help an array of textures, so the refusal lists
    // everything else. The expected text also fixes the order of the names: first what an
    // unbounded table needs, last the dynamic indexing of the array's own kind.
    lavapipe.storage_buffer_dynamic = true;
    EXPECT_EQ(vulkan::array_refusal(lavapipe, ArrayKind::sampled_image, true, true),
              "an unbounded array of textures indexed at run time needs runtimeDescriptorArray, "
              "descriptorBindingPartiallyBound, descriptorBindingVariableDescriptorCount, "
              "shaderSampledImageArrayNonUniformIndexing, shaderStorageImageArrayNonUniformIndexing, "
              "shaderStorageBufferArrayNonUniformIndexing, shaderSampledImageArrayDynamicIndexing, which the device "
              "does not offer");
}

// The objects of the constant-index pass on either back end: textures of
// distinct colours at slots 10, 12 and 13 (11 left empty), unordered-access
// textures at 20 to 22, the output buffer's view at slot 0.
struct ConstantPass {
    RootSignature root;
    ComputePipeline pipeline;
    DescriptorHeap heap;
    // The index of `tex` here is not the shader's index. The table starts at slot 10 and slot 11
    // is skipped, so tex[0], tex[1] and tex[2] are the shader's elements 0, 2 and 3. The three
    // `rw` textures fill consecutive slots and do match the shader's indices.
    Resource plain, out_buf, tex[3], rw[3];

    // The shader is passed in, so the same objects can be made on the recording device and with
    // compiled HLSL on the Vulkan device. The device has to have a ray tracing interface, because
    // its pointer is dereferenced at once.
    ConstantPass(Device& device, const ShaderCode& cs) {
        RayTracingDevice& rt = *device.ray_tracing();
        root = device.create_root_signature(constant_root());
        pipeline = rt.create_compute_pipeline({root, cs, "constant indices"});
        heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 32);
        plain = device.create_buffer({256, HeapType::gpu, state::common, "plain"});
        BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
        out_buf = device.create_buffer(out);
        // Eight elements of 16 bytes, one float4 each, so the view spans 128 of the buffer's 256
        // bytes. The shader writes elements 0 to 4. Slot 0 lies outside both array tables, which
        // take slots 10 to 13 and 20 to 22.
        rt.write_structured_view(heap, 0, out_buf, 8, 16, true);
        const std::uint32_t tex_slots[3] = {10, 12, 13};
        for (int i = 0; i < 3; ++i) {
            tex[i] = device.create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"});
            device.write_descriptor(heap, tex_slots[i], tex[i]);
            TextureDesc d{1, 1, Format::r8g8b8a8_unorm, false, state::common, "rw"};
            // Unordered access is a property of the texture itself, so it has to be set in the
            // description before the texture is created; the view written afterwards depends on
            // it.
            d.unordered_access = true;
            rw[i] = device.create_texture(d);
            rt.write_uav(heap, 20 + std::uint32_t(i), rw[i]);
        }
    }

    // Only records: closing, executing and waiting are left to the caller, which lets both back
    // ends share it. The function returns void because ASSERT_NE leaves by a plain return, so
    // after a failure the list holds none of these commands.
    void record(Device& device, CommandList& list) {
        const std::unique_ptr<RayTracingList> c = device.ray_tracing()->commands(list);
        ASSERT_NE(c, nullptr);
        // The heap and the root signature come before the arguments: a table argument is a slot in
        // the current heap, and a parameter number has meaning only under the current root
        // signature.
        list.set_descriptor_heap(heap);
        c->set_compute_root_signature(root);
        c->set_compute_pipeline(pipeline);
        c->set_compute_shader_resource(0, plain, 0);
        c->set_compute_table(1, 10);
        c->set_compute_table(2, 20);
        c->set_compute_table(3, 0);
        c->dispatch(1, 1, 1);
    }
};

TEST(RecordingHeapArrays, TheConstantPassBindsItsTablesAtTheirSlots) {
    RecordingDevice device;
    // The offer has to come before ConstantPass is built, since its constructor uses the device's
    // ray tracing interface straight away.
    device.offer_ray_tracing({});
    ConstantPass pass(device, {"cs_const", "cs_5_0", {3, 2, 0x23, 7}});
    auto list = device.create_command_list();
    pass.record(device, *list);
    list->close();
    device.execute(*list);
    // These lines carry the parameter number and the first slot, so a swap of two tables in record
    // or in constant_root shows up here without a GPU. The root view is set by another call and so
    // is not among them.
    EXPECT_EQ(device.executed_lines("set_compute_table"),
              (std::vector<std::string>{"set_compute_table 1 slot 10", "set_compute_table 2 slot 20",
                                        "set_compute_table 3 slot 0"}));
    EXPECT_EQ(device.executed_lines("dispatch"), std::vector<std::string>{"dispatch constant indices 1x1x1"});
    // An array's range must lie in the heap; an unbounded one needs only its slot.
    auto again = device.create_command_list();
    again->set_descriptor_heap(pass.heap);
    again->set_root_signature(pass.root);
    // The heap has 32 slots and parameter 1 of this root signature spans four, so a table at slot
    // 30 would need slots 30 to 33.
    EXPECT_THROW(again->set_table(1, 30), std::logic_error);
    RootSignatureDesc heap_desc = heap_root();
    const RootSignature heap = device.create_root_signature(heap_desc);
    // Changing the root signature changes what parameter 1 means: from here on it is the unbounded
    // table of heap_root.
    again->set_root_signature(heap);
    // Slot 31 is the last of the 32 and is accepted even though nothing follows it. Slot 32 is the
    // first one past the end and is refused.
    again->set_table(1, 31);
    EXPECT_THROW(again->set_table(1, 32), std::logic_error);
}

class VulkanHeapArrays : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // code below would go on to use a device that may not be there.
        if (IsSkipped()) return;
        // The cast is unchecked and relies on the base fixture making a Vulkan device. It gives
        // the tests access to indexing(), which they use to choose between running a shader and
        // expecting a refusal.
        vk = static_cast<vulkan::VulkanDevice*>(device.get());
        readback = device->create_buffer({4096, HeapType::readback, state::copy_dest, "readback"});
        upload = device->create_buffer({4096, HeapType::upload, state::generic_read, "upload"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    // Submits what has been recorded, waits until the GPU is done and leaves the list open for new
    // commands, so a test can go on recording right after it. Mapped readback data is valid only
    // after this wait. If the wait fails, the assertion returns before the reset.
    void run() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        list->reset();
    }

    // One RGBA8 texel into each texture, then buffer bytes, each from its
    // own part of the upload buffer.
    void fill(const std::vector<Resource>& textures, const std::vector<std::uint32_t>& texels, Resource buffer = {},
              const void* bytes = nullptr, std::uint32_t size = 0) {
        // Texel i goes to byte 256 * i and the buffer's bytes start at 2048, so eight textures fit
        // before the two parts overlap, and `size` can be at most 2048. The bytes are stored now
        // but copied when the list runs, so a second fill before run() would overwrite data still
        // waiting to be copied. `texels` needs an entry for each texture.
        auto* up = static_cast<std::uint8_t*>(device->map(upload));
        for (std::size_t i = 0; i < textures.size(); ++i) {
            std::memcpy(up + 256 * i, &texels[i], 4);
            list->barrier(textures[i], state::common, state::copy_dest);
            list->copy_buffer_to_texture(textures[i], upload, 256 * i, 4);
            // The textures are left readable by compute shaders. A caller that wants to write to
            // one has to add its own transition from this state.
            list->barrier(textures[i], state::copy_dest, state::non_pixel_shader_resource);
        }
        if (buffer) {
            std::memcpy(up + 2048, bytes, size);
            list->barrier(buffer, state::common, state::copy_dest);
            list->copy_buffer(buffer, 0, upload, 2048, size);
            list->barrier(buffer, state::copy_dest, state::non_pixel_shader_resource);
        }
    }

    std::vector<float> read_floats(Resource buffer, std::uint32_t count) {
        // The buffer must be in the unordered-access state on entry and is put back into it, so
        // the same output can be written and read again. The run() below submits whatever else the
        // list holds, such as a dispatch recorded just before. At most 1024 floats fit in the
        // readback buffer.
        list->barrier(buffer, state::unordered_access, state::copy_source);
        list->copy_buffer(readback, 0, buffer, 0, count * 4);
        list->barrier(buffer, state::copy_source, state::unordered_access);
        run();
        std::vector<float> out(count);
        std::memcpy(out.data(), device->map(readback), count * 4);
        return out;
    }

    std::vector<std::uint8_t> read_texel(Resource texture) {
        // As in read_floats, the texture has to arrive in the unordered-access state and is
        // returned to it. The 256 is the row pitch in the readback buffer; of that row only the
        // first four bytes, the one RGBA8 texel, are returned.
        list->barrier(texture, state::unordered_access, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, 256, texture);
        list->barrier(texture, state::copy_source, state::unordered_access);
        run();
        const auto* p = static_cast<const std::uint8_t*>(device->map(readback));
        return {p, p + 4};
    }

    // Runs the heap-reading pass of kHeapIndex over `heap` (the table from
    // slot 0, the output's view at slot 1) with the slots it reads at t0.
    void read_heap(RootSignature root, ComputePipeline pipeline, DescriptorHeap heap, Resource slots) {
        // The heap table starts at slot 0, so the numbers in the `slots` buffer are heap slots as
        // they stand, without an offset. The output's table starts at slot 1, inside the range the
        // unbounded table covers. run() empties the list, so nothing set here carries over to a
        // later pass.
        const std::unique_ptr<RayTracingList> c = device->ray_tracing()->commands(*list);
        list->set_descriptor_heap(heap);
        c->set_compute_root_signature(root);
        c->set_compute_pipeline(pipeline);
        c->set_compute_shader_resource(0, slots, 0);
        c->set_compute_table(1, 0);
        c->set_compute_table(2, 1);
        c->dispatch(1, 1, 1);
        run();
    }

    // Expects four floats at `got`. Red is the lowest byte of `rgba`: 0x40302010 means red 16/255,
    // about 0.063, up to alpha 64/255, about 0.251. The tolerance of 0.001 is below the step
    // between two byte values, about 0.0039, so being off by one step fails.
    static void expect_colour(const float* got, std::uint32_t rgba, const std::string& what) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], float((rgba >> (8 * c)) & 0xff) / 255.0f, 1e-3f) << what << " channel " << c;
    }

    // The same object as `device`, under its Vulkan type; it does not own it.
    vulkan::VulkanDevice* vk = nullptr;
    Resource readback, upload;
    Fence fence;
    // The last value signalled. It starts at the fence's initial 0 and run() raises it before each
    // signal, so a wait cannot be satisfied by an earlier submission.
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

TEST_F(VulkanHeapArrays, EachElementOfAnArrayInItsSpaceReadsItsOwnHeapSlot) {
    ConstantPass pass(*device, compile(kConstantIndices, "cs_const", constant_root()));
    // The twelve bytes are all different, so an element read from the wrong slot or a swapped
    // channel cannot pass by chance.
    const std::uint32_t colours[3] = {0x40302010u, 0x80706050u, 0xc0b0a090u};
    const float plain[4] = {9, 8, 7, 6};
    constexpr std::uint32_t kBefore = 0x04030201u;  // what the unordered-access textures hold first
    // Six textures take the upload offsets 0 to 1280, which stays clear of the buffer's bytes at
    // 2048.
    fill({pass.tex[0], pass.tex[1], pass.tex[2], pass.rw[0], pass.rw[1], pass.rw[2]},
         {colours[0], colours[1], colours[2], kBefore, kBefore, kBefore}, pass.plain, plain, 16);
    // fill leaves these textures readable, but the shader writes to one of them, and read_texel
    // expects all three in the unordered-access state.
    for (const Resource rw : pass.rw) list->barrier(rw, state::non_pixel_shader_resource, state::unordered_access);
    pass.record(*device, *list);
    run();
    // Twenty floats are the five float4 elements the shader writes: four from `tex`, then one from
    // `plain`.
    const std::vector<float> out = read_floats(pass.out_buf, 20);
    expect_colour(&out[0], colours[0], "tex[0] = slot 10");
    expect_colour(&out[4], 0, "tex[1] = empty slot 11, a zeroed stand-in");
    expect_colour(&out[8], colours[1], "tex[2] = slot 12");
    expect_colour(&out[12], colours[2], "tex[3] = slot 13");
    // The root view at t0 of space 0 is its own binding.
    EXPECT_EQ(std::vector<float>(out.begin() + 16, out.end()), std::vector<float>(plain, plain + 4));
    // rw[2] is slot 22; slots 20 and 21 stay untouched.
    EXPECT_EQ(read_texel(pass.rw[2]), (std::vector<std::uint8_t>{64, 128, 191, 255}));
    // kBefore is 0x04030201, whose bytes from the lowest up are 1, 2, 3 and 4. Finding them
    // unchanged shows that the write to rw[2] did not land at the start of the table.
    EXPECT_EQ(read_texel(pass.rw[0]), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(read_texel(pass.rw[1]), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(VulkanHeapArrays, AnArrayOnARegisterTheRootBindsAloneIsRefusedWithWhere) {
    // The array names t0 in space 1; the root signature has t0 of space 0
    // only, where the compiler then puts the array.
    constexpr const char* kCollision = R"(
Texture2D<float4> heap[] : register(t0, space1);
StructuredBuffer<float4> plain : register(t0);
RWStructuredBuffer<float4> out_buf : register(u0);
[numthreads(1, 1, 1)]
void cs_collide(uint3 id : SV_DispatchThreadID) { out_buf[0] = heap[0].Load(int3(0, 0, 0)) + plain[0]; }
)";
    // The description has no table for the array in space1, yet the shader is compiled against
    // this very layout. The clash therefore comes to light when the pipeline is made, where the
    // module's declarations and the root signature meet.
    RootSignatureDesc d;
    d.parameters = {{Kind::shader_resource, 0, 1, Visibility::all}, table(0, 1, 0, true, Views::buffers, false)};
    const RootSignature root = device->create_root_signature(d);
    EXPECT_EQ(test::error_of([&] {
                  device->ray_tracing()->create_compute_pipeline({root, compile(kCollision, "cs_collide", d), "collide"});
              }),
              "create_compute_pipeline: collide declares an array of textures at set 1 binding 0, where its root "
              "signature binds the one view t0 (an array needs an indexed table whose first register no other range "
              "names, in any space)");
    // An array longer than its table.
    RootSignatureDesc short_table = constant_root();
    // The table keeps its first register, so the array is still found at binding 8, and the length
    // is the one thing that disagrees: four views declared against two bound.
    short_table.parameters[1].count = 2;
    const RootSignature shorter = device->create_root_signature(short_table);
    EXPECT_EQ(test::error_of([&] {
                  device->ray_tracing()->create_compute_pipeline(
                      {shorter, compile(kConstantIndices, "cs_const", short_table), "short"});
              }),
              "create_compute_pipeline: short declares an array of textures at set 1 binding 8 of 4 views, more than "
              "the table's 2");
}

TEST_F(VulkanHeapArrays, ATableRegisterThePipelineNeverReadsMayNameAnEmptySlot) {
    // Two registers of one table; the first shader reads t0 only.
    constexpr const char* kReads = R"(
Texture2D<float4> first : register(t0);
Texture2D<float4> second : register(t1);
RWStructuredBuffer<float4> out_buf : register(u0);
[numthreads(1, 1, 1)]
void cs_first(uint3 id : SV_DispatchThreadID) { out_buf[0] = first.Load(int3(0, 0, 0)); }
[numthreads(1, 1, 1)]
void cs_both(uint3 id : SV_DispatchThreadID) { out_buf[0] = first.Load(int3(0, 0, 0)) + second.Load(int3(0, 0, 0)); }
)";
    RootSignatureDesc d;
    // Table 0 spans t0 and t1 without being an indexed array, so its two registers are separate
    // bindings, and the pipeline decides which of them matter.
    d.parameters = {table(0, 2, 0, false, Views::textures, false), table(0, 1, 0, true, Views::buffers, false)};
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(d);
    // Both pipelines share the source and the root signature and differ in the entry point. That
    // leaves the registers each shader reads as the only reason for their different outcomes
    // below.
    const ComputePipeline first = rt.create_compute_pipeline({root, compile(kReads, "cs_first", d), "first"});
    const ComputePipeline both = rt.create_compute_pipeline({root, compile(kReads, "cs_both", d), "both"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 4);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    const Resource out_buf = device->create_buffer(out);
    rt.write_structured_view(heap, 0, out_buf, 1, 16, true);
    const Resource tex = device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"});
    // The table will be set at slot 2, so t0 is slot 2 and t1 is slot 3.
    device->write_descriptor(heap, 2, tex);  // slot 3 stays empty
    const std::unique_ptr<RayTracingList> c = rt.commands(*list);
    list->set_descriptor_heap(heap);
    c->set_compute_root_signature(root);
    c->set_compute_table(0, 2);
    c->set_compute_table(1, 0);
    // The tables are set before the pipeline, and the pipeline is changed later without setting
    // them again. The empty slot therefore cannot be judged when the table is set, but only at the
    // dispatch, once the pipeline is known.
    c->set_compute_pipeline(first);
    c->dispatch(1, 1, 1);
    // The pipeline that reads t1 finds slot 3 empty.
    c->set_compute_pipeline(both);
    EXPECT_EQ(test::error_of([&] { c->dispatch(1, 1, 1); }), "dispatch reads descriptor slot 3, which is empty");
    // Drops the recording with the refused dispatch, which is never executed. The heap, root
    // signature and tables went with it, so all of them are set again below on a new command
    // object.
    list->reset();
    fill({tex}, {0x80604020u});
    const std::unique_ptr<RayTracingList> again = rt.commands(*list);
    list->set_descriptor_heap(heap);
    again->set_compute_root_signature(root);
    again->set_compute_table(0, 2);
    again->set_compute_table(1, 0);
    again->set_compute_pipeline(first);
    again->dispatch(1, 1, 1);
    run();
    // The pointer comes from a temporary vector, which lives until the end of this full expression
    // and so outlasts the call.
    expect_colour(read_floats(out_buf, 4).data(), 0x80604020u, "t0 = slot 2");
}

TEST_F(VulkanHeapArrays, ANonUniformIndexReadsTheSlotOfEachThreadOrIsRefusedWithTheFeature) {
    const RootSignature root = device->create_root_signature(dynamic_root());
    const ShaderCode cs = compile(kDynamicIndex, "cs_dynamic", dynamic_root());
    const vulkan::DescriptorIndexingOffer& offer = vk->indexing();
    // Each thread uses its own index, so the shader needs the non-uniform feature as well as the
    // dynamic one. If either is missing, the pipeline has to be refused, and the test passes on
    // the refusal instead of on values read.
    if (!offer.sampled_dynamic || !offer.sampled_non_uniform) {
        const std::string why = test::error_of(
            [&] { device->ray_tracing()->create_compute_pipeline({root, cs, "dynamic"}); });
        EXPECT_NE(why.find("create_compute_pipeline: dynamic declares an array of textures at set 1 binding 8: an "
                           "array of textures indexed at run time needs "),
                  std::string::npos)
            << why;
        // The feature's name is checked only where dynamic indexing itself is missing. Where the
        // device lacks just non-uniform indexing, the check on the start of the message has to do.
        if (!offer.sampled_dynamic) {
            EXPECT_NE(why.find("shaderSampledImageArrayDynamicIndexing"), std::string::npos) << why;
        }
        // Puts the path taken into the test report, so that a pass by refusal can be told from a
        // pass that ran the shader.
        RecordProperty("path", "refused: " + why);
        return;
    }
    RayTracingDevice& rt = *device->ray_tracing();
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, cs, "dynamic"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 8);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    const Resource out_buf = device->create_buffer(out);
    rt.write_structured_view(heap, 0, out_buf, 4, 16, true);
    std::vector<Resource> tex;
    const std::vector<std::uint32_t> colours = {0xff000010u, 0xff002000u, 0xff300000u, 0x40404040u};
    for (std::uint32_t i = 0; i < 4; ++i) {
        tex.push_back(device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"}));
        // The textures take slots 4 to 7, behind a table set at slot 4. The output's view at slot
        // 0 stays outside that range.
        device->write_descriptor(heap, 4 + i, tex.back());
    }
    fill(tex, colours);
    const std::unique_ptr<RayTracingList> c = rt.commands(*list);
    list->set_descriptor_heap(heap);
    c->set_compute_root_signature(root);
    c->set_compute_pipeline(pipeline);
    // Starting at 1 keeps the thread number and the element apart: threads 0 to 3 read elements 1,
    // 2, 3 and 0, that is slots 5, 6, 7 and 4. A shader that ignored the constant, or a driver
    // that used one thread's index for all four, would give other colours. The padding constants
    // are not set because the shader does not read them.
    const std::uint32_t first[1] = {1};
    c->set_compute_constants(0, first, 1, 0);
    c->set_compute_table(1, 4);
    c->set_compute_table(2, 0);
    c->dispatch(1, 1, 1);
    run();
    const std::vector<float> got = read_floats(out_buf, 16);
    for (std::uint32_t t = 0; t < 4; ++t) expect_colour(&got[t * 4], colours[(1 + t) % 4], "thread " + std::to_string(t));
}

TEST_F(VulkanHeapArrays, ThePartlyBoundHeapIsReadBySlotOrItsTableIsRefusedWithTheFeatures) {
    const vulkan::DescriptorIndexingOffer& offer = vk->indexing();
    if (!vulkan::indexes_heap(offer)) {
        // An unbounded table is refused as soon as the root signature is made, before any shader
        // is involved. The expected text is put together from the adapter's name and
        // array_refusal, so the test holds on whatever device is present and whichever features it
        // lacks.
        EXPECT_EQ(test::error_of([&] { device->create_root_signature(heap_root()); }),
                  "create_root_signature: the unbounded table at t9 cannot be bound on " + device->info().adapter +
                      ": " + vulkan::array_refusal(offer, ArrayKind::sampled_image, true, true));
        // Nor is the heap reported as indexed for ray tracing.
        EXPECT_FALSE(device->ray_tracing_features().heap_indexing);
        RecordProperty("path", "refused");
        return;
    }
    EXPECT_TRUE(device->ray_tracing_features().heap_indexing);
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(heap_root());
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, compile(kHeapIndex, "cs_heap", heap_root()), "heap"});
    // 64 slots, most left empty; the output's view and a buffer view sit
    // in the heap too, as in the renderer's.
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 64);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    const Resource out_buf = device->create_buffer(out);
    rt.write_structured_view(heap, 1, out_buf, 4, 16, true);
    const Resource slots = device->create_buffer({256, HeapType::gpu, state::common, "slots"});
    // Entry t is the slot thread t reads. The slots are out of order and one comes up twice, so
    // neither the thread number nor a single shared index could give the expected colours.
    const std::uint32_t at[4] = {3, 40, 17, 3};
    std::vector<Resource> tex;
    const std::vector<std::uint32_t> colours = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
    // In the same order as `colours`: slot 3 is red, 17 green and 40 blue. Thread 1 reads slot 40
    // and therefore expects colours[2], and thread 2 reads slot 17 and expects colours[1].
    const std::uint32_t filled[3] = {3, 17, 40};
    for (std::uint32_t i = 0; i < 3; ++i) {
        tex.push_back(device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"}));
        device->write_descriptor(heap, filled[i], tex.back());
    }
    fill(tex, colours, slots, at, sizeof at);
    read_heap(root, pipeline, heap, slots);
    const std::vector<float> got = read_floats(out_buf, 16);
    expect_colour(&got[0], colours[0], "slot 3");
    expect_colour(&got[4], colours[2], "slot 40");
    expect_colour(&got[8], colours[1], "slot 17");
    expect_colour(&got[12], colours[0], "slot 3 again");
}

// A heap slot read as a texture that holds none (left empty, or holding
// another pass's buffer view) reads zeros: the back end puts a zeroed
// stand-in there rather than leave the driver an unwritten descriptor.
TEST_F(VulkanHeapArrays, AHeapSlotWithoutATextureViewReadsZeros) {
    // Where the heap cannot be indexed, the root signature itself is refused, which the test
    // before this one covers, so there is nothing to read here.
    if (!vulkan::indexes_heap(vk->indexing())) GTEST_SKIP() << "the device does not index the heap";
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(heap_root());
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, compile(kHeapIndex, "cs_heap", heap_root()), "heap"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, 64);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    const Resource out_buf = device->create_buffer(out);
    rt.write_structured_view(heap, 1, out_buf, 4, 16, true);
    const Resource slots = device->create_buffer({256, HeapType::gpu, state::common, "slots"});
    // One read per thread: the slot it asks for, the colour expected there and the words for a
    // failure message.
    struct Read {
        std::uint32_t slot;
        std::uint32_t colour;
        const char* what;
    };
    constexpr std::uint32_t kColour = 0xff20c040u;
    // Slot 1 holds the view of the very buffer the pass writes its results to. A colour of 0
    // expects all four channels to be zero, alpha included. The texture is read by the first
    // thread and again by the last, which shows that the reads of unfilled slots between them do
    // not disturb it.
    const Read reads[4] = {{3, kColour, "a texture"},
                           {5, 0, "an empty slot"},
                           {1, 0, "a slot holding a buffer view"},
                           {3, kColour, "the texture again"}};
    std::uint32_t at[4];
    for (int i = 0; i < 4; ++i) at[i] = reads[i].slot;
    const Resource tex = device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"});
    device->write_descriptor(heap, 3, tex);
    fill({tex}, {kColour}, slots, at, sizeof at);
    read_heap(root, pipeline, heap, slots);
    const std::vector<float> got = read_floats(out_buf, 16);
    for (int i = 0; i < 4; ++i) expect_colour(&got[std::size_t(i) * 4], reads[i].colour, reads[i].what);
}

// Unbounded tables are laid out for the most slots a shader-resource heap
// holds, not for the device's far larger limit: a heap of that size is read
// to its last slot, and a larger one is refused when it is made.
TEST_F(VulkanHeapArrays, AHeapOfTheMostSlotsIsReadToItsLastAndALargerOneRefused) {
    if (!vulkan::indexes_heap(vk->indexing())) GTEST_SKIP() << "the device does not index the heap";
    constexpr std::uint32_t kMost = vulkan::kMaxShaderHeapSlots;
    EXPECT_THROW(device->create_descriptor_heap(DescriptorKind::shader_resource, kMost + 1), std::invalid_argument);
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(heap_root());
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, compile(kHeapIndex, "cs_heap", heap_root()), "heap"});
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, kMost);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    const Resource out_buf = device->create_buffer(out);
    rt.write_structured_view(heap, 1, out_buf, 4, 16, true);
    const Resource slots = device->create_buffer({256, HeapType::gpu, state::common, "slots"});
    // Slots count from zero, so the last one is kMost - 1. Slot 2 is read alongside it to show
    // that the low end of so large a heap still works. Threads 2 and 3 repeat the reads of the
    // first two and are not checked.
    const std::uint32_t at[4] = {kMost - 1, 2, kMost - 1, 2};
    std::vector<Resource> tex;
    const std::vector<std::uint32_t> colours = {0xff0000ffu, 0xff00ff00u};
    // The order of the slots has to match `colours`: the last slot gets the first colour and slot
    // 2 the second.
    for (std::uint32_t slot : {kMost - 1, 2u}) {
        tex.push_back(device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"}));
        device->write_descriptor(heap, slot, tex.back());
    }
    fill(tex, colours, slots, at, sizeof at);
    read_heap(root, pipeline, heap, slots);
    const std::vector<float> got = read_floats(out_buf, 16);
    expect_colour(&got[0], colours[0], "the last slot");
    expect_colour(&got[4], colours[1], "slot 2");
}

// The heap's set is kept from frame to frame: written whole once, then only
// in the elements whose slots were written or whose objects went, while
// every dispatch still reads what the heap held when it was recorded.
TEST_F(VulkanHeapArrays, TheKeptHeapSetWritesOnlyTheSlotsThatChanged) {
    if (!vulkan::indexes_heap(vk->indexing())) GTEST_SKIP() << "the device does not index the heap";
    RayTracingDevice& rt = *device->ray_tracing();
    const RootSignature root = device->create_root_signature(heap_root());
    const ComputePipeline pipeline = rt.create_compute_pipeline({root, compile(kHeapIndex, "cs_heap", heap_root()), "heap"});
    constexpr std::uint32_t kSlots = 64;
    const DescriptorHeap heap = device->create_descriptor_heap(DescriptorKind::shader_resource, kSlots);
    BufferDesc out{256, HeapType::gpu, state::unordered_access, "out", true};
    // Two outputs, so that two dispatches in one recording can both be checked afterwards. Their
    // views go to slots 1 and 2, which is why expect_reads finds an output at out_slot - 1.
    const Resource outs[2] = {device->create_buffer(out), device->create_buffer(out)};
    rt.write_structured_view(heap, 1, outs[0], 4, 16, true);
    rt.write_structured_view(heap, 2, outs[1], 4, 16, true);
    const Resource slots = device->create_buffer({256, HeapType::gpu, state::common, "slots"});
    const std::uint32_t at[4] = {3, 17, 3, 17};
    constexpr std::uint32_t kRed = 0xff0000ffu, kGreen = 0xff00ff00u, kBlue = 0xffff0000u;
    std::vector<Resource> tex;
    for (int i = 0; i < 3; ++i)
        tex.push_back(device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "tex"}));
    device->write_descriptor(heap, 3, tex[0]);
    device->write_descriptor(heap, 17, tex[1]);
    // The third texture is filled now although no slot holds it yet, so that a later step can put
    // it in the heap without an upload of its own.
    fill(tex, {kRed, kGreen, kBlue}, slots, at, sizeof at);
    // Runs the uploads by themselves, so that the counting below covers the dispatches alone.
    run();
    // One frame: a dispatch reading the heap into output `out`.
    const auto frame = [&](std::uint32_t out_slot) {
        // Records without submitting, unlike read_heap, so the heap can be changed between two
        // dispatches of the same recording.
        const std::unique_ptr<RayTracingList> c = device->ray_tracing()->commands(*list);
        list->set_descriptor_heap(heap);
        c->set_compute_root_signature(root);
        c->set_compute_pipeline(pipeline);
        c->set_compute_shader_resource(0, slots, 0);
        c->set_compute_table(1, 0);
        c->set_compute_table(2, out_slot);
        c->dispatch(1, 1, 1);
    };
    // A running total for the device, so the test compares differences between two readings.
    const auto written = [&] { return vulkan_counts(*device).descriptors; };
    const auto expect_reads = [&](std::uint32_t out_slot, std::uint32_t at3, std::uint32_t at17, const char* when) {
        // Threads 0 and 1 read slots 3 and 17, and the other two repeat them, so the first eight
        // floats hold all that is needed. This call submits the list, so the count of descriptors
        // has to be read before it.
        const std::vector<float> got = read_floats(outs[out_slot - 1], 16);
        expect_colour(&got[0], at3, std::string(when) + ": slot 3");
        expect_colour(&got[4], at17, std::string(when) + ": slot 17");
    };

    // The total is read before the frame is recorded, so descriptors count towards the frame
    // whether they are written while recording or on submission.
    std::uint64_t before = written();
    frame(1);
    run();
    const std::uint64_t first = written() - before;
    EXPECT_GE(first, kSlots) << "the whole heap, once";
    expect_reads(1, kRed, kGreen, "first frame");

    // The frame's own sets (the slot buffer and the output) are written
    // again in every recording; the heap's is not.
    before = written();
    frame(1);
    run();
    // What a frame costs when nothing in the heap has changed. It serves as the baseline for the
    // steps below, and staying under 64 shows that the heap was not written whole a second time.
    const std::uint64_t own = written() - before;
    EXPECT_LT(own, kSlots);
    expect_reads(1, kRed, kGreen, "unchanged heap");

    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint32_t at3, at17;
    };
    // The steps build on one another and cannot be reordered: the first turns slot 17 from green
    // to blue, the second writes that same view once more, and the third destroys the texture in
    // slot 3, which reads zeros from then on.
    const Step steps[] = {
        {"a slot written", [&] { device->write_descriptor(heap, 17, tex[2]); }, kRed, kBlue},
        {"the same view written again", [&] { device->write_descriptor(heap, 17, tex[2]); }, kRed, kBlue},
        {"a texture in the heap destroyed", [&] { device->destroy(tex[0]); }, 0, kBlue},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // Read after the change but before the frame, so the one extra descriptor is expected to
        // be written when the heap is next used, not at the moment the slot changes.
        before = written();
        frame(1);
        run();
        // Steps are told apart by address. Writing a view that is already in the slot must cost
        // nothing, while the first and third steps cost exactly one descriptor on top of the
        // frame's own.
        const std::uint64_t changed = &s == &steps[1] ? 0u : 1u;
        EXPECT_EQ(written() - before, own + changed);
        expect_reads(1, s.at3, s.at17, s.what);
    }

    // Within one recording, each dispatch reads the heap as it was when
    // it was recorded.
    frame(1);
    // Falls between two dispatches in the same list, with nothing submitted yet. Slot 17 was blue
    // for the first dispatch and becomes green for the second, so updating the kept set in place
    // for both would make the first one read green.
    device->write_descriptor(heap, 17, tex[1]);
    frame(2);
    run();
    // Slot 3 expects 0 in both outputs, because its texture was destroyed in the last step and
    // nothing has been written there since.
    expect_reads(1, 0, kBlue, "the dispatch before the write");
    expect_reads(2, 0, kGreen, "the dispatch after it");
}

}  // namespace
}  // namespace qel::gpu
