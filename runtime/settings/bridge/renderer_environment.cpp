// Renderer environment and the start-up bridge.
#include "runtime/settings/bridge/renderer_environment.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/setting_word_reader.h"
#include "runtime/settings/upscaler_names.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

// Custom aspect ratios at or below this count as 4:3 (1.34 and below).
constexpr float kFourByThreeLimit = 1.3433334f;

std::string general7(float value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 7);
    return std::string(buf, r.ptr);
}

// The scene's view shape the settings ask for: its ratio (0: the window's
// own shape) with the words a child's environment gives it. The ratio is
// the setting's own, never read back from the words.
struct ViewShape {
    float ratio;
    std::string words;
};
ViewShape view_shape(const PcSettings& s) {
    if (!s.widescreen) return {4.0f / 3.0f, "4:3"};
    const std::string& a = s.aspect_ratio;
    // 4:3 and auto follow the window's own shape while the view is wide.
    if (a == "4:3" || a == "auto") return {0.0f, "window"};
    if (a == "16:10") return {1.6f, "1.6"};
    if (a == "16:9") return {16.0f / 9.0f, "16:9"};
    if (a == "21:9") return {7.0f / 3.0f, "21:9"};
    if (a == "32:9") return {32.0f / 9.0f, "3.5555556"};
    if (a == "custom") {
        // Shapes of 1.3 and narrower draw 4:3.
        const float custom = std::min(s.custom_aspect, 3.999f);
        return {double(custom) > 1.3 ? custom : 4.0f / 3.0f, general7(custom)};
    }
    throw std::logic_error("aspect_ratio '" + a + "' names no view shape");
}

// The scene's samples of an anti-aliasing choice: MSAA's count, else 1 for
// a choice the upscalers name (none, or one of theirs).
std::uint32_t msaa_samples(const std::string& aa_mode) {
    static constexpr std::pair<const char*, std::uint32_t> kSamples[] = {{"msaa2", 2}, {"msaa4", 4}, {"msaa8", 8}};
    for (const auto& [word, samples] : kSamples)
        if (aa_mode == word) return samples;
    if (aa_mode.starts_with("msaa") || upscaler_variable_value(aa_mode).empty()) refuse_setting_word("aa_mode", aa_mode);
    return 1;
}

bool view_is_wide(const PcSettings& s) {
    return !(s.aspect_ratio == "custom" && s.custom_aspect <= kFourByThreeLimit);
}

HudStyle hud_style_of(const std::string& words) {
    return setting_value_named<HudStyle>(
        "hud_style", words,
        {{"original_pixels", HudStyle::original}, {"high_res", HudStyle::high_res}, {"inline", HudStyle::inline_layer}});
}

struct StartGiven {
    std::mutex mutex;
    RendererRecord record;
    bool bridged = false;
};
StartGiven& start_given() {
    static StartGiven* given = new StartGiven;  // read at Apply, also late in exit
    return *given;
}

class RealEnvironment final : public ProcessEnvironment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const char* v = qel::start_value(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    }
    bool set(const std::string& name, const std::string& value) override {
        // Written only while the process has one thread; the start copy
        // then takes the new value too.
        if (::setenv(name.c_str(), value.c_str(), 1) != 0) return false;
        refresh_start_environment();
        return true;
    }
    // setenv is not safe while another thread may read the environment.
    bool writable() const override {
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks) return false;
        int threads = 0;
        while (dirent* e = ::readdir(tasks))
            if (e->d_name[0] != '.') ++threads;
        ::closedir(tasks);
        return threads == 1;
    }
};

}  // namespace

RendererRecord renderer_view_fields(const PcSettings& s) {
    RendererRecord r;
    const RendererChoice renderer = renderer_choice_of(s);
    const bool gpu = renderer.gpu;
    const bool exact = renderer.exact;
    if (gpu) r.render_scale.set(render_scale_of(exact || s.scene_source ? 1u : s.internal_scale));
    if (gpu && !exact && s.scene_source) r.scene_internal.set(internal_scale_of(s.internal_scale));
    // Given either way, so that an Apply switches the source off as well as on.
    r.scene_source.set(NotZeroSwitch{s.scene_source});
    if (!s.scene_source) return r;
    r.interpolate.set(s.interpolation);
    // Automatic leaves the delay to the presenter (0); smoothest holds three fields back.
    const float latency =
        setting_value_named<float>("interpolation_latency", s.interpolation_latency, {{"automatic", 0.0f}, {"smoothest", 3.0f}});
    if (s.interpolation) r.latency.set(latency);
    r.msaa.set(msaa_samples(s.aa_mode));
    r.hud_style.set(hud_style_of(s.hud_style));
    r.hud_scale.set(setting_value_named<HudScale>("hud_scale", s.hud_scale,
                                                  {{"fit", HudScale::fit}, {"integer", HudScale::integer}}));
    r.hud_filter.set(setting_value_named<HudFilter>("hud_filter", s.hud_filter,
                                                    {{"sharp", HudFilter::sharp}, {"nearest", HudFilter::nearest}}));
    ViewShape shape = view_shape(s);
    r.aspect.set(ViewAspect{shape.ratio}, std::move(shape.words));
    if (s.widescreen && view_is_wide(s)) r.cull_margin.set(1.15f, "1.15");
    return r;
}

EnvironmentList renderer_environment(const PcSettings& s) {
    EnvironmentList list = renderer_record_pairs(renderer_record_of(s));
    // The record gives the source switch either way, so that an Apply
    // switches the source off as well as on; the list names it only when on.
    if (!s.scene_source)
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& p) { return p.first == "QEL_SCENE_SOURCE"; }),
                   list.end());
    return list;
}

ProcessEnvironment& process_environment() {
    // process-wide: the process environment is the process's
    static RealEnvironment env;
    return env;
}

BridgeSwitches read_bridge_switches(const ProcessEnvironment& env) {
    BridgeSwitches s;
    s.print_list = env.get("QEL_PRINT_RENDERER_ENV").has_value();
    return s;
}

void bridge_renderer_settings_into(const PcSettings& settings, ProcessEnvironment& env, std::ostream& log,
                                   gpu::SceneSourceLink& scene_source) {
    const bool print = read_bridge_switches(env).print_list;
    const EnvironmentList list = renderer_environment(settings);
    bool scene_source_listed = false;
    for (const auto& [name, value] : list) {
        if (print) log << "RENDERER_ENV " << name << "=" << value << "\n";
        if (name == "QEL_SCENE_SOURCE") scene_source_listed = true;
        if (std::optional<std::string> present = env.get(name)) {
            log << "Renderer option " << name << "=" << *present << " kept from the environment (settings ask for "
                << value << ")\n";
            continue;
        }
        log << "Renderer option " << name << "=" << value << " from settings (renderer=" << settings.renderer
            << ")\n";
    }
    // The environment is read here once: a variable given at start wins over
    // the settings, also for options the settings leave to their readers.
    EnvironmentList given;
    for (const std::string& name : renderer_record_names())
        if (std::optional<std::string> present = env.get(name)) given.emplace_back(name, *present);
    {
        StartGiven& kept = start_given();
        std::lock_guard lock(kept.mutex);
        kept.record = renderer_record_with(RendererRecord{}, given);
        kept.bridged = true;
    }
    scene_source.start_record(applied_renderer_record(settings), print);
    if (scene_source_listed || env.get("QEL_SCENE_OFFSCREEN").has_value()) scene_source.start();
}

RendererRecord start_given_record() {
    StartGiven& kept = start_given();
    std::lock_guard lock(kept.mutex);
    if (!kept.bridged) return renderer_record_from([](const char* name) { return qel::start_value(name); });
    return kept.record;
}

void reset_renderer_options() {
    StartGiven& kept = start_given();
    std::lock_guard lock(kept.mutex);
    kept.record = RendererRecord{};
    kept.bridged = false;
}

}  // namespace qel

void bridge_renderer_settings(const qel::PcSettings& settings, qel::gpu::SceneSourceLink& scene_source) {
    qel::bridge_renderer_settings_into(settings, qel::process_environment(), std::cout, scene_source);
    std::cout.flush();
}
