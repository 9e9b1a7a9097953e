/*
 * Renders the sky's clouds at half resolution with two compute passes. The march writes a colour
 * and a distance texture; the resolve reads them with the previous history and writes the other
 * history, after which the two histories swap roles. The constructor builds the shaders,
 * pipelines, textures and a fixed block of descriptors, and record relies on that block's layout.
 * Resource states are tracked on the CPU, so command lists have to execute in the order they were
 * recorded.
 */
#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

constexpr std::uint64_t kKeyStart = 0x3D94A1E07C5B2F86ull;

// Both flags together let compute and pixel shaders read a texture without another barrier between
// them.
constexpr gpu::ResourceStates kReadable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

}  // namespace

gpu::RootSignatureDesc sky_cloud_march_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // Positions in this list are the root parameter indices record binds by, so a reordering must
    // be carried into sky_cloud_root.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 2, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all}};
    gpu::RootParameter out{Kind::table, 1, 2, gpu::Visibility::all};
    // Turns the range into unordered access views, here u1 and u2: the march's colour and
    // distance.
    out.unordered = true;
    d.parameters.push_back(out);
    return d;
}

gpu::RootSignatureDesc sky_cloud_resolve_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The last table covers t3 to t6 in one run: march colour, march distance, old history colour,
    // old history shade.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 2, 1, gpu::Visibility::all},
                    {Kind::table, 3, 4, gpu::Visibility::all}};
    gpu::RootParameter out{Kind::table, 1, 2, gpu::Visibility::all};
    out.unordered = true;
    d.parameters.push_back(out);
    return d;
}

const std::string& sky_cloud_pass_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/sky/sky_clouds.hlsl");
    return text;
}

SkyClouds::SkyClouds(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap,
                     std::uint32_t base, std::uint32_t width, std::uint32_t height, bool multisampled, bool panorama)
    : device_(device),
      rt_(device.ray_tracing()),
      heap_(heap),
      base_(base),
      half_w_(std::max((width + 1) / 2, 1u)),
      half_h_(std::max((height + 1) / 2, 1u)) {
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky cloud march pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    try {
        const std::string& text = sky_cloud_pass_text();
        // One bit per switch, with 4 always set to go with the constant true passed to sky_macros.
        // Plain gives 4, multisampled with panorama gives 13.
        const unsigned variant = (multisampled ? 1u : 0u) | (panorama ? 8u : 0u) | 4u;
        const auto one = [&](const char* entry, const gpu::RootSignatureDesc& root) {
            std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
            // The variant is part of the key because the macros change the compiled code while the
            // source text stays the same.
            key = gpu::fnv1a64(gpu::fnv1a64(key, entry, std::char_traits<char>::length(entry)), &variant,
                               sizeof variant);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "scene_sky_clouds";
            r.entry = entry;
            r.profile = "cs_5_0";
            r.bindings = gpu::binding_layout(root);
            r.macros = sky_macros(multisampled, panorama, true);
            r.storage_buffers = true;
            return gpu::compile_cached(cache, std::string("sky_") + entry + "_" + std::to_string(variant) + "_" +
                                                  hex + ".cso",
                                       key, r);
        };
        gpu::CompileResult march =
            checked_step("sky", "sky cloud march shader",
                [&] { return one("CSCloudMarch", sky_cloud_march_root_signature()); });
        gpu::CompileResult resolve = checked_step("sky",
            "sky cloud resolve shader", [&] { return one("CSCloudResolve", sky_cloud_resolve_root_signature()); });
        march_root_ = checked_step("sky", "sky cloud march root signature",
                              [&] { return device.create_root_signature(sky_cloud_march_root_signature()); });
        resolve_root_ = checked_step("sky", "sky cloud resolve root signature",
                                [&] { return device.create_root_signature(sky_cloud_resolve_root_signature()); });
        march_ = checked_step("sky", "sky cloud march pipeline",
                         [&] { return rt_->create_compute_pipeline({march_root_, march.code, "CSCloudMarch"}); });
        resolve_ = checked_step("sky", "sky cloud resolve pipeline",
                           [&] { return rt_->create_compute_pipeline({resolve_root_, resolve.code, "CSCloudResolve"}); });
        const auto texture = [&](const char* name, gpu::Format format) {
            gpu::TextureDesc t{half_w_, half_h_, format, false, gpu::state::common, name};
            t.unordered_access = true;
            return checked_step("sky", name, [&] { return device.create_texture(t); });
        };
        march_a_ = texture("sky cloud march", gpu::Format::r16g16b16a16_float);
        march_b_ = texture("sky cloud distance", gpu::Format::r16g16_float);
        // Two histories are needed because the resolve reads one while it writes the other.
        for (std::size_t k = 0; k < 2; ++k) {
            hist_a_[k] = texture("sky cloud history", gpu::Format::r16g16b16a16_float);
            hist_b_[k] = texture("sky cloud history shade", gpu::Format::r16g16_float);
        }
        // The views: this frame's march written and read, and for each
        // history the resolve's inputs and outputs and what the aerial
        // shaders read.
        const auto srv = [&](std::uint32_t slot, gpu::Resource t) { device.write_descriptor(heap_, base_ + slot, t); };
        const auto uav = [&](std::uint32_t slot, gpu::Resource t) { rt_->write_uav(heap_, base_ + slot, t); };
        // The block takes 18 consecutive slots from base_. A table is bound by its first slot
        // alone, so the order within each group must follow the registers of the root signatures.
        uav(0, march_a_), uav(1, march_b_);
        // Slots 2 to 7 serve frames that read history 0 and write history 1.
        srv(2, march_a_), srv(3, march_b_), srv(4, hist_a_[0]), srv(5, hist_b_[0]);
        uav(6, hist_a_[1]), uav(7, hist_b_[1]);
        // Slots 8 to 13 are the same set with the histories exchanged. The march views are
        // repeated because a table needs its descriptors side by side.
        srv(8, march_a_), srv(9, march_b_), srv(10, hist_a_[1]), srv(11, hist_b_[1]);
        uav(12, hist_a_[0]), uav(13, hist_b_[0]);
        // Colour and shade of history k start at slot 14 + 2k.
        srv(14, hist_a_[0]), srv(15, hist_b_[0]), srv(16, hist_a_[1]), srv(17, hist_b_[1]);
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was made so far has to be
        // freed here.
        release();
        throw;
    }
}

SkyClouds::~SkyClouds() { release(); }

// Works on a partly built object too, since each handle is tested before it is destroyed and
// cleared afterwards. Pipelines go before the root signatures they were created with.
void SkyClouds::release() {
    if (resolve_) rt_->destroy(resolve_), resolve_ = {};
    if (march_) rt_->destroy(march_), march_ = {};
    for (gpu::Resource* t : {&march_a_, &march_b_, &hist_a_[0], &hist_a_[1], &hist_b_[0], &hist_b_[1]})
        if (*t) device_.destroy(*t), *t = {};
    if (resolve_root_) device_.destroy(resolve_root_), resolve_root_ = {};
    if (march_root_) device_.destroy(march_root_), march_root_ = {};
}

void SkyClouds::to(gpu::CommandList& list, int texture, gpu::ResourceStates after) {
    // This order has to agree with the indices record passes and with states_.
    const gpu::Resource all[6] = {march_a_, march_b_, hist_a_[0], hist_a_[1], hist_b_[0], hist_b_[1]};
    gpu::ResourceStates& s = states_[std::size_t(texture)];
    // A texture already in the wanted state gets no barrier.
    if (s != after) list.barrier(all[texture], s, after);
    s = after;
}

// Without march no compute work is recorded and the latest history is kept as the result; only its
// transition to readable may be added.
void SkyClouds::record(gpu::CommandList& list, gpu::Resource constants, std::uint64_t cloud_offset,
                       gpu::Resource table, std::uint32_t depth_slot, bool march) {
    // Indices into states_: march colour 0, distance 1, history colour 2 + k, history shade 4 + k.
    const int h = history_;
    if (march) {
        const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
        // Thrown before any barrier is recorded, so the tracked states and history_ are unchanged.
        if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
        to(list, 0, gpu::state::unordered_access);
        to(list, 1, gpu::state::unordered_access);
        list.set_descriptor_heap(heap_);
        // One group for each started block of 8 texels: a width of 541 gives 68 groups, as 67
        // would reach only 536.
        const std::uint32_t groups_x = (half_w_ + 7) / 8, groups_y = (half_h_ + 7) / 8;
        c->set_compute_root_signature(march_root_);
        c->set_compute_pipeline(march_);
        c->set_compute_constant_buffer(sky_cloud_root::constants, constants, 0);
        c->set_compute_constant_buffer(sky_cloud_root::cloud, constants, cloud_offset);
        // depth_slot counts from the start of the heap, unlike the slots of this object, which are
        // offset by base_.
        c->set_compute_table(sky_cloud_root::depth, depth_slot);
        c->set_compute_shader_resource(sky_cloud_root::table, table, 0);
        c->set_compute_table(sky_cloud_root::out, base_);
        c->dispatch(groups_x, groups_y, 1);
        // The march's writes must be finished and readable before the resolve samples them.
        to(list, 0, kReadable);
        to(list, 1, kReadable);
        to(list, 2 + h, kReadable);
        to(list, 4 + h, kReadable);
        // The history not read this time becomes the output: with h = 0 these are textures 3 and
        // 5.
        to(list, 2 + (1 - h), gpu::state::unordered_access);
        to(list, 4 + (1 - h), gpu::state::unordered_access);
        c->set_compute_root_signature(resolve_root_);
        c->set_compute_pipeline(resolve_);
        // Changing the root signature drops the earlier bindings, so the constant buffers are
        // bound again.
        c->set_compute_constant_buffer(sky_cloud_root::constants, constants, 0);
        c->set_compute_constant_buffer(sky_cloud_root::cloud, constants, cloud_offset);
        // h = 0 takes inputs from slot 2 and outputs from slot 6; h = 1 takes 8 and 12.
        c->set_compute_table(sky_cloud_root::inputs, base_ + (h == 0 ? 2u : 8u));
        c->set_compute_table(sky_cloud_root::resolved, base_ + (h == 0 ? 6u : 12u));
        c->dispatch(groups_x, groups_y, 1);
        // From here history_ names the texture pair just written, which the next march reads as
        // its past.
        history_ = 1 - h;
        ++marched_;
    }
    // Comes after the swap, so it is the newest history that ends up readable.
    to(list, 2 + history_, kReadable);
    to(list, 4 + history_, kReadable);
}

}  // namespace qel::atmosphere
