// The presenter's options as values: the picture look and what it
// receives, the HDR output, the upscaler, the DLSS preset, frame generation
// and Reflex, and the Voodoo2 renderer's mode and statistics. Each is read
// once from the words of its QEL_ variable (the words the settings file
// and a user's start variables use) and written back in those words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// The post stage's look (QEL_CRT), numbered as the stage numbers them:
// "off", "clean", "arcade_cabinet", "consumer_tv", "royale", "kurozumi",
// "guest", "guest_hd", "lottes", "zfast", "custom".
enum class CrtLook : std::uint8_t {
    off,
    clean,
    arcade_cabinet,
    consumer_tv,
    royale,
    kurozumi,
    guest,
    guest_hd,
    lottes,
    zfast,
    custom
};
// The eleven names, "none" for off and the three arcade preset names for
// arcade_cabinet; false (out unchanged) for any other word.
bool crt_look_of(std::string_view word, CrtLook& out);
const char* crt_look_name(CrtLook look);

// Which picture a look's preset receives (QEL_CRT_SOURCE): "native", "high_res", "as_is".
enum class CrtSource : std::uint8_t { native, high_res, as_is };

// The user's values of a preset's parameters, by name, in the order given
// (QEL_CRT_PARAMS, "name=value;name=value").
struct CrtParameters {
    std::vector<std::pair<std::string, float>> values;
    bool operator==(const CrtParameters&) const = default;
};
// Each item that is a name, "=" and a whole finite number; others are left out.
CrtParameters crt_parameters_of(std::string_view words);

// The output's colour format (QEL_HDR): "0"/"off"/"sdr", "1"/"on"/"hdr10", "scrgb".
enum class HdrOutput : std::uint8_t { sdr, hdr10, scrgb };
// How SDR pictures are decoded for HDR output (QEL_HDR_SDR_DECODE): "srgb",
// or gamma 2.2 for every other word.
enum class SdrDecode : std::uint8_t { gamma22, srgb };

// The upscaler (QEL_UPSCALER, small or capital letters): "dlaa", or a
// technique word ("dlss", "fsr", "xess") and a quality word joined by the
// first "_"; any other word asks for none. A technique with a quality word
// it does not know keeps the technique and has no quality.
enum class UpscaleTechnique : std::uint8_t { none, dlss, fsr, xess };
enum class UpscaleQuality : std::uint8_t { native_aa, ultra_quality, quality, balanced, performance, ultra_performance };
struct UpscalerChoice {
    UpscaleTechnique technique = UpscaleTechnique::none;
    std::optional<UpscaleQuality> quality;
    bool operator==(const UpscalerChoice&) const = default;
};
UpscalerChoice upscaler_choice_of(std::string_view words);

// The DLSS preset (QEL_DLSS_PRESET): the small letters "j" to "m"; every
// other word is the automatic choice.
enum class DlssPreset : std::uint8_t { automatic, j, k, l, m };

// The frame generation asked for (QEL_FRAMEGEN, small or capital letters):
// "dlss", "dlssg", "dlss_g", "dlss-g"; "fsr", "fsr3", "fsrfg", "fsr_fg";
// off for every other word.
enum class FrameGenChoice : std::uint8_t { off, dlss, fsr };
FrameGenChoice frame_generation_of(std::string_view words);

// NVIDIA Reflex wanted (QEL_REFLEX): off for "", "0", "off" and "false"
// (exactly), on for every other word, so "no" switches it on.
enum class Reflex : std::uint8_t { off, on };

// The Voodoo2 renderer's mode (QEL_RENDERER): "soft" and "arcade-exact",
// "both", "gpu", "native"; other words name no mode, which the device refuses.
enum class RasterMode : std::uint8_t { soft, both, gpu, native, unnamed };
// Which pixel statistics the device keeps (QEL_RENDER_STATS): "fast",
// "exact"; other words name none, which the device refuses.
enum class RenderStats : std::uint8_t { fast, exact, unnamed };

// The presentation overrides a user may give at start: the swap mode
// (QEL_PRESENT_SYNC "vsync", "immediate", "vrr"), the picture's fit
// (QEL_PRESENT_ASPECT "stretch", "integer", "4:3") and its filter
// (QEL_PRESENT_FILTER "nearest", "linear", "sharp", numbered as the
// presenter numbers them); other words leave the settings' choice.
enum class PresentSync : std::uint8_t { vsync, immediate, vrr };
enum class PresentFit : std::uint8_t { stretch, integer, four_by_three };
enum class PresentFilter : std::uint8_t { nearest, linear, sharp };

// Each type read from its words (false: the words name no value of the
// type, and the option is left unset), and its words.
bool read_words(const std::string& words, CrtLook& out);
bool read_words(const std::string& words, CrtSource& out);
bool read_words(const std::string& words, CrtParameters& out);
bool read_words(const std::string& words, HdrOutput& out);
bool read_words(const std::string& words, SdrDecode& out);
bool read_words(const std::string& words, UpscalerChoice& out);
bool read_words(const std::string& words, DlssPreset& out);
bool read_words(const std::string& words, FrameGenChoice& out);
bool read_words(const std::string& words, Reflex& out);
bool read_words(const std::string& words, RasterMode& out);
bool read_words(const std::string& words, RenderStats& out);
bool read_words(const std::string& words, PresentSync& out);
bool read_words(const std::string& words, PresentFit& out);
bool read_words(const std::string& words, PresentFilter& out);
std::string record_words(CrtLook look);
std::string record_words(CrtSource source);
std::string record_words(const CrtParameters& parameters);
std::string record_words(HdrOutput output);
std::string record_words(SdrDecode decode);
std::string record_words(const UpscalerChoice& choice);
std::string record_words(DlssPreset preset);
std::string record_words(FrameGenChoice choice);
std::string record_words(Reflex reflex);
std::string record_words(RasterMode mode);
std::string record_words(RenderStats stats);
std::string record_words(PresentSync sync);
std::string record_words(PresentFit fit);
std::string record_words(PresentFilter filter);

}  // namespace qel
