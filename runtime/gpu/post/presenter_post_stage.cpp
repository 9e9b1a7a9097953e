/*
 * Puts each frame's picture through the post chain and presents it, while a worker thread reads
 * and builds shader presets. Settings, parameter changes and history resets arrive from callers
 * under one mutex and wait there until the next frame takes them over. A request number ties the
 * two threads together: choosing another file raises it, the worker prepares that file, and a
 * later frame installs the result if the number still matches. The frame then fills the settings,
 * processes the picture if something changed, advances the beam clock, presents and publishes the
 * status.
 */
#include "runtime/gpu/post/presenter_post_stage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "runtime/platform/options/presenter_values.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::post {
namespace {

// Indexed by the look's number. Looks 0, 1, 2 and 10 are empty because preset_for answers them
// before it reads the table.
constexpr const char* kLookFiles[11] = {"",
                                        "",
                                        "",
                                        "consumer_tv.slangp",
                                        "crt_royale.slangp",
                                        "crt_kurozumi.slangp",
                                        "crt_guest.slangp",
                                        "crt_guest_hd.slangp",
                                        "crt_lottes.slangp",
                                        "crt_zfast.slangp",
                                        ""};

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    return folder + "/" + name;
}

std::uint32_t texture_width(const gpu::GpuImage& p) { return p.texture_width ? p.texture_width : p.width; }
std::uint32_t texture_height(const gpu::GpuImage& p) { return p.texture_height ? p.texture_height : p.height; }

}  // namespace

const char* look_name(Look look) { return look >= 1 && look <= 10 ? crt_look_name(CrtLook(look)) : "off"; }

bool parse_look(const std::string& word, Look& out) {
    CrtLook look{};
    if (!crt_look_of(word, look)) return false;
    out = Look(look);
    return true;
}

// An empty result means no preset. The custom path is returned as given, not joined to the folder.
std::string PresenterPostStage::preset_for(Look look, const std::string& folder, const std::string& custom,
                                           std::uint32_t output_height, OutputColorSpace space) {
    if (look == kLookCustom) return custom;
    if (look < 2 || look > 10) return "";
    if (look == kLookArcadeCabinet) {
        // HDR is tested first, so the height matters only for SDR: 1080 and 1440 lines take the
        // 1080p file, 2160 lines the plain one.
        const char* name = space != OutputColorSpace::sdr ? "arcade_medium_res_hdr.slangp"
                           : output_height < 1800         ? "arcade_medium_res_1080p.slangp"
                                                          : "arcade_medium_res.slangp";
        return join(folder, name);
    }
    return join(folder, kLookFiles[look]);
}

OutputColorSpace PresenterPostStage::color_space_for(gpu::Format format, int colour_space) {
    // A known colour space wins over the format, so a ten-bit target reported as 0 is still SDR.
    // Below, 12 and 1 are DXGI's numbers for PQ with BT.2020 and linear BT.709.
    if (colour_space < 0) {
        if (format == gpu::Format::r16g16b16a16_float) return OutputColorSpace::scrgb;
        if (format == gpu::Format::r10g10b10a2_unorm) return OutputColorSpace::hdr10;
        return OutputColorSpace::sdr;
    }
    if (colour_space == 12) return OutputColorSpace::hdr10;
    if (colour_space == 1) return OutputColorSpace::scrgb;
    return OutputColorSpace::sdr;
}

PresenterPostStage::PresenterPostStage(gpu::Device& device, Init init)
    : chain_(std::make_unique<PostChain>(device, std::move(init.chain))),
      preset_folder_(std::move(init.preset_folder)),
      configured_(init.settings),
      active_(init.settings) {
    status_.runtime_available = chain_->shader_runtime_available();
    status_.runtime_version = chain_->shader_runtime_version();
    // Needs no lock, as the worker does not exist yet. A preset asked for here is already counted
    // when the thread starts, so the worker begins on it without a notification.
    request_early(init.settings);
    try {
        thread_ = std::thread([this] { worker(); });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

PresenterPostStage::~PresenterPostStage() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot read it as false and then sleep through the
        // notification.
        stop_ = true;
    }
    cv_.notify_all();
    // The worker may be inside chain_->prepare_preset, so the chain must outlive it. The join
    // waits for a running preparation to end.
    if (thread_.joinable()) thread_.join();
    prepared_.reset();
    chain_.reset();
}

void PresenterPostStage::configure(const StageSettings& settings) {
    {
        std::lock_guard lock(mutex_);
        configured_ = settings;
        pending_ = true;
        request_early(settings);
    }
    cv_.notify_all();
}

// A look's preset is asked of the worker when the look is chosen, for the
// output of the last frame (an SDR output of 1080 lines before the first):
// while a menu holds the picture no frame comes, and the menu can say that
// it loads or why it was refused. The first frame asks again when its
// output wants another file; going back to no preset is left to it.
void PresenterPostStage::request_early(const StageSettings& settings) {
    const std::string path = preset_for(settings.look, preset_folder_, settings.preset, output_height_, output_space_);
    if (path.empty() || (path == requested_path_ && requested_once_)) return;
    requested_once_ = true;
    if (path != requested_path_) {
        requested_path_ = path;
        // The worker compares this number with the last one it handled. Raising it also outdates a
        // preset still waiting in prepared_, which apply_pending then does not install.
        ++request_;
        failed_ = false;
    }
    status_.target_preset = path;
    status_.loading = path != installed_path_;
}

StageSettings PresenterPostStage::configuration() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

void PresenterPostStage::set_parameter(const std::string& name, float value) {
    std::lock_guard lock(mutex_);
    ops_.push_back({name, value});
}

void PresenterPostStage::clear_parameter(const std::string& name) {
    std::lock_guard lock(mutex_);
    ops_.push_back({name, std::nullopt});
}

void PresenterPostStage::clear_parameters() {
    std::lock_guard lock(mutex_);
    // Queued changes are dropped, and the flag is applied ahead of the queue: set a, clear all,
    // set b leaves only b's change.
    ops_.clear();
    clear_all_requested_ = true;
}

void PresenterPostStage::reset_history() {
    std::lock_guard lock(mutex_);
    reset_requested_ = true;
}

PresenterPostStage::Status PresenterPostStage::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// True means that the request is settled, not that it succeeded: a failure or shutdown also ends
// the wait. A prepared preset is enough, so this can return before a frame has installed it.
bool PresenterPostStage::wait_until_loaded(double seconds) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The next frame clears failed_, while refused_for_ keeps the answer for a caller that comes
    // later. Both request numbers start at 0, so 0 must not count as refused.
    auto done = [&] {
        return stop_ || (status_.target_preset == status_.active_preset && !status_.loading) ||
               (prepared_ && prepared_for_ == request_) || failed_ || (request_ != 0 && refused_for_ == request_);
    };
    while (!done()) {
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return done();
    }
    return true;
}

// Sleeps until the request number moves or a watched file changes, prepares the preset without the
// lock and publishes it only if the request is still current. The path and fingerprint are kept
// after a failure too, so with watching on, an edit of the refused file brings another attempt.
void PresenterPostStage::worker() {
    using clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    std::string loaded;
    std::uint64_t loaded_print = 0;
    auto deadline = clock::now() + std::chrono::seconds(1);
    while (true) {
        bool reload = false;
        while (request_ == seen && !reload) {
            if (stop_) return;
            if (configured_.watch && !loaded.empty()) {
                if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && request_ == seen && !stop_) {
                    deadline = clock::now() + std::chrono::seconds(1);
                    const std::string path = loaded;
                    lock.unlock();
                    const std::uint64_t print = PostChain::preset_fingerprint(path);
                    lock.lock();
                    reload = print != loaded_print && request_ == seen;
                }
            } else {
                cv_.wait(lock);
                deadline = clock::now() + std::chrono::seconds(1);
            }
        }
        if (stop_) return;
        // A reload keeps the request number, so the next frame accepts the new build under the
        // number it already knows.
        const std::uint64_t counter = reload ? seen : request_;
        const std::string path = reload ? loaded : requested_path_;
        if (!reload && path.empty()) {
            loaded.clear();
            seen = counter;
            continue;
        }
        lock.unlock();
        std::string error;
        // Taken before the build, so an edit made while the build runs differs from this print and
        // is found at a later poll.
        const std::uint64_t print = PostChain::preset_fingerprint(path);
        std::unique_ptr<PreparedPreset> made = chain_->prepare_preset(path, &error);
        lock.lock();
        loaded = path;
        loaded_print = print;
        if (request_ == counter) {
            // A preset that could not be made while the program closes is no
            // failure of the preset (the close refuses its pipelines): the
            // request ends unmade, with nothing counted or said.
            const bool closing = !made && gpu::pipeline_builds_stopped();
            failed_ = !made && !closing;
            worker_error_ = failed_ ? (error.empty() ? "preset failed to load" : error) : "";
            // Null after a failed reload, in which case the installed preset stays in use.
            prepared_ = std::move(made);
            prepared_for_ = counter;
            if (closing) {
                status_.loading = false;
                refused_for_ = counter;
            } else if (reload) {
                ++(failed_ ? status_.failures : status_.reloads);
            } else if (failed_) {
                // Said at once, so that a refusal reaches the menu without a frame.
                status_.last_error = worker_error_;
                if (requested_path_ != installed_path_) ++status_.failures;
                status_.loading = false;
                refused_for_ = counter;
            }
            cv_.notify_all();
        }
        seen = counter;
        // A preset made for an outdated request is dropped here, without the lock.
        if (made) {
            lock.unlock();
            made.reset();
            lock.lock();
        }
    }
}

// Takes over what callers left since the last frame and installs a preset that is ready. It must
// run before the settings are filled, because installed_path_ decides how they are chosen.
void PresenterPostStage::apply_pending(std::uint32_t output_height, OutputColorSpace space) {
    std::unique_lock lock(mutex_);
    bool parameters_changed = false;
    if (pending_) {
        active_ = configured_;
        pending_ = false;
        dirty_ = true;
    }
    // Presets are made for this output (HDR presets read its figures),
    // known before the worker is asked for one.
    chain_->set_preset_output(space, active_.chain.paper_white_nits, active_.chain.peak_nits);
    if (clear_all_requested_) {
        chain_->clear_parameters();
        clear_all_requested_ = false;
        parameters_changed = true;
    }
    if (!ops_.empty()) {
        for (const ParameterOp& op : ops_) {
            if (op.value) chain_->set_parameter(op.name, *op.value);
            else chain_->clear_parameter(op.name);
        }
        ops_.clear();
        parameters_changed = true;
    }
    if (reset_requested_) {
        chain_->reset_history();
        reset_requested_ = false;
        beam_valid_ = false;
    }
    output_height_ = output_height;
    output_space_ = space;
    const std::string path = preset_for(active_.look, preset_folder_, active_.preset, output_height, space);
    std::unique_ptr<PreparedPreset> take;
    std::unique_ptr<PreparedPreset> dropped;
    // Also entered when the output changes under the same look: the arcade cabinet going from 1080
    // to 2160 SDR lines wants another file.
    if (!(path == requested_path_ && requested_once_)) {
        requested_once_ = true;
        if (path != requested_path_) {
            requested_path_ = path;
            ++request_;
            dropped = std::move(prepared_);
            failed_ = false;
        }
        status_.target_preset = path;
        status_.loading = !path.empty() && path != installed_path_;
        if (!path.empty()) {
            cv_.notify_all();
        } else if (!installed_path_.empty()) {
            // The worker skips an empty path, so the empty preset is made here and installed in
            // the same frame.
            take = chain_->prepare_preset("");
        }
    }
    if (prepared_ && prepared_for_ == request_) take = std::move(prepared_);
    if (failed_) {
        status_.last_error = worker_error_;  // counted by the worker
        failed_ = false;
        status_.loading = false;
    }
    bool installed = false;
    if (take) {
        const std::string taken = take->path();
        // Installing without the lock does not hold up callers of status or configure. The path is
        // then written under the lock, as other threads read it; the presenting thread is its only
        // writer and may read it without.
        lock.unlock();
        dropped.reset();
        chain_->install_preset(std::move(take));
        lock.lock();
        dirty_ = true;
        if (!taken.empty() && taken != installed_path_) ++status_.loads;
        installed_path_ = taken;
        status_.active_preset = taken;
        status_.last_error.clear();
        first_frame_pending_ = true;  // loading until the preset's first frame is made
        installed = true;
        cv_.notify_all();
    }
    if (installed || parameters_changed) status_.parameters = chain_->parameters();
}

void PresenterPostStage::target_adjustments(Settings& s, const gpu::RenderTarget& t, float upscaler_sharpening) {
    s.gamma = t.gamma > 0 ? t.gamma : 1.0f;
    s.saturation = t.saturation;
    s.brightness = t.brightness;
    s.contrast = t.contrast;
    s.colour_assist_on = t.colour_assist;
    s.colour_assist_matrix = t.assist_matrix;
    s.integer_scale = s.integer_scale || t.integer_scale;
    if (t.stretch) s.fit_mode = 1;
    // A preset gets no added sharpening. Otherwise the stronger request counts, less what the
    // upscaler already applied: 0.1 and 0.2 under the clean look become 0.25, and 0.1 from the
    // upscaler leaves 0.15.
    if (!installed_path_.empty()) {
        s.sharpen = 0.0f;
    } else {
        float v = std::max(t.sharpness, active_.chain.sharpen);
        if (active_.look == kLookClean) v = std::max(v, 0.25f);
        s.sharpen = std::max(v - upscaler_sharpening, 0.0f);
    }
}

void PresenterPostStage::per_image_settings(const gpu::GpuImage& picture, OutputColorSpace space,
                                            const gpu::RenderTarget& target) {
    Settings s = active_.chain;
    const std::uint32_t tw = texture_width(picture), th = texture_height(picture);
    s.content_width = picture.width ? picture.width : tw;
    s.content_height = picture.height ? picture.height : th;
    float aspect = active_.aspect;
    // Written this way so that NaN falls through too. The last resort takes pixels as square: 256
    // x 224 gives about 1.14.
    if (!(aspect > 0)) aspect = picture.aspect > 0 ? picture.aspect : 0.0f;
    if (!(aspect > 0)) aspect = float(s.content_width) / float(s.content_height ? s.content_height : 1);
    s.content_aspect = s.display_aspect = aspect;
    const bool wider = tw > s.content_width || th > s.content_height;
    if (!installed_path_.empty()) {
        // For a 256 x 224 picture in a 1024 x 896 texture, source 0 gives mode 1, source 1 mode 2
        // and source 2 mode 0. Without a preset, native_grid gives mode 3 for the same texture.
        s.prescale_mode = active_.source == 0 ? (wider ? 1 : 0) : active_.source == 1 ? (th != s.content_height ? 2 : 0) : 0;
    } else {
        s.prescale_mode = active_.native_grid && wider ? 3 : 0;
    }
    if (active_.look == kLookClean) s.output_filter = 2;
    target_adjustments(s, target, picture.applied_sharpening);
    s.output_colour_space = space;
    if (s.prescale_mode != last_prescale_ || s.content_width != last_content_width_ ||
        s.content_height != last_content_height_ || s.content_aspect != last_aspect_) {
        dirty_ = true;
        last_prescale_ = s.prescale_mode;
        last_content_width_ = s.content_width;
        last_content_height_ = s.content_height;
        last_aspect_ = s.content_aspect;
    }
    chain_->settings() = s;
}

// The presenter's own beam position is preferred. Without it, the position is carried forward from
// the display times and corrected by each new image.
RefreshTiming PresenterPostStage::beam_timing(const gpu::FrameTime& time, const gpu::GpuImage* image,
                                              const gpu::GpuImage& picture) {
    const double interval = time.refresh_hz > 0 ? 1.0 / time.refresh_hz : 0.0;
    const bool runs = active_.chain.beam_simulation && time.vsync;
    double rate = active_.display_rate > 0 ? active_.display_rate : time.refresh_hz;
    if (!(rate > 0) && interval > 0) rate = 1.0 / interval;
    // 60 emulated refreshes on a 240 Hz display give 0.25. From 0.999 up the display has no
    // refreshes to spare for the simulation, and one full refresh per frame is returned.
    const double span = rate > 0 ? double(active_.chain.refresh_hz) / rate : 0.0;
    if (!runs || !(rate > 0) || span >= 0.999) {
        beam_valid_ = false;
        beam_span_ = 0;
        beam_last_time_ = 0;
        return {0.0, 1.0};
    }
    beam_span_ = span;
    if (time.beam >= 0) {
        beam_position_ = beam_valid_ ? std::max(time.beam, beam_position_) : time.beam;
        beam_valid_ = true;
        return {beam_position_, span};
    }
    if (beam_valid_) {
        if (interval > 0 && beam_last_time_ > 0) {
            // At 240 Hz, 12.5 ms since the last frame is 3 steps: they move the beam by 0.75 at a
            // span of 0.25 and count 2 as missed. The limit of 8 bounds the jump after a long
            // pause.
            const double steps = std::clamp(std::round((time.display_time - beam_last_time_) / interval), 1.0, 8.0);
            beam_position_ += steps * span;
            missed_ += static_cast<std::uint64_t>(steps) - 1;
        } else {
            beam_position_ += span;
        }
        beam_last_time_ = time.display_time;
    } else {
        // The clock starts half a refresh into the picture's number. With no picture it stays
        // unset, and the next frame tries again.
        const gpu::GpuImage* ref = image ? image : (picture.texture ? &picture : nullptr);
        if (!ref) return {0.0, span};
        beam_position_ = ref->identity_value + 0.5;
        beam_valid_ = true;
        beam_last_time_ = time.display_time;
    }
    if (image) {
        const double e = image->identity_value + 0.5;
        // More than 3 refreshes apart is a break, not drift. History is dropped only when the beam
        // is ahead: at 10.5 with picture 6 it goes back to 6.5.
        if (std::fabs(beam_position_ - e) > 3.0) {
            if (beam_position_ > e) chain_->reset_history();
            beam_position_ = e;
            ++resyncs_;
        } else {
            // Smaller errors are worked off by 4 per cent per new image, at most a tenth of the
            // span: at a span of 0.25, an error of 0.5 moves the beam by 0.02 and an error of 1 by
            // 0.025.
            const double move = std::clamp((beam_position_ - e) * 0.04, -0.1 * span, 0.1 * span);
            beam_position_ -= move;
        }
    }
    return {beam_position_, span};
}

void PresenterPostStage::frame(const gpu::FrameTime& time, gpu::CommandList* list, const gpu::GpuImage* image,
                               const gpu::GpuImage& picture, const gpu::RenderTarget& target) {
    const OutputColorSpace space = color_space_for(target.format, static_cast<int>(target.colour_space));
    apply_pending(target.height, space);
    ++frames_;
    const gpu::GpuImage* source = image ? image : &picture;
    if (!source->texture) source = nullptr;
    if (source) {
        per_image_settings(*source, space, target);
        const std::uint32_t tw = texture_width(*source), th = texture_height(*source);
        // A held picture is processed again only if its texture, identity, size or the settings
        // changed; otherwise the chain presents what it already made. A new image is always
        // processed.
        const bool same = !image && source->texture == last_resource_ && source->identity == last_sequence_ &&
                          tw == last_width_ && th == last_height_ && !dirty_;
        if (!same) {
            chain_->process(*list, source->texture, tw, th, source->width, source->height);
            last_resource_ = source->texture;
            last_sequence_ = source->identity;
            last_width_ = tw;
            last_height_ = th;
            // Cleared only here, so a change that arrives while there is no picture waits for the
            // next one.
            dirty_ = false;
            if (image) ++new_images_;
        }
    } else {
        Settings s = active_.chain;
        target_adjustments(s, target, 0.0f);
        s.output_colour_space = space;
        chain_->settings() = s;
    }
    const RefreshTiming timing = beam_timing(time, image, picture);
    (void)timing;
    Output out;
    out.heap = target.rtv_heap;
    out.slot = target.rtv_slot;
    out.format = target.format;
    out.width = target.width;
    out.height = target.height;
    chain_->present(*list, out);
    std::lock_guard lock(mutex_);
    status_.chain_stats = chain_->stats();
    status_.frames = frames_;
    status_.new_images = new_images_;
    status_.beam_position = beam_valid_ ? beam_position_ : 0.0;
    status_.beam_span = beam_valid_ ? beam_span_ : 0.0;
    status_.clock_from_presenter = time.beam >= 0;
    status_.resyncs = resyncs_;
    status_.missed_refreshes = missed_;
    status_.output_colour_space = space;
    if (first_frame_pending_) {
        first_frame_pending_ = false;
        status_.loading = false;
        cv_.notify_all();
    }
}

}  // namespace qel::post
