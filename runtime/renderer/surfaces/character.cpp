/*
 * Collects the scene nodes of heroes, creatures and the boss from guest RAM, and from them gives
 * draws their character flags and wear. `begin_frame` rebuilds the sorted root list that `flags`
 * and `update_wear` search, so it has to run before them in a frame. Both climb from a node
 * through parent words until they meet a root, with a step limit so that a loop in the guest's
 * links cannot hang them. `pack_wear` climbs the same way, but looks in the wear map that
 * `update_wear` fills. At level 0 no roots are collected and draws get neither flags nor wear.
 */
#include "runtime/renderer/surfaces/character.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace qel::scene_render::surfaces::character {
namespace {

constexpr unsigned kNodeChain = 24, kHitChain = 12;
constexpr std::uint32_t kParentWord = 0x18;
constexpr unsigned kModelIgnored = 9;
constexpr int kMeshStreamLevel = 7;
constexpr float kLitRadius = 1.2f;
constexpr std::size_t kWearLimit = 256;

// A node may be followed when its whole record (up to its parent word) is in RAM.
bool followable(std::uint32_t node) { return node != 0 && scene::GuestRam::valid(node, kParentWord + 4); }

// Does nothing for a null log; a line longer than 255 characters is cut to fit the buffer.
void append(std::string* log, const char* format, ...) {
    if (log == nullptr) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *log += line;
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Rounds to the nearest of 64 steps: 0.5 gives floor(31.5 + 0.5) = 32, and 1 or more gives 63.
std::uint32_t six_bits(float v) {
    if (!(v > 0)) return 0;  // negative (and NaN) gives no bits
    return static_cast<std::uint32_t>(std::floor(std::min(v, 1.0f) * 63.0f + 0.5f));
}

}  // namespace

// The result is shifted into bits 28-30 of the flag word, so it must stay within 0 to 7; 8 would
// land on the class-map bit.
unsigned creature_prior(unsigned type) {
    switch (type) {
    case 8: case 19: case 37: return 6;
    case 20: case 27: case 28: case 36: return 5;
    case 25: case 26: case 29: return 2;
    case 30: case 31: case 38: case 39: return 4;
    case 32: return 1;
    case 33: return 7;
    case 35: return 3;
    default: return 0;
    }
}

// The range check guards the table index: level type 33 reads entry 3 and gives 7.
unsigned boss_class(std::uint32_t level_type) {
    static constexpr unsigned kClasses[11] = {4, 4, 1, 7, 5, 3, 5, 6, 4, 4, 2};
    if (level_type < 30 || level_type > 40) return 0;
    return kClasses[level_type - 30];
}

// Wet 1 and blood 0.5 give 63 + (32 << 6) = 2111.
float pack(const Wear& w) {
    const std::uint32_t bits = six_bits(w.wet) | six_bits(w.blood) << 6 | six_bits(w.frost) << 12 |
                               six_bits(w.ember) << 18;
    return static_cast<float>(bits);  // 24 bits: exact in a float
}

void Shading::begin_frame(const scene::GuestRam& ram, std::string* log) {
    if (!log_) log = nullptr;
    // The counters still hold the previous frame here, so this must come before they are cleared.
    if (level_ != 0 && objects_ != 0)
        append(log, "character shading: level %d, roots %zu, objects %u: actor draws %u, other lit draws %u\n",
               level_, roots_.size(), objects_, actor_draws_, other_lit_);
    roots_.clear();
    objects_ = actor_draws_ = other_lit_ = 0;
    if (level_ == 0) return;

    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t base = kPlayerBase + p * kPlayerStride;
        if (ram.u32(base + 0xC0) != 1) continue;
        const std::uint32_t node = ram.u32(base + 4);
        append(log, "character shading: player %u character %u node %08X\n", p, ram.u32(base), node);
        if (node != 0) roots_.emplace_back(node, kHero);
    }

    // The count comes from guest memory; the cap keeps the loop inside the creature table.
    const std::uint32_t count = std::min<std::uint32_t>(ram.u32(kCreatureCount), kCreatureLimit);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t record = kCreatureBase + i * kCreatureStride;
        if (ram.u32(record + 0x9C) == 0) continue;
        const std::uint32_t type = ram.u32(record), node = ram.u32(record + 4);
        append(log, "character shading: creature %u type %u node %08X\n", i, type, node);
        if (node != 0) roots_.emplace_back(node, creature_prior(type) << kPriorShift);
    }

    const std::uint32_t boss = ram.u32(kBossRecord);
    boss_class_ = 0;
    if (boss != 0) {
        const std::uint32_t level_type = ram.u32(kBossLevelType);
        boss_class_ = boss_class(level_type);
        // Twelve bytes reach just past the root word at offset 8.
        const bool valid = scene::GuestRam::valid(boss, 12);
        const std::uint32_t root = valid ? ram.u32(boss + 8) : 0;
        append(log, "character shading: boss record %08X level type %08X root %08X\n", boss, level_type, root);
        if (root != 0) roots_.emplace_back(root, boss_class_ << kPriorShift | kBoss);
    } else {
        // The boss's model number outlives a frame and is forgotten only when the boss record is
        // gone.
        boss_model_ = 0;
    }
    // `root_of` does a binary search and needs this order. If a node is listed twice, the entry
    // with the smaller flag word comes first and wins.
    std::sort(roots_.begin(), roots_.end());
}

// The pointer refers into `roots_` and holds only until the next `begin_frame`.
const std::pair<std::uint32_t, std::uint32_t>* Shading::root_of(std::uint32_t node) const {
    const auto it = std::lower_bound(roots_.begin(), roots_.end(), std::make_pair(node, std::uint32_t{0}));
    return it != roots_.end() && it->first == node ? &*it : nullptr;
}

std::uint32_t Shading::flags(const scene::GuestRam& ram, const DrawFacts& draw, std::string* log) {
    if (level_ == 0) return 0;
    if (!log_) log = nullptr;
    // Draws that write no depth or sit on the alpha list are never characters and do not count as
    // objects.
    if (!draw.zwrite || draw.on_alpha_list) {
        if (draw.model != kModelIgnored)
            append(log, "character shading: skipped node %08X model %u zwrite %d alpha %u deferred %u blend %u/%u\n",
                   draw.node, draw.model, draw.zwrite ? 1 : 0, draw.on_alpha_list ? 1u : 0u, draw.deferred,
                   draw.blend_src, draw.blend_dst);
        return 0;
    }
    ++objects_;
    const std::uint32_t base = kFlag | (level_ == 2 ? kUltra : 0);

    std::uint32_t node = draw.node;
    // The second node tried is the draw's own parent field; later ones come from the parent words
    // in RAM. An unusable first node ends the walk before the parent is tried.
    for (unsigned tried = 0; tried < kNodeChain && followable(node); ++tried) {
        if (const auto* root = root_of(node)) {
            ++actor_draws_;
            // Remembered so that later draws of this model that reach no root can still be taken
            // for the boss.
            if ((root->second & kBoss) != 0) boss_model_ = draw.model;
            return base | root->second;
        }
        node = tried == 0 ? draw.parent : ram.u32(node + kParentWord);
    }

    append(log, "character shading: unmatched node %08X parent %08X model %u type %d shade %u radius %.2f\n",
           draw.node, draw.parent, draw.model, draw.type, draw.shade_mode, static_cast<double>(draw.radius));
    // Written as a negated comparison so that a NaN radius is rejected too.
    if (draw.stream_type == kMeshStreamLevel || !(draw.radius >= kLitRadius) || draw.model == kModelIgnored)
        return 0;
    const bool lit_model = draw.shade_mode == 1 || draw.shade_mode == 3;
    const bool boss_model = !lit_model && boss_model_ != 0 && draw.model == boss_model_;
    if (!lit_model && !boss_model) return 0;
    ++other_lit_;
    // With boss class 7 at level 1 this is 0x70000000 | 0x01000000 | 0x08000000 = 0x79000000.
    return boss_class_ << kPriorShift | base | kBoss;
}

// Existing wear fades first, then the weather raises the current roots, then hits add to it. A new
// level drops all wear; a clock that runs backwards keeps it but still counts as a reset.
void Shading::update_wear(const scene::GuestRam& ram, double now, std::span<const Hit> hits,
                          const weather::Profile& profile) {
    if (level_ == 0) return;
    bool reset = false;
    double dt = 0;
    const std::uint32_t level = ram.u32(kLevelNumber);
    if (!wear_level_known_ || level != wear_level_) {
        wear_.clear();
        wear_level_ = level;
        wear_level_known_ = true;
        reset = true;
    } else if (last_time_ < 0 || now < last_time_) {
        reset = true;
    } else {
        // The cap keeps a long pause from fading or soaking a character in one step.
        dt = std::clamp(now - last_time_, 0.0, 0.25);
    }
    last_time_ = now;

    const float wet_target = std::clamp(0.85f * profile.rain_ripples + 0.65f * profile.wetness_boost, 0.0f, 0.9f);
    const float frost_target =
        profile.kind == weather::Kind::snow ? std::clamp(0.35f * profile.snow_drift, 0.0f, 0.32f) : 0.0f;

    const auto fdt = static_cast<float>(dt);
    if (dt > 0 && !reset) {
        for (auto& [node, w] : wear_) {
            // Fades down to the weather's target but never lifts a lower value: at 0.25 s, 0.9
            // with target 0.5 becomes 0.88, while 0.3 stays 0.3.
            w.wet = std::max(w.wet - fdt * 0.08f, std::min(w.wet, wet_target));
            w.blood = std::max(w.blood - fdt * 0.075f, 0.0f);
            w.frost = std::max(w.frost - fdt * 0.11f, std::min(w.frost, frost_target));
            w.ember = std::max(w.ember - fdt * 0.13f, 0.0f);
        }
    }
    for (const auto& [node, flags] : roots_) {
        Wear& w = wear_[node];
        // After a reset the weather applies at once, so characters do not start dry in the rain;
        // otherwise it builds up with time.
        if (reset) {
            w.wet = std::max(w.wet, wet_target);
            w.frost = std::max(w.frost, frost_target);
        } else {
            if (w.wet < wet_target) w.wet = std::min(w.wet + 0.45f * fdt, wet_target);
            if (w.frost < frost_target) w.frost = std::min(w.frost + 0.3f * fdt, frost_target);
        }
    }

    for (const Hit& hit : hits) {
        const double age = now - static_cast<double>(hit.time);
        if (hit.node == 0 || age < 0 || age > 0.5) continue;
        std::uint32_t node = hit.node;
        for (unsigned step = 0; step <= kHitChain && followable(node); ++step) {
            if (root_of(node) != nullptr) {
                Wear& w = wear_[node];
                // Hit colour picks the kind: (0.3, 0.4, 0.8) is frost, (0.9, 0.5, 0.1) is ember,
                // and whatever fits neither counts as blood.
                if (hit.blue > 1.25f * hit.red && hit.blue > 0.45f) w.frost = clamp01(w.frost + 0.55f);
                else if (hit.red > 0.65f && hit.green > 0.25f && hit.blue < 0.3f) w.ember = clamp01(w.ember + 0.55f);
                else w.blood = clamp01(w.blood + 0.45f);
                break;
            }
            if (step == kHitChain) break;
            node = ram.u32(node + kParentWord);
        }
    }
    // Nodes that are no longer roots keep their entries, so the map is emptied when it grows past
    // the limit.
    if (wear_.size() > kWearLimit) wear_.clear();
}

float Shading::pack_wear(const scene::GuestRam& ram, std::uint32_t node, std::uint32_t parent) const {
    if (level_ == 0 || wear_.empty()) return 0;
    // Follows the same chain as `flags`, so a draw finds the wear stored under its character's
    // root.
    for (unsigned tried = 0; tried < kNodeChain && followable(node); ++tried) {
        if (const auto it = wear_.find(node); it != wear_.end()) return pack(it->second);
        node = tried == 0 ? parent : ram.u32(node + kParentWord);
    }
    return 0;
}

}  // namespace qel::scene_render::surfaces::character
