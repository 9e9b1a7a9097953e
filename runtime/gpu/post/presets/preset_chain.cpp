#include "runtime/gpu/post/presets/preset_chain.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/post/presets/lut_image.h"
#include "runtime/gpu/post/presets/pass_bindings.h"
#include "runtime/gpu/post/presets/uniform_block.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;
using gpu::Format;

// Descriptor sets of the shader-visible heap, used in turn one per frame,
// so that a frame's views are rewritten only frames later.
constexpr std::uint32_t kFrameSets = 8;
constexpr std::uint32_t kTexturesPerPass = 16;
constexpr std::uint32_t kHistoryLimit = 32;
constexpr std::uint32_t kMipLevelLimit = 15;  // 16384 a side

// process-wide: counts of the work every preset chain of the process did, for the tests and the report
std::atomic<std::uint64_t> g_compiled{0};

const float kBlack[4] = {0, 0, 0, 0};

// ---- What the passes read ------------------------------------------------

struct Input {
    enum class From : std::uint8_t { original, pass, history, feedback, texture, viewport };
    From from = From::original;
    std::uint32_t index = 0;  // pass, earlier frame (1 = the one before) or texture
    bool whole_numbers = false;  // a pass's output in an integer format: read without filtering
};

// A value a uniform member takes in each frame.
struct Value {
    enum class What : std::uint8_t {
        mvp, size, frame_count, frame_direction, rotation, total_subframes, current_subframe, frame_time,
        frames_per_second, aspect, parameter, hdr_mode, hdr_on, hdr10, off, paper_white, peak
    } what;
    Input size_of;
    std::string parameter;  // the parameter's name, or the output figure's
    Member member;
};

struct Target {
    gpu::Resource texture;
    std::uint32_t rtv = 0;
    std::uint32_t width = 0, height = 0;
    Format format = Format::unknown;
    bool clear = false;  // to be cleared before it is read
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
    std::string format_name;  // as the preset names it
    bool direct = false;    // draws straight into the output
    bool fed_back = false;  // its output of the frame before is read
    Target target, previous;
    std::uint32_t width = 0, height = 0;
    // mipmap_input: the pass's source with its smaller levels, each level
    // drawn into a target of its own and copied into the mipmapped texture.
    gpu::Resource mips, mip_buffer;
    std::vector<Target> mip_targets;
    std::vector<std::uint64_t> mip_offsets;
    std::uint32_t mips_width = 0, mips_height = 0;
    std::uint32_t mip_rtv = 0;
};

struct Lookup {
    PresetTexture config;
    gpu::Resource texture, upload;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint64_t> offsets;  // of each level in the upload buffer
    bool uploaded = false;
    // False for a texture that names a picture an earlier one holds: it
    // reads that one's texture.
    bool owner = true;
};

struct Blit {
    gpu::RootSignature root;
    gpu::ShaderCode vs, ps;
    std::map<Format, gpu::Pipeline> pipelines;
};

}  // namespace

struct Chain {
    gpu::Device* device = nullptr;
    ChainOutput output;
    std::vector<Pass> passes;
    std::vector<Lookup> lookups;
    std::vector<ShaderParameter> parameters;
    gpu::DescriptorHeap srv, rtv;
    gpu::Resource quad;
    Blit blit;
    std::uint32_t slots_per_set = 0, blit_slot = 0;  // blit_slot: the first blit view of a set
    std::uint64_t frames = 0;
    // The original picture of this frame and the ones before, newest at
    // `head` (history 0 is this frame's copy).
    std::vector<Target> history;
    std::uint32_t history_head = 0;
    std::optional<std::uint64_t> last_frame;

    ~Chain() {
        const auto drop = [&](gpu::Resource& r) {
            if (r) device->destroy(r);
            r = {};
        };
        for (Pass& p : passes) {
            drop(p.target.texture);
            drop(p.previous.texture);
            drop(p.mips);
            drop(p.mip_buffer);
            for (Target& t : p.mip_targets) drop(t.texture);
            for (auto& [f, pipeline] : p.pipelines) device->destroy(pipeline);
            if (p.root) device->destroy(p.root);
        }
        for (Lookup& l : lookups) {
            if (!l.owner) continue;
            drop(l.texture);
            drop(l.upload);
        }
        for (Target& t : history) drop(t.texture);
        for (auto& [f, pipeline] : blit.pipelines) device->destroy(pipeline);
        if (blit.root) device->destroy(blit.root);
        drop(quad);
        if (srv) device->destroy(srv);
        if (rtv) device->destroy(rtv);
    }
};

void ChainDeleter::operator()(Chain* chain) const { delete chain; }

std::uint64_t preset_shaders_compiled() { return g_compiled.load(); }

namespace {

// ---- Reading --------------------------------------------------------------

// The frame-buffer formats a pass may declare, by the names presets write.
std::optional<Format> format_named(const std::string& name) {
    static const std::map<std::string, Format> formats = {
        {"R8_UNORM", Format::r8_unorm},
        {"R8_UINT", Format::r8_uint},
        {"R8_SINT", Format::r8_sint},
        {"R8G8_UNORM", Format::r8g8_unorm},
        {"R8G8_UINT", Format::r8g8_uint},
        {"R8G8_SINT", Format::r8g8_sint},
        {"R8G8B8A8_UNORM", Format::r8g8b8a8_unorm},
        {"R8G8B8A8_UINT", Format::r8g8b8a8_uint},
        {"R8G8B8A8_SINT", Format::r8g8b8a8_sint},
        {"R8G8B8A8_SRGB", Format::r8g8b8a8_unorm_srgb},
        {"A2B10G10R10_UNORM_PACK32", Format::r10g10b10a2_unorm},
        {"A2B10G10R10_UINT_PACK32", Format::r10g10b10a2_uint},
        {"R16_UINT", Format::r16_uint},
        {"R16_SINT", Format::r16_sint},
        {"R16_SFLOAT", Format::r16_float},
        {"R16G16_UINT", Format::r16g16_uint},
        {"R16G16_SINT", Format::r16g16_sint},
        {"R16G16_SFLOAT", Format::r16g16_float},
        {"R16G16B16A16_UINT", Format::r16g16b16a16_uint},
        {"R16G16B16A16_SINT", Format::r16g16b16a16_sint},
        {"R16G16B16A16_SFLOAT", Format::r16g16b16a16_float},
        {"R32_UINT", Format::r32_uint},
        {"R32_SINT", Format::r32_sint},
        {"R32_SFLOAT", Format::r32_float},
        {"R32G32_UINT", Format::r32g32_uint},
        {"R32G32_SINT", Format::r32g32_sint},
        {"R32G32_SFLOAT", Format::r32g32_float},
        {"R32G32B32A32_UINT", Format::r32g32b32a32_uint},
        {"R32G32B32A32_SINT", Format::r32g32b32a32_sint},
        {"R32G32B32A32_SFLOAT", Format::r32g32b32a32_float},
    };
    const auto it = formats.find(name);
    if (it == formats.end()) return std::nullopt;
    return it->second;
}

// A pass's frame buffer: the format its shader declares, else the one its
// preset lines ask for (an sRGB buffer before a float one), else 8-bit
// unorm; and the name it goes by in messages.
struct FrameBuffer {
    Format format = Format::r8g8b8a8_unorm;
    std::string name = "R8G8B8A8_UNORM";
};

FrameBuffer frame_buffer_of(const PresetPass& pass, const SlangShader& shader) {
    FrameBuffer b;
    if (!shader.format.empty()) {
        const std::optional<Format> f = format_named(shader.format);
        if (!f) throw PresetError(pass.origin.where() + ": the frame-buffer format " + shader.format + " is unknown");
        b.format = *f;
        b.name = shader.format;
    } else if (pass.srgb_framebuffer) {
        b = {Format::r8g8b8a8_unorm_srgb, "R8G8B8A8_SRGB"};
    } else if (pass.float_framebuffer) {
        b = {Format::r16g16b16a16_float, "R16G16B16A16_SFLOAT"};
    }
    return b;
}

// ---- Compiling ------------------------------------------------------------

gpu::AddressMode address_of(Wrap w) {
    switch (w) {
        case Wrap::clamp_to_edge: return gpu::AddressMode::clamp;
        case Wrap::repeat: return gpu::AddressMode::wrap;
        case Wrap::mirrored_repeat: return gpu::AddressMode::mirror;
        default: return gpu::AddressMode::border;
    }
}

gpu::ShaderCode compile(const std::string& source, const std::string& name, const char* profile,
                        const gpu::RootSignatureDesc& root, const gpu::ShaderCache& cache) {
    gpu::CompileRequest r;
    r.source = source;
    r.source_name = name;
    r.entry = "main";
    r.profile = profile;
    r.bindings = gpu::binding_layout(root);
    r.language = gpu::ShaderLanguage::glsl;
    r.keep_names = true;  // the passes' inputs and block members are bound by name
    std::uint64_t key = gpu::fnv1a64(gpu::kShaderKeySeed, source.data(), source.size());
    key = gpu::fnv1a64(key, profile, std::strlen(profile));
    char file[64];
    std::snprintf(file, sizeof file, "preset_%.2s_%016llx.spv", profile, static_cast<unsigned long long>(key));
    gpu::CompileResult got = gpu::compile_cached(cache, file, key, r);
    if (!got.from_cache) ++g_compiled;
    return std::move(got.code);
}

gpu::ShaderCode compile_pass(const std::string& source, const SlangShader& shader, const char* profile,
                             const gpu::RootSignatureDesc& root, const Origin& at, const gpu::ShaderCache& cache) {
    try {
        return compile(source, shader.path.string(), profile, root, cache);
    } catch (const gpu::ShaderCompileError& e) {
        throw PresetError(at.where() + ": " + shader.path.string() + " does not compile: " +
                          (e.compiler_text().empty() ? std::string(e.what()) : e.compiler_text()));
    }
}

// The sampler a texture register of a pass reads its input with.
gpu::StaticSampler sampler_for(const Pass& p, const Input& in, std::uint32_t reg, const std::vector<Lookup>& lookups) {
    gpu::StaticSampler s;
    s.reg = reg;
    s.visibility = gpu::Visibility::all;
    if (in.from == Input::From::texture) {
        const PresetTexture& t = lookups[in.index].config;
        s.filter = t.linear ? gpu::Filter::linear : gpu::Filter::point;
        s.address = address_of(t.wrap);
        return s;
    }
    s.filter = p.config.filter_linear && !in.whole_numbers ? gpu::Filter::linear : gpu::Filter::point;
    s.address = address_of(p.config.wrap);
    return s;
}

gpu::RootSignatureDesc root_desc(const Pass& p, const std::vector<Lookup>& lookups) {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    const auto textures = std::uint32_t(p.inputs.size());
    d.parameters.push_back({K::constants, kGlobalBlockRegister, p.block_words[0], gpu::Visibility::all});
    d.parameters.push_back({K::constants, kPushBlockRegister, p.block_words[1], gpu::Visibility::all});
    if (textures > 0) d.parameters.push_back({K::table, 0, textures, gpu::Visibility::all});
    for (std::uint32_t k = 0; k < textures; ++k) d.samplers.push_back(sampler_for(p, p.inputs[k], k, lookups));
    d.input_layout = true;
    return d;
}

gpu::RootSignatureDesc blit_root() {
    gpu::RootSignatureDesc d;
    d.parameters.push_back({gpu::RootParameter::Kind::table, 0, 1, gpu::Visibility::pixel});
    d.samplers.push_back({0, gpu::Filter::linear, gpu::AddressMode::clamp, gpu::Visibility::pixel});
    d.input_layout = true;
    return d;
}

// ---- Names ----------------------------------------------------------------

// N of `prefix`N; none when `name` is not that form.
std::optional<std::uint32_t> numbered(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t k = prefix.size(); k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9' || n > 100000) return std::nullopt;
        n = n * 10 + std::uint32_t(name[k] - '0');
    }
    return n;
}

struct Names {
    std::vector<std::string> aliases;  // of every pass, "" for none
    const std::vector<Lookup>* lookups;
};

// The input a texture name (or a size member's name without "Size") reads
// in pass `i`; none for names the runtime does not provide.
std::optional<Input> input_named(const std::string& name, std::uint32_t i, const Names& names) {
    using F = Input::From;
    const auto n = std::uint32_t(names.aliases.size());
    if (name == "Source") return i == 0 ? Input{F::original, 0} : Input{F::pass, i - 1};
    if (name == "Original") return Input{F::original, 0};
    if (name == "OriginalFeedback") return Input{F::history, 1};  // the original of the frame before
    if (const auto h = numbered(name, "OriginalHistory")) {
        if (*h == 0) return Input{F::original, 0};
        if (*h <= kHistoryLimit) return Input{F::history, *h};
        return std::nullopt;
    }
    if (const auto k = numbered(name, "PassOutput")) {
        if (*k < i) return Input{F::pass, *k};
        return std::nullopt;
    }
    if (const auto k = numbered(name, "PassFeedback")) {
        if (*k < n) return Input{F::feedback, *k};
        return std::nullopt;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::string& a = names.aliases[k];
        if (a.empty()) continue;
        if (k < i && a == name) return Input{F::pass, k};
        if (name == a + "Feedback") return Input{F::feedback, k};
    }
    for (std::uint32_t k = 0; k < names.lookups->size(); ++k)
        if ((*names.lookups)[k].config.name == name) return Input{F::texture, k};
    return std::nullopt;
}

// What a member named "...Size" or "...SizeN" gives the size of.
std::optional<Input> size_named(const std::string& name, std::uint32_t i, const Names& names) {
    using F = Input::From;
    if (const auto h = numbered(name, "OriginalHistorySize"))
        return input_named("OriginalHistory" + std::to_string(*h), i, names);
    if (const auto k = numbered(name, "PassOutputSize")) return input_named("PassOutput" + std::to_string(*k), i, names);
    if (const auto k = numbered(name, "PassFeedbackSize"))
        return input_named("PassFeedback" + std::to_string(*k), i, names);
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, "Size") != 0) return std::nullopt;
    const std::string of = name.substr(0, name.size() - 4);
    if (of == "Output") return Input{F::pass, i};
    if (of == "FinalViewport") return Input{F::viewport, 0};
    return input_named(of, i, names);
}

// What a pass may read of the output it draws for: its colour space (0
// SDR, 1 HDR10, 2 scRGB: HDR only where the preset draws HDR and the output
// is HDR), the HDR switches of that output (HDR on; HDR10 rather than
// scRGB; the output neither expands the gamut nor tone-maps SDR up: SDR
// white is the paper white), and the paper white (the brightness of SDR
// white) and the peak the settings give, in nits, on any output.
std::optional<Value::What> output_figure(const std::string& name) {
    if (name == "HDRMode") return Value::What::hdr_mode;
    if (name == "EnableHDR") return Value::What::hdr_on;
    if (name == "HDR10") return Value::What::hdr10;
    if (name == "ExpandGamut" || name == "InverseTonemap") return Value::What::off;
    if (name == "BrightnessNits" || name == "PaperWhiteNits") return Value::What::paper_white;
    if (name == "MaxNits" || name == "PeakNits" || name == "PeakBrightnessNits") return Value::What::peak;
    return std::nullopt;
}

void resolve_values(Pass& p, std::uint32_t i, const Block (&blocks)[2], const Names& names,
                    const std::vector<ShaderParameter>& parameters) {
    for (int b = 0; b < 2; ++b) {
        p.block_words[b] = std::max<std::uint32_t>(1, (blocks[b].bytes + 3) / 4);
        for (const auto& [name, member] : blocks[b].members) {
            // What no code reads needs no value (it stays 0).
            if (!member.live) continue;
            Value v{Value::What::rotation, {}, {}, member};
            const auto expect = [&](std::initializer_list<Kind> kinds) {
                if (std::find(kinds.begin(), kinds.end(), member.kind) == kinds.end())
                    throw PresetError(p.config.origin.where() + ": the shader's " + name +
                                      " has a type this runtime does not fill");
            };
            const std::initializer_list<Kind> number = {Kind::float1, Kind::int1, Kind::uint1};
            if (name == "MVP") {
                expect({Kind::mat4});
                v.what = Value::What::mvp;
            } else if (name == "FrameCount") {
                expect(number);
                v.what = Value::What::frame_count;
            } else if (name == "FrameDirection") {
                expect(number);
                v.what = Value::What::frame_direction;
            } else if (name == "Rotation") {
                expect(number);
                v.what = Value::What::rotation;
            } else if (name == "TotalSubFrames") {
                expect(number);
                v.what = Value::What::total_subframes;
            } else if (name == "CurrentSubFrame") {
                expect(number);
                v.what = Value::What::current_subframe;
            } else if (name == "FrameTimeDelta") {
                expect(number);
                v.what = Value::What::frame_time;
            } else if (name == "OriginalFPS") {
                expect(number);
                v.what = Value::What::frames_per_second;
            } else if (name == "OriginalAspect" || name == "OriginalAspectRotated") {
                expect(number);
                v.what = Value::What::aspect;
            } else if (std::any_of(parameters.begin(), parameters.end(),
                                   [&](const ShaderParameter& q) { return q.name == name; })) {
                expect({Kind::float1});
                v.what = Value::What::parameter;
                v.parameter = name;
            } else if (const std::optional<Value::What> figure = output_figure(name)) {
                // A parameter of the same name is the preset's own.
                expect(number);
                v.what = *figure;
                v.parameter = name;
            } else if (const std::optional<Input> in = size_named(name, i, names)) {
                expect({Kind::vec4});
                v.what = Value::What::size;
                v.size_of = *in;
            } else {
                throw PresetError(p.config.origin.where() + ": the shader reads " + name +
                                  ", which this runtime does not provide");
            }
            p.values[b].push_back(std::move(v));
        }
    }
}

bool draws_at_output_size(const PresetPass& p) {
    const auto at_output = [](const ScaleAxis& a) {
        return (a.type == ScaleType::unset || a.type == ScaleType::viewport) && a.scale == 1.0f;
    };
    return at_output(p.x) && at_output(p.y);
}

// `held`: the decoded bytes the preset's textures hold so far, this one's
// added; a picture that decodes larger than its header said is refused
// past the budget all the same.
Lookup load_lookup(gpu::Device& device, const PresetTexture& t, std::uint64_t& held) {
    Lookup l;
    l.config = t;
    std::vector<LutImage> levels;
    levels.push_back(read_lut_image(t.path, t.origin));
    if (held + lut_decoded_bytes(levels.front().width, levels.front().height, t.mipmap) > kLutBytesLimit)
        throw PresetError(t.origin.where() + ": the look-up textures need more than " +
                          std::to_string(kLutBytesLimit >> 20) + " MB once decoded");
    if (t.mipmap) levels = lut_mip_levels(std::move(levels.front()));
    l.width = levels.front().width;
    l.height = levels.front().height;
    std::uint64_t bytes = 0;
    for (const LutImage& level : levels) {
        l.offsets.push_back(bytes);
        bytes += level.rgba.size();
    }
    held += bytes;
    gpu::TextureDesc d{l.width, l.height, Format::r8g8b8a8_unorm, false, gpu::state::copy_dest, "preset texture " + t.name};
    d.mip_levels = std::uint32_t(levels.size());
    l.texture = device.create_texture(d);
    l.upload = device.create_buffer({bytes, gpu::HeapType::upload, gpu::state::generic_read, "preset texture upload"});
    auto* to = static_cast<std::uint8_t*>(device.map(l.upload));
    for (std::size_t k = 0; k < levels.size(); ++k) std::memcpy(to + l.offsets[k], levels[k].rgba.data(), levels[k].rgba.size());
    return l;
}

// The pass's two blocks as both its stages have them: a member is live
// when either stage reads it.
void pass_blocks(const Pass& p, Block (&blocks)[2]) {
    for (std::uint32_t b = 0; b < 2; ++b) {
        for (const gpu::ShaderCode* code : {&p.vs, &p.ps}) {
            const Block got = reflect_block(*code, b);
            if (!got.present) continue;
            blocks[b].present = true;
            blocks[b].bytes = std::max(blocks[b].bytes, got.bytes);
            for (const auto& [k, m] : got.members) {
                const auto [it, added] = blocks[b].members.emplace(k, m);
                if (!added) it->second.live = it->second.live || m.live;
            }
        }
    }
}

// The look-up textures of a preset, each picture read and held once
// however many textures name it (by its file and whether it has mipmaps).
// What their decoded levels cost is reckoned from the pictures' headers
// first, so a preset over the budget is refused before any is decoded.
void load_lookups(Chain& c, gpu::Device& device, const std::vector<PresetTexture>& textures) {
    using Key = std::pair<fs::path, bool>;
    const auto key_of = [](const PresetTexture& t) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(t.path, ec);
        return Key{ec ? t.path : canonical, t.mipmap};
    };
    std::map<Key, std::size_t> held;  // the lookup that holds each picture
    std::uint64_t bytes = 0;
    for (const PresetTexture& t : textures) {
        const Key key = key_of(t);
        if (held.count(key)) continue;
        held[key] = 0;
        const auto [w, h] = lut_image_size(t.path, t.origin);
        bytes += lut_decoded_bytes(w, h, t.mipmap);
        if (bytes > kLutBytesLimit)
            throw PresetError(t.origin.where() + ": the look-up textures need more than " +
                              std::to_string(kLutBytesLimit >> 20) + " MB once decoded (" + t.name + " is " +
                              std::to_string(w) + " x " + std::to_string(h) + ")");
    }
    held.clear();
    bytes = 0;
    for (const PresetTexture& t : textures) {
        const Key key = key_of(t);
        if (const auto it = held.find(key); it != held.end()) {
            Lookup shared = c.lookups[it->second];
            shared.config = t;
            shared.owner = false;
            shared.uploaded = true;  // by the one that holds it
            c.lookups.push_back(std::move(shared));
            continue;
        }
        held[key] = c.lookups.size();
        c.lookups.push_back(load_lookup(device, t, bytes));
    }
}

gpu::Pipeline pipeline_in(gpu::Device& device, std::map<Format, gpu::Pipeline>& cache, gpu::RootSignature root,
                          const gpu::ShaderCode& vs, const gpu::ShaderCode& ps, Format format, const char* name);

// Every pass that draws into a texture of its own has one the device can
// draw into and the passes after it can read: a format the device lacks is
// refused by its name, and so is a buffer of whole numbers where colour is
// needed: as the last pass's picture (the output shows colour) or made into
// smaller levels for a pass that asks for them.
void check_frame_buffers(const Chain& c, const gpu::Device& device) {
    const auto n = std::uint32_t(c.passes.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Pass& p = c.passes[i];
        const std::string at = p.config.origin.where() + ": the frame-buffer format " + p.format_name;
        if (!p.direct && !device.supports_render_target(p.format))
            throw PresetError(at + " is not one " + device.info().adapter + " can draw into");
        if (!gpu::is_integer_format(p.format)) continue;
        if (i + 1 == n) throw PresetError(at + " holds whole numbers, which the output cannot show");
        if (i + 1 < n && c.passes[i + 1].config.mipmap_input)
            throw PresetError(at + " holds whole numbers, of which the next pass's mipmap_input can make no smaller levels");
    }
}

}  // namespace

Preset read_preset(const fs::path& path) {
    Preset p;
    ReadBudget budget;
    p.file = read_preset_file(path, budget);
    for (const PresetPass& pass : p.file.passes) {
        p.shaders.push_back(read_slang_shader(pass.shader, pass.origin, budget));
        for (const ShaderParameter& q : p.shaders.back().parameters) {
            const bool known = std::any_of(p.parameters.begin(), p.parameters.end(),
                                           [&](const ShaderParameter& r) { return r.name == q.name; });
            if (!known) p.parameters.push_back(q);
        }
    }
    std::vector<std::string> names;
    for (ShaderParameter& q : p.parameters) {
        names.push_back(q.name);
        const auto v = p.file.values.find(q.name);
        if (v == p.file.values.end()) continue;
        // Read as far as it is a number, like the shaders' own values.
        const std::optional<LeadingNumber> got = leading_number(v->second.text);
        if (!got)
            throw PresetError(v->second.origin.where() + ": the parameter " + q.name + "'s value \"" + v->second.text +
                              "\" is not a number");
        if (!std::isfinite(got->value))
            throw PresetError(v->second.origin.where() + ": \"" + v->second.text + "\" is not a finite number");
        if (!got->whole)
            std::fprintf(stderr, "POST preset %s: the parameter %s's value \"%s\" is read as %g\n",
                         v->second.origin.where().c_str(), q.name.c_str(), v->second.text.c_str(), double(got->value));
        q.initial = std::clamp(got->value, q.minimum, q.maximum);
    }
    const std::vector<std::string> ignored = ignored_keys(p.file, names);
    if (!ignored.empty()) {
        std::string list;
        for (const std::string& k : ignored) list += (list.empty() ? "" : ", ") + k;
        std::fprintf(stderr, "POST preset %s: values for parameters no shader of it declares are ignored: %s\n",
                     path.string().c_str(), list.c_str());
    }
    const std::string& last = p.shaders.back().format;
    p.colour_space = last == "A2B10G10R10_UNORM_PACK32" ? 1 : last == "R16G16B16A16_SFLOAT" ? 2 : 0;
    return p;
}

ChainPtr make_chain(const Preset& preset, gpu::Device& device, const std::optional<fs::path>& cache_folder,
                    const ChainOutput& output) {
    ChainPtr c(new Chain);
    c->device = &device;
    c->output = output;
    c->parameters = preset.parameters;
    const gpu::ShaderCache cache(cache_folder);
    const auto n = std::uint32_t(preset.file.passes.size());
    load_lookups(*c, device, preset.file.textures);
    Names names{{}, &c->lookups};
    for (std::uint32_t i = 0; i < n; ++i)
        names.aliases.push_back(preset.file.passes[i].alias.empty() ? preset.shaders[i].name : preset.file.passes[i].alias);
    std::vector<FrameBuffer> buffers;
    for (std::uint32_t i = 0; i < n; ++i) buffers.push_back(frame_buffer_of(preset.file.passes[i], preset.shaders[i]));
    std::uint32_t history = 0, mip_passes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        c->passes.emplace_back();
        Pass& p = c->passes.back();
        p.config = preset.file.passes[i];
        p.config.alias = names.aliases[i];
        const SlangShader& shader = preset.shaders[i];
        const Origin& at = p.config.origin;
        p.format = buffers[i].format;
        p.format_name = buffers[i].name;
        if (p.config.mipmap_input) ++mip_passes;
        // The code is compiled with the blocks' registers alone; the
        // samplers it reads then choose the pass's inputs, and take the
        // registers of the pass's layout. The blocks' sizes come from the
        // code.
        p.block_words[0] = p.block_words[1] = 64;
        const gpu::RootSignatureDesc draft = root_desc(p, c->lookups);
        p.vs = compile_pass(shader.vertex, shader, "vs_5_0", draft, at, cache);
        p.ps = compile_pass(shader.fragment, shader, "ps_5_0", draft, at, cache);
        const auto refused = [&](const std::string& what) {
            return PresetError(at.where() + ": " + shader.path.string() + ": " + what);
        };
        std::vector<std::string> textures;
        try {
            for (const gpu::ShaderCode* code : {&p.vs, &p.ps})
                for (const std::string& name : stage_samplers(*code))
                    if (std::find(textures.begin(), textures.end(), name) == textures.end()) textures.push_back(name);
        } catch (const PresetError& e) {
            throw refused(e.what());
        }
        if (textures.size() > kTexturesPerPass)
            throw PresetError(at.where() + ": the shader reads more than " + std::to_string(kTexturesPerPass) +
                              " textures");
        for (const std::string& name : textures) {
            std::optional<Input> in = input_named(name, i, names);
            if (!in)
                throw PresetError(at.where() + ": the shader reads " + name + ", which this runtime does not provide");
            if (in->from == Input::From::pass || in->from == Input::From::feedback)
                in->whole_numbers = gpu::is_integer_format(buffers[in->index].format);
            p.inputs.push_back(*in);
        }
        Block blocks[2];
        try {
            pass_blocks(p, blocks);
        } catch (const PresetError& e) {
            throw refused(e.what());
        }
        resolve_values(p, i, blocks, names, c->parameters);
        const gpu::RootSignatureDesc root = root_desc(p, c->lookups);
        try {
            const std::vector<gpu::RegisterBinding> layout = gpu::binding_layout(root);
            p.vs = place_samplers(p.vs, textures, layout);
            p.ps = place_samplers(p.ps, textures, layout);
        } catch (const PresetError& e) {
            throw refused(e.what());
        }
        p.root = device.create_root_signature(root);
        p.fed_back = p.config.feedback;
    }
    // Which outputs are read the frame after, and how far back the
    // original is read.
    for (const Pass& p : c->passes) {
        const auto note = [&](const Input& in) {
            if (in.from == Input::From::feedback) c->passes[in.index].fed_back = true;
            if (in.from == Input::From::history) history = std::max(history, in.index);
        };
        for (const Input& in : p.inputs) note(in);
        for (const auto& values : p.values)
            for (const Value& v : values)
                if (v.what == Value::What::size) note(v.size_of);
    }
    Pass& last = c->passes.back();
    last.direct = !last.fed_back && draws_at_output_size(last.config);
    check_frame_buffers(*c, device);
    // The pipelines are made now, so that what the device refuses is the
    // preset's refusal (a last pass drawn into the output gets the one of
    // the usual picture format; another output format adds its own later).
    for (Pass& p : c->passes) {
        try {
            pipeline_in(device, p.pipelines, p.root, p.vs, p.ps, p.direct ? Format::r8g8b8a8_unorm : p.format,
                        "preset pass");
        } catch (const gpu::DeviceLost&) {
            throw;
        } catch (const std::exception& e) {
            throw PresetError(p.config.origin.where() + ": " + p.config.shader.string() +
                              " cannot be drawn: " + e.what());
        }
    }
    if (history > 0) c->history.resize(history + 1);
    // Render-target views: each pass's output and the one before, the
    // earlier originals, then the levels of mipmapped inputs.
    std::uint32_t rtv = 0;
    for (Pass& p : c->passes) {
        p.target.rtv = rtv++;
        p.previous.rtv = rtv++;
    }
    for (Target& t : c->history) t.rtv = rtv++;
    for (Pass& p : c->passes)
        if (p.config.mipmap_input) {
            p.mip_rtv = rtv;
            rtv += kMipLevelLimit;
        }
    c->rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, rtv);
    // Shader views of a frame: each pass's textures, then the copies (the
    // last pass over the output, the original into its history, the levels
    // of mipmapped inputs).
    c->blit_slot = n * kTexturesPerPass;
    c->slots_per_set = c->blit_slot + 2 + mip_passes * kMipLevelLimit;
    c->srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, kFrameSets * c->slots_per_set);
    if (!last.direct || history > 0 || mip_passes > 0) {
        const gpu::RootSignatureDesc root = blit_root();
        try {
            c->blit.vs = compile(gpu::shader_text("runtime/gpu/post/presets/preset_copy_vs.glsl"), "preset copy", "vs_5_0",
                                 root, cache);
            c->blit.ps = compile(gpu::shader_text("runtime/gpu/post/presets/preset_copy_ps.glsl"), "preset copy", "ps_5_0",
                                 root, cache);
        } catch (const gpu::ShaderCompileError& e) {
            throw PresetError(std::string("the preset runtime's copy does not compile: ") + e.what());
        }
        c->blit.root = device.create_root_signature(root);
    }
    // Two triangles over the unit square: position (x, y, 0, 1), coordinate (x, y).
    const float quad[6][6] = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1},
                              {0, 1, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}};
    c->quad = device.create_buffer({sizeof quad, gpu::HeapType::upload, gpu::state::generic_read, "preset quad"});
    std::memcpy(device.map(c->quad), quad, sizeof quad);
    return c;
}

namespace {

gpu::Pipeline pipeline_in(gpu::Device& device, std::map<Format, gpu::Pipeline>& cache, gpu::RootSignature root,
                          const gpu::ShaderCode& vs, const gpu::ShaderCode& ps, Format format, const char* name) {
    if (auto it = cache.find(format); it != cache.end()) return it->second;
    gpu::PipelineDesc d;
    d.root = root;
    d.vs = vs;
    d.ps = ps;
    d.layout = {{"POSITION", Format::r32g32b32a32_float, 0}, {"TEXCOORD", Format::r32g32_float, 16}};
    d.vertex_stride = 24;
    d.target = format;
    d.name = name;
    const gpu::Pipeline pipeline = device.create_pipeline(d);
    cache[format] = pipeline;
    return pipeline;
}

std::uint32_t scaled(const ScaleAxis& a, bool last, std::uint32_t source, std::uint32_t viewport) {
    double v = source;
    ScaleType type = a.type;
    if (type == ScaleType::unset && last) type = ScaleType::viewport;
    switch (type) {
        case ScaleType::viewport: v = double(viewport) * a.scale; break;
        case ScaleType::absolute: v = a.scale; break;
        default: v = double(source) * a.scale; break;
    }
    return std::uint32_t(std::clamp(std::lround(v), 1L, 16384L));
}

// Makes `t` a render target of that size and format; a new texture is to
// be cleared before it is read.
void ensure(gpu::Device& device, gpu::DescriptorHeap rtv, Target& t, std::uint32_t w, std::uint32_t h, Format f,
            const char* name) {
    if (t.texture && t.width == w && t.height == h && t.format == f) return;
    if (t.texture) device.destroy(t.texture);
    t.texture = device.create_texture({w, h, f, true, gpu::state::pixel_shader_resource, name});
    device.write_descriptor(rtv, t.rtv, t.texture);
    t.clear = true;
    t.width = w, t.height = h, t.format = f;
}

void clear_target(gpu::CommandList& list, gpu::DescriptorHeap rtv, Target& t) {
    list.barrier(t.texture, gpu::state::pixel_shader_resource, gpu::state::render_target);
    list.clear_render_target(rtv, t.rtv, kBlack);
    list.barrier(t.texture, gpu::state::render_target, gpu::state::pixel_shader_resource);
    t.clear = false;
}

// Draws `from` scaled over the view `slot` of `heap` (w x h, `format`); the
// target is in the render-target state.
void blit(Chain& c, gpu::CommandList& list, std::uint32_t view, gpu::Resource from, gpu::DescriptorHeap heap,
          std::uint32_t slot, std::uint32_t w, std::uint32_t h, Format format) {
    c.device->write_descriptor(c.srv, view, from);
    list.set_descriptor_heap(c.srv);
    list.set_root_signature(c.blit.root);
    list.set_pipeline(pipeline_in(*c.device, c.blit.pipelines, c.blit.root, c.blit.vs, c.blit.ps, format, "preset copy"));
    list.set_table(0, view);
    list.set_vertex_buffer(c.quad, 0, 6 * 24, 24);
    list.set_render_target(heap, slot);
    list.set_viewport({0, 0, float(w), float(h)});
    list.set_scissor({0, 0, std::int32_t(w), std::int32_t(h)});
    list.draw(6, 1, 0, 0);
}

void blit_into(Chain& c, gpu::CommandList& list, std::uint32_t view, gpu::Resource from, Target& to, std::uint32_t w,
               std::uint32_t h, Format format) {
    list.barrier(to.texture, gpu::state::pixel_shader_resource, gpu::state::render_target);
    blit(c, list, view, from, c.rtv, to.rtv, w, h, format);
    list.barrier(to.texture, gpu::state::render_target, gpu::state::pixel_shader_resource);
    to.clear = false;
}

// The mipmapped copy of `source` (w x h, `format`) that pass `p` reads as
// its Source: level 0 the source, each smaller level drawn from the one
// above, and every level copied through a buffer into the texture.
gpu::Resource mipmapped(Chain& c, gpu::CommandList& list, Pass& p, std::uint32_t first_view, gpu::Resource source,
                        std::uint32_t w, std::uint32_t h, Format format) {
    gpu::Device& device = *c.device;
    const std::uint32_t levels = std::min(gpu::full_mip_chain(w, h), kMipLevelLimit);
    const std::uint32_t bpp = gpu::bytes_per_texel(format);
    gpu::TextureDesc d{w, h, format, false, gpu::state::pixel_shader_resource, "preset mipmapped input"};
    d.mip_levels = levels;
    if (!p.mips || p.mips_width != w || p.mips_height != h) {
        if (p.mips) device.destroy(p.mips);
        if (p.mip_buffer) device.destroy(p.mip_buffer);
        for (Target& t : p.mip_targets)
            if (t.texture) device.destroy(t.texture);
        p.mip_targets.assign(levels, Target{});
        p.mip_offsets.clear();
        std::uint64_t bytes = 0;
        for (std::uint32_t k = 0; k < levels; ++k) {
            p.mip_offsets.push_back(bytes);
            bytes += std::uint64_t(gpu::mip_width(d, k)) * bpp * gpu::mip_height(d, k);
            if (k == 0) continue;
            Target& t = p.mip_targets[k];
            t.rtv = p.mip_rtv + k;
            t.texture = device.create_texture(
                {gpu::mip_width(d, k), gpu::mip_height(d, k), format, true, gpu::state::pixel_shader_resource,
                 "preset mip level"});
            device.write_descriptor(c.rtv, t.rtv, t.texture);
        }
        p.mips = device.create_texture(d);
        p.mip_buffer = device.create_buffer({bytes, gpu::HeapType::gpu, gpu::state::copy_dest, "preset mip levels"});
        p.mips_width = w, p.mips_height = h;
    }
    for (std::uint32_t k = 0; k < levels; ++k) {
        const gpu::Resource level = k == 0 ? source : p.mip_targets[k].texture;
        if (k > 0) {
            const gpu::Resource above = k == 1 ? source : p.mip_targets[k - 1].texture;
            blit_into(c, list, first_view + k, above, p.mip_targets[k], gpu::mip_width(d, k), gpu::mip_height(d, k),
                      format);
        }
        list.barrier(level, gpu::state::pixel_shader_resource, gpu::state::copy_source);
        list.copy_texture_to_buffer(p.mip_buffer, p.mip_offsets[k], gpu::mip_width(d, k) * bpp, level);
        list.barrier(level, gpu::state::copy_source, gpu::state::pixel_shader_resource);
    }
    list.barrier(p.mip_buffer, gpu::state::copy_dest, gpu::state::copy_source);
    list.barrier(p.mips, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
    for (std::uint32_t k = 0; k < levels; ++k)
        list.copy_buffer_to_texture_level(p.mips, k, p.mip_buffer, p.mip_offsets[k], gpu::mip_width(d, k) * bpp);
    list.barrier(p.mips, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    list.barrier(p.mip_buffer, gpu::state::copy_source, gpu::state::copy_dest);
    return p.mips;
}

void put(std::vector<std::uint32_t>& data, const Member& m, const void* bytes, std::size_t size) {
    if (m.offset + size <= data.size() * 4) std::memcpy(reinterpret_cast<std::uint8_t*>(data.data()) + m.offset, bytes, size);
}

// A number in the member's own type.
void put_number(std::vector<std::uint32_t>& data, const Member& m, double value) {
    if (m.kind == Kind::float1) {
        const float f = float(value);
        put(data, m, &f, 4);
    } else if (m.kind == Kind::int1) {
        const auto i = std::int32_t(value);
        put(data, m, &i, 4);
    } else {
        const auto u = std::uint32_t(std::max(value, 0.0));
        put(data, m, &u, 4);
    }
}

template <class T>
T option(const FrameOptions* o, std::size_t at, T fallback) {
    if (!o) return fallback;
    T v;
    std::memcpy(&v, o->bytes + at, sizeof v);
    return v;
}

// What one frame of the chain draws from and into, and the counters its
// uniform blocks carry, read once from the runtime's images and options.
struct ChainFrame {
    std::uint64_t number = 0;
    gpu::Resource input;
    std::uint32_t in_w = 1, in_h = 1;
    Format in_format = Format::r8g8b8a8_unorm;
    RuntimeImage out{};
    gpu::DescriptorHeap out_heap;
    std::uint32_t out_slot = 0;
    bool clear_history = false;
    std::uint32_t subframes = 1, subframe = 1;
    float aspect = 1.0f, fps = 60.0f;
    std::uint32_t frame_ms = 16;
    std::uint32_t colour_space = 0;
    float paper_white = 0;
    bool new_frame = false;
    std::uint32_t set_base = 0;  // the first view of this frame's descriptor set
};

ChainFrame frame_of(std::uint64_t frame_number, const RuntimeImage& in, const RuntimeImage& out,
                    const FrameOptions* options) {
    ChainFrame f;
    f.number = frame_number;
    f.input = gpu::Resource{std::uint32_t(in.handle)};
    f.in_w = std::max(in.width, 1u), f.in_h = std::max(in.height, 1u);
    f.in_format = in.format ? Format(in.format) : Format::r8g8b8a8_unorm;
    f.out = out;
    f.out_heap = gpu::DescriptorHeap{std::uint32_t(out.handle >> 32)};
    f.out_slot = std::uint32_t(out.handle & 0xFFFFFFFFu);
    f.clear_history = option<std::uint8_t>(options, 8, 0) != 0;
    f.subframes = std::max(option<std::uint32_t>(options, 20, 1), 1u);
    f.subframe = std::max(option<std::uint32_t>(options, 24, 1), 1u);
    f.aspect = option<float>(options, 28, float(f.in_w) / float(f.in_h));
    f.fps = option<float>(options, 32, 60.0f);
    f.frame_ms = option<std::uint32_t>(options, 36, 16);
    f.colour_space = option<std::uint32_t>(options, 40, 0);
    f.paper_white = option<float>(options, 44, 0.0f);
    return f;
}

// A new picture moves the earlier outputs and originals one frame back; the
// same picture drawn again (a changed parameter) keeps them.
bool advance_frame(Chain& c, const ChainFrame& f) {
    const bool new_frame = !c.last_frame || *c.last_frame != f.number || f.clear_history;
    c.last_frame = f.number;
    if (new_frame)
        for (Pass& p : c.passes)
            if (p.fed_back) std::swap(p.target, p.previous);
    return new_frame;
}

// Each pass's size, from its source's or the output's, and its textures at
// that size; a pass that draws straight into the output has the output's.
void size_passes(Chain& c, const ChainFrame& f) {
    const auto n = std::uint32_t(c.passes.size());
    std::uint32_t sw = f.in_w, sh = f.in_h;
    for (std::uint32_t i = 0; i < n; ++i) {
        Pass& p = c.passes[i];
        const bool last = i + 1 == n;
        const std::uint32_t w = p.direct ? f.out.width : scaled(p.config.x, last, sw, f.out.width);
        const std::uint32_t h = p.direct ? f.out.height : scaled(p.config.y, last, sh, f.out.height);
        if (!p.direct) {
            ensure(*c.device, c.rtv, p.target, w, h, p.format, "preset pass output");
            if (p.fed_back) ensure(*c.device, c.rtv, p.previous, w, h, p.format, "preset pass output before");
        }
        p.width = w, p.height = h;
        sw = w, sh = h;
    }
}

// The originals' textures at the input's size; a cleared history marks
// them and the passes' outputs of the frame before to be cleared. True when
// an original is to be cleared.
bool size_history(Chain& c, const ChainFrame& f) {
    bool history_cleared = false;
    for (Target& t : c.history) {
        ensure(*c.device, c.rtv, t, f.in_w, f.in_h, f.in_format, "preset original history");
        if (f.clear_history) t.clear = true;
        history_cleared |= t.clear;
    }
    if (f.clear_history)
        for (Pass& p : c.passes)
            if (p.fed_back) p.previous.clear = true;
    return history_cleared;
}

void clear_marked(Chain& c, gpu::CommandList& list) {
    for (Pass& p : c.passes) {
        if (p.target.texture && p.target.clear) clear_target(list, c.rtv, p.target);
        if (p.previous.texture && p.previous.clear) clear_target(list, c.rtv, p.previous);
    }
    for (Target& t : c.history)
        if (t.clear) clear_target(list, c.rtv, t);
}

// The descriptor set of this frame, taken in turn: its first view.
std::uint32_t next_set(Chain& c) {
    const std::uint32_t set = std::uint32_t(c.frames % kFrameSets);
    ++c.frames;
    return set * c.slots_per_set;
}

// This frame's original becomes history 0.
void keep_original(Chain& c, gpu::CommandList& list, const ChainFrame& f, bool history_cleared) {
    const auto depth = std::uint32_t(c.history.size());
    if (depth == 0 || !(f.new_frame || history_cleared)) return;
    c.history_head = (c.history_head + depth - 1) % depth;
    blit_into(c, list, f.set_base + c.blit_slot + 1, f.input, c.history[c.history_head], f.in_w, f.in_h, f.in_format);
}

// The look-up textures not yet on the device are copied from their upload
// buffers, every level, once.
void upload_lookups(Chain& c, gpu::CommandList& list) {
    for (Lookup& l : c.lookups) {
        if (l.uploaded) continue;
        gpu::TextureDesc d{l.width, l.height, Format::r8g8b8a8_unorm, false, gpu::state::copy_dest, ""};
        for (std::uint32_t k = 0; k < l.offsets.size(); ++k)
            list.copy_buffer_to_texture_level(l.texture, k, l.upload, l.offsets[k], gpu::mip_width(d, k) * 4);
        list.barrier(l.texture, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        l.uploaded = true;
    }
}

gpu::Resource texture_of(const Chain& c, const ChainFrame& f, const Input& s) {
    switch (s.from) {
        case Input::From::pass: return c.passes[s.index].target.texture;
        case Input::From::history:
            return c.history[(c.history_head + s.index) % std::uint32_t(c.history.size())].texture;
        case Input::From::feedback: return c.passes[s.index].previous.texture;
        case Input::From::texture: return c.lookups[s.index].texture;
        default: return f.input;
    }
}

// An input's size as the shaders read it: width, height and their inverses.
std::array<float, 4> size_of(const Chain& c, const ChainFrame& f, const Input& s) {
    std::uint32_t w = f.in_w, h = f.in_h;
    switch (s.from) {
        case Input::From::pass:
        case Input::From::feedback:
            w = c.passes[s.index].width, h = c.passes[s.index].height;
            break;
        case Input::From::texture: w = c.lookups[s.index].width, h = c.lookups[s.index].height; break;
        case Input::From::viewport: w = f.out.width, h = f.out.height; break;
        default: break;
    }
    return {float(w), float(h), 1.0f / float(w), 1.0f / float(h)};
}

// Pass `i`'s Source with its smaller levels when the pass asks for them
// (it takes the next mip views); none otherwise.
gpu::Resource source_mips(Chain& c, gpu::CommandList& list, const ChainFrame& f, std::uint32_t i,
                          std::uint32_t& mip_views) {
    Pass& p = c.passes[i];
    if (!p.config.mipmap_input) return {};
    const gpu::Resource source = i == 0 ? f.input : c.passes[i - 1].target.texture;
    const std::uint32_t w = i == 0 ? f.in_w : c.passes[i - 1].width, h = i == 0 ? f.in_h : c.passes[i - 1].height;
    const Format format = i == 0 ? f.in_format : c.passes[i - 1].format;
    const gpu::Resource mips = mipmapped(c, list, p, mip_views, source, w, h, format);
    mip_views += kMipLevelLimit;
    return mips;
}

// The views of pass `i`'s inputs from `base` on; its Source is the
// mipmapped copy when it has one.
void bind_inputs(Chain& c, const ChainFrame& f, std::uint32_t i, std::uint32_t base, gpu::Resource mips) {
    const Pass& p = c.passes[i];
    for (std::size_t k = 0; k < p.inputs.size(); ++k) {
        const Input& s = p.inputs[k];
        const bool is_source = (i == 0 && s.from == Input::From::original) ||
                               (i > 0 && s.from == Input::From::pass && s.index == i - 1);
        c.device->write_descriptor(c.srv, base + std::uint32_t(k), mips && is_source ? mips : texture_of(c, f, s));
    }
}

void put_value(const Chain& c, const ChainFrame& f, const Pass& p, const Value& v, std::vector<std::uint32_t>& data) {
    static const float mvp[16] = {2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    switch (v.what) {
        case Value::What::mvp: put(data, v.member, mvp, sizeof mvp); break;
        case Value::What::size: {
            const std::array<float, 4> s = size_of(c, f, v.size_of);
            put(data, v.member, s.data(), 16);
            break;
        }
        case Value::What::frame_count: {
            const std::uint32_t m = p.config.frame_count_mod;
            put_number(data, v.member, double(m ? f.number % m : f.number % (1ull << 32)));
            break;
        }
        case Value::What::frame_direction: put_number(data, v.member, 1); break;
        case Value::What::rotation: put_number(data, v.member, 0); break;
        case Value::What::total_subframes: put_number(data, v.member, f.subframes); break;
        case Value::What::current_subframe: put_number(data, v.member, f.subframe); break;
        case Value::What::frame_time: put_number(data, v.member, f.frame_ms); break;
        case Value::What::frames_per_second: put_number(data, v.member, f.fps); break;
        case Value::What::aspect: put_number(data, v.member, f.aspect); break;
        case Value::What::hdr_mode: put_number(data, v.member, f.colour_space); break;
        case Value::What::hdr_on: put_number(data, v.member, f.colour_space != 0 ? 1 : 0); break;
        case Value::What::hdr10: put_number(data, v.member, f.colour_space == 1 ? 1 : 0); break;
        case Value::What::off: put_number(data, v.member, 0); break;
        case Value::What::paper_white: put_number(data, v.member, f.paper_white); break;
        case Value::What::peak: put_number(data, v.member, c.output.peak_nits); break;
        case Value::What::parameter: {
            float value = 0;
            for (const ShaderParameter& q : c.parameters)
                if (q.name == v.parameter) value = q.initial;
            put(data, v.member, &value, 4);
            break;
        }
    }
}

// Records pass `p`'s draw with its two blocks into its own texture or
// straight into the output.
void record_pass(Chain& c, gpu::CommandList& list, const ChainFrame& f, Pass& p, std::uint32_t base,
                 const std::vector<std::uint32_t> (&data)[2]) {
    const Format target_format = p.direct ? Format(f.out.format) : p.format;
    if (!p.direct) list.barrier(p.target.texture, gpu::state::pixel_shader_resource, gpu::state::render_target);
    list.set_descriptor_heap(c.srv);
    list.set_root_signature(p.root);
    list.set_pipeline(pipeline_in(*c.device, p.pipelines, p.root, p.vs, p.ps, target_format, "preset pass"));
    list.set_constants(0, data[0].data(), p.block_words[0], 0);
    list.set_constants(1, data[1].data(), p.block_words[1], 0);
    if (!p.inputs.empty()) list.set_table(2, base);
    list.set_vertex_buffer(c.quad, 0, 6 * 24, 24);
    if (p.direct) list.set_render_target(f.out_heap, f.out_slot);
    else list.set_render_target(c.rtv, p.target.rtv);
    list.set_viewport({0, 0, float(p.width), float(p.height)});
    list.set_scissor({0, 0, std::int32_t(p.width), std::int32_t(p.height)});
    list.draw(6, 1, 0, 0);
    if (!p.direct) list.barrier(p.target.texture, gpu::state::render_target, gpu::state::pixel_shader_resource);
}

void draw_pass(Chain& c, gpu::CommandList& list, const ChainFrame& f, std::uint32_t i, std::uint32_t& mip_views) {
    Pass& p = c.passes[i];
    const std::uint32_t base = f.set_base + i * kTexturesPerPass;
    const gpu::Resource mips = source_mips(c, list, f, i, mip_views);
    bind_inputs(c, f, i, base, mips);
    std::vector<std::uint32_t> data[2] = {std::vector<std::uint32_t>(p.block_words[0], 0),
                                          std::vector<std::uint32_t>(p.block_words[1], 0)};
    for (int b = 0; b < 2; ++b)
        for (const Value& v : p.values[b]) put_value(c, f, p, v, data[b]);
    record_pass(c, list, f, p, base, data);
}

// A last pass with a texture of its own is scaled over the output.
void show_last(Chain& c, gpu::CommandList& list, const ChainFrame& f) {
    const Pass& last = c.passes.back();
    if (last.direct) return;
    blit(c, list, f.set_base + c.blit_slot, last.target.texture, f.out_heap, f.out_slot, f.out.width, f.out.height,
         Format(f.out.format));
}

}  // namespace

void draw_chain(Chain& c, gpu::CommandList& list, std::uint64_t frame_number, const RuntimeImage& in,
                const RuntimeImage& out, const FrameOptions* options) {
    ChainFrame f = frame_of(frame_number, in, out, options);
    // The frame's own paper white (the menu may change it), else the one
    // the chain was made with.
    if (!(f.paper_white > 0)) f.paper_white = c.output.paper_white_nits;
    f.new_frame = advance_frame(c, f);
    size_passes(c, f);
    const bool history_cleared = size_history(c, f);
    clear_marked(c, list);
    f.set_base = next_set(c);
    keep_original(c, list, f, history_cleared);
    upload_lookups(c, list);
    std::uint32_t mip_views = f.set_base + c.blit_slot + 2;
    for (std::uint32_t i = 0; i < std::uint32_t(c.passes.size()); ++i) draw_pass(c, list, f, i, mip_views);
    show_last(c, list, f);
}

ShaderParameter* chain_parameter(Chain& chain, const std::string& name) {
    for (ShaderParameter& q : chain.parameters)
        if (q.name == name) return &q;
    return nullptr;
}

}  // namespace qel::post::presets
