// The test-assist mode sets up reproducible game situations for test
// fixtures by writing guest RAM: pokes, flags, passports, levels, keys,
// potions and power slots, and level items staged and pinned beside the
// first seat.
#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/autoplay/bot.h"

namespace qel::autoplay {
namespace {

// The level, experience, key, potion and power addresses belong to the first seat; other seats add
// their multiple of the seat stride.
constexpr std::uint32_t kFlagWord = 0x8021D454, kBossCamera = 0x80157168, kPassports = 0x8021CC64,
                        kPassportTable = 0x80152F4C, kLevel = 0x8021EB90, kNextExperience = 0x8021EB98,
                        kKeys = 0x8021EB64, kPotions = 0x8021EB68, kPowerSlots = 0x8021E4F8;
constexpr std::uint32_t kPassportPosition[3] = {0x8021E3F8, 0x8021E5F8, 0x8021E610};

}  // namespace

// The two formulas meet at level 60, where both give 165200; above it each level costs a flat
// 4600. Level 1 gives 0 and level 2 gives 1060.
std::int64_t level_experience(std::uint32_t level) {
    const std::int64_t l = level;
    return level <= 60 ? (l - 1) * (30 * l + 1000) : 4600 * l - 110800;
}

void Bot::tlog(const std::string& text) {
    // Each distinct text is logged once, since the callers run again every step. The stream is
    // tested first, so a text is not marked as seen while the log cannot take it.
    if (!log.good() || !tlog_seen.insert(text).second) return;
    log << t() << " TASSIST " << text << "\n";
    log.flush();
}

// Runs repeatedly and writes its values anew each time, which holds them against changes by the
// game. Pokes go first, so a named option wins at the same address.
void Bot::test_assist_step() {
    const std::uint32_t gs = ram.u32(guest::game_state);
    bool anyone = false;
    for (int i = 0; i < 4; ++i)
        anyone = anyone || (active[i] && ram.i32(guest::player_state + guest::seat_stride * static_cast<std::uint32_t>(i)) != 0);
    // The mask removes the top three address bits: 0x80157168 becomes 0x00157168.
    for (const auto& [address, value] : pokes) ram.put_u32_at(address & 0x1FFFFFFF, value);

    if (const auto stage = test_options.find("stage");
        stage != test_options.end() && gs == game::level && ram.i32(guest::player_state) == 1) {
        const std::uint32_t level = ram.u32(guest::level_id);
        // Items are placed once per change of level id. Clearing the list first keeps object
        // addresses of the previous level from being written to.
        if (level != staged_level) {
            staged.clear();
            staged_level = level;
            read_items();
            const float ax = ram.f32(guest::position), az = ram.f32(guest::position + 8);
            const float ay = ram.f32(guest::position + 4) + 0.07f;
            const float a = ram.f32(guest::camera_yaw + guest::camera_stride * ram.u32(guest::camera_index));
            const std::uint32_t table = ram.u32(guest::item_table);
            // Each entry is name:dx:dz, and entries are joined by plus signs; one with fewer than
            // three fields is skipped.
            for (const std::string& entry : split(stage->second, '+')) {
                const std::vector<std::string> f = split(entry, ':');
                if (f.size() < 3) continue;
                const float dx = static_cast<float>(read_number(f[1])), dz = static_cast<float>(read_number(f[2]));
                for (Item& item : items) {
                    if (std::strncmp(item.name.c_str(), f[0].c_str(), 16) != 0) continue;
                    const std::uint32_t object =
                        ram.u32(table + guest::item_record * static_cast<std::uint32_t>(item.index) + 4);
                    if (!usable_pointer(object)) continue;
                    bool already = false;
                    // An object already staged is passed over, so naming the same item twice
                    // places two different ones.
                    for (const Staged& s : staged) already = already || s.object == object;
                    if (already) continue;
                    const float y0 = ram.f32(object + 100);
                    // Offsets turn with the camera: dx runs along stick direction 0 and dz along
                    // direction 2. At yaw 0 the item lands at (ax - dz, az - dx).
                    const float x = ax - dx * std::sin(a) - dz * std::cos(a);
                    const float z = az - dx * std::cos(a) + dz * std::sin(a);
                    staged.push_back({object, x, z, ay - y0, y0});
                    Staged& s = staged.back();
                    // Keeps the exact float that is written, so the later comparison detects a
                    // change by the game and not a rounding difference.
                    s.y = y0 + s.offset;
                    ram.put_f32(object + 100, s.y);
                    tlog("stage " + f[0] + " item " + std::to_string(item.index));
                    break;
                }
            }
        }
        for (Staged& s : staged) {
            const std::uint32_t raw_x = ram.u32(s.object + 96);
            const float ox = std::bit_cast<float>(raw_x);
            if (std::isfinite(ox) ? ox != s.x : s.x != 0) ram.put_f32(s.object + 96, s.x);
            const float oz = std::bit_cast<float>(ram.u32(s.object + 104));
            if (std::isfinite(oz) ? oz != s.z : s.z != 0) ram.put_f32(s.object + 104, s.z);
            const float oy = ram.f32(s.object + 100);
            // A differing height means the game has set its own, so the offset is applied to that
            // and any bobbing survives. With offset -3, a new height of 10.5 becomes 7.5. An
            // unchanged height must be left alone, or the offset would add up every step.
            if (oy != s.y) {
                s.y = oy + s.offset;
                ram.put_f32(s.object + 100, s.y);
            }
            if (test_options.contains("stage_show") && (ram.u32(s.object + 4) & 2) != 0)
                ram.put_u32(s.object + 4, ram.u32(s.object + 4) & ~2u);
        }
    }
    if (test_options.contains("d454")) {
        ram.put_u32(kFlagWord, ram.u32(kFlagWord) | 1);
        tlog("D454 bit 0");
    }
    if (test_options.contains("bosscam") && (gs == game::level || anyone || bosscam_always)) {
        ram.put_u32(kBossCamera, 1);
        tlog("boss camera flag");
    }
    // Everything below writes into a seat's data or needs a player present.
    if (!anyone) return;
    if (test_options.contains("passports")) {
        ram.put_u32(kPassports, static_cast<std::uint32_t>(truncate_i32(tnum("passports", 0))));
        tlog("passports on");
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
        const std::int32_t s = ram.i32(guest::player_state + base);
        if (!active[i] || s == 0) continue;
        if (test_options.contains("passport")) {
            const std::int32_t n = truncate_i32(tnum("passport", 1));
            std::int32_t seen = 0;
            for (std::uint32_t k = 0; k < 26; ++k) {
                const std::uint32_t entry = kPassportTable + 36 * k;
                if (ram.u32(entry) != static_cast<std::uint32_t>(i)) continue;
                // Counts the entries belonging to this seat and stops at the n-th; with fewer than
                // n, nothing is written. An n of 1 or less takes the first.
                if (++seen < n) continue;
                // The three coordinates follow each other in the entry but go to three separate
                // places in the seat's data.
                for (int c = 0; c < 3; ++c) ram.put_f32(kPassportPosition[c] + base, ram.f32(entry + 4 + 4 * static_cast<std::uint32_t>(c)));
                tlog("player " + std::to_string(i + 1) + " takes passport entry " + std::to_string(k));
                break;
            }
        }
        if (test_options.contains("level")) {
            const std::uint32_t L = static_cast<std::uint32_t>(truncate_i32(tnum("level", 1)));
            ram.put_u32(kLevel + base, L);
            // Experience and the next threshold are set along with the level so that the three
            // agree: level 2 gets 1060 and 2180.
            ram.put_u32(guest::experience + base, static_cast<std::uint32_t>(level_experience(L)));
            ram.put_u32(kNextExperience + base, static_cast<std::uint32_t>(level_experience(L + 1)));
            tlog("level " + std::to_string(static_cast<std::int32_t>(L)));
        }
        // The remaining options wait until the seat is in play in a level, unless "everywhere" is
        // set.
        if (!((gs == game::level && s == 1) || test_options.contains("everywhere"))) continue;
        if (test_options.contains("keys")) {
            ram.put_u32(kKeys + base, static_cast<std::uint32_t>(truncate_i32(tnum("keys", 0))));
            tlog("keys");
        }
        if (test_options.contains("potions")) {
            ram.put_u32(kPotions + base, static_cast<std::uint32_t>(truncate_i32(tnum("potions", 0))));
            tlog("potions");
        }
        // At most ten slots are written, each of four words or 16 bytes, so word 3 of slot 2 lies
        // 44 bytes in.
        for (std::size_t j = 0; j < powers.size() && j <= 9; ++j) {
            for (std::uint32_t w = 0; w < 4; ++w)
                ram.put_u32(kPowerSlots + base + 16 * static_cast<std::uint32_t>(j) + 4 * w, powers[j].words[w]);
            tlog("power slot " + std::to_string(j));
        }
    }
}

}  // namespace qel::autoplay
