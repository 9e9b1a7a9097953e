// The scene trace's CSV form.
#include "runtime/scene_source/scene_trace.h"

#include <cstdio>
#include <exception>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/durable_file.h"

namespace qel::scene_source {

// Formats trace rows as CSV text and writes the finished text to a path the output guard accepts.
// write_trace puts this header first and appends trace_line's result for each row in the order
// given. The column names here, the conversions in trace_line's format and its arguments must
// therefore keep one common order. The header and the lines carry their own newlines, so they are
// joined with nothing between them.
const char* const kTraceHeader =
    "frame,t0,ms,result,new_capture,flush,kind,repeat,cut,gap,t,content,display,seq_b,vbl,textures,meshes,"
    "waits,starved,gpu_ms,render_cpu_ms,capture_age_ms,built_textures,built_meshes,tex_load_ms,"
    "mesh_decode_ms,prep_ms,adopted,queue,capture_cost_ms,a_published,a_since_capture,system_swaps,"
    "captures_live,cap_vbl,game_state,hold,swaps,swaps_at_capture,objects,reused,renderer\n";

// The 64-bit fields are cast because %llu takes exactly unsigned long long, which std::uint64_t
// need not be. game_state is written in hex with at least four digits, so 26 becomes 0x001A.
std::string trace_line(const TraceRow& r) {
    char buf[1024];
    const int n = std::snprintf(
        buf, sizeof buf,
        "%llu,%.6f,%.3f,%u,%u,%u,%u,%u,%u,%u,%.4f,%.4f,%.4f,%llu,%u,%u,%u,%u,%llu,%.3f,%.3f,%.3f,%u,%u,%.3f,"
        "%.3f,%.3f,%u,%u,%.4f,%llu,%llu,%llu,%llu,%u,0x%04X,%u,%llu,%llu,%u,%u,%llu\n",
        (unsigned long long)r.frame, r.t0, r.ms, r.result, r.new_capture, r.flush, r.kind, r.repeat, r.cut,
        r.gap, double(r.t), r.content, r.display, (unsigned long long)r.seq_b, r.vbl, r.textures, r.meshes,
        r.waits, (unsigned long long)r.starved, r.gpu_ms, r.render_cpu_ms, r.capture_age_ms, r.built_textures,
        r.built_meshes, r.tex_load_ms, r.mesh_decode_ms, r.prep_ms, r.adopted, r.queue, r.capture_cost_ms,
        (unsigned long long)r.a_published, (unsigned long long)r.a_since_capture,
        (unsigned long long)r.system_swaps, (unsigned long long)r.captures_live, r.cap_vbl, r.game_state, r.hold,
        (unsigned long long)r.swaps, (unsigned long long)r.swaps_at_capture, r.objects, r.reused,
        (unsigned long long)r.renderer);
    // snprintf returns a negative count on an error; the line is then empty.
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
}

bool write_trace(const std::filesystem::path& path, const std::vector<TraceRow>& rows,
                 const OutputPathGuard* guard) {
    // The run's guard (and the caller's, where it gives one) decide; a
    // refusal says why.
    if (!diagnostic_output_allowed(path, "scene trace", guard)) return false;
    try {
        // The whole text is built before the one write; with no rows the file holds the header
        // alone.
        std::string text = kTraceHeader;
        for (const TraceRow& row : rows) text += trace_line(row);
        DurableFileOptions options;
        options.missing_folder = DurableFileOptions::MissingFolder::create;
        write_file_durably(path, text.data(), text.size(), options);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scene trace %s not written: %s\n", path.string().c_str(), e.what());
        return false;
    }
}

}  // namespace qel::scene_source
