/*
 * Builds and records a chain of compute passes that share one buffer, tiles_: the tile entries
 * come first and the mask rows follow. The constructor compiles the shaders against the
 * measurement's root signature, then makes the pipelines, the buffer and its view; record() runs
 * scan, distance twice and mask, with a barrier between passes. state_ carries the buffer's state
 * from one record() to the next, so command lists have to execute in the order they were recorded.
 */
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

constexpr std::uint64_t kKeyStart = 0x6E0B57C2A91F3D48ull;

}  // namespace

// Fetched on the first call and kept, so the reference stays valid for later callers. If
// shader_text throws, the static stays unset and the next call tries again.
const std::string& sky_void_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/sky/sky_void.hlsl");
    return text;
}

// The mask stride rounds up: a width of 1920 gives (1920 + 127) / 128 = 15 entries a row, 1921
// gives 16. Zero sizes are raised to 1, so the mask part is never empty.
SkyVoid::SkyVoid(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap, std::uint32_t base,
                 std::uint32_t width, std::uint32_t height, bool multisampled)
    : device_(device),
      rt_(device.ray_tracing()),
      heap_(heap),
      base_(base),
      across_(sky_tiles_across(width)),
      down_(sky_tiles_down(height)),
      mask_stride_(std::max((width + 127) / 128, 1u)),
      height_(std::max(height, 1u)) {
    // Tested outside the try block, because release() destroys pipelines through rt_ and nothing
    // has been made yet.
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky void scan pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    try {
        const std::string& text = sky_void_text();
        const unsigned variant = multisampled ? 1u : 0u;
        const auto one = [&](const char* entry) {
            // Text, entry name and variant are chained into one hash, each result seeding the
            // next. An edited shader thus gets a new key and file name instead of matching an
            // older cached result.
            std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
            key = gpu::fnv1a64(gpu::fnv1a64(key, entry, std::char_traits<char>::length(entry)), &variant,
                               sizeof variant);
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
            gpu::CompileRequest r;
            r.source = text;
            r.source_name = "scene_sky_void";
            r.entry = entry;
            r.profile = "cs_5_0";
            r.bindings = gpu::binding_layout(sky_measure_root_signature());
            r.macros = sky_macros(multisampled, false);
            r.storage_buffers = true;
            return gpu::compile_cached(cache, std::string("sky_") + entry + "_" + std::to_string(variant) + "_" +
                                                  hex + ".cso",
                                       key, r);
        };
        // All three shaders compile before the first GPU object is made, so a compile error leaves
        // nothing to destroy.
        gpu::CompileResult scan = checked_step("sky", "sky void scan shader", [&] { return one("CSSkyVoidScan"); });
        gpu::CompileResult dist = checked_step("sky", "sky void dist shader", [&] { return one("CSSkyVoidDist"); });
        gpu::CompileResult mask = checked_step("sky", "sky void mask shader", [&] { return one("CSSkyVoidMask"); });
        root_ = checked_step("sky", "sky void root signature",
                        [&] { return device.create_root_signature(sky_measure_root_signature()); });
        scan_ = checked_step("sky", "sky void scan pipeline",
                        [&] { return rt_->create_compute_pipeline({root_, scan.code, "CSSkyVoidScan"}); });
        dist_ = checked_step("sky", "sky void dist pipeline",
                        [&] { return rt_->create_compute_pipeline({root_, dist.code, "CSSkyVoidDist"}); });
        mask_ = checked_step("sky", "sky void mask pipeline",
                        [&] { return rt_->create_compute_pipeline({root_, mask.code, "CSSkyVoidMask"}); });
        // With 30 by 17 tiles and a 1920 x 1080 target this is 510 + 15 * 1080 = 16710 entries;
        // the mask starts at entry 510.
        const std::uint32_t entries = across_ * down_ + mask_stride_ * height_;
        gpu::BufferDesc t{std::uint64_t(entries) * sizeof(F4), gpu::HeapType::gpu, gpu::state::common,
                          "sky void tiles"};
        t.unordered_access = true;
        tiles_ = checked_step("sky", "sky void tiles", [&] { return device.create_buffer(t); });
        rt_->write_structured_view(heap_, base_, tiles_, entries, sizeof(F4), true);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was made so
        // far is destroyed here.
        release();
        throw;
    }
}

SkyVoid::~SkyVoid() { release(); }

// Each handle is tested and then cleared, so this works on a half-built object and a second call
// does nothing.
void SkyVoid::release() {
    if (mask_) rt_->destroy(mask_), mask_ = {};
    if (dist_) rt_->destroy(dist_), dist_ = {};
    if (scan_) rt_->destroy(scan_), scan_ = {};
    if (tiles_) device_.destroy(tiles_), tiles_ = {};
    if (root_) device_.destroy(root_), root_ = {};
}

void SkyVoid::record(gpu::CommandList& list, gpu::Resource constants, gpu::Resource host_table,
                     std::uint32_t colour_slot, std::uint32_t depth_slot) {
    const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
    // Thrown before any barrier is recorded, so state_ still matches the buffer.
    if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
    if (state_ != gpu::state::unordered_access) list.barrier(tiles_, state_, gpu::state::unordered_access);
    state_ = gpu::state::unordered_access;
    list.set_descriptor_heap(heap_);
    c->set_compute_root_signature(root_);
    const auto bind = [&](gpu::ComputePipeline pipeline, std::uint32_t pass) {
        c->set_compute_pipeline(pipeline);
        c->set_compute_constant_buffer(sky_measure_root::constants, constants, 0);
        c->set_compute_table(sky_measure_root::colour, colour_slot);
        c->set_compute_table(sky_measure_root::depth, depth_slot);
        c->set_compute_shader_resource(sky_measure_root::host_table, host_table, 0);
        c->set_compute_table(sky_measure_root::table, base_);
        c->set_compute_constants(sky_measure_root::reset, &pass, 1, 0);
    };
    bind(scan_, 0);
    c->dispatch(across_, down_, 1);
    c->uav_barrier();
    bind(dist_, 0);
    // Groups are rounded up to cover 8 tiles each way: 30 tiles across give 37 / 8 = 4 groups.
    c->dispatch((across_ + 7) / 8, (down_ + 7) / 8, 1);
    c->uav_barrier();
    bind(dist_, 1);
    c->dispatch((across_ + 7) / 8, (down_ + 7) / 8, 1);
    c->uav_barrier();
    bind(mask_, 0);
    // Each entry counts as four columns of 32 pixels: a stride of 15 gives 60 columns, hence 8
    // groups across.
    c->dispatch((mask_stride_ * 4 + 7) / 8, (height_ + 7) / 8, 1);
    const gpu::ResourceStates readable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    // Leaving the unordered state also waits for the mask's writes, so no separate UAV barrier
    // comes first.
    list.barrier(tiles_, state_, readable);
    state_ = readable;
    ++recorded_;
}

}  // namespace qel::atmosphere
