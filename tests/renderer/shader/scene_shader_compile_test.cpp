// The scene shader compiles at every entry point and variant to SPIR-V
// with the stage properties each needs, is reused from the disk cache on the
// next start, recompiles a damaged cache file, and reports compile errors.
#include "runtime/renderer/shader/scene_shader_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "runtime/renderer/shader/scene_shader_layout.h"
#include "tests/renderer/shader/shader_file_stubs.h"
#include "tests/support/error_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spirv_blocks.h"

namespace qel::scene_render {
namespace {

// What the tests read of a SPIR-V module: its execution modes and the
// member offsets (by member index) of the block bound at each binding of
// the constant set.
struct Spirv {
    // A set, so count() gives 0 or 1 and can be compared directly with the expected presence of a
    // mode.
    std::set<std::uint32_t> execution_modes;
    std::map<std::uint32_t, std::vector<std::uint32_t>> block_offsets;  // binding -> offsets
    bool valid = false;
};

// The offsets are read only from a module whose instructions could be walked to the end; otherwise
// valid is false and block_offsets stays empty. Callers therefore assert valid first.
Spirv parse(const std::vector<std::uint8_t>& bytes) {
    Spirv out;
    out.valid = test::for_each_spirv_instruction(bytes, [&](std::uint32_t op, const std::uint32_t* w) {
        // w[0] holds the opcode and the length, w[1] the entry point and w[2] the mode.
        if (op == 16) out.execution_modes.insert(w[2]);  // OpExecutionMode
    });
    if (out.valid) out.block_offsets = test::spirv_block_offsets(bytes);
    return out;
}

// Execution mode numbers from the SPIR-V specification: depth tests before the pixel shader runs,
// and a shader that writes its own depth.
constexpr std::uint32_t kEarlyFragmentTests = 9;
constexpr std::uint32_t kDepthReplacing = 12;

// Every level on, so that every variant of the start-up batch exists.
SceneShaderLevels all_on(std::uint32_t samples, int particles) {
    // The sample count and the particle level are parameters because their values choose between
    // variants instead of adding to them: particles 1 gives GSParticle and 2 gives
    // GSParticleUltra, so no single set of levels reaches both.
    SceneShaderLevels l;
    l.material_maps = true;
    l.parallax = 2;
    l.character_shading = 1;
    l.water_quality = 3;
    l.slime = 1;
    l.geometry = 3;
    l.particles = particles;
    l.rt_lighting = true;
    l.water_pass = true;
    l.early_depth = true;
    l.soft_depth = true;
    l.bloom = true;
    l.samples = samples;
    return l;
}

// Every entry point and variant that a renderer can ask for.
std::vector<ShaderVariant> every_variant() {
    std::vector<ShaderVariant> out;
    // Keeps the first of equal variants and the order in which they came. The four job lists
    // overlap, and a duplicate would break the tests that expect one compilation and one cache
    // file for each variant.
    auto collect = [&](std::vector<CompileJob> jobs) {
        for (const CompileJob& j : jobs)
            if (std::find(out.begin(), out.end(), j.variant) == out.end()) out.push_back(j.variant);
    };
    // The job lists need a set to be built for, but only the variants are copied out of them, so
    // it can go when the function returns.
    SceneShaderSet scratch;
    collect(startup_jobs(all_on(1, 1), scratch));
    collect(startup_jobs(all_on(1, 2), scratch));
    // One sample gives the plain forms such as PSDeliver and four samples the MS forms such as
    // PSDeliverMS; bloom is requested in both.
    collect(post_jobs(all_on(1, 1), scratch, true));
    collect(post_jobs(all_on(4, 1), scratch, true));
    return out;
}

class SceneShaderCompile : public ::testing::Test {
protected:
    // Compiles every variant once for the whole suite and leaves the results in the scratch
    // folder, which the cache tests then read. Element i of code_ always belongs to element i of
    // variants_.
    static void SetUpTestSuite() {
        dir_ = new test::ScratchDir("qel-scene-shader");
        variants_ = new std::vector<ShaderVariant>(every_variant());
        // Sized in full before the jobs are made, because each job keeps a pointer to its element
        // and growing the vector would move them.
        code_ = new std::vector<gpu::ShaderCode>(variants_->size());
        const gpu::ShaderCache cache(dir_->path());
        SceneShaderCompiler compiler(all_on(1, 1), {}, cache, log_);
        std::vector<CompileJob> jobs;
        for (std::size_t i = 0; i < variants_->size(); ++i) jobs.push_back({(*variants_)[i], &(*code_)[i]});
        // A compile error must fail every test of the suite; thrown from
        // here it would only mark them skipped.
        try {
            compiler.compile_parallel(jobs);
        } catch (const std::exception& e) {
            setup_error_ = e.what();
        }
        // Kept for the first test. The folder started empty, so these numbers describe a start
        // without any cache.
        first_ = compiler.stats();
    }
    // A fatal failure in SetUp keeps the test body from running, so no test reads code that was
    // not compiled.
    void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << setup_error_; }
    static void TearDownTestSuite() {
        delete code_;
        delete variants_;
        delete dir_;
    }

    static test::ScratchDir* dir_;
    static std::vector<ShaderVariant>* variants_;
    static std::vector<gpu::ShaderCode>* code_;
    static SceneCompileStats first_;
    static std::ostringstream log_;
    static std::string setup_error_;
};
test::ScratchDir* SceneShaderCompile::dir_ = nullptr;
std::vector<ShaderVariant>* SceneShaderCompile::variants_ = nullptr;
std::vector<gpu::ShaderCode>* SceneShaderCompile::code_ = nullptr;
SceneCompileStats SceneShaderCompile::first_;
std::string SceneShaderCompile::setup_error_;
std::ostringstream SceneShaderCompile::log_;

TEST_F(SceneShaderCompile, EveryEntryPointAndVariantCompilesWithItsStageProperties) {
    // The whole set is compared at the end, so an entry that is added to the job lists or dropped
    // from them fails until this list follows.
    const std::set<std::string> entries = {
        "VS",          "PS",          "PSRT",          "HS",           "DS",          "HSPN",         "DSPN",
        "GSParticle",  "GSParticleUltra", "PSMask",    "PSAccum",      "PSSmoke",     "PSWater",      "PSWaterResolve",
        "VSPost",      "PSDown",      "PSDownDepth",   "PSDownDepthMS", "PSRatio",    "PSSmooth",     "PSApply",
        "PSLoRefresh", "PSSoftDepth", "PSSoftDepthMS", "PSBloomDown",  "PSBloomBlurH", "PSBloomBlurV", "PSBloomAdd",
        "PSDeliver",   "PSDeliverMS"};
    std::set<std::string> seen;
    EXPECT_EQ(first_.compiled, variants_->size());
    EXPECT_EQ(first_.from_cache, 0u);
    for (std::size_t i = 0; i < variants_->size(); ++i) {
        const ShaderVariant& v = (*variants_)[i];
        const std::string label = v.entry + " " + v.extra + (v.early_depth ? " early" : "");
        const Spirv s = parse((*code_)[i].bytes);
        ASSERT_TRUE(s.valid) << label;
        seen.insert(v.entry);
        // Besides the variants that ask for it, the two solid ray tracing variants carry early
        // tests although their early_depth flag is off.
        const bool early = v.early_depth || v.extra == "QEL_RT_SOLID_WORLD" || v.extra == "QEL_RT_SOLID_POM";
        EXPECT_EQ(s.execution_modes.count(kEarlyFragmentTests), early ? 1u : 0u) << label;
        // The prefixes take in the multisampled forms too: PSDeliver also covers PSDeliverMS, and
        // PSDownDepth covers PSDownDepthMS. PSSoftDepth matches neither and must not write depth.
        const bool depth = v.extra == "QEL_SLIME" || v.entry.rfind("PSDeliver", 0) == 0 ||
                           v.entry.rfind("PSDownDepth", 0) == 0;
        EXPECT_EQ(s.execution_modes.count(kDepthReplacing), depth ? 1u : 0u) << label;
    }
    EXPECT_EQ(seen, entries);
}

TEST_F(SceneShaderCompile, SecondStartTakesEveryShaderFromTheCache) {
    // A new cache object and a new compiler on the same folder stand for the next start of the
    // program. The levels must be those of the suite, since they are part of the key.
    const gpu::ShaderCache cache(dir_->path());
    SceneShaderCompiler compiler(all_on(1, 1), {}, cache, log_);
    for (std::size_t i = 0; i < variants_->size(); ++i)
        EXPECT_EQ(compiler.compile((*variants_)[i]).bytes, (*code_)[i].bytes) << (*variants_)[i].entry;
    EXPECT_EQ(compiler.stats().compiled, 0u);
    EXPECT_EQ(compiler.stats().from_cache, variants_->size());
    // One file for each variant: two variants that shared a file name would leave fewer files, and
    // a second start that stored anything under new names would leave more.
    EXPECT_EQ(dir_->entries().size(), variants_->size());
}

TEST_F(SceneShaderCompile, DamagedCacheFileIsCompiledAgainAndReplaced) {
    const gpu::ShaderCache cache(dir_->path());
    const ShaderVariant ps{"PS", "ps_5_0", "", false};
    // The key hashes the assembled text, so the text is taken from a compiler with the same
    // levels. Any difference would name another file, which the assertion below would miss in the
    // folder.
    const std::string text = SceneShaderCompiler(all_on(1, 1), {}, cache, log_).text();
    const std::string file = dir_->file(scene_shader_file("PS", scene_shader_key(all_on(1, 1), ps, text)));
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::size_t index = std::find(variants_->begin(), variants_->end(), ps) - variants_->begin();
    // Taken while the file is whole. It places the damaged byte and later shows that the
    // replacement has its full length again.
    const auto size = std::filesystem::file_size(file);
    // Each round must end with a good file again, because the next kind of damage starts from it
    // and the other tests share the folder.
    for (const auto damage : {0, 1, 2}) {
        if (damage == 0) {
            // One flipped byte of the code.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            // Opening with in and out together does not truncate, so only the byte at size - 9
            // changes: in a file of 1000 bytes that is offset 991. The length stays right, so the
            // damage can only be noticed from the content.
            f.seekp(static_cast<std::streamoff>(size - 9));
            const char c = static_cast<char>(0x5A);
            f.write(&c, 1);
        } else if (damage == 1) {
            std::filesystem::resize_file(file, size / 2);  // cut short
        } else {
            std::filesystem::resize_file(file, 0);  // empty
        }
        // A new compiler counts from zero, so one compilation here means that the damaged file was
        // not accepted.
        SceneShaderCompiler compiler(all_on(1, 1), {}, cache, log_);
        EXPECT_EQ(compiler.compile(ps).bytes, (*code_)[index].bytes) << damage;
        EXPECT_EQ(compiler.stats().compiled, 1u) << damage;
        EXPECT_EQ(std::filesystem::file_size(file), size) << damage;
        // A further start must be served from the disk, which shows that the replacement was
        // stored in a readable form and not only returned to the caller.
        SceneShaderCompiler again(all_on(1, 1), {}, cache, log_);
        again.compile(ps);
        EXPECT_EQ(again.stats().from_cache, 1u) << damage;
    }
}

TEST_F(SceneShaderCompile, ConstantBlocksKeepTheOffsetsTheCppRecordsWrite) {
    // Weathering declares the last Frame block, so the whole record shows.
    const test::ShaderFileStubs stubs = {
        {kWeatheringShaderFile,
         "float3 weathering_apply(VsOut i, float3 c, float3 base, inout float3 n, inout float r) { return c; }\n"}};
    SceneShaderFeatures features;
    features.weathering_level = 1;
    features.files = stubs.files();
    // A cache without a folder, so the shader is compiled here whatever other tests have stored.
    const gpu::ShaderCache none(std::nullopt);
    SceneShaderCompiler compiler({}, features, none, log_);
    const Spirv s = parse(compiler.compile({"PS", "ps_5_0", "", false}).bytes);
    ASSERT_TRUE(s.valid);
    // Member offsets in declaration order; array members are one member.
    const std::vector<std::uint32_t> draw = {
        0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 164, 168, 172, 176, 180, 184, 188, 192, 208, 212, 216, 220,
        224, 240, 256, 384, 512, 528, 544, 560, 576, 592, 608, 624, 640, 656, 672, 688, 704, 720, 736};
    std::vector<std::uint32_t> frame = {0, 16, 32, 48, 64, 80, 96, 112, 368, 768, 784, 800, 816, 832, 848, 864,
                                        880, 896, 912, 928, 944, 960, 976, 1232, 1296, 1312, 1328, 1344, 1360, 1616,
                                        1632, 1824, 1840, 2032, 2800, 2896, 3024, 3152, 3168, 3184, 3200, 3328, 3456,
                                        3472, 3600, 3632, 3648, 3664, 3680};
    // Binding 0 is the draw block and binding 1 the frame block. at() throws when a binding is
    // absent, which fails the test instead of comparing an empty list.
    EXPECT_EQ(s.block_offsets.at(0), draw);
    EXPECT_EQ(s.block_offsets.at(1), frame);
    // The C++ records at the same places.
    EXPECT_EQ(offsetof(DrawConstants, pmv), 48u);
    // HLSL moves a vector that would cross a 16-byte boundary to the next one, while C++ does not,
    // so the records need explicit padding. Each number here also stands in the lists above, such
    // as zbias at 188 followed by uvx at 192.
    EXPECT_EQ(offsetof(DrawConstants, fbz), 160u);
    EXPECT_EQ(offsetof(DrawConstants, zbias), 188u);
    EXPECT_EQ(offsetof(DrawConstants, uvx), 192u);
    EXPECT_EQ(offsetof(DrawConstants, rtpad2), 220u);
    EXPECT_EQ(offsetof(DrawConstants, stain_pigment), 384u);
    EXPECT_EQ(offsetof(DrawConstants, spfx), 592u);
    EXPECT_EQ(offsetof(FrameConstants, fogt), 112u);
    EXPECT_EQ(offsetof(FrameConstants, jit), 768u);
    EXPECT_EQ(offsetof(FrameConstants, world_x), 864u);
    EXPECT_EQ(offsetof(FrameConstants, lava_top), 1232u);
    EXPECT_EQ(offsetof(FrameConstants, sspawn), 1360u);
    EXPECT_EQ(offsetof(FrameConstants, relight0), 3152u);
    EXPECT_EQ(offsetof(FrameConstants, water_top), 3600u);
    EXPECT_EQ(offsetof(FrameConstants, ripple_grid), 3664u);
    // The offsets the records are written at.
    EXPECT_EQ(offsetof(DrawConstants, fbz), 160u);
    EXPECT_EQ(offsetof(DrawConstants, rtmaterial), 224u);
    EXPECT_EQ(offsetof(DrawConstants, slime), 608u);
    EXPECT_EQ(offsetof(FrameConstants, gam), 368u);
    EXPECT_EQ(offsetof(FrameConstants, slime_trail), 2032u);
    EXPECT_EQ(offsetof(FrameConstants, weather), 3680u);
}

TEST(SceneShaderCompileErrors, CompileErrorNamesTheEntryAndTheCompilerText) {
    test::ScratchDir dir("qel-scene-shader-bad");
    // The file has a valid VSPost, so the undefined name in PS is the one thing the compiler can
    // complain about.
    std::ofstream(dir.file("bad.hlsl")) << "float4 PS() : SV_Target0 { return undefined_name; }\n"
                                           "float4 VSPost() : SV_Position { return float4(0, 0, 0, 1); }\n";
    SceneShaderFeatures features;
    features.base_file = dir.file("bad.hlsl");
    const gpu::ShaderCache none(std::nullopt);
    std::ostringstream log;
    SceneShaderCompiler compiler({}, features, none, log);
    const std::string error = test::error_of([&] { compiler.compile({"PS", "ps_5_0", "", false}); });
    // The message must start with the entry, and the compiler's own text must follow it.
    EXPECT_EQ(error.rfind("shader PS: ", 0), 0u) << error;
    EXPECT_NE(error.find("undefined_name"), std::string::npos) << error;

}

TEST(SceneShaderCompileErrors, BatchFinishesEveryJobAndRethrowsTheLowestFailure) {
    const gpu::ShaderCache none(std::nullopt);
    std::ostringstream log;
    SceneShaderCompiler compiler({}, {}, none, log);
    gpu::ShaderCode good, bad_a, later, bad_b;
    // The failing jobs are at index 1 and 3 with a good job after the first of them, so the test
    // can tell a batch that stops early from one that goes on.
    std::vector<CompileJob> jobs = {{{"VSPost", "vs_5_0", "", false}, &good},
                                    {{"PSMissing", "ps_5_0", "", false}, &bad_a},
                                    {{"PSLoRefresh", "ps_5_0", "", false}, &later},
                                    {{"PSAlsoMissing", "ps_5_0", "", false}, &bad_b}};
    // With one thread PSMissing fails first. With eight, more than there are jobs, either bad job
    // may fail first, and the error must still be that of index 1.
    for (const unsigned threads : {1u, 8u}) {
        // Cleared so that the second round cannot pass on code left by the first.
        good = later = {};
        const std::string batch = test::error_of([&] { compiler.compile_parallel(jobs, threads); });
        EXPECT_EQ(batch.rfind("shader PSMissing: ", 0), 0u) << batch;
        EXPECT_TRUE(present(good)) << threads;
        EXPECT_TRUE(present(later)) << threads;
        EXPECT_FALSE(present(bad_a));
    }
    EXPECT_FALSE(present(bad_b));
}

}  // namespace
}  // namespace qel::scene_render
