#include "runtime/gpu/stage_glue/post_settings.h"
#include "runtime/platform/options/published_record.h"

#include <cmath>
#include <cstdlib>
#include <system_error>
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::gpu {
namespace {

float nits(const std::string& text, float fallback) {
    const float v = std::strtof(text.c_str(), nullptr);
    return v > 0 ? v : fallback;  // NaN is not above 0
}

bool holds_presets(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(folder / "consumer_tv.slangp", ec));
}

}  // namespace

std::vector<std::pair<std::string, float>> crt_parameters(const std::string& text) {
    std::vector<std::pair<std::string, float>> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = item.find('=');
        if (eq == 0 || eq == std::string::npos) continue;
        char* stop = nullptr;
        const float v = std::strtof(item.c_str() + eq + 1, &stop);
        if (stop == item.c_str() + eq + 1 || *stop != '\0' || !std::isfinite(v)) continue;
        out.emplace_back(item.substr(0, eq), v);
    }
    return out;
}

PostGlueSettings post_glue_settings(const SettingPairs* list) {
    PostGlueSettings out;
    post::StageSettings& s = out.settings;
    const std::shared_ptr<const RendererRecord> held = renderer_record();
    const RendererRecord& r = *held;
    post::Look look = post::kLookOff;
    if (!post::parse_look(setting_value(list, "QEL_CRT", r.crt, "off"), look)) look = post::kLookOff;
    s.look = look;
    s.preset = setting_value(list, "QEL_CRT_PRESET", r.crt_preset, "");
    const std::string source = setting_value(list, "QEL_CRT_SOURCE", r.crt_source, "native");
    s.source = source == "as_is" ? 2 : source == "high_res" ? 1 : 0;
    s.watch = setting_value(list, "QEL_CRT_WATCH", r.crt_watch, "0") == "1";
    s.parameters = crt_parameters(setting_value(list, "QEL_CRT_PARAMS", r.crt_params, ""));
    s.chain.beam_simulation = false;
    s.chain.paper_white_nits = nits(setting_value(list, "QEL_HDR_PAPER_WHITE", r.hdr_paper_white, "200"), 200.0f);
    s.chain.peak_nits = nits(setting_value(list, "QEL_HDR_PEAK", r.hdr_peak, "1000"), 1000.0f);
    const std::string decode = setting_value(list, "QEL_HDR_SDR_DECODE", r.hdr_sdr_decode, "gamma22");
    s.chain.decode_gamma = decode == "srgb" ? 0.0f : 2.2f;
    s.chain.preset_geometry = false;
    s.native_grid = setting_value(list, "QEL_NATIVE_GRID", "0") == "1";
    out.needed = s.look != post::kLookOff || s.native_grid;
    return out;
}

std::string post_preset_folder(const std::filesystem::path& program_folder) {
    const GpuSwitches switches = read_gpu_switches();
    if (switches.crt_preset_dir) return *switches.crt_preset_dir;
    const std::filesystem::path beside = program_folder / "presets";
    if (holds_presets(beside)) return beside.string();
    if (!switches.data_root.empty()) {
        const std::filesystem::path data = std::filesystem::path(switches.data_root) / "presets";
        if (holds_presets(data)) return data.string();
    }
    return beside.string();
}

}  // namespace qel::gpu
