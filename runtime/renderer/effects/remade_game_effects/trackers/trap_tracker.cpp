/*
 * Walks the guest object table on each gameplay frame and lists the traps near the camera that are
 * in an active state. A record counts when its definition has type 8 and classify() finds an
 * effect class for it; its state byte then gives the phase and strength. prev remembers by key
 * whether each trap was firing, so that started is raised only on the first firing frame.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/trap_tracker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace qel::effects {
namespace {

struct KeywordClass {
    unsigned char trap_class;
    std::array<std::string_view, 11> words;
};

// Tested row by row: mechanical traps first, so "FIRE SPIKE" has no effect.
constexpr KeywordClass kKeywords[] = {
    {0, {"SPIKE", "BLADE", "SAW", "PEND", "CRUSH", "ARROW", "DART", "SPEAR", "AXE", "HAMMER"}},
    {2, {"TOXIC", "ACID", "POIS", "GAS", "SLIME", "OOZE", "PLAG", "VENOM", "BIO", "SPORE", "GREEN"}},
    {3, {"ICE", "FROST", "COLD", "STEAM", "SNOW", "CHILL"}},
    {4, {"ELEC", "LIGHT", "SHOCK", "ZAP", "VOLT", "TESLA", "ARC"}},
    {1, {"FLAME", "FIRE", "LAVA", "BURN", "MAGMA", "HEAT", "JET"}},
};

constexpr std::uint32_t kDefinitionSpan = 0x4F;  // up to the flags byte at +0x3C and beyond

// Reads at most 16 bytes, so a name without a terminator still ends. Upper case is needed because
// classify() compares with upper-case words.
std::string definition_name(const scene::GuestRam& ram, std::uint32_t def) {
    std::string name;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const char c = static_cast<char>(ram.u8(def + 0x28 + i));
        if (c == 0) break;
        // The cast to unsigned char matters: toupper is undefined for negative values other than
        // EOF.
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return name;
}

}  // namespace

// Words match anywhere in the name and the first row with a match wins: "GREEN FLAME" gives 2, not
// 1, and "DEVICE" gives 3 through "ICE". The type number is used only when no word matches.
unsigned char TrapFxTracker::classify(std::string_view name, int type) {
    for (const KeywordClass& row : kKeywords)
        for (std::string_view w : row.words)
            if (!w.empty() && name.find(w) != std::string_view::npos) return row.trap_class;
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
    }
}

void TrapFxTracker::update(const scene::GuestRam& ram, const TrackerFrame& f, float time, bool enabled) {
    emitters.clear();
    ids.clear();
    ++frame;
    if (!enabled || f.mode != kModeGameplay) {
        // With the memory cleared, a trap already firing when tracking resumes is reported as
        // started.
        prev.clear();
        last_time = time;
        return;
    }
    // A gap over 2 s, the first run or a clock set back by more than 0.5 s also forgets what was
    // firing.
    if (time - last_time > 2.0f || last_time < -1e8f || time < last_time - 0.5f) prev.clear();
    last_time = time;

    const std::uint32_t count = ram.u32(object_table::kCount);
    const std::uint32_t first = ram.u32(object_table::kFirst);
    if (count == 0 || first == 0) return;
    const std::uint32_t n = std::min(count, object_table::kMaxRecords);
    for (std::uint32_t i = 0; i < n && emitters.size() < kMaxEmitters; ++i) {
        const std::uint32_t rec = first + i * object_table::kRecord;
        if (!scene::GuestRam::valid(rec, object_table::kRecord)) break;
        // This has to come before the armed test below, since -1 has its low bit set and would
        // pass as armed.
        if (ram.i16(rec + 0xAC) == -1) continue;
        const std::uint32_t def = ram.u32(rec);
        if (!scene::GuestRam::valid(def, kDefinitionSpan) || ram.u32(def) != 8) continue;
        const std::uint32_t id = ram.u32(rec + 0x04);
        if (id == 0) continue;

        const std::string name = definition_name(ram, def);
        const unsigned char cls = classify(name, static_cast<int>(ram.u32(def + 0x04)));
        if (cls == 0) continue;
        TrapEmitter e;
        read3(ram, rec + 0x2C, e.pos);
        if (!finite3(e.pos) || xz_distance(e.pos, f.camera_target) > 75.0f) continue;

        const bool armed = (ram.u16(rec + 0xAC) & 1u) != 0;
        const std::uint8_t state = ram.u8(rec + 0xB0);
        bool firing = false, emitted = false;
        // Armed states 1 to 4 give a phase, with 2 and 4 both firing. Other states and unarmed
        // traps leave emitted false and are not listed.
        if (armed && state == 1) {
            e.phase = 1, e.strength = 0.36f, emitted = true;
        } else if (armed && (state == 2 || state == 4)) {
            e.phase = 2, e.strength = 1.15f, firing = emitted = true;
        } else if (armed && state == 3) {
            e.phase = 3, e.strength = 0.28f, emitted = true;
        }
        e.key = ((std::uint64_t{i} << 16) + (id & 0xBEAFu)) | 0x54524150u;
        // Updated before the idle traps are skipped, so a trap that stops is noted as not firing
        // and its next burst counts as a start.
        Prev& p = prev[e.key];
        e.started = firing && !p.firing;
        p.firing = firing;
        p.frame = frame;
        if (!emitted) continue;

        ids.insert(id);
        e.id = id;
        e.trap_class = cls;
        const float size = ram.f32(rec + 0xBC);
        // A size of 0.4 or less, or one that is not finite, becomes 2.1; others are clamped, so
        // 0.8 gives 1.2 and 6 gives 4.5.
        e.size = std::isfinite(size) && size > 0.4f ? std::clamp(size, 1.2f, 4.5f) : 2.1f;
        // A name that contains FLAME and ends in H makes the trap directional even without the
        // definition's flag bits.
        const bool flame_h = !name.empty() && name.back() == 'H' && name.find("FLAME") != std::string::npos;
        if ((ram.u8(def + 0x3C) & 0x30u) != 0 || flame_h) {
            float d[3];
            read3(ram, rec + 0x20, d);
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A vector too short to normalise leaves the trap without a direction.
            if (std::isfinite(len) && len > 0.05f) {
                e.directional = true;
                // The effect points against the record's vector, scaled to unit length.
                for (int k = 0; k < 3; ++k) e.dir[k] = -d[k] / len;
            }
        }
        emitters.push_back(e);
    }
    // Entries go stale when their trap is out of range or gone. They are removed only once more
    // than 128 have gathered, and then only those not seen for over 60 updates.
    if (prev.size() > 128)
        std::erase_if(prev, [&](const auto& kv) { return frame - kv.second.frame > 60; });
}

// The id and the strength are not carried over.
TrapEmitterRec to_rec(const TrapEmitter& e) {
    TrapEmitterRec r;
    r.key = e.key;
    r.trap_class = e.trap_class;
    r.phase = e.phase;
    r.started = e.started;
    r.directional = e.directional;
    std::copy(e.pos, e.pos + 3, r.pos);
    std::copy(e.dir, e.dir + 3, r.dir);
    r.size = e.size;
    return r;
}

}  // namespace qel::effects
