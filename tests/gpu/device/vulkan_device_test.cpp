// Vulkan GPU device on whatever Vulkan 1.3 device is present (lavapipe on
// the CPU here): an uploaded picture drawn by HLSL shaders and read back,
// root constants per draw, scissors past the target, timestamps and bounded
// fence waits.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "tests/gpu/device/dual_source_shader.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/error_text.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

// Both entry points of the blit work without a vertex buffer: ids 0, 1 and 2 give uv (0,0), (2,0)
// and (0,2), hence clip positions (-1,1), (3,1) and (-1,-3). That single triangle covers the whole
// target, with uv (0,0) at the top left, which is why the tests call draw(3, 1, 0, 0). ps_swap
// exchanges red and blue, so a picture that got to the target without passing through the shader
// would show.
constexpr const char* kShader = R"(
cbuffer C : register(b0) { float4 tint; };
cbuffer K : register(b1) { float4 colour; };
Texture2D image : register(t0);
SamplerState point_clamp : register(s0);
SamplerState linear_clamp : register(s1);
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut vs_blit(uint id : SV_VertexID) {
    VsOut o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
float4 ps_swap(VsOut i) : SV_Target { return float4(image.Sample(point_clamp, i.uv).bgr, 1) * tint; }
float4 ps_colour(VsOut i) : SV_Target { return colour; }
)";

// A row takes 512 * 4 = 2048 bytes and is packed without padding in the buffers, so a read-back
// pixel is found at y * kWidth + x.
constexpr std::uint32_t kWidth = 512, kHeight = 384;

// Holds what the drawing tests share: one root signature, a render target in slot 2 of rtv, a
// read-back buffer and an open command list. A test records into list and ends with finish(),
// which submits the work and returns the pixels.
class VulkanDeviceTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp only returns from that call. Without this check the lines below
        // would go on to use a device that was not opened.
        if (IsSkipped()) return;
        RootSignatureDesc d;
        // The order here fixes the indices the tests pass: 0 for the constant buffer at b0, 1 for
        // the texture table at t0, 2 for the four root constants at b1. Reordering the entries
        // means changing each set_constant_buffer, set_table and set_constants call.
        d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all},
                        {Kind::table, 0, 1, Visibility::pixel},
                        {Kind::constants, 1, 4, Visibility::pixel}};
        // Registers s0 and s1, matching point_clamp and linear_clamp in both shader sources.
        d.samplers = {{0, Filter::point}, {1, Filter::linear}};
        // Lets the overlay pipeline read vertices through its layout. The vs_blit pipelines use
        // the same root signature and give no layout.
        d.input_layout = true;
        root = device->create_root_signature(d);
        // Derived from the same description as the root signature, so that the shaders compiled
        // with it agree with the root parameters. It has to be filled before compile() is called.
        bindings = binding_layout(d);
        target = device->create_texture({kWidth, kHeight, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
        // More slots than are used, and the target sits in slot 2 rather than 0, so a slot index
        // that was ignored would miss it. ThreadsShareTheDeviceWithListsOfTheirOwn takes slots 4
        // and 5.
        rtv = device->create_descriptor_heap(DescriptorKind::render_target, 9);
        srv = device->create_descriptor_heap(DescriptorKind::shader_resource, 33);
        device->write_descriptor(rtv, 2, target);
        readback = device->create_buffer({kWidth * 4 * kHeight, HeapType::readback, state::copy_dest, "readback"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    ShaderCode compile(const char* entry, const char* profile) {
        return compile_hlsl({kShader, "test", entry, profile, bindings, {}});
    }

    // Pairs vs_blit with the named pixel shader; blending and vertex layout stay at their
    // defaults. The entry point doubles as the pipeline's name.
    Pipeline pipeline(const char* ps) {
        PipelineDesc p;
        p.root = root;
        p.vs = compile("vs_blit", "vs_5_0");
        p.ps = compile(ps, "ps_5_0");
        p.name = ps;
        return device->create_pipeline(p);
    }

    // Copies the target into the read-back buffer, runs the list and waits.
    std::vector<std::uint32_t> finish() {
        // Expects the target in the render_target state and leaves it in copy_source, with the
        // list closed. A test therefore calls finish() once, as its last recording step.
        list->barrier(target, state::render_target, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, kWidth * 4, target);
        list->close();
        device->execute(*list);
        // The signal follows the execute on the same queue, so reaching the value means the copy
        // is done. The value is raised first because a fence refuses one that does not rise.
        device->signal(fence, ++fence_value);
        // An EXPECT, since the ASSERT macros of GoogleTest cannot be used in a function that
        // returns a value. After a timeout the pixels are still copied, and the failure is already
        // reported.
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        std::vector<std::uint32_t> pixels(kWidth * kHeight);
        std::memcpy(pixels.data(), device->map(readback), pixels.size() * 4);
        return pixels;
    }

    RootSignature root;
    std::vector<RegisterBinding> bindings;
    Resource target, readback;
    DescriptorHeap rtv, srv;
    Fence fence;
    // The last value finish() signalled, starting level with create_fence(0). A test that signals
    // fence itself must bring this up to date before it calls finish().
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

// Packs red into the lowest byte, as r8g8b8a8 lies in little-endian memory. Red follows x, green y
// and blue both, so shifted or flipped pictures differ: texel(5, 3) has red 5, green 3 and blue (5
// ^ 3) * 3 = 18, which makes 0xff120305.
std::uint32_t texel(std::uint32_t x, std::uint32_t y) {
    return (x & 255) | (y & 255) << 8 | ((x ^ y) * 3 & 255) << 16 | 0xffu << 24;
}

TEST_F(VulkanDeviceTest, DrawsAnUploadedPictureThroughHlslShadersAndReadsItBack) {
    const Resource picture = device->create_texture({kWidth, kHeight, Format::r8g8b8a8_unorm, false, state::common, "picture"});
    device->write_descriptor(srv, 7, picture);
    const Resource upload = device->create_buffer({kWidth * 4 * kHeight, HeapType::upload, state::generic_read, "upload"});
    const Resource constants = device->create_buffer({1024, HeapType::upload, state::generic_read, "constants"});
    auto* texels = static_cast<std::uint32_t*>(device->map(upload));
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) texels[y * kWidth + x] = texel(x, y);
    const float tint[4] = {1, 1, 1, 1};
    // The tint is placed 256 bytes in, matching the offset given to set_constant_buffer below. A
    // device that dropped the offset would multiply the picture by other bytes.
    std::memcpy(static_cast<std::uint8_t*>(device->map(constants)) + 256, tint, sizeof tint);
    const Pipeline swap = pipeline("ps_swap");

    // The picture goes from common to copy_dest for the upload and then to pixel_shader_resource
    // before the draw samples it; each barrier names the state the one before left.
    list->barrier(picture, state::common, state::copy_dest);
    list->copy_buffer_to_texture(picture, upload, 0, kWidth * 4);
    list->barrier(picture, state::copy_dest, state::pixel_shader_resource);
    // Pixels outside the scissor keep this colour; 0.5 * 255 = 127.5 is stored as 128, the 0x80 of
    // the expected 0xff808080.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    list->clear_render_target(rtv, 2, grey);
    list->set_render_target(rtv, 2);
    list->set_root_signature(root);
    list->set_pipeline(swap);
    list->set_descriptor_heap(srv);
    list->set_table(1, 7);
    list->set_constant_buffer(0, constants, 256);
    const float unused[4] = {0, 0, 0, 0};
    // ps_swap does not read these, but the root signature declares them, so the parameter is given
    // a value all the same.
    list->set_constants(2, unused, 4, 0);
    list->set_viewport({0, 0, float(kWidth), float(kHeight)});
    // Only the left half and the top 300 rows are drawn.
    list->set_scissor({0, 0, 256, 300});
    list->draw(3, 1, 0, 0);
    const auto pixels = finish();

    // Stops after five wrong pixels, so a broken draw does not print close to two hundred thousand
    // failures.
    int wrong = 0;
    for (std::uint32_t y = 0; y < kHeight && wrong < 5; ++y)
        for (std::uint32_t x = 0; x < kWidth && wrong < 5; ++x) {
            const std::uint32_t t = texel(x, y);
            // Red and blue change places while green and alpha stay: 0xff120305 becomes
            // 0xff050312. The comparison can be exact because picture and target have the same
            // size, so point sampling reads one texel per pixel, and the tint is 1.
            const std::uint32_t swapped = (t >> 16 & 255) | (t & 0xff00) | (t & 255) << 16 | 0xffu << 24;
            const std::uint32_t want = (x < 256 && y < 300) ? swapped : 0xff808080u;
            if (pixels[y * kWidth + x] != want) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixels[y * kWidth + x]
                              << ", not " << want;
            }
        }
}

// Both draws are in the list before either runs. Had the root constants been kept in one place for
// the whole list, the second set would overwrite the first and the top rows would come out blue as
// well.
TEST_F(VulkanDeviceTest, EachDrawKeepsTheRootConstantsItWasRecordedWith) {
    // ps_colour samples nothing; the texture only fills the table parameter. Nothing is uploaded
    // to it, so it is created in its final state and needs no barrier.
    const Resource picture = device->create_texture({4, 4, Format::r8g8b8a8_unorm, false, state::pixel_shader_resource, "p"});
    device->write_descriptor(srv, 0, picture);
    const Resource constants = device->create_buffer({256, HeapType::upload, state::generic_read, "constants"});
    const Pipeline colour = pipeline("ps_colour");
    const QueryHeap times = device->create_timestamp_heap(2);
    // Two timestamps of 8 bytes each.
    const Resource time_back = device->create_buffer({16, HeapType::readback, state::copy_dest, "times"});

    list->write_timestamp(times, 0);
    list->set_render_target(rtv, 2);
    list->set_root_signature(root);
    list->set_pipeline(colour);
    list->set_descriptor_heap(srv);
    list->set_table(1, 0);
    list->set_constant_buffer(0, constants, 0);
    list->set_viewport({0, 0, float(kWidth), float(kHeight)});
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    list->set_constants(2, red, 4, 0);
    // The right and bottom edges are exclusive, so this draw takes rows 0 to 99 and the next rows
    // 100 to 383. Together they cover the target, which is why the test records no clear.
    list->set_scissor({0, 0, int(kWidth), 100});
    list->draw(3, 1, 0, 0);
    list->set_constants(2, blue, 4, 0);
    list->set_scissor({0, 100, int(kWidth), int(kHeight)});
    list->draw(3, 1, 0, 0);
    list->write_timestamp(times, 1);
    // Has to be recorded before finish() closes the list; the wait there also covers this write,
    // so the times can be read afterwards.
    list->resolve_timestamps(times, 0, 2, time_back, 0);
    const auto pixels = finish();

    EXPECT_EQ(pixels[0], 0xff0000ffu) << "top rows red";
    EXPECT_EQ(pixels[99 * kWidth + 511], 0xff0000ffu);
    // Alpha is the top byte and blue the one below it, so 0xffff0000 is opaque blue and 0xff0000ff
    // opaque red.
    EXPECT_EQ(pixels[100 * kWidth], 0xffff0000u) << "lower rows blue";
    EXPECT_EQ(pixels[383 * kWidth + 511], 0xffff0000u);
    std::uint64_t t[2];
    std::memcpy(t, device->map(time_back), sizeof t);
    // Equal times are accepted, as a coarse clock may not tick between the two writes.
    EXPECT_GE(t[1], t[0]);
    EXPECT_GT(device->info().timestamp_frequency, 0u);
}

// A Direct3D scissor may start left of and above the target and reach past
// it; it draws where it overlaps the target. Caught: the negative edges went
// to Vulkan as they were, and lavapipe drew nothing.
TEST_F(VulkanDeviceTest, AScissorReachingPastTheTargetDrawsWhereItOverlapsIt) {
    const Resource picture = device->create_texture({4, 4, Format::r8g8b8a8_unorm, false, state::pixel_shader_resource, "p"});
    device->write_descriptor(srv, 0, picture);
    const Resource constants = device->create_buffer({256, HeapType::upload, state::generic_read, "constants"});
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    // Blue marks every pixel the scissors leave out, so the checks can tell an undrawn pixel from
    // a red one.
    list->clear_render_target(rtv, 2, blue);
    list->set_render_target(rtv, 2);
    list->set_root_signature(root);
    list->set_pipeline(pipeline("ps_colour"));
    list->set_descriptor_heap(srv);
    list->set_table(1, 0);
    list->set_constant_buffer(0, constants, 0);
    list->set_viewport({0, 0, float(kWidth), float(kHeight)});
    list->set_constants(2, red, 4, 0);
    // The edges are left, top, right and bottom. Cut to the target, this one leaves columns 0 to
    // 99 and rows 0 to 59.
    list->set_scissor({-40, -30, 100, 60});
    list->draw(3, 1, 0, 0);
    // Only 12 columns and 4 rows of this lie on the target: columns 500 to 511 and rows 380 to
    // 383.
    list->set_scissor({500, 380, 70000, 70000});
    list->draw(3, 1, 0, 0);
    const auto pixels = finish();

    EXPECT_EQ(pixels[0], 0xff0000ffu) << "the target's corner, inside the scissor";
    EXPECT_EQ(pixels[59 * kWidth + 99], 0xff0000ffu) << "the scissor's last pixel";
    EXPECT_EQ(pixels[59 * kWidth + 100], 0xffff0000u) << "right of the scissor";
    EXPECT_EQ(pixels[60 * kWidth], 0xffff0000u) << "below the scissor";
    EXPECT_EQ(pixels[383 * kWidth + 511], 0xff0000ffu) << "the far corner, under a scissor past the target";
    EXPECT_EQ(pixels[379 * kWidth + 511], 0xffff0000u) << "above that scissor";
}

// Reads the matrix from the register that holds tint in kShader, so the fixture's root signature
// serves both. The output is the vertex colour times the texture, with alpha left to the blend
// stage.
constexpr const char* kOverlayShader = R"(
cbuffer C : register(b0) { float4x4 projection; };
Texture2D image : register(t0);
SamplerState point_clamp : register(s0);
SamplerState linear_clamp : register(s1);
struct VsIn { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VsOut vs_ui(VsIn v) {
    VsOut o;
    o.pos = mul(projection, float4(v.pos, 0, 1));
    o.uv = v.uv;
    o.col = v.col;
    return o;
}
float4 ps_ui(VsOut i) : SV_Target { return i.col * image.Sample(linear_clamp, i.uv); }
)";

// 20 bytes without padding: position at 0, uv at 8, colour at 16. These offsets are repeated in
// the pipeline's layout below, so a change here needs one there. The colour is packed with red in
// the lowest byte.
struct UiVertex {
    float x, y, u, v;
    std::uint32_t colour;
};

TEST_F(VulkanDeviceTest, DrawsVerticesInPixelSpaceWithAlphaBlending) {
    // A white 1x1 texture, so the vertex colour alone reaches the target.
    const Resource white = device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "white"});
    device->write_descriptor(srv, 3, white);
    // One buffer serves three purposes: the white texel at 0, the projection at 256 and the six
    // vertices from 1024 to 1143. The offsets come back in the copy, set_constant_buffer and
    // set_vertex_buffer calls.
    const Resource upload = device->create_buffer({4096, HeapType::upload, state::generic_read, "upload"});
    auto* bytes = static_cast<std::uint8_t*>(device->map(upload));
    const std::uint32_t one = 0xffffffffu;
    std::memcpy(bytes, &one, 4);
    // The projection maps pixels to clip space, rows downward, as the
    // overlay's does: x' = 2x/w - 1, y' = 1 - 2y/h. HLSL constant buffers
    // hold matrices column by column.
    const float projection[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 0.5f, 0, -1, 1, 0, 1};
    std::memcpy(bytes + 256, projection, sizeof projection);
    // A half-transparent red quad over x 100..200, y 50..150.
    const std::uint32_t red = 0x800000ffu;
    // Two triangles that share the diagonal from (100, 50) to (200, 150). All uv are zero, since
    // the texture is a single texel.
    const UiVertex quad[6] = {{100, 50, 0, 0, red},  {200, 50, 0, 0, red},  {200, 150, 0, 0, red},
                              {100, 50, 0, 0, red},  {200, 150, 0, 0, red}, {100, 150, 0, 0, red}};
    std::memcpy(bytes + 1024, quad, sizeof quad);

    PipelineDesc p;
    p.root = root;
    p.vs = compile_hlsl({kOverlayShader, "overlay", "vs_ui", "vs_5_0", bindings, {}});
    p.ps = compile_hlsl({kOverlayShader, "overlay", "ps_ui", "ps_5_0", bindings, {}});
    p.layout = {{"POSITION", Format::r32g32_float, 0}, {"TEXCOORD", Format::r32g32_float, 8},
                {"COLOR", Format::r8g8b8a8_unorm, 16}};
    p.vertex_stride = sizeof(UiVertex);
    // Colour is source * a + target * (1 - a). Alpha has factors of its own, one and 1 - a, so
    // drawing over an opaque target leaves it opaque.
    p.blend = {true, BlendFactor::src_alpha, BlendFactor::inv_src_alpha, BlendOp::add,
               BlendFactor::one, BlendFactor::inv_src_alpha, BlendOp::add};
    p.name = "overlay";
    const Pipeline overlay = device->create_pipeline(p);

    list->barrier(white, state::common, state::copy_dest);
    // The row pitch is 256 although the row holds 4 bytes; Direct3D 12 wants pitches in multiples
    // of 256.
    list->copy_buffer_to_texture(white, upload, 0, 256);
    list->barrier(white, state::copy_dest, state::pixel_shader_resource);
    const float blue[4] = {0, 0, 1, 1};
    list->clear_render_target(rtv, 2, blue);
    list->set_render_target(rtv, 2);
    list->set_root_signature(root);
    list->set_pipeline(overlay);
    list->set_descriptor_heap(srv);
    list->set_table(1, 3);
    list->set_constant_buffer(0, upload, 256);
    const float unused[4] = {0, 0, 0, 0};
    list->set_constants(2, unused, 4, 0);
    list->set_vertex_buffer(upload, 1024, sizeof quad, sizeof(UiVertex));
    list->set_viewport({0, 0, float(kWidth), float(kHeight)});
    list->set_scissor({0, 0, int(kWidth), int(kHeight)});
    list->draw(6, 1, 0, 0);
    const auto pixels = finish();

    // Inside: half red over blue; alpha one + (1 - a) * 1 = 1.
    const std::uint32_t inside = pixels[100 * kWidth + 150];
    EXPECT_NEAR(int(inside & 255), 128, 1);
    EXPECT_EQ(int(inside >> 8 & 255), 0);
    EXPECT_NEAR(int(inside >> 16 & 255), 127, 1);
    EXPECT_EQ(inside >> 24, 255u);
    // A pixel is covered when its centre is inside: column 99 has its centre at 99.5, left of the
    // edge at 100, while pixel (100, 50) has its centre within the quad.
    EXPECT_EQ(pixels[100 * kWidth + 99], 0xffff0000u) << "left of the quad";
    EXPECT_EQ(pixels[49 * kWidth + 150], 0xffff0000u) << "above the quad";
    EXPECT_NE(pixels[50 * kWidth + 100], 0xffff0000u) << "the quad's top-left pixel";
    EXPECT_EQ(pixels[150 * kWidth + 150], 0xffff0000u) << "below the quad";
}

TEST_F(VulkanDeviceTest, BlendsWithTheSecondOutputAtIndexOneAndRefusesOneLeftAtLocationOne) {
    if (!device->info().dual_source_blend) GTEST_SKIP() << device->info().adapter << " offers no dual-source blending";
    PipelineDesc p;
    p.root = root;
    p.vs = compile("vs_blit", "vs_5_0");
    // The result is the first output plus the target times the second output, per channel. The
    // alpha factors zero and one keep the target's alpha.
    p.blend = {true, BlendFactor::one, BlendFactor::src1_color, BlendOp::add,
               BlendFactor::zero, BlendFactor::one, BlendOp::add};
    p.name = "dual";
    // The first compile leaves second_source unset, and the pipeline must then be refused by name.
    // The same request with the flag set gives a shader that is accepted.
    CompileRequest request{kDualSourceShader, "dual", "ps_dual", "ps_5_0", bindings, {}};
    p.ps = compile_hlsl(request);
    EXPECT_EQ(test::error_of([&] { device->create_pipeline(p); }),
              "create_pipeline: dual blends with a second source that its pixel shader does not write (no output at "
              "location 0, index 1)");
    request.second_source = true;
    p.ps = compile_hlsl(request);
    const Pipeline dual = device->create_pipeline(p);

    // The root signature's parameters are bound, though the shader reads none.
    const Resource picture = device->create_texture({4, 4, Format::r8g8b8a8_unorm, false, state::pixel_shader_resource, "p"});
    device->write_descriptor(srv, 0, picture);
    const Resource constants = device->create_buffer({256, HeapType::upload, state::generic_read, "constants"});
    const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    list->clear_render_target(rtv, 2, grey);
    list->set_render_target(rtv, 2);
    list->set_root_signature(root);
    list->set_pipeline(dual);
    list->set_descriptor_heap(srv);
    list->set_table(1, 0);
    list->set_constant_buffer(0, constants, 0);
    const float unused[4] = {0, 0, 0, 0};
    list->set_constants(2, unused, 4, 0);
    list->set_viewport({0, 0, float(kWidth), float(kHeight)});
    list->set_scissor({0, 0, int(kWidth), int(kHeight)});
    list->draw(3, 1, 0, 0);
    const auto pixels = finish();
    // 0.8 x second + first, per channel: red 0.65, green 0.8, blue 0.7.
    const std::uint32_t px = pixels[200 * kWidth + 300];
    EXPECT_NEAR(int(px & 255), 166, 2) << std::hex << px;
    EXPECT_NEAR(int(px >> 8 & 255), 204, 2) << std::hex << px;
    EXPECT_NEAR(int(px >> 16 & 255), 179, 2) << std::hex << px;
}

TEST_F(VulkanDeviceTest, AListResetsAtOnceWhileEarlierRecordingsRun) {
    // Each frame reuses the list right after executing it; the colour of
    // the last frame must be the one that stays.
    for (int frame = 0; frame < 8; ++frame) {
        // Red rises from 0 in frame 0 to 1 in frame 7, so each frame's colour is distinct; only
        // the last gives 0xffff00ff.
        const float colour[4] = {float(frame) / 7.0f, 0, 1, 1};
        list->clear_render_target(rtv, 2, colour);
        list->close();
        device->execute(*list);
        // No fence is waited for between execute and reset, which is the point of the test: the
        // reset must not disturb a recording that may still be running.
        list->reset();
    }
    const auto pixels = finish();
    EXPECT_EQ(pixels[kWidth * kHeight - 1], 0xffff00ffu);
}

TEST_F(VulkanDeviceTest, ThreadsShareTheDeviceWithListsOfTheirOwn) {
    // As the presenter and the renderer threads share one device and queue.
    auto work = [&](int index, std::string* failure) {
        // An exception that leaves a thread's function ends the whole process, so each failure is
        // carried out as text and checked by the main thread.
        try {
            const Resource own = device->create_texture({64, 64, Format::r8g8b8a8_unorm, true, state::render_target, ""});
            const Resource back = device->create_buffer({64 * 64 * 4, HeapType::readback, state::copy_dest, ""});
            const Fence done = device->create_fence(0);
            // Threads 0 and 1 write slots 4 and 5 of the shared heap, so neither touches the
            // other's descriptor nor the fixture's target in slot 2.
            device->write_descriptor(rtv, std::uint32_t(4 + index), own);
            auto own_list = device->create_command_list();
            for (std::uint64_t round = 1; round <= 10; ++round) {
                // Green alternates between rounds, so pixels left from the round before are
                // noticed, and red tells the threads apart. Thread 1 in round 3 expects
                // 0xff00ffff.
                const float colour[4] = {float(index), float(round % 2), 0, 1};
                own_list->clear_render_target(rtv, std::uint32_t(4 + index), colour);
                own_list->barrier(own, state::render_target, state::copy_source);
                own_list->copy_texture_to_buffer(back, 0, 64 * 4, own);
                // Returns the texture to the state the next round's clear and first barrier
                // expect.
                own_list->barrier(own, state::copy_source, state::render_target);
                own_list->close();
                device->execute(*own_list);
                device->signal(done, round);
                // Must come before the mapped buffer is read, or the copy might not have landed.
                // It throws if the wait fails, which ends this thread's rounds.
                wait_or_throw(*device, done, round, 5000, "a thread's frame");
                std::uint32_t pixel;
                std::memcpy(&pixel, device->map(back), 4);
                const std::uint32_t want = 0xff000000u | (round % 2 ? 0xff00u : 0u) | (index ? 0xffu : 0u);
                if (pixel != want) throw std::runtime_error("thread " + std::to_string(index) + " read a wrong pixel");
                own_list->reset();
            }
        } catch (const std::exception& e) {
            *failure = e.what();
        }
    };
    std::string failures[2];
    std::thread a(work, 0, &failures[0]), b(work, 1, &failures[1]);
    // Both threads are joined before failures is read, and before the locals they hold by
    // reference go out of scope.
    a.join();
    b.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
}

TEST_F(VulkanDeviceTest, WaitsAreBoundedAndFenceValuesMustRise) {
    // A CPU implementation's waits last kCpuWaitStretch times their bound: a
    // busy machine slows it without the device being lost.
    const auto before = std::chrono::steady_clock::now();
    // Nothing has signalled the fence yet, so the value 1 cannot be reached and the wait has to
    // run out.
    EXPECT_EQ(device->wait(fence, 1, 10), WaitResult::timeout);
    const auto waited = std::chrono::steady_clock::now() - before;
    if (device->info().cpu_implementation) {
        EXPECT_GE(waited, std::chrono::milliseconds(10 * kCpuWaitStretch));
    }
    // A default DeviceInfo does not describe a CPU implementation, so the bound comes back
    // unstretched.
    EXPECT_EQ(wait_bound_ms(DeviceInfo{}, 20000), 20000u);
    EXPECT_EQ(device->completed_value(fence), 0u);
    // Jumps from 0 to 3, as values need to rise but not one by one. Signalling 3 a second time is
    // refused below.
    device->signal(fence, 3);
    EXPECT_EQ(qel::test::wait_for_fence(*device, fence, 3), WaitResult::ready);
    EXPECT_EQ(device->completed_value(fence), 3u);
    EXPECT_THROW(device->signal(fence, 3), std::logic_error);
    // A closed list runs again each time it is executed.
    const float green[4] = {0, 1, 0, 1};
    list->clear_render_target(rtv, 2, green);
    list->close();
    device->execute(*list);
    device->execute(*list);
    device->signal(fence, 4);
    EXPECT_EQ(qel::test::wait_for_fence(*device, fence, 4), WaitResult::ready);
    list->reset();
    // finish() signals ++fence_value, here 5. Left at 0 it would signal 1, below the 4 already
    // reached, and the device would throw.
    fence_value = 4;
    const auto pixels = finish();
    EXPECT_EQ(pixels[0], 0xff00ff00u) << "the cleared target survives the reset of its list";
    EXPECT_FALSE(device->lost());
    EXPECT_EQ(device->info().backend, "vulkan");
}

TEST_F(VulkanDeviceTest, RefusesCodeThatIsNotSpirV) {
    PipelineDesc p;
    p.root = root;
    // SPIR-V begins with the magic number 0x07230203, which these values do not form. The pixel
    // shader is a proper one, so the refusal can only come from the vertex code.
    p.vs = {"vs", "vs_5_0", {1, 2, 3, 4}};
    p.ps = compile("ps_colour", "ps_5_0");
    p.name = "broken";
    EXPECT_THROW(device->create_pipeline(p), std::invalid_argument);
}

// Callers with a faster way of their own to draw without graphics hardware
// may refuse a CPU implementation; a hardware device is taken either way.
TEST_F(VulkanDeviceTest, ACpuImplementationIsRefusedOnlyWhenAsked) {
    VulkanOptions refuse;
    refuse.refuse_cpu = true;
    // Which half of the test runs depends on the machine: a CPU device must be refused with its
    // adapter named, a hardware device must be handed out despite the flag.
    if (device->info().cpu_implementation) {
        try {
            create_vulkan_device(refuse);
            ADD_FAILURE() << "the CPU device " << device->info().adapter << " was taken";
        } catch (const DeviceUnavailable& e) {
            EXPECT_EQ(std::string(e.what()), "only the CPU Vulkan device " + device->info().adapter +
                                                 " is present, which draws slower than the software path");
        }
    } else {
        EXPECT_FALSE(create_vulkan_device(refuse)->info().cpu_implementation);
    }
}

// Graphics hardware shows as a device node; a folder without one has none.
TEST(GraphicsHardware, ADeviceNodeOfAGpuDriverMarksIt) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("qel_dev_probe_" + std::to_string(::getpid()));
    // A node ending in a slash is made as a folder, any other as a file.
    struct Case {
        std::vector<const char*> nodes;
        bool present;
    };
    // An empty dri folder does not count as hardware, and neither does a name that merely begins
    // like a driver's, as the last case shows.
    const Case cases[] = {
        {{}, false},
        {{"dri/"}, false},
        {{"dri/by-path/"}, false},
        {{"dri/renderD128"}, true},
        {{"dri/card0"}, true},
        {{"nvidiactl"}, true},
        {{"dxg"}, true},
        {{"null", "zero", "nvidia-uvm-not-control"}, false},
    };
    for (const Case& c : cases) {
        // Clears the nodes of the case before, which would otherwise make a later case find
        // hardware that it does not list.
        fs::remove_all(root);
        fs::create_directories(root);
        std::string listed;
        for (const char* node : c.nodes) {
            listed += std::string(node) + " ";
            const fs::path path = root / node;
            if (std::string(node).back() == '/') {
                fs::create_directories(path);
            } else {
                fs::create_directories(path.parent_path());
                // An ordinary one-byte file takes the place of a device node, since making a real
                // one needs privileges. The cases thus rest on names and not on the type of the
                // file.
                std::ofstream(path).put('\0');
            }
        }
        EXPECT_EQ(graphics_hardware_present(root.string()), c.present) << listed;
    }
    fs::remove_all(root);
    EXPECT_FALSE(graphics_hardware_present(root.string())) << "a missing folder";
}

// Without graphics hardware a caller that refuses the CPU device is turned
// away before any driver is loaded; one that takes it still gets it.
TEST(GraphicsHardware, TheProbeRefusesAtOnceOnlyWhereNoHardwareIsPresent) {
    if (graphics_hardware_present()) GTEST_SKIP() << "this machine has graphics hardware";
    VulkanOptions probe;
    // Both flags are needed for the early refusal. With refuse_cpu alone, the fixture test above
    // expects DeviceUnavailable with the adapter's name; here the message can name none, as no
    // device has been looked at.
    probe.refuse_cpu = true;
    probe.probe_hardware = true;
    try {
        (void)create_vulkan_device(probe);
        ADD_FAILURE() << "a device was made without graphics hardware";
    } catch (const DeviceCreationFailed& e) {
        EXPECT_EQ(e.step(), CreationStep::adapter);
        EXPECT_EQ(e.result(), VK_ERROR_INITIALIZATION_FAILED);
        EXPECT_EQ(std::string(e.what()),
                  "no graphics hardware is present, and the CPU Vulkan device draws slower than the software path");
    }
}

}  // namespace
}  // namespace qel::gpu
