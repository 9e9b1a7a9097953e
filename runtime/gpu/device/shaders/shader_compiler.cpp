// HLSL and GLSL to SPIR-V through shaderc, and the compile-and-cache path.
#include "runtime/gpu/device/shaders/shader_compiler.h"

#include <shaderc/shaderc.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/shaders/spirv_reader.h"

namespace qel::gpu {

namespace {

// Changing how shaders are compiled changes this tag, so old files miss.
constexpr std::string_view kTarget = "spirv vulkan1.3 hlsl-offsets iomap O 1";
// Its own tag keeps GLSL and HLSL requests that are otherwise equal from sharing a digest.
constexpr std::string_view kGlslTarget = "spirv vulkan1.3 glsl binding-macros O 1";

// Only the three-character prefix decides: "ps_5_0" gives a fragment shader, and the model number
// after it is not looked at. An unknown prefix throws std::invalid_argument, not
// ShaderCompileError.
shaderc_shader_kind kind_of(const std::string& profile) {
    if (profile.rfind("vs_", 0) == 0) return shaderc_vertex_shader;
    if (profile.rfind("ps_", 0) == 0) return shaderc_fragment_shader;
    if (profile.rfind("cs_", 0) == 0) return shaderc_compute_shader;
    if (profile.rfind("hs_", 0) == 0) return shaderc_tess_control_shader;
    if (profile.rfind("ds_", 0) == 0) return shaderc_tess_evaluation_shader;
    if (profile.rfind("gs_", 0) == 0) return shaderc_geometry_shader;
    throw std::invalid_argument("shader profile '" + profile + "' is not one of vs_, ps_, cs_, hs_, ds_ or gs_");
}

// These deleters let unique_ptr own shaderc's C handles, so that they are released on every return
// and throw of compile_hlsl(). unique_ptr does not call them for a null handle.
struct CompilerDeleter {
    void operator()(shaderc_compiler_t c) const { shaderc_compiler_release(c); }
};
struct OptionsDeleter {
    void operator()(shaderc_compile_options_t o) const { shaderc_compile_options_release(o); }
};
struct ResultDeleter {
    void operator()(shaderc_compilation_result_t r) const { shaderc_result_release(r); }
};

// Hashes one more byte after each text to mark its end. Without it the pairs "ab", "c" and "a",
// "bc" would give one digest.
void feed(std::uint64_t& h, std::string_view s) {
    h = fnv1a64(h, s.data(), s.size());
    h = fnv1a64(h, "", 1);
}

// The includer of a GLSL compile: the request's named texts, and an error
// naming the texts it has for any other name.
struct IncludeResult {
    // `result` points into `name` or `error`, so the object has to stay in place until shaderc
    // releases it.
    shaderc_include_result result{};
    std::string name, error;
};

// Matches the requested name exactly and ignores the include type, the including file and the
// depth. The content is not copied: the views in the request must stay valid until the compile
// ends.
shaderc_include_result* resolve_include(void* user, const char* requested, int, const char*, std::size_t) {
    const auto& includes = *static_cast<const std::vector<std::pair<std::string, std::string_view>>*>(user);
    auto* r = new IncludeResult;
    // release_include() gets only the shaderc_include_result back and finds the whole object to
    // delete through this pointer.
    r->result.user_data = r;
    for (const auto& [name, text] : includes) {
        if (name != requested) continue;
        r->name = name;
        r->result.source_name = r->name.c_str();
        r->result.source_name_length = r->name.size();
        r->result.content = text.data();
        r->result.content_length = text.size();
        return &r->result;
    }
    r->error = std::string("no included text is named ") + requested;
    // source_name_length stays 0 here, which is how shaderc recognises a failed include. It then
    // reports `content` as the error.
    r->result.source_name = "";
    r->result.content = r->error.c_str();
    r->result.content_length = r->error.size();
    return &r->result;
}

void release_include(void*, shaderc_include_result* result) { delete static_cast<IncludeResult*>(result->user_data); }

// Moves the output variables at location 1 to location 0, index 1 (the
// second blend source); other code is unchanged.
void second_source_at_index_one(std::vector<std::uint8_t>& bytes) {
    using namespace spirv;
    // A copy of the words, so `bytes` can be resized and overwritten at the end while the reader
    // still looks at `w`.
    const std::vector<std::uint32_t> w = module_words(bytes);
    const Reader module(w);
    // A module that cannot be walked to its end is left as it was, not cut off at the bad
    // instruction.
    if (!module.whole()) return;
    // Two passes are needed because SPIR-V puts decorations before the variables they name: the
    // output ids must be known before a Location can be judged. An input at location 1 is thus
    // left alone.
    std::set<std::uint32_t> outputs;
    for (const Instruction& in : module)
        if (in.op == op::kVariable && in.count() >= 4 && in[3] == storage::kOutput) outputs.insert(in[2]);
    std::vector<std::uint32_t> out;
    out.reserve(w.size() + 4);
    // The header is copied unchanged. Its id bound still holds, since the added decoration
    // introduces no new id.
    out.insert(out.end(), w.begin(), w.begin() + kHeaderWords);
    for (const Instruction& in : module) {
        const bool second = in.op == op::kDecorate && in.count() == 4 && in[2] == decoration::kLocation &&
                            in[3] == 1 && outputs.contains(in[1]);
        if (second) {
            // For variable 12, `Location 1` becomes `Location 0` followed by a new `Index 1`. The
            // added instruction is four words long, hence the 4 in the upper half of its first
            // word, and the module grows by 16 bytes.
            out.insert(out.end(), {in[0], in[1], decoration::kLocation, 0});
            out.insert(out.end(), {(4u << 16) | op::kDecorate, in[1], decoration::kIndex, 1});
        } else {
            out.insert(out.end(), in.words.begin(), in.words.end());
        }
    }
    bytes.resize(out.size() * 4);
    std::memcpy(bytes.data(), out.data(), bytes.size());
}

}  // namespace

// what() falls back to "compile failed" for an empty text, while compiler_text() stays empty so
// that callers can tell the difference.
ShaderCompileError::ShaderCompileError(const std::string& entry, const std::string& text)
    : std::runtime_error("shader " + entry + ": " + (text.empty() ? std::string("compile failed") : text)),
      text_(text) {}

std::pair<std::string, std::string> glsl_binding_macro(const RegisterBinding& b) {
    return {"BINDING_" + b.name(), "set = " + std::to_string(b.set) + ", binding = " + std::to_string(b.binding)};
}

ShaderCode compile_hlsl(const CompileRequest& request) {
    const PipelineBuild build;  // refused once the program closes
    const shaderc_shader_kind kind = kind_of(request.profile);
    // Locals are destroyed in reverse order, so the result goes first, then the options, then the
    // compiler.
    std::unique_ptr<shaderc_compiler, CompilerDeleter> compiler(shaderc_compiler_initialize());
    std::unique_ptr<shaderc_compile_options, OptionsDeleter> options(shaderc_compile_options_initialize());
    if (!compiler || !options) throw ShaderCompileError(request.entry, "the shader compiler could not start");
    shaderc_compile_options_t o = options.get();
    shaderc_compile_options_set_target_env(o, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    shaderc_compile_options_set_optimization_level(o, shaderc_optimization_level_performance);
    if (request.language == ShaderLanguage::glsl) {
        // The source places its resources through the binding macros.
        shaderc_compile_options_set_source_language(o, shaderc_source_language_glsl);
        for (const RegisterBinding& b : request.bindings) {
            const auto [name, value] = glsl_binding_macro(b);
            shaderc_compile_options_add_macro_definition(o, name.data(), name.size(), value.data(), value.size());
        }
        // The callbacks receive the address of request.includes itself. Shaderc's C interface
        // takes a plain void*, hence the casts; resolve_include() casts it back and only reads it.
        shaderc_compile_options_set_include_callbacks(o, resolve_include, release_include,
                                                      const_cast<void*>(static_cast<const void*>(&request.includes)));
    } else {
        shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
        if (request.storage_buffers) shaderc_compile_options_set_target_spirv(o, shaderc_spirv_version_1_3);
        // Constant buffers keep the HLSL packing the CPU side writes.
        shaderc_compile_options_set_hlsl_offsets(o, true);
        shaderc_compile_options_set_hlsl_io_mapping(o, true);
        // HLSL semantics carry no location numbers, so the compiler assigns them. The next option
        // likewise gives a binding to resources that have none.
        shaderc_compile_options_set_auto_map_locations(o, true);
        shaderc_compile_options_set_auto_bind_uniforms(o, true);
        for (const RegisterBinding& b : request.bindings) {
            const std::string set = std::to_string(b.set), binding = std::to_string(b.binding);
            // The register is matched by name alone, such as "t8". Its space and array count are
            // not passed on.
            shaderc_compile_options_set_hlsl_register_set_and_binding(o, b.name().c_str(), set.c_str(),
                                                                      binding.c_str());
        }
    }
    if (request.keep_names) shaderc_compile_options_set_generate_debug_info(o);
    for (const auto& [name, value] : request.macros)
        shaderc_compile_options_add_macro_definition(o, name.data(), name.size(), value.data(), value.size());

    const std::string source_name = request.source_name.empty() ? "shader" : request.source_name;
    // The source goes in with its length, so the view need not end in a NUL.
    std::unique_ptr<shaderc_compilation_result, ResultDeleter> result(
        shaderc_compile_into_spv(compiler.get(), request.source.data(), request.source.size(), kind,
                                 source_name.c_str(), request.entry.c_str(), o));
    if (!result) throw ShaderCompileError(request.entry, "");
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
        std::string text = shaderc_result_get_error_message(result.get());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        throw ShaderCompileError(request.entry, text);
    }
    // The bytes belong to `result` and vanish with it, so they are copied out before it goes. The
    // length is in bytes, not words.
    ShaderCode code{request.entry, request.profile, {}};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(shaderc_result_get_bytes(result.get()));
    code.bytes.assign(bytes, bytes + shaderc_result_get_length(result.get()));
    if (request.second_source) second_source_at_index_one(code.bytes);
    return code;
}

// Source, entry and profile are left out, so the caller's key has to cover them. A new request
// field that changes the generated code must be fed in here, or files made with its old value
// would still match.
std::uint64_t compile_options_digest(const CompileRequest& request) {
    std::uint64_t h = kShaderKeySeed;
    feed(h, request.language == ShaderLanguage::glsl ? kGlslTarget : kTarget);
    // One text per register, for example "t2=1.2" for set 1, binding 2. The order of the bindings
    // counts, as does that of the macros and includes.
    for (const RegisterBinding& b : request.bindings)
        feed(h, b.name() + "=" + std::to_string(b.set) + "." + std::to_string(b.binding));
    // Optional settings add to the digest only when set, so a request that does not use them keeps
    // the digest it would have without them.
    if (request.storage_buffers) feed(h, "spirv 1.3");
    if (request.second_source) feed(h, "second source at index 1");
    if (request.keep_names) feed(h, "names kept");
    feed(h, "macros");
    for (const auto& [name, value] : request.macros) {
        feed(h, name);
        feed(h, value);
    }
    // The label separates the two lists: without it, a macro and an include with the same name and
    // text would hash alike.
    if (!request.includes.empty()) feed(h, "includes");
    for (const auto& [name, text] : request.includes) {
        feed(h, name);
        feed(h, text);
    }
    return h;
}

// A hit returns without starting the compiler. On a miss a compile error passes to the caller
// before anything is stored, so failures are not cached.
CompileResult compile_cached(const ShaderCache& cache, const std::string& file_name, std::uint64_t key,
                             const CompileRequest& request) {
    const std::uint64_t options = compile_options_digest(request);
    if (auto bytes = cache.load(file_name, key, options))
        return {ShaderCode{request.entry, request.profile, std::move(*bytes)}, true};
    CompileResult result{compile_hlsl(request), false};
    // The result of the store is ignored on purpose: the fresh code is valid either way, and a
    // failed write costs another compile later.
    cache.store(file_name, key, options, result.code.bytes);
    return result;
}

}  // namespace qel::gpu
