// RtLighting: construction of its GPU objects, targets, the frame contexts
// and the frame's bookkeeping around the passes.
#include "runtime/rt/passes/rt_lighting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "runtime/rt/passes/heap_tables.h"

namespace qel::rt {

namespace {

using gpu::Format;

}  // namespace

// Builds the root signature that every pipeline made by compute() and composite() shares. A
// parameter's position in the list is the root index that the passes bind by, so adding or moving
// one shifts all those after it. Indices 0 and 1 are constants, 2 to 6 are the root views t0 to
// t4, and the tables follow.
gpu::RootSignatureDesc rt_root_signature_desc() {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all}, {K::constants, 1, 12, gpu::Visibility::all},
                    {K::shader_resource, 0, 1, gpu::Visibility::all}, {K::shader_resource, 1, 1, gpu::Visibility::all},
                    {K::shader_resource, 2, 1, gpu::Visibility::all}, {K::shader_resource, 3, 1, gpu::Visibility::all},
                    {K::shader_resource, 4, 1, gpu::Visibility::all}};
    d.parameters[2].structure = true;  // t0: the scene's top-level structure
    // 7-12: the heap's views; 13-15: the buffers at the lighting's fixed
    // slots (u31, u32, u36, u37 and u39 of space 7 are slots base + 31 on),
    // empty where path tracing or ReSTIR is off, which the passes that
    // read them then do not run.
    add_heap_tables(d);
    // Each pair is a first register and a count, so {31, 2} covers u31 and u32. One table per pair
    // lets the registers between them, such as u33 to u35, stay out of these tables.
    for (const auto& [reg, count] : {std::pair{31u, 2u}, std::pair{36u, 2u}, std::pair{39u, 1u}}) {
        gpu::RootParameter buffers{K::table, reg, count, gpu::Visibility::all};
        buffers.space = 7;
        buffers.unordered = true;
        buffers.views = gpu::RootParameter::Views::buffers;
        d.parameters.push_back(buffers);
    }
    gpu::StaticSampler wrap;
    wrap.reg = 0;
    wrap.filter = gpu::Filter::linear;
    wrap.address = gpu::AddressMode::wrap;
    wrap.visibility = gpu::Visibility::all;
    wrap.max_anisotropy = 16;
    // Copying wrap keeps filter, visibility and anisotropy equal in both samplers. Only the
    // register and the addressing differ, and the third axis still wraps.
    gpu::StaticSampler clamp = wrap;
    clamp.reg = 1;
    clamp.address = gpu::AddressMode::clamp;
    clamp.address_w = gpu::AddressMode::wrap;
    d.samplers = {wrap, clamp};
    return d;
}

namespace {

// Describes a buffer that the CPU writes and the GPU reads. Direct3D 12 requires resources on an
// upload heap to be created in the generic read state and to stay in it.
gpu::BufferDesc upload(std::uint64_t size, const char* name = "rt upload") {
    gpu::BufferDesc d;
    d.size = size;
    d.heap = gpu::HeapType::upload;
    d.initial = gpu::state::generic_read;
    d.name = name;
    return d;
}

}  // namespace

// The table of lighting targets. Index i is also a heap position: the writable view goes to base +
// i and the readable one to base + 41 + i, so entries can't be reordered, and a 32nd would collide
// with the radiance cache's view at base + 31. The second value tells whether the constructor
// makes the texture or ensure_targets does so on demand.
const std::array<RtTarget, 31>& rt_targets() {
    using W = RtTarget::When;
    static const std::array<RtTarget, 31> t = {{
        {Format::r16g16_float, W::always},          {Format::r16g16b16a16_float, W::indirect},
        {Format::r32_uint, W::always},              {Format::r32_uint, W::always},
        {Format::r16g16b16a16_float, W::indirect},  {Format::r16g16b16a16_float, W::indirect},
        {Format::r32_uint, W::always},              {Format::r32_uint, W::always},
        {Format::r32_uint, W::always},              {Format::r32_uint, W::always},
        {Format::r11g11b10_float, W::indirect},     {Format::r11g11b10_float, W::indirect},
        {Format::r16g16b16a16_float, W::reconstruction}, {Format::r8g8b8a8_unorm, W::reconstruction},
        {Format::r16g16b16a16_float, W::never},     {Format::r16g16b16a16_float, W::never},
        {Format::r16g16b16a16_float, W::always},    {Format::r11g11b10_float, W::indirect},
        {Format::r16g16b16a16_float, W::always},    {Format::r16g16b16a16_float, W::always},
        {Format::r16g16b16a16_float, W::always},    {Format::r11g11b10_float, W::always},
        {Format::r11g11b10_float, W::indirect},     {Format::r11g11b10_float, W::indirect},
        {Format::r16g16b16a16_float, W::always},    {Format::r16g16b16a16_float, W::reflections},
        {Format::r16g16b16a16_float, W::reflections}, {Format::r16g16b16a16_float, W::reflections},
        {Format::r16g16b16a16_float, W::reflections}, {Format::r16g16b16a16_float, W::reflections},
        {Format::r8g8b8a8_unorm, W::coloured_shadows},
    }};
    return t;
}

// Builds what the passes need whatever the settings, and leaves optional targets and the relight
// and glossy pipelines for later. The order matters: the root signature comes before the
// pipelines, and ReSTIR before its timer marks. The initialiser of options_ reads env_, so env_
// must be declared before it in the class, since members are initialised in declaration order.
RtLighting::RtLighting(const Setup& s)
    : device_(*s.device), heap_(s.heap), base_(s.base), width_(s.width), height_(s.height),
      vertex_buffer_(s.vertex_buffer), index_buffer_(s.index_buffer), path_tracing_allowed_(s.path_tracing_allowed),
      shaders_(s.shaders), env_(s.env ? s.env : option_words_lookup()), options_(RtOptions::read(env_)),
      now_ms_(s.now_ms), print_(s.print) {
    // The default clock is a steady one, so a change of the system time can't make a measured span
    // negative.
    if (!now_ms_)
        now_ms_ = [] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!print_) print_ = [](const std::string& text) { std::cout << text << std::flush; };
    restir_overrides_ = RestirOverrides::read(env_);
    restir_mode_ = restir_overrides_.mode;

    // 1-2. The ray-tracing side of the device and the shared root signature.
    rt_ = device_.ray_tracing();
    if (rt_ == nullptr) throw std::runtime_error("ID3D12Device5 failed (the device offers no ray tracing)");
    // A device that computes but traces no rays (lavapipe) has a compute
    // side all the same.
    if (!rt_->features().acceleration_structures || !rt_->features().ray_queries)
        throw std::runtime_error("ID3D12Device5 failed (the device offers compute but no ray queries)");
    // compute() and composite() both put root_ into their descriptions, so it has to exist before
    // the first pipeline.
    root_ = Ref<gpu::RootSignature>(device_, created("rt root signature",
                                                     [&] { return device_.create_root_signature(rt_root_signature_desc()); }));
    // 3. The compute passes of both routes.
    trace_ = compute("kCSTrace");
    trace_split_ = compute("kCSTraceSplit");
    trace_refl_ = compute("kCSTraceRefl");
    trace_gi_ = compute("kCSTraceGi");
    trace_gi_pt_ = compute("kCSTraceGiPt");
    temporal_ = compute("kCSTemporal");
    atrous_ = compute("kCSAtrous");
    atrous1_ = compute("kCSAtrous1");
    atrous2_ = compute("kCSAtrous2");
    // 4. Path tracing: the light grid, the radiance cache and ReSTIR.
    if (path_tracing_allowed_) {
        // These objects exist only where path tracing is allowed; elsewhere the members stay null,
        // and code that uses them must be on the path-tracing route.
        light_grid_ = compute("kCSLightGrid");
        cache_update_ = compute("kCSCacheUpdate");
        cache_clear_ = compute("kCSCacheClear");
        gpu::BufferDesc cache;
        cache.size = 16777216;
        cache.name = "rt radiance cache";
        cache.unordered_access = true;
        cache.initial = gpu::state::unordered_access;
        radiance_cache_ = committed_buffer(cache);
        // The copy takes over unordered access and the initial state; only size and name change.
        gpu::BufferDesc grid = cache;
        grid.size = 496656;
        grid.name = "rt light grid";
        light_grid_buffer_ = committed_buffer(grid);
        // The count of a raw view is in 32-bit words, not bytes: 16777216 / 4 = 4194304 here and
        // 496656 / 4 = 124164 for the grid. Change a buffer's size and its count together.
        rt_->write_raw_view(heap_, base_ + 31, radiance_cache_.get(), 4194304, true);
        rt_->write_raw_view(heap_, base_ + 32, light_grid_buffer_.get(), 124164, true);
        // restir_ stays null when its mode is 0 or path tracing is not allowed, so later uses test
        // it first. Its views start at base + 33, right after the two buffers. The lambda holds
        // this, which ties restir_ to this object's address.
        if (restir_mode_ != 0)
            restir_ = std::make_unique<RtRestir>(
                device_, heap_, base_ + 33, width_, height_,
                [this](const char* blob) { return compute(blob, "restir compute pipeline"); },
                restir_overrides_.group_off);
    }
    // 5. The composites.
    composite_ = composite("kPSComposite", "rt composite pipeline");
    composite_fast_ = composite("kPSCompositeFast", "rt composite fast pipeline");
    composite_char_ = composite("kPSCompositeChar", "rt character composite pipeline");
    composite_char_fast_ = composite("kPSCompositeCharFast", "rt character composite fast pipeline");
    // 6. The targets made at once; the others are null until needed.
    for (std::uint32_t i = 0; i < 31; ++i) {
        if (rt_targets()[i].when == RtTarget::When::always) make_target(i);
        else null_target(i);
    }
    // 7-8. The frame contexts: constants, point lights, and the
    // acceleration structures' buffers.
    for (Ctx& c : ctx_) {
        c.constants = committed_buffer(upload(4096));
        c.point_lights = committed_buffer(upload(6144));
        c.constant_bytes = created("Map", [&] { return device_.map(c.constants.get()); });
        c.point_light_bytes = created("Map", [&] { return device_.map(c.point_lights.get()); });
        // Zeroed so that entries no fill has written yet read as zero and not as leftover memory.
        std::memset(c.point_light_bytes, 0, 6144);
    }
    accel_ = std::make_unique<AccelStructures>(device_, *rt_, vertex_buffer_, index_buffer_);
    // 9. Timestamps.
    queries_ = Ref<gpu::QueryHeap>(device_, created("rt query heap", [&] { return device_.create_timestamp_heap(kTimestamps); }));
    // Each context has its own readback buffer, while the query heap is shared. A timestamp takes
    // 8 bytes, and a readback resource has to be a copy destination.
    for (Ctx& c : ctx_) {
        gpu::BufferDesc rb;
        rb.size = 8 * kTimestamps;
        rb.heap = gpu::HeapType::readback;
        rb.initial = gpu::state::copy_dest;
        rb.name = "rt query buffer";
        c.readback = committed_buffer(rb);
    }
    // 10. ReSTIR's timer marks.
    if (restir_)
        restir_->set_mark([this](const char* name) {
            if (recording_ != nullptr) mark(*recording_, name);
        });
}

// Prints the collected profile at the end of the object's life. A run too short to pass the
// warm-up has no counted frames, gives an empty text and prints nothing.
RtLighting::~RtLighting() {
    if (options_.profile) {
        const std::string text = profile_text();
        if (!text.empty()) print_(text);
    }
}

Ref<gpu::Resource> RtLighting::committed_buffer(const gpu::BufferDesc& desc) {
    return Ref<gpu::Resource>(device_, created(desc.name, [&] { return device_.create_buffer(desc); }));
}

// The blob name serves both to look up the shader and to name the pipeline, while `failure` is the
// text handed to created().
Ref<gpu::ComputePipeline> RtLighting::compute(const char* blob, const char* failure) {
    return Ref<gpu::ComputePipeline>(device_, created(failure, [&] {
                                         gpu::ComputePipelineDesc d;
                                         d.root = root_.get();
                                         d.cs = shaders_(blob);
                                         d.name = blob;
                                         return rt_->create_compute_pipeline(d);
                                     }));
}

Ref<gpu::Pipeline> RtLighting::composite(const char* ps_blob, const std::string& name) {
    return Ref<gpu::Pipeline>(device_, created(name, [&] {
                                  gpu::PipelineDesc d;
                                  d.root = root_.get();
                                  d.vs = shaders_("kVSComposite");
                                  d.ps = shaders_(ps_blob);
                                  d.target = Format::r8g8b8a8_unorm;
                                  d.samples = 1;
                                  d.cull = gpu::CullMode::none;
                                  // Dual-source: add the light, scale the picture by the second output.
                                  d.blend = {true, gpu::BlendFactor::one, gpu::BlendFactor::src1_color,
                                             gpu::BlendOp::add, gpu::BlendFactor::zero, gpu::BlendFactor::one,
                                             gpu::BlendOp::add};
                                  // Alpha is written too, but its blend factors of zero and one
                                  // keep the value already in the picture.
                                  d.write_mask = gpu::write_mask::all;
                                  d.name = name;
                                  return device_.create_pipeline(d);
                              }));
}

// Creates target i at the lighting's size and puts its two views over the null ones. The recorded
// state must match the state the texture is created in, because later barriers start from it.
void RtLighting::make_target(std::uint32_t i) {
    gpu::TextureDesc t;
    t.width = width_;
    t.height = height_;
    t.format = rt_targets()[i].format;
    t.initial = gpu::state::unordered_access;
    t.name = "rt target";
    t.unordered_access = true;
    targets_[i] = Ref<gpu::Resource>(device_, created(t.name, [&] { return device_.create_texture(t); }));
    target_states_[i] = gpu::state::unordered_access;
    rt_->write_uav(heap_, base_ + i, targets_[i].get());
    device_.write_descriptor(heap_, base_ + 41 + i, targets_[i].get());
}

// Fills both slots of a target that has no texture. A null view still needs a format, so the
// table's is used, and the recorded state is already the one make_target would set.
void RtLighting::null_target(std::uint32_t i) {
    rt_->write_null_view(heap_, base_ + i, rt_targets()[i].format, true);
    rt_->write_null_view(heap_, base_ + 41 + i, rt_targets()[i].format, false);
    target_states_[i] = gpu::state::unordered_access;
}

// Makes the targets that this frame's Params need and that don't exist yet, and returns whether it
// made any. It never frees one, so switching an effect off and on again costs nothing. With
// gi_level 0 and pt_level 2 on a setup that does not allow path tracing, `indirect` is false and
// those targets stay null.
bool RtLighting::ensure_targets(const Params& p) {
    using W = RtTarget::When;
    const bool indirect = p.gi_level > 0 || (p.pt_level > 0 && path_tracing_allowed_);
    bool made = false;
    for (std::uint32_t i = 0; i < 31; ++i) {
        // An existing target is left alone, which keeps both its contents and its views.
        if (targets_[i]) continue;
        bool wanted = false;
        switch (rt_targets()[i].when) {
        case W::always: wanted = true; break;
        case W::indirect: wanted = indirect; break;
        case W::reconstruction: wanted = p.ray_reconstruction; break;
        case W::never: wanted = false; break;
        case W::reflections: wanted = p.reflections > 0; break;
        case W::coloured_shadows:
            wanted = accel_->has_translucent() && p.translucent_shadows > 0 && p.rgb_translucent_shadows;
            break;
        }
        if (!wanted) continue;
        make_target(i);
        made = true;
    }
    // A new texture has no past frame in it, so temporal reuse must start afresh; fill_frame sets
    // the flag again.
    if (made) fill_.history_valid = false;
    return made;
}

// Switches the relight variants on or off. Their pipelines are compiled at the first switch-on and
// then kept, so a run that never relights doesn't pay for them. ReSTIR is told before the early
// return, as it has to learn of switching off as well.
void RtLighting::use_relight(bool on) {
    relight_active_ = on;
    if (restir_) restir_->use_relight(on);
    if (!on || relight_made_) return;
    relight_made_ = true;
    trace_rl_ = compute("kCSTraceRl");
    trace_split_rl_ = compute("kCSTraceSplitRl");
    trace_refl_rl_ = compute("kCSTraceReflRl");
    trace_gi_rl_ = compute("kCSTraceGiRl");
    trace_gi_pt_rl_ = compute("kCSTraceGiPtRl");
    if (path_tracing_allowed_) cache_update_rl_ = compute("kCSCacheUpdateRl");
    composite_rl_ = composite("kPSCompositeRl", "rt composite pipeline (relight)");
    composite_rl_fast_ = composite("kPSCompositeRlFast", "rt composite fast pipeline (relight)");
    composite_char_rl_ = composite("kPSCompositeCharRl", "rt character composite pipeline (relight)");
    composite_char_rl_fast_ = composite("kPSCompositeCharRlFast", "rt character composite fast pipeline (relight)");
}

// Compiles the reflection pipelines at first use. The relight variant has its own test because
// relighting may start long after refl_made_ was set.
void RtLighting::use_refl(bool relight) {
    if (!refl_made_) {
        refl_made_ = true;
        trace_glossy_ = compute("kCSTraceGlossy");
        temporal_refl_ = compute("kCSTemporalRefl");
        atrous_refl_ = compute("kCSAtrousRefl");
    }
    if (relight && !trace_glossy_rl_) trace_glossy_rl_ = compute("kCSTraceGlossyRl");
}

RestirConfig RtLighting::restir_config(int pt_level, float scale) const {
    return qel::rt::restir_config(restir_mode_, pt_level, scale, height_, fill_.shadow_lights, restir_overrides_);
}

// Gives the relight pipeline while relighting is on and the plain one otherwise. It also falls
// back to the plain one where no variant was made, as with the cache update when path tracing is
// not allowed.
gpu::ComputePipeline RtLighting::pick(const Ref<gpu::ComputePipeline>& plain,
                                      const Ref<gpu::ComputePipeline>& mood) const {
    return relight_active_ && mood ? mood.get() : plain.get();
}

// Acceleration structures.

void RtLighting::begin_frame(std::uint32_t frame_index, std::uint64_t timestamp_frequency) {
    const int c = int(frame_index & 1);
    // Taken before accel_->begin_frame and before the flag is cleared below, so it tells of the
    // context's previous use, two frames back when the index rises by one.
    const bool ran = accel_->executed_in(c) && executed_ctx_[c];
    accel_->begin_frame(frame_index);
    read_timings(c, ran, timestamp_frequency);
    executed_ctx_[c] = false;
    // The marks map names to timestamp indices and are needed by read_timings, so they are reset
    // only after it.
    ctx_[c].marks.reset();
    // host_frame_ still holds the times gathered since the last call. The first 30 calls are left
    // out as warm-up; read_timings has already counted this one.
    if (options_.profile && frames_seen_ > 30 && !host_frame_.empty()) {
        for (const auto& [name, ms] : host_frame_) {
            std::vector<double>& series = host_series_[name];
            // Pads with zeros for frames in which this name did not occur, so all series stay
            // aligned: a name first seen after 5 counted frames gets five zeros and then its
            // value.
            series.resize(host_frames_, 0.0);
            series.push_back(ms);
        }
        ++host_frames_;
    }
    host_frame_.clear();
}

bool RtLighting::add_mesh(const void* key, std::uint32_t vertex_base, std::uint32_t vertex_count,
                          const std::vector<MeshBatch>& batches) {
    HostTimer timer(*this, "host_blas");
    return accel_->add_mesh(key, vertex_base, vertex_count, batches);
}

void RtLighting::add_instance(const void* key, const float transform[12], const GeoRecord* records,
                              std::uint32_t count, std::uint8_t mask, bool check_translucent) {
    HostTimer timer(*this, "host_instances");
    accel_->add_instance(key, transform, records, count, mask, check_translucent);
}

void RtLighting::forget_mesh(const void* key) { accel_->forget_mesh(key); }
void RtLighting::forget_all_meshes() { accel_->forget_all_meshes(); }
void RtLighting::collect() { accel_->collect(); }

// Timing.

void RtLighting::host_ms(const char* name, double ms) {
    if (options_.profile) host_frame_[name] += ms;
}

// Times the enclosing scope: the destructor adds the span to the frame's sum. Without profiling
// the clock is not read at all.
RtLighting::HostTimer::HostTimer(RtLighting& rt, const char* name) : rt_(rt), name_(name) {
    if (rt_.options_.profile) start_ = rt_.now_ms_();
}

RtLighting::HostTimer::~HostTimer() {
    if (rt_.options_.profile) rt_.host_ms(name_, rt_.now_ms_() - start_);
}

// Writes the timestamp even without profiling, because read_timings needs the fixed indices 0 to 5
// to steer the path-tracing scale. Only the name is kept for the profile alone.
void RtLighting::timestamp(gpu::CommandList& list, std::uint32_t index, const char* name) {
    Ctx& c = ctx_[accel_->current()];
    list.write_timestamp(queries_.get(), index);
    if (options_.profile) c.marks.fixed(name, index);
}

// For extra named marks, which only the profile uses. When take() refuses an index, no timestamp
// is written.
void RtLighting::mark(gpu::CommandList& list, const char* name) {
    Ctx& c = ctx_[accel_->current()];
    std::uint32_t index = 0;
    if (!options_.profile || !c.marks.take(name, index)) return;
    list.write_timestamp(queries_.get(), index);
}

// Turns the timestamps of a finished frame into phase times, profile series and the next
// path-tracing scale. If the context did not run or the frequency is 0, all three keep their
// values, though the call still counts towards the warm-up.
void RtLighting::read_timings(int ci, bool executed, std::uint64_t frequency) {
    ++frames_seen_;
    if (!executed || frequency == 0) return;
    Ctx& c = ctx_[ci];
    const auto* ticks = static_cast<const std::uint64_t*>(device_.map(c.readback.get()));
    auto ms = [&](std::uint32_t later, std::uint32_t earlier) {
        // The signed cast turns a reversed pair of ticks into a small negative time instead of a
        // huge one. For example, 250,000 ticks at 25,000,000 per second are 10 ms.
        return double(std::int64_t(ticks[later] - ticks[earlier])) * 1000.0 / double(frequency);
    };
    // Phase k lies between timestamps k and k + 1, so five phases need six timestamps.
    for (std::uint32_t k = 0; k < 5; ++k) phase_ms_[k] = ms(k + 1, k);
    if (options_.profile && frames_seen_ > 30) {
        for (const auto& [name, value] : c.marks.sums(ticks, frequency)) {
            std::vector<double>& series = gpu_series_[name];
            series.resize(gpu_frames_, 0.0);
            series.push_back(value);
        }
        ++gpu_frames_;
    }
    if (pt_adaptive_ && pt_level_ > 0) {
        static constexpr double kBudget[3] = {2.5, 4.0, 6.0};
        // The budget in ms grows with the window's pixels within limits, and levels above 3 use
        // the third entry. With 1,843,200 pixels, level 2 and a target scale of 1 it is 0.5 * 4.0
        // = 2.0 ms, so the scale falls above 2.16 ms, rises below 1.5 ms and holds in between.
        const double budget = std::clamp(fill_.window_pixels / 3686400.0, 0.35, 2.5) *
                              kBudget[std::min(pt_level_, 3) - 1] * options_.pt_target_scale;
        const double cost = phase_ms_[1] + phase_ms_[2] + phase_ms_[3];
        // The scale drops three times as fast as it recovers, and the gap between the thresholds
        // keeps it from swinging each frame. It stays within 0.35 and 1; going from 1 down to 0.35
        // takes 11 steps.
        if (cost > 1.08 * budget) fill_.pt_scale = std::max(0.35f, fill_.pt_scale - 0.06f);
        else if (cost < 0.75 * budget) fill_.pt_scale = std::min(1.0f, fill_.pt_scale + 0.02f);
    } else {
        fill_.pt_scale = 1.0f;
    }
}

// Formats the host and GPU series as one line each, with names in the map's sorted order. A
// section without counted frames is skipped, which also guarantees that the median below has an
// element to pick.
std::string RtLighting::profile_text() const {
    std::string out;
    auto section = [&](const char* heading, std::uint32_t frames, const std::map<std::string, std::vector<double>>& all) {
        if (frames == 0) return;
        char line[160];
        std::snprintf(line, sizeof line, "%s: %u frames (median per frame, ms):", heading, frames);
        out += line;
        double sum = 0;
        for (const auto& [name, values] : all) {
            // A copy, because nth_element reorders its input and the stored series must keep their
            // frame order. Padding to `frames` counts the frames since a name's last occurrence as
            // zero.
            std::vector<double> v = values;
            v.resize(frames, 0.0);
            std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
            // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. A
            // name absent from more than half of the frames shows 0.
            const double median = v[v.size() / 2];
            sum += median;
            std::snprintf(line, sizeof line, " %s %.4f;", name.c_str(), median);
            out += line;
        }
        std::snprintf(line, sizeof line, " sum of medians %.4f\n", sum);
        out += line;
    };
    section("rt host profile", host_frames_, host_series_);
    section("rt profile", gpu_frames_, gpu_series_);
    return out;
}

}  // namespace qel::rt
