// The renderer record the settings ask for: the bridge's list read into the
// record's fields, with the sizes and the HUD typed from the settings.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
RendererRecord renderer_record_of(const PcSettings& settings) {
    return renderer_record_over(renderer_record_over(renderer_record_with(RendererRecord{}, renderer_environment(settings)),
                                                     renderer_view_fields(settings)),
                                renderer_presenter_fields(settings));
}

RendererRecord applied_renderer_record(const PcSettings& settings) {
    return renderer_record_over(renderer_record_of(settings), start_given_record());
}

}  // namespace qel
