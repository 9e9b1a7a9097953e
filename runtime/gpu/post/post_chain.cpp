/*
 * Takes each source picture through an optional shader preset and draws the result to the output.
 * process copies or rescales the source into a post texture and marks the chain for a rerun;
 * present runs the chain when marked, otherwise reuses its last output, and then scales and
 * encodes the picture for the display. A preset is built completely before it replaces the current
 * one, either at once after a GPU wait (set_preset, poll_reload) or prepared apart and swapped in
 * later (prepare_preset, install_preset). Each swap reapplies the parameters, clears the chain's
 * history and forbids reuse of the old output.
 */
#include "runtime/gpu/post/post_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/gpu/device/gpu_switches.h"

namespace qel::post {
namespace {

constexpr std::uint32_t kFramesOption = 8;

// NaN counts as different from everything, itself included, so such a value is sent again each
// time.
bool differs(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

void put_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

gpu::ShaderCache post_cache(const std::string& data_root) {
    const std::filesystem::path folder = native_shader_folder(data_root);
    // Without a usable folder the pipeline still works; its shaders are then compiled at each
    // start.
    if (!gpu::prepare_private_folder(folder)) return gpu::ShaderCache(std::nullopt);
    return gpu::ShaderCache(folder);
}

// The folder the preset runtime keeps its compiled shaders in; empty for
// none. A large preset compiles for many seconds on a CPU device, and its
// next start is quick only while they are kept.
std::string preset_cache_folder(const ChainSetup& setup, const gpu::ShaderCache& native) {
    // With no data root the user's own cache is chosen, and if that cannot be prepared there is no
    // fallback to the native folder.
    if (setup.data_root.empty() && !setup.user_cache.empty())
        return gpu::prepare_private_folder(setup.user_cache) ? setup.user_cache.string() : std::string();
    return native.folder() ? native.folder()->string() : std::string();
}

// build sets these to zero in the chain and drops them from the parameter list, so overrides
// cannot reach them.
bool is_hidden_and_zeroed(const std::string& n) {
    return n == "vigstr" || n == "bsize1" || n == "g_vignette" || n == "border_size";
}
// These are dropped from the list as well, but keep the value the preset gave them.
bool is_hidden(const std::string& n) { return n == "vigdef" || n == "g_vstr" || n == "g_vpower"; }
bool is_interlace(const std::string& n) {
    return n == "interm" || n == "interlace_detect_toggle" || n == "HSM_INTERLACE_MODE";
}
bool is_geometry(const std::string& n) {
    return n == "warpX" || n == "warpY" || n == "geom_mode_runtime" || n == "HSM_CURVATURE_MODE" || n == "CURVATURE";
}
// run_chain sets these from the display settings, so apply_main leaves them alone unless the user
// has overridden them.
bool is_hdr_value(const std::string& n) {
    return n == "hcrt_hdr" || n == "hcrt_paper_white_nits" || n == "hcrt_max_nits";
}

}  // namespace

std::filesystem::path user_preset_cache() {
    const std::optional<std::filesystem::path> shaders = gpu::shader_cache_folder(gpu::read_shader_cache_environment());
    return shaders ? *shaders / "presets" : std::filesystem::path();
}

// Frees a chain that was never installed. install_preset empties the holder first, so an installed
// chain is not freed here.
PreparedPreset::~PreparedPreset() {
    if (chain_.handle) {
        if (libra_error_t e = table_.chain_free(&chain_.handle)) table_.error_free(&e);
        chain_.handle = nullptr;
    }
}

PostChain::PostChain(gpu::Device& device, const std::filesystem::path& runtime_folder)
    : PostChain(device, ChainSetup{runtime_folder, gpu::read_gpu_switches().data_root, std::nullopt, user_preset_cache()}) {}

PostChain::PostChain(gpu::Device& device, ChainSetup setup) : device_(device) {
    const gpu::ShaderCache cache = post_cache(setup.data_root);
    // Must follow post_cache, whose prepared folder it may share.
    preset_cache_ = preset_cache_folder(setup, cache);
    native_ = std::make_unique<NativePipeline>(device_, cache);
    const RuntimeLoad load = setup.runtime ? describe_runtime(*setup.runtime) : load_runtime(setup.runtime_folder);
    // A missing runtime is not an error here: the reason is kept and build reports it when a
    // preset is asked for.
    runtime_ = load.table;
    runtime_available_ = load.available;
    runtime_text_ = load.text;
}

PostChain::~PostChain() {
    try {
        // The chain goes first, because destroy waits for the GPU through native_.
        destroy(main_);
    } catch (const std::exception&) {
        // A device that can no longer be signalled: the pipeline's own
        // teardown frees what is left.
    }
    native_.reset();
}

// Builds a chain without touching main_ or the pipeline, and writes `out` only on success, so a
// failure costs the caller nothing that was working.
bool PostChain::build(const std::string& path, std::uint32_t frames_option, Chain& out, std::string* error) const {
    if (!runtime_available_) {
        put_error(error, "shader presets are unavailable: " + runtime_text_);
        return false;
    }
    Chain c;
    c.path = path;
    c.frames_option = frames_option;
    // Taken before the preset is read, so an edit made while it compiles is still noticed by the
    // next poll_reload.
    c.watched = watch_list(path);
    const PresetOptions popt;
    libra_preset_t preset = nullptr;
    if (libra_error_t e = runtime_.preset_create_with_options(path.c_str(), nullptr, &popt, &preset)) {
        put_error(error, runtime_error_text(runtime_, e));
        return false;
    }
    RuntimeParameterList list;
    // A failure here is not fatal: the preset still loads, with no adjustable parameters.
    if (libra_error_t e = runtime_.preset_get_runtime_params(&preset, &list)) {
        runtime_.error_free(&e);
    } else {
        for (std::uint64_t i = 0; i < list.length; ++i) {
            const RuntimeParameter& r = list.parameters[i];
            Parameter p;
            p.name = r.name ? r.name : "";
            p.description = r.description ? r.description : "";
            p.initial = r.initial;
            p.minimum = r.minimum;
            p.maximum = r.maximum;
            p.step = r.step;
            p.preset_value = p.applied_value = p.initial;
            c.parameters.push_back(std::move(p));
        }
        runtime_.preset_free_runtime_params(list);
    }
    if (libra_error_t e = runtime_.preset_color_space(&preset, &c.colour_space)) {
        runtime_.error_free(&e);
        // Zero makes run_chain treat the preset as SDR and give it an 8-bit target.
        c.colour_space = 0;
    }
    ChainOptions copt;
    copt.force_hlsl = force_hlsl_ ? 1 : 0;
    copt.frames_in_flight = frames_option;
    copt.shader_cache = preset_cache_.c_str();
    copt.output_colour_space = preset_space_.load();
    copt.paper_white_nits = preset_paper_white_.load();
    copt.peak_nits = preset_peak_.load();
    libra_error_t created = runtime_.chain_create(&preset, &device_, &copt, &c.handle);
    // Creating the chain may take over the preset and null the pointer; whatever is left is freed
    // here, before the error check, so both outcomes release it.
    if (preset) runtime_.preset_free(&preset);
    if (created) {
        put_error(error, runtime_error_text(runtime_, created));
        return false;
    }
    std::vector<Parameter> kept;
    for (Parameter& p : c.parameters) {
        if (is_hidden_and_zeroed(p.name)) {
            if (libra_error_t e = runtime_.chain_set_param(&c.handle, p.name.c_str(), 0.0f)) {
                put_error(error, runtime_error_text(runtime_, e));
                // The chain already exists at this point and `c` does not free it by itself.
                if (libra_error_t f = runtime_.chain_free(&c.handle)) runtime_.error_free(&f);
                return false;
            }
            continue;
        }
        if (is_hidden(p.name)) continue;
        kept.push_back(std::move(p));
    }
    c.parameters = std::move(kept);
    // Read back from the chain because a preset may set a value other than the parameter's
    // declared initial one. If the read fails, the initial value stands.
    for (Parameter& p : c.parameters) {
        float v = 0;
        if (libra_error_t e = runtime_.chain_get_param(&c.handle, p.name.c_str(), &v)) {
            runtime_.error_free(&e);
        } else {
            p.preset_value = p.applied_value = v;
        }
    }
    out = std::move(c);
    return true;
}

// Waits for the GPU, since submitted work may still use the chain's objects. This stalls the
// caller; install_preset avoids it by retiring the old chain.
void PostChain::destroy(Chain& chain) {
    if (chain.handle) {
        native_->wait_idle();
        if (libra_error_t e = runtime_.chain_free(&chain.handle)) runtime_.error_free(&e);
    }
    chain = Chain{};
}

bool PostChain::replace(Chain& chain, const std::string& path, std::uint32_t frames_option, std::string* error) {
    if (path.empty()) {
        destroy(chain);
        return true;
    }
    // The new chain is built before the old one is destroyed, so a preset that fails to load
    // leaves the current one running. Both exist for a moment.
    Chain fresh;
    if (!build(path, frames_option, fresh, error)) return false;
    destroy(chain);
    chain = std::move(fresh);
    return true;
}

void PostChain::set_preset_output(OutputColorSpace space, float paper_white_nits, float peak_nits) {
    // The same codes as in run_chain: 1 for HDR10, 2 for scRGB, 0 otherwise. They reach a chain
    // when it is built; one that already exists is not changed.
    preset_space_ = space == OutputColorSpace::hdr10 ? 1u : space == OutputColorSpace::scrgb ? 2u : 0u;
    preset_paper_white_ = paper_white_nits;
    preset_peak_ = peak_nits;
}

bool PostChain::set_preset(const std::string& path, std::string* error) {
    if (!replace(main_, path, kFramesOption, error)) return false;
    apply_main();
    // The old history belongs to another chain, and clearing main_ok_ keeps present from showing
    // that chain's last picture.
    main_history_reset_ = rerun_main_ = true;
    main_ok_ = false;
    return true;
}

// An empty path gives a holder without a chain, and installing it switches the preset off. Null
// means the build failed.
std::unique_ptr<PreparedPreset> PostChain::prepare_preset(const std::string& path, std::string* error) const {
    auto prepared = std::make_unique<PreparedPreset>(Chain{}, runtime_);
    if (path.empty()) return prepared;
    if (!build(path, kFramesOption, prepared->chain(), error)) return nullptr;
    return prepared;
}

void PostChain::install_preset(std::unique_ptr<PreparedPreset> preset) {
    if (!preset) return;
    if (main_.handle) native_->retire_chain(main_.handle, runtime_);
    main_ = std::move(preset->chain());
    // Moving a raw handle leaves its value behind, so the source is cleared to keep a single
    // owner.
    preset->chain() = Chain{};
    apply_main();
    main_history_reset_ = rerun_main_ = true;
    main_ok_ = false;
}

bool PostChain::poll_reload(std::string* error) {
    bool reloaded = false;
    if (main_.handle && !main_.watched.empty() && watch_changed(main_.watched)) {
        // Copied because replace resets main_, and a reference to its path would change with it.
        const std::string path = main_.path;
        if (replace(main_, path, main_.frames_option, error)) {
            apply_main();
            main_history_reset_ = rerun_main_ = true;
            main_ok_ = false;
            ++stats_.reloads;
            reloaded = true;
        } else {
            // A fresh list makes a broken preset wait for its next edit instead of being compiled
            // again at every poll.
            main_.watched = watch_list(path);
            ++stats_.reload_failures;
        }
    }
    return reloaded;
}

void PostChain::set_value(Chain& chain, Parameter& p, float value) {
    if (!differs(value, p.applied_value)) return;
    if (libra_error_t e = runtime_.chain_set_param(&chain.handle, p.name.c_str(), value)) {
        runtime_.error_free(&e);
        return;
    }
    // Recorded only after the runtime accepted the value, so a failed set is tried again the next
    // time.
    p.applied_value = value;
}

void PostChain::apply_main() {
    // Noted before the early return, so run_chain can tell whether these settings have changed
    // since the last pass.
    parameters_pending_ = false;
    applied_interlace_ = settings_.suppress_interlace;
    applied_geometry_ = settings_.preset_geometry;
    stats_.forced_parameters = 0;
    if (!main_.handle || main_.parameters.empty()) return;
    for (Parameter& p : main_.parameters) {
        // Starting from the preset's own value means that clearing an override restores it.
        float value = p.preset_value;
        bool forced = false, overridden = false;
        if (settings_.suppress_interlace && is_interlace(p.name)) {
            value = 0.0f;
            forced = true;
        }
        // A user override beats interlace suppression and is then not counted as forced.
        if (auto it = main_overrides_.find(p.name); it != main_overrides_.end()) {
            value = it->second;
            overridden = true;
            forced = false;
        }
        if (is_geometry(p.name)) {
            value = 0.0f;
            forced = true;
        }
        // Counts real changes: an interlace parameter the preset already has at 0 adds nothing.
        if (forced && differs(value, p.preset_value)) ++stats_.forced_parameters;
        if (!overridden && is_hdr_value(p.name)) continue;
        set_value(main_, p, value);
    }
}

void PostChain::set_if_present(Chain& chain, const std::string& name, float value) {
    // A value the user has overridden wins over the display settings.
    if (main_overrides_.count(name)) return;
    for (Parameter& p : chain.parameters)
        if (p.name == name) set_value(chain, p, value);
}

void PostChain::set_parameter(const std::string& name, float value) {
    // Kept by name even if the current preset has no such parameter, and still applied after a
    // preset change.
    main_overrides_[name] = value;
    apply_main();
    rerun_main_ = true;
}

void PostChain::clear_parameter(const std::string& name) {
    main_overrides_.erase(name);
    apply_main();
    rerun_main_ = true;
}

void PostChain::clear_parameters() {
    main_overrides_.clear();
    apply_main();
    rerun_main_ = true;
}

void PostChain::process(gpu::CommandList& list, gpu::Resource source, std::uint32_t texture_width,
                        std::uint32_t texture_height, std::uint32_t width, std::uint32_t height) {
    native_->collect_retired();
    const std::uint32_t W = texture_width, H = texture_height;
    // A size of zero or one larger than the texture falls back to the whole texture.
    const std::uint32_t pw = width >= 1 && width <= W ? width : W;
    const std::uint32_t ph = height >= 1 && height <= H ? height : H;
    if (pw == 0 || ph == 0) return;
    DrawArgs a;
    a.t0 = source;
    a.source_width = pw;
    a.source_height = ph;
    a.filter = 0;
    a.picture_encode = 0;
    a.background_encode = 1;
    // The used part of the texture: 640 of 1024 texels gives 0.625.
    a.uv_x = float(pw) / float(W);
    a.uv_y = float(ph) / float(H);
    PostTexture* target = &native_->texture(NativePipeline::input_copy);
    std::uint32_t tw = pw, th = ph;
    const Settings& s = settings_;
    if (s.prescale_mode != 0 && s.content_height != 0 && s.content_width != 0) {
        std::uint32_t want_w = pw;
        // Modes 1 and 3 correct the width for the pixel shape: 640 wide content made for 4:3 and
        // shown at 16:9 becomes 853. Other modes keep the width and change the height alone.
        if (s.prescale_mode == 1 || s.prescale_mode == 3)
            want_w = static_cast<std::uint32_t>(std::lroundf(float(s.content_width) * std::max(0.1f, s.display_aspect) /
                                                             std::max(0.1f, s.content_aspect)));
        const std::uint32_t want_h = s.content_height;
        if (want_w != pw || want_h != ph) {
            target = &native_->texture(NativePipeline::prescaled);
            tw = want_w;
            th = want_h;
            // Mode 3 repeats or drops pixels with the point filter; the others average them in
            // linear light.
            a.filter = s.prescale_mode == 3 ? 0 : 3;
        }
    }
    a.dst = {0, 0, float(tw), float(th)};
    native_->ensure(*target, tw, th, gpu::Format::r8g8b8a8_unorm);
    // Must follow ensure, which may have put a new texture with its own starting state in the
    // slot.
    native_->transition(list, *target, gpu::state::render_target);
    native_->draw(list, a, s, native_->rtv_heap(), target->rtv_slot, target->format, tw, th);
    native_->transition(list, *target, gpu::state::pixel_shader_resource);
    input_ = target;
    // Past frames of another size are no use to the preset, so its history is cleared on the next
    // run.
    if (tw != last_width_ || th != last_height_) {
        main_history_reset_ = true;
        last_width_ = tw;
        last_height_ = th;
    }
    rerun_main_ = true;
    ++inputs_;
    ++stats_.frames;
}

bool PostChain::chain_frame(Chain& chain, gpu::CommandList& list, const PostTexture& source, PostTexture& target,
                            std::uint64_t frame, bool clear_history, std::uint32_t colour_space) {
    native_->transition(list, target, gpu::state::render_target);
    const Settings& s = settings_;
    const FrameOptions options = frame_options(clear_history, 1, 0, s.display_aspect,
                                               s.refresh_hz, colour_space, s.paper_white_nits, s.frame_flag);
    RuntimeImage in;
    in.kind = 0;
    in.handle = source.resource.id;
    // The program's own runtime reads the source's size and format here
    // (a runtime library reads them from the resource).
    in.format = static_cast<std::uint32_t>(source.format);
    in.width = source.width;
    in.height = source.height;
    RuntimeImage out;
    out.kind = 2;
    // The heap id fills the upper 32 bits and the slot the lower: heap 5, slot 1 is 0x500000001.
    out.handle = (std::uint64_t(native_->rtv_heap().id) << 32) | target.rtv_slot;
    out.format = static_cast<std::uint32_t>(target.format);
    out.width = target.width;
    out.height = target.height;
    libra_error_t e = runtime_.chain_frame(&chain.handle, &list, frame, in, out, nullptr, nullptr, &options);
    // Done even when the runtime failed, so the tracked state still matches the resource.
    native_->transition(list, target, gpu::state::pixel_shader_resource);
    std::string why = e ? runtime_error_text(runtime_, e) : std::string();
    if (&chain == &main_) stats_.frame_error = std::move(why);
    return e == nullptr;
}

bool PostChain::run_chain(gpu::CommandList& list, PostTexture& input, std::uint32_t width, std::uint32_t height,
                          std::uint64_t frame) {
    const Settings& s = settings_;
    if (parameters_pending_ || s.suppress_interlace != applied_interlace_ || s.preset_geometry != applied_geometry_)
        apply_main();
    const std::array<float, 4> r = picture_rect(s, width, height);
    const auto w = static_cast<std::uint32_t>(r[2] - r[0]), h = static_cast<std::uint32_t>(r[3] - r[1]);
    const std::uint32_t c = main_.colour_space;
    gpu::Format format = gpu::Format::r8g8b8a8_unorm;
    std::uint32_t value = 0;
    // An HDR target needs both an HDR output and a preset that declares a colour space other than
    // 0; otherwise present does the encoding.
    if (s.output_colour_space == OutputColorSpace::hdr10 && c != 0) {
        format = gpu::Format::r10g10b10a2_unorm;
        value = 1;
    } else if (s.output_colour_space == OutputColorSpace::scrgb && c != 0) {
        format = gpu::Format::r16g16b16a16_float;
        value = 2;
    }
    chain_output_hdr_ = value != 0;
    if (c != 0) {
        set_if_present(main_, "hcrt_max_nits", s.peak_nits);
        set_if_present(main_, "hcrt_paper_white_nits", s.paper_white_nits);
        set_if_present(main_, "hcrt_hdr", chain_output_hdr_ ? 1.0f : 0.0f);
    }
    PostTexture& out = native_->texture(NativePipeline::main_output);
    // A very small output can round the rectangle down to nothing, and a texture needs at least
    // one pixel per side.
    native_->ensure(out, std::max(w, 1u), std::max(h, 1u), format);
    const bool ok = chain_frame(main_, list, input, out, frame, main_history_reset_, value);
    main_history_reset_ = false;
    // present then shows the unprocessed input, which still has to be encoded.
    if (!ok) chain_output_hdr_ = false;
    stats_.chain_width = w;
    stats_.chain_height = h;
    stats_.chain_format = static_cast<std::uint32_t>(format);
    stats_.preset_hdr = c != 0;
    return ok;
}

void PostChain::present(gpu::CommandList& list, const Output& output) {
    native_->collect_retired();
    ++stats_.presents;
    // Nothing has been processed yet, so the output is cleared to black. Neither path adds a
    // barrier for the output; the caller must have it ready as a render target.
    if (!input_) {
        const float black[4] = {0, 0, 0, 1};
        list.clear_render_target(output.heap, output.slot, black);
        return;
    }
    const Settings& s = settings_;
    PostTexture* picture = input_;
    bool main_shown = false;
    if (main_.handle) {
        PostTexture& out = native_->texture(NativePipeline::main_output);
        // Repeated presents of one input reuse the chain's picture. A change of output size alone
        // does not rerun the chain; the final draw scales the kept picture. A failed run is tried
        // again at each present.
        if (!rerun_main_ && main_ok_ && out.width) {
            main_shown = true;
        } else {
            // Frame numbers count inputs from 0, so they do not advance when the same input is
            // presented twice.
            main_ok_ = run_chain(list, *input_, output.width, output.height, inputs_ > 0 ? inputs_ - 1 : 0);
            rerun_main_ = false;
            main_shown = main_ok_;
        }
        if (main_shown) {
            picture = &out;
            stats_.hdr_passthrough = chain_output_hdr_;
        } else {
            stats_.hdr_passthrough = false;
        }
    } else {
        chain_output_hdr_ = false;
        stats_.chain_width = stats_.chain_height = stats_.chain_format = 0;
        stats_.preset_hdr = false;
        stats_.hdr_passthrough = false;
    }
    std::array<float, 4> dst = picture_rect(s, output.width, output.height);
    if (main_shown && picture->width == output.width && picture->height == output.height)
        dst = {0, 0, float(output.width), float(output.height)};
    const bool exact = picture->width == std::uint32_t(dst[2] - dst[0]) && picture->height == std::uint32_t(dst[3] - dst[1]);
    std::uint32_t filter;
    if (exact) {
        // Curvature samples between pixels, so even a picture of matching size needs the linear
        // filter then.
        filter = s.curvature > 0 ? 1 : 0;
    } else {
        filter = 1;
        if (!main_shown) filter = s.output_filter == 0 ? 0 : s.output_filter == 1 ? 1 : 2;
        // Shrinking by more than 1.5 on either axis uses the box filter: 1920 drawn 1200 wide
        // qualifies, since 1920 is above 1800.
        if (float(picture->width) > 1.5f * (dst[2] - dst[0]) || float(picture->height) > 1.5f * (dst[3] - dst[1]))
            filter = 3;
        else if (filter == 0 && s.curvature > 0)
            filter = 1;
    }
    const std::uint32_t e = s.output_colour_space == OutputColorSpace::hdr10   ? 3
                            : s.output_colour_space == OutputColorSpace::scrgb ? 2
                                                                               : 1;
    DrawArgs a;
    a.t0 = picture->resource;
    a.source_width = picture->width;
    a.source_height = picture->height;
    a.dst = dst;
    a.filter = filter;
    a.background_encode = e;
    // A chain that already wrote HDR must not be encoded twice, but the background around it still
    // needs encoding.
    a.picture_encode = chain_output_hdr_ ? 0 : e;
    a.adjust = true;
    native_->draw(list, a, s, output.heap, output.slot, output.format, output.width, output.height);
}

}  // namespace qel::post
