// The presenter's environment switches and test hooks, read once into a
// plain record, and the test overrides the hooks apply to the presentation
// options.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/platform/options/renderer_record.h"
#include "runtime/platform/process/test_hooks.h"

namespace qel::gpu {

struct PresenterEnvironment {
    bool hold_test = false;              // the test hook present_hold
    bool test_format = false;            // the test hook present_format set
    std::string test_format_value;       // its value
    std::optional<float> hdr_paper_white, hdr_peak;  // the renderer record's HDR levels
    std::string test_adjust;             // the test hook present_adjust
    bool test_hudfree = false;           // the test hook present_hud_free
    bool every_refresh = false;          // QEL_PRESENT_EVERY_REFRESH set
    std::string dump_path;               // QEL_PRESENT_DUMP
    std::uint32_t dump_scale = 4;        // QEL_PRESENT_DUMP_SCALE, 1..16
    std::string trace_path;              // QEL_PRESENT_TRACE
    bool trace_pixels = false;           // QEL_PRESENT_PIXELS set
    bool wait_early = false;             // QEL_PRESENT_WAIT_EARLY starts with "1"
    std::uint32_t bench = 0;             // QEL_PRESENT_BENCH
    bool vrr_auto_cap = true;            // QEL_VRR_AUTO_CAP not starting with "0"
    bool sharpen_once = true;            // the test hook present_sharpen_twice not set
    bool boot_probe = false;             // QEL_BOOT_PROBE set
    std::string data_root;               // QEL_DATA_ROOT
    bool exclusive_fullscreen = false;   // QEL_FULLSCREEN is exactly "exclusive"
    bool hdr_force = false;              // QEL_HDR_FORCE set, not starting with "0"
    bool pacing_vblank = false;          // QEL_PRESENT_PACING is exactly "vblank"
    bool present_log = false;            // QEL_PRESENT_LOG set: the shutdown line
    // QEL_PRESENT_COPY set, not starting with "0": frames are drawn into the
    // presenter's own targets and copied into the window even where they
    // could be drawn into the window's images.
    bool present_copy = false;
};

// `lookup` returns a variable's value, or none when it is not set; the HDR
// levels come from `record`, the test fields from `hooks`.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
PresenterEnvironment parse_presenter_environment(const RendererRecord& record, const EnvironmentLookup& lookup,
                                                 const TestHooks& hooks);
// The levels of `record` (the renderer record its owner made the presenter
// with) with the process environment's switches and the process's test
// hooks.
PresenterEnvironment read_presenter_environment(const RendererRecord& record);

// The test format with the HDR level overrides: "hdr10" and "scrgb"
// (exactly) request that output; a positive paper white or peak replaces
// the option's. Nothing without the hook.
void apply_test_format(const PresenterEnvironment& env, PresentOptions& options);
// The test adjustment: "%f,%f,%f,%f,%f,%f" over gamma, saturation,
// brightness, contrast, sharpness and scanlines; numbers that do not
// parse keep their values.
void apply_test_adjust(const PresenterEnvironment& env, PresentOptions& options);

}  // namespace qel::gpu
