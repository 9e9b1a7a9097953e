// The settings an Apply put in force, as one value.
#include "runtime/host/settings/applied_settings.h"

#include "runtime/settings/bridge/renderer_record.h"

namespace qel {

AppliedSettings applied_settings_of(const PcSettings& settings, const AppliedSettings* before) {
    AppliedSettings a;
    a.generation = before != nullptr ? before->generation + 1 : 1;
    a.record = std::make_shared<const RendererRecord>(applied_renderer_record(settings));
    a.raster = raster_options(settings);
    a.audio = AudioEnhanceSettings::from_settings(settings);
    return a;
}

}  // namespace qel
