#include "runtime/gpu/post/presets/preset_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/shaders/spirv_reader.h"
#include "runtime/gpu/post/presets/preset_file.h"
#include "runtime/gpu/post/presets/slang_shader.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;
using gpu::Format;

// Descriptor sets of the shader-visible heap, used in turn one per frame,
// so that a frame's views are rewritten only frames later.
constexpr std::uint32_t kFrameSets = 8;
constexpr std::uint32_t kTexturesPerPass = 16;

libra_error_t error(const std::string& text) { return new std::string(text); }

// ---- The preset ---------------------------------------------------------

struct Preset {
    PresetFile file;
    std::vector<SlangShader> shaders;
    std::vector<ShaderParameter> parameters;  // in the shaders' order, with the preset's values
    std::vector<RuntimeParameter> listed;
};

Preset* read_preset(const char* path) {
    auto p = std::make_unique<Preset>();
    p->file = read_preset_file(fs::u8path(path));
    for (const PresetPass& pass : p->file.passes) {
        p->shaders.push_back(read_slang_shader(pass.shader, pass.origin));
        for (const ShaderParameter& q : p->shaders.back().parameters) {
            const bool known = std::any_of(p->parameters.begin(), p->parameters.end(),
                                           [&](const ShaderParameter& r) { return r.name == q.name; });
            if (!known) p->parameters.push_back(q);
        }
    }
    std::vector<std::string> names;
    for (ShaderParameter& q : p->parameters) {
        names.push_back(q.name);
        const auto v = p->file.values.find(q.name);
        if (v == p->file.values.end()) continue;
        char* end = nullptr;
        const float f = std::strtof(v->second.text.c_str(), &end);
        if (v->second.text.empty() || *end != '\0')
            throw PresetError(v->second.origin.where() + ": \"" + v->second.text + "\" is not a number");
        q.initial = f;
    }
    refuse_unknown_keys(p->file, names);
    return p.release();
}

// ---- Uniform blocks, as the compiled code lays them out ----------------

enum class Kind : std::uint8_t { float1, int1, uint1, vec2, vec4, mat4, other };

struct Member {
    std::uint32_t offset = 0;
    Kind kind = Kind::other;
};

struct Block {
    bool present = false;
    std::uint32_t bytes = 0;
    std::map<std::string, Member> members;
};

std::string literal(std::span<const std::uint32_t> words, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            const char c = char((words[i] >> (8 * b)) & 0xFF);
            if (c == '\0') return s;
            s += c;
        }
    }
    return s;
}

// The uniform block bound at set 0, binding `binding` of a SPIR-V module,
// its members named by `names` (in declaration order: the compiler may
// leave out the names, never the offsets).
Block reflect_block(const gpu::ShaderCode& code, std::uint32_t binding, const std::vector<std::string>& names) {
    Block block;
    const std::vector<std::uint32_t> words = gpu::spirv::module_words(code.bytes);
    const gpu::spirv::Reader reader(words);
    std::map<std::uint32_t, std::uint32_t> set_of, binding_of, pointee, var_type;
    std::map<std::uint32_t, std::vector<std::uint32_t>> struct_members;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_name;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> member_offset;
    std::map<std::uint32_t, Kind> kind_of;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> vector_of;  // id -> (component, count)
    for (const gpu::spirv::Instruction in : reader) {
        switch (in.op) {
            case 6:  // OpMemberName
                if (in.count() >= 4) member_name[{in[1], in[2]}] = literal(in.words, 3);
                break;
            case gpu::spirv::op::kDecorate:
                if (in.count() >= 4 && in[2] == gpu::spirv::decoration::kDescriptorSet) set_of[in[1]] = in[3];
                if (in.count() >= 4 && in[2] == gpu::spirv::decoration::kBinding) binding_of[in[1]] = in[3];
                break;
            case gpu::spirv::op::kMemberDecorate:
                if (in.count() >= 5 && in[3] == gpu::spirv::decoration::kOffset) member_offset[{in[1], in[2]}] = in[4];
                break;
            case gpu::spirv::op::kTypeFloat:
                if (in.count() >= 3) kind_of[in[1]] = in[2] == 32 ? Kind::float1 : Kind::other;
                break;
            case gpu::spirv::op::kTypeInt:
                if (in.count() >= 4) kind_of[in[1]] = in[2] != 32 ? Kind::other : in[3] ? Kind::int1 : Kind::uint1;
                break;
            case gpu::spirv::op::kTypeVector:
                if (in.count() >= 4) {
                    const Kind c = kind_of.count(in[2]) ? kind_of[in[2]] : Kind::other;
                    kind_of[in[1]] = c != Kind::float1 ? Kind::other : in[3] == 4 ? Kind::vec4 : in[3] == 2 ? Kind::vec2
                                                                                                        : Kind::other;
                }
                break;
            case gpu::spirv::op::kTypeMatrix:
                if (in.count() >= 4) kind_of[in[1]] = kind_of[in[2]] == Kind::vec4 && in[3] == 4 ? Kind::mat4 : Kind::other;
                break;
            case gpu::spirv::op::kTypeStruct:
                struct_members[in[1]].assign(in.words.begin() + 2, in.words.end());
                break;
            case gpu::spirv::op::kTypePointer:
                if (in.count() >= 4) pointee[in[1]] = in[3];
                break;
            case gpu::spirv::op::kVariable:
                if (in.count() >= 4 && in[3] == 2) var_type[in[2]] = in[1];  // Uniform storage
                break;
            default: break;
        }
    }
    for (const auto& [var, type] : var_type) {
        if (set_of.count(var) == 0 || set_of[var] != 0 || binding_of.count(var) == 0 || binding_of[var] != binding)
            continue;
        const std::uint32_t s = pointee.count(type) ? pointee[type] : 0;
        const auto members = struct_members.find(s);
        if (members == struct_members.end()) continue;
        block.present = true;
        for (std::uint32_t i = 0; i < members->second.size(); ++i) {
            Member m;
            m.offset = member_offset[{s, i}];
            m.kind = kind_of.count(members->second[i]) ? kind_of[members->second[i]] : Kind::other;
            const std::uint32_t size = m.kind == Kind::mat4 ? 64 : m.kind == Kind::vec4 ? 16 : m.kind == Kind::vec2 ? 8 : 4;
            block.bytes = std::max(block.bytes, m.offset + size);
            std::string name = member_name[{s, i}];
            if (i < names.size()) name = names[i];
            block.members[name] = m;
        }
    }
    return block;
}

// ---- The chain ------------------------------------------------------------

gpu::AddressMode address_of(Wrap w) {
    switch (w) {
        case Wrap::clamp_to_edge: return gpu::AddressMode::clamp;
        case Wrap::repeat: return gpu::AddressMode::wrap;
        case Wrap::mirrored_repeat: return gpu::AddressMode::mirror;
        default: return gpu::AddressMode::border;
    }
}

std::optional<Format> format_named(const std::string& name) {
    static const std::map<std::string, Format> formats = {
        {"R8G8B8A8_UNORM", Format::r8g8b8a8_unorm},        {"R16G16B16A16_SFLOAT", Format::r16g16b16a16_float},
        {"R32G32B32A32_SFLOAT", Format::r32g32b32a32_float}, {"A2B10G10R10_UNORM_PACK32", Format::r10g10b10a2_unorm},
        {"R16G16_SFLOAT", Format::r16g16_float},            {"R32G32_SFLOAT", Format::r32g32_float},
        {"R32_SFLOAT", Format::r32_float},                  {"R8_UNORM", Format::r8_unorm}};
    const auto it = formats.find(name);
    if (it == formats.end()) return std::nullopt;
    return it->second;
}

// What a texture register of a pass reads.
struct Input {
    enum class From : std::uint8_t { original, pass } from = From::original;
    std::uint32_t pass = 0;
};

// A value a uniform member takes in each frame.
struct Value {
    enum class What : std::uint8_t { mvp, size, frame_count, frame_direction, zero, one, parameter } what;
    Input size_of;  // What::size; `pass` = ~0u: the output (viewport)
    std::string parameter;
    Member member;
};

struct Pass {
    PresetPass config;
    gpu::RootSignature root;
    gpu::ShaderCode vs, ps;
    std::map<Format, gpu::Pipeline> pipelines;
    std::vector<Input> inputs;
    std::uint32_t block_words[2] = {1, 1};
    std::vector<Value> values[2];
    Format format = Format::r8g8b8a8_unorm;
    gpu::Resource target;
    std::uint32_t width = 0, height = 0;
};

struct Chain {
    gpu::Device* device = nullptr;
    std::vector<Pass> passes;
    std::vector<ShaderParameter> parameters;
    gpu::DescriptorHeap srv, rtv;
    gpu::Resource quad;
    std::uint64_t frames = 0;

    ~Chain() {
        for (Pass& p : passes) {
            if (p.target) device->destroy(p.target);
            for (auto& [f, pipeline] : p.pipelines) device->destroy(pipeline);
            if (p.root) device->destroy(p.root);
        }
        if (quad) device->destroy(quad);
        if (srv) device->destroy(srv);
        if (rtv) device->destroy(rtv);
    }
};

gpu::RootSignatureDesc root_desc(const Pass& p, std::uint32_t textures) {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters.push_back({K::constants, kGlobalBlockRegister, p.block_words[0], gpu::Visibility::all});
    d.parameters.push_back({K::constants, kPushBlockRegister, p.block_words[1], gpu::Visibility::all});
    if (textures > 0) d.parameters.push_back({K::table, 0, textures, gpu::Visibility::all});
    for (std::uint32_t k = 0; k < textures; ++k)
        d.samplers.push_back({k, p.config.filter_linear ? gpu::Filter::linear : gpu::Filter::point,
                              address_of(p.config.wrap), gpu::Visibility::all});
    d.input_layout = true;
    return d;
}

gpu::ShaderCode compile(const std::string& source, const SlangShader& shader, const char* profile,
                        const gpu::RootSignatureDesc& root, const Origin& at) {
    gpu::CompileRequest r;
    r.source = source;
    r.source_name = shader.path.string();
    r.entry = "main";
    r.profile = profile;
    r.bindings = gpu::binding_layout(root);
    r.language = gpu::ShaderLanguage::glsl;
    try {
        return gpu::compile_hlsl(r);
    } catch (const gpu::ShaderCompileError& e) {
        throw PresetError(at.where() + ": " + shader.path.string() + " does not compile: " +
                          (e.compiler_text().empty() ? std::string(e.what()) : e.compiler_text()));
    }
}

// The input a texture name (or a size member's name without "Size") reads
// in pass `i`; none for names the runtime does not provide.
std::optional<Input> input_named(const std::string& name, std::uint32_t i, const std::vector<Pass>& passes) {
    if (name == "Source") return i == 0 ? Input{Input::From::original, 0} : Input{Input::From::pass, i - 1};
    if (name == "Original" || name == "OriginalHistory0") return Input{Input::From::original, 0};
    if (name.rfind("PassOutput", 0) == 0 && name.size() > 10) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(name.c_str() + 10, &end, 10);
        if (*end == '\0' && n < i) return Input{Input::From::pass, std::uint32_t(n)};
    }
    for (std::uint32_t k = 0; k < i; ++k)
        if (!passes[k].config.alias.empty() && passes[k].config.alias == name) return Input{Input::From::pass, k};
    return std::nullopt;
}

void resolve_values(Pass& p, std::uint32_t i, const Block (&blocks)[2], const std::vector<Pass>& passes,
                    const std::vector<ShaderParameter>& parameters) {
    for (int b = 0; b < 2; ++b) {
        p.block_words[b] = std::max<std::uint32_t>(1, (blocks[b].bytes + 3) / 4);
        for (const auto& [name, member] : blocks[b].members) {
            Value v{Value::What::zero, {}, {}, member};
            const auto expect = [&](Kind k) {
                if (member.kind != k)
                    throw PresetError(p.config.origin.where() + ": the shader's " + name + " has a type this runtime "
                                                                                         "does not fill");
            };
            if (name == "MVP") {
                expect(Kind::mat4);
                v.what = Value::What::mvp;
            } else if (name == "FrameCount") {
                v.what = Value::What::frame_count;
            } else if (name == "FrameDirection") {
                v.what = Value::What::frame_direction;
            } else if (name == "Rotation") {
                v.what = Value::What::zero;
            } else if (name == "TotalSubFrames" || name == "CurrentSubFrame") {
                v.what = Value::What::one;
            } else if (std::any_of(parameters.begin(), parameters.end(),
                                   [&](const ShaderParameter& q) { return q.name == name; })) {
                expect(Kind::float1);
                v.what = Value::What::parameter;
                v.parameter = name;
            } else if (name.size() > 4 && name.compare(name.size() - 4, 4, "Size") == 0) {
                expect(Kind::vec4);
                const std::string of = name.substr(0, name.size() - 4);
                v.what = Value::What::size;
                if (of == "Output" && i + 1 == passes.size()) v.size_of = {Input::From::pass, ~0u};
                else if (of == "Output") v.size_of = {Input::From::pass, i};
                else if (of == "FinalViewport") v.size_of = {Input::From::pass, ~0u};
                else if (const std::optional<Input> in = input_named(of, i, passes)) v.size_of = *in;
                else
                    throw PresetError(p.config.origin.where() + ": the shader reads " + name +
                                      ", a size this runtime does not provide");
            } else {
                throw PresetError(p.config.origin.where() + ": the shader reads " + name +
                                  ", which this runtime does not provide");
            }
            p.values[b].push_back(std::move(v));
        }
    }
}

Chain* make_chain(Preset& preset, gpu::Device& device) {
    auto c = std::make_unique<Chain>();
    c->device = &device;
    c->parameters = preset.parameters;
    const std::size_t n = preset.file.passes.size();
    for (const PresetTexture& t : preset.file.textures)
        throw PresetError(t.origin.where() + ": look-up textures (" + t.name + ") are not supported yet");
    for (std::uint32_t i = 0; i < n; ++i) {
        c->passes.emplace_back();
        Pass& p = c->passes.back();
        p.config = preset.file.passes[i];
        const SlangShader& shader = preset.shaders[i];
        if (p.config.alias.empty()) p.config.alias = shader.name;
        const Origin& at = p.config.origin;
        if (p.config.srgb_framebuffer) throw PresetError(at.where() + ": sRGB frame buffers are not supported yet");
        if (p.config.mipmap_input) throw PresetError(at.where() + ": mipmapped inputs are not supported yet");
        if (p.config.float_framebuffer) p.format = Format::r16g16b16a16_float;
        if (!shader.format.empty()) {
            const std::optional<Format> f = format_named(shader.format);
            if (!f) throw PresetError(at.where() + ": the frame-buffer format " + shader.format + " is not supported");
            p.format = *f;
        }
        const bool last = i + 1 == n;
        if (last && ((p.config.x.type != ScaleType::unset && p.config.x.type != ScaleType::viewport) ||
                     (p.config.y.type != ScaleType::unset && p.config.y.type != ScaleType::viewport) ||
                     p.config.x.scale != 1.0f || p.config.y.scale != 1.0f))
            throw PresetError(at.where() + ": the last pass must draw at the output's size");
        if (shader.textures.size() > kTexturesPerPass)
            throw PresetError(at.where() + ": the shader reads more than " + std::to_string(kTexturesPerPass) +
                              " textures");
        for (const std::string& name : shader.textures) {
            const std::optional<Input> in = input_named(name, i, c->passes);
            if (!in)
                throw PresetError(at.where() + ": the shader reads " + name + ", which this runtime does not provide");
            p.inputs.push_back(*in);
        }
        const auto textures = std::uint32_t(p.inputs.size());
        // The code is placed by the layout's registers, which its counts do
        // not change; the blocks' sizes come from the code.
        p.block_words[0] = p.block_words[1] = 64;
        const gpu::RootSignatureDesc draft = root_desc(p, textures);
        p.vs = compile(shader.vertex, shader, "vs_5_0", draft, at);
        p.ps = compile(shader.fragment, shader, "ps_5_0", draft, at);
        Block blocks[2];
        for (std::uint32_t b = 0; b < 2; ++b) {
            for (const gpu::ShaderCode* code : {&p.vs, &p.ps}) {
                const Block got = reflect_block(*code, b, shader.block_members[b]);
                if (!got.present) continue;
                blocks[b].present = true;
                blocks[b].bytes = std::max(blocks[b].bytes, got.bytes);
                for (const auto& [k, m] : got.members) blocks[b].members[k] = m;
            }
        }
        resolve_values(p, i, blocks, c->passes, c->parameters);
        p.root = device.create_root_signature(root_desc(p, textures));
    }
    c->srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource,
                                           kFrameSets * std::uint32_t(n) * kTexturesPerPass);
    c->rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, std::uint32_t(n));
    // Two triangles over the unit square: position (x, y, 0, 1), coordinate (x, y).
    const float quad[6][6] = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1},
                              {0, 1, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}};
    c->quad = device.create_buffer({sizeof quad, gpu::HeapType::upload, gpu::state::generic_read, "preset quad"});
    std::memcpy(device.map(c->quad), quad, sizeof quad);
    return c.release();
}

gpu::Pipeline pipeline_for(Chain& c, Pass& p, Format format) {
    if (auto it = p.pipelines.find(format); it != p.pipelines.end()) return it->second;
    gpu::PipelineDesc d;
    d.root = p.root;
    d.vs = p.vs;
    d.ps = p.ps;
    d.layout = {{"POSITION", Format::r32g32b32a32_float, 0}, {"TEXCOORD", Format::r32g32_float, 16}};
    d.vertex_stride = 24;
    d.target = format;
    d.name = "preset pass";
    const gpu::Pipeline pipeline = c.device->create_pipeline(d);
    p.pipelines[format] = pipeline;
    return pipeline;
}

std::uint32_t scaled(const ScaleAxis& a, std::uint32_t source, std::uint32_t viewport) {
    double v = source;
    switch (a.type) {
        case ScaleType::viewport: v = double(viewport) * a.scale; break;
        case ScaleType::absolute: v = a.scale; break;
        default: v = double(source) * a.scale; break;
    }
    return std::uint32_t(std::clamp(std::lround(v), 1L, 16384L));
}

void put(std::vector<std::uint32_t>& data, const Member& m, const void* bytes, std::size_t size) {
    if (m.offset + size <= data.size() * 4) std::memcpy(reinterpret_cast<std::uint8_t*>(data.data()) + m.offset, bytes, size);
}

void frame(Chain& c, gpu::CommandList& list, std::uint64_t frame_number, const RuntimeImage& in,
           const RuntimeImage& out) {
    gpu::Device& device = *c.device;
    const gpu::Resource input{std::uint32_t(in.handle)};
    const std::uint32_t in_w = std::max(in.width, 1u), in_h = std::max(in.height, 1u);
    const gpu::DescriptorHeap out_heap{std::uint32_t(out.handle >> 32)};
    const std::uint32_t out_slot = std::uint32_t(out.handle & 0xFFFFFFFFu);
    const std::size_t n = c.passes.size();
    // Sizes, and the pass textures at them.
    std::uint32_t sw = in_w, sh = in_h;
    for (std::size_t i = 0; i < n; ++i) {
        Pass& p = c.passes[i];
        const bool last = i + 1 == n;
        const std::uint32_t w = last ? out.width : scaled(p.config.x, sw, out.width);
        const std::uint32_t h = last ? out.height : scaled(p.config.y, sh, out.height);
        if (!last && (!p.target || p.width != w || p.height != h)) {
            if (p.target) device.destroy(p.target);
            gpu::TextureDesc d{w, h, p.format, true, gpu::state::pixel_shader_resource, "preset pass output"};
            p.target = device.create_texture(d);
            device.write_descriptor(c.rtv, std::uint32_t(i), p.target);
        }
        p.width = w, p.height = h;
        sw = w, sh = h;
    }
    const auto size_of = [&](const Input& s) -> std::array<float, 4> {
        std::uint32_t w = in_w, h = in_h;
        if (s.from == Input::From::pass) {
            w = s.pass == ~0u ? out.width : c.passes[s.pass].width;
            h = s.pass == ~0u ? out.height : c.passes[s.pass].height;
        }
        return {float(w), float(h), 1.0f / float(w), 1.0f / float(h)};
    };
    const std::uint32_t set = std::uint32_t(c.frames % kFrameSets);
    ++c.frames;
    static const float mvp[16] = {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    for (std::size_t i = 0; i < n; ++i) {
        Pass& p = c.passes[i];
        const bool last = i + 1 == n;
        const std::uint32_t base = (set * std::uint32_t(n) + std::uint32_t(i)) * kTexturesPerPass;
        for (std::size_t k = 0; k < p.inputs.size(); ++k) {
            const Input& s = p.inputs[k];
            device.write_descriptor(c.srv, base + std::uint32_t(k),
                                    s.from == Input::From::original ? input : c.passes[s.pass].target);
        }
        std::vector<std::uint32_t> data[2] = {std::vector<std::uint32_t>(p.block_words[0], 0),
                                              std::vector<std::uint32_t>(p.block_words[1], 0)};
        for (int b = 0; b < 2; ++b)
            for (const Value& v : p.values[b]) {
                switch (v.what) {
                    case Value::What::mvp: put(data[b], v.member, mvp, sizeof mvp); break;
                    case Value::What::size: {
                        const std::array<float, 4> s = size_of(v.size_of);
                        put(data[b], v.member, s.data(), 16);
                        break;
                    }
                    case Value::What::frame_count: {
                        const std::uint32_t m = p.config.frame_count_mod;
                        const std::uint32_t f = std::uint32_t(m ? frame_number % m : frame_number);
                        put(data[b], v.member, &f, 4);
                        break;
                    }
                    case Value::What::frame_direction:
                    case Value::What::one: {
                        const std::int32_t one = 1;
                        put(data[b], v.member, &one, 4);
                        break;
                    }
                    case Value::What::parameter: {
                        float f = 0;
                        for (const ShaderParameter& q : c.parameters)
                            if (q.name == v.parameter) f = q.initial;
                        put(data[b], v.member, &f, 4);
                        break;
                    }
                    case Value::What::zero: break;
                }
            }
        const Format target_format = last ? Format(out.format) : p.format;
        if (!last) list.barrier(p.target, gpu::state::pixel_shader_resource, gpu::state::render_target);
        list.set_descriptor_heap(c.srv);
        list.set_root_signature(p.root);
        list.set_pipeline(pipeline_for(c, p, target_format));
        list.set_constants(0, data[0].data(), p.block_words[0], 0);
        list.set_constants(1, data[1].data(), p.block_words[1], 0);
        if (!p.inputs.empty()) list.set_table(2, base);
        list.set_vertex_buffer(c.quad, 0, 6 * 24, 24);
        if (last) list.set_render_target(out_heap, out_slot);
        else list.set_render_target(c.rtv, std::uint32_t(i));
        list.set_viewport({0, 0, float(p.width), float(p.height)});
        list.set_scissor({0, 0, std::int32_t(p.width), std::int32_t(p.height)});
        list.draw(6, 1, 0, 0);
        if (!last) list.barrier(p.target, gpu::state::render_target, gpu::state::pixel_shader_resource);
    }
}

// ---- The table's entries -----------------------------------------------

std::uint64_t abi() { return 2; }
std::uint64_t api() { return 4; }

libra_error_t create_preset(const char* path, void*, const PresetOptions*, libra_preset_t* out) {
    if (out) *out = nullptr;
    if (!path || !out) return error("no preset path");
    try {
        *out = read_preset(path);
        return nullptr;
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

libra_error_t colour_space(libra_preset_t*, std::uint32_t* out) {
    if (out) *out = 0;
    return nullptr;
}

libra_error_t free_preset(libra_preset_t* preset) {
    if (preset) {
        delete static_cast<Preset*>(*preset);
        *preset = nullptr;
    }
    return nullptr;
}

libra_error_t runtime_params(libra_preset_t* preset, RuntimeParameterList* out) {
    if (!preset || !*preset || !out) return error("no preset");
    Preset& p = *static_cast<Preset*>(*preset);
    p.listed.clear();
    for (const ShaderParameter& q : p.parameters)
        p.listed.push_back({q.name.c_str(), q.description.c_str(), q.initial, q.minimum, q.maximum, q.step});
    out->parameters = p.listed.data();
    out->length = p.listed.size();
    out->handle = 0;
    return nullptr;
}

libra_error_t free_params(RuntimeParameterList) { return nullptr; }

std::int32_t error_free(libra_error_t* e) {
    if (!e || !*e) return 1;
    delete static_cast<std::string*>(*e);
    *e = nullptr;
    return 0;
}

std::int32_t error_write(libra_error_t e, char** out) {
    if (!e || !out) return 1;
    const std::string& text = *static_cast<std::string*>(e);
    *out = new char[text.size() + 1];
    std::memcpy(*out, text.c_str(), text.size() + 1);
    return 0;
}

std::int32_t error_free_string(char** text) {
    if (!text || !*text) return 1;
    delete[] *text;
    *text = nullptr;
    return 0;
}

libra_error_t create_chain(libra_preset_t* preset, void* device, const ChainOptions*, libra_chain_t* out) {
    if (out) *out = nullptr;
    if (!preset || !*preset || !device || !out) return error("no preset or device");
    std::unique_ptr<Preset> owned(static_cast<Preset*>(*preset));
    *preset = nullptr;  // consumed
    try {
        *out = make_chain(*owned, *static_cast<gpu::Device*>(device));
        return nullptr;
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

libra_error_t chain_frame(libra_chain_t* chain, void* list, std::uint64_t frame_number, RuntimeImage input,
                          RuntimeImage output, const void*, const float*, const FrameOptions*) {
    if (!chain || !*chain || !list) return error("no chain or command list");
    if (input.kind != 0 || output.kind != 2 || output.width == 0 || output.height == 0)
        return error("the frame's images are not a source texture and a render-target view");
    try {
        frame(*static_cast<Chain*>(*chain), *static_cast<gpu::CommandList*>(list), frame_number, input, output);
        return nullptr;
    } catch (const gpu::DeviceLost&) {
        throw;
    } catch (const std::exception& e) {
        return error(std::string("preset frame: ") + e.what());
    }
}

libra_error_t free_chain(libra_chain_t* chain) {
    if (chain) {
        delete static_cast<Chain*>(*chain);
        *chain = nullptr;
    }
    return nullptr;
}

ShaderParameter* parameter(libra_chain_t* chain, const char* name) {
    if (!chain || !*chain || !name) return nullptr;
    for (ShaderParameter& q : static_cast<Chain*>(*chain)->parameters)
        if (q.name == name) return &q;
    return nullptr;
}

libra_error_t get_param(libra_chain_t* chain, const char* name, float* out) {
    ShaderParameter* q = parameter(chain, name);
    if (!q || !out) return error(std::string("the preset has no parameter ") + (name ? name : ""));
    *out = q->initial;
    return nullptr;
}

libra_error_t set_param(libra_chain_t* chain, const char* name, float value) {
    ShaderParameter* q = parameter(chain, name);
    if (!q) return error(std::string("the preset has no parameter ") + (name ? name : ""));
    q->initial = value;
    return nullptr;
}

}  // namespace

RuntimeTable own_runtime_table() {
    RuntimeTable t = substitute_runtime_table();
    t.abi_version = &abi;
    t.api_version = &api;
    t.preset_create_with_options = &create_preset;
    t.preset_color_space = &colour_space;
    t.preset_free = &free_preset;
    t.preset_get_runtime_params = &runtime_params;
    t.preset_free_runtime_params = &free_params;
    t.error_free = &error_free;
    t.error_write = &error_write;
    t.error_free_string = &error_free_string;
    t.chain_create = &create_chain;
    t.chain_frame = &chain_frame;
    t.chain_free = &free_chain;
    t.chain_get_param = &get_param;
    t.chain_set_param = &set_param;
    t.loaded = true;
    return t;
}

RuntimeLoad own_runtime() {
    RuntimeLoad r;
    r.table = own_runtime_table();
    r.available = true;
    r.text = kOwnRuntimeText;
    return r;
}

}  // namespace qel::post::presets
