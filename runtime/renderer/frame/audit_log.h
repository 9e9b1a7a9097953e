// The render audit log: a plain-text record, frame by frame, of what the
// renderer decided for every object and draw, one letter per kind of line
// ("O" object skips, "B" batches, "Y" polygons, "P" particles, "S" sprites,
// "T" the frame's totals, "F" the frame header when frames are appended). It
// is off unless a file is named; callers test on() before formatting, so no
// name lookups or formatting happen while it is off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

// The frame statistics that the totals line prints, in its order.
struct AuditTotals {
    uint32_t objects = 0;
    uint32_t draws = 0;
    uint32_t triangles = 0;
    uint32_t particles = 0;
    uint32_t polys = 0;
    uint32_t blits = 0;
    uint32_t textures = 0;
    uint32_t missing = 0;
    uint32_t srv_used = 0;
    uint32_t srv_capacity = heap_slot::kTextureCount;
    uint32_t draws_dropped = 0;
    uint32_t dyn_dropped = 0;
    uint32_t fx_groups = 0;
    uint32_t fx_spawned = 0;
    uint32_t fx_decals = 0;
};

class AuditLog {
public:
    explicit AuditLog(std::string path = {}) : path_(std::move(path)) {}

    bool on() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

    // Appends one printf-style line (cut at 511 characters).
    void audit(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Appends the totals line.
    void totals(const AuditTotals& t);
    // Writes the frame: replaces the file with this frame's lines, or with
    // `append` adds an "F <fence> <time>" header and the lines. The text is
    // cleared whether or not the file could be written; false when it could not.
    bool end_frame(uint64_t fence, float frame_time, bool append);

private:
    std::string path_;
    std::string text_;
};

// Whether frames are appended (QEL_SCENE_AUDIT_APPEND set, even empty); read
// at every frame end.
bool audit_append_requested();

// Texture names for the log, cached per texture id. A model set whose name
// list is empty is asked again only after the frame counter has advanced by
// 30 since the failed lookup.
class AuditTextureNames {
public:
    using NameList = std::function<std::vector<std::string>(uint16_t model_set)>;

    explicit AuditTextureNames(NameList names) : names_(std::move(names)) {}

    // "-" for no texture or no name source, "?" for an unavailable set or an
    // index past its list, else the name. Valid until clear().
    const char* name(uint32_t tid, uint32_t frame_counter);
    // The last name() found the set's names unavailable.
    bool name_unavailable() const { return unavailable_; }
    void clear();

private:
    NameList names_;
    std::unordered_map<uint32_t, std::string> cache_;
    std::unordered_map<uint16_t, uint32_t> missing_;
    bool unavailable_ = false;
};

// The texture id of the guest texture record at `address` (80-byte records
// of the first `set_count` model sets, at most 1792), or 0xFFFFFFFF.
uint32_t record_tid(const scene::GuestRam& ram, uint32_t address, uint32_t set_count);

}  // namespace qel::scene_render
