// The presenter's fields of the renderer record, typed from the settings:
// the look and its preset, the Voodoo2 renderer's mode and statistics, the
// HDR output, and with the scene source the upscaler, the DLSS preset,
// frame generation and Reflex. Each keeps the words of the settings file.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/setting_word_reader.h"
#include "runtime/settings/upscaler_names.h"

namespace qel {
namespace {

// `field` given the value the settings file's `words` name, in those words:
// words are the setting's own when the value they read has them as its
// words; any others are refused by the setting's key.
template <class T>
void set_from(RecordField<T>& field, const char* key, const std::string& words) {
    T value{};
    if (!read_words(words, value) || record_words(value) != words) refuse_setting_word(key, words);
    field.set(value, words);
}

}  // namespace

RendererRecord renderer_presenter_fields(const PcSettings& s) {
    RendererRecord r;
    if (s.crt_preset != "off") {
        set_from(r.crt, "crt_preset", s.crt_preset);
        if (s.crt_preset == "custom" && !s.crt_preset_path.empty()) r.crt_preset.set(s.crt_preset_path, s.crt_preset_path);
        set_from(r.crt_source, "crt_source", s.crt_source);
        if (!s.crt_params.empty()) {
            CrtParameters parameters;
            for (const CrtParam& p : s.crt_params) parameters.values.emplace_back(p.name, p.value);
            r.crt_params.set(std::move(parameters), crt_params_list(s));
        }
        if (s.crt_hot_reload) r.crt_watch.set(true);
    }
    if (renderer_choice_of(s).gpu) {
        r.renderer.set(RasterMode::gpu);
        set_from(r.render_stats, "pixel_stats", s.pixel_stats);
    }
    if (s.hdr) {
        r.hdr.set(HdrOutput::hdr10);
        r.hdr_paper_white.set(float(s.hdr_paper_white), std::to_string(s.hdr_paper_white));
        r.hdr_peak.set(float(s.hdr_peak), std::to_string(s.hdr_peak));
        set_from(r.hdr_sdr_decode, "hdr_sdr_decode", s.hdr_sdr_decode);
    }
    if (!s.scene_source) return r;
    const std::string upscaler = upscaler_variable_value(s.aa_mode);
    if (!upscaler.empty()) {
        r.upscaler.set(upscaler_choice_of(upscaler), upscaler);
        if ((upscaler.compare(0, 4, "dlss") == 0 || upscaler == "dlaa") && s.dlss_preset != "auto")
            set_from(r.dlss_preset, "dlss_preset", s.dlss_preset);
    }
    if (s.frame_generation != "off") set_from(r.frame_generation, "frame_generation", s.frame_generation);
    if (s.low_latency) r.low_latency.set(Reflex::on);
    return r;
}

}  // namespace qel
