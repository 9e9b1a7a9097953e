// The high-definition texture packs' switches.
#include "runtime/platform/options/pack_switches.h"

namespace qel {

// Carries the revision on from the earlier switches and raises it only on a real change: world on,
// HUD on at revision 1, then HUD off, gives revision 2; the same switches again keep 2.
PackSwitches next_pack_switches(bool world, bool hud, const PackSwitches& before) {
    PackSwitches next{world, hud, before.revision};
    if (world != before.world || hud != before.hud) ++next.revision;
    return next;
}

PackSwitches pack_switches_of(const RendererRecord& record, const PackSwitches& before) {
    return next_pack_switches(switch_on(record.hd_textures.value, true), switch_on(record.hd_hud.value, true), before);
}

}  // namespace qel
