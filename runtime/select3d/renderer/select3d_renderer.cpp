/*
 * Turns the newest hero request into an overlay texture, one step at a time and without holding up
 * the presenter for loading. frame() and read_back() both run step() under lock_; it takes the
 * request from the hub, opens the disk image, makes the pipeline and targets, gets a scene
 * renderer and draws. The disk and the scene renderer come from worker threads whose futures,
 * disk_load_ and build_, are polled, so early requests are taken without giving a picture. An
 * exception in a step ends in fail(), after which step() does no more work. free_all() undoes the
 * loading after a long idle time, on a change of disk and at shutdown.
 */
#include "runtime/select3d/renderer/select3d_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/gpu_switches.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/platform/process/thread_priority.h"
#include "runtime/renderer/frame/captured_frame.h"

namespace qel::select3d {

namespace {

using gpu::state::copy_source;
using gpu::state::depth_write;
using gpu::state::pixel_shader_resource;
using gpu::state::render_target;

// Both limits count from the last request taken from the hub, not from the last picture drawn.
constexpr double kStaleSeconds = 0.5;     // the picture is withdrawn
constexpr double kReleaseSeconds = 20.0;  // everything but the pipeline goes
// A request below either limit is taken but not drawn; step() then treats the call much like one
// without a request.
constexpr int32_t kMinWidth = 64, kMinHeight = 48;
// The wait passes through gpu::wait_bound_ms() with the device's info, so this is the asked bound
// and not necessarily the one used.
constexpr uint32_t kWaitMs = 5000;
// Workers run below normal priority: they must not take time from the game.
constexpr int kWorkerNice = 5;

// These are indices into the parameter list of resolve_root() and must keep its order: constants
// first, then the texture table.
enum ResolveRoot : uint32_t { kConstants = 0, kTextures = 1 };

[[noreturn]] void step_failed(const char* what) { throw std::runtime_error(std::string("select3d: ") + what); }

// Runs one device call; any failure of it is reported by its step name.
template <class F>
auto call(const char* what, F&& f) {
    // The caught exception's own text is dropped; the message that reaches the log and the status
    // names the step alone.
    try {
        return f();
    } catch (const std::exception&) {
        step_failed(what);
    }
}

// Complements call(): a device call that returns an empty handle without throwing is treated as a
// failure too.
template <class H>
H made(const char* what, H handle) {
    if (!handle) step_failed(what);
    return handle;
}

// The sizes here are matched elsewhere: draw() sets four constants, and srv_ holds the two
// textures of the table. The same description also gives the shader compiler its bindings, so a
// change must reach resolve.hlsl, srv_ and draw() together.
gpu::RootSignatureDesc resolve_root() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constants, 0, 4, gpu::Visibility::pixel}, {Kind::table, 0, 2, gpu::Visibility::pixel}};
    return d;
}

// data_root takes precedence over launcher_data. If the folder has no path or cannot be created,
// the result is an empty string, which goes into the render options instead of stopping the
// renderer.
std::string shader_cache_folder() {
    // The scene renderer's own folder: the hero select draws with its shaders.
    const gpu::GpuSwitches switches = gpu::read_gpu_switches();
    const std::string& root = switches.data_root.empty() ? switches.launcher_data : switches.data_root;
    const std::filesystem::path folder = gpu::data_cache_folder(root, "scene");
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return {};
    return folder.string();
}

// process-wide: the process's one 3D hero renderer
std::atomic<Renderer*> g_renderer{nullptr};

}  // namespace

// The output takes the request's width but 270/384 of its height, and the scene is rendered larger
// by the factor. A 1024x768 request gives a 1024x540 output, factor 2 and a 2048x1080 render;
// 1920x1440 gives 1920x1013, factor 1.5 and 2880x1520.
StageSizes stage_sizes(int32_t width, int32_t height) {
    StageSizes s;
    s.output_width = static_cast<uint32_t>(std::max(width, 0));
    s.output_height = static_cast<uint32_t>(std::lround(double(std::max(height, 0)) * 270.0 / 384.0));
    // The limits are inclusive: an output height of 800 still gets 2.0 and renders 1600 rows,
    // while 801 gets 1.5 and renders 1202.
    s.factor = s.output_height <= 800 ? 2.0f : s.output_height <= 1200 ? 1.5f : 1.25f;
    s.render_width = static_cast<uint32_t>(std::lround(double(s.output_width) * s.factor));
    s.render_height = static_cast<uint32_t>(std::lround(double(s.output_height) * s.factor));
    return s;
}

// Negative settings become 0 before the cast to unsigned, where -1 would otherwise turn into
// 4294967295. Anisotropy is held to 1..16, and a height of 0 gives aspect 1 instead of a division
// by zero.
scene_render::RenderOptions stage_render_options(const RenderSettings& settings, uint32_t width, uint32_t height,
                                                 const std::string& cache) {
    scene_render::RenderOptions o;
    o.width = width;
    o.height = height;
    o.aspect = height ? float(width) / float(height) : 1.0f;
    o.anisotropy = static_cast<uint32_t>(std::clamp(settings.anisotropy, 1, 16));
    o.character_shading = settings.character_shading;
    o.materials = static_cast<uint32_t>(std::max(settings.materials, 0));
    o.pbr_textures = static_cast<uint32_t>(std::max(settings.pbr_textures, 0));
    o.environment = static_cast<uint32_t>(std::max(settings.environment, 0));
    o.geometry = static_cast<uint32_t>(std::max(settings.geometry, 0));
    o.shader_cache_dir = cache;
    return o;
}

// The renderer reaches the device, clock, disk, scene renderer and log through these hooks. The
// device hook is first called in make_pipeline(), so the shared GPU context is not asked for until
// a disk image has loaded.
Renderer::Hooks Renderer::program_hooks() {
    Hooks h;
    h.device = []() -> gpu::Device& { return *gpu::shared_context().device; };
    h.clock = steady_seconds;
    h.open_disk = [](const std::string& path) -> std::unique_ptr<FsysDisk> {
        std::error_code ec;
        // A missing path or a folder gives null rather than an exception here; disk_ready() turns
        // the null into the failure that names the path.
        if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
        return std::make_unique<FsysDisk>(path, 0);
    };
    h.build = [](const scene_render::RenderOptions& o, scene::TextureSource* textures, gpu::Device& device) {
        return std::make_unique<scene_render::SceneRenderer>(o, textures, scene_render::DeviceBinding{&device});
    };
    h.print = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    return h;
}

Renderer::Renderer(Hooks hooks) : hooks_(std::move(hooks)) {}

Renderer::~Renderer() { shut_down(); }

// free_all() comes first because it waits for the GPU and both workers, which may still be using
// the device. The handles and device_ are then cleared, so the destructor can follow an explicit
// call without destroying anything twice.
void Renderer::shut_down() {
    std::lock_guard<std::mutex> guard(lock_);
    try {
        free_all();
    } catch (const std::exception&) {
    }
    if (!device_) return;
    if (pipeline_) device_->destroy(pipeline_);
    if (root_) device_->destroy(root_);
    for (gpu::DescriptorHeap* h : {&rtv_, &dsv_, &srv_})
        if (*h) device_->destroy(*h);
    for (auto& l : lists_) l.reset();
    if (fence_) device_->destroy(fence_);
    pipeline_ = {};
    root_ = {};
    rtv_ = dsv_ = srv_ = {};
    fence_ = {};
    device_ = nullptr;
}

bool Renderer::off() const {
    std::lock_guard<std::mutex> guard(lock_);
    return failed_;
}

// The size arguments are ignored, as the picture's size comes from the request. The frame time is
// noted before the lock is taken, so it keeps advancing even after the renderer has failed.
void Renderer::frame(uint32_t, uint32_t) {
    note_presenter_frame(hooks_.clock());
    std::lock_guard<std::mutex> guard(lock_);
    try {
        step(false);
    } catch (const std::exception& e) {
        fail(e);
    }
}

// Looks at the pending flag without taking the request, so that step() still finds it.
bool Renderer::frame_wanted() { return !failed_ && request_pending(); }

// Gives an empty handle for a foreign id and while there is no current picture, which includes the
// time after step() has withdrawn a stale one.
gpu::Resource Renderer::texture(uint64_t id) {
    if (id != kOverlayTextureId || !ready_) return {};
    return output_;
}

// Consumes a pending request just as frame() does, so it returns false when none waits or when the
// disk or scene renderer is still being prepared.
bool Renderer::read_back(std::vector<uint32_t>& pixels, uint32_t& width, uint32_t& height) {
    std::lock_guard<std::mutex> guard(lock_);
    try {
        if (!step(true)) return false;
        // step() has merely submitted the copy; mapping before the GPU has finished it could read
        // old or partial texels.
        wait_gpu();
        const auto* bytes = static_cast<const uint8_t*>(call("map", [&] { return device_->map(readback_); }));
        if (!bytes) step_failed("map");
        width = sizes_.output_width;
        height = sizes_.output_height;
        pixels.resize(size_t(width) * height);
        // The buffer's rows lie readback_pitch_ bytes apart while the caller's are packed, so rows
        // are copied singly and the pitch can change without touching the result.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + size_t(y) * width, bytes + size_t(y) * readback_pitch_, size_t(width) * 4);
        return true;
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
}

// The line is printed for the first failure only. (The status message may
// already hold a hero's build text, which is no failure.)
void Renderer::fail(const std::exception& e) {
    if (!failed_) hooks_.print(std::string("SELECT3D: ") + e.what() + " (3D heroes off for this session)\n");
    status_.message = e.what();
    status_.ready = false;
    // From here step() returns at once and frame_wanted() stays false. Objects already made are
    // kept until shut_down(), because step() no longer reaches its idle release.
    failed_ = true;
    ready_ = false;
    publish_status(status_);
}

// Signals a new fence value behind the work already submitted and waits for it, so all of that
// work is finished on return. Without a fence it returns at once, which lets free_all() run after
// make_pipeline() has stopped halfway.
void Renderer::wait_gpu() {
    if (!device_ || !fence_) return;
    const uint64_t value = ++fence_value_;
    call("signal", [&] {
        device_->signal(fence_, value);
        gpu::wait_or_throw(*device_, fence_, value, uint32_t(gpu::wait_bound_ms(device_->info(), kWaitMs)), "signal");
        return 0;
    });
}

void Renderer::drop_scene_renderer() {
    scene_.reset();
    scene_width_ = scene_height_ = 0;
}

// The GPU must be done with these textures, so both callers run wait_gpu() first. drawn_once_ is
// cleared because a new output_ starts as a render target, and draw() must then skip the
// transition it makes for a used one.
void Renderer::release_targets() {
    for (gpu::Resource* r : {&colour_, &second_, &depth_, &output_, &readback_})
        if (*r) device_->destroy(*r), *r = {};
    ready_ = false;
    drawn_once_ = false;
}

// Order matters: the build worker holds a raw pointer to textures_, so build_ is collected before
// that goes, and the file objects go in reverse order of their making, disk last. get() blocks
// until a worker ends; its result or exception is discarded. The pipeline, heaps, lists and fence
// stay.
void Renderer::free_all() {
    if (device_) {
        wait_gpu();
        release_targets();
    }
    ready_ = false;
    drawn_once_ = false;
    sizes_ = {};
    if (build_.valid()) {
        try {
            build_.get();
        } catch (const std::exception&) {
        }
    }
    drop_scene_renderer();
    if (disk_load_.valid()) {
        try {
            disk_load_.get();
        } catch (const std::exception&) {
        }
    }
    store_.reset();
    textures_.reset();
    files_.reset();
    disk_.reset();
    // With the path forgotten, the next request opens its disk image again, even if it is the same
    // one.
    disk_path_.clear();
    status_ = Status{};
    publish_status(status_);
}

// The hook and path are copied into the task, so the worker touches no member of the renderer
// while the presenter thread goes on.
void Renderer::open_disk(const std::string& path) {
    auto open = hooks_.open_disk;
    disk_load_ = std::async(std::launch::async, [open, path] {
        set_thread_nice(kWorkerNice, true);
        return open(path);
    });
}

// Returns true at once when the disk is open and no load is running. Otherwise it starts a load if
// there is none and polls it with a zero timeout, so a first request normally gets false and a
// later one collects the result.
bool Renderer::disk_ready(const std::string& path) {
    if (disk_ && !disk_load_.valid() && path == disk_path_) return true;
    if (!disk_load_.valid()) {
        if (path != disk_path_) {
            free_all();
            disk_path_ = path;
        }
        open_disk(path);
    }
    if (disk_load_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    std::unique_ptr<FsysDisk> disk = disk_load_.get();
    if (!disk) throw std::runtime_error("cannot read the disk image " + path);
    // The scene renderer, store, textures and file source go before disk_ is replaced, since they
    // were built on top of the old one.
    drop_scene_renderer();
    store_.reset();
    textures_.reset();
    files_.reset();
    disk_ = std::move(disk);
    files_ = std::make_unique<scene::FsysFileSource>(*disk_);
    textures_ = std::make_unique<scene::TextureSource>(files_.get());
    store_ = std::make_unique<HeroStore>();
    return true;
}

// Runs while pipeline_ is empty. free_all() leaves these objects alone, so after an idle release
// only the disk, targets and scene renderer have to be made again. rtv_ has room for colour,
// motion and output, dsv_ for depth, and srv_ for the two textures the resolve reads.
void Renderer::make_pipeline() {
    device_ = &hooks_.device();
    gpu::Device& d = *device_;
    rtv_ = made("rtv heap", call("rtv heap", [&] { return d.create_descriptor_heap(gpu::DescriptorKind::render_target, 3); }));
    dsv_ = made("dsv heap", call("dsv heap", [&] { return d.create_descriptor_heap(gpu::DescriptorKind::depth, 1); }));
    srv_ = made("srv heap", call("srv heap", [&] { return d.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 2); }));
    const gpu::RootSignatureDesc root = resolve_root();
    root_ = made("root signature", call("root signature", [&] { return d.create_root_signature(root); }));
    const std::string text = call("vs", [] { return gpu::shader_text("runtime/select3d/renderer/resolve.hlsl"); });
    auto compile = [&](const char* entry, const char* profile) {
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "select3d";
        r.entry = entry;
        r.profile = profile;
        r.bindings = gpu::binding_layout(root);
        return call(entry, [&] { return gpu::compile_hlsl(r); });
    };
    gpu::PipelineDesc p;
    p.root = root_;
    p.vs = compile("vs", "vs_5_0");
    p.ps = compile("ps", "ps_5_0");
    p.target = gpu::Format::r8g8b8a8_unorm;
    p.name = "select3d resolve";
    pipeline_ = made("pso", call("pso", [&] { return d.create_pipeline(p); }));
    for (auto& l : lists_) {
        l = call("list", [&] { return d.create_command_list(); });
        if (!l) step_failed("list");
    }
    fence_ = made("fence", call("fence", [&] { return d.create_fence(0); }));
}

// wait_gpu() precedes the release because an earlier frame may still be using the old textures.
// The scene renderer is dropped too, as it was built for the old render size.
void Renderer::make_targets(const StageSizes& s) {
    wait_gpu();
    release_targets();
    drop_scene_renderer();
    sizes_ = s;
    gpu::Device& d = *device_;
    auto texture = [&](uint32_t w, uint32_t h, gpu::Format f, gpu::ResourceStates initial, const char* name) {
        gpu::TextureDesc t;
        t.width = w;
        t.height = h;
        t.format = f;
        t.render_target = true;
        t.initial = initial;
        t.name = name;
        return made("texture", call("texture", [&] { return d.create_texture(t); }));
    };
    colour_ = texture(s.render_width, s.render_height, gpu::Format::r8g8b8a8_unorm, render_target, "select3d colour");
    second_ = texture(s.render_width, s.render_height, gpu::Format::r16g16_float, render_target, "select3d motion");
    depth_ = texture(s.render_width, s.render_height, gpu::Format::d32_float, depth_write, "select3d depth");
    output_ = texture(s.output_width, s.output_height, gpu::Format::r8g8b8a8_unorm, render_target, "select3d output");
    // draw() relies on these slots: rtv 0 and 1 for the scene pass, rtv 2 for the resolve, and srv
    // 0 and 1 as its texture table. They are rewritten whenever the textures are remade; the
    // motion target gets no shader view.
    call("texture", [&] {
        d.write_descriptor(rtv_, 0, colour_);
        d.write_descriptor(rtv_, 1, second_);
        d.write_descriptor(rtv_, 2, output_);
        d.write_descriptor(dsv_, 0, depth_);
        d.write_descriptor(srv_, 0, colour_);
        d.write_descriptor(srv_, 1, depth_);
        return 0;
    });
}

// Returns whether scene_ can draw at the current size, not whether it has the newest settings. If
// only the settings change, the old renderer keeps drawing while the new one is built; after a
// size change the result is false until the build is collected.
bool Renderer::ensure_renderer(const RenderSettings& settings) {
    const uint32_t w = sizes_.render_width, h = sizes_.render_height;
    const bool current = scene_ && scene_width_ == w && scene_height_ == h;
    if (current && scene_settings_ == settings) return true;
    if (build_.valid()) {
        if (build_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return current;
        std::unique_ptr<scene_render::SceneRenderer> built = build_.get();
        // A build finished for settings or a size no longer wanted is discarded, and a new one is
        // started below with the present values.
        if (build_settings_ == settings && build_width_ == w && build_height_ == h) {
            // The assignment destroys the previous scene renderer, whose submitted work may still
            // be running on the GPU.
            wait_gpu();
            scene_ = std::move(built);
            scene_settings_ = settings;
            scene_width_ = w;
            scene_height_ = h;
            return true;
        }
    }
    build_settings_ = settings;
    build_width_ = w;
    build_height_ = h;
    const scene_render::RenderOptions options = stage_render_options(settings, w, h, shader_cache_folder());
    auto build = hooks_.build;
    scene::TextureSource* textures = textures_.get();
    gpu::Device* device = device_;
    build_ = std::async(std::launch::async, [build, options, textures, device] {
        set_thread_nice(kWorkerNice, true);
        return build(options, textures, *device);
    });
    return current;
}

// Renders the scene into the large targets, then resolves colour and depth into output_ with a
// second command list. It needs the store, pipeline, targets and scene_ that step() has prepared.
bool Renderer::draw(const Request& request, bool readback, double now) {
    scene::SceneFrame frame;
    int drawn[4] = {-1, -1, -1, -1};
    build_stage_frame(*store_, *files_, request.columns.data(), scene_->game_width(), frame, drawn);
    // A hero that could not be built is reported through this text while the picture still counts
    // as ready.
    status_.message = store_->error;
    scene_render::OutputTargets targets;
    targets.colour = {rtv_, 0};
    targets.motion = {rtv_, 1};
    targets.depth = {dsv_, 0};
    const scene::GuestRam ram = store_->guest();
    scene_->render(request_.make(ram, frame, scene_render::view_of_frame(frame), nullptr, nullptr, nullptr), targets,
                   nullptr);

    // Two lists alternate, so one can be recorded while the GPU still works on the other. If list
    // 0 was last sent with fence value 7 and list 1 with 8, the next draw takes list 0 and waits
    // only if the fence is still below 7.
    allocator_ ^= 1;
    gpu::Device& d = *device_;
    if (d.completed_value(fence_) < allocator_value_[allocator_])
        call("allocator reset", [&] {
            gpu::wait_or_throw(d, fence_, allocator_value_[allocator_],
                               uint32_t(gpu::wait_bound_ms(d.info(), kWaitMs)), "allocator reset");
            return 0;
        });
    gpu::CommandList& list = *lists_[allocator_];
    call("list reset", [&] {
        list.reset();
        return 0;
    });
    call("list close", [&] {
        std::vector<gpu::Barrier> in = {{colour_, render_target, pixel_shader_resource},
                                        {depth_, depth_write, pixel_shader_resource}};
        // output_ is created as a render target and left as a shader resource after a draw, so
        // this transition would name a wrong state the first time.
        if (drawn_once_) in.push_back({output_, pixel_shader_resource, render_target});
        list.barrier(in);
        list.set_render_target(rtv_, 2);
        list.set_viewport({0, 0, float(sizes_.output_width), float(sizes_.output_height)});
        list.set_scissor({0, 0, int32_t(sizes_.output_width), int32_t(sizes_.output_height)});
        list.set_root_signature(root_);
        list.set_pipeline(pipeline_);
        list.set_descriptor_heap(srv_);
        // The fourth value is 2 for factor 2.0 and 3 for factors 1.5 and 1.25.
        const float constants[4] = {sizes_.factor, float(sizes_.render_width), float(sizes_.render_height),
                                    sizes_.factor >= 1.9f ? 2.0f : 3.0f};
        list.set_constants(kConstants, constants, 4, 0);
        list.set_table(kTextures, 0);
        list.draw(3, 1, 0, 0);
        // Colour and depth return to the states in which the next scene pass expects them, and
        // output_ becomes readable for the presenter.
        const gpu::Barrier out[3] = {{colour_, pixel_shader_resource, render_target},
                                     {depth_, pixel_shader_resource, depth_write},
                                     {output_, render_target, pixel_shader_resource}};
        list.barrier(out);
        return 0;
    });
    if (readback) {
        // Made at the first read-back and dropped with the targets, so its size follows output_.
        // For a 1024x540 output the pitch is 4096 and the buffer 2211840 bytes.
        if (!readback_) {
            readback_pitch_ = sizes_.output_width * 4;
            gpu::BufferDesc b;
            b.size = uint64_t(readback_pitch_) * sizes_.output_height;
            b.heap = gpu::HeapType::readback;
            b.initial = gpu::state::copy_dest;
            b.name = "select3d readback";
            readback_ = made("readback", call("readback", [&] { return d.create_buffer(b); }));
        }
        call("list close", [&] {
            list.barrier(output_, pixel_shader_resource, copy_source);
            list.copy_texture_to_buffer(readback_, 0, readback_pitch_, output_);
            // Without this the presenter and the next draw's opening barrier would find output_ in
            // the copy state.
            list.barrier(output_, copy_source, pixel_shader_resource);
            return 0;
        });
    }
    call("list close", [&] {
        list.close();
        d.execute(list);
        return 0;
    });
    // Signalled after the list is executed, so reaching this value means the list has finished and
    // may be reset.
    const uint64_t value = ++fence_value_;
    call("signal", [&] {
        d.signal(fence_, value);
        return 0;
    });
    allocator_value_[allocator_] = value;
    drawn_once_ = true;
    ready_ = true;

    status_.serial = request.serial;
    status_.drawn_time = now;
    status_.ready = true;
    status_.width = sizes_.output_width;
    status_.height = sizes_.output_height;
    for (int i = 0; i < 4; ++i) status_.drawn[size_t(i)] = drawn[i];
    status_.gpu_time = scene_->stats().gpu_ms;
    publish_status(status_);
    return true;
}

// Returns true when a new picture has been submitted. The stages build on each other: the disk
// gives the store and textures, make_pipeline() the device, heaps and fence that make_targets()
// uses, and the targets the size for ensure_renderer().
bool Renderer::step(bool readback) {
    if (failed_) return false;
    Request request;
    // Taking clears the pending flag, and a request whose stage is not ready is not put back.
    // Loading therefore moves on with the next published request.
    const bool taken = take_request(request);
    const double now = hooks_.clock();
    if (taken) last_request_ = now;
    if (!taken || request.width < kMinWidth || request.height < kMinHeight) {
        // The longer limit is tested first, since free_all() also withdraws the picture and
        // publishes an empty status. It resets store_, so later idle calls do not repeat the
        // release.
        if (store_ && now - last_request_ > kReleaseSeconds) {
            free_all();
            return false;
        }
        if (ready_ && now - last_request_ > kStaleSeconds) {
            ready_ = false;
            status_.ready = false;
            publish_status(status_);
        }
        return false;
    }
    if (!disk_ready(request.disk)) return false;
    if (!pipeline_) make_pipeline();
    const StageSizes sizes = stage_sizes(request.width, request.height);
    // Comparing output sizes is enough, because stage_sizes() derives the factor and render size
    // from them.
    if (!colour_ || sizes.output_width != sizes_.output_width || sizes.output_height != sizes_.output_height)
        make_targets(sizes);
    if (!ensure_renderer(request.settings)) return false;
    return draw(request, readback, now);
}

Renderer* installed_renderer() { return g_renderer.load(); }
void install_renderer(Renderer* renderer) { g_renderer.exchange(renderer); }

void draw(const PcSettings&, bool) {}

namespace {
// process-wide: the capture switches of the process's one 3D hero renderer
CaptureSwitches g_capture;
}  // namespace

const CaptureSwitches& capture_switches() { return g_capture; }

// Reads the switches while g_capture.read is unset; once a stored result has it set, later calls
// leave the switches as they are.
void service(Platform&) {
    if (g_capture.read) return;
    g_capture = read_capture_switches();
}

}  // namespace qel::select3d
