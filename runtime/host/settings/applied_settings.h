// The settings an Apply put in force, as the run's readers take them: one
// immutable value, made once for the start's settings and once for each
// Apply by the settings applier, which publishes it (settings_apply.h). A
// reader takes the whole value at its own safe point and reads its part of
// it: the run thread the rasterizer options and the renderer record it hands
// the board, the presenter and the scene source the record, the sound out
// the audio enhancement it puts in each block's record (the audio feeder
// takes it from there, never from a lock or a shared word).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/audio/audio_enhance.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

struct AppliedSettings {
    // 1 for the start's settings, one more for each Apply.
    std::uint64_t generation = 1;
    // The renderer record of the settings (never null): their own fields
    // over what the process was given at its start.
    std::shared_ptr<const RendererRecord> record;
    // The emulated rasterizer's options.
    RasterOptions raster;
    // The audio enhancement: its options and the music stem's gain.
    AudioEnhanceSettings audio;
};

// The value of validated `settings` put in force after `before` (null: the
// start's). Throws the audio options' error for a word outside their choices.
AppliedSettings applied_settings_of(const PcSettings& settings, const AppliedSettings* before);

}  // namespace qel
