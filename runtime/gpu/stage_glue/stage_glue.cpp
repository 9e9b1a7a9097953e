/*
 * Owns the device provider, the upscale stage and the post stage, and drives them from the
 * renderer record. The provider is set up first; installing the presenter stages then raises a
 * flag that lets stages be created, and later settings changes run through the same apply path:
 * frame generation, then upscale, then post. One mutex guards the shared pointers, while technique
 * queries run outside it and take it only to read the Streamline error. Removal takes the stages
 * out of the registry before destroying them and leaves the provider in place.
 */
#include "runtime/gpu/stage_glue/stage_glue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/device/vulkan/vulkan_adapter_vendor.h"
#include "runtime/gpu/stage_glue/glue_provider.h"
#include "runtime/gpu/stage_glue/post_settings.h"
#include "runtime/gpu/stage_glue/stage_reports.h"
#include "runtime/gpu/stage_glue/technique_status.h"
#include "runtime/gpu/stage_glue/upscale_settings.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "runtime/platform/files/own_program.h"
#include "runtime/rt/device_support.h"
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::gpu {
namespace {

using upscale::FrameGeneration;

// process-wide: the presenter stages of the process's one shared graphics device, shut down with it at exit
std::mutex g_mutex;
// Lives until the process ends: the shared device's teardown at exit shuts it down.
GlueProvider* g_glue = nullptr;
bool g_logged_provider = false;
std::unique_ptr<upscale::PresenterStage> g_upscale;
std::unique_ptr<post::PresenterPostStage> g_post;
// Atomic because the technique queries read it without holding g_mutex.
std::atomic<bool> g_stages_installed{false};
bool g_log_installed = false;

bool present_log() { return read_gpu_switches().present_log; }

void print_module_message(std::int32_t level, const char* text) {
    std::fprintf(stderr, "UPSCALE module[%d]: %s\n", level, text);
}

// Registers the callback at most once; while logging is off the flag stays false, so a later call
// can still do it.
void install_log() {
    if (!g_log_installed && present_log()) {
        upscale::setLogCallback(&print_module_message);
        g_log_installed = true;
    }
}

// Packs the first eight bytes of the LUID, or of the UUID where no LUID is valid, into one number.
// The stage and the technique queries both use it to name the adapter, so they must keep getting
// it from here.
std::uint64_t adapter_of(const GpuContext& context) {
    std::uint64_t id = 0;
    if (context.adapter_luid.luid_valid) std::memcpy(&id, context.adapter_luid.luid.data(), sizeof id);
    else std::memcpy(&id, context.adapter_luid.uuid.data(), sizeof id);
    return id;
}

// Frame generation follows the settings; a DLSS Frame Generation request
// the graphics card cannot run is refused with the kit's reason.
void apply_frame_generation(const RendererRecord& record) {
    // process-wide: the presenter stages of the process's one shared graphics device, shut down with it at exit
    static std::string unsupported;
    const FrameGeneration fg = frame_generation_of(record);
    const char* reason = nullptr;
    // Support is asked only while Streamline is active; before that the reason stays null and the
    // request goes on without a refusal from here.
    if (fg == FrameGeneration::dlss && upscale::streamline::active()) {
        const upscale::streamline::Support s = upscale::streamline::support(adapter_of(shared_context()));
        if (!s.frameGeneration) {
            // The text is kept in a static because set_requested receives a bare pointer into it,
            // which would dangle if the string were local.
            unsupported = "DLSS Frame Generation cannot run on this graphics card: " + s.frameGenerationReason;
            reason = unsupported.c_str();
        }
    }
    g_glue->set_requested(fg, reason);
    g_glue->set_reflex(record.low_latency.value == Reflex::on);
}

void apply_upscale(const RendererRecord& record) {
    const UpscaleSettings wanted = upscale_settings(record);
    // Frame generation takes its inputs from the upscale stage.
    const bool needed = wanted.needed || (g_glue && g_glue->effective() != FrameGeneration::off);
    // A failed creation leaves g_upscale null, so the next settings change tries again.
    if (!g_upscale && needed && g_stages_installed.load()) {
        try {
            GpuContext& context = shared_context();
            g_upscale = std::make_unique<upscale::PresenterStage>(*context.device, adapter_of(context),
                                                                  vulkan_vendor_id(*context.device));
            // The provider must learn of the new stage here, as this is the one place that creates
            // it; removal clears the same pointer.
            if (g_glue) g_glue->set_stage(g_upscale.get());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "UPSCALE stage unavailable (%s)\n", e.what());
        }
    }
    // This also runs when nothing needs the stage any more: it stays installed and receives the
    // configuration that says so.
    if (g_upscale) {
        g_upscale->set_config(wanted.config);
        set_upscale_stage(g_upscale.get());
    }
}

void apply_post(const RendererRecord& record, bool native_grid) {
    const PostGlueSettings wanted = post_glue_settings(record, native_grid);
    if (!g_post && wanted.needed && g_stages_installed.load()) {
        post::PresenterPostStage::Init init;
        init.chain.runtime_folder = own_program_folder();
        init.chain.data_root = read_gpu_switches().data_root;
        init.chain.user_cache = post::user_preset_cache();
        init.preset_folder = post_preset_folder(own_program_folder());
        init.settings = wanted.settings;
        try {
            GpuContext& context = shared_context();
            g_post = std::make_unique<post::PresenterPostStage>(*context.device, std::move(init));
        } catch (const std::exception& e) {
            // The presenter keeps drawing the picture itself.
            std::fprintf(stderr, "POST stage unavailable (%s)\n", e.what());
        }
    } else if (g_post) {
        g_post->configure(wanted.settings);
    }
    // The user's parameter values replace those given before.
    if (g_post) {
        // Clearing first drops values the new record no longer names: after a record with A and B,
        // one with only A must not leave the old B in force.
        g_post->clear_parameters();
        for (const auto& [name, value] : wanted.settings.parameters) g_post->set_parameter(name, value);
    }
    // The registry gets null both when no look or grid needs the stage and when its creation
    // failed.
    set_post_stage(wanted.needed ? g_post.get() : nullptr);
}

// Stages are made only once the presenter that runs them exists; until
// then a change reaches the frame-generation request alone.
void apply(const RendererRecord& record, bool native_grid) {
    // Frame generation goes first because apply_upscale reads the provider's effective mode to
    // decide whether a stage is needed. The caller holds g_mutex.
    if (g_glue) apply_frame_generation(record);
    apply_upscale(record);
    apply_post(record, native_grid);
}

TechniqueSources real_technique_sources() {
    TechniqueSources s;
    // Building the shared context can throw; that counts as not ready, so the queries below run
    // only after a device was found.
    s.ready = [] {
        if (!g_stages_installed.load()) return false;
        try {
            return shared_context().device != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    };
    s.ray_tracing = [](std::string* why) { return rt::device_supported(shared_context().device.get(), why); };
    s.adapter = []() -> std::optional<AdapterFacts> {
        GpuContext& context = shared_context();
        if (!context.device) return std::nullopt;
        return AdapterFacts{context.adapter_name, vulkan_vendor_id(*context.device), adapter_of(context)};
    };
    s.enumerate = [](std::uint64_t luid, std::uint32_t vendor) { return upscale::enumerate(luid, vendor); };
    s.streamline_active = [] { return upscale::streamline::active(); };
    s.streamline_start_pending = [] { return upscale::streamline::startPending(); };
    // Takes g_mutex itself, so a technique query must not be made by code that already holds it:
    // the mutex is not recursive and the thread would block on itself.
    s.streamline_error = []() -> std::optional<std::string> {
        std::lock_guard lock(g_mutex);
        if (!g_glue) return std::nullopt;
        return g_glue->inner().streamline_error();
    };
    s.streamline_generation = [] { return upscale::streamline::generation(); };
    s.streamline_support = [](std::uint64_t luid) { return upscale::streamline::support(luid); };
    return s;
}

}  // namespace

void install_device_provider_early(const RendererRecord& record) {
    std::lock_guard lock(g_mutex);
    if (g_glue) return;
    const UpscaleSettings up = upscale_settings(record);
    const FrameGeneration fg = frame_generation_of(record);
    const bool reflex = record.low_latency.value == Reflex::on;
    const bool always = setting_flag(nullptr, "QEL_STREAMLINE_ALWAYS");
    const bool dlssg = fg == FrameGeneration::dlss;
    // Streamline is wanted for Reflex, DLSS Frame Generation, the always switch, or a DLSS
    // upscaler in use. Another kind of frame generation leaves this false but still gets a
    // provider.
    const bool streamline = reflex || dlssg || always || (up.config.technique == upscale::Technique::dlss && up.needed);
    // With neither wanted g_glue stays null, which is why the rest of the code tests it before
    // use.
    if (fg == FrameGeneration::off && !streamline) return;
    install_log();
    g_glue = new GlueProvider(fg, reflex, always);
    // DLSS Frame Generation rules out a background start, whatever the sync switch says. Reflex
    // alone without QEL_STREAMLINE_SYNC gives true; with that switch on it gives false.
    const bool background = (dlssg || !streamline) ? false : !setting_flag(nullptr, "QEL_STREAMLINE_SYNC");
    g_glue->inner().configure(streamline, streamline && (reflex || always || dlssg), background, reflex || always);
    g_glue->inner().set_frame_generation(fg);
    set_device_provider(g_glue);
    if (!g_logged_provider && present_log()) {
        std::fprintf(stderr, "UPSCALE device provider installed (Streamline %s, frame generation %s, Reflex %s)\n",
                     streamline ? "on" : "off", frame_generation_name(fg), reflex ? "on" : "off");
        g_logged_provider = true;
    }
}

void install_presenter_stages(const RendererRecord& record) {
    std::lock_guard lock(g_mutex);
    install_log();
    // Must be set before apply, which creates no stage while the flag is false.
    g_stages_installed = true;
    apply(record, setting_value(nullptr, "QEL_NATIVE_GRID", "0") == "1");
}

void apply_presentation_settings(const RendererRecord& record, bool native_grid) {
    std::lock_guard lock(g_mutex);
    apply(record, native_grid);
}

void remove_presenter_stages() {
    std::lock_guard lock(g_mutex);
    const bool log = present_log();
    // Reports are read while the stages still exist, and each registry pointer is cleared before
    // its stage is destroyed, so the registry is not left pointing at freed memory.
    if (g_post && log) std::fputs(post_report(g_post->status()).c_str(), stderr);
    set_post_stage(nullptr);
    g_post.reset();
    if (g_upscale && log) std::fputs(upscale_report(g_upscale->status()).c_str(), stderr);
    if (g_glue && log) std::fprintf(stderr, "%s\n", g_glue->status_text().c_str());
    set_upscale_stage(nullptr);
    // The provider outlives the upscale stage, so it has to drop its pointer before the reset
    // below.
    if (g_glue) g_glue->set_stage(nullptr);
    g_upscale.reset();
}

PostLoadState post_load_state() {
    std::lock_guard lock(g_mutex);
    if (!g_post) return {};
    const post::PresenterPostStage::Status s = g_post->status();
    // With target "a", active "b", loading finished and an error present, this is true. While "a"
    // is still loading it is false, even if an earlier error remains.
    const bool refused =
        !s.loading && !s.target_preset.empty() && s.target_preset != s.active_preset && !s.last_error.empty();
    return {s.loading, s.target_preset, s.failures, s.last_error, refused};
}

// The static keeps one object, with its cached answers, for the whole process. g_mutex is not
// taken here because the Streamline error source locks it.
int presentation_technique_status(const std::string& name, std::string* reason) {
    static TechniqueStatus status(real_technique_sources());
    return status.answer(name, reason);
}

}  // namespace qel::gpu
