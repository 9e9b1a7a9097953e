/*
 * Draws full-target pictures with one root signature, keeps the textures they are drawn into, and
 * frees replaced GPU objects late. Each draw writes three texture descriptors into a ring, packs
 * the settings into 48 constants and picks a pipeline by target format and variant. Pipelines are
 * created on first use and kept until the destructor. Replaced textures and chains wait in lists:
 * collect_retired ages them by a serial, puts a fence value on them and frees them once the fence
 * has reached it, while wait_idle blocks and frees them at once. The root signature description
 * feeds both the shader compiler and the device, so the two agree.
 */
#include "runtime/gpu/device/presentation/picture_placement.h"
#include "runtime/gpu/post/native_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::post {
namespace {

// Draw n uses triple n % 64, so a triple is overwritten 64 draws later; the ring itself does not
// check whether the GPU has finished with it.
constexpr std::uint32_t kRingTriples = 64;
constexpr std::uint32_t kRtvSlots = 8;
constexpr std::uint32_t kSrvSlots = kRingTriples * 3;
// Counted in calls of collect_retired, not in presented frames: process and present each add one.
constexpr std::uint64_t kRetireAge = 16;
constexpr std::uint32_t kConstantsParameter = 0;
constexpr std::uint32_t kTableParameter = 1;

gpu::RootSignatureDesc root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The order here fixes the parameter numbers: constants are kConstantsParameter and the table
    // is kTableParameter. The constants take 48 of the 64 DWORDs Direct3D 12 allows a root
    // signature, and the table takes one more.
    d.parameters = {{Kind::constants, 0, 48, gpu::Visibility::pixel}, {Kind::table, 0, 3, gpu::Visibility::pixel}};
    d.samplers = {{0, gpu::Filter::point, gpu::AddressMode::clamp, gpu::Visibility::pixel},
                  {1, gpu::Filter::linear, gpu::AddressMode::clamp, gpu::Visibility::pixel}};
    return d;
}

// Runs one device call and rethrows its failure with the step's name. DeviceLost passes through
// unchanged, so a caller can still tell it from other errors by type.
template <class F>
auto step(const char* name, F&& f) {
    try {
        return f();
    } catch (const gpu::DeviceLost&) {
        throw;
    } catch (const std::exception& e) {
        throw_step(name, e);
    }
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// Samples needed along one axis when shrinking: 1920 to 640 gives ceil(2.9999) = 3. The small
// subtraction keeps a ratio such as 3.00005 from costing a fourth tap. Enlarging gives 1, and a
// zero destination ends at the limit of 16.
std::uint32_t taps(float source, float dest) {
    const float t = std::ceil(source / std::max(dest, 1e-6f) - 0.0001f);
    return static_cast<std::uint32_t>(clampf(t, 1.0f, 16.0f));
}

}  // namespace

void throw_step(const char* step_name, const std::exception& cause) {
    // A longer message is cut at 159 characters; snprintf still terminates it.
    char text[160];
    std::snprintf(text, sizeof text, "post_chain: %s failed (%s)", step_name, cause.what());
    throw std::runtime_error(text);
}

std::string_view native_shader() {
    // Loaded on the first call and kept for the life of the program, so the returned view stays
    // valid.
    static const std::string text = gpu::shader_text("runtime/gpu/post/post.hlsl");
    return text;
}

// Each hash seeds the next, so a change to the shader text, entry or profile gives another key and
// with it another cache file name.
std::uint64_t native_shader_key(std::string_view source, const std::string& entry, const std::string& profile) {
    std::uint64_t h = gpu::fnv1a64(gpu::kShaderKeySeed, source.data(), source.size());
    h = gpu::fnv1a64(h, entry.data(), entry.size());
    return gpu::fnv1a64(h, profile.data(), profile.size());
}

std::string native_shader_file(const std::string& entry, std::uint64_t key) {
    // The fixed parts take 26 characters, which leaves room for an entry name of up to 69.
    char text[96];
    std::snprintf(text, sizeof text, "post_%s_%016llx.cso", entry.c_str(), static_cast<unsigned long long>(key));
    return text;
}

std::filesystem::path native_shader_folder(const std::string& data_root) {
    return gpu::data_cache_folder(data_root, "post");
}

std::array<float, 4> picture_rect(const Settings& s, std::uint32_t width, std::uint32_t height) {
    return gpu::place_picture({s.display_aspect, s.content_height, s.integer_scale, s.fit_mode == 1}, width, height);
}

NativeConstants native_constants(const DrawArgs& a, const Settings& s) {
    NativeConstants c{};
    const float w = float(a.source_width), h = float(a.source_height);
    std::copy(a.dst.begin(), a.dst.end(), c.dst_rect);
    c.src_size[0] = w;
    c.src_size[1] = h;
    c.src_size[2] = w > 0 ? 1.0f / w : 0.0f;
    c.src_size[3] = h > 0 ? 1.0f / h : 0.0f;
    // A gamma of 2.0 is sent as 0.5; the floor limits the exponent to 20 and avoids a division by
    // zero.
    c.adj[0] = 1.0f / std::max(s.gamma, 0.05f);
    c.adj[1] = s.saturation;
    c.adj[2] = s.brightness;
    c.adj[3] = s.contrast;
    c.hdr[0] = s.paper_white_nits;
    c.hdr[1] = std::max(s.peak_nits, 1.0f);
    c.hdr[2] = s.decode_gamma;
    c.mode[0] = a.filter;
    c.mode[1] = a.picture_encode;
    c.mode[2] = taps(w, a.dst[2] - a.dst[0]);
    c.mode[3] = taps(h, a.dst[3] - a.dst[1]);
    // Draws without adjust leave the geometry at zero, so the copy made by PostChain::process is
    // not bent. Sharpening is also left out for a picture that is already encoded.
    if (a.adjust) {
        const float k = clampf(s.curvature, 0.0f, 1.0f);
        c.geom[0] = 0.12f * k;
        c.geom[1] = 0.16f * k;
        c.geom[2] = clampf(s.corner_radius, 0.0f, 0.25f);
        c.geom[3] = a.picture_encode != 0 ? clampf(s.sharpen, 0.0f, 1.0f) : 0.0f;
    }
    c.beam[0] = a.beam_position;
    c.beam[1] = a.beam_span;
    c.beam[2] = clampf(s.beam_gain, 0.05f, 1.0f);
    c.beam[3] = clampf(s.beam_gamma, 1.0f, 4.0f);
    c.mode2[0] = a.background_encode;
    c.mode2[1] = a.adjust && s.bezel ? 1 : 0;
    c.uvs[0] = a.uv_x;
    c.uvs[1] = a.uv_y;
    c.uvs[2] = 1.0f;
    c.uvs[3] = 1.0f;
    if (s.colour_assist_on) {
        // The matrix is stored row by row: row 2, column 1 is element 7. The spare fourth value of
        // the first row tells the shader that the matrix is set.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) c.assist[r][k] = s.colour_assist_matrix[std::size_t(r * 3 + k)];
        c.assist[0][3] = 1.0f;
    }
    return c;
}

NativePipeline::NativePipeline(gpu::Device& device, const gpu::ShaderCache& cache) : device_(device) {
    try {
        rtv_heap_ = step("CreateDescriptorHeap(rtv)",
                         [&] { return device_.create_descriptor_heap(gpu::DescriptorKind::render_target, kRtvSlots); });
        srv_heap_ = step("CreateDescriptorHeap(srv)", [&] {
            return device_.create_descriptor_heap(gpu::DescriptorKind::shader_resource, kSrvSlots);
        });
        const std::uint32_t slots[4] = {0, 1, 2, 3};
        // Texture i gets render-target slot i, in the order of the Slot enum.
        for (std::size_t i = 0; i < textures_.size(); ++i) textures_[i].rtv_slot = slots[i];
        compile(cache, "vs", "vs_5_0", vs_);
        compile(cache, "ps", "ps_5_0", ps_);
        compile(cache, "ps_beam", "ps_5_0", ps_beam_);
        root_ = step("CreateRootSignature", [&] { return device_.create_root_signature(root_signature()); });
        fence_ = step("CreateFence", [&] { return device_.create_fence(0); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handles made so far are
        // freed here. The fence is created last, so no later step can fail and leave it behind.
        if (root_) device_.destroy(root_);
        if (srv_heap_) device_.destroy(srv_heap_);
        if (rtv_heap_) device_.destroy(rtv_heap_);
        throw;
    }
}

NativePipeline::~NativePipeline() {
    try {
        wait_idle();
    } catch (const std::exception&) {
        // A lost device: nothing more runs, so everything may go.
    }
    for (auto& t : textures_)
        if (t.resource) device_.destroy(t.resource);
    for (auto& [key, p] : pipelines_) device_.destroy(p);
    device_.destroy(fence_);
    device_.destroy(root_);
    device_.destroy(srv_heap_);
    device_.destroy(rtv_heap_);
}

void NativePipeline::compile(const gpu::ShaderCache& cache, const char* entry, const char* profile,
                             gpu::ShaderCode& out) {
    gpu::CompileRequest request;
    request.source = native_shader();
    request.source_name = "post_native";
    request.entry = entry;
    request.profile = profile;
    request.bindings = gpu::binding_layout(root_signature());
    const std::uint64_t key = native_shader_key(request.source, request.entry, request.profile);
    try {
        gpu::CompileResult r = gpu::compile_cached(cache, native_shader_file(request.entry, key), key, request);
        if (!r.from_cache) ++counters_.shaders_compiled;
        out = std::move(r.code);
    } catch (const gpu::ShaderCompileError& e) {
        throw std::runtime_error("post_chain: native shader: " + (e.compiler_text().empty() ? request.entry
                                                                                             : e.compiler_text()));
    }
}

gpu::Pipeline NativePipeline::pso_for(gpu::Format format, bool beam) {
    // The variant sits in bit 16 above the format: format value f gives f for the picture and
    // 65536 + f for the beam. Format values must stay below 65536.
    const std::uint32_t key = (std::uint32_t(beam ? 1 : 0) << 16) | static_cast<std::uint32_t>(format);
    if (auto it = pipelines_.find(key); it != pipelines_.end()) return it->second;
    gpu::PipelineDesc d;
    d.root = root_;
    d.vs = vs_;
    d.ps = beam ? ps_beam_ : ps_;
    d.target = format;
    d.name = beam ? "post beam" : "post picture";
    const gpu::Pipeline p = step("CreateGraphicsPipelineState", [&] { return device_.create_pipeline(d); });
    ++counters_.pipelines_created;
    pipelines_[key] = p;
    return p;
}

void NativePipeline::ensure(PostTexture& t, std::uint32_t width, std::uint32_t height, gpu::Format format) {
    if (t.resource && t.width == width && t.height == height && t.format == format) return;
    if (t.resource) retired_.push_back({t.resource, frame_serial_, 0});
    // Cleared before the creation, which may throw; otherwise the next call would retire the same
    // resource twice.
    t.resource = {};
    gpu::TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.render_target = true;
    d.initial = gpu::state::pixel_shader_resource;
    d.name = "post texture";
    t.resource = step("CreateCommittedResource(post texture)", [&] { return device_.create_texture(d); });
    ++counters_.textures_created;
    t.width = width;
    t.height = height;
    t.format = format;
    t.state = gpu::state::pixel_shader_resource;
    device_.write_descriptor(rtv_heap_, t.rtv_slot, t.resource);
}

void NativePipeline::transition(gpu::CommandList& list, PostTexture& t, gpu::ResourceStates state) {
    if (t.state == state) return;
    list.barrier(t.resource, t.state, state);
    t.state = state;
}

void NativePipeline::draw(gpu::CommandList& list, const DrawArgs& a, const Settings& s, gpu::DescriptorHeap target_heap,
                          std::uint32_t target_slot, gpu::Format format, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t base = std::uint32_t(ring_ % kRingTriples) * 3;
    ++ring_;
    device_.write_descriptor(srv_heap_, base, a.t0);
    // An absent second or third texture is replaced by the first, so the table never holds a stale
    // descriptor from an earlier use of this triple.
    device_.write_descriptor(srv_heap_, base + 1, a.t1 && !(a.t1 == a.t0) ? a.t1 : a.t0);
    device_.write_descriptor(srv_heap_, base + 2, a.t2 && !(a.t2 == a.t0) ? a.t2 : a.t0);
    const NativeConstants c = native_constants(a, s);
    const gpu::Pipeline pso = pso_for(format, a.beam);
    // Every binding is set again for each draw, because a preset chain may have recorded its own
    // state into the same list.
    list.set_descriptor_heap(srv_heap_);
    list.set_root_signature(root_);
    list.set_pipeline(pso);
    list.set_constants(kConstantsParameter, &c, 48, 0);
    list.set_table(kTableParameter, base);
    list.set_viewport({0, 0, float(width), float(height)});
    list.set_scissor({0, 0, std::int32_t(width), std::int32_t(height)});
    list.set_render_target(target_heap, target_slot);
    list.draw(3, 1, 0, 0);
}

std::uint64_t NativePipeline::next_signal() {
    // Counting up first makes 1 the first value, which leaves 0 free to mean "not signalled yet"
    // in the retired lists.
    ++fence_signalled_;
    device_.signal(fence_, fence_signalled_);
    return fence_signalled_;
}

void NativePipeline::retire_chain(libra_chain_t chain, const RuntimeTable& table) {
    if (chain) retired_chains_.push_back({chain, table, frame_serial_, 0});
}

void NativePipeline::collect_retired() {
    ++frame_serial_;
    // Read before new signals are issued, so an entry signalled in this call is freed in a later
    // one at the earliest.
    const std::uint64_t done = device_.completed_value(fence_);
    // Something retired at serial 5 gets its fence value at serial 21; the delay gives lists
    // recorded before the replacement time to be submitted ahead of the signal.
    for (Retired& r : retired_)
        if (r.fence_value == 0 && frame_serial_ - r.serial >= kRetireAge) r.fence_value = next_signal();
    std::erase_if(retired_, [&](const Retired& r) {
        if (r.fence_value == 0 || r.fence_value > done) return false;
        device_.destroy(r.resource);
        return true;
    });
    for (RetiredChain& r : retired_chains_) {
        if (r.fence_value == 0 && frame_serial_ - r.serial >= kRetireAge) r.fence_value = next_signal();
        if (r.fence_value != 0 && r.fence_value <= done && r.chain) {
            if (libra_error_t e = r.table.chain_free(&r.chain)) r.table.error_free(&e);
            // Cleared even when the free reported an error, so the entry is dropped below and not
            // freed again.
            r.chain = nullptr;
        }
    }
    std::erase_if(retired_chains_, [](const RetiredChain& r) { return r.chain == nullptr; });
}

void NativePipeline::wait_idle() {
    // The new value covers work submitted up to now. Entries are freed whatever their age, so a
    // list still being recorded must not refer to them.
    const std::uint64_t v = step("Signal", [&] { return next_signal(); });
    if (device_.completed_value(fence_) < v) device_.wait(fence_, v, std::numeric_limits<std::uint32_t>::max());
    for (Retired& r : retired_) device_.destroy(r.resource);
    retired_.clear();
    for (RetiredChain& r : retired_chains_) {
        if (!r.chain) continue;
        if (libra_error_t e = r.table.chain_free(&r.chain)) r.table.error_free(&e);
    }
    retired_chains_.clear();
}

}  // namespace qel::post
