// The renderer record the settings ask for. The record's type and the
// process's published record live below every reader
// (runtime/platform/options); the settings make the record at start, with
// the process environment merged over it (a variable present at start
// wins), and anew when the menu applies a change; the process environment
// is never written for it.
#pragma once

#include "runtime/platform/options/published_record.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// The record the settings ask for (no environment).
RendererRecord renderer_record_of(const PcSettings& settings);

}  // namespace qel
