// A small traced world on the Vulkan device (Mesa 25's lavapipe here) for
// the traced passes' tests and benchmarks: a wall at view depth 10 filling
// the frame (64 x 48 for the tests), an opaque and a translucent occluder in front of it, built into
// the project's acceleration structures; the wall's depth and normal
// targets in the heap; the passes' pipelines, each compiled once per test
// process; and a CPU twin of the rays the passes trace over the same
// rectangles.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/rt/accel.h"
#include "runtime/rt/device_support.h"
#include "runtime/rt/passes/heap_tables.h"
#include "runtime/rt/passes/rt_frame.h"
#include "runtime/rt/passes/rt_lighting.h"
#include "runtime/rt/passes/rt_shaders.h"
#include "runtime/rt/passes/volume/rt_volume.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::rt::test {

// An axis-aligned rectangle in a plane of constant view depth.
struct Rect {
    float x0, x1, y0, y1, z;
    std::array<float, 4> colour;  // the record's c0
    bool translucent;
};

// The fixture's rectangles: the wall, the opaque occluder, the translucent one.
inline const std::vector<Rect>& world_rects() {
    static const std::vector<Rect> rects = {
        {-40, 40, -40, 40, 10, {0.2f, 0.2f, 0.2f, 1}, false},
        {-7.5f, -2.5f, -5, 5, 6, {0.8f, 0.1f, 0.1f, 1}, false},
        {2.5f, 7.5f, -5, 5, 6, {0.1f, 0.1f, 0.9f, 1}, true},
    };
    return rects;
}

using V3 = std::array<double, 3>;
inline V3 normalized(V3 v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// The nearest rectangle a ray from `o` along `d` meets within (tmin, tmax),
// skipping translucent ones when `opaque_only`; its index and distance.
// `margin` receives how close the ray passed to an edge of any rectangle it
// crossed the plane of (in world units), so a fixture can make sure no ray
// grazes an edge where float rounding could decide it.
inline std::optional<std::pair<std::size_t, double>> cpu_hit(V3 o, V3 d, double tmin, double tmax, bool opaque_only,
                                                             double* margin = nullptr) {
    std::optional<std::pair<std::size_t, double>> best;
    for (std::size_t i = 0; i < world_rects().size(); ++i) {
        const Rect& r = world_rects()[i];
        if (opaque_only && r.translucent) continue;
        if (std::abs(d[2]) < 1e-12) continue;
        const double t = (r.z - o[2]) / d[2];
        if (t <= tmin || t >= tmax) continue;
        const double x = o[0] + d[0] * t, y = o[1] + d[1] * t;
        if (margin != nullptr)
            *margin = std::min({*margin, std::abs(x - r.x0), std::abs(x - r.x1), std::abs(y - r.y0),
                                std::abs(y - r.y1)});
        if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) continue;
        if (!best || t < best->second) best = std::pair{i, t};
    }
    return best;
}

// The passes' random numbers (the same hash, in the same 32-bit steps).
inline std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
inline float rand01(std::uint32_t& s) {
    s = hash(s);
    return float(s >> 8) * (1.0f / 16777216.0f);
}
// The first random state of pixel (x, y) for a pass's `salt` (the frame's
// screen w is 0 in the fixture's constants).
inline std::uint32_t seed_of(std::uint32_t x, std::uint32_t y, std::uint32_t salt, std::uint32_t frame = 0) {
    return hash(x * 1973u + y * 9277u + frame * 26699u + salt);
}
inline V3 cosine_dir(V3 n, std::uint32_t& s) {
    const float a = rand01(s) * 2 * 3.14159265f, r = std::sqrt(rand01(s));
    const V3 t = normalized(std::abs(n[1]) < 0.9 ? V3{-n[2], 0, n[0]} : V3{0, n[2], -n[1]});
    const V3 b{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
    const double z = std::sqrt(std::max(0.0, 1.0 - double(r) * r));
    V3 d;
    for (int i = 0; i < 3; ++i) d[i] = t[i] * (r * std::cos(a)) + b[i] * (r * std::sin(a)) + n[i] * z;
    return normalized(d);
}
inline V3 add(V3 a, V3 b, double s) { return {a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s}; }
inline double dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 reflect(V3 i, V3 n) { return add(i, n, -2 * dot(i, n)); }
inline double luma(V3 c) { return c[0] * 0.299 + c[1] * 0.587 + c[2] * 0.114; }

// The mood the tests run the passes' mood variants under (rl0 w set), and
// the curve those variants give a colour under it.
inline void set_mood(RtFrame& f) {
    f.rl0 = {1.4f, 0.8f, 0.03f, 1};
    f.rl1 = {0.9f, 0, 0, 0};
}
inline V3 mood_curve(V3 c, const RtFrame& f) {
    for (double& v : c)
        v = std::max<double>(f.rl0[2], std::pow(std::max(v, 0.0), double(f.rl0[1])) * f.rl0[0]) * f.rl1[0];
    return c;
}

class TracedWorld {
public:
    static constexpr std::uint32_t kWidth = 64, kHeight = 48;
    static constexpr float kWallDepth = 10;
    // Heap slots.
    static constexpr std::uint32_t kDepthSlot = 0, kNormalSlot = 1, kOutSlot = 8, kOuts = 6;
    static constexpr std::uint32_t kBase = 16;  // the lighting's fixed buffer slots are kBase + 31 on
    static constexpr std::uint32_t kHeapSlots = kBase + 96;

    // A world of w x h pixels; null (with the reason) without a device
    // that traces rays.
    static std::unique_ptr<TracedWorld> make(std::uint32_t w, std::uint32_t h, std::string* why) {
        std::unique_ptr<TracedWorld> world(new TracedWorld(w, h));
        if (!world->build(why)) world.reset();
        return world;
    }
    // The tests' one world of the process (64 x 48), made once.
    static TracedWorld* get(std::string* why) {
        static std::string reason;
        static std::unique_ptr<TracedWorld> world = make(kWidth, kHeight, &reason);
        *why = reason;
        return world.get();
    }

    gpu::Device& device() { return *device_; }
    gpu::DescriptorHeap heap() const { return heap_; }
    gpu::RootSignature root() const { return root_; }
    gpu::Resource out(std::uint32_t i) const { return outs_[i]; }
    // The world as the volume's and the fog's passes trace it.
    VolumeScene scene() const { return {accel_->tlas(), accel_->records(), vertices_, indices_}; }

    // The pipeline of `blob` over the lighting's root, made once; `code`
    // stands in for the blob's own code (a pass of another library).
    gpu::ComputePipeline pipeline(const std::string& blob, gpu::RootSignature root = {},
                                  const std::optional<gpu::ShaderCode>& code = std::nullopt) {
        const auto found = pipelines_.find(blob);
        if (found != pipelines_.end()) return found->second;
        const gpu::ComputePipeline p = rt_->create_compute_pipeline(
            {root ? root : root_, code ? *code : compile_rt_shader(blob, gpu::ShaderCache{std::nullopt}), blob});
        pipelines_[blob] = p;
        return p;
    }

    // Frame constants of the fixture's camera (a game screen 64 units wide
    // and 384 high seeing 20 x 20 units of the wall) with every output slot
    // pointing at the first output and nothing traced but what the test
    // turns on.
    static constexpr std::array<float, 4> kViewp = {32, 192, 32, 192}, kScreen = {64, 384, 1, 0};
    RtFrame frame() const {
        RtFrame f{};
        f.viewp = kViewp;
        f.screen = kScreen;
        f.rtsize = {float(w_), float(h_), 1.0f / float(w_), 1.0f / float(h_)};
        f.window = {0, 0, float(w_), float(h_)};
        f.light_dir = {0, 0, -1, 0};
        f.radii = {1, 1, 1, 0.001f};
        f.up_dir = {0, 1, 0, 1};
        f.strength = {1, 1, 1, 1};
        f.emit = {1, 0, 0, 0};
        f.srv0 = {kDepthSlot, kNormalSlot, 0, 0};
        for (U4* u : {&f.u0, &f.u3, &f.u4, &f.u5, &f.u8}) *u = {kOutSlot, kOutSlot + 1, 0, 0};
        f.u5 = {kOutSlot + 1, 0, 0, 0};
        f.pt3 = {0, 1, 0, 0};
        return f;
    }

    // Runs `blob` over the whole frame with constants `f` (and 12 pass
    // words `pass`), after setting the outputs to -1; returns every
    // output's texels (four floats each). Without `read` it only runs the
    // pass and waits for it.
    std::vector<std::vector<float>> run(const std::string& blob, const RtFrame& f, const std::array<std::uint32_t, 12>& pass = {},
                                        bool read = true) {
        return run_in_turn({{blob, pass}}, f, read);
    }

    // One pass of a list run in turn: its blob, its 12 pass words and its
    // thread groups (none: groups of 8 x 8 threads over the whole frame).
    struct Step {
        std::string blob;
        std::array<std::uint32_t, 12> pass{};
        std::array<std::uint32_t, 3> groups{};
    };
    // Runs `steps` one after another in one list over the whole frame with
    // constants `f`, each ordered after the one before by a barrier, as
    // run() runs one.
    std::vector<std::vector<float>> run_in_turn(const std::vector<Step>& steps, const RtFrame& f, bool read = true) {
        const std::uint32_t gx = (w_ + 7) / 8, gy = (h_ + 7) / 8;
        std::memcpy(device_->map(constants_), &f, sizeof f);
        auto list = device_->create_command_list();
        list->set_descriptor_heap(heap_);
        if (read) clear_outputs(*list);
        const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(*list);
        c->set_compute_root_signature(root_);
        c->set_compute_constant_buffer(0, constants_, 0);
        c->set_compute_shader_resource(2, accel_->tlas(), 0);
        c->set_compute_shader_resource(3, accel_->records(), 0);
        c->set_compute_shader_resource(4, vertices_, 0);
        c->set_compute_shader_resource(5, indices_, 0);
        c->set_compute_shader_resource(6, lights_, 0);
        for (std::uint32_t i = 0; i < 6; ++i) c->set_compute_table(7 + i, 0);
        c->set_compute_table(13, kBase + 31);
        c->set_compute_table(14, kBase + 36);
        c->set_compute_table(15, kBase + 39);
        for (const Step& step : steps) {
            c->set_compute_pipeline(pipeline(step.blob));
            c->set_compute_constants(1, step.pass.data(), 12, 0);
            if (step.groups[0] != 0) c->dispatch(step.groups[0], step.groups[1], step.groups[2]);
            else c->dispatch(gx, gy, 1);
            c->uav_barrier();
        }
        if (read) return read_outputs(std::move(list));
        submit(std::move(list));
        return {};
    }

    // A pass over a root of the scene's buffers (the water's or the
    // volume's: b0, t0..t3, the heap's views) with `bytes` of constants;
    // `bind_more` binds what such a root has beyond them.
    std::vector<std::vector<float>> run_scene_root(const std::string& blob, gpu::RootSignature root,
                                                   const void* constants, std::size_t bytes, std::uint32_t gx,
                                                   std::uint32_t gy, std::uint32_t gz = 1,
                                                   const std::function<void(gpu::RayTracingList&)>& bind_more = {}) {
        std::memcpy(device_->map(constants_), constants, bytes);
        auto list = device_->create_command_list();
        list->set_descriptor_heap(heap_);
        clear_outputs(*list);
        const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(*list);
        c->set_compute_root_signature(root);
        c->set_compute_pipeline(pipeline(blob, root));
        c->set_compute_constant_buffer(0, constants_, 0);
        c->set_compute_shader_resource(1, accel_->tlas(), 0);
        c->set_compute_shader_resource(2, accel_->records(), 0);
        c->set_compute_shader_resource(3, vertices_, 0);
        c->set_compute_shader_resource(4, indices_, 0);
        for (std::uint32_t i = 0; i < 6; ++i) c->set_compute_table(5 + i, 0);
        if (bind_more) bind_more(*c);
        c->dispatch(gx, gy, gz);
        c->uav_barrier();
        return read_outputs(std::move(list));
    }

    // Fills the depth target at `slot` (kDepthSlot or kDepthSlot + 2 ...)
    // with the stored (reversed) depth of `view_z` per pixel.
    void set_depth(std::uint32_t slot, const std::vector<float>& view_z) {
        std::vector<float> stored(view_z.size());
        for (std::size_t i = 0; i < view_z.size(); ++i) stored[i] = 1.0f / view_z[i];
        upload_texture(slot == kDepthSlot ? depth_ : depth2_, stored.data(), 4);
    }
    static constexpr std::uint32_t kSecondDepthSlot = 2;

    // The view-space point of pixel (x, y) of the tests' 64 x 48 world at
    // depth z, as the passes make it.
    static V3 view_point(std::uint32_t x, std::uint32_t y, float z) {
        const float ndc_x = (float(x) + 0.5f) * (1.0f / kWidth) * 2 - 1;
        const float ndc_y = (float(y) + 0.5f) * (1.0f / kHeight) * -2 + 1;
        return {double(ndc_x * z), double(ndc_y * z), double(z)};
    }
    static V3 wall_point(std::uint32_t x, std::uint32_t y) { return view_point(x, y, kWallDepth); }
    // The wall's normal as the passes decode it.
    static V3 wall_normal() { return {0, 0, -1}; }

    void set_lights(const std::vector<PtLight>& lights) {
        std::memcpy(device_->map(lights_), lights.data(), lights.size() * sizeof(PtLight));
    }

    // A texture of the world's size in `format` at heap slot `slot` (slots
    // kOwnSlot on are the tests' own), filled with `texels`: a view for
    // reading, or for unordered access when `unordered`. Putting a slot
    // again refills its texture.
    static constexpr std::uint32_t kOwnSlot = kBase + 41;
    void put_texture(std::uint32_t slot, gpu::Format format, const void* texels, bool unordered = false) {
        auto found = own_.find(slot);
        if (found == own_.end() || found->second.format != format || found->second.unordered != unordered) {
            if (found != own_.end()) device_->destroy(found->second.texture);
            const gpu::Resource t = texture(format, unordered, "a test's own");
            if (unordered) rt_->write_uav(heap_, slot, t);
            else device_->write_descriptor(heap_, slot, t);
            found = own_.insert_or_assign(slot, Own{t, format, unordered}).first;
        }
        const Own& o = found->second;
        if (!o.unordered) return upload_texture(o.texture, texels, gpu::bytes_per_texel(format));
        const std::uint64_t bytes = std::uint64_t(w_) * h_ * gpu::bytes_per_texel(format);
        const gpu::Resource up = device_->create_buffer({bytes, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device_->map(up), texels, bytes);
        auto list = device_->create_command_list();
        list->barrier(o.texture, gpu::state::unordered_access, gpu::state::copy_dest);
        list->copy_buffer_to_texture(o.texture, up, 0, w_ * gpu::bytes_per_texel(format));
        list->barrier(o.texture, gpu::state::copy_dest, gpu::state::unordered_access);
        submit(std::move(list));
        device_->destroy(up);
    }
    // The texels of the unordered texture put at `slot`, as a pass left them.
    template <typename T>
    std::vector<T> read_texture(std::uint32_t slot) {
        const Own& o = own_.at(slot);
        const std::uint32_t texel = gpu::bytes_per_texel(o.format);
        const std::uint64_t bytes = std::uint64_t(w_) * h_ * texel;
        const gpu::Resource back =
            device_->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "own back"});
        auto list = device_->create_command_list();
        list->barrier(o.texture, gpu::state::unordered_access, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, w_ * texel, o.texture);
        list->barrier(o.texture, gpu::state::copy_source, gpu::state::unordered_access);
        submit(std::move(list));
        std::vector<T> out(bytes / sizeof(T));
        std::memcpy(out.data(), device_->map(back), bytes);
        device_->destroy(back);
        return out;
    }

    // Draws the composite with pixel shader `ps_blob` (a full-screen
    // triangle over the lighting's root, blending as the lighting's own
    // composite pipelines do) and constants `f` over a picture cleared to
    // `under`; returns the picture's RGBA8 texels.
    std::vector<std::uint8_t> composite(const std::string& ps_blob, const RtFrame& f,
                                        const std::array<float, 4>& under) {
        if (!picture_) {
            gpu::TextureDesc t{w_, h_, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "picture"};
            picture_ = device_->create_texture(t);
            rtv_ = device_->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
            device_->write_descriptor(rtv_, 0, picture_);
        }
        auto found = composites_.find(ps_blob);
        if (found == composites_.end()) {
            const gpu::ShaderCache no_cache{std::nullopt};
            gpu::PipelineDesc d;
            d.root = root_;
            d.vs = compile_rt_shader("kVSComposite", no_cache);
            d.ps = compile_rt_shader(ps_blob, no_cache);
            d.target = gpu::Format::r8g8b8a8_unorm;
            d.samples = 1;
            d.cull = gpu::CullMode::none;
            d.blend = {true, gpu::BlendFactor::one, gpu::BlendFactor::src1_color, gpu::BlendOp::add,
                       gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add};
            d.write_mask = gpu::write_mask::all;
            d.name = ps_blob;
            found = composites_.emplace(ps_blob, device_->create_pipeline(d)).first;
        }
        std::memcpy(device_->map(constants_), &f, sizeof f);
        auto list = device_->create_command_list();
        list->set_descriptor_heap(heap_);
        list->clear_render_target(rtv_, 0, under.data());
        list->set_render_target(rtv_, 0);
        list->set_viewport({0, 0, float(w_), float(h_)});
        list->set_scissor({0, 0, std::int32_t(w_), std::int32_t(h_)});
        list->set_root_signature(root_);
        list->set_constant_buffer(0, constants_, 0);
        const std::array<std::uint32_t, 12> pass{};
        list->set_constants(1, pass.data(), 12, 0);
        list->set_shader_resource(2, accel_->tlas(), 0);
        list->set_shader_resource(3, accel_->records(), 0);
        list->set_shader_resource(4, vertices_, 0);
        list->set_shader_resource(5, indices_, 0);
        list->set_shader_resource(6, lights_, 0);
        bind_heap_tables(*list, 7);
        list->set_table(13, kBase + 31);
        list->set_table(14, kBase + 36);
        list->set_table(15, kBase + 39);
        list->set_pipeline(found->second);
        list->draw(3, 1, 0, 0);
        const std::uint64_t bytes = std::uint64_t(w_) * h_ * 4;
        const gpu::Resource back =
            device_->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "picture back"});
        list->barrier(picture_, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, w_ * 4, picture_);
        list->barrier(picture_, gpu::state::copy_source, gpu::state::render_target);
        submit(std::move(list));
        std::vector<std::uint8_t> out(bytes);
        std::memcpy(out.data(), device_->map(back), bytes);
        device_->destroy(back);
        return out;
    }

    // A buffer of its own at the lighting's fixed slot base + `fixed` (31
    // the radiance cache, 32 the light grid, 36 and 37 the GI reservoirs,
    // 39 the ReSTIR light map) holding `bytes` of `data`, in place of the
    // spare buffer all of them share until then.
    void put_buffer(std::uint32_t fixed, const void* data, std::uint64_t bytes) {
        auto found = buffers_.find(fixed);
        if (found == buffers_.end() || found->second.second < bytes) {
            if (found != buffers_.end()) device_->destroy(found->second.first);
            gpu::BufferDesc d{bytes, gpu::HeapType::gpu, gpu::state::unordered_access, "a test's buffer", true};
            const gpu::Resource b = device_->create_buffer(d);
            if (fixed == 36 || fixed == 37)
                rt_->write_structured_view(heap_, kBase + fixed, b, std::uint32_t(bytes / 16), 16, true);
            else
                rt_->write_raw_view(heap_, kBase + fixed, b, std::uint32_t(bytes / 4), true);
            found = buffers_.insert_or_assign(fixed, std::pair{b, bytes}).first;
        }
        const gpu::Resource up = device_->create_buffer({bytes, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device_->map(up), data, bytes);
        auto list = device_->create_command_list();
        list->barrier(found->second.first, gpu::state::unordered_access, gpu::state::copy_dest);
        list->copy_buffer(found->second.first, 0, up, 0, bytes);
        list->barrier(found->second.first, gpu::state::copy_dest, gpu::state::unordered_access);
        submit(std::move(list));
        device_->destroy(up);
    }
    // The words of the buffer put at `fixed`, as a pass left them.
    std::vector<std::uint32_t> read_buffer(std::uint32_t fixed) {
        const auto& [buffer, bytes] = buffers_.at(fixed);
        const gpu::Resource back =
            device_->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "buffer back"});
        auto list = device_->create_command_list();
        list->barrier(buffer, gpu::state::unordered_access, gpu::state::copy_source);
        list->copy_buffer(back, 0, buffer, 0, bytes);
        list->barrier(buffer, gpu::state::copy_source, gpu::state::unordered_access);
        submit(std::move(list));
        std::vector<std::uint32_t> out(bytes / 4);
        std::memcpy(out.data(), device_->map(back), bytes);
        device_->destroy(back);
        return out;
    }

private:
    struct Own {
        gpu::Resource texture;
        gpu::Format format;
        bool unordered;
    };
    TracedWorld(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}

    bool build(std::string* why) {
        device_ = qel::test::open_vulkan_device(*why, qel::test::cpu_device_options());
        if (!device_) {
            *why = "no Vulkan device: " + *why;
            return false;
        }
        if (!device_supported(device_.get(), why)) {
            *why = "the device traces no rays: " + *why;
            return false;
        }
        rt_ = device_->ray_tracing();
        heap_ = device_->create_descriptor_heap(gpu::DescriptorKind::shader_resource, kHeapSlots);
        root_ = device_->create_root_signature(rt_root_signature_desc());
        depth_ = texture(gpu::Format::r32_float, false, "depth");
        depth2_ = texture(gpu::Format::r32_float, false, "second depth");
        normal_ = texture(gpu::Format::r16g16b16a16_float, false, "normal");
        device_->write_descriptor(heap_, kDepthSlot, depth_);
        device_->write_descriptor(heap_, kSecondDepthSlot, depth2_);
        device_->write_descriptor(heap_, kNormalSlot, normal_);
        for (std::uint32_t i = 0; i < kOuts; ++i) {
            outs_[i] = texture(gpu::Format::r32g32b32a32_float, true, "out");
            rt_->write_uav(heap_, kOutSlot + i, outs_[i]);
        }
        gpu::BufferDesc spare{4096, gpu::HeapType::gpu, gpu::state::unordered_access, "spare", true};
        spare_ = device_->create_buffer(spare);
        for (std::uint32_t s : {31u, 32u, 36u, 37u, 39u}) rt_->write_raw_view(heap_, kBase + s, spare_, 1024, true);
        constants_ = device_->create_buffer({4096, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
        lights_ = device_->create_buffer({128 * sizeof(PtLight), gpu::HeapType::upload, gpu::state::generic_read, "lights"});
        std::vector<float> z(std::size_t(w_) * h_, kWallDepth);
        set_depth(kDepthSlot, z);
        set_depth(kSecondDepthSlot, z);
        std::vector<std::uint16_t> n(std::size_t(w_) * h_ * 4);
        for (std::size_t i = 0; i < std::size_t(w_) * h_; ++i) {
            // (0, 0, -1) stored octahedrally: (1, 1) in red and green.
            n[i * 4 + 0] = n[i * 4 + 1] = 0x3C00;
            n[i * 4 + 2] = 0;
            n[i * 4 + 3] = 0x3C00;
        }
        upload_texture(normal_, n.data(), 8);
        build_world();
        return true;
    }

    gpu::Resource texture(gpu::Format f, bool unordered, const char* name) {
        gpu::TextureDesc d{w_, h_, f, false, unordered ? gpu::state::unordered_access : gpu::state::common, name};
        d.unordered_access = unordered;
        return device_->create_texture(d);
    }

    void upload_texture(gpu::Resource t, const void* texels, std::uint32_t texel_bytes) {
        const std::uint64_t bytes = std::uint64_t(w_) * h_ * texel_bytes;
        const gpu::Resource up = device_->create_buffer({bytes, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device_->map(up), texels, bytes);
        auto list = device_->create_command_list();
        const gpu::ResourceStates read = gpu::state::non_pixel_shader_resource | gpu::state::pixel_shader_resource;
        list->barrier(t, states_.count(t.id) ? read : gpu::state::common, gpu::state::copy_dest);
        list->copy_buffer_to_texture(t, up, 0, w_ * texel_bytes);
        list->barrier(t, gpu::state::copy_dest, read);
        states_[t.id] = read;
        submit(std::move(list));
        device_->destroy(up);
    }

    void clear_outputs(gpu::CommandList& list) {
        // A pass writes only what it traces: the rest reads -1.
        std::vector<float> fill(std::size_t(w_) * h_ * 4, -1.0f);
        if (!clear_) {
            clear_ = device_->create_buffer({fill.size() * 4, gpu::HeapType::upload, gpu::state::generic_read, "clear"});
            std::memcpy(device_->map(clear_), fill.data(), fill.size() * 4);
        }
        for (std::uint32_t i = 0; i < kOuts; ++i) {
            list.barrier(outs_[i], gpu::state::unordered_access, gpu::state::copy_dest);
            list.copy_buffer_to_texture(outs_[i], clear_, 0, w_ * 16);
            list.barrier(outs_[i], gpu::state::copy_dest, gpu::state::unordered_access);
        }
    }

    std::vector<std::vector<float>> read_outputs(std::unique_ptr<gpu::CommandList> list) {
        const std::uint64_t bytes = std::uint64_t(w_) * h_ * 16;
        if (!back_) back_ = device_->create_buffer({bytes * kOuts, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        for (std::uint32_t i = 0; i < kOuts; ++i) {
            list->barrier(outs_[i], gpu::state::unordered_access, gpu::state::copy_source);
            list->copy_texture_to_buffer(back_, bytes * i, w_ * 16, outs_[i]);
            list->barrier(outs_[i], gpu::state::copy_source, gpu::state::unordered_access);
        }
        submit(std::move(list));
        std::vector<std::vector<float>> out(kOuts, std::vector<float>(std::size_t(w_) * h_ * 4));
        for (std::uint32_t i = 0; i < kOuts; ++i)
            std::memcpy(out[i].data(), static_cast<const std::uint8_t*>(device_->map(back_)) + bytes * i, bytes);
        return out;
    }

    void submit(std::unique_ptr<gpu::CommandList> list) {
        list->close();
        device_->execute(*list);
        if (!fence_) fence_ = device_->create_fence(0);
        device_->signal(fence_, ++fence_value_);
        if (qel::test::wait_for_fence(*device_, fence_, fence_value_) != gpu::WaitResult::ready)
            throw std::runtime_error("the traced world's work did not finish");
    }

    // The three rectangles as one mesh each, in the shared mesh buffers.
    void build_world() {
        const auto& rects = world_rects();
        std::vector<float> v(rects.size() * 4 * 11, 0.0f);
        std::vector<std::uint32_t> idx;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const Rect& r = rects[i];
            const float corners[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
            for (int k = 0; k < 4; ++k) {
                v[(i * 4 + k) * 11 + 0] = corners[k][0];
                v[(i * 4 + k) * 11 + 1] = corners[k][1];
                v[(i * 4 + k) * 11 + 2] = r.z;
            }
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(k);
        }
        vertices_ = device_->create_buffer({v.size() * 4, gpu::HeapType::upload, gpu::state::generic_read, "vertices"});
        indices_ = device_->create_buffer({idx.size() * 4, gpu::HeapType::upload, gpu::state::generic_read, "indices"});
        std::memcpy(device_->map(vertices_), v.data(), v.size() * 4);
        std::memcpy(device_->map(indices_), idx.data(), idx.size() * 4);
        accel_ = std::make_unique<AccelStructures>(*device_, *rt_, vertices_, indices_);
        accel_->begin_frame(0);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const MeshBatch batch{std::uint32_t(i * 6), 6, std::uint8_t(rects[i].translucent ? 1 : 0)};
            if (!accel_->add_mesh(&rects[i], std::uint32_t(i * 4), 4, {batch}))
                throw std::runtime_error("a rectangle's structure was not made");
            GeoRecord record;
            record.c0 = rects[i].colour;
            record.tint = {1, 1, 1, rects[i].translucent ? 0.5f : 0.0f};
            accel_->add_instance(&rects[i], identity, &record, 1, 0xFF, true);
        }
        auto list = device_->create_command_list();
        const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(*list);
        accel_->record_bottom_builds(*c);
        accel_->record_top_build(*c);
        submit(std::move(list));
        accel_->mark_executed();
    }

    std::uint32_t w_, h_;
    std::unique_ptr<gpu::Device> device_;
    gpu::RayTracingDevice* rt_ = nullptr;
    gpu::DescriptorHeap heap_;
    gpu::RootSignature root_;
    gpu::Resource depth_, depth2_, normal_, spare_, constants_, lights_, vertices_, indices_, clear_, back_;
    std::array<gpu::Resource, kOuts> outs_{};
    std::unique_ptr<AccelStructures> accel_;
    std::map<std::string, gpu::ComputePipeline> pipelines_;
    std::map<std::uint32_t, gpu::ResourceStates> states_;
    std::map<std::uint32_t, Own> own_;
    std::map<std::string, gpu::Pipeline> composites_;
    gpu::Resource picture_;
    gpu::DescriptorHeap rtv_;
    std::map<std::uint32_t, std::pair<gpu::Resource, std::uint64_t>> buffers_;
    gpu::Fence fence_;
    std::uint64_t fence_value_ = 0;
};

}  // namespace qel::rt::test
