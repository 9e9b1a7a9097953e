// The GPU presenter: construction, output format and offscreen targets,
// uploads, the arcade picture, the bounded GPU wait, read-back strips and
// the frame with the built-in picture pass.
#include "runtime/gpu/presenter/d3d12_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "runtime/gpu/device/stage_registry.h"
#include "runtime/gpu/presenter/output_format.h"
#include "runtime/gpu/presenter/picture_fit.h"
#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {
namespace {

// Draws a source picture into one of three offscreen back buffers, using a ring of slots that each
// own a command list, an upload buffer and resources waiting to be destroyed. Request methods only
// store state under mutex_ and signal wake_event_; reconfigure and render_and_present pick it up
// later. A frame waits for its slot's fence, frees what the slot retired, fills the upload buffer,
// takes a picture from the exchange or the CPU image, records the draw and signals a new fence
// value. reconfigure must run between frames, since it drains the GPU and replaces the back
// buffers.
constexpr std::uint32_t kNotImplementedCode = 0x80004001u;  // E_NOTIMPL
// The back buffers take render-target descriptors from 0 up, so the linear target at 5 leaves room
// for five of them.
constexpr std::uint32_t kLinearRtv = 5;
constexpr std::uint32_t kLinearSrv = 30;
// Picture views sit below this index, one per slot, and overlay views start at it; more than 27
// overlay descriptors would run into kLinearSrv at 30.
constexpr std::uint32_t kFirstOverlaySrv = 3;

std::uint64_t round_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

void put4(float* dst, float a, float b, float c, float d) {
    dst[0] = a;
    dst[1] = b;
    dst[2] = c;
    dst[3] = d;
}

}  // namespace

// The order of the steps is fixed by use: the pipeline builder needs the root signature and
// shaders, and create_swap_chain needs the descriptor heaps, the builder and a filled display
// description. With a window and no offscreen request, create_swap_chain throws and construction
// fails.
D3D12Presenter::D3D12Presenter(Device& device, const PresenterCreate& create, const PresenterEnvironment& env,
                               const ShaderCache& cache, SourceExchange& exchange)
    : device_(device), exchange_(exchange), env_(env) {
    // Creation options, size and flags.
    options_ = create.options;
    pending_width_ = create.width;
    pending_height_ = create.height;
    offscreen_ = create.window == nullptr || create.offscreen;
    test_format_ = create.test_format || env.test_format;
    // Runs before create_swap_chain copies options_, so whatever is changed here reaches the first
    // output choice.
    apply_test_format(env_, options_);
    apply_test_adjust(env_, options_);

    // Fence, per-slot command memory, descriptor heaps and constants.
    fence_ = gpu_step("CreateFence", [&] { return device_.create_fence(0); });
    for (Slot& slot : slots_) slot.allocator = gpu_step("CreateCommandAllocator", [&] { return device_.create_command_list(); });
    read_back_list_ = gpu_step("CreateCommandList", [&] { return device_.create_command_list(); });
    rtv_heap_ = gpu_step("RTV heap", [&] { return device_.create_descriptor_heap(DescriptorKind::render_target, kRtvCount); });
    srv_heap_ = gpu_step("SRV heap", [&] { return device_.create_descriptor_heap(DescriptorKind::shader_resource, kSrvCount); });
    constant_buffer_ = gpu_step("constant buffer", [&] {
        return device_.create_buffer({kConstantBufferBytes, HeapType::upload, state::generic_read, "presenter constants"});
    });
    // The buffer stays mapped from here on; builtin_post writes each frame's block straight
    // through this pointer.
    constants_ = static_cast<std::uint8_t*>(gpu_step("Map", [&] { return device_.map(constant_buffer_); }));
    std::memset(constants_, 0, kConstantBufferBytes);

    const RootSignatureDesc root = presenter_root_signature();
    gpu_step("root signature", [&] { validate_root_signature(root); return 0; });
    root_signature_ = gpu_step("CreateRootSignature", [&] { return device_.create_root_signature(root); });

    shaders_ = compile_presenter_shaders(cache);
    shaders_from_cache_ = shaders_.from_cache;
    builder_ = std::make_unique<PresenterPipelineBuilder>(device_, root_signature_, shaders_);

    // No factory here reports tearing; exclusive fullscreen needs a window.
    tearing_supported_ = false;
    exclusive_requested_ = env_.exclusive_fullscreen && !offscreen_;

    // Fills display_info_, from which create_swap_chain chooses the output format.
    query_display();
    create_swap_chain();
    query_display();

    // Attached last: if an earlier step throws, the destructor does not run, and the exchange
    // would stay attached to an event that no longer exists.
    exchange_.attach(&wake_event_);
}

// Detaches before anything is released, then waits for the last signalled fence value, because the
// GPU may still be reading the buffers and textures dropped below. The wait's exceptions are
// caught, since one leaving a destructor would end the program.
D3D12Presenter::~D3D12Presenter() {
    exchange_.detach();
    try {
        wait_for(fence_value_);
    } catch (const std::exception&) {
        // A lost device releases its objects with it.
    }
    // Clearing the handle makes a second drop of the same member do nothing.
    auto drop = [this](Resource& r) {
        if (r) device_.destroy(r);
        r = {};
    };
    for (Slot& slot : slots_) {
        for (Resource& r : slot.retired) drop(r);
        drop(slot.upload);
        drop(slot.vertex_buffer);
        drop(slot.index_buffer);
    }
    for (Strip& strip : strips_) drop(strip.buffer);
    for (auto& [key, entry] : overlay_textures_) drop(entry.texture);
    for (Resource& r : back_buffers_) drop(r);
    drop(linear_target_);
    drop(cpu_texture_);
    drop(read_back_buffer_);
    drop(constant_buffer_);
}

// ---- requests ----------------------------------------------------------

void D3D12Presenter::resize(std::uint32_t width, std::uint32_t height) {
    {
        // Only recorded here and applied by reconfigure, so several resizes in a row collapse into
        // the last one.
        std::lock_guard lock(mutex_);
        pending_width_ = width;
        pending_height_ = height;
        resize_pending_ = true;
    }
    wake_event_.signal();
}

void D3D12Presenter::display_changed() {
    {
        std::lock_guard lock(mutex_);
        // Needed as well, because reconfigure returns at once while this flag is false.
        resize_pending_ = true;
        display_changed_pending_ = true;
    }
    wake_event_.signal();
}

void D3D12Presenter::set_options(const PresentOptions& options) {
    {
        std::lock_guard lock(mutex_);
        options_ = options;
        redraw_requested_ = true;
        // Makes reconfigure run, which reads the output choice, paper white, peak and sRGB
        // settings again; render_and_present copies options_ afresh for the rest.
        resize_pending_ = true;
    }
    wake_event_.signal();
}

// Copies width times height tightly packed pixels, so the caller may reuse its buffer on return.
// Null or empty input is ignored. A picture not yet taken by a frame is overwritten: two
// submissions between frames leave only the second and add one to cpu_replaced_.
void D3D12Presenter::submit_cpu_image(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t sequence) {
    if (pixels == nullptr || width == 0 || height == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (cpu_pending_) ++cpu_replaced_;
        cpu_pixels_.assign(pixels, pixels + std::size_t(width) * height);
        cpu_width_ = width;
        cpu_height_ = height;
        cpu_sequence_ = sequence;
        cpu_pending_ = true;
        ++cpu_submitted_;
    }
    wake_event_.signal();
}

// Takes ownership of the overlay. Null is valid and still counts as pending, so the next frame
// drops the current overlay.
void D3D12Presenter::set_overlay(std::unique_ptr<OverlayFrame> overlay) {
    {
        std::lock_guard lock(mutex_);
        // Uploads of a frame replaced before it was drawn must still happen.
        if (overlay_pending_ && pending_overlay_)
            for (OverlayTexture& t : pending_overlay_->textures) pending_overlay_textures_.push_back(std::move(t));
        pending_overlay_ = std::move(overlay);
        overlay_pending_ = true;
    }
    wake_event_.signal();
}

DisplayInfo D3D12Presenter::display() const {
    std::lock_guard lock(mutex_);
    return display_info_;
}

// The exchange's counters are loaded one by one and not under mutex_, so the values may belong to
// slightly different moments.
PresenterStats D3D12Presenter::statistics() const {
    std::lock_guard lock(mutex_);
    PresenterStats s = stats_;
    s.source_images = exchange_.published.load();
    s.dropped_images = exchange_.dropped.load();
    s.burst_images = exchange_.bursts.load();
    s.deepest_queue = exchange_.deepest.load();
    return s;
}

// ---- display, output format and targets ---------------------------------

void D3D12Presenter::query_display() {
    DisplayInfo info;
    {
        // Works on a copy, so mutex_ is not held during the device and provider calls below.
        std::lock_guard lock(mutex_);
        info = display_info_;
    }
    info.adapter = device_.info().adapter;
    info.tearing_supported = tearing_supported_;
    if (offscreen_) {
        describe_offscreen_display(test_format_, info);
    } else {
        // No display can be identified without a swap chain of our own.
        info.output.clear();
        info.width = info.height = 0;
        info.refresh_hz = 0;
    }
    refresh_hz_ = usable_refresh(info.refresh_hz);
    info.refresh_hz = refresh_hz_;
    device_provider().display_rate(refresh_hz_);
    std::lock_guard lock(mutex_);
    // These three texts are written by publish_output_state. They are read again under the lock
    // and put back, so a display query does not replace them with its older copy.
    const std::string format = display_info_.format, detail = display_info_.detail, mode = display_info_.window_mode;
    display_info_ = info;
    display_info_.format = format;
    display_info_.detail = detail;
    display_info_.window_mode = mode;
}

// First-time output setup; later size and format changes go through reconfigure. Offscreen output
// gets plain textures in place of a swap chain, and windowed output ends in the throw below.
void D3D12Presenter::create_swap_chain() {
    DeviceProvider& provider = device_provider();
    DisplayInfo display_copy;
    {
        std::lock_guard lock(mutex_);
        // Copied in one locked block, so the setup works from one consistent set of options even
        // if set_options runs meanwhile.
        requested_output_ = options_.output;
        paper_white_nits_ = options_.paper_white_nits;
        peak_nits_ = options_.peak_nits;
        srgb_decode_ = options_.srgb_decode;
        display_copy = display_info_;
        width_ = back_buffer_extent(pending_width_);
        height_ = back_buffer_extent(pending_height_);
    }
    output_ = choose_output(requested_output_, env_.hdr_force, offscreen_, display_copy, output_note_);
    back_buffer_format_ = back_buffer_format(output_);
    if (!offscreen_) {
        // The device layer presents to no window; the caller falls back to
        // the SDL renderer.
        throw HrError("swap chain creation", kNotImplementedCode, "the GPU device layer has no swap chain");
    }
    swap_chain_kind_ = SwapChainKind::plain;
    create_offscreen_buffers();
    window_mode_ = "borderless";  // exclusive fullscreen needs a swap chain
    exclusive_active_ = false;
    provider.swap_chain_created(device_, width_, height_, back_buffer_format_);
    build_pipelines();
    publish_output_state();
}

// Needs width_, height_ and back_buffer_format_ set and the previous buffers released, since the
// old handles are simply overwritten.
void D3D12Presenter::create_offscreen_buffers() {
    back_buffer_count_ = 3;
    for (std::uint32_t i = 0; i < back_buffer_count_; ++i) {
        // In D3D12 the common state is the same as the present state, which the first frame's
        // barrier names as its starting point.
        back_buffers_[i] = new_texture(width_, height_, back_buffer_format_, true, state::common, "offscreen back buffer");
        gpu_step("offscreen back buffer", [&] { device_.write_descriptor(rtv_heap_, i, back_buffers_[i]); return 0; });
    }
}

// Destroys at once instead of retiring, so the caller must have waited for the GPU first, as
// reconfigure does.
void D3D12Presenter::release_back_buffers() {
    for (Resource& r : back_buffers_) {
        if (r) device_.destroy(r);
        r = {};
    }
}

// The pipelines are built for the format derived from output_, so this must run again whenever
// output_ changes.
void D3D12Presenter::build_pipelines() { builder_->build(pipeline_format(output_), pipelines_); }

// Copies the output state into what display() and statistics() return. It takes mutex_ itself and
// is called without the lock held.
void D3D12Presenter::publish_output_state() {
    std::lock_guard lock(mutex_);
    display_info_.format = output_format_name(output_);
    display_info_.detail = output_note_;
    display_info_.window_mode = window_mode_;
    stats_.back_buffer_width = width_;
    stats_.back_buffer_height = height_;
    stats_.swap_chain = swap_chain_text(offscreen_, swap_chain_kind_, back_buffer_count_, tearing_supported_,
                                        exclusive_active_, output_);
}

// Applies pending resizes, options and display changes, and returns at once when nothing is
// pending. It must not run while a frame is being recorded, because that frame would refer to back
// buffers destroyed here.
void D3D12Presenter::reconfigure() {
    std::uint32_t pw, ph;
    bool display_changed;
    DisplayInfo display_copy;
    {
        std::lock_guard lock(mutex_);
        if (!resize_pending_) return;
        pw = pending_width_;
        ph = pending_height_;
        display_changed = display_changed_pending_;
        // Cleared in the same locked block that reads the sizes, so a request arriving later sets
        // the flag again and is handled by the next call.
        resize_pending_ = display_changed_pending_ = false;
    }
    // The display has to be described anew before choose_output looks at it.
    if (display_changed) query_display();
    {
        std::lock_guard lock(mutex_);
        requested_output_ = options_.output;
        paper_white_nits_ = options_.paper_white_nits;
        peak_nits_ = options_.peak_nits;
        srgb_decode_ = options_.srgb_decode;
        display_copy = display_info_;
    }
    std::string note;
    const OutputFormat chosen = choose_output(requested_output_, env_.hdr_force, offscreen_, display_copy, note);
    // Sizes are compared after back_buffer_extent, so a request that maps to the current extent
    // causes no rebuild. A zero width or height keeps the present size, but a changed output
    // format still rebuilds.
    const bool rebuild = (pw != 0 && ph != 0 && (back_buffer_extent(pw) != width_ || back_buffer_extent(ph) != height_)) ||
                         chosen != output_;
    if (rebuild) {
        // Drains the GPU: a value signalled now is reached only after the work submitted before
        // it, so the back buffers are out of use when they are destroyed.
        ++fence_value_;
        gpu_step("Signal", [&] { device_.signal(fence_, fence_value_); return 0; });
        wait_for(fence_value_);
        if (pw != 0 && ph != 0) {
            width_ = back_buffer_extent(pw);
            height_ = back_buffer_extent(ph);
        }
        release_back_buffers();
        output_ = chosen;
        output_note_ = note;
        back_buffer_format_ = back_buffer_format(output_);
        create_offscreen_buffers();
        build_pipelines();
        if (UpscaleStage* upscale = upscale_stage()) upscale->resize(width_, height_);
        {
            std::lock_guard lock(mutex_);
            ++stats_.resizes;
        }
        publish_output_state();
    } else if (note != output_note_) {
        // The output is the same but its explanation differs, so only the published text changes
        // and no GPU object is rebuilt.
        output_note_ = note;
        publish_output_state();
    }
    if (display_changed || offscreen_) query_display();
}

// ---- uploads -----------------------------------------------------------

Resource D3D12Presenter::new_texture(std::uint32_t width, std::uint32_t height, Format format, bool render_target,
                                     ResourceStates initial, const char* step) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.render_target = render_target;
    // The first barrier on the texture must name this state as its old one. Textures meant for
    // uploads start in copy_dest, so their first copy needs no barrier before it.
    d.initial = initial;
    d.name = step;
    return gpu_step(step, [&] { return device_.create_texture(d); });
}

// Gives the slot a mapped upload buffer of at least need bytes. mapped is null until the buffer
// has been mapped in the current frame; once it is set, a call whose need fits changes nothing.
void D3D12Presenter::map_upload(Slot& slot, std::uint64_t need, std::uint8_t*& mapped) {
    if (mapped && slot.upload && slot.upload_capacity >= need) return;
    // Pixels may already be written and copies recorded against the current buffer, so it cannot
    // grow in mid-frame. size_frame_uploads has to ask for the full amount first.
    if (slot.upload_capacity < need && mapped)
        throw std::runtime_error("presenter: upload memory for one frame was sized too small");
    if (slot.upload_capacity < need || !slot.upload) {
        // Retired buffers are destroyed at this slot's next turn, once its fence has been reached.
        if (slot.upload) slot.retired.push_back(slot.upload);
        slot.upload = {};
        // Half as much again as needed, so that slightly larger frames can reuse it: 100000 bytes
        // gives 150000, while 30000 gets the minimum of 65536.
        slot.upload_capacity = std::max<std::uint64_t>(65536, 3 * need / 2);
        slot.upload = gpu_step("upload buffer", [&] {
            return device_.create_buffer({slot.upload_capacity, HeapType::upload, state::generic_read, "presenter upload"});
        });
    }
    mapped = static_cast<std::uint8_t*>(gpu_step("Map upload", [&] { return device_.map(slot.upload); }));
}

// Writes the pixels into the slot's upload buffer and records the copy to the texture. Source rows
// are packed while the footprint pads each to a multiple of 256 bytes, so rows are copied one at a
// time. mapped must have room for the picture at offset, and list_ must be recording.
void D3D12Presenter::upload_pixels(Slot& slot, std::uint64_t& offset, Resource texture, bool created,
                                   const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint8_t* mapped) {
    const Footprint f = place_footprint(offset, Format::r8g8b8a8_unorm, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(mapped + f.offset + std::uint64_t(y) * f.row_pitch, pixels + std::size_t(y) * width,
                    std::size_t(width) * 4);
    // Moves to the next 512-byte boundary, where place_footprint would start anyway, so the
    // running offset stays within the sum of the picture_budget values.
    offset = round_up(f.offset + f.total, 512);
    // A texture just created is still in copy_dest, and naming pixel_shader_resource as its old
    // state would be wrong.
    if (!created) list_->barrier(texture, state::pixel_shader_resource, state::copy_dest);
    list_->copy_buffer_to_texture(texture, slot.upload, f.offset, f.row_pitch);
    list_->barrier(texture, state::copy_dest, state::pixel_shader_resource);
}

// Keeps the descriptor reserved, since submitted frames may still refer to it. One released in
// frame 10 is cleared in frame 13, but after that frame's uploads, so frame 14 is the first that
// can take it.
void D3D12Presenter::release_overlay_descriptor(std::uint32_t descriptor) {
    deferred_frees_.emplace_back(frame_index_ + 3, descriptor);
}

// Applies one overlay texture update: a zero size removes the id, an unchanged size refills the
// texture in place, and a new size or id gets a new texture. Replaced textures go to the slot's
// retired list, because earlier frames may still be sampling them.
void D3D12Presenter::update_overlay_texture(Slot& slot, std::uint64_t& offset, std::uint8_t* mapped,
                                            const OverlayTexture& t) {
    auto found = overlay_textures_.find(t.id);
    if (t.width == 0 || t.height == 0) {
        if (found != overlay_textures_.end()) {
            slot.retired.push_back(found->second.texture);
            release_overlay_descriptor(found->second.descriptor);
            overlay_textures_.erase(found);
        }
        return;
    }
    // Keeps upload_pixels from reading past the end of a short pixel array; a texture already
    // stored under the id stays as it is.
    if (t.pixels.size() < std::size_t(t.width) * t.height) return;
    if (found != overlay_textures_.end()) {
        if (found->second.width == t.width && found->second.height == t.height) {
            upload_pixels(slot, offset, found->second.texture, false, t.pixels.data(), t.width, t.height, mapped);
            return;
        }
        slot.retired.push_back(found->second.texture);
        release_overlay_descriptor(found->second.descriptor);
        overlay_textures_.erase(found);
    }
    // Searches for the lowest free index. Its view lands at kFirstOverlaySrv + d, so index 4 is
    // heap entry 7.
    std::uint32_t d = 0;
    while (d < kOverlayDescriptors && overlay_descriptor_used_[d]) ++d;
    if (d == kOverlayDescriptors) return;  // no free descriptor this frame
    overlay_descriptor_used_[d] = true;
    const Resource texture = new_texture(t.width, t.height, Format::r8g8b8a8_unorm, false, state::copy_dest, "texture");
    device_.write_descriptor(srv_heap_, kFirstOverlaySrv + d, texture);
    overlay_textures_[t.id] = {texture, t.width, t.height, d};
    upload_pixels(slot, offset, texture, true, t.pixels.data(), t.width, t.height, mapped);
}

// Prepares the upload buffer for the whole frame: takes over the pending overlay, adds up the
// budgets of its textures and of a waiting CPU picture, grows the buffer at most once and uploads
// the textures. source_a then continues at upload_offset_.
void D3D12Presenter::size_frame_uploads(Slot& slot, std::uint8_t*& mapped) {
    if (slot.upload) mapped = static_cast<std::uint8_t*>(gpu_step("Map upload", [&] { return device_.map(slot.upload); }));
    std::vector<OverlayTexture> list;
    std::uint64_t need = 0;
    {
        std::lock_guard lock(mutex_);
        if (overlay_pending_) {
            overlay_ = std::move(pending_overlay_);
            overlay_pending_ = false;
            // Textures of replaced overlays come first, so when an id occurs twice the newest
            // pixels are uploaded last and win.
            list = std::move(pending_overlay_textures_);
            pending_overlay_textures_.clear();
            if (overlay_) {
                for (OverlayTexture& t : overlay_->textures) list.push_back(std::move(t));
                // With its textures moved out, an overlay that stays for several frames is not
                // uploaded again.
                overlay_->textures.clear();
            }
        }
    }
    std::uint64_t textures = 0;
    // Zero-sized entries are removals and need no upload memory, but they stay in the list for
    // update_overlay_texture.
    for (const OverlayTexture& t : list)
        if (t.width && t.height) textures += picture_budget(t.width, t.height);
    need = textures;
    {
        std::lock_guard lock(mutex_);
        // The CPU picture stays pending here and may be replaced by a larger one before source_a
        // takes it, so source_a checks the capacity again.
        if (cpu_pending_) need += picture_budget(cpu_width_, cpu_height_);
    }
    if (need) {
        // map_upload refuses to grow a buffer while mapped is set. Nothing has been written for
        // this frame yet, so starting over loses nothing.
        if (slot.upload && slot.upload_capacity < need && mapped) mapped = nullptr;  // unmapped for the new buffer
        map_upload(slot, need, mapped);
    }
    if (!list.empty()) {
        map_upload(slot, textures, mapped);
        upload_offset_ = 0;
        for (const OverlayTexture& t : list) update_overlay_texture(slot, upload_offset_, mapped, t);
    }
}

// Fills image with the picture to draw and returns false if there is none. A picture from the
// exchange comes first; otherwise a pending CPU picture is uploaded, and failing that the last CPU
// texture is shown again with fresh set to false.
bool D3D12Presenter::source_a(Slot& slot, std::uint64_t& offset, std::uint8_t*& mapped, GpuImage& image) {
    bool fresh = false;
    if (SourceImage* gpu = exchange_.acquire(&fresh)) {
        image.texture = gpu->texture;
        image.width = gpu->width;
        image.height = gpu->height;
        image.texture_width = gpu->texture_width;
        image.texture_height = gpu->texture_height;
        image.fresh = fresh;
        image.identity = gpu->sequence;
        image.identity_value = static_cast<double>(gpu->sequence);
        image.source_width = gpu->source_width;
        image.source_height = gpu->source_height;
        source_a_width_ = gpu->source_width;
        source_a_height_ = gpu->source_height;
        std::lock_guard lock(mutex_);
        // A picture from the exchange supersedes a waiting CPU picture, which could otherwise be
        // uploaded in a later frame when the exchange has nothing to give.
        cpu_pending_ = false;
        return true;
    }
    std::vector<std::uint32_t> pixels;
    std::uint32_t w = 0, h = 0;
    std::uint64_t sequence = 0;
    bool taken = false;
    {
        std::lock_guard lock(mutex_);
        if (cpu_pending_) {
            // Moved out so that the upload below can copy the pixels without holding the lock.
            pixels = std::move(cpu_pixels_);
            cpu_pixels_.clear();
            w = cpu_width_;
            h = cpu_height_;
            sequence = cpu_sequence_;
            cpu_pending_ = false;
            taken = true;
        }
    }
    bool uploaded = false;
    if (taken && !pixels.empty()) {
        const std::uint64_t budget = picture_budget(w, h);
        // offset already counts this frame's overlay uploads. The buffer can fall short when the
        // picture arrived or grew after size_frame_uploads added up the sizes.
        if (!slot.upload || slot.upload_capacity < budget + offset) {
            std::lock_guard lock(mutex_);
            // Puts the picture back so that the next frame's sizing includes it, unless a newer
            // submission has arrived in the meantime.
            if (!cpu_pending_) {
                cpu_pixels_ = std::move(pixels);
                cpu_width_ = w;
                cpu_height_ = h;
                cpu_sequence_ = sequence;
                cpu_pending_ = true;
            }
            redraw_requested_ = true;
        } else {
            bool created = false;
            // Only a change of size needs a new texture; the old one is retired, not destroyed,
            // because earlier frames may still be reading it.
            if (!cpu_texture_ || cpu_texture_width_ != w || cpu_texture_height_ != h) {
                if (cpu_texture_) slot.retired.push_back(cpu_texture_);
                cpu_texture_ = new_texture(w, h, Format::r8g8b8a8_unorm, false, state::copy_dest, "texture");
                cpu_texture_width_ = w;
                cpu_texture_height_ = h;
                created = true;
            }
            map_upload(slot, budget + offset, mapped);
            upload_pixels(slot, offset, cpu_texture_, created, pixels.data(), w, h, mapped);
            cpu_texture_sequence_ = sequence;
            {
                std::lock_guard lock(mutex_);
                ++stats_.cpu_uploads;
                // Skipped when a newer submission has already filled cpu_pixels_, which must not
                // be overwritten.
                if (cpu_pixels_.empty()) cpu_pixels_ = std::move(pixels);  // reused by the next submission
            }
            source_a_width_ = w;
            source_a_height_ = h;
            uploaded = true;
        }
    }
    if (!cpu_texture_) return false;
    image.texture = cpu_texture_;
    image.width = image.texture_width = cpu_texture_width_;
    image.height = image.texture_height = cpu_texture_height_;
    image.fresh = uploaded;
    image.identity = cpu_texture_sequence_;
    image.identity_value = static_cast<double>(cpu_texture_sequence_);
    return true;
}

// Blocks until the fence reaches value, and returns at once if it already has. The wait is cut
// into six steps of wait_step_ms_, so a lost device is noticed between them and a stuck GPU ends
// in an exception instead of a hang.
void D3D12Presenter::wait_for(std::uint64_t value) {
    if (device_.completed_value(fence_) >= value) return;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const WaitResult r = device_.wait(fence_, value, wait_step_ms_);
        if (r == WaitResult::ready) return;
        if (r == WaitResult::device_lost || device_.lost())
            throw HrError("GPU wait (device removed)", kDeviceRemovedCode);
        // Catches a fence that completed just as the step ran out.
        if (device_.completed_value(fence_) >= value) return;
    }
    throw std::runtime_error("presenter: GPU wait timed out (60 s without device removal)");
}

// ---- read-back strips ----------------------------------------------------

void D3D12Presenter::record_strip(Strip& strip, Resource back) {
    // The back buffer must arrive in render_target. It leaves in present, just as it does in the
    // branch of render_and_present that records no strip.
    list_->barrier(back, state::render_target, state::copy_source);
    if (!strip.buffer || strip.width != width_ || strip.height != height_) {
        // Can be destroyed at once, because the frame has already waited for this slot's fence and
        // the last copy into the buffer is done.
        if (strip.buffer) device_.destroy(strip.buffer);
        strip = Strip{};
        // The device layer copies whole textures; the 96 rows are picked
        // from the copy when the strip is measured.
        strip.footprint = place_footprint(0, back_buffer_format_, width_, height_);
        strip.buffer = gpu_step("strip buffer", [&] {
            return device_.create_buffer({strip.footprint.total, HeapType::readback, state::copy_dest, "strip buffer"});
        });
        strip.mapped = static_cast<const std::uint8_t*>(gpu_step("Map strip", [&] { return device_.map(strip.buffer); }));
        strip.width = width_;
        strip.height = height_;
    }
    list_->copy_texture_to_buffer(strip.buffer, 0, strip.footprint.row_pitch, back);
    // This frame's entry is appended at the end of render_and_present, so the current size is the
    // index it will get.
    strip.trace_row = static_cast<std::int64_t>(trace_pixel_rows_.size());
    list_->barrier(back, state::copy_source, state::present);
}

// Measures the strip recorded at this slot's previous turn. It must run after the wait for the
// slot's fence and before record_strip reuses the buffer, and does nothing if no strip is waiting.
void D3D12Presenter::finish_strip(Strip& strip) {
    if (strip.trace_row < 0 || !strip.mapped) return;
    // A 1920-pixel row takes 15360 bytes in 16-bit float and 7680 in the other formats.
    const std::uint32_t row_bytes = strip.width * (strip.footprint.format == Format::r16g16b16a16_float ? 8 : 4);
    std::vector<std::uint8_t> rows(std::size_t(kStripRows) * row_bytes);
    // Source rows lie row_pitch apart in the full copy, while the picked rows are packed at
    // row_bytes, as count_changed_pixels expects.
    for (std::uint32_t j = 0; j < kStripRows; ++j)
        std::memcpy(rows.data() + std::size_t(j) * row_bytes,
                    strip.mapped + std::uint64_t(strip_source_row(strip.height, j)) * strip.footprint.row_pitch,
                    row_bytes);
    // Without an earlier strip of the same size, this one only becomes the reference and its trace
    // entry stays -1. Otherwise count_changed_pixels brings the reference up to date itself.
    if (previous_strip_.size() == rows.size()) {
        const std::int64_t changed = count_changed_pixels(rows.data(), previous_strip_, row_bytes);
        if (static_cast<std::size_t>(strip.trace_row) < trace_pixel_rows_.size())
            trace_pixel_rows_[static_cast<std::size_t>(strip.trace_row)] = changed;
    } else {
        previous_strip_ = std::move(rows);
    }
    // Marks the strip as measured, so it is not counted a second time.
    strip.trace_row = -1;
}

// ---- frames --------------------------------------------------------------

void D3D12Presenter::builtin_post(const GpuImage& picture, std::uint32_t s, std::uint32_t rw, std::uint32_t rh,
                                  const PresentOptions& o) {
    // Returning here leaves the target as render_and_present cleared it, in black.
    if (!picture.texture || picture.width == 0 || picture.height == 0) return;
    // Whole-number scaling goes by the source size, since the picture may already be a multiple of
    // it: a 640 by 480 picture from a 320 by 240 source is still fitted as 320 by 240.
    const std::uint32_t sw = source_a_width_ ? source_a_width_ : picture.width;
    const std::uint32_t sh = source_a_height_ ? source_a_height_ : picture.height;
    const bool layer = picture.layer && picture.layer_aspect > 0.1f;
    const PictureRect r = fit_picture(rw, rh, sw, sh, picture.aspect, layer, o);
    const std::uint8_t filter = picture_filter(o, picture.width, picture.height, sw, sh, r);
    // With sharpen_once only the part not yet applied remains: a setting of 0.5 on a picture
    // sharpened by 0.2 leaves 0.3, and an excess leaves 0.
    const float sharpen = env_.sharpen_once ? std::max(o.sharpness - picture.applied_sharpening, 0.0f) : o.sharpness;
    // The texture can differ in size from the picture it holds, and the texel size passed in
    // c.extra has to follow the texture.
    const std::uint32_t tw = picture.texture_width ? picture.texture_width : picture.width;
    const std::uint32_t th = picture.texture_height ? picture.texture_height : picture.height;

    Constants c;
    put4(c.sizes, float(picture.width), float(picture.height), r.width, r.height);
    // Gamma is passed inverted, so 2 becomes 0.5; zero or a negative setting becomes 1, which
    // avoids the division.
    put4(c.effect, float(filter), o.gamma > 0 ? 1.0f / o.gamma : 1.0f, o.scanlines, sharpen);
    put4(c.extra, float(sh), 1.0f / float(tw), 1.0f / float(th), 0);
    // Both levels are passed in units of 80 nits and are held to at least 1 nit first: a paper
    // white of 200 becomes 2.5.
    if (output_ != OutputFormat::sdr8)
        put4(c.hdr, 1, std::max(paper_white_nits_, 1.0f) / 80, std::max(peak_nits_, 1.0f) / 80, srgb_decode_ ? 1.0f : 0.0f);
    if (o.saturation != 1.0f || o.brightness != 0.0f || o.contrast != 1.0f)
        put4(c.adjust, o.contrast, o.brightness, o.saturation, 1);
    if (o.colour_assist) {
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) c.assist[row][col] = o.assist_matrix[row * 3 + col];
        c.assist[0][3] = 1;
    }
    // Each slot has a block of its own, because the GPU may still be reading the blocks of earlier
    // frames.
    const std::uint64_t block = std::uint64_t(s) * kSlotConstantBytes;
    std::memcpy(constants_ + block, &c, sizeof c);

    // Descriptor s belongs to this slot, whose fence has been waited for, so no running frame uses
    // it while it is rewritten.
    device_.write_descriptor(srv_heap_, s, picture.texture);
    device_provider().picture_rect(static_cast<std::uint32_t>(std::max(r.x, 0.0f)),
                                   static_cast<std::uint32_t>(std::max(r.y, 0.0f)),
                                   static_cast<std::uint32_t>(std::lroundf(r.width)),
                                   static_cast<std::uint32_t>(std::lroundf(r.height)));
    list_->set_pipeline(pipelines_.blit);
    list_->set_scissor({0, 0, std::int32_t(rw), std::int32_t(rh)});
    list_->set_table(kImageTableParameter, s);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block);
    // The viewport places the picture, so the area around it keeps the clear colour.
    list_->set_viewport({r.x, r.y, r.width, r.height});
    list_->draw(3, 1, 0, 0);
    std::lock_guard lock(mutex_);
    stats_.image_width = picture.width;
    stats_.image_height = picture.height;
}

// Records and submits one frame and returns whether there was a picture to show. Without one the
// target is still cleared and submitted, and the frame counts as a repeat. With no back buffers or
// a zero size it returns false before touching a slot.
bool D3D12Presenter::render_and_present() {
    if (back_buffer_count_ == 0 || width_ == 0 || height_ == 0) return false;
    DeviceProvider& provider = device_provider();
    provider.begin_frame(static_cast<std::uint32_t>(frame_index_));
    const auto s = static_cast<std::uint32_t>(frame_index_ % kSlotCount);
    Slot& slot = slots_[s];
    // The slot's retired resources, strip, command list, constants and picture descriptor may be
    // touched only after the GPU has finished the slot's previous frame.
    wait_for(slot.fence_value);
    finish_strip(strips_[s]);
    for (Resource r : slot.retired) device_.destroy(r);
    slot.retired.clear();
    list_ = slot.allocator.get();
    gpu_step("list Reset", [&] { list_->reset(); return 0; });

    std::uint8_t* mapped = nullptr;
    upload_offset_ = 0;
    // Must come before source_a: overlay textures fill the start of the upload buffer, and the CPU
    // picture follows at upload_offset_.
    size_frame_uploads(slot, mapped);
    GpuImage picture;
    const bool shown = source_a(slot, upload_offset_, mapped, picture);

    provider.marker(static_cast<FrameMarker>(1));
    provider.marker(static_cast<FrameMarker>(2));
    const auto index = static_cast<std::uint32_t>(frame_index_ % back_buffer_count_);
    const Resource back = back_buffers_[index];
    const bool hdr10 = output_ == OutputFormat::hdr10;
    std::uint32_t target_rtv = index;
    // HDR10 takes two passes: the picture is drawn into a linear float target first and encoded
    // into the back buffer afterwards. The other formats draw straight into the back buffer.
    if (hdr10) {
        if (!linear_target_ || linear_width_ != width_ || linear_height_ != height_) {
            if (linear_target_) slot.retired.push_back(linear_target_);
            linear_target_ = new_texture(width_, height_, Format::r16g16b16a16_float, true, state::pixel_shader_resource,
                                         "HDR linear target");
            linear_width_ = width_;
            linear_height_ = height_;
            // There is one pair of linear descriptors for all slots. It can be rewritten here
            // because reconfigure changes the size only after the GPU has gone idle.
            device_.write_descriptor(rtv_heap_, kLinearRtv, linear_target_);
            device_.write_descriptor(srv_heap_, kLinearSrv, linear_target_);
        }
        list_->barrier(linear_target_, state::pixel_shader_resource, state::render_target);
        target_rtv = kLinearRtv;
    } else {
        list_->barrier(back, state::present, state::render_target);
    }
    list_->set_descriptor_heap(srv_heap_);
    list_->set_root_signature(root_signature_);
    list_->set_render_target(rtv_heap_, target_rtv);
    const float black[4] = {0, 0, 0, 1};
    list_->clear_render_target(rtv_heap_, target_rtv, black);

    PresentOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_;
    }
    if (shown) builtin_post(picture, s, width_, height_, options);

    // Overlay descriptors released three frames ago are free again.
    std::erase_if(deferred_frees_, [this](const std::pair<std::uint64_t, std::uint32_t>& f) {
        // The stored number is the first frame index at which the descriptor may be freed.
        if (f.first > frame_index_) return false;
        overlay_descriptor_used_[f.second] = false;
        return true;
    });

    if (hdr10) {
        // Sampling in the encode pass needs this state, and the next frame's barrier names it as
        // the starting one.
        list_->barrier(linear_target_, state::render_target, state::pixel_shader_resource);
        list_->barrier(back, state::present, state::render_target);
        list_->set_render_target(rtv_heap_, index);
        list_->set_pipeline(pipelines_.pq_encode);
        list_->set_viewport({0, 0, float(width_), float(height_)});
        list_->set_scissor({0, 0, std::int32_t(width_), std::int32_t(height_)});
        list_->set_table(kImageTableParameter, kLinearSrv);
        list_->set_constant_buffer(kConstantsParameter, constant_buffer_, std::uint64_t(s) * kSlotConstantBytes);
        list_->draw(3, 1, 0, 0);
    }
    if (env_.trace_pixels)
        record_strip(strips_[s], back);
    else
        list_->barrier(back, state::render_target, state::present);

    // Called while the list is still open, before close ends recording.
    provider.before_execute(*list_);
    gpu_step("list Close", [&] { list_->close(); return 0; });
    gpu_step("ExecuteCommandLists", [&] { device_.execute(*list_); return 0; });
    // Signalled after execute, so reaching the value means that this frame's commands are done.
    // The slot keeps it for its next turn, and waiting for fence_value_ covers the frames
    // submitted so far.
    ++fence_value_;
    gpu_step("Signal", [&] { device_.signal(fence_, fence_value_); return 0; });
    slot.fence_value = fence_value_;
    provider.marker(static_cast<FrameMarker>(3));
    provider.marker(static_cast<FrameMarker>(4));
    provider.marker(static_cast<FrameMarker>(5));  // offscreen: nothing to present
    // upload_pixels, record_strip and builtin_post record through list_, which is set only while a
    // frame is being recorded.
    list_ = nullptr;
    ++frame_index_;
    // A placeholder that finish_strip replaces at the slot's next turn, if there is a strip to
    // compare with.
    if (env_.trace_pixels) trace_pixel_rows_.push_back(-1);
    std::lock_guard lock(mutex_);
    ++stats_.presents;
    if (shown && picture.fresh)
        ++stats_.new_images;
    else
        ++stats_.repeats;
    return shown;
}

// Returns one back buffer as packed 32-bit pixels in its own format, top row first, and blocks
// until the GPU has delivered them. It throws on an index out of range and on formats that are not
// four bytes per pixel, such as 16-bit float.
std::vector<std::uint32_t> D3D12Presenter::read_back(std::uint32_t index) {
    if (index >= back_buffer_count_) throw std::out_of_range("presenter: back buffer index out of range");
    if (bytes_per_texel(back_buffer_format_) != 4)
        throw std::logic_error("presenter: read_back takes 32-bit back buffers only");
    // Earlier work has to finish first, because the command list and the buffer are shared by
    // successive calls.
    wait_for(fence_value_);
    const std::uint32_t pitch = width_ * 4;
    const std::uint64_t size = std::uint64_t(pitch) * height_;
    // Rows are packed without padding, so a buffer of the same byte count serves even if width and
    // height have changed.
    if (read_back_size_ != size) {
        if (read_back_buffer_) device_.destroy(read_back_buffer_);
        read_back_buffer_ = gpu_step("capture buffer", [&] {
            return device_.create_buffer({size, HeapType::readback, state::copy_dest, "presenter read-back"});
        });
        read_back_size_ = size;
    }
    read_back_list_->reset();
    read_back_list_->barrier(back_buffers_[index], state::present, state::copy_source);
    read_back_list_->copy_texture_to_buffer(read_back_buffer_, 0, pitch, back_buffers_[index]);
    read_back_list_->barrier(back_buffers_[index], state::copy_source, state::present);
    read_back_list_->close();
    device_.execute(*read_back_list_);
    ++fence_value_;
    device_.signal(fence_, fence_value_);
    // The buffer holds the picture only once this value is reached, so mapping and copying must
    // come after it.
    wait_for(fence_value_);
    std::vector<std::uint32_t> pixels(std::size_t(width_) * height_);
    std::memcpy(pixels.data(), device_.map(read_back_buffer_), size);
    return pixels;
}

}  // namespace qel::gpu
