/*
 * Remembers where barrels in the guest's object table were found broken and matches
 * explosion-sprite draws against those places. scan refreshes the list and is_puff only reads it,
 * so the frame's scan has to come first. A place stays listed while scans keep finding its barrel
 * broken and for 0.75 time units after. is_puff also caches, per texture set, which textures have
 * explosion names.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/broken_barrels.h"

#include <cmath>

#include "runtime/renderer/effects/remade_game_effects/trackers/tracker_frame.h"

namespace qel::effects {
namespace {

constexpr std::uint32_t kDefinitionSpan = 0x37;
constexpr std::uint32_t kMaxCount = 4096;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void BrokenBarrels::scan(const scene::GuestRam& ram, float t) {
    // A clock that steps back by more than 0.05 or leaps ahead by more than 5 makes the old places
    // meaningless. A negative last_scan_ means no scan has run yet.
    if (last_scan_ >= 0 && (t < last_scan_ - 0.05f || t - last_scan_ > 5.0f)) barrels_.clear();
    last_scan_ = t;
    std::erase_if(barrels_, [&](const Barrel& b) { return t - b.seen > 0.75f; });

    const std::uint32_t count = ram.u32(object_table::kCount);
    const std::uint32_t first = ram.u32(object_table::kFirst);
    if (count < 1 || count > kMaxCount || !scene::GuestRam::valid(first, count * object_table::kRecord)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t rec = first + i * object_table::kRecord;
        const std::int16_t flags = ram.i16(rec + 0xAC);
        // This has to precede the broken test, since -1 has bit 0 set and would pass as broken.
        if (flags == -1) continue;
        const std::uint32_t def = ram.u32(rec);
        // Masking out bit 3 lets both 2 and 10 through.
        if (!scene::GuestRam::valid(def, kDefinitionSpan) || (ram.u32(def) & ~8u) != 2) continue;
        const std::uint32_t subtype = ram.u32(def + 4);
        if (subtype == 44 || subtype == 45) continue;
        // Subtype 43 is accepted outright; the others need a name whose first six characters are
        // BAROBJ. The seventh byte of the buffer stays zero and ends the string.
        if (subtype != 43) {
            char name[7] = {};
            ram.copy(name, def + 0x28, 6);
            if (std::string(name) != "BAROBJ") continue;
        }
        // The two bytes are read as signed, so 0x80 to 0xFF are negative and do not count as
        // broken.
        const bool broken = (flags & 1) != 0 || static_cast<std::int8_t>(ram.u8(rec + 0xB0)) > 0 ||
                            static_cast<std::int8_t>(ram.u8(rec + 0xB2)) > 0;
        if (!broken) continue;
        float pos[3];
        read3(ram, rec + 0x48, pos);
        // A place within 1 unit on the ground plane is taken as the same barrel and refreshed,
        // even when the list is full; only new places are dropped at the limit.
        Barrel* near = nullptr;
        for (Barrel& b : barrels_)
            if (std::hypot(b.pos[0] - pos[0], b.pos[2] - pos[2]) <= 1.0f) {
                near = &b;
                break;
            }
        if (near == nullptr && barrels_.size() < kMaxBarrels) near = &barrels_.emplace_back();
        if (near == nullptr) continue;
        std::copy(pos, pos + 3, near->pos);
        near->seen = t;
    }
}

bool BrokenBarrels::is_puff(const float* p, std::uint32_t texture_id, Names* names, bool exact) {
    if (exact || barrels_.empty() || texture_id == 0xFFFFFFFFu || names == nullptr) return false;
    const std::uint32_t set = texture_id >> 16;
    auto it = explosion_sets_.find(set);
    if (it == explosion_sets_.end()) {
        std::vector<bool> flags;
        for (const std::string& n : names->texture_names(set))
            flags.push_back(starts_with(n, "EXPLBIG") || starts_with(n, "EXPLDSML"));
        it = explosion_sets_.emplace(set, std::move(flags)).first;
    }
    const std::uint32_t index = texture_id & 0xFFFFu;
    if (index >= it->second.size() || !it->second[index]) return false;
    // The reach is 6.5 across the ground and 8 in height. For a barrel at (10, 0, 10), a draw at
    // (13, 2, 14) is 5 away and 2 up, so it matches.
    for (const Barrel& b : barrels_)
        if (std::hypot(b.pos[0] - p[0], b.pos[2] - p[2]) <= 6.5f && std::fabs(b.pos[1] - p[1]) <= 8.0f) return true;
    return false;
}

}  // namespace qel::effects
