// The presenter's environment switches and test hooks.
#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/platform/process/option_words.h"

#include <cstdlib>
#include <sstream>

namespace qel::gpu {
namespace {

// The leading digits decide: "8x" reads as 8, and text that does not begin with a number gives
// `fallback`. Values beyond 32 bits stop at 0xFFFFFFFF instead of wrapping.
std::uint32_t parse_decimal(const std::string& text, std::uint32_t fallback) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str()) return fallback;
    return v > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Writes `out` only on success, so a caller's value survives text that does not parse. Text after
// the number is ignored: "1.5x" gives 1.5.
bool parse_float(const std::string& text, float& out) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) return false;
    out = v;
    return true;
}

}  // namespace

// A field whose variable is not set keeps its default from the struct. Switches tested with
// has_value are on even when the variable is set to an empty string.
PresenterEnvironment parse_presenter_environment(const RendererRecord& record, const EnvironmentLookup& lookup,
                                                 const TestHooks& hooks) {
    PresenterEnvironment env;
    env.hdr_paper_white = record.hdr_paper_white.value;
    env.hdr_peak = record.hdr_peak.value;
    auto value = [&](const char* name) { return lookup(name); };
    // False for an unset or empty value, so a negated test treats both as "not switched off".
    auto starts = [](const std::optional<std::string>& v, char c) { return v && !v->empty() && (*v)[0] == c; };
    env.hold_test = hooks.present_hold;
    if (hooks.present_format) {
        env.test_format = true;
        env.test_format_value = *hooks.present_format;
    }
    env.test_adjust = hooks.present_adjust;
    env.test_hudfree = hooks.present_hud_free;
    env.every_refresh = value("QEL_PRESENT_EVERY_REFRESH").has_value();
    if (auto v = value("QEL_PRESENT_DUMP")) env.dump_path = *v;
    if (auto v = value("QEL_PRESENT_DUMP_SCALE")) {
        const std::uint32_t s = parse_decimal(*v, 4);
        // Keeps the scale within 1..16: "0" gives 1, "20" gives 16, and text without a number has
        // already become 4.
        env.dump_scale = s == 0 ? 1 : (s > 16 ? 16 : s);
    }
    if (auto v = value("QEL_PRESENT_TRACE")) env.trace_path = *v;
    env.trace_pixels = value("QEL_PRESENT_PIXELS").has_value();
    env.wait_early = starts(value("QEL_PRESENT_WAIT_EARLY"), '1');
    if (auto v = value("QEL_PRESENT_BENCH")) env.bench = parse_decimal(*v, 0);
    env.vrr_auto_cap = !starts(value("QEL_VRR_AUTO_CAP"), '0');
    env.sharpen_once = !hooks.present_sharpen_twice;
    env.boot_probe = value("QEL_BOOT_PROBE").has_value();
    if (auto v = value("QEL_DATA_ROOT")) env.data_root = *v;
    env.exclusive_fullscreen = value("QEL_FULLSCREEN") == std::optional<std::string>("exclusive");
    // Assigned only when the variable is set; without it the default stays off, where a bare
    // negated test would switch it on.
    if (auto v = value("QEL_HDR_FORCE")) env.hdr_force = !starts(v, '0');
    env.pacing_vblank = value("QEL_PRESENT_PACING") == std::optional<std::string>("vblank");
    env.present_log = value("QEL_PRESENT_LOG").has_value();
    if (auto v = value("QEL_PRESENT_COPY")) env.present_copy = !starts(v, '0');
    return env;
}

PresenterEnvironment read_presenter_environment(const RendererRecord& record) {
    return parse_presenter_environment(record, [](const char* name) -> std::optional<std::string> {
        if (const char* v = ::qel::option_words(name)) return std::string(v);
        return std::nullopt;
    }, test_hooks());
}

void apply_test_format(const PresenterEnvironment& env, PresentOptions& options) {
    if (!env.test_format) return;
    if (env.test_format_value == "hdr10") options.output = OutputFormat::hdr10;
    if (env.test_format_value == "scrgb") options.output = OutputFormat::scrgb;
    // A missing, zero or negative level leaves the option as it is. The levels apply even when the
    // format's name matched neither output.
    if (env.hdr_paper_white.value_or(0.0f) > 0) options.paper_white_nits = *env.hdr_paper_white;
    if (env.hdr_peak.value_or(0.0f) > 0) options.peak_nits = *env.hdr_peak;
}

void apply_test_adjust(const PresenterEnvironment& env, PresentOptions& options) {
    if (env.test_adjust.empty()) return;
    float* targets[6] = {&options.gamma,    &options.saturation, &options.brightness,
                         &options.contrast, &options.sharpness,  &options.scanlines};
    std::stringstream in(env.test_adjust);
    std::string item;
    for (float* target : targets) {
        // Stops at the end of the text, so the remaining options keep their values. "1.2,,0.5"
        // sets gamma to 1.2, leaves saturation alone because its item is empty, and sets
        // brightness to 0.5.
        if (!std::getline(in, item, ',')) break;
        float v = 0;
        if (parse_float(item, v)) *target = v;
    }
}

}  // namespace qel::gpu
