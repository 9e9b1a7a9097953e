// Sound events and rules: matching requests and cues to rules, starting
// voices, re-voicing player footsteps and enemy deaths, and the suppression
// set of the board sounds that replacing rules silence.
#include <algorithm>
#include <cmath>

#include "runtime/audio/design/engine_state.h"

namespace qel {
namespace {

constexpr std::uint32_t kBankDirectory = 0x8021CDDCu;

bool starts_with(std::string const& s, char const* prefix) { return s.rfind(prefix, 0) == 0; }

// Serials count upwards, so the lowest one is the oldest voice. A negative rule considers voices
// of any rule, and nothing happens if none matches.
void remove_oldest(std::vector<Voice>& voices, int rule) {
    auto oldest = voices.end();
    for (auto it = voices.begin(); it != voices.end(); ++it) {
        if (rule >= 0 && it->rule != rule) continue;
        if (oldest == voices.end() || it->serial < oldest->serial) oldest = it;
    }
    if (oldest != voices.end()) voices.erase(oldest);
}

}  // namespace

char const* floor_mat_suffix(FloorMat m) {
    // The order must match the values of FloorMat, which index this table directly.
    static char const* const kMatSuffix[] = {"STONE", "WOOD", "METAL", "WATER", "SNOW", "SAND",
                                             "GRASS", "ICE",  "MUD",   "GRAVEL", "CARPET"};
    auto i = static_cast<unsigned>(m);
    return i < 11 ? kMatSuffix[i] : "STONE";
}

FloorMat SoundEngine::Impl::level_default_mat(unsigned level, unsigned realm) const {
    // Level ids carry their realm in bits 8..15; the listed levels have a
    // floor of their own, the others the floor of their realm.
    struct Range {
        unsigned first, last;
        FloorMat mat;
    };
    using M = FloorMat;
    // Both ends of a range are included, and the first match is returned.
    static constexpr Range kLevels[] = {
        {0x100, 0x105, M::Stone},  {0x200, 0x200, M::Stone},  {0x300, 0x302, M::Stone},  {0x500, 0x501, M::Stone},
        {0x700, 0x701, M::Stone},  {0x703, 0x703, M::Stone},  {0xA03, 0xA03, M::Stone},  {0xA05, 0xA05, M::Stone},
        {0xB00, 0xB01, M::Stone},  {0xB04, 0xB04, M::Stone},  {0x201, 0x205, M::Gravel}, {0x600, 0x601, M::Gravel},
        {0x303, 0x304, M::Sand},   {0x702, 0x702, M::Sand},   {0x800, 0x801, M::Sand},   {0x400, 0x400, M::Mud},
        {0x403, 0x403, M::Mud},    {0xC04, 0xC04, M::Mud},    {0x401, 0x402, M::Grass},  {0x404, 0x404, M::Grass},
        {0x704, 0x704, M::Grass},  {0xC01, 0xC01, M::Grass},  {0x802, 0x803, M::Wood},   {0xA00, 0xA02, M::Wood},
        {0xA04, 0xA04, M::Wood},   {0xB02, 0xB03, M::Wood},   {0xC05, 0xC05, M::Wood},   {0x900, 0x901, M::Snow},
        {0x902, 0x904, M::Ice},    {0xC00, 0xC00, M::Carpet}, {0xC02, 0xC02, M::Metal},
    };
    for (Range const& r : kLevels)
        if (level >= r.first && level <= r.last) return r.mat;
    static constexpr M kRealms[] = {M::Gravel, M::Sand, M::Grass, M::Stone, M::Gravel,
                                    M::Stone,  M::Sand, M::Snow,  M::Wood,  M::Wood};
    // Level 0x602 is not listed, so its realm 6 gives kRealms[4], gravel. Ids of 0x10000 and above
    // use the realm argument, and realms outside 2 to 11 get stone.
    const unsigned r = level < 0x10000 ? level >> 8 : realm;
    return r >= 2 && r - 2 < 10 ? kRealms[r - 2] : M::Stone;
}

// The search is case-sensitive and expects upper-case names. GENKILL is tested first because it
// overrules a match with the words below.
bool SoundEngine::Impl::is_explosion_cue(std::string const& name) {
    if (name.find("GENKILL") != std::string::npos) return false;
    for (char const* k : {"EXPLO", "BARREL_GAS", "BOMB", "BLAST"}) {
        if (name.find(k) != std::string::npos) return true;
    }
    return false;
}

// True means that rules exist for the cue. A voice may still not have started, since start can
// decline for timing or chance.
bool SoundEngine::Impl::fire(std::string const& bank, std::string const& name, SoundEvent const& ev) {
    auto it = index.find(upper_ascii(bank) + "/" + upper_ascii(name));
    if (it == index.end()) return false;
    for (int r : it->second) start(r, ev);
    return true;
}

// Tries to start one voice for a rule. A declined request leaves last_time and last_clip
// untouched, so it does not hold back the next one. The caller holds the engine mutex.
void SoundEngine::Impl::start(int rule_index, SoundEvent const& ev) {
    Rule& r = rules[static_cast<std::size_t>(rule_index)];
    if (r.clips.empty()) return;
    // Requests within 30 ms of the last start are dropped: after a start at 5.00, one at 5.02 is
    // skipped. The absolute difference lets a clock that has jumped well back start sounds again.
    if (std::fabs(ev.t - r.last_time) < 0.03f) {
        ++stats.retrigger_skips;
        return;
    }
    if (r.chance < 1.0f && next_random() >= r.chance) {
        ++stats.chance_skips;
        return;
    }
    std::size_t n = r.clips.size();
    // The modulo keeps the index in range should the random number reach 1.
    std::size_t pick = static_cast<std::size_t>(std::floor(next_random() * static_cast<float>(n))) % n;
    std::int32_t clip = r.clips[pick];
    // Avoids playing the same clip twice running. With clips 4, 7, 9 and 7 played last, drawing 7
    // again gives 9; drawing a repeated last entry wraps to the first.
    if (n > 1 && clip == r.last_clip) {
        auto at = std::find(r.clips.begin(), r.clips.end(), r.last_clip);
        ++at;
        clip = at == r.clips.end() ? r.clips.front() : *at;
    }
    r.last_clip = clip;
    r.last_time = ev.t;

    auto mine = std::count_if(voices.begin(), voices.end(), [&](Voice const& v) { return v.rule == rule_index; });
    // A rule holds at most 4 voices and the engine at most 64. The rule's own limit comes first,
    // so a rule that makes room for itself does not cost another rule a voice when exactly 64 are
    // playing.
    if (mine >= 4) {
        remove_oldest(voices, rule_index);
        ++stats.stolen;
    }
    if (voices.size() >= 64) {
        remove_oldest(voices, -1);
        ++stats.stolen;
    }
    float u1 = next_random();
    double pitch = 1.0 + (2.0 * u1 - 1.0) * r.pitch_var;
    Voice v;
    v.clip = clip;
    v.rule = rule_index;
    // Clip frames per output frame for 48000 Hz material, so this and the delay below depend on
    // the current output rate.
    v.step = 48000.0 / output_rate * pitch;
    v.delay = static_cast<std::int64_t>((r.delay + start_delay) * output_rate);
    // A channel volume of 0 counts as not given and plays at full level; player_step therefore
    // never passes less than 1.
    float volume = (ev.has_channel && ev.vol > 0) ? std::min(static_cast<float>(ev.vol) / 255.0f, 1.0f) : 1.0f;
    v.explosion = is_explosion_cue(r.name);
    float boom = v.explosion ? 1.8836f : 1.0f;
    float u2 = next_random();
    // Random trim of up to 1 dB either way, so repeats do not sound identical.
    float trim = std::pow(10.0f, (u2 - 0.5f) * 2.0f / 20.0f);
    v.gain = volume * r.gain * boom * trim;
    v.positional = r.positional;
    v.has_pos = ev.has_pos;
    if (ev.has_pos) std::copy(ev.pos, ev.pos + 3, v.pos);
    v.pos_addr = ev.pos_addr;
    // Increased only when a voice is appended. run_spots uses this to detect a start, and
    // finish_block to match voices after rendering.
    v.serial = ++serial;
    voices.push_back(v);
    ++stats.started;
}

FloorMat SoundEngine::Impl::step_material(float x, float y, float z) const {
    // The water boxes describe one level and are ignored when another is current.
    if (water.level == static_cast<std::int32_t>(level)) {
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(water.count, 8); ++i) {
            auto const& b = water.boxes[i];
            // Entries 0 to 2 are the low corner and 3 to 5 the high one. The sides get a margin of
            // 0.3, and the height is measured from the top, from 3 below to 0.6 above.
            if (x >= b[0] - 0.3f && x <= b[3] + 0.3f && z >= b[2] - 0.3f && z <= b[5] + 0.3f && y >= b[4] - 3.0f &&
                y <= b[4] + 0.6f)
                return FloorMat::Water;
        }
    }
    return level_default_mat(level, realm);
}

// Replaces a generic footstep with one chosen by floor, hero and speed. True means the event is
// dealt with, even if no sound was started; false lets event go on to the ordinary rules.
bool SoundEngine::Impl::player_step(SoundEvent const& ev) {
    std::string name = upper_ascii(ev.name);
    struct Prefix {
        char const* text;
        bool fixed;
        FloorMat mat;
    };
    static Prefix const kPrefixes[] = {{"S_STEPWOOD", true, FloorMat::Wood},   {"S_STEPMET", true, FloorMat::Metal},
                                       {"S_STEPWATER", true, FloorMat::Water}, {"S_STEPSNOW", true, FloorMat::Snow},
                                       {"S_STEPROCK", false, FloorMat::Stone}, {"S_STEPSTAIR", false, FloorMat::Stone}};
    Prefix const* hit = nullptr;
    for (Prefix const& p : kPrefixes) {
        if (starts_with(name, p.text)) {
            hit = &p;
            break;
        }
    }
    if (!hit) return false;
    // Without this rule the footstep set is taken as absent and the original cue is left alone.
    if (index.find("STEP/PLR_LIGHT_STONE") == index.end()) return false;
    int who = -1;
    if (ev.has_pos) {
        float best = 1e9f;
        for (int p = 0; p < 4; ++p) {
            if (!players[p].active) continue;
            float dx = players[p].x - ev.pos[0], dz = players[p].z - ev.pos[2];
            // Squared distance on the ground plane is enough to find the nearest player; height is
            // ignored.
            float d = dx * dx + dz * dz;
            if (d < best) best = d, who = p;
        }
    } else {
        for (int p = 0; p < 4 && who < 0; ++p) {
            if (players[p].active) who = p;
        }
    }
    SoundEvent copy = ev;
    FloorMat mat = hit->mat;
    float loudness = 1.0f;
    std::uint32_t hero = 0;
    if (who < 0) {
        if (!hit->fixed) mat = level_default_mat(level, realm);
    } else {
        PlayerTrack& p = players[static_cast<std::size_t>(who)];
        // A second step within 0.12 s is swallowed: true is returned so that the ordinary rule
        // does not play it either.
        if (ev.t >= p.step_time && ev.t - p.step_time < 0.12f) return true;
        p.step_time = ev.t;
        float x = ev.has_pos ? ev.pos[0] : p.x, y = ev.has_pos ? ev.pos[1] : p.y, z = ev.has_pos ? ev.pos[2] : p.z;
        if (!hit->fixed) mat = step_material(x, y, z);
        float s = std::clamp(p.speed / std::max(p.peak_speed, 0.001f), 0.0f, 1.0f);
        // Smoothstep from 0.6 at rest to 1.0 at peak speed; half the peak speed gives 0.8.
        loudness = 0.6f + 0.4f * s * s * (3.0f - 2.0f * s);
        // Steps alternate 0.35 units to either side of the movement direction.
        float q = p.foot ? -0.35f : 0.35f;
        p.foot = !p.foot;
        copy.pos[0] = x - p.dir_z * q;
        copy.pos[1] = y;
        copy.pos[2] = z + p.dir_x * q;
        copy.has_pos = true;
        hero = p.hero;
    }
    float base = (ev.has_channel && ev.vol >= 1) ? static_cast<float>(ev.vol) : 255.0f;
    copy.pos_addr = 0;
    copy.has_channel = true;
    // A volume of 200 at loudness 0.8 becomes 160. The floor of 1 is needed because start reads 0
    // as full volume.
    copy.vol = std::max(1, static_cast<int>(base * loudness + 0.5f));
    static char const* const kWeight[] = {"PLR_HEAVY_", "PLR_HEAVY_", "PLR_SOFT_", "PLR_LIGHT_",
                                          "PLR_HEAVY_", "PLR_HEAVY_", "PLR_SOFT_"};
    // Hero values above 6 use the light set. With no player found, hero stays 0 and the heavy set
    // is used.
    std::string prefix = hero <= 6 ? kWeight[hero] : "PLR_LIGHT_";
    bool fired = fire("STEP", prefix + floor_mat_suffix(mat), copy);
    if (fired) ++stats.step_cues;
    return fired;
}

// True makes event skip the rules of this cue. It applies only while the ENEMY_DEATH/GRUNT rule
// exists and covers name patterns in banks that are not excluded below.
bool SoundEngine::Impl::host_enemy_death(SoundEvent const& ev) const {
    if (index.find("ENEMY_DEATH/GRUNT") == index.end()) return false;
    std::string b = upper_ascii(ev.bank);
    for (char const* k : {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES", "GENIE", "PBOSS", "DRAGON",
                          "SPIDER", "WRAITH", "CHIMERA", "VHAREK1", "VHAREK2", "YETI"}) {
        if (b == k) return false;
    }
    std::string n = upper_ascii(ev.name);
    if (starts_with(n, "S_")) n.erase(0, 2);
    if (b == "LICH" && !starts_with(n, "MAG")) return false;
    if (b == "OSKEL" && !starts_with(n, "BGRUNT")) return false;
    // Matches GOL, any one character, then KILL, with at least two more characters after that.
    if (n.size() >= 10 && starts_with(n, "GOL") && n.compare(4, 4, "KILL") == 0) return true;
    auto die = n.find("DIE");
    // Looks at the first DIE only, which needs two characters before it and a C or F right after,
    // as in ABDIEC.
    return die != std::string::npos && die >= 2 && die + 3 < n.size() && (n[die + 3] == 'C' || n[die + 3] == 'F');
}

// Finds the sound number of each replacing rule in the guest's bank tables and sets its bit. The
// directory holds the bank count at offset 4, the bank table at 16 and the sound table at 20.
void SoundEngine::Impl::rebuild_suppression(GuestRamView const& ram) {
    std::uint32_t d = ram.u32(kBankDirectory);
    bool dir_ok = ram.usable(d, 24);
    std::uint32_t n = dir_ok ? ram.u32(d + 4) : 0;
    std::uint32_t banks = dir_ok ? ram.u32(d + 16) : 0;
    std::uint32_t sounds = dir_ok ? ram.u32(d + 20) : 0;
    // The fingerprint covers the directory address, the bank count and the base number of each
    // bank, so an unchanged table skips the string searches. The rules are not part of it.
    std::uint64_t f = ((static_cast<std::uint64_t>(n) << 32) | d) ^ 0x14650FB0739D0383ull;
    bool banks_ok = dir_ok && n >= 1 && n <= 255 && ram.usable(banks, static_cast<std::size_t>(n) * 44);
    if (banks_ok) {
        for (std::uint32_t i = 0; i < n; ++i) f = (f ^ ram.u16(banks + i * 44 + 42)) * 0x100000001B3ull;
    }
    if (f == table_fingerprint) return;
    table_fingerprint = f;
    // Cleared even when the tables cannot be read, so that bits from an earlier table do not
    // linger.
    suppression.fill(0);
    if (banks_ok) {
        for (Rule const& r : rules) {
            if (!r.replace || r.bank.size() > 15 || r.name.size() > 15) continue;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t rec = banks + i * 44;
                if (ram.str(rec + 16, 15) != r.bank) continue;
                std::uint16_t base = ram.u16(rec + 42);
                std::int16_t count = ram.i16(rec + 36);
                std::int16_t first = ram.i16(rec + 38);
                if (base != 0 && base != 0xFFFF && count > 0 && first >= 0) {
                    for (std::int16_t k = 0; k < count; ++k) {
                        std::uint32_t srec = sounds + static_cast<std::uint32_t>(first + k) * 28;
                        if (!ram.usable(srec, 28) || ram.str(srec, 27) != r.name) continue;
                        // Numbers run on from the bank's base. Number 130 sets bit 2 of word 2,
                        // and numbers above 4095 are left out.
                        unsigned qsn = base + static_cast<unsigned>(k);
                        if (qsn <= 4095) suppression[qsn / 64] |= 1ull << (qsn % 64);
                        break;
                    }
                }
                break;
            }
        }
    }
    std::uint32_t bits = 0;
    for (auto w : suppression) bits += static_cast<std::uint32_t>(__builtin_popcountll(w));
    stats.suppressed_indices = bits;
}

void SoundEngine::event(SoundEvent const& ev) {
    std::lock_guard lock(impl_->mutex);
    Impl& m = *impl_;
    ++m.stats.events;
    if (ev.bank.empty() || ev.name.empty()) return;
    auto it = m.index.find(upper_ascii(ev.bank) + "/" + upper_ascii(ev.name));
    bool exists = it != m.index.end();
    // Comes before the check for a matching rule, so footsteps are re-voiced even if the original
    // cue has no rule of its own.
    if (m.player_step(ev)) {
        if (exists) ++m.stats.matched;
        return;
    }
    if (!exists) return;
    ++m.stats.matched;
    if (m.host_enemy_death(ev)) return;
    std::vector<int> const list = it->second;
    for (int r : list) m.start(r, ev);
}

// Fires the rules of a cue directly, without the footstep and enemy-death handling of event. The
// counters go by bank and rise whenever rules exist, whether or not a voice started.
bool SoundEngine::trigger(std::string const& bank, std::string const& name, float const* pos, unsigned pos_addr,
                          float t) {
    std::lock_guard lock(impl_->mutex);
    Impl& m = *impl_;
    SoundEvent ev;
    ev.t = t;
    ev.bank = bank;
    ev.name = name;
    ev.has_pos = pos != nullptr;
    if (pos) std::copy(pos, pos + 3, ev.pos);
    ev.pos_addr = pos_addr;
    bool fired = m.fire(bank, name, ev);
    if (fired) {
        std::string b = upper_ascii(bank);
        if (b == "GORE") ++m.stats.gore_cues;
        else if (b == "STEP") ++m.stats.step_cues;
        else if (b == "IDLE") ++m.stats.idle_cues;
        else ++m.stats.boss_cues;
    }
    return fired;
}

}  // namespace qel
