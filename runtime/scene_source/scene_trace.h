// The per-refresh trace of the scene source: one row per presenter refresh,
// written at exit as a 41-column CSV file when a trace path is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"

namespace qel::scene_source {

struct TraceRow {
    std::uint64_t frame = 0;
    double t0 = 0.0;
    double ms = 0.0;
    std::uint32_t result = 9;
    std::uint32_t new_capture = 0, flush = 0, kind = 0, repeat = 0, cut = 0, gap = 0;
    float t = 0.0f;
    double content = 0.0, display = 0.0;
    std::uint64_t seq_b = 0;
    std::uint32_t vbl = 0, textures = 0, meshes = 0, waits = 0;
    std::uint64_t starved = 0;
    double gpu_ms = 0.0, render_cpu_ms = 0.0, capture_age_ms = 0.0;
    std::uint32_t built_textures = 0, built_meshes = 0;
    double tex_load_ms = 0.0, mesh_decode_ms = 0.0, prep_ms = 0.0;
    std::uint32_t adopted = 0, queue = 0;
    double capture_cost_ms = 0.0;
    std::uint64_t a_published = 0, a_since_capture = 0, system_swaps = 0, captures_live = 0;
    std::uint32_t cap_vbl = 0, game_state = 0, hold = 0;
    std::uint64_t swaps = 0, swaps_at_capture = 0;
    std::uint32_t objects = 0, reused = 0;
    std::uint64_t renderer = 0;  // the renderers installed so far: which one drew the refresh
};

extern const char* const kTraceHeader;
// One CSV line of a row, with its newline.
std::string trace_line(const TraceRow& row);
// Writes the header and the rows to `path` after the output guard accepts
// it (role "scene trace"); false when the guard refuses the path or the
// write fails (the trace is a diagnostic: nothing else is lost).
bool write_trace(const std::filesystem::path& path, const std::vector<TraceRow>& rows,
                 const OutputPathGuard* guard = nullptr);

}  // namespace qel::scene_source
