// The widescreen hook's switches, read in one place at the hook's first
// frame event: the program's from the start copy of the environment and the
// view aspect of the run's renderer record, a test's through its own lookup.
#pragma once

#include <optional>
#include <string>

#include "runtime/platform/options/renderer_record.h"

namespace qel::widescreen {

struct WideSwitches {
    bool census = false;                      // QEL_WIDE_CENSUS not empty nor "0": the census runs without the patch
    std::string wide_aspect;                  // QEL_WIDE_ASPECT: the widened aspect (empty: the scene view's)
    std::optional<std::string> scene_aspect;  // QEL_SCENE_ASPECT: the renderer record's view aspect (unset: 4:3)
    float safe_area = 1.0f;                   // QEL_SAFE_AREA: the share of the widened view play reaches, 0.5..1
    std::optional<std::string> log;           // QEL_WIDE_LOG: the hook's log file (unset: none)
};

// The switches through `lookup` (a name's value, null when unset).
WideSwitches parse_wide_switches(const char* (*lookup)(const char* name));
// The program's switches: the start copy's, the view aspect from `record`
// (the run's renderer record; the environment's QEL_SCENE_ASPECT is not
// read, the record holds what the run made of it).
WideSwitches read_wide_switches(const RendererRecord& record);

}  // namespace qel::widescreen
