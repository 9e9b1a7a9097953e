/*
 * Runs the far-art measurement as a single compute dispatch and carries its table and two
 * timestamps to the CPU. A slot goes through record, end_frame and, once the GPU has finished that
 * frame, read_back; recorded_ and pending_ hand it from step to step, and the step that consumes a
 * flag clears it. Both slots update the same GPU table, so table_state_ follows its state across
 * frames, while the read-back areas and timestamp pairs are separate per slot. scene_changed bumps
 * a serial that makes results of the former scene fail in read_back.
 */
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"

namespace qel::atmosphere {

namespace {

// Seed of the shader cache key. Changing it changes the key and with it the file name, so cached
// files made under the old seed are no longer matched.
constexpr std::uint64_t kKeyStart = 0x2C7A91D04E6B35F1ull;

}  // namespace

// record binds by the indices in sky_measure_root, so the order of the parameters here must stay
// in step with those constants.
gpu::RootSignatureDesc sky_measure_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all}};
    // Shares register number 0 with the colour table without a clash, because HLSL numbers
    // unordered views (u0) apart from read views (t0).
    gpu::RootParameter table{Kind::table, 0, 1, gpu::Visibility::all};
    table.views = gpu::RootParameter::Views::buffers;
    table.unordered = true;
    d.parameters.push_back(table);
    d.parameters.push_back({Kind::constants, 1, 1, gpu::Visibility::all});
    return d;
}

const std::string& sky_measure_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/sky/sky_measure.hlsl");
    return text;
}

SkyMeasure::SkyMeasure(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap,
                       std::uint32_t base, bool multisampled)
    : device_(device), rt_(device.ray_tracing()), heap_(heap), base_(base) {
    // Tested before anything is created, so this throw has nothing to clean up; the later steps
    // and release() rely on rt_ being non-null.
    if (rt_ == nullptr)
        throw std::runtime_error("sky: sky measure pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    // A constructor that throws never reaches its destructor, so the catch block has to release
    // whatever was already made.
    try {
        const std::string& text = sky_measure_text();
        const unsigned variant = multisampled ? 1u : 0u;
        std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
        // The variant only changes the macros, not the text, so it must be hashed as well or both
        // variants would share a key.
        key = gpu::fnv1a64(key, &variant, sizeof variant);
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "scene_sky_measure";
        r.entry = "CSSkyMeasure";
        r.profile = "cs_5_0";
        r.bindings = gpu::binding_layout(sky_measure_root_signature());
        r.macros = sky_macros(multisampled, false);
        r.storage_buffers = true;
        gpu::CompileResult code = checked_step("sky", "sky measure shader", [&] {
            return gpu::compile_cached(cache, std::string("sky_CSSkyMeasure_") + std::to_string(variant) + "_" + hex +
                                                  ".cso",
                                       key, r);
        });
        root_ = checked_step("sky", "sky measure root signature",
                        [&] { return device.create_root_signature(sky_measure_root_signature()); });
        pipeline_ = checked_step("sky", "sky measure pipeline",
                            [&] { return rt_->create_compute_pipeline({root_, code.code, "CSSkyMeasure"}); });
        gpu::BufferDesc t{kTableBytes, gpu::HeapType::gpu, gpu::state::common, "sky table"};
        t.unordered_access = true;
        table_ = checked_step("sky", "sky table", [&] { return device.create_buffer(t); });
        readback_ = checked_step("sky", "sky readback", [&] {
            return device.create_buffer({kSlots * kSlotBytes, gpu::HeapType::readback, gpu::state::copy_dest,
                                         "sky readback"});
        });
        queries_ = checked_step("sky", "sky timestamps", [&] { return device.create_timestamp_heap(2 * kSlots); });
        // The view spans 19 elements of 16 bytes, the 304 bytes of kTableBytes; a change to the
        // number of entries must reach both places.
        rt_->write_structured_view(heap_, base_, table_, 19, 16, true);
    } catch (...) {
        release();
        throw;
    }
}

SkyMeasure::~SkyMeasure() { release(); }

// Works on a half-built object, since empty handles are skipped, and can run twice, since a
// destroyed handle is reset at once.
void SkyMeasure::release() {
    if (pipeline_) rt_->destroy(pipeline_), pipeline_ = {};
    if (queries_) device_.destroy(queries_), queries_ = {};
    if (readback_) device_.destroy(readback_), readback_ = {};
    if (table_) device_.destroy(table_), table_ = {};
    if (root_) device_.destroy(root_), root_ = {};
}

void SkyMeasure::record(gpu::CommandList& list, std::uint32_t slot, gpu::Resource constants,
                        gpu::Resource host_table, std::uint32_t colour_slot, std::uint32_t depth_slot) {
    if (slot >= kSlots) return;
    const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
    if (c == nullptr) throw std::logic_error("sky: the command list records no compute work");
    // Slot s owns queries 2s and 2s + 1, so slot 1 uses 2 and 3 and leaves the pair of slot 0
    // alone.
    list.write_timestamp(queries_, 2 * slot);
    // Only the first measurement finds the table in the common state. Later ones find it already
    // unordered, where no transition orders the work, so a UAV barrier makes this dispatch see the
    // previous one's writes.
    if (table_state_ != gpu::state::unordered_access) {
        list.barrier(table_, table_state_, gpu::state::unordered_access);
        table_state_ = gpu::state::unordered_access;
    } else {
        c->uav_barrier();
    }
    list.set_descriptor_heap(heap_);
    c->set_compute_root_signature(root_);
    c->set_compute_pipeline(pipeline_);
    c->set_compute_constant_buffer(sky_measure_root::constants, constants, 0);
    c->set_compute_table(sky_measure_root::colour, colour_slot);
    c->set_compute_table(sky_measure_root::depth, depth_slot);
    c->set_compute_shader_resource(sky_measure_root::host_table, host_table, 0);
    c->set_compute_table(sky_measure_root::table, base_);
    // The constant is 1 for the first measurement and for the first after scene_changed(). The
    // flag drops as soon as the dispatch is recorded, so the following one blends again.
    const std::uint32_t reset = reset_ ? 1u : 0u;
    c->set_compute_constants(sky_measure_root::reset, &reset, 1, 0);
    c->dispatch(1, 1, 1);
    c->uav_barrier();
    reset_ = false;
    list.write_timestamp(queries_, 2 * slot + 1);
    recorded_[slot] = true;
    ++measured_;
}

void SkyMeasure::end_frame(gpu::CommandList& list, std::uint32_t slot) {
    if (slot >= kSlots || !recorded_[slot]) return;
    recorded_[slot] = false;
    list.barrier(table_, table_state_, gpu::state::copy_source);
    // A slot's area is 320 bytes: 304 of table, then 16 for two 64-bit timestamps. Slot 1
    // therefore has its table at 320 and its timestamps at 624, ending at the buffer's 640 bytes.
    list.copy_buffer(readback_, slot * kSlotBytes, table_, 0, kTableBytes);
    list.barrier(table_, gpu::state::copy_source, gpu::state::unordered_access);
    table_state_ = gpu::state::unordered_access;
    list.resolve_timestamps(queries_, 2 * slot, 2, readback_, slot * kSlotBytes + kTableBytes);
    pending_[slot] = true;
    slot_serial_[slot] = serial_;
}

// Hands out a result at most once, as pending_ is cleared even when the serial turns out to be
// old. On false the caller's table is left as it was and ms is 0.
bool SkyMeasure::read_back(std::uint32_t slot, std::array<F4, 19>& table, double& ms) {
    ms = 0;
    if (slot >= kSlots || !pending_[slot]) return false;
    pending_[slot] = false;
    if (slot_serial_[slot] != serial_) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(device_.map(readback_)) + slot * kSlotBytes;
    std::memcpy(table.data(), bytes, kTableBytes);
    std::uint64_t t[2];
    std::memcpy(t, bytes + kTableBytes, sizeof t);
    const std::uint64_t hz = device_.info().timestamp_frequency;
    // With 10,000,000 ticks per second, a difference of 25,000 ticks gives 2.5 ms. The comparison
    // keeps the unsigned subtraction from wrapping; when it fails, or the frequency is 0, ms stays
    // 0 but the table still counts as read.
    if (hz != 0 && t[1] > t[0]) ms = double(t[1] - t[0]) * 1000.0 / double(hz);
    return true;
}

void SkyMeasure::scene_changed() {
    reset_ = true;
    // Invalidates the copies waiting in both slots at once, without touching their pending flags.
    ++serial_;
}

}  // namespace qel::atmosphere
