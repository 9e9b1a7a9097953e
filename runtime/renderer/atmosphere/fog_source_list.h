// The fog source list of one frame: every place that should carry fog or
// smoke is reported here; reports of one kind that lie close together merge
// into one entry, burst kinds queue smoke events, and at the end the entries
// and the heroes' clear spheres are ranked by distance to the point the
// camera looks at and written as at most 16 source records.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/renderer/atmosphere/fog_kinds.h"
#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

// A smoke event of the frame: where, how large, of what kind.
struct FogEvent {
    float pos[3] = {};
    float size = 0;
    FogSourceKind kind = FogSourceKind::None;
};

class FogSourceList {
public:
    struct Entry {
        float pos[3] = {};
        float strength = 0;
        float ground = 0, air = 0, plume = 0, height = 0;
        std::uint32_t style = 0, tint = 0;
        float rgb[3] = {};
        bool own_rgb = false;
        FogSourceKind kind = FogSourceKind::None;
        std::uint32_t count = 1;
    };

    static constexpr std::size_t kMaxEvents = 64;
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxClears = 64;

    explicit FogSourceList(std::uint32_t effects = fog_effects());

    // Reports one source at `pos`; ignored for None and strengths not above 0.
    void add(FogSourceKind kind, const float pos[3], float strength);
    // Queues a smoke event unless 64 are queued.
    void add_event(const float pos[3], float size, FogSourceKind kind);
    // A clear sphere around a hero (at most 64).
    void add_clear(const float pos[3], float radius);
    // Ranks and writes the frame's source records (see the class comment);
    // `focus` x and z are used, `scale` multiplies the entries' weights,
    // `reserved` slots stay free for later writers.
    void finish(const float focus[3], float scale, FogParams& params, std::uint32_t reserved);

    const std::vector<FogEvent>& events() const { return events_; }
    const std::vector<std::array<float, 4>>& clears() const { return clears_; }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear();

private:
    std::uint32_t effects_;
    std::vector<FogEvent> events_;
    std::vector<std::array<float, 4>> clears_;
    std::vector<Entry> entries_;
};

}  // namespace qel::atmosphere
