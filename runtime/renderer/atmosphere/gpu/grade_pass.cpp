/*
 * Compiles, owns and records one full-screen colour pass over the scene. init gets a vertex and a
 * pixel shader from one source text through the shader cache, then creates the root signature and
 * the pipeline built on it. Once both exist the object is ready; until then draw records nothing.
 * init may run again with another format or sample count, because it first destroys what an
 * earlier call made.
 */
#include "runtime/renderer/atmosphere/gpu/grade_pass.h"

#include <cstdio>
#include <exception>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::atmosphere {
namespace {

// Seed of the key hash: another value changes the keys, and with them the cache file names.
constexpr std::uint64_t kKeyStart = 0x14650FB0739D0383ull;

}  // namespace

gpu::RootSignatureDesc grade_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The order here fixes the root indices that grade_root names. Each table holds one
    // descriptor, so the colour, material and depth slots need not be adjacent in the heap.
    d.parameters = {{Kind::constants, 0, 20, gpu::Visibility::pixel},
                    {Kind::table, 0, 1, gpu::Visibility::pixel},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::table, 2, 1, gpu::Visibility::pixel}};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    d.samplers = {s};
    return d;
}

const std::string& grade_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/grade.hlsl");
    return text;
}

std::uint64_t grade_shader_key(const std::string& entry) {
    const std::string& text = grade_shader_text();
    return gpu::fnv1a64(gpu::fnv1a64(kKeyStart, text.data(), text.size()), entry.data(), entry.size());
}

std::string grade_shader_file(const std::string& entry) {
    // Sixteen hex digits and the terminator. Zero padding keeps the length fixed: key 0x1f gives
    // 000000000000001f.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(grade_shader_key(entry)));
    return "grade_" + entry + "_" + hex + ".cso";
}

void GradePass::release() {
    if (pipeline_) device_.destroy(pipeline_);
    if (root_) device_.destroy(root_);
    // With the handles cleared, a second call destroys nothing, as when the destructor follows a
    // failed init.
    pipeline_ = {};
    root_ = {};
    ready_ = false;
}

bool GradePass::init(const gpu::ShaderCache& cache, gpu::Format format, std::uint32_t samples) {
    release();
    compiled_ = from_cache_ = 0;
    const auto bindings = gpu::binding_layout(grade_root_signature());
    auto one = [&](const char* entry, const char* profile) {
        gpu::CompileRequest r;
        r.source = grade_shader_text();
        r.source_name = "scene_grade";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        gpu::CompileResult c = gpu::compile_cached(cache, grade_shader_file(entry), grade_shader_key(entry), r);
        ++(c.from_cache ? from_cache_ : compiled_);
        return std::move(c.code);
    };
    gpu::ShaderCode vs, ps;
    try {
        vs = one("VSGrade", "vs_5_0");
        ps = one("PSGrade", "ps_5_0");
    } catch (const gpu::ShaderCompileError& e) {
        std::fprintf(stderr, "scene grade: %s compile failed: %s\n", e.what(),
                     e.compiler_text().empty() ? "?" : e.compiler_text().c_str());
        // No device object has been created at this point, so there is nothing to release.
        return false;
    }
    try {
        root_ = device_.create_root_signature(grade_root_signature());
        gpu::PipelineDesc p;
        p.root = root_;
        p.vs = vs;
        p.ps = ps;
        p.target = format;
        p.samples = samples;
        p.name = "grade pipeline";
        pipeline_ = device_.create_pipeline(p);
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e)) std::fprintf(stderr, "scene grade: %s\n", e.what());
        // The root signature may already exist when creating the pipeline throws.
        release();
        return false;
    }
    ready_ = true;
    return true;
}

void GradePass::draw(gpu::CommandList& list, const GradeTargets& t, const GradeConstants& c) const {
    if (!ready_) return;
    list.set_render_target(t.rtv, t.rtv_slot);
    list.set_viewport(t.viewport);
    list.set_scissor(t.scissor);
    list.set_root_signature(root_);
    list.set_pipeline(pipeline_);
    list.set_descriptor_heap(t.srv);
    // The 20 has to match the count of the constants parameter in grade_root_signature.
    list.set_constants(grade_root::constants, &c, 20, 0);
    list.set_table(grade_root::colour, t.colour_slot);
    list.set_table(grade_root::material, t.material_slot);
    list.set_table(grade_root::depth, t.depth_slot);
    list.draw(3, 1, 0, 0);
}

}  // namespace qel::atmosphere
