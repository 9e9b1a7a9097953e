#include "runtime/gpu/stage_glue/upscale_settings.h"
#include "runtime/platform/options/published_record.h"

#include "runtime/gpu/upscale/motion_blur.h"

namespace qel::gpu {
namespace {

int quality_of(const std::string& word) {
    if (word == "aa" || word == "native" || word == "nativeaa") return 0;
    if (word == "uq" || word == "ultra_quality") return 1;
    if (word == "q" || word == "quality") return 2;
    if (word == "b" || word == "balanced") return 3;
    if (word == "p" || word == "performance") return 4;
    if (word == "up" || word == "ultra_performance") return 5;
    return -1;
}

}  // namespace

UpscaleSettings upscale_settings(const SettingPairs* list) {
    UpscaleSettings out;
    upscale::StageConfig& c = out.config;
    const std::shared_ptr<const RendererRecord> held = renderer_record();
    const RendererRecord& r = *held;
    const std::string value = lowered(setting_value(list, "QEL_UPSCALER", r.upscaler, "none"));
    if (value == "dlaa") {
        c.technique = upscale::Technique::dlss;
        c.quality = upscale::Quality::native_aa;
        out.needed = true;
    } else if (const std::size_t cut = value.find('_'); cut != std::string::npos) {
        const std::string technique = value.substr(0, cut), quality = value.substr(cut + 1);
        const upscale::Technique t = technique == "dlss"   ? upscale::Technique::dlss
                                     : technique == "fsr"  ? upscale::Technique::fsr
                                     : technique == "xess" ? upscale::Technique::xess
                                                           : upscale::Technique::none;
        if (t != upscale::Technique::none) {
            c.technique = t;
            const int q = quality_of(quality);
            if (q >= 0) {
                c.quality = upscale::Quality(q);
                out.needed = true;
            }
        }
    }
    const std::string preset = setting_value(list, "QEL_DLSS_PRESET", r.dlss_preset, "auto");
    if (preset.size() == 1 && preset[0] >= 'j' && preset[0] <= 'm') c.preset = 10 + (preset[0] - 'j');
    // The motion blur: a listed value's words, else the record's level.
    upscale::MotionBlurLevel level = upscale::MotionBlurLevel::off;
    if (const std::string* listed = listed_setting(list, "QEL_MOTION_BLUR")) {
        if (!upscale::parseMotionBlur(lowered(*listed), level)) level = upscale::MotionBlurLevel::off;
    } else {
        const LowHighLevel blur = r.motion_blur.value.value_or(LowHighLevel::off);
        level = blur == LowHighLevel::high  ? upscale::MotionBlurLevel::high
                : blur == LowHighLevel::low ? upscale::MotionBlurLevel::low
                                            : upscale::MotionBlurLevel::off;
    }
    c.motionBlur = std::int32_t(level);
    if (level != upscale::MotionBlurLevel::off) out.needed = true;
    return out;
}

upscale::FrameGeneration frame_generation_setting(const std::string& value) {
    const std::string v = lowered(value);
    if (v == "dlss" || v == "dlssg" || v == "dlss_g" || v == "dlss-g") return upscale::FrameGeneration::dlss;
    if (v == "fsr" || v == "fsr3" || v == "fsrfg" || v == "fsr_fg") return upscale::FrameGeneration::fsr;
    return upscale::FrameGeneration::off;
}

const char* frame_generation_name(upscale::FrameGeneration fg) {
    return fg == upscale::FrameGeneration::dlss ? "dlss_g" : fg == upscale::FrameGeneration::fsr ? "fsr_fg" : "off";
}

}  // namespace qel::gpu
