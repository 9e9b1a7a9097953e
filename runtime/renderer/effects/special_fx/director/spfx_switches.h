// The special-effects director's switches, read in one place when the
// renderer sets the director up (through the renderer's lookup of its
// switches) and when the colour log is first asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qel::spfx {

// A variable's value by its name, null when unset.
using EnvLookup = std::function<const char*(const char* name)>;

struct SpfxSwitches {
    std::int32_t log_level = 0;              // QEL_SPFX_LOG: the director's log level (above 3: colour lines on standard error)
    std::uint32_t layer_mask = 0xFFFFFFFFu;  // QEL_SPFX_LAYERS: the mask of the layers drawn (0x hex, 0 octal)
    float unit_override = 0.0f;              // QEL_SPFX_UNIT: the world unit used in place of the measured one (0: none)
    bool tune_reload = false;                // QEL_SPFX_TUNE_RELOAD not empty nor beginning with '0': changed tunes load again
    bool profiling = false;                  // QEL_SPFX_PROF set: the director's stages are timed
    float forced_pressure = -1.0f;           // QEL_SPFX_PRESSURE when not negative: the load pressure the effects adapt to, in place of the measured one (-1: measured)
    std::string effect_map;                  // QEL_SPFX_MAP: the effect map file tried first (empty: none)
    std::string tune_folder;                 // QEL_SPFX_TUNE: the tune folder tried first (empty: none)
    std::string color_log;                   // QEL_SPFX_COLOR_LOG: the colour log's file (empty: as the log level says)
};

// The switches through `env`; the start copy of the environment when empty.
SpfxSwitches read_spfx_switches(const EnvLookup& env = {});

}  // namespace qel::spfx
