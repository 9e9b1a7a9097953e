// The layers' shared GPU helpers: shader keys and cache names, the compile
// error text, the cache (an empty cache compiles and writes nothing, a
// filled one is reused), the post header compiling for one and four
// samples, the decal and particle layers' shared scene-depth fetch (a
// changed fetch changes their keys), the blend table, pipelines with 0
// samples, the LayerCB block and the timer's per-slot marks on the
// recording back end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"
#include "tests/support/scratch_dir.h"

namespace qel::spfx {
namespace {

// Defines none of the helpers it calls: project, pixel_clip, scene_z, clamp_window, vnoise, hash21
// and the textures and sampler must all come from the post header. Removing or renaming one there
// stops the probe from compiling.
constexpr const char* kPostProbe = R"(
StructuredBuffer<float4> inst : register(t3);
float4 VSProbe(uint id : SV_VertexID) : SV_Position { return project(inst[id].xyz) + pixel_clip(float2(id, 0)); }
float4 PSProbe(float4 p : SV_Position) : SV_Target0 {
    float z = scene_z(int2(p.xy));
    float2 q = clamp_window(p.xy);
    return float4(vnoise(q) * z, hash21(q), tex1.Sample(lin, q).r, tex2.Sample(lin, q).g);
}
)";

// The probe's whole text: the post header, then the probe.
const std::string& probe_text() {
    // Joined on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::string text = post_header() + kPostProbe;
    return text;
}

ShaderRequest probe(const char* entry, const char* profile, std::uint32_t samples, const gpu::ShaderCache* cache) {
    // The request keeps only a pointer to the root description, so it must outlive this function;
    // a plain local would leave the pointer dangling.
    static const gpu::RootSignatureDesc root = post_root_desc();
    ShaderRequest r;
    r.family = ShaderFamily::post;
    r.source = probe_text();
    r.name = "probe";
    r.entry = entry;
    r.profile = profile;
    r.samples = samples;
    r.cache = cache;
    r.root = &root;
    return r;
}

TEST(LayerShaders, KeysNameTheWholeTextAndCacheFilesStartWithSpfx) {
    // FNV-1a from the shader-key seed over every byte.
    std::uint64_t k = 0x14650fb0739d0383ull;
    // The cast matters for bytes of 0x80 and above: a signed char would be sign-extended and flip
    // the upper bits of the key as well.
    for (char c : std::string("ab")) k = (k ^ std::uint8_t(c)) * 0x100000001b3ull;
    EXPECT_EQ(shader_key("ab"), k);
    ShaderRequest own;
    own.name = "spfx_decal";
    own.entry = "PSDecal";
    own.samples = 4;
    // The name is built from shader name, entry, sample count and the key padded to 16 hex digits.
    // This request already has the spfx_ prefix in its name; for the post family below, the prefix
    // is added.
    EXPECT_EQ(shader_file_name(own, 0xabcull), "spfx_decal_PSDecal_4_0000000000000abc.cso");
    ShaderRequest post = probe("VSProbe", "vs_5_0", 1, nullptr);
    EXPECT_EQ(shader_file_name(post, 1), "spfx_probe_VSProbe_1_0000000000000001.cso");
    // Every post layer's text includes the header, so a changed header
    // changes the layer's keys.
    for (const char* text : {ribbon_shader_text(), echo_shader_text(), distortion_shader_text(), screen_shader_text(),
                             rim_shader_text()})
        EXPECT_NE(std::string_view(text).find(post_header()), std::string_view::npos) << text;
}

// Works on two sets of shader files, one as built in and one with the fetch replaced, and compares
// the keys of the expanded texts.
TEST(LayerShaders, TheDecalAndParticleLayersShareTheSceneDepthFetchAndAChangedFetchChangesTheirKeys) {
    constexpr const char* kFetch = "runtime/renderer/effects/special_fx/layers/gpu/scene_depth.hlsli";
    const gpu::ShaderFiles built_in;
    const std::string fetch = built_in.expand(kFetch);
    ASSERT_NE(fetch.find("nearest_depth"), std::string::npos);
    // A stand-in fetch that takes the farthest sample instead.
    std::string changed = fetch;
    // Larger depth values are nearer, so max keeps the nearest sample: of 0.1 and 0.02 it takes
    // 0.1, where min takes 0.02. The search text must match the include exactly, and the assert
    // below stops the test if that line is ever reworded.
    const std::size_t at = changed.find("d = max(d,");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 10, "d = min(d,");
    test::ScratchDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before replace is given its path.
    std::ofstream(dir.file("scene_depth.hlsli")) << changed;
    gpu::ShaderFiles edited;
    ASSERT_TRUE(edited.replace(kFetch, dir.file("scene_depth.hlsli")));
    struct Layer {
        const char* file;
        const char* text;
    };
    for (const Layer& l : {Layer{"runtime/renderer/effects/special_fx/layers/decal/decal.hlsl", decal_shader_text()},
                           Layer{"runtime/renderer/effects/special_fx/layers/particles/particle.hlsl", particle_shader_text()}}) {
        // The keyed text holds the fetch whole, so the key covers it.
        EXPECT_NE(std::string_view(l.text).find(fetch), std::string_view::npos) << l.file;
        // The built-in expansion has to equal the text the layer uses; otherwise the keys compared
        // next could differ for some reason other than the edited include.
        EXPECT_EQ(built_in.expand(l.file), l.text) << l.file;
        EXPECT_NE(shader_key(edited.expand(l.file)), shader_key(l.text)) << l.file << ": the key missed the changed include";
    }
}

TEST(LayerShaders, ThePostHeaderCompilesForOneAndFourSamplesAndTheCacheIsReused) {
    test::ScratchDir dir("qel-spfx-shaders");
    const gpu::ShaderCache cache(dir.path());
    // Two entries at two sample counts make four separate shaders, hence the four files counted
    // below.
    for (std::uint32_t samples : {1u, 4u}) {
        EXPECT_FALSE(compile_layer_shader(probe("VSProbe", "vs_5_0", samples, &cache)).empty());
        EXPECT_FALSE(compile_layer_shader(probe("PSProbe", "ps_5_0", samples, &cache)).empty());
    }
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(e.path().filename().string().rfind("spfx_probe_", 0), 0u) << e.path();
    }
    EXPECT_EQ(files, 4u);
    // Reused: the same bytes come back from the files.
    const auto a = compile_layer_shader(probe("PSProbe", "ps_5_0", 4, &cache));
    // No cache is passed here, so this one is compiled afresh and must match, byte for byte, what
    // came through the cache.
    const auto b = compile_layer_shader(probe("PSProbe", "ps_5_0", 4, nullptr));
    EXPECT_EQ(a.bytes, b.bytes);

    test::ScratchDir empty("qel-spfx-nocache");
    // A cache built without a folder must not stop the compile from returning code.
    const gpu::ShaderCache none(std::nullopt);
    EXPECT_FALSE(compile_layer_shader(probe("PSProbe", "ps_5_0", 1, &none)).empty());
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

TEST(LayerShaders, ACompileErrorNamesTheShaderAndEntry) {
    ShaderRequest r;
    r.source = "float4 PSDecal() : SV_Target0 { return undefined_thing; }";
    r.name = "spfx_decal";
    r.entry = "PSDecal";
    r.profile = "ps_5_0";
    // FAIL leaves the test by returning, not by throwing, so the handler below cannot swallow it.
    // An exception of another type would escape the handler and fail the test.
    try {
        compile_layer_shader(r);
        FAIL() << "compiled";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 tests for a prefix. The rest of the message is the compiler's own
        // wording and is left unchecked.
        EXPECT_EQ(std::string(e.what()).rfind("special fx shader spfx_decal/PSDecal: ", 0), 0u) << e.what();
    }
}

TEST(PostPipelines, BlendTableAndSampleCount) {
    using F = gpu::BlendFactor;
    struct Case {
        PostBlend mode;
        bool enable;
        F src, dst;
    };
    // The factors give source x src + destination x dst. For screen that is s x (1 - d) + d, so
    // 0.5 over 0.5 gives 0.75 and the result cannot pass 1 for inputs within 0 to 1; add has no
    // such limit. The premul mode expects colour already multiplied by its alpha.
    const Case cases[] = {{PostBlend::add, true, F::one, F::one},
                          {PostBlend::alpha, true, F::src_alpha, F::inv_src_alpha},
                          {PostBlend::opaque, false, F::one, F::zero},
                          {PostBlend::premul, true, F::one, F::inv_src_alpha},
                          {PostBlend::screen, true, F::inv_dest_color, F::one}};
    for (const auto& c : cases) {
        const gpu::Blend b = post_blend(c.mode);
        EXPECT_EQ(b.enable, c.enable);
        EXPECT_EQ(b.src, c.src);
        EXPECT_EQ(b.dst, c.dst);
        // With blending off the factors have no effect, so the alpha pair is checked only for the
        // modes that blend.
        if (c.enable) {  // alpha keeps the destination
            EXPECT_EQ(b.src_alpha, F::zero);
            EXPECT_EQ(b.dst_alpha, F::one);
        }
    }
    gpu::RecordingDevice device;
    const auto root = make_post_root(device);
    // One byte of code is enough, because the recording device builds no real pipeline from it.
    gpu::ShaderCode vs{"VSProbe", "vs_5_0", {1}}, ps{"PSProbe", "ps_5_0", {1}};
    // A sample count of 0 is raised to 1, as a pipeline needs at least one sample.
    EXPECT_EQ(post_pso_desc(root, vs, ps, PostBlend::add, gpu::Format::r8g8b8a8_unorm, 0, false).samples, 1u);
    // The mask has one bit per channel: 7 is red, green and blue, 15 adds alpha. The last argument
    // decides whether alpha is written, whatever the blend mode.
    EXPECT_EQ(post_pso_desc(root, vs, ps, PostBlend::add, gpu::Format::r8g8b8a8_unorm, 4, false).write_mask, 7);
    EXPECT_EQ(post_pso_desc(root, vs, ps, PostBlend::opaque, gpu::Format::r8g8b8a8_unorm, 1, true).write_mask, 15);
    EXPECT_TRUE(make_post_pso(device, root, vs, ps, PostBlend::screen, gpu::Format::r8g8b8a8_unorm, 0, false));
    // The device refuses a pipeline by its debug name, which is therefore made of "special fx "
    // and the pixel shader's entry. This has to follow the successful creation above, which uses
    // the same shaders.
    device.refuse_named("special fx PSProbe");
    try {
        make_post_pso(device, root, vs, ps, PostBlend::add, gpu::Format::r8g8b8a8_unorm, 1, false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("special fx: pipeline failed (", 0), 0u) << e.what();
    }
}

TEST(PostPipelines, LayerBlockFromTheView) {
    SpfxView v;
    v.proj_x = 300, v.proj_y = 280, v.proj_off_x = 256, v.proj_off_y = 192;
    // A height of 0 exercises both fallbacks at once: the inverse target size must not divide by
    // zero, and the bottom clip edge, also 0, is replaced by the height.
    v.width = 640, v.height = 0;
    v.clip_x0 = 10, v.clip_y0 = 20, v.clip_x1 = 600, v.clip_y1 = 0;
    v.time = 3.5f;
    const LayerCB cb = layer_cb(v, 1.0f, 7.0f);
    EXPECT_FLOAT_EQ(cb.vproj[3], 192.0f);
    EXPECT_FLOAT_EQ(cb.scr[3], 3.5f);
    EXPECT_FLOAT_EQ(cb.tgt[2], 1.0f / 640);
    EXPECT_FLOAT_EQ(cb.tgt[3], 1.0f);  // a zero height counts as 1
    // The second and third arguments of layer_cb arrive unchanged in the last two places of tm.
    EXPECT_FLOAT_EQ(cb.tm[2], 1.0f);
    EXPECT_FLOAT_EQ(cb.tm[3], 7.0f);
    const float win[4] = {10, 20, 600, 0};  // a zero bottom edge is the (zero) height
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cb.win[i], win[i]);
    // The layer's own parameters start as zeros, so a value a layer does not set is never left
    // undefined.
    for (auto& p : cb.prm)
        for (float x : p) EXPECT_EQ(x, 0.0f);
}

TEST(LayerTimers, SlotsResolveOnlyWhenBothEndsWereMarked) {
    gpu::RecordingDevice device;
    // Successive timestamps lie 2,000,000 ticks apart, and at 1 GHz a tick is a nanosecond. Slot
    // 1's two marks directly follow each other and so read as 2 ms; a mark placed between them
    // would make it 4.
    device.set_timestamp_step(2000000);  // 2 ms at 1 GHz
    for (bool once : {false, true}) {
        LayerTimer timer(once);
        timer.init(device);
        ASSERT_TRUE(timer.on());
        auto list = device.create_command_list();
        timer.begin(*list, 1);
        timer.end(*list, 1);
        timer.begin(*list, 0);  // slot 0 has no end: not resolved
        timer.resolve(*list, 1);
        // Resolving a slot with only a begin mark must be harmless: it records no result, and
        // read_ms(0) below gives 0.
        timer.resolve(*list, 0);
        list->close();
        // The marks get their values when the list is executed, so reading has to wait until after
        // this call.
        device.execute(*list);
        EXPECT_NEAR(timer.read_ms(1), 2.0, 1e-9);
        // A timer made with once set gives up its value on the first read and then returns 0; the
        // other kind repeats the last result.
        EXPECT_NEAR(timer.read_ms(1), once ? 0.0 : 2.0, 1e-9);
        EXPECT_EQ(timer.read_ms(0), 0.0);
        // After release the timer counts as off, and reading it is still allowed and gives 0, even
        // for a slot that had a result.
        timer.release();
        EXPECT_FALSE(timer.on());
        EXPECT_EQ(timer.read_ms(1), 0.0);
    }
}

}  // namespace
}  // namespace qel::spfx
