// The audit log's buffer and file, its texture names and texture-record ids.
#include "runtime/renderer/frame/audit_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "runtime/renderer/frame/frame_switches.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::scene_render {

void AuditLog::audit(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full line needed, not what it stored, so the count is
    // capped at the 511 characters that fit before the terminator. A 600-character line is
    // appended without its tail, including any newline there. Zero or an error appends nothing.
    if (n > 0) text_.append(buffer, static_cast<std::size_t>(std::min(n, 511)));
}

void AuditLog::totals(const AuditTotals& t) {
    audit("T objects %u draws %u triangles %u particles %u polys %u blits %u textures %u missing %u srv %u/%u "
          "draws_dropped %u dyn_dropped %u fx_groups %u fx_spawned %u fx_decals %u\n",
          t.objects, t.draws, t.triangles, t.particles, t.polys, t.blits, t.textures, t.missing, t.srv_used,
          t.srv_capacity, t.draws_dropped, t.dyn_dropped, t.fx_groups, t.fx_spawned, t.fx_decals);
}

bool AuditLog::end_frame(uint64_t fence, float frame_time, bool append) {
    bool written = false;
    if (std::FILE* f = open_diagnostic_output(path_, "frame audit log", append ? OutputMode::append : OutputMode::replace)) {
        written = true;
        if (append) written = std::fprintf(f, "F %" PRIu64 " %.4f\n", fence, static_cast<double>(frame_time)) > 0;
        // A failed header skips the body. Below, fclose stands on the left of the && so that the
        // file is closed even after a failed write, and an error while flushing still makes the
        // result false.
        written = written && std::fwrite(text_.data(), 1, text_.size(), f) == text_.size();
        written = std::fclose(f) == 0 && written;
    }
    text_.clear();
    return written;
}

bool audit_append_requested() { return read_frame_switches().audit_append; }

const char* AuditTextureNames::name(uint32_t tid, uint32_t frame_counter) {
    unavailable_ = false;
    if (tid == 0xFFFFFFFFu || !names_) return "-";
    if (const auto it = cache_.find(tid); it != cache_.end()) return it->second.c_str();
    const auto set = static_cast<uint16_t>(tid >> 16);
    // The unsigned difference stays right when the frame counter wraps. A set that failed at frame
    // 100 answers "?" through frame 129 and is asked again at 130.
    if (const auto it = missing_.find(set); it != missing_.end() && frame_counter - it->second <= 29) {
        unavailable_ = true;
        return "?";
    }
    const std::vector<std::string> list = names_(set);
    if (list.empty()) {
        missing_[set] = frame_counter;
        unavailable_ = true;
        return "?";
    }
    missing_.erase(set);
    const uint32_t index = tid & 0xFFFF;
    const bool known = index < list.size() && !list[index].empty();
    // An index past the list, or an empty name, is cached as "?" and not looked up again until
    // clear(). The map keeps its elements in place when it grows, so pointers handed out earlier
    // stay valid.
    return cache_.emplace(tid, known ? list[index] : std::string("?")).first->second.c_str();
}

void AuditTextureNames::clear() {
    cache_.clear();
    missing_.clear();
}

uint32_t record_tid(const scene::GuestRam& ram, uint32_t a, uint32_t count) {
    if (count == 0) return 0xFFFFFFFFu;
    // Zero has already returned, since count - 1 would wrap to the largest value.
    const uint32_t last = std::min(count - 1, 1791u);
    for (uint32_t i = 0; i <= last; ++i) {
        const uint32_t header = ram.u32(0x247F30 + 4 * i);
        if ((header & 0x80000000u) == 0 || (header & 0x7FFFFFFFu) >= 0x7FFF99u) continue;
        const uint32_t first = ram.u32(0x249B30 + 4 * i);
        if (a < first) continue;
        const int32_t textures = ram.i32(header + 0x64);
        if (textures <= 0) continue;
        // The end is computed in 64 bits so that a large texture count cannot wrap it. With first
        // 0x1000 in set 3, address 0x10A0 is 160 bytes in, which makes index 2 and id 0x00030002.
        // An address inside a record but not at its start does not match.
        const uint64_t end = uint64_t{first} + 80ull * static_cast<uint32_t>(textures);
        if (a < end && (a - first) % 80 == 0) return (i << 16) | ((a - first) / 80);
    }
    return 0xFFFFFFFFu;
}

}  // namespace qel::scene_render
