/*
 * Translates the renderer record into the post stage's settings and finds the folder of preset
 * files. Fields the record leaves unset take defaults here, so the stage receives a complete set,
 * along with a flag saying whether it is needed at all.
 */
#include "runtime/gpu/stage_glue/post_settings.h"

#include <system_error>
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::gpu {
namespace {

// An unset field becomes 0 and so takes the fallback, just as zero and negative levels do.
float nits(const RecordField<float>& field, float fallback) {
    const float v = field.value.value_or(0.0f);
    return v > 0 ? v : fallback;  // NaN is not above 0
}

bool holds_presets(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(folder / "consumer_tv.slangp", ec));
}

}  // namespace

PostGlueSettings post_glue_settings(const RendererRecord& r, bool native_grid) {
    PostGlueSettings out;
    post::StageSettings& s = out.settings;
    // The cast carries the number across, so CrtLook and post::Look must number their looks alike.
    s.look = post::Look(r.crt.value.value_or(CrtLook::off));
    s.preset = r.crt_preset.value.value_or(std::string());
    const CrtSource source = r.crt_source.value.value_or(CrtSource::native);
    s.source = source == CrtSource::as_is ? 2 : source == CrtSource::high_res ? 1 : 0;
    s.watch = r.crt_watch.value.value_or(false);
    if (r.crt_params.given()) s.parameters = r.crt_params.value->values;
    s.chain.beam_simulation = false;
    s.chain.paper_white_nits = nits(r.hdr_paper_white, 200.0f);
    s.chain.peak_nits = nits(r.hdr_peak, 1000.0f);
    // An unset optional compares unequal to srgb, so it lands on 2.2 without a separate test.
    s.chain.decode_gamma = r.hdr_sdr_decode.value == SdrDecode::srgb ? 0.0f : 2.2f;
    s.chain.preset_geometry = false;
    s.native_grid = native_grid;
    out.needed = s.look != post::kLookOff || s.native_grid;
    return out;
}

std::string post_preset_folder(const std::filesystem::path& program_folder) {
    const GpuSwitches switches = read_gpu_switches();
    if (switches.crt_preset_dir) return *switches.crt_preset_dir;
    const std::filesystem::path beside = program_folder / "presets";
    if (holds_presets(beside)) return beside.string();
    // An empty root would otherwise turn into a "presets" path relative to the working directory.
    if (!switches.data_root.empty()) {
        const std::filesystem::path data = std::filesystem::path(switches.data_root) / "presets";
        if (holds_presets(data)) return data.string();
    }
    return beside.string();
}

}  // namespace qel::gpu
