// The high-definition texture packs' switches as a run's settings in force
// give them: the world replacements (also the character and monster packs),
// the HUD replacements, and a revision raised whenever one of them changes,
// so that a cached pack index is read again at its next use and a holder of
// prepared textures redoes them. A plain value: each reader is handed the
// one of the settings it follows.
#pragma once

#include <cstdint>

#include "runtime/platform/options/renderer_record.h"

namespace qel {

struct PackSwitches {
    bool world = true;
    bool hud = true;
    std::uint64_t revision = 1;

    bool on(bool hud_pack) const { return hud_pack ? hud : world; }
    bool operator==(const PackSwitches&) const = default;
};

// `world` and `hud` after `before`: its revision, raised by one when either changed.
PackSwitches next_pack_switches(bool world, bool hud, const PackSwitches& before);

// The switches a renderer record asks for (QEL_HD_TEXTURES, QEL_HD_HUD; one
// the record leaves unset is on), after `before`.
PackSwitches pack_switches_of(const RendererRecord& record, const PackSwitches& before);

}  // namespace qel
