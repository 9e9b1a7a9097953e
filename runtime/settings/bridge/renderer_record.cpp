// The renderer record the settings ask for: the bridge's list read into the
// record's fields.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

RendererRecord renderer_record_of(const PcSettings& settings) {
    return renderer_record_with(RendererRecord{}, renderer_environment(settings));
}

}  // namespace qel
