// Synthetic guest RAM for the gore spawners: monster records, the element
// words, boss records; services that record the sound cues and a floor made
// of flat rectangles, some of them on a scene node.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore::test {

// The five element words (damage sources of elements 0..4).
constexpr uint32_t kElementWord[5] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004};

// The vector starts zeroed, so a field that no test writes reads as 0. Offsets count from the
// start of RAM, without the 0x80000000 base, and view() points into bytes, so the Ram must outlive
// each view of it.
struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    Ram() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 5u);
        for (uint32_t e = 0; e < 5; ++e) put(guest::element_words + 4 * e, kElementWord[e]);
    }
    // The type of v sets how many bytes are written, so callers pass the field's exact type: 5u
    // writes four bytes. The offset is not range-checked.
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
    static uint32_t rec(uint32_t s) { return guest::monsters + kMonsterRecordSize * s; }
    // A live monster in slot s standing at (x, y, z); element e of its last blow.
    void monster(uint32_t s, uint32_t kind, float x, float y, float z, float size = 2.0f, int element = 0) {
        // Keeps the larger count, so slots can be filled in any order: slot 3 and then slot 1
        // leaves 4.
        put(guest::slot_count, std::max<uint32_t>(s + 1, bytes[guest::slot_count]));
        put(rec(s) + monster::kind, kind);
        put(rec(s) + monster::node, 0x80100000u + s * 0x100);
        put(rec(s) + monster::state, 1u);
        put(rec(s) + monster::position, x);
        put(rec(s) + monster::position + 4, y);
        put(rec(s) + monster::position + 8, z);
        put(rec(s) + monster::size, size);
        put(rec(s) + monster::health, 100.0f);
        // A negative element writes 0, a source that matches none of the element words; otherwise
        // element must be 0 to 4.
        put(rec(s) + monster::damage_source, element < 0 ? 0u : kElementWord[element]);
    }
};

struct Cue {
    std::string name;
    float pos[3];
    float time;
};

// Flat floor pieces: a rectangle at a height, on a scene node (0: level).
struct Floor {
    float x0, z0, x1, z1, height;
    uint32_t node = 0;
};

struct FlatProbe final : GroundProbe {
    std::vector<Floor> floors;
    bool ok = true;
    int queries = 0;
    // Finds the highest floor at or below y, with rectangle edges included. Of two floors at the
    // same height the first in the list wins, and a height of -1e30 means that nothing was found.
    GroundHit best(float x, float z, float y) const {
        GroundHit h{-1e30f, 0};
        for (const Floor& f : floors)
            if (x >= f.x0 && x <= f.x1 && z >= f.z0 && z <= f.z1 && f.height <= y && f.height > h.height)
                h = GroundHit{f.height, f.node};
        return h;
    }
    // Returns 0 without collision data, 1 for a floor and 2 for none. In the first case, and for
    // non-finite input, hit is left as it was.
    int probe(float x, float z, float y, GroundHit& hit, float spread) override {
        ++queries;
        if (!ok) return 0;
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(y)) return 2;
        hit = best(x, z, y);
        // The four neighbours count only when the centre misses. For a floor ending at x 10, a
        // probe at 11 with spread 2 finds it through the sample at 9.
        if (!(hit.height > -1e29f) && spread > 0) {
            const float around[4][2] = {{spread, 0}, {-spread, 0}, {0, spread}, {0, -spread}};
            for (const auto& o : around) {
                const GroundHit h = best(x + o[0], z + o[1], y);
                if (h.height > hit.height) hit = h;
            }
        }
        return hit.height > -1e29f ? 1 : 2;
    }
    // Ignores ok and has no spread; a miss shows only as the height of -1e30.
    GroundHit scan(float x, float z, float y) override {
        ++queries;
        return best(x, z, y);
    }
    bool valid() const override { return ok; }
};

// ground is borrowed, not owned, and while it is null the tracker gets no probe at all.
struct Services final : GoreServices {
    FlatProbe* ground = nullptr;
    std::vector<Cue> cues;
    std::vector<uint32_t> world_asked;
    GroundProbe* ground_probe(const scene::GuestRam&) override { return ground; }
    void push_cue(const char* name, const float pos[3], float time) override {
        cues.push_back(Cue{name, {pos[0], pos[1], pos[2]}, time});
    }
    bool node_world(const scene::GuestRam&, uint32_t node, float world[12]) override {
        world_asked.push_back(node);
        // Ones at 0, 4 and 8 make the identity with zero translation, so node-local and world
        // positions agree.
        for (int i = 0; i < 12; ++i) world[i] = (i == 0 || i == 4 || i == 8) ? 1.0f : 0.0f;
        return true;
    }
};

inline GoreBlow blow_from(uint8_t source, float dx, float dz, float strength) {
    // dir holds two components, so dir[1] is the z part.
    GoreBlow b;
    b.dir[0] = dx;
    b.dir[1] = dz;
    b.strength = strength;
    b.source = source;
    return b;
}

inline size_t count_kind(const std::vector<GoreBurst>& bursts, uint8_t kind) {
    size_t n = 0;
    for (const GoreBurst& b : bursts) n += b.kind == kind;
    return n;
}

}  // namespace qel::gore::test
