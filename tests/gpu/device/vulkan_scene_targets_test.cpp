// Vulkan GPU device (lavapipe here): the scene renderer's needs beyond one
// target — five render targets blended each in its own way (MAX among
// them), the new target formats, multisampled targets with alpha to
// coverage and their resolve, read-only depth views sampled while tested,
// hull, domain and geometry stages, culling by winding and indexed draws.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

// One source for nearly all the tests, compiled per entry point. The constants match bind():
// colour is the output colour, extra.x the depth of the full-screen triangle and extra.y the
// tessellation factor. vs_stage passes its position on as POSITION0, because behind it the domain
// shader makes the final SV_Position.
constexpr const char* kShader = R"(
cbuffer K : register(b0) { float4 colour; float4 extra; };
Texture2D<float> depth_in : register(t0);
struct VsOut { float4 pos : SV_Position; };
struct StageIn { float4 pos : POSITION0; };
VsOut vs_full(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), extra.x, 1);
    return o;
}
VsOut vs_points(float3 p : POSITION) { VsOut o; o.pos = float4(p, 1); return o; }
StageIn vs_stage(float3 p : POSITION) { StageIn o; o.pos = float4(p, 1); return o; }
struct Five { float4 a : SV_Target0; float4 b : SV_Target1; float4 c : SV_Target2; float4 d : SV_Target3; float4 e : SV_Target4; };
Five ps_five(VsOut i) { Five o; o.a = colour; o.b = colour; o.c = colour; o.d = colour; o.e = colour; return o; }
float4 ps_colour(VsOut i) : SV_Target { return colour; }
struct Dual {
    float4 add : SV_Target0;
    float4 mul : SV_Target1;  // the second blend source
};
Dual ps_dual(VsOut i) { Dual o; o.add = colour; o.mul = float4(1.0, 0.5, 0.0, 1.0); return o; }
float4 ps_depth(VsOut i) : SV_Target { return float4(depth_in.Load(int3(i.pos.xy, 0)), 0, 0, 1); }
float ps_write_depth(VsOut i) : SV_Depth { return i.pos.x < 32 ? 0.25 : 0.75; }
struct ShadeOut { float4 pos : SV_Position; float shade : TEXCOORD0; };
ShadeOut vs_shade(float3 p : POSITION, float s : TEXCOORD0) { ShadeOut o; o.pos = float4(p, 1); o.shade = s; return o; }
float4 ps_shade(ShadeOut i) : SV_Target { return float4(i.shade, 0, 0, 1); }

struct Patch { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
Patch hs_patch(InputPatch<StageIn, 3> p) {
    Patch o;
    o.edges[0] = extra.y; o.edges[1] = extra.y; o.edges[2] = extra.y;
    o.inside = extra.y;
    return o;
}
[domain("tri")] [partitioning("integer")] [outputtopology("triangle_cw")] [outputcontrolpoints(3)]
[patchconstantfunc("hs_patch")]
StageIn hs_main(InputPatch<StageIn, 3> p, uint i : SV_OutputControlPointID) { return p[i]; }
// Points inside the patch sink: only a tessellated patch reaches below its
// own bottom edge.
[domain("tri")]
VsOut ds_main(Patch pc, float3 b : SV_DomainLocation, const OutputPatch<StageIn, 3> p) {
    VsOut o;
    o.pos = b.x * p[0].pos + b.y * p[1].pos + b.z * p[2].pos;
    o.pos.y -= 13.5 * b.x * b.y * b.z;
    return o;
}
[maxvertexcount(6)]
void gs_copy(triangle VsOut v[3], inout TriangleStream<VsOut> s) {
    for (int i = 0; i < 3; i++) s.Append(v[i]);
    s.RestartStrip();
    for (int k = 0; k < 3; k++) { VsOut c = v[k]; c.pos.x += 1.0; s.Append(c); }
}
)";

constexpr std::uint32_t kSize = 64;

// One float of a half-precision number.
float half_to_float(std::uint16_t h) {
    // Five exponent bits and ten mantissa bits. Exponent 0 means a subnormal, m x 2^-24; otherwise
    // the hidden bit is added and the value is (1024 + m) x 2^(e - 25). For 0x3800, e is 14 and m
    // is 0, giving 1024 x 2^-11 = 0.5. Meant for finite numbers: exponent 31 gets no case of its
    // own.
    const int e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 1024), e - 25);
    return (h & 0x8000) ? -v : v;
}

// The root signature, heaps, vertex buffer and command list are shared by the helpers below. A
// test usually makes its targets and pipelines, records clears, binds the target and pipeline,
// calls bind(), draws, and then submits with run() or read().
class VulkanSceneTargetsTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // The base SetUp may have skipped the test; without this return the lines below would
        // still run.
        if (IsSkipped()) return;
        RootSignatureDesc d;
        // Parameter 0 holds the eight floats of K, parameter 1 a table of one texture at t0 for
        // the pixel shader. bind() relies on this order when it sets constants at 0 and the table
        // at 1.
        d.parameters = {{Kind::constants, 0, 8, Visibility::all}, {Kind::table, 0, 1, Visibility::pixel}};
        d.input_layout = true;
        root = device->create_root_signature(d);
        bindings = binding_layout(d);
        rtv = device->create_descriptor_heap(DescriptorKind::render_target, 8);
        dsv = device->create_descriptor_heap(DescriptorKind::depth, 4);
        srv = device->create_descriptor_heap(DescriptorKind::shader_resource, 4);
        // Fills slot 0, where bind() points the table, so that draws whose shader reads no texture
        // still have a real descriptor bound. Its contents are never looked at.
        blank = device->create_texture({1, 1, Format::r32_float, false, state::pixel_shader_resource, "blank"});
        device->write_descriptor(srv, 0, blank);
        // Holds more than vertices: one test keeps its indices from byte 2048 on, another uses the
        // buffer as the upload source of a texture.
        vertices = device->create_buffer({4096, HeapType::upload, state::generic_read, "vertices"});
        // Sized for the widest texel read back, 8 bytes of r16g16b16a16_float: 64 x 64 x 8 = 32768
        // bytes.
        readback = device->create_buffer({kSize * kSize * 8, HeapType::readback, state::copy_dest, "readback"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    ShaderCode compile(const char* entry, const char* profile) {
        CompileRequest r{kShader, "scene targets", entry, profile, bindings, {}};
        // SV_Target1 of ps_dual is a second blend input for target 0, not a second target, and the
        // compiler has to be told so. The string_view makes this a comparison of text; two plain
        // char pointers would compare addresses.
        r.second_source = std::string_view(entry) == "ps_dual";
        return compile_hlsl(r);
    }

    // The common start of a pipeline description, which tests then alter before creating it.
    // vs_full builds its positions from the vertex id and gets no input layout; the other vertex
    // shaders read three packed floats, 12 bytes a vertex.
    PipelineDesc base(const char* vs, const char* ps, const char* name) {
        PipelineDesc p;
        p.root = root;
        p.vs = compile(vs, "vs_5_0");
        p.ps = compile(ps, "ps_5_0");
        p.name = name;
        if (std::string(vs) != "vs_full") {
            p.layout = {{"POSITION", Format::r32g32b32_float, 0}};
            p.vertex_stride = 12;
        }
        return p;
    }

    // Makes a kSize square target already in the render_target state and puts its view in the
    // given slot of rtv. A view that was in that slot is replaced, which the redraw test uses to
    // restore slot 0.
    Resource target(Format format, std::uint32_t slot, std::uint32_t samples = 1) {
        TextureDesc t{kSize, kSize, format, true, state::render_target, "target " + std::to_string(slot)};
        t.samples = samples;
        const Resource r = device->create_texture(t);
        device->write_descriptor(rtv, slot, r);
        return r;
    }

    // Overwrites the buffer from its start, so draw calls count vertices from the first triple
    // given here. The draws read it when the list executes: do not refill it between recording a
    // draw and run(). The data must fit in 4096 bytes.
    void triangles(const std::vector<float>& xyz) {
        std::memcpy(device->map(vertices), xyz.data(), xyz.size() * 4);
    }

    // Binds the root signature, constants, table, viewport and scissor.
    void bind(const float colour[4], float z = 0.0f, float factor = 1.0f) {
        list->set_root_signature(root);
        list->set_descriptor_heap(srv);
        list->set_table(1, 0);
        // z and factor land in extra.x and extra.y of the shader's constants.
        const float values[8] = {colour[0], colour[1], colour[2], colour[3], z, factor, 0, 0};
        list->set_constants(0, values, 8, 0);
        // The stride suits position-only vertices. Each call also resets the table to slot 0 and
        // the scissor to the full target, so a test that wants other values must set them after
        // every bind().
        list->set_vertex_buffer(vertices, 0, 4096, 12);
        list->set_viewport({0, 0, float(kSize), float(kSize)});
        list->set_scissor({0, 0, int(kSize), int(kSize)});
    }

    // Closes, submits and waits, so mapped readback memory may be read afterwards, and then resets
    // the list for the next recording. It returns void because the ASSERT macros require that.
    void run() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        list->reset();
    }

    // The texels of a one-sample texture in `state`, as raw bytes.
    std::vector<std::uint8_t> read(Resource texture, ResourceStates in_state, std::uint32_t texel_bytes) {
        // The copy joins whatever is already recorded and run() submits both, so a test may call
        // this without a run() of its own. Rows are packed without padding, which lets the result
        // be indexed as (y * kSize + x) * texel_bytes.
        list->barrier(texture, in_state, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, kSize * texel_bytes, texture);
        list->barrier(texture, state::copy_source, in_state);
        run();
        std::vector<std::uint8_t> out(std::size_t(kSize) * kSize * texel_bytes);
        std::memcpy(out.data(), device->map(readback), out.size());
        return out;
    }
    // For formats of 4 bytes a texel only. The first channel ends up in the low bits, so opaque
    // blue in r8g8b8a8 reads 0xffff0000.
    std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + (y * kSize + x) * 4, 4);
        return w;
    }

    RootSignature root;
    std::vector<RegisterBinding> bindings;
    DescriptorHeap rtv, dsv, srv;
    Resource blank, vertices, readback;
    Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

TEST_F(VulkanSceneTargetsTest, FiveTargetsBlendEachInTheirOwnWay) {
    const Resource t0 = target(Format::r8g8b8a8_unorm, 0);
    const Resource t1 = target(Format::r16g16_float, 1);
    const Resource t2 = target(Format::r16g16b16a16_float, 2);
    const Resource t3 = target(Format::r11g11b10_float, 3);
    const Resource t4 = target(Format::r8_unorm, 4);
    PipelineDesc p = base("vs_full", "ps_five", "five");
    // This blend belongs to target 0: source times one plus target times one, for colour and for
    // alpha.
    p.blend = {true, BlendFactor::one, BlendFactor::one, BlendOp::add, BlendFactor::one, BlendFactor::one, BlendOp::add};
    // Targets 1 to 4 in order; their formats must match the views bound below. An empty blend
    // leaves blending off. Target 3 writes red alone, and target 4 computes source x target +
    // target x 0, a plain multiplication.
    p.more_targets = {
        {Format::r16g16_float, {}, write_mask::all},
        {Format::r16g16b16a16_float,
         {true, BlendFactor::one, BlendFactor::one, BlendOp::max, BlendFactor::one, BlendFactor::one, BlendOp::max},
         write_mask::all},
        {Format::r11g11b10_float, {}, write_mask::red},
        {Format::r8_unorm, {true, BlendFactor::dest_color, BlendFactor::zero}, write_mask::all},
    };
    const Pipeline five = device->create_pipeline(p);
    // Each clear value makes its blend visible. For MAX, red is smaller than the drawn 0.5 and
    // green larger than the drawn 0.25, so one channel must change and the other must not.
    const float c0[4] = {0.25f, 0.25f, 0.25f, 0.25f}, c2[4] = {0.25f, 0.5f, 0.125f, 1.0f},
                c3[4] = {0.0f, 1.0f, 0.0f, 0.0f}, c4[4] = {0.5f, 0, 0, 0}, zero[4] = {};
    list->clear_render_target(rtv, 0, c0);
    list->clear_render_target(rtv, 1, zero);
    list->clear_render_target(rtv, 2, c2);
    list->clear_render_target(rtv, 3, c3);
    list->clear_render_target(rtv, 4, c4);
    // The position in this array is the SV_Target index of the shader, not the heap slot; here the
    // two agree.
    const TargetView views[5] = {{rtv, 0}, {rtv, 1}, {rtv, 2}, {rtv, 3}, {rtv, 4}};
    list->set_render_targets(views, {});
    list->set_pipeline(five);
    const float colour[4] = {0.5f, 0.25f, 0.0f, 0.5f};
    bind(colour);
    list->draw(3, 1, 0, 0);
    run();

    // 0.75 x 255 is 191.25, 0.5 x 255 is 127.5 and 0.25 x 255 is 63.75. The tolerance of 1 allows
    // for either rounding.
    const std::uint32_t a = word(read(t0, state::render_target, 4), 10, 10);
    EXPECT_NEAR(int(a & 255), 191, 1) << "added: 0.25 + 0.5";
    EXPECT_NEAR(int(a >> 8 & 255), 128, 1);
    EXPECT_NEAR(int(a >> 16 & 255), 64, 1);
    EXPECT_NEAR(int(a >> 24), 191, 1);
    const std::uint32_t b = word(read(t1, state::render_target, 4), 10, 10);
    EXPECT_EQ(half_to_float(std::uint16_t(b)), 0.5f) << "not blended";
    EXPECT_EQ(half_to_float(std::uint16_t(b >> 16)), 0.25f);
    const auto c_bytes = read(t2, state::render_target, 8);
    std::uint16_t c[4];
    // Texel (10, 10) starts at (10 x 64 + 10) x 8 = byte 5200 and holds four halves. word() would
    // not do here, as it assumes 4-byte texels.
    std::memcpy(c, c_bytes.data() + (10 * kSize + 10) * 8, 8);
    EXPECT_EQ(half_to_float(c[0]), 0.5f) << "the larger of 0.25 and 0.5";
    EXPECT_EQ(half_to_float(c[1]), 0.5f) << "the larger of 0.5 and 0.25";
    EXPECT_EQ(half_to_float(c[2]), 0.125f);
    EXPECT_EQ(half_to_float(c[3]), 1.0f);
    // R11G11B10: red 11 bits from bit 0, green 11 from bit 11, blue 10 from
    // bit 22. Red 0.5 written, green 1.0 and blue 0 kept.
    const std::uint32_t d = word(read(t3, state::render_target, 4), 10, 10);
    // An 11-bit float has 5 exponent bits above 6 mantissa bits with a bias of 15. 0.5 is 2^-1, so
    // its exponent field is 14; 1.0 has 15. Had the mask let green through, the drawn 0.25 would
    // show 13 instead.
    EXPECT_EQ(d & 0x7ff, 14u << 6) << std::hex << d;
    EXPECT_EQ(d >> 11 & 0x7ff, 15u << 6) << std::hex << d;
    EXPECT_EQ(d >> 22, 0u) << std::hex << d;
    // One byte a texel, so the index is used directly.
    const auto e = read(t4, state::render_target, 1);
    EXPECT_NEAR(int(e[10 * kSize + 10]), 64, 1) << "multiplied: 0.5 x 0.5";
}

TEST_F(VulkanSceneTargetsTest, MultisampledTargetsResolveEdgesAndAlphaToCoverage) {
    const Format scene[4] = {Format::r8g8b8a8_unorm, Format::r16g16_float, Format::d32_float,
                             Format::r16g16b16a16_float};
    // One count has to serve all four formats, colour and depth alike, because targets bound
    // together share it. The next line checks the answer against each format.
    const std::uint32_t samples = negotiate_samples(*device, 8, scene);
    for (Format f : scene) EXPECT_TRUE(device->supports_samples(f, samples));
    EXPECT_TRUE(device->supports_samples(Format::r8g8b8a8_unorm, 1));
    // Vulkan's sample counts are powers of two, so 3 is refused on any device.
    EXPECT_FALSE(device->supports_samples(Format::r8g8b8a8_unorm, 3));
    if (samples == 1) GTEST_SKIP() << device->info().adapter << " has no multisampled targets";
    const Resource ms = target(Format::r8g8b8a8_unorm, 0, samples);
    // The resolve needs a one-sample texture of the same format to write into. It is created in
    // resolve_dest, so it needs no barrier before the resolve.
    const Resource resolved = device->create_texture({kSize, kSize, Format::r8g8b8a8_unorm, false, state::resolve_dest, "resolved"});
    PipelineDesc p = base("vs_points", "ps_colour", "ms");
    // A pipeline's sample count must equal that of the target it draws into. Both pipelines come
    // from this description and differ only in alpha to coverage.
    p.samples = samples;
    const Pipeline plain = device->create_pipeline(p);
    p.alpha_to_coverage = true;
    p.name = "ms a2c";
    const Pipeline coverage = device->create_pipeline(p);
    // A triangle with a slanted edge over the left part, and a full-screen
    // pair of triangles drawn half transparent with alpha to coverage over
    // the right part.
    triangles({-1, -1, 0, -1, 1, 0, 0.1f, -1, 0, /**/ 0.5f, -1, 0, 0.5f, 1, 0, 1, 1, 0, 0.5f, -1, 0, 1, 1, 0, 1, -1, 0});
    const float black[4] = {0, 0, 0, 0};
    list->clear_render_target(rtv, 0, black);
    list->set_render_target(rtv, 0);
    const float white[4] = {1, 1, 1, 1}, half[4] = {1, 1, 1, 0.5f};
    list->set_pipeline(plain);
    bind(white);
    list->draw(3, 1, 0, 0);
    list->set_pipeline(coverage);
    // The colour stays white and only alpha is halved. With alpha to coverage that selects which
    // samples are written, so after the resolve the brightness of a pixel shows the share of its
    // samples covered.
    bind(half);
    // Six vertices starting at vertex 3, the pair of triangles.
    list->draw(6, 1, 3, 0);
    // Both textures change state around the resolve: the multisampled one before it is read, the
    // resolved one before it is copied to the buffer.
    list->barrier(ms, state::render_target, state::resolve_source);
    list->resolve_texture(resolved, ms);
    list->barrier(resolved, state::resolve_dest, state::copy_source);
    list->copy_texture_to_buffer(readback, 0, kSize * 4, resolved);
    run();
    std::vector<std::uint8_t> bytes(kSize * kSize * 4);
    std::memcpy(bytes.data(), device->map(readback), bytes.size());
    EXPECT_EQ(word(bytes, 2, 60), 0xffffffffu) << "inside the triangle";
    EXPECT_EQ(word(bytes, 30, 5), 0u) << "outside everything";
    int partial = 0;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            const std::uint32_t r = word(bytes, x, y) & 255;
            // Counts pixels that are neither black nor white, which only a mix of covered and
            // uncovered samples gives. The loop stops at column 40 to keep the half-covered
            // rectangle, from column 48 on, out of the count.
            partial += r > 0 && r < 255;
        }
    EXPECT_GT(partial, 10) << "the slanted edge is smoothed by its samples";
    const std::uint32_t covered = word(bytes, 56, 32) & 255;
    // Which samples alpha 0.5 selects is left to the device, so the bounds lie wide around 128.
    EXPECT_GT(covered, 60u) << "alpha 0.5 covers about half the samples";
    EXPECT_LT(covered, 196u);
    // A multisampled texture cannot be copied to a buffer; it has to be resolved first, as above.
    EXPECT_THROW(list->copy_texture_to_buffer(readback, 0, kSize * 4, ms), std::logic_error);
}

// The depth texture is cleared to 0.5, then tested through a read-only
// view while the pixel shader samples it: the far draw fails the test, the
// near one passes and writes the sampled depth; the depth stays 0.5.
TEST_F(VulkanSceneTargetsTest, AReadOnlyDepthViewTestsWhileTheShaderSamplesTheSameDepth) {
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    const Resource depth = device->create_texture({kSize, kSize, Format::d32_float, true, state::depth_write, "depth"});
    device->write_descriptor(dsv, 0, depth);
    // Slot 0 is the writable view for the clear, slot 3 the read-only view for the draws, both of
    // one texture. Slot 1 of srv lets the shader sample it as well.
    device->write_read_only_depth_view(dsv, 3, depth);
    device->write_descriptor(srv, 1, depth);
    PipelineDesc p = base("vs_full", "ps_depth", "depth read");
    p.depth = Format::d32_float;
    // Test on, write off. With greater_equal a larger depth is nearer: against the stored 0.5, a
    // draw at 0.25 fails and one at 0.75 passes.
    p.depth_state = {true, false, CompareFunc::greater_equal};
    const Pipeline tests = device->create_pipeline(p);
    p.depth_state.write = true;
    p.name = "depth write";
    const Pipeline writes = device->create_pipeline(p);

    const float blue[4] = {0, 0, 1, 1};
    list->clear_render_target(rtv, 0, blue);
    list->clear_depth(dsv, 0, 0.5f);
    // The clear has to come before this barrier, as it needs depth_write. The combined state then
    // allows the depth test and the sampling in the same draw.
    list->barrier(depth, state::depth_write, state::depth_read | state::pixel_shader_resource);
    const TargetView colour_view[1] = {{rtv, 0}};
    list->set_render_targets(colour_view, {dsv, 3});
    list->set_pipeline(tests);
    bind(blue, 0.25f);
    // bind() has just pointed the table at the blank texture; this moves it to the depth texture,
    // and has to be repeated after the second bind().
    list->set_table(1, 1);
    list->set_scissor({0, 0, 32, int(kSize)});
    list->draw(3, 1, 0, 0);
    bind(blue, 0.75f);
    list->set_table(1, 1);
    list->set_scissor({32, 0, int(kSize), int(kSize)});
    list->draw(3, 1, 0, 0);
    list->set_pipeline(writes);
    // Setting the pipeline is accepted; the draw is where pipeline and depth view are checked
    // against each other. The refused draw leaves the list usable, and the recording continues
    // with the barrier below.
    EXPECT_THROW(list->draw(3, 1, 0, 0), std::logic_error) << "a read-only view refuses depth writes";
    list->barrier(depth, state::depth_read | state::pixel_shader_resource, state::depth_write);
    run();

    const auto pixels = read(colour, state::render_target, 4);
    EXPECT_EQ(word(pixels, 10, 10), 0xffff0000u) << "the far draw failed the depth test";
    const std::uint32_t near_pixel = word(pixels, 50, 10);
    EXPECT_NEAR(int(near_pixel & 255), 128, 1) << "the near draw wrote the sampled depth 0.5";
    // Green and blue are both zero, so the blue clear was really overwritten here.
    EXPECT_EQ(near_pixel >> 8 & 0xffff, 0u);
    const auto depths = read(depth, state::depth_write, 4);
    float d[2];
    // d[0] lies under the draw that passed at 0.75, d[1] under the one that failed. A write by the
    // passing draw would show as 0.75 in d[0].
    std::memcpy(&d[0], depths.data() + (10 * kSize + 50) * 4, 4);
    std::memcpy(&d[1], depths.data() + (10 * kSize + 10) * 4, 4);
    EXPECT_EQ(d[0], 0.5f) << "nothing was written through the read-only view";
    EXPECT_EQ(d[1], 0.5f);
}

// A draw like the one before it takes that one's checks only while what they
// looked at stands: each change below, made between two draws of one
// recording, makes the second draw refuse as a first draw would.
TEST_F(VulkanSceneTargetsTest, ADrawAfterAnAcceptedOneIsCheckedAgainWhenItsTargetsChanged) {
    target(Format::r8g8b8a8_unorm, 0);
    const Resource depth = device->create_texture({kSize, kSize, Format::d32_float, true, state::depth_write, "depth"});
    // Waits in slot 1 until the second case writes its view into slot 0, where the pipeline
    // expects r8g8b8a8_unorm.
    const Resource other_format = target(Format::r16g16_float, 1);
    PipelineDesc p = base("vs_full", "ps_colour", "depth write");
    p.depth = Format::d32_float;
    p.depth_state = {true, true, CompareFunc::less_equal};
    const Pipeline writes = device->create_pipeline(p);
    // Each change gets the depth heap of its own round by reference, so the destroying case ends
    // that heap and no other.
    const struct {
        const char* change;
        std::function<void(DescriptorHeap& depth_heap)> make;
    } cases[] = {
        {"the depth slot now holds a read-only view",
         [&](DescriptorHeap& h) { device->write_read_only_depth_view(h, 0, depth); }},
        {"the target slot now holds a texture of another format",
         [&](DescriptorHeap&) { device->write_descriptor(rtv, 0, other_format); }},
        {"the depth heap was destroyed", [&](DescriptorHeap& h) { device->destroy(h); }},
    };
    const float blue[4] = {0, 0, 1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Puts a target of the right format back into slot 0, which the second case leaves holding
        // another format.
        target(Format::r8g8b8a8_unorm, 0);
        // A new heap each round, because one case destroys it and another replaces its view.
        DescriptorHeap depth_heap = device->create_descriptor_heap(DescriptorKind::depth, 1);
        device->write_descriptor(depth_heap, 0, depth);
        const TargetView colour_view[1] = {{rtv, 0}};
        list->set_render_targets(colour_view, {depth_heap, 0});
        list->set_pipeline(writes);
        bind(blue);
        ASSERT_NO_THROW(list->draw(3, 1, 0, 0));
        // Shows that repeating a draw is accepted as such, so the refusal after the change is owed
        // to the change.
        ASSERT_NO_THROW(list->draw(3, 1, 0, 0)) << "nothing changed";
        c.make(depth_heap);
        EXPECT_THROW(list->draw(3, 1, 0, 0), std::logic_error);
        // Nothing recorded here is ever submitted. Dropping it lets the next case begin with a
        // first draw again.
        list->reset();
    }
}

// Dual-source blending: the device offers it by its feature, and then the
// second output multiplies each channel of the target on its own (light
// added, the scene behind coloured); without it such a pipeline is refused
// by name.
TEST_F(VulkanSceneTargetsTest, TheSecondOutputOfADualSourceBlendMultipliesEachChannel) {
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    PipelineDesc p = base("vs_full", "ps_dual", "dual");
    // Colour is source x 1 + target x second source, channel by channel. Alpha is source x 0 +
    // target x 1, so the target keeps its own.
    p.blend = {true, BlendFactor::one, BlendFactor::src1_color, BlendOp::add, BlendFactor::zero, BlendFactor::one,
               BlendOp::add};
    if (!device->info().dual_source_blend) {
        // Without the feature the refusal comes at creation, before anything is recorded. It is
        // checked before the skip, so such devices still test something.
        EXPECT_THROW(device->create_pipeline(p), std::invalid_argument);
        GTEST_SKIP() << device->info().adapter << " offers no dual-source blending";
    }
    const Pipeline dual = device->create_pipeline(p);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, add[4] = {0.1f, 0.2f, 0.3f, 0};
    list->clear_render_target(rtv, 0, grey);
    list->set_render_target(rtv, 0);
    list->set_pipeline(dual);
    bind(add);
    list->draw(3, 1, 0, 0);
    run();
    const std::uint32_t w = word(read(colour, state::render_target, 4), 10, 10);
    const int want[4] = {153, 115, 77, 255};  // 0.1 + 0.5, 0.2 + 0.25, 0.3 + 0, alpha kept
    // Shifting by 8 x c takes red, green, blue and alpha in turn. For example, 0.6 x 255 = 153 in
    // red and 0.45 x 255 = 114.75, about 115, in green.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(int((w >> (8 * c)) & 255u), want[c], 2) << "channel " << c;
}

// A frame abandoned in the middle of drawing (its recorder threw) is reset
// without being closed; the next recording draws normally.
TEST_F(VulkanSceneTargetsTest, AListResetInTheMiddleOfDrawingRecordsAFreshFrame) {
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    const Pipeline plain = device->create_pipeline(base("vs_full", "ps_colour", "plain"));
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // Each round leaves a bound target and a recorded draw behind when it resets, and none of it
    // is submitted.
    for (int round = 0; round < 4; ++round) {
        list->set_render_target(rtv, 0);
        list->set_pipeline(plain);
        bind(red);
        list->draw(3, 1, 0, 0);
        // The recorder throws while drawing (the pipeline reads no table, so
        // an empty slot would not do: the table is bound past the heap).
        EXPECT_THROW(list->set_table(1, 1u << 30), std::logic_error) << "past the heap's end";
        list->reset();
    }
    // The clear is red and the draw blue, so blue at the end proves that the draw itself ran after
    // the resets and not just the clear.
    list->clear_render_target(rtv, 0, red);
    list->set_render_target(rtv, 0);
    list->set_pipeline(plain);
    bind(blue);
    list->draw(3, 1, 0, 0);
    run();
    EXPECT_EQ(word(read(colour, state::render_target, 4), 5, 5), 0xffff0000u);
}

// A pipeline without colour targets draws into the depth texture alone.
TEST_F(VulkanSceneTargetsTest, ADepthOnlyPipelineWritesTheDepthItComputes) {
    const Resource depth = device->create_texture({kSize, kSize, Format::d32_float, true, state::depth_write, "depth"});
    device->write_descriptor(dsv, 0, depth);
    PipelineDesc p = base("vs_full", "ps_write_depth", "depth only");
    // An unknown target format stands for no colour target. It goes with the empty list of colour
    // views bound below.
    p.target = Format::unknown;
    p.depth = Format::d32_float;
    // With always, every fragment passes whatever depth is stored, and its own depth is written.
    p.depth_state = {true, true, CompareFunc::always};
    const Pipeline depth_only = device->create_pipeline(p);
    list->clear_depth(dsv, 0, 1.0f);
    list->set_render_targets({}, {dsv, 0});
    list->set_pipeline(depth_only);
    const float none[4] = {};
    bind(none);
    // Set after bind(), which opens the scissor to the full target. Rows 40 to 63 keep the cleared
    // 1.0.
    list->set_scissor({0, 0, int(kSize), 40});
    list->draw(3, 1, 0, 0);
    run();
    const auto depths = read(depth, state::depth_write, 4);
    float d[3];
    std::memcpy(&d[0], depths.data() + (10 * kSize + 10) * 4, 4);
    std::memcpy(&d[1], depths.data() + (10 * kSize + 50) * 4, 4);
    std::memcpy(&d[2], depths.data() + (50 * kSize + 50) * 4, 4);
    // The triangle itself lies at depth 0, so 0.25 left of column 32 and 0.75 from there on can
    // only come from the SV_Depth output.
    EXPECT_EQ(d[0], 0.25f);
    EXPECT_EQ(d[1], 0.75f);
    EXPECT_EQ(d[2], 1.0f) << "below the scissor, as cleared";
}

TEST_F(VulkanSceneTargetsTest, HullAndDomainStagesTessellateAndAGeometryStageAddsCopies) {
    if (!device->info().geometry_stages) GTEST_SKIP() << device->info().adapter << " has no geometry stages";
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    PipelineDesc p = base("vs_stage", "ps_colour", "tessellated");
    p.hs = compile("hs_main", "hs_5_0");
    p.ds = compile("ds_main", "ds_5_0");
    // With hull and domain stages the input is patches, here of three control points as hs_main
    // declares, so a draw of 3 vertices is one patch.
    p.topology = Topology::patch_list;
    const Pipeline tessellated = device->create_pipeline(p);
    PipelineDesc g = base("vs_points", "ps_colour", "copied");
    // The geometry stage sits behind an ordinary vertex shader here; the tessellated pipeline has
    // none.
    g.gs = compile("gs_copy", "gs_5_0");
    const Pipeline copied = device->create_pipeline(g);
    // A patch over the left half with its bottom edge at y = -0.5, and a
    // triangle at the top left.
    triangles({-0.9f, -0.5f, 0, -0.5f, 0.5f, 0, -0.1f, -0.5f, 0, /**/ -0.9f, 0.6f, 0, -0.5f, 0.95f, 0, -0.1f, 0.6f, 0});
    const float black[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Draws one complete frame with the given tessellation factor and returns its pixels. It can
    // be called repeatedly because it clears first and read() leaves the target in render_target.
    auto draw_patch = [&](float factor) {
        list->clear_render_target(rtv, 0, black);
        list->set_render_target(rtv, 0);
        list->set_pipeline(tessellated);
        bind(red, 0, factor);
        list->draw(3, 1, 0, 0);
        list->set_pipeline(copied);
        bind(green);
        list->draw(3, 1, 3, 0);
        run();
        return read(colour, state::render_target, 4);
    };
    // Clip (-0.5, -0.65) lies below the patch's bottom edge: reached only by
    // the sunken inner points of a tessellated patch.
    const std::uint32_t below_x = 16, below_y = 52;
    const auto flat = draw_patch(1.0f);
    EXPECT_EQ(word(flat, 16, 40), 0xff0000ffu) << "inside the patch";
    EXPECT_EQ(word(flat, below_x, below_y), 0xff000000u) << "an untessellated patch keeps its edge";
    const auto fine = draw_patch(8.0f);
    EXPECT_EQ(word(fine, below_x, below_y), 0xff0000ffu) << "the tessellated patch sinks below its edge";
    // The geometry stage draws the triangle and a copy one clip unit right.
    EXPECT_EQ(word(fine, 16, 10), 0xff00ff00u) << "the input triangle";
    // One clip unit is half the width, 32 pixels, which moves column 16 to column 48.
    EXPECT_EQ(word(fine, 48, 10), 0xff00ff00u) << "its copy";
    // The patch went through the pipeline without a geometry stage, so it has no copy on the
    // right.
    EXPECT_EQ(word(fine, 48, 40), 0xff000000u);
}

// Winding as in Direct3D: a triangle clockwise on screen faces the viewer
// unless front faces are counter-clockwise.
TEST_F(VulkanSceneTargetsTest, CullingFollowsTheWindingOnScreenAndIndexedDrawsAddTheirBaseVertex) {
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    // Vertices 0-2: a junk triangle over the left half; 3-5: top-left,
    // top-right, bottom of the right half, clockwise on screen.
    triangles({-1, -1, 0, -1, 1, 0, -0.1f, 0, 0, /**/ 0.1f, 0.9f, 0, 0.9f, 0.9f, 0, 0.5f, -0.9f, 0});
    // Only 0, 1, 2 in the middle are meant to be read. The nines around them would lead to other
    // vertices if the buffer's offset were ignored.
    const std::uint32_t indices[8] = {9, 9, 9, 9, 0, 1, 2, 9};
    // Byte 2048 is well past the six vertices, which take 72 bytes, so both kinds of data share
    // the buffer.
    std::memcpy(static_cast<std::uint8_t*>(device->map(vertices)) + 2048, indices, sizeof indices);
    struct Case {
        CullMode cull;
        bool ccw;
        bool drawn;
    } cases[] = {{CullMode::none, false, true}, {CullMode::back, false, true}, {CullMode::back, true, false},
                 {CullMode::front, false, false}, {CullMode::front, true, true}};
    for (const Case& c : cases) {
        PipelineDesc p = base("vs_points", "ps_colour", "culled");
        p.cull = c.cull;
        p.front_counter_clockwise = c.ccw;
        const Pipeline pipeline = device->create_pipeline(p);
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        list->clear_render_target(rtv, 0, black);
        list->set_render_target(rtv, 0);
        list->set_pipeline(pipeline);
        bind(white);
        // Skips the first four indices, 16 bytes, and covers just 12 bytes, the three indices 0,
        // 1, 2.
        list->set_index_buffer(vertices, 2048 + 16, 12);
        // Base vertex 3 is added to each index, so vertices 3, 4 and 5 are drawn. Without it the
        // junk triangle on the left would appear, which the last check would catch.
        list->draw_indexed(3, 1, 0, 3, 0);
        // Starting at index 1 needs three more indices where only two are left. The throw comes
        // before anything is recorded for it, so the good draw is still submitted.
        EXPECT_THROW(list->draw_indexed(3, 1, 1, 3, 0), std::logic_error) << "past the index buffer";
        run();
        const auto pixels = read(colour, state::render_target, 4);
        EXPECT_EQ(word(pixels, 48, 20), c.drawn ? 0xffffffffu : 0xff000000u)
            << "cull " << int(c.cull) << (c.ccw ? " ccw" : " cw");
        EXPECT_EQ(word(pixels, 8, 32), 0xff000000u) << "vertices 0-2 are not drawn";
    }
}

// A single float per vertex (the scene vertex's shade) reaches the shader.
TEST_F(VulkanSceneTargetsTest, AOneFloatVertexInputReachesTheShader) {
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    // Two triangles, left and right half, each with one shade at all its corners.
    const float v[] = {-1, -1, 0, 0.25f, -1, 1, 0, 0.25f, -0.05f, 0, 0, 0.25f,
                       0.05f, 0, 0, 0.75f, 1, -1, 0, 0.75f, 1, 1, 0, 0.75f};
    // Four floats a vertex, position and then shade, which triangles() and its packed positions
    // are not laid out for.
    std::memcpy(device->map(vertices), v, sizeof v);
    PipelineDesc p = base("vs_shade", "ps_shade", "one float");
    // Replaces the position-only layout from base(): the shade follows 12 bytes of position, which
    // makes the stride 16.
    p.layout = {{"POSITION", Format::r32g32b32_float, 0}, {"TEXCOORD", Format::r32_float, 12}};
    p.vertex_stride = 16;
    const Pipeline pipeline = device->create_pipeline(p);
    const float black[4] = {0, 0, 0, 1};
    list->clear_render_target(rtv, 0, black);
    list->set_render_target(rtv, 0);
    list->set_pipeline(pipeline);
    bind(black);
    // bind() has set a stride of 12; it must be replaced by the layout's 16 after that call, or
    // each vertex after the first would be read from the wrong place.
    list->set_vertex_buffer(vertices, 0, 4096, 16);
    list->draw(6, 1, 0, 0);
    run();
    const auto pixels = read(colour, state::render_target, 4);
    // All corners of a triangle carry the same shade, so interpolation leaves it unchanged: 0.25 x
    // 255 = 63.75 on the left and 0.75 x 255 = 191.25 on the right.
    EXPECT_NEAR(double(word(pixels, 4, 32) & 255), 64.0, 1.0);
    EXPECT_NEAR(double(word(pixels, 60, 32) & 255), 191.0, 1.0);
}

// Both halves sample the same fixed coordinates, beyond 1 on each axis, so any difference between
// them comes from the samplers alone. Registers s0 and s1 match the static samplers declared in
// the test.
constexpr const char* kSamplerShader = R"(
Texture2D image : register(t0);
SamplerState u_wrap : register(s0);
SamplerState v_wrap : register(s1);
float4 vs_full(uint id : SV_VertexID) : SV_Position {
    float2 uv = float2((id << 1) & 2, id & 2);
    return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}
float4 ps_sample(float4 pos : SV_Position) : SV_Target {
    return pos.x < 32 ? image.Sample(u_wrap, float2(1.25, 1.75)) : image.Sample(v_wrap, float2(1.25, 1.75));
}
)";

// Samplers may wrap one axis and clamp the other; every kind of object
// is given back by its handle.
TEST_F(VulkanSceneTargetsTest, SamplersAddressEachAxisAndObjectsAreDestroyedByHandle) {
    RootSignatureDesc d;
    // The table is parameter 0 in this root signature, unlike the fixture's, where it is parameter
    // 1. That is why this test sets its state by hand instead of calling bind().
    d.parameters = {{Kind::table, 0, 1, Visibility::pixel}};
    StaticSampler u{0, Filter::point, AddressMode::wrap};
    // The mode given above serves both axes until one is overridden: u_wrap ends up wrapping u and
    // clamping v, and v_wrap the reverse.
    u.address_v = AddressMode::clamp;
    StaticSampler v{1, Filter::point, AddressMode::clamp};
    v.address_v = AddressMode::wrap;
    // Made, though the shader does not read it.
    StaticSampler anisotropic{2, Filter::linear, AddressMode::wrap};
    anisotropic.max_anisotropy = 8;
    d.samplers = {u, v, anisotropic};
    const RootSignature sampler_root = device->create_root_signature(d);
    const auto layout = binding_layout(d);
    PipelineDesc p;
    p.root = sampler_root;
    p.vs = compile_hlsl({kSamplerShader, "samplers", "vs_full", "vs_5_0", layout, {}});
    p.ps = compile_hlsl({kSamplerShader, "samplers", "ps_sample", "ps_5_0", layout, {}});
    p.name = "samplers";
    const Pipeline pipeline = device->create_pipeline(p);
    // 2x2 texels: red, green over blue, white.
    const Resource image = device->create_texture({2, 2, Format::r8g8b8a8_unorm, false, state::copy_dest, "image"});
    // Each row is 64 words, 256 bytes, matching the row pitch passed to the copy. Only the first
    // two words of a row are texels; the rest is padding.
    const std::uint32_t texels[2][64] = {{0xff0000ffu, 0xff00ff00u}, {0xffff0000u, 0xffffffffu}};
    std::memcpy(device->map(vertices), texels, sizeof texels);
    // Slot 2 is the index later given to set_table.
    device->write_descriptor(srv, 2, image);
    const Resource colour = target(Format::r8g8b8a8_unorm, 0);
    list->copy_buffer_to_texture(image, vertices, 0, 256);
    // The image is created as a copy destination, so the upload comes first and this barrier then
    // makes it readable by the pixel shader.
    list->barrier(image, state::copy_dest, state::pixel_shader_resource);
    list->set_render_target(rtv, 0);
    list->set_root_signature(sampler_root);
    list->set_pipeline(pipeline);
    list->set_descriptor_heap(srv);
    list->set_table(0, 2);
    list->set_viewport({0, 0, float(kSize), float(kSize)});
    list->set_scissor({0, 0, int(kSize), int(kSize)});
    list->draw(3, 1, 0, 0);
    run();
    const auto pixels = read(colour, state::render_target, 4);
    // With point filtering on 2 texels, 0.25 falls in column 0 and 0.75 in row 1, while a
    // coordinate clamped to 1 takes the last texel.
    EXPECT_EQ(word(pixels, 10, 10), 0xffff0000u) << "u 1.25 wraps to column 0, v 1.75 clamps to row 1: blue";
    EXPECT_EQ(word(pixels, 50, 10), 0xffffffffu) << "u clamps to column 1, v 1.75 wraps to row 1: white";

    // read() has waited for the last submission, so the GPU no longer uses the pipeline or the
    // root signature when they are destroyed.
    device->destroy(pipeline);
    device->destroy(sampler_root);
    device->destroy(device->create_descriptor_heap(DescriptorKind::render_target, 1));
    device->destroy(device->create_fence(0));
    device->destroy(device->create_timestamp_heap(2));
    // The handle variable still holds its old value; the device has to notice that it no longer
    // refers to a live pipeline.
    EXPECT_THROW(device->destroy(pipeline), std::logic_error) << "a destroyed handle names nothing";
}

}  // namespace
}  // namespace qel::gpu
