#include "runtime/gpu/stage_glue/stage_glue.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/stage_registry.h"
#include "runtime/gpu/device/vulkan/vulkan_adapter_vendor.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::gpu {
namespace {

std::mutex g_mutex;
// Lives until the process ends: the shared device's teardown at exit shuts it down.
upscale::PresenterDeviceProvider* g_provider = nullptr;
bool g_logged_provider = false;
std::unique_ptr<upscale::PresenterStage> g_upscale;
std::atomic<bool> g_stages_installed{false};
bool g_log_installed = false;

bool present_log() { return std::getenv("QEL_PRESENT_LOG") != nullptr; }

void print_module_message(std::int32_t level, const char* text) {
    std::fprintf(stderr, "UPSCALE module[%d]: %s\n", level, text);
}

void install_log() {
    if (!g_log_installed && present_log()) {
        upscale::setLogCallback(&print_module_message);
        g_log_installed = true;
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::uint64_t adapter_of(const GpuContext& context) {
    std::uint64_t id = 0;
    if (context.adapter_luid.luid_valid) std::memcpy(&id, context.adapter_luid.luid.data(), sizeof id);
    else std::memcpy(&id, context.adapter_luid.uuid.data(), sizeof id);
    return id;
}

void apply(const SettingPairs* list) {
    const UpscaleSettings wanted = upscale_settings(list);
    if (!g_upscale && wanted.needed && g_stages_installed.load()) {
        try {
            GpuContext& context = shared_context();
            g_upscale = std::make_unique<upscale::PresenterStage>(*context.device, adapter_of(context),
                                                                  vulkan_vendor_id(*context.device));
            if (g_provider) g_provider->set_stage(g_upscale.get());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "UPSCALE stage unavailable (%s)\n", e.what());
        }
    }
    if (g_upscale) {
        g_upscale->set_config(wanted.config);
        set_upscale_stage(g_upscale.get());
    }
}

}  // namespace

void install_device_provider_early() {
    std::lock_guard lock(g_mutex);
    if (g_provider) return;
    const UpscaleSettings up = upscale_settings(nullptr);
    const upscale::FrameGeneration fg = frame_generation_setting(setting_value(nullptr, "QEL_FRAMEGEN", "off"));
    const bool reflex = setting_flag(nullptr, "QEL_REFLEX");
    const bool always = setting_flag(nullptr, "QEL_STREAMLINE_ALWAYS");
    const bool dlssg = fg == upscale::FrameGeneration::dlss;
    const bool streamline = reflex || dlssg || always || (up.config.technique == upscale::Technique::dlss && up.needed);
    if (fg == upscale::FrameGeneration::off && !streamline) return;
    install_log();
    g_provider = new upscale::PresenterDeviceProvider();
    const bool background = (dlssg || !streamline) ? false : !setting_flag(nullptr, "QEL_STREAMLINE_SYNC");
    g_provider->configure(streamline, streamline && (reflex || always || dlssg), background, reflex || always);
    g_provider->set_frame_generation(fg);
    set_device_provider(g_provider);
    if (!g_logged_provider && present_log()) {
        std::fprintf(stderr, "UPSCALE device provider installed (Streamline %s, frame generation %s, Reflex %s)\n",
                     streamline ? "on" : "off", frame_generation_name(fg), reflex ? "on" : "off");
        g_logged_provider = true;
    }
}

void install_presenter_stages() {
    std::lock_guard lock(g_mutex);
    install_log();
    g_stages_installed = true;
    apply(nullptr);
}

void apply_presentation_settings(const SettingPairs& list) {
    std::lock_guard lock(g_mutex);
    apply(&list);
}

void remove_presenter_stages() {
    std::lock_guard lock(g_mutex);
    if (g_upscale && present_log()) std::fputs(upscale_report(g_upscale->status()).c_str(), stderr);
    set_upscale_stage(nullptr);
    if (g_provider) g_provider->set_stage(nullptr);
    g_upscale.reset();
}

upscale::FrameGeneration frame_generation_setting(const std::string& value) {
    const std::string v = lower(value);
    if (v == "dlss" || v == "dlssg" || v == "dlss_g" || v == "dlss-g") return upscale::FrameGeneration::dlss;
    if (v == "fsr" || v == "fsr3" || v == "fsrfg" || v == "fsr_fg") return upscale::FrameGeneration::fsr;
    return upscale::FrameGeneration::off;
}

const char* frame_generation_name(upscale::FrameGeneration fg) {
    return fg == upscale::FrameGeneration::dlss ? "dlss_g" : fg == upscale::FrameGeneration::fsr ? "fsr_fg" : "off";
}

bool setting_flag(const SettingPairs* list, const char* name) {
    const std::string v = setting_value(list, name, "0");
    return !(v.empty() || v == "0" || v == "off" || v == "false");
}

std::string upscale_report(const upscale::StageStatus& s) {
    using upscale::qualityName;
    using upscale::techniqueName;
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    char a[1024], b[512];
    std::snprintf(a, sizeof a,
                  "UPSCALE stage: requested %s active %s quality %s render %ux%u output %ux%u; %s%s%s; "
                  "evaluations=%llu pass-through=%llu copies=%llu resets=%llu recreations=%llu failures=%llu\n",
                  techniqueName(s.requested), techniqueName(s.active), qualityName(s.quality), s.renderWidth,
                  s.renderHeight, s.outputWidth, s.outputHeight, s.upscaler.c_str(),
                  s.fallback.empty() ? "" : "; fallback: ", s.fallback.c_str(), u(s.evaluations), u(s.passThrough),
                  u(s.copies), u(s.resets), u(s.recreations), u(s.failures));
    const char* level = s.motionBlur == 1 ? "low" : s.motionBlur == 2 ? "high" : "off";
    std::snprintf(b, sizeof b,
                  "UPSCALE motion blur: level %s blurred=%llu reset=%llu held=%llu%s%s; frame generation inputs: "
                  "hud-free %llu without %llu\n",
                  level, u(s.blurred), u(s.blurResets), u(s.held), s.blurError.empty() ? "" : "; error: ",
                  s.blurError.c_str(), u(s.hudFree), u(s.withoutHudFree));
    return std::string(a) + b;
}

}  // namespace qel::gpu
