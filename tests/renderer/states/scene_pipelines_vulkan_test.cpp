// The scene shader on the Vulkan back end (lavapipe here): every special
// pipeline and the scene pipelines of every draw mode are created from the
// compiled shaders; the shader's Voodoo combine, its exact blend with the
// dithered 5-6-5 store and its table fog agree with the software
// rasterizer's stages on tables of inputs; the vertex paths and the alpha
// test behave at their edges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/spans/pixel_stages.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "runtime/renderer/states/pipeline_state.h"
#include "tests/renderer/shader/scene_root_vulkan.h"
#include "tests/renderer/states/pipeline_table.h"

namespace qel::scene_render {
namespace {

// Probe entries appended to the scene shader: each pixel runs one case of a
// stage on inputs read from t0 (rows of float texels) and, for the store,
// the destination in t2 and the blend codes of the draw constants.
constexpr const char* kProbes = R"(
float4 PSProbeCombine(PostOut i) : SV_Target0 {
    int x = int(i.pos.x);
    float4 w = tex0.Load(int3(x, 4, 0));
    uint word = uint(w.x) | (uint(w.y) << 16);
    return voodoo_combine(word, tex0.Load(int3(x, 0, 0)), tex0.Load(int3(x, 1, 0)), tex0.Load(int3(x, 2, 0)),
                          tex0.Load(int3(x, 3, 0)));
}
float4 PSProbeFog(PostOut i) : SV_Target0 {
    int x = int(i.pos.x);
    float oow = tex0.Load(int3(x, 0, 0)).x;
    float4 c = tex0.Load(int3(x, 1, 0));
    return float4(apply_fog(c.rgb, oow), fog_factor(oow));
}
float4 PSProbeVertex(PostOut i) : SV_Target0 {
    int x = int(i.pos.x);
    VsIn v;
    v.pos = tex0.Load(int3(x, 0, 0)).xyz;
    v.uv = float2(0, 0);
    v.uv1 = tex0.Load(int3(x, 1, 0)).xy;
    v.nrm = float3(0, 0, 1);
    v.shade = 1.0;
    return VS(v).pos;
}
float4 PSProbeAlphaTest(PostOut i) : SV_Target0 {
    VsOut v = (VsOut)0;
    v.col = float4(1, 1, 1, tex0.Load(int3(int(i.pos.x), 0, 0)).x);
    v.cur = float4(0, 0, 0, 1);
    float3 base;
    colour_base(v, base);
    return float4(1, 0, 0, 1);
}
float4 PSProbeGeometry(PostOut i) : SV_Target0 {
    int x = int(i.pos.x);
    float4 a = tex0.Load(int3(x, 0, 0)), b = tex0.Load(int3(x, 1, 0));
    float r = 0.0;
    if (a.x == 0.0) r = float(particle_copy_count(uint(a.y), a.z > 0.5, a.w, b.x));
    else if (a.x == 1.0) r = pn_edge_factor(a.y, a.z, a.w);
    else if (a.x == 2.0) r = displace_edge_factor(a.y, a.z > 0.5, uint(a.w));
    else if (a.x == 3.0) r = float(particle_element(a.yzw, b.x));
    else r = displace_usable(a.y) ? 1.0 : 0.0;
    return float4(r, 0, 0, 1);
}
float4 PSProbeLayer(PostOut i) : SV_Target0 {
    VsOut v = (VsOut)0;
    v.col = tex0.Load(int3(int(i.pos.x), 0, 0));
    v.cur = float4(0, 0, 0, 1);
    float3 base;
    return shade_pixel(v, base).colour;
}
float4 PSProbeStore(PostOut i) : SV_Target0 {
    return exact_store(tex0.Load(int3(int2(i.pos.xy), 0)), uint2(i.pos.xy));
}
)";

// A small deterministic generator for the case tables.
struct Lcg {
    // The seed is the whole state, so each test that starts from its own seed is independent of
    // the order in which the tests run.
    std::uint32_t s;
    std::uint32_t next() {
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat with very short periods in a generator modulo a power
        // of two. Results are therefore below 2^24, and callers can take small remainders of them.
        return s >> 8;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
};

// Runs one shader function per pixel and hands the results to the CPU for comparison. A test
// uploads its inputs to slots 0 and 1, fills a constant buffer, writes its target into rtv slot 0,
// then calls bind, draws and reads back. GoogleTest makes a new fixture object for each test, so
// no slot or texture carries over.
class SceneShaderVulkan : public test::SceneRootVulkan {
protected:
    SceneShaderVulkan() : SceneRootVulkan(2) {}

    gpu::ShaderCode compile(const std::string& source, const char* entry, const char* profile) {
        return gpu::compile_hlsl({source, "scene_shader", entry, profile, bindings, {}});
    }

    // Fills a float texture of w x h texels from `texels` (four floats each).
    gpu::Resource float_texture(std::uint32_t w, std::uint32_t h, const std::vector<float>& texels, std::uint32_t slot) {
        // A texel is 16 bytes, hence the row pitch of w * 16, and `texels` must hold w * h * 4
        // floats. The 32-bit float format lets inputs such as 1/W or packed integers reach the
        // shader without being rounded to 8 bits.
        const gpu::Resource t = device->create_texture(
            {w, h, gpu::Format::r32g32b32a32_float, false, gpu::state::common, "probe input"});
        upload(t, texels.data(), texels.size() * 4, w * 16);
        device->write_descriptor(srv, slot, t);
        return t;
    }

    // Takes one 32-bit word per texel with red in the lowest byte, so 0xFF0000FF is opaque red.
    // The row pitch is w * 4.
    gpu::Resource byte_texture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& texels,
                               std::uint32_t slot) {
        const gpu::Resource t =
            device->create_texture({w, h, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, "probe bytes"});
        upload(t, texels.data(), texels.size() * 4, w * 4);
        device->write_descriptor(srv, slot, t);
        return t;
    }

    gpu::Pipeline probe(const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                        gpu::Format target = gpu::Format::r8g8b8a8_unorm) {
        // Fields not set here keep the defaults of PipelineDesc. `target` has to match the format
        // of the texture the test later puts in rtv slot 0; tests whose results leave the range 0
        // to 1 ask for a float format.
        gpu::PipelineDesc p;
        p.root = root;
        p.target = target;
        p.vs = vs;
        p.ps = ps;
        p.name = ps.entry;
        return device->create_pipeline(p);
    }

    // Binds the scene root signature with t0 = slot 0, t2 = slot 1 and the
    // draw constants at `draw_offset` of `constants`.
    void bind(gpu::Pipeline pipeline, gpu::Resource constants, std::uint64_t draw_offset) {
        // Done on the first bind only, since some tests bind once per case. byte_texture writes
        // slot 2 itself and the loop repeats the same descriptor in slots 3 to 7; slots 0 and 1
        // stay with the test's own inputs.
        if (!neutral) {
            // The material-map table reads four slots from 0 on.
            neutral = byte_texture(1, 1, {0xFF808080u}, 2);
            for (std::uint32_t slot = 3; slot < 8; ++slot) device->write_descriptor(srv, slot, neutral);
        }
        // Descriptor 0 of the rtv heap must already refer to the test's target when bind is
        // called.
        list->set_render_target(rtv, 0);
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
        list->set_descriptor_heap(srv);
        list->set_table(scene_root::texture0, 0);
        list->set_table(scene_root::texture1, 0);
        list->set_table(scene_root::destination, 1);
        list->set_table(scene_root::material_maps, 0);
        list->set_table(scene_root::ripple_field, 0);
        // Both constant blocks come from one buffer: the frame block at offset 0 and the draw
        // block at draw_offset. That is why the tests start their draw slots at 4096, and why a
        // zeroed buffer means zeroed frame constants.
        list->set_constant_buffer(scene_root::draw_constants, constants, draw_offset);
        list->set_constant_buffer(scene_root::frame_constants, constants, 0);
    }

    std::vector<std::uint32_t> read_back(gpu::Resource target, std::uint32_t w, std::uint32_t h) {
        // Starts as zeros and the check below does not stop the test, so a failed read is followed
        // by mismatches against zero pixels. Rows are tightly packed, and red is the lowest byte
        // of each word.
        std::vector<std::uint32_t> pixels(w * h);
        EXPECT_TRUE(read_target(target, w * 4, h, pixels.data())) << "the GPU finished";
        return pixels;
    }

    // Empty until the first bind; testing it is what keeps later binds in the same test from
    // writing the slots again.
    gpu::Resource neutral;
};

// Every special pipeline and the scene pipelines of every draw mode, from
// shaders compiled with every variant present, with one and four samples.
TEST_F(SceneShaderVulkan, EveryPipelineIsCreatedFromTheCompiledShaders) {
    const gpu::ShaderCache no_cache(std::nullopt);
    std::ostringstream log;
    // Each optional feature is raised above its off value, because the pipeline table asks for
    // shaders that belong to those features. A level left out here would surface below as a
    // pipeline that lacks a shader.
    SceneShaderLevels levels;
    levels.material_maps = true;
    levels.parallax = 2;
    levels.water_quality = 3;
    levels.slime = 1;
    levels.geometry = 3;
    levels.particles = 1;
    levels.rt_lighting = true;
    levels.water_pass = true;
    levels.soft_depth = true;
    levels.bloom = true;
    SceneShaderCompiler compiler(levels, {}, no_cache, log);
    SceneShaderSet set;
    compiler.compile_all(set, 8);
    // Checks a selection of the optional shaders directly, so that a variant which was not
    // compiled is reported on its own before the pipelines are tried.
    for (auto* code : {&set.vs, &set.ps, &set.psrt, &set.hs, &set.dspn, &set.particle_gs, &set.water, &set.deliver,
                       &set.psrt_solid_world, &set.ps_fluid_early[0]})
        EXPECT_TRUE(present(*code));
    // The sample count has to work for these formats together, colour, motion-sized, depth and
    // float alike, so negotiate_samples gets the whole list along with the wish for 4.
    const gpu::Format scene[4] = {gpu::Format::r8g8b8a8_unorm, gpu::Format::r16g16_float, gpu::Format::d32_float,
                                  gpu::Format::r16g16b16a16_float};
    // Pipelines with a hull or geometry shader can only be created where the device offers those
    // stages.
    const bool stages = device->info().geometry_stages;
    // The second pass uses what the device grants. If that is 1 as well, the list is {1, 1} and
    // the break at the end of the first pass keeps the table from being run twice.
    for (const std::uint32_t samples : {1u, gpu::negotiate_samples(*device, 4, scene)}) {
        for (const test::PipelineCase& c : test::every_pipeline(set, samples)) {
            // Only the pipelines that differ with the sample count are made twice.
            if (samples > 1 && c.desc.samples == 1) continue;
            const LayerPipeline p = to_layer_pipeline(c.desc, root);
            // Must stop the test, because the lines below dereference the optional. It stands
            // before the stage check, so a shader missing from the set is reported even on a
            // device that would skip the pipeline.
            ASSERT_TRUE(p.desc) << c.what << " lacks " << p.missing;
            if (!stages && (!p.desc->hs.empty() || !p.desc->gs.empty())) continue;
            const gpu::Pipeline made = device->create_pipeline(*p.desc);
            EXPECT_TRUE(made) << c.what << " at " << samples;
            // Destroyed at once, so the pipelines of the whole table never exist side by side.
            device->destroy(made);
        }
        if (samples == 1 && gpu::negotiate_samples(*device, 4, scene) == 1) break;
    }
}

// The value a sampled 8-bit unorm channel would have. Writing it back to an 8-bit target returns
// the same byte: 128 becomes about 0.50196, and times 255 that is 128 again.
float unit(std::uint8_t v) { return float(v) / 255.0f; }

// The combine words of the draw-state rules, then words the two encoders
// make from random Glide-style combine calls.
std::vector<std::uint32_t> combine_words(Lcg& rng, std::size_t count) {
    // Eleven fixed words come first, so a request for 512 adds 501 random ones. A count below
    // eleven still returns all eleven.
    std::vector<std::uint32_t> words = {0x4602c19, 0x4602439, 0x460341a, 0x542613a, 0x460743a, 0x400a11a,
                                        0x4482435, 0x4022439, 0x4603430, 0x4003430, 0x4600030};
    // Codes 10 to 15 are left out, so the list is indexed with a remainder of 11 instead of using
    // the random number as the code.
    static constexpr std::uint32_t functions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
    while (words.size() < count) {
        // The colour encoder starts from an empty word and the alpha encoder is then given its
        // result, so the finished word carries both halves of the combine state.
        std::uint32_t w = gr_color_combine(0, functions[rng.next() % 11], rng.next() % 16, rng.next() % 2,
                                           rng.next() % 3, rng.next() % 2);
        w = gr_alpha_combine(w, functions[rng.next() % 11], rng.next() % 16, rng.next() % 3, rng.next() % 3,
                             rng.next() % 2);
        words.push_back(w);
    }
    return words;
}

// Pixel x of a 512 x 1 target evaluates case x in the shader; the rasterizer's color_combine then
// evaluates the same word on the same bytes. The results must be equal to the bit, with no
// tolerance.
TEST_F(SceneShaderVulkan, CombineWordsAgreeWithTheRasterizersColourCombine) {
    constexpr std::uint32_t kCases = 512;
    Lcg rng{51};
    const std::vector<std::uint32_t> words = combine_words(rng, kCases);
    // Rows: texel, iterated, colour 0, colour 1, combine word halves.
    std::vector<float> in(kCases * 5 * 4);
    // Keeps the exact bytes for the CPU side, grouped by case, while the texture is grouped by
    // row. Row 2 of case 3 is bytes[14] here and texel 2 * 512 + 3 = 1027 there.
    std::vector<std::array<std::uint8_t, 4>> bytes(kCases * 4);
    for (std::uint32_t x = 0; x < kCases; ++x) {
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) {
                // About one value in five is forced to 0 or 255, so that clamping and inversion at
                // the ends of the range come up often; plain random bytes would rarely reach them.
                const std::uint8_t v = (rng.next() % 5 == 0) ? std::uint8_t(rng.next() % 2 ? 255 : 0) : rng.byte();
                bytes[x * 4 + row][c] = v;
                in[(row * kCases + x) * 4 + c] = unit(v);
            }
        // A float holds whole numbers exactly only up to 2^24, and these words are larger, so the
        // word travels as two 16-bit halves. 0x4602c19 becomes 11289 and 1120, which the probe
        // joins again with a shift by 16.
        in[(4 * kCases + x) * 4 + 0] = float(words[x] & 0xFFFFu);
        in[(4 * kCases + x) * 4 + 1] = float(words[x] >> 16);
    }
    // The probes go after the scene shader's text because they call its functions and use its
    // input types and textures.
    const std::string source = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline =
        probe(compile(source, "VSPost", "vs_5_0"), compile(source, "PSProbeCombine", "ps_5_0"));
    float_texture(kCases, 5, in, 0);
    // The combine probe does not read a destination, but bind points the destination table at slot
    // 1, so the slot gets a one-texel texture.
    byte_texture(1, 1, {0}, 1);
    const gpu::Resource constants = device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    std::memset(device->map(constants), 0, 8192);
    const gpu::Resource target = device->create_texture(
        {kCases, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "combine target"});
    device->write_descriptor(rtv, 0, target);
    bind(pipeline, constants, 4096);
    list->set_viewport({0, 0, float(kCases), 1});
    list->set_scissor({0, 0, int(kCases), 1});
    // Three vertices with no vertex buffer: VSPost has to place them so that they cover the
    // viewport, or some cases would go unevaluated.
    list->draw(3, 1, 0, 0);
    const std::vector<std::uint32_t> pixels = read_back(target, kCases, 1);

    int wrong = 0;
    // Stops after eight failures, so that a systematic error does not print hundreds of lines.
    for (std::uint32_t x = 0; x < kCases && wrong < 8; ++x) {
        const std::uint32_t w = words[x];
        // The bytes are stored as red, green, blue, alpha, while rgbaint_t takes alpha first.
        auto colour = [&](int row) {
            const auto& b = bytes[x * 4 + row];
            return ::rgbaint_t(b[3], b[0], b[1], b[2]);
        };
        const auto texel = colour(0), iter = colour(1), c0 = colour(2), c1 = colour(3);
        // color_combine expects its operands already chosen, so the selector bits are decoded
        // here. For 0x4602c19 the low byte is 0x19: bits 0-1 give 1, the texel as other colour;
        // bits 2-3 give 2, colour 1's alpha; bit 4 picks colour 0 as local colour; bits 5-6 give
        // 0, the iterated alpha.
        const std::uint32_t os = w & 3, oas = (w >> 2) & 3;
        const auto other = os == 0 ? iter : (os == 1 ? texel : c1);
        const std::int32_t ao = oas == 0 ? iter.a : (oas == 1 ? texel.a : c1.a);
        const auto local = (w >> 4) & 1 ? c0 : iter;
        const std::int32_t al = ((w >> 5) & 3) == 1 ? c0.a : iter.a;
        const auto want = voodoo::stage::color_combine(w, local, al, other, ao, texel);
        const std::uint32_t got = pixels[x];
        // Packed with red lowest, to match the words read_back returns.
        const std::uint32_t want_abgr = std::uint32_t(want.a) << 24 | std::uint32_t(want.b) << 16 |
                                        std::uint32_t(want.g) << 8 | std::uint32_t(want.r);
        if (got != want_abgr) {
            ++wrong;
            ADD_FAILURE() << "case " << x << " word 0x" << std::hex << w << ": shader 0x" << got << ", rasterizer 0x"
                          << want_abgr;
        }
    }
}

// The probe writes the fogged colour to rgb and the fog factor to alpha, so the table lookup and
// the blend are checked separately in one draw.
TEST_F(SceneShaderVulkan, TableFogFollowsTheRasterizersFogLookupAndBlend) {
    // Depths at and around the table's edges, then random ones spread over
    // the whole W range.
    std::vector<float> depths = {0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 7.9f, 8.0f, 100.0f,
                                 1000.5f, 4096.0f, 30000.0f, 65535.0f, 70000.0f, 1.0e6f};
    // The random part raises 2 to a power between 0 and 15.999, which gives each doubling of W
    // about the same share of cases. Uniform depths would nearly all fall into the last few
    // doublings.
    Lcg rng{64};
    while (depths.size() < 256) depths.push_back(std::exp2(float(rng.next() % 16000) / 1000.0f));
    const auto count = static_cast<std::uint32_t>(depths.size());
    std::uint8_t table[64];
    // A rising curve with a flat end: entry 10 is 40 + 2 = 42, entry 48 is 192 + 57 = 249, and
    // from entry 49 on the sum passes 255 and is capped.
    for (int i = 0; i < 64; ++i) table[i] = std::uint8_t(std::min(255, i * 4 + (i * i) / 40));
    std::uint8_t fogblend[64], fogdelta[64];
    for (int i = 0; i < 64; ++i) {
        fogblend[i] = table[i];
        // The step to the next entry, stored times four. The largest step in this table is small
        // enough for the product to fit a byte, and the last entry has no successor, so its step
        // is 0.
        fogdelta[i] = std::uint8_t(i < 63 ? (table[i + 1] - table[i]) << 2 : 0);
    }
    const std::uint8_t fog_colour[3] = {200, 40, 120};

    std::vector<float> in(count * 2 * 4, 0.0f);
    std::vector<std::array<std::uint8_t, 3>> colours(count);
    for (std::uint32_t x = 0; x < count; ++x) {
        // Row 0 carries 1/W, which is what the shader's fog functions take, and row 1 the colour
        // to be fogged.
        in[x * 4] = 1.0f / depths[x];
        for (int c = 0; c < 3; ++c) {
            colours[x][c] = rng.byte();
            in[(count + x) * 4 + c] = unit(colours[x][c]);
        }
    }
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline = probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeFog", "ps_5_0"));
    float_texture(count, 2, in, 0);
    byte_texture(1, 1, {0}, 1);
    const gpu::Resource constants = device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    FrameConstants frame{};
    for (int c = 0; c < 3; ++c) frame.fogc[c] = unit(fog_colour[c]);
    frame.fogc[3] = 1.0f;  // signed fog, as the chip blends
    // The 64 entries are packed four to a vector, so entry 10 sits in fogt[2][2]. They stay in the
    // range 0 to 255, unlike the fog colour, which is scaled to 0 to 1.
    for (int i = 0; i < 64; ++i) frame.fogt[i / 4][i % 4] = float(table[i]);
    std::memset(device->map(constants), 0, 8192);
    std::memcpy(device->map(constants), &frame, sizeof frame);
    const gpu::Resource target =
        device->create_texture({count, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "fog target"});
    device->write_descriptor(rtv, 0, target);
    bind(pipeline, constants, 4096);
    list->set_viewport({0, 0, float(count), 1});
    list->set_scissor({0, 0, int(count), 1});
    list->draw(3, 1, 0, 0);
    const std::vector<std::uint32_t> pixels = read_back(target, count, 1);

    // The float lookup interpolates where the chip truncates its 8-bit
    // fraction and blend, so the two may differ by a level or two.
    int wrong = 0;
    for (std::uint32_t x = 0; x < count && wrong < 8; ++x) {
        // Converts 1/W to fixed point with 32 fraction bits. The reciprocal is taken in float
        // first, exactly as it was uploaded, so both sides start from the same rounded value. For
        // W = 0.25 the result is 4 * 2^32, which needs the 64-bit type.
        const auto iterw = static_cast<std::int64_t>(double(1.0f / depths[x]) * 4294967296.0);
        const std::int32_t wf = voodoo::stage::float_w(iterw);
        const std::int32_t blend = voodoo::stage::fog_table_blend(1, wf, fogblend, fogdelta, 0xFC, 0);
        ::rgbaint_t c(255, colours[x][0], colours[x][1], colours[x][2]);
        // The fog colour is packed with red highest, 200, 40, 120 giving 0xC82878, the reverse of
        // the order in the pixels read back.
        voodoo::stage::apply_fog(1, c, std::uint32_t(fog_colour[0]) << 16 | fog_colour[1] << 8 | fog_colour[2], blend);
        const std::uint32_t p = pixels[x];
        const int got[4] = {int(p & 255), int(p >> 8 & 255), int(p >> 16 & 255), int(p >> 24)};
        const int want[4] = {c.r, c.g, c.b, blend};
        for (int k = 0; k < 4; ++k)
            if (std::abs(got[k] - want[k]) > (k == 3 ? 1 : 2)) {
                ++wrong;
                ADD_FAILURE() << "depth " << depths[x] << " channel " << k << ": shader " << got[k]
                              << ", rasterizer " << want[k];
                // Leaves the channel loop after the first mismatch, so one depth counts once
                // towards the limit of eight.
                break;
            }
    }
    // Beyond the table's ends: the first and the last entry.
    EXPECT_EQ(int(pixels[0] >> 24), table[0]);
    // Pixel 17 is the depth 1.0e6, the last of the fixed list, and pixel 0 is 0.25. Inserting a
    // depth into that list moves this index.
    EXPECT_EQ(int(pixels[17] >> 24), table[63]);
}

// The probe calls the scene's vertex function from a pixel shader and writes the clip position as
// a colour, so the position can be read exactly instead of being inferred from where a triangle
// lands.
TEST_F(SceneShaderVulkan, VertexPathsSnapBiasAndGuardAsTheGameProjects) {
    // Per case: the vertex position, TEXCOORD 1, the flags, zbias and snap.
    struct Case {
        const char* what;
        float pos[3];
        std::uint32_t flags;
        float zbias, snap;
        float clip[4];
    };
    // View: x and y scale 1, centres 0, game 512 x 384, near 1; identity model-view.
    const Case cases[] = {
        {"snapped to 1/8 pixel", {120.6f, 0, 10}, 0, 0, 1, {2 * 120.0f / 512 - 10, -10, 1, 10}},
        {"not snapped", {120.6f, 0, 10}, 0, 0, 0, {2 * 120.6f / 512 - 10, -10, 1, 10}},
        {"depth bias of one W step", {0, 38.4f, 10}, 0, 4096, 0, {-10, 2 * 38.4f / 384 - 10, 10.0f / 18, 10}},
        {"screen vertex", {256, 192, 0.5f}, draw_flag::screen | draw_flag::no_jitter, 0, 0, {0, 0, 1, 2}},
        {"screen vertex with 1/w of 0", {128, 96, 0}, draw_flag::screen | draw_flag::no_jitter, 0, 0,
         {-0.5e9f, -0.5e9f, 0, 1e9f}},
    };
    const auto count = static_cast<std::uint32_t>(std::size(cases));
    // The second row stays zero, but the probe loads TEXCOORD 1 from it, so the texture needs both
    // rows.
    std::vector<float> in(count * 2 * 4, 0.0f);
    for (std::uint32_t x = 0; x < count; ++x)
        for (int k = 0; k < 3; ++k) in[x * 4 + k] = cases[x].pos[k];
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline = probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeVertex", "ps_5_0"),
                                           gpu::Format::r32g32b32a32_float);
    float_texture(count, 2, in, 0);
    byte_texture(1, 1, {0}, 1);
    // One slot per case. The recorded draws read the buffer when the GPU runs them, so reusing a
    // single slot would show the last case's values to all of them.
    const std::uint64_t kFirstDraw = 4096;
    const gpu::Resource constants = device->create_buffer(
        {kFirstDraw + kDrawConstantSlot * count, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
    const gpu::Resource target = device->create_texture(
        {count, 1, gpu::Format::r32g32b32a32_float, true, gpu::state::render_target, "vertex target"});
    device->write_descriptor(rtv, 0, target);
    FrameConstants frame{};
    frame.viewp[0] = frame.viewp[1] = 1.0f;
    frame.screen[0] = 512;
    frame.screen[1] = 384;
    frame.screen[2] = 1;
    std::memset(mapped, 0, kFirstDraw + kDrawConstantSlot * count);
    for (std::uint32_t x = 0; x < count; ++x) {
        DrawConstants d{};
        d.mv[0][0] = d.mv[1][1] = d.mv[2][2] = 1.0f;
        d.pmv[0][0] = d.pmv[1][1] = d.pmv[2][2] = 1.0f;
        d.flags = cases[x].flags;
        d.zbias = cases[x].zbias;
        std::memcpy(mapped + kFirstDraw + x * kDrawConstantSlot, &d, sizeof d);
    }
    // The snap setting lives in the frame constants, which bind takes from offset 0 of the draw
    // buffer. Cases that differ in it need a frame block each, spaced 4096 bytes apart.
    const gpu::Resource frames = device->create_buffer({4096 * count, gpu::HeapType::upload, gpu::state::generic_read, "f"});
    for (std::uint32_t x = 0; x < count; ++x) {
        frame.screen[3] = cases[x].snap;
        std::memcpy(static_cast<std::uint8_t*>(device->map(frames)) + 4096 * x, &frame, sizeof frame);
    }
    for (std::uint32_t x = 0; x < count; ++x) {
        bind(pipeline, constants, kFirstDraw + x * kDrawConstantSlot);
        // Must follow bind, which has just set the frame constants to the shared buffer and would
        // otherwise undo this choice.
        list->set_constant_buffer(scene_root::frame_constants, frames, 4096 * x);
        list->set_viewport({0, 0, float(count), 1});
        // The viewport spans all cases and the scissor lets through one pixel, so the pixel
        // position still equals the case number while each draw has its own constants.
        list->set_scissor({int(x), 0, int(x + 1), 1});
        list->draw(3, 1, 0, 0);
    }
    std::vector<float> out(count * 4);
    ASSERT_TRUE(read_target(target, count * 16, 1, out.data())) << "the GPU finished";
    for (std::uint32_t x = 0; x < count; ++x)
        for (int k = 0; k < 4; ++k) {
            const float want = cases[x].clip[k];
            // The tolerance grows with the expected value: about 5000 for a coordinate of -0.5e9,
            // and 1e-5 where 0 is expected.
            EXPECT_NEAR(out[x * 4 + k], want, std::abs(want) * 1e-5f + 1e-5f) << cases[x].what << " component " << k;
        }
}

TEST_F(SceneShaderVulkan, AlphaTestDiscardsAtOrBelowTheReferenceAndAHalf) {
    struct Case {
        float atest;
        std::uint8_t alpha;
        bool kept;
    };
    // The reference is in byte units and an alpha equal to it is discarded: 128 against 128 goes,
    // 129 stays. At reference 0 only alpha 0 goes, and at 255 even full alpha does.
    const Case cases[] = {{0, 0, false},   {0, 1, true},     {128, 128, false}, {128, 129, true},
                          {255, 255, false}, {100, 255, true}, {0, 255, true}};
    const auto count = static_cast<std::uint32_t>(std::size(cases));
    std::vector<float> in(count * 4, 0.0f);
    for (std::uint32_t x = 0; x < count; ++x) in[x * 4] = unit(cases[x].alpha);
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline =
        probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeAlphaTest", "ps_5_0"));
    float_texture(count, 1, in, 0);
    byte_texture(1, 1, {0}, 1);
    const std::uint64_t kFirstDraw = 4096;
    const gpu::Resource constants = device->create_buffer(
        {kFirstDraw + kDrawConstantSlot * count, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
    std::memset(mapped, 0, kFirstDraw + kDrawConstantSlot * count);
    const gpu::Resource target =
        device->create_texture({count, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "alpha target"});
    device->write_descriptor(rtv, 0, target);
    const float blue[4] = {0, 0, 1, 1};
    // A discarded pixel keeps the clear colour, so blue (0xFFFF0000 with red lowest) means
    // discarded and the probe's red (0xFF0000FF) means kept. Without the clear, a discard could
    // not be told from a write.
    list->clear_render_target(rtv, 0, blue);
    for (std::uint32_t x = 0; x < count; ++x) {
        DrawConstants d{};
        // Colour and alpha straight from the iterated colour.
        d.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);
        d.atest = cases[x].atest;
        std::memcpy(mapped + kFirstDraw + x * kDrawConstantSlot, &d, sizeof d);
        bind(pipeline, constants, kFirstDraw + x * kDrawConstantSlot);
        list->set_viewport({0, 0, float(count), 1});
        list->set_scissor({int(x), 0, int(x + 1), 1});
        list->draw(3, 1, 0, 0);
    }
    const std::vector<std::uint32_t> pixels = read_back(target, count, 1);
    for (std::uint32_t x = 0; x < count; ++x)
        EXPECT_EQ(pixels[x], cases[x].kept ? 0xFF0000FFu : 0xFFFF0000u)
            << "reference " << cases[x].atest << ", alpha " << int(cases[x].alpha);
}

TEST_F(SceneShaderVulkan, GeometryStageRulesAtTheirEdges) {
    struct Case {
        const char* what;
        // a[0] selects the rule: 0 particle copy count, 1 PN edge factor, 2 displacement edge
        // factor, 3 particle element, 4 displacement near-plane check. The other values are that
        // rule's arguments, so their meaning changes from row to row.
        float a[4], b;
        float result;
    };
    // The edge cases take the cosine of the angle between normals: 1 for a flat edge, about 0.174
    // for the 80 degree crease and about 0.799 for the 37 degree curve.
    const float flat = 1.0f, crease = std::cos(80.0f * 3.14159265f / 180.0f), curve = std::cos(37.0f * 3.14159265f / 180.0f);
    // Packed settings for displace_edge_factor: 8 shifted to bit 9 is 4096, and with bit 13 it is
    // 12288. Both are exact as floats, so the probe's cast back to uint loses nothing.
    const float largest8 = 8 << 9, ultra = (8 << 9) | (1 << 13);
    // Worked values: six copies at scale 0.5 give 3; an edge of 100 in steps of 20 gives 5, while
    // 1000 would give 50 and is held at 8; the short curved edge comes to about 1.865. The element
    // rows pass b = 0 and are told apart by colour, except the first, where b = 9 decides and the
    // result is 8.
    const Case cases[] = {
        {"six-copy entry at quality 2, scale 0.5", {0, 6, 1, 2}, 0.5f, 3},
        {"scale 0 keeps the input only", {0, 6, 1, 2}, 0.0f, 0},
        {"two-copy entry at quality 2", {0, 2, 1, 2}, 1.0f, 2},
        {"quality 1", {0, 6, 1, 1}, 1.0f, 2},
        {"quality below 0.5", {0, 6, 1, 0.4f}, 1.0f, 0},
        {"not a particle", {0, 6, 0, 2}, 1.0f, 0},
        {"scale clamped to 1", {0, 6, 1, 2}, 1.7f, 6},
        {"flat edge stays straight", {1, flat, 400, 1}, 0, 1},
        {"crease stays straight", {1, crease, 400, 1}, 0, 1},
        {"curved edge, long", {1, curve, 400, 1}, 0, 5},
        {"curved edge, short", {1, curve, 10, 1},
         0, 1.0f + std::sqrt(4.5f * (1.0f - curve)) * 10.0f / 11.0f},
        {"curved edge faded out", {1, curve, 400, 0}, 0, 1},
        {"displacement off the near plane", {2, 100, 0, largest8}, 0, 1},
        {"displacement step 20", {2, 100, 1, largest8}, 0, 5},
        {"displacement ultra step 13.5", {2, 100, 1, ultra}, 0, 100 / 13.5f},
        {"displacement largest factor", {2, 1000, 1, largest8}, 0, 8},
        {"within twice the near plane", {4, 1.9f, 0, 0}, 0, 0},
        {"beyond twice the near plane", {4, 2.1f, 0, 0}, 0, 1},
        {"authored element", {3, 0.1f, 0.9f, 0.1f}, 9, 8},
        {"fire", {3, 1.0f, 0.5f, 0.1f}, 0, 1},
        {"blood", {3, 0.8f, 0.1f, 0.1f}, 0, 6},
        {"poison", {3, 0.1f, 0.8f, 0.2f}, 0, 4},
        {"water", {3, 0.1f, 0.3f, 0.9f}, 0, 5},
        {"magic", {3, 0.6f, 0.1f, 0.7f}, 0, 3},
        {"holy", {3, 0.85f, 0.8f, 0.78f}, 0, 7},
        {"grey dust", {3, 0.3f, 0.3f, 0.3f}, 0, 0},
    };
    const auto count = static_cast<std::uint32_t>(std::size(cases));
    std::vector<float> in(count * 2 * 4, 0.0f);
    for (std::uint32_t x = 0; x < count; ++x) {
        for (int k = 0; k < 4; ++k) in[x * 4 + k] = cases[x].a[k];
        in[(count + x) * 4] = cases[x].b;
    }
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    // Counts and factors go above 1, which an 8-bit unorm target would clamp, so the probe renders
    // to 32-bit floats.
    const gpu::Pipeline pipeline =
        probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeGeometry", "ps_5_0"),
              gpu::Format::r32g32b32a32_float);
    float_texture(count, 2, in, 0);
    byte_texture(1, 1, {0}, 1);
    const gpu::Resource constants = device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    FrameConstants frame{};
    frame.screen[2] = 1.0f;  // near plane
    std::memset(device->map(constants), 0, 8192);
    std::memcpy(device->map(constants), &frame, sizeof frame);
    const gpu::Resource target = device->create_texture(
        {count, 1, gpu::Format::r32g32b32a32_float, true, gpu::state::render_target, "geometry target"});
    device->write_descriptor(rtv, 0, target);
    bind(pipeline, constants, 4096);
    list->set_viewport({0, 0, float(count), 1});
    list->set_scissor({0, 0, int(count), 1});
    list->draw(3, 1, 0, 0);
    std::vector<float> out(count * 4);
    ASSERT_TRUE(read_target(target, count * 16, 1, out.data())) << "the GPU finished";
    // Only the red channel carries the result. The small tolerance is for the fractional factors;
    // the counts and element numbers are whole.
    for (std::uint32_t x = 0; x < count; ++x)
        EXPECT_NEAR(out[x * 4], cases[x].result, 1e-4f) << cases[x].what;
}

// Draws the same colours twice, in row 0 with spfx[3] at 0 and in row 1 with it at 1. The first
// must come out through the table and the second unchanged.
TEST_F(SceneShaderVulkan, TwoDLayerDrawsPassTheDacTableExceptHdHudArt) {
    // Red knots rise by 8 (capped), green fall by 8 (floored), blue stay at 100.
    FrameConstants frame{};
    for (int i = 0; i < 33; ++i) {
        const float knots[3] = {float(std::min(255, 8 * i)), float(std::max(0, 255 - 8 * i)), 100.0f};
        // The three channels lie one after another, 33 knots each, packed four to a vector: green
        // knot 2 is number 35 and goes to gam[8][3]. The knots are 8 input levels apart, so the
        // 33rd is needed to interpolate inputs above 248.
        for (int k = 0; k < 3; ++k) frame.gam[(33 * k + i) / 4][(33 * k + i) % 4] = knots[k];
    }
    frame.rt[3] = 1.0f;  // the 2D layer goes through the DAC table
    struct Case {
        std::uint8_t in[3];
        std::uint8_t dac[3];
    };
    // 254: knots 248 and 255 mixed 2:6; green 100: knots 159 and 151 mixed
    // 4:4; green 255: knots 7 and 0 mixed 1:7.
    const Case cases[] = {{{100, 100, 7}, {100, 155, 100}}, {{254, 0, 255}, {253, 255, 100}}, {{0, 255, 128}, {0, 1, 100}}};
    const auto count = static_cast<std::uint32_t>(std::size(cases));
    // Filled with ones so that alpha, which the loop below does not set, is opaque.
    std::vector<float> in(count * 4, 1.0f);
    for (std::uint32_t x = 0; x < count; ++x)
        for (int k = 0; k < 3; ++k) in[x * 4 + k] = unit(cases[x].in[k]);
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline = probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeLayer", "ps_5_0"));
    float_texture(count, 1, in, 0);
    byte_texture(1, 1, {0}, 1);
    const gpu::Resource constants = device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
    std::memset(mapped, 0, 8192);
    std::memcpy(mapped, &frame, sizeof frame);
    for (int hud = 0; hud < 2; ++hud) {
        DrawConstants d{};
        d.flags = draw_flag::no_jitter;
        d.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);
        d.blend_src = glide_blend::one;
        d.spfx[3] = float(hud);
        // Both draw slots have to fit between offset 4096 and the end of the 8192-byte buffer.
        std::memcpy(mapped + 4096 + hud * kDrawConstantSlot, &d, sizeof d);
    }
    const gpu::Resource target = device->create_texture(
        {count, 2, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "layer target"});
    device->write_descriptor(rtv, 0, target);
    for (int hud = 0; hud < 2; ++hud) {
        bind(pipeline, constants, 4096 + hud * kDrawConstantSlot);
        list->set_viewport({0, 0, float(count), 2});
        // Limits the draw to its own row. The probe reads its input by x alone, so both rows shade
        // the same colours.
        list->set_scissor({0, hud, int(count), hud + 1});
        list->draw(3, 1, 0, 0);
    }
    const std::vector<std::uint32_t> pixels = read_back(target, count, 2);
    // Builds the word read_back returns for an opaque colour, red lowest.
    auto rgb = [](const std::uint8_t c[3]) {
        return 0xFF000000u | std::uint32_t(c[2]) << 16 | std::uint32_t(c[1]) << 8 | c[0];
    };
    for (std::uint32_t x = 0; x < count; ++x) {
        EXPECT_EQ(pixels[x], rgb(cases[x].dac)) << "through the DAC, case " << x;
        EXPECT_EQ(pixels[count + x], rgb(cases[x].in)) << "HD HUD art, case " << x;
    }
}

// Repeats the top bits in the low ones, so that 0 maps to 0 and 31 to 255; 16 becomes 128 + 4 =
// 132. A plain shift would stop at 248.
std::uint8_t expand5(std::uint32_t q) { return std::uint8_t(q << 3 | q >> 2); }
// The same for six bits: 63 gives 255 and 32 gives 128 + 2 = 130.
std::uint8_t expand6(std::uint32_t q) { return std::uint8_t(q << 2 | q >> 4); }

TEST_F(SceneShaderVulkan, ExactBlendAndDitheredStoreAgreeWithTheRasterizer) {
    // Prepares the rasterizer's static dither tables, so it has to come before the comparison loop
    // reads them.
    voodoo::dither_helper::init_static();
    static constexpr std::uint8_t codes[] = {0, 1, 2, 4, 5, 6};
    // Each of the 6 x 6 blend pairs gets a band of 4 rows in a 16 x 144 image. Four rows is the
    // height of the dither matrix, so every band starts at matrix row 0 and meets each matrix cell
    // four times.
    constexpr std::uint32_t kWidth = 16, kBand = 4, kPairs = 36, kHeight = kBand * kPairs;
    Lcg rng{565};
    std::vector<float> source(kWidth * kHeight * 4);
    std::vector<std::uint32_t> dest(kWidth * kHeight);
    std::vector<std::array<std::uint8_t, 4>> src_bytes(kWidth * kHeight);
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
        for (int c = 0; c < 4; ++c) {
            src_bytes[i][c] = (rng.next() % 6 == 0) ? std::uint8_t(rng.next() % 2 ? 255 : 0) : rng.byte();
            source[i * 4 + c] = unit(src_bytes[i][c]);
        }
        // The destination holds only colours that a 5-6-5 buffer can hold, widened to 8 bits, as
        // an earlier store would have left them.
        const std::uint32_t r = rng.next() % 32, g = rng.next() % 64, b = rng.next() % 32;
        dest[i] = 0xFF000000u | std::uint32_t(expand5(b)) << 16 | std::uint32_t(expand6(g)) << 8 | expand5(r);
    }
    const std::string text = std::string(scene_shader_base_text()) + kProbes;
    const gpu::Pipeline pipeline = probe(compile(text, "VSPost", "vs_5_0"), compile(text, "PSProbeStore", "ps_5_0"));
    float_texture(kWidth, kHeight, source, 0);
    // The destination is a separate texture in slot 1, not the render target, so the shader can
    // read the old colour while the new one goes to the target.
    byte_texture(kWidth, kHeight, dest, 1);
    const std::uint64_t kFirstDraw = 4096;
    const gpu::Resource constants =
        device->create_buffer({kFirstDraw + kDrawConstantSlot * kPairs, gpu::HeapType::upload, gpu::state::generic_read, "c"});
    auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
    std::memset(mapped, 0, kFirstDraw + kDrawConstantSlot * kPairs);
    const gpu::Resource target = device->create_texture(
        {kWidth, kHeight, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "store target"});
    device->write_descriptor(rtv, 0, target);
    for (std::uint32_t k = 0; k < kPairs; ++k) {
        DrawConstants d{};
        // Source codes change every six bands and destination codes every band: band 8 uses
        // codes[1] = 1 and codes[2] = 2 and covers rows 32 to 35.
        d.blend_src = codes[k / 6];
        d.blend_dst = codes[k % 6];
        d.flags = draw_flag::exact;
        std::memcpy(mapped + kFirstDraw + k * kDrawConstantSlot, &d, sizeof d);
        bind(pipeline, constants, kFirstDraw + k * kDrawConstantSlot);
        list->set_viewport({0, 0, float(kWidth), float(kHeight)});
        list->set_scissor({0, int(k * kBand), int(kWidth), int((k + 1) * kBand)});
        list->draw(3, 1, 0, 0);
    }
    const std::vector<std::uint32_t> pixels = read_back(target, kWidth, kHeight);

    int wrong = 0;
    for (std::uint32_t y = 0; y < kHeight && wrong < 8; ++y)
        for (std::uint32_t x = 0; x < kWidth && wrong < 8; ++x) {
            const std::uint32_t i = y * kWidth + x;
            // The inverse of the band layout used for the draws; both must change together.
            const std::uint8_t src = codes[(y / kBand) / 6], dst = codes[(y / kBand) % 6];
            const auto& s = src_bytes[i];
            ::rgbaint_t c(s[3], s[0], s[1], s[2]);
            // alpha_blend changes c in place and also takes the colour from before the blend, so a
            // copy is made first.
            const ::rgbaint_t pre = c;
            const std::int32_t m = voodoo::dither_helper::s_dither_matrix_4x4[(y & 3) * 4 + (x & 3)];
            // The destination word has red lowest, while rgb_t takes alpha, red, green, blue.
            const voodoo::rgb_t stored(0, std::uint8_t(dest[i]), std::uint8_t(dest[i] >> 8), std::uint8_t(dest[i] >> 16));
            // The blend codes are passed as register bits, source from bit 8 and destination from
            // bit 12, so source 1 with destination 2 is 0x2100.
            voodoo::stage::alpha_blend(std::uint32_t(src) << 8 | std::uint32_t(dst) << 12, (1u << 19) | (1u << 8), c,
                                       pre, stored, 0, m);
            // The table has 2048 bytes per matrix row and 512 per column: 256 entries for red and
            // blue, then 256 for green. Pixel (5, 6) uses row 2 and column 1 and starts at 4096 +
            // 512 = 4608.
            const std::uint8_t* lookup = voodoo::dither_helper::s_dither4_lookup + (y & 3) * 2048 + (x & 3) * 512;
            // The lookup yields 5- and 6-bit levels; they are widened like the destination,
            // because the shader's result is read from an 8-bit target. The comparison is exact.
            const std::uint32_t want = 0xFF000000u | std::uint32_t(expand5(lookup[c.b])) << 16 |
                                       std::uint32_t(expand6(lookup[256 + c.g])) << 8 | expand5(lookup[c.r]);
            if (pixels[i] != want) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " blend " << int(src) << "/" << int(dst) << ": shader 0x"
                              << std::hex << pixels[i] << ", rasterizer 0x" << want;
            }
        }
}

}  // namespace
}  // namespace qel::scene_render
