/*
 * Turns the renderer record into what the upscale stage is configured with. Values the record
 * leaves empty fall back to no upscaler, the automatic preset, blur off and frame generation off,
 * so an empty record yields `needed` false.
 */
#include "runtime/gpu/stage_glue/upscale_settings.h"

#include "runtime/gpu/upscale/motion_blur.h"

namespace qel::gpu {

UpscaleSettings upscale_settings(const RendererRecord& r) {
    UpscaleSettings out;
    upscale::StageConfig& c = out.config;
    const UpscalerChoice choice = r.upscaler.value.value_or(UpscalerChoice{});
    if (choice.technique != UpscaleTechnique::none) {
        // The cast goes by number, so both technique enums must keep matching values; the quality
        // cast below relies on the same. A technique without a quality is stored but does not set
        // `needed`.
        c.technique = upscale::Technique(int(choice.technique));
        if (choice.quality) {
            c.quality = upscale::Quality(int(*choice.quality));
            out.needed = true;
        }
    }
    const DlssPreset preset = r.dlss_preset.value.value_or(DlssPreset::automatic);
    // Automatic leaves the preset as StageConfig has it; other presets become 10 plus their
    // distance from j.
    if (preset != DlssPreset::automatic) c.preset = 10 + (int(preset) - int(DlssPreset::j));
    const LowHighLevel blur = r.motion_blur.value.value_or(LowHighLevel::off);
    const upscale::MotionBlurLevel level = blur == LowHighLevel::high  ? upscale::MotionBlurLevel::high
                                           : blur == LowHighLevel::low ? upscale::MotionBlurLevel::low
                                                                       : upscale::MotionBlurLevel::off;
    c.motionBlur = std::int32_t(level);
    if (level != upscale::MotionBlurLevel::off) out.needed = true;
    return out;
}

upscale::FrameGeneration frame_generation_of(const RendererRecord& r) {
    const FrameGenChoice fg = r.frame_generation.value.value_or(FrameGenChoice::off);
    return fg == FrameGenChoice::dlss  ? upscale::FrameGeneration::dlss
           : fg == FrameGenChoice::fsr ? upscale::FrameGeneration::fsr
                                       : upscale::FrameGeneration::off;
}

const char* frame_generation_name(upscale::FrameGeneration fg) {
    return fg == upscale::FrameGeneration::dlss ? "dlss_g" : fg == upscale::FrameGeneration::fsr ? "fsr_fg" : "off";
}

}  // namespace qel::gpu
