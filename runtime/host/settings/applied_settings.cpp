// The settings an Apply put in force, as one value.
#include "runtime/host/settings/applied_settings.h"

#include "runtime/settings/bridge/renderer_record.h"

namespace qel {

AppliedSettings applied_settings_of(const PcSettings& settings, const RendererRecord& start_given,
                                    const AppliedSettings* before) {
    AppliedSettings a;
    a.generation = before != nullptr ? before->generation + 1 : 1;
    a.record = std::make_shared<const RendererRecord>(applied_renderer_record(settings, start_given));
    a.raster = raster_options(settings);
    a.audio = AudioEnhanceSettings::from_settings(settings);
    const bool world = start_given.hd_textures.given() ? switch_on(start_given.hd_textures.value, true)
                                                       : settings.hd_world_textures == "enhanced";
    const bool hud =
        start_given.hd_hud.given() ? switch_on(start_given.hd_hud.value, true) : settings.hd_hud_textures == "enhanced";
    a.textures = next_pack_switches(world, hud, before != nullptr ? before->textures : PackSwitches{world, hud, 1});
    return a;
}

}  // namespace qel
