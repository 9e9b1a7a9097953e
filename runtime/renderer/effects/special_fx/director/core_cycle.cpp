// The director's frame cycle: set-up, begin, add, entry_of, the emitter pass
// of finish (culling, ownership, owner context, tracking, packing) and flush.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::spfx {
namespace {

// Owner colours by slot; the last row, white, takes slot 4 and above.
constexpr float kSlotColours[5][3] = {
    {1.0f, 0.25f, 0.2f}, {0.3f, 0.5f, 1.0f}, {1.0f, 0.9f, 0.25f}, {0.3f, 1.0f, 0.35f}, {1.0f, 1.0f, 1.0f},
};

// Weight 0xFF with category none means that the action stands for no effect.
struct ActionClass {
    std::uint8_t weight = 0xFF;
    Category category = Category::none;
};

bool turbo_action(std::uint32_t a) { return a >= 0x3D && a <= 0x46; }
// These ranges and those of turbo_action cover the same actions as the turbo and combo rows of
// action_class. Keep them in step: apply_owner tests an action here and then looks up its weight
// there.
bool combo_action(std::uint32_t a) { return (a >= 0x47 && a <= 0x49) || (a >= 0x6F && a <= 0x7A); }

// The weight and category a hero action stands for; `shots_low` keeps the
// row of the plain weapon shots 0x14..0x16.
ActionClass action_class(std::uint32_t a, bool shots_low) {
    if (a >= 0x3D && a <= 0x44) return {2, Category::turbo};
    if (a == 0x45) return {3, Category::turbo};
    if (a == 0x46) return {4, Category::turbo};
    if (a >= 0x47 && a <= 0x49) return {3, Category::combo};
    // These two must come before the wider range 0x6F..0x7A, which would give them weight 3.
    if (a == 0x71 || a == 0x77) return {4, Category::combo};
    if (a >= 0x6F && a <= 0x7A) return {3, Category::combo};
    if (a == 0x5C || a == 0x5D) return {3, Category::magic};
    if (a == 0x5E || a == 0x5F) return {1, Category::magic};
    if (a >= 0x50 && a <= 0x5A) return {2, Category::shot};
    if (a >= 0x4A && a <= 0x4F) return {1, Category::shot};
    if (shots_low && a >= 0x14 && a <= 0x16) return {2, Category::shot};
    return {};
}

float dist2(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

std::uint32_t hero_word(const SpfxHero& h, std::uint8_t word) {
    return word == kWordPower ? h.power : word == kWordState ? h.state : h.weapon;
}

}  // namespace

SpfxCore::SpfxCore(StageClock clock)
    : clock_(clock ? std::move(clock) : StageClock(steady_seconds)),
      frame_(std::make_unique<SpfxFrame>()),
      recipes_(std::make_unique<SpfxRecipe[]>(kMaxEmitters)) {
    // The same far-past value that reset_cross_frame writes, so a new director starts as if just
    // reset.
    for (auto& rule : fire_time_) std::fill(std::begin(rule), std::end(rule), -1e9f);
    std::fill(std::begin(preset_owner_), std::end(preset_owner_), static_cast<std::int8_t>(-1));
}

double SpfxCore::now_ms() const { return clock_() * 1000.0; }

// Stores the milliseconds since the previous mark and moves the mark on, so successive calls split
// the time without gaps. The stage is overwritten, not summed, and keeps its old value while
// profiling is off.
void SpfxCore::mark(double& stage) {
    if (!settings_.profiling) return;
    const double t = now_ms();
    stage = t - stage_mark_;
    stage_mark_ = t;
}

// The high, flash and distortion settings reach the frame only when begin() copies them, so a call
// in the middle of a frame affects them from the next one.
void SpfxCore::configure(std::uint8_t high, bool flash, bool distortion, const SpfxSwitches& switches) {
    settings_.high = high != 0 ? 1 : 0;
    settings_.flash = flash ? 1 : 0;
    settings_.distortion = distortion ? 1 : 0;
    settings_.log_level = switches.log_level;
    settings_.layer_mask = switches.layer_mask;
    settings_.unit_override = switches.unit_override;
    settings_.tune_reload = switches.tune_reload;
    settings_.profiling = switches.profiling;
    settings_.forced_pressure = switches.forced_pressure;
}

std::size_t SpfxCore::load_tunes(const std::filesystem::path& folder) {
    // Cached recipes are dropped along with the tunes they may rest on; begin() does the same on
    // each frame while tune reload is on.
    recipe_cache_.clear();
    return book_.load_dir(folder);
}

// Opens a frame and must run before its add() calls. Per-frame counts and the draw map are
// cleared, while tracks and other cross-frame memory survive unless the clock jumps.
void SpfxCore::begin(const SpfxView& view, const SpfxHero* heroes, std::uint64_t frame) {
    if (settings_.tune_reload && !book_.folder.empty()) {
        recipe_cache_.clear();
        book_.load_dir(book_.folder);
    }
    begin_ms_ = now_ms();
    stage_mark_ = begin_ms_;
    view_ = view;

    SpfxFrame& f = *frame_;
    f.count = 0;
    f.light_count = 0;
    f.light_sum = 0.0f;
    f.lights_summed = 0;
    f.lights_shadowed = 0;
    f.particles = 0;
    f.cover = 0.0f;
    f.rings = 0;
    f.decals = 0;
    std::fill(std::begin(f.scale), std::end(f.scale), 1.0f);
    f.culled = 0;
    f.frame = frame;
    f.high = settings_.high;
    f.flash = settings_.flash;
    f.distortion = settings_.distortion;

    // std::clamp would let a NaN through, so NaN is turned into no pressure first.
    const float p = std::isnan(pressure_) ? 0.0f : std::clamp(pressure_, 0.0f, 1.0f);
    const PressureFactors pf = pressure_factors(p);
    f.pressure = p;
    f.shadow_factor = pf.shadow;
    f.particle_factor = pf.particle;
    f.distortion_step = pf.distortion_step;
    f.decal_factor = pf.decal;

    float dt = 0.0f;
    // A last time at or below -1e8 means that no frame came before; dt then stays 0.
    if (last_time_ > -1e8f) {
        const float delta = view.time - last_time_;
        // A clock that is not a number counts as a jump too.
        if (!(delta >= -0.5f && delta <= 2.0f)) {
            // After a jump the old positions and times no longer relate to this frame, so they are
            // forgotten and dt stays 0.
            reset_cross_frame();
        } else {
            // A small step back counts as 0 and a slow frame as at most 0.1: a delta of 0.25 s
            // gives 0.1.
            dt = std::clamp(delta, 0.0f, 0.1f);
        }
    }
    last_time_ = view.time;
    f.time = view.time;
    f.dt = dt;

    float sum = 0.0f;
    int n = 0;
    for (std::uint32_t i = 0; i < kHeroCount; ++i) {
        f.heroes[i] = heroes != nullptr ? heroes[i] : SpfxHero{};
        const SpfxHero& h = f.heroes[i];
        // Inactive heroes and implausible heights, NaN included, stay out of the mean that sets
        // the scene's unit.
        if (h.active != 0 && h.height > 0.1f && h.height < 100.0f) {
            sum += h.height;
            ++n;
        }
    }
    if (settings_.unit_override > 0.0f) {
        f.unit = settings_.unit_override;
    } else {
        // The unit is half the mean hero height: heights 3 and 5 give 2. Without a usable hero it
        // is 1.25. The override above is not held to the 0.5 to 8 range.
        f.unit = std::clamp(n > 0 ? sum / static_cast<float>(n) * 0.5f : 1.25f, 0.5f, 8.0f);
    }

    frame_map_.clear();
    offered_ = 0;
}

// Takes one classified draw, merging it into an emitter of this frame or opening a new one. False
// means only that the emitter table is full; offered_ counts refused draws too.
bool SpfxCore::add(const DrawInput& draw, const ClassResult& cls) {
    ++offered_;
    SpfxFrame& f = *frame_;
    // The merge key leaves out piece and texture, so the pieces of one node with the same entry
    // and source share an emitter. The draw key below includes the piece, so each draw can still
    // be mapped to its emitter.
    const std::uint64_t key = (static_cast<std::uint64_t>(draw.model) << 18) ^
                              ((static_cast<std::uint64_t>(draw.node) << 32) |
                               (static_cast<std::uint64_t>(cls.entry) << 8) | draw.src);
    const std::uint64_t draw_key = (static_cast<std::uint64_t>(draw.src) << 20) ^
                                   (static_cast<std::uint64_t>(draw.node) << 24) ^ draw.piece;
    // Draws with node 0 have no node to share and always open their own emitter.
    if (draw.node != 0) {
        for (std::uint32_t i = 0; i < f.count; ++i) {
            if (merge_key_[i] != key) continue;
            SpfxEmitter& e = f.emitters[i];
            const float d = std::sqrt(dist2(draw.pos, e.pos));
            // The centre stays where the first draw put it and the radius grows to enclose the new
            // sphere: a draw of radius 2 at distance 3 needs at least 5.
            e.radius = std::max(e.radius, d + draw.radius);
            e.intensity = std::max(e.intensity, draw.intensity);
            e.peak = std::max(e.peak, draw.intensity);
            for (std::uint32_t k = 0; k < std::min(draw.point_count, kMaxPoints) && e.point_count < kMaxPoints; ++k) {
                std::copy(draw.points[k], draw.points[k] + 3, e.points[e.point_count++]);
            }
            frame_map_.insert(draw_key, static_cast<std::uint16_t>(i));
            return true;
        }
    }
    if (f.count >= kMaxEmitters) return false;
    const std::uint32_t n = f.count++;
    merge_key_[n] = key;
    SpfxEmitter& e = f.emitters[n];
    // The slot still holds an emitter of an earlier frame, so it is reset before fields that are
    // set only conditionally.
    e = SpfxEmitter{};
    const std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
    const std::uint64_t ident = draw.node != 0 ? draw.node : draw.tex;
    const std::uint64_t low = (draw.piece & 0xFFFFu) | ((static_cast<std::uint64_t>(draw.src) << 16) ^
                                                        (static_cast<std::uint64_t>(draw.model) << 20) ^ (ident << 32));
    // The id is the key in tracks_, so it must come out the same for the same effect in every
    // frame; nothing that changes per frame, such as position or time, may enter it. The texture
    // stands in for a missing node, and the top bit is cleared.
    e.id = (h ^ (h >> 29) ^ low) & 0x7FFFFFFFFFFFFFFFull;
    e.category = cls.category;
    e.element = cls.element;
    e.cls = static_cast<std::int8_t>(cls.cls);
    e.tier = cls.tier;
    e.part = cls.part;
    e.weight = cls.weight;
    e.entry = cls.entry;
    e.src = draw.src;
    e.add = draw.add;
    e.node = draw.node;
    e.tex = draw.tex;
    if (draw.model_matrix != nullptr) std::copy(draw.model_matrix, draw.model_matrix + 12, e.model_matrix);
    std::copy(draw.pos, draw.pos + 3, e.pos);
    e.radius = draw.radius;
    e.intensity = draw.intensity;
    e.peak = draw.intensity;
    e.palette = draw.palette;
    // Without a valid palette the element's colour becomes the rim and a mix halfway to white the
    // core: a channel of 0.2 gives a core of 0.6.
    if (draw.palette.valid == 0) {
        const float* c = element_colour(cls.element);
        for (int k = 0; k < 3; ++k) {
            e.palette.rim[k] = c[k];
            e.palette.core[k] = 0.5f + 0.5f * c[k];
        }
    }
    e.point_count = std::min(draw.point_count, kMaxPoints);
    for (std::uint32_t k = 0; k < e.point_count; ++k) std::copy(draw.points[k], draw.points[k] + 3, e.points[k]);
    if (e.point_count > 0) e.flags |= kEmitterHasPoints;
    if (draw.no_estimate == 1) {
        e.flags |= kEmitterNoEstimate;
        e.no_estimate = 1;
    }
    // Class facts that the emitter itself does not carry wait in arrays under the same index, for
    // the ownership steps of finish().
    slot_hint_[n] = static_cast<std::int8_t>(cls.slot);
    actions_[n] = cls.actions;
    class_flags_[n] = cls.flags;
    context_[n] = cls.context;
    context_tier_[n] = cls.context_tier;
    context_part_[n] = cls.context_part;
    alt_count_[n] = std::min<std::uint8_t>(cls.alt_count, kMaxAlternatives);
    std::copy(cls.alts, cls.alts + kMaxAlternatives, alts_[n]);
    // -1 leaves the choice to choose_owner; a value of 0 or more there is taken as the owner
    // without any test.
    preset_owner_[n] = -1;
    frame_map_.insert(draw_key, static_cast<std::uint16_t>(n));
    return true;
}

// Classifies a part by name on first request and keeps the result, so later calls only look it up.
// Null means that the model is not ready, the index is out of range or the part is inactive. The
// pointer refers into m.classes and holds only while that vector is unchanged.
const ClassResult* SpfxCore::entry_of(ModelClasses& m, std::uint64_t index) {
    if (!m.ready || index >= m.classes.size()) return nullptr;
    if (m.named && index < m.done.size() && m.done[index] == 0) {
        ClassResult r;
        const std::string& name = index < m.names.size() ? m.names[index] : std::string();
        if (!name.empty()) {
            r = map_.classify(name, m.dir);
            // Parts meant only for the HUD are stored as inactive, so they are rejected from now
            // on without a new classification.
            if (r.flags & kClassHudOnly) r.active = 0;
        }
        m.classes[index] = r;
        m.done[index] = 1;
    }
    const ClassResult& r = m.classes[index];
    return r.active != 0 ? &r : nullptr;
}

// Must run before emitter_pass: choose_owner compares the hero categories set here and apply_owner
// uses the weights.
void SpfxCore::hero_weights() {
    for (SpfxHero& h : frame_->heroes) {
        h.weight = 0xFF;
        h.category = 0;
        if (h.active == 0) continue;
        const ActionClass c = action_class(h.action, true);
        h.weight = c.weight;
        h.category = static_cast<std::uint8_t>(c.category);
    }
}

// True means that the emitter is dropped. On the way it fills view_pos and, once the depth tests
// pass, the pixel radius, so kept emitters leave with both set.
bool SpfxCore::cull(SpfxEmitter& e) {
    const SpfxView& v = view_;
    to_view(v, e.pos, e.view_pos);
    const float depth = e.view_pos[2];
    // This tests the centre, not the near edge of the sphere: with near at 0.2, a centre at depth
    // 0.3 or less is dropped. A far value of 0 turns the next test off.
    if (depth <= 1.5f * v.near) return true;
    if (v.far > 0.0f && depth - e.radius > v.far) return true;
    e.pixels = pixel_radius(v, e.radius, depth);
    const ScreenPoint s = project_to_screen(v, e.view_pos);
    // Eight pixels of slack around the radius: at 20 pixels, an emitter goes only when its centre
    // is more than 28 outside an edge.
    const float m = e.pixels + 8.0f;
    const float left = static_cast<float>(v.clip_x0);
    const float top = static_cast<float>(v.clip_y0);
    // A right or bottom clip of 0 means no clip, so the full view size applies.
    const float right = static_cast<float>(v.clip_x1 != 0 ? v.clip_x1 : v.width);
    const float bottom = static_cast<float>(v.clip_y1 != 0 ? v.clip_y1 : v.height);
    return s.x + m < left || s.x - m > right || s.y + m < top || s.y - m > bottom;
}

// Tries a preset owner, then the hero class, then a hero in a matching action, then plain
// nearness. The result is a seat index or -1.
void SpfxCore::choose_owner(std::uint32_t i, SpfxEmitter& e) {
    const SpfxFrame& f = *frame_;
    if (preset_owner_[i] >= 0) {
        e.owner = preset_owner_[i];
        return;
    }
    int best = -1;
    float best_d = 0.0f;
    auto offer = [&](int seat, float d) {
        // Distances are squared throughout; on a tie the lower seat keeps the emitter.
        if (best < 0 || d < best_d) {
            best = seat;
            best_d = d;
        }
    };
    if (e.cls >= 0) {
        for (int s = 0; s < static_cast<int>(kHeroCount); ++s) {
            const SpfxHero& h = f.heroes[s];
            if (h.active == 0 || h.cls != e.cls) continue;
            float d = dist2(h.centre, e.pos);
            // 16 on a squared distance counts as four times as far, so a hero of the wrong slot 2
            // units away competes as if at 8. The hint is a preference, not a ban.
            if (slot_hint_[i] >= 0 && slot_hint_[i] != h.slot) d *= 16.0f;
            offer(s, d);
        }
    } else if ((class_flags_[i] & kClassBoss) == 0) {
        if (e.category != 0) {
            // A matching action allows a wide reach: unit 2 and radius 1 give 13.
            const float reach = f.unit * 6.0f + e.radius;
            for (int s = 0; s < static_cast<int>(kHeroCount); ++s) {
                const SpfxHero& h = f.heroes[s];
                if (h.active == 0 || h.category != e.category) continue;
                const float d = dist2(h.centre, e.pos);
                if (d < reach * reach) offer(s, d);
            }
        }
        const auto cat = static_cast<Category>(e.category);
        // The fallback needs no matching action, so its reach is much shorter: unit 2 and radius
        // 10 give max(3, 5) = 5. Power-ups are left out, so merely standing near one does not
        // claim it.
        if (best < 0 && cat != Category::none && cat != Category::powerup) {
            const float reach = std::max(f.unit * 1.5f, e.radius * 0.5f);
            for (int s = 0; s < static_cast<int>(kHeroCount); ++s) {
                const SpfxHero& h = f.heroes[s];
                if (h.active == 0) continue;
                const float d = dist2(h.centre, e.pos);
                if (d < reach * reach) offer(s, d);
            }
        }
    }
    e.owner = static_cast<std::int8_t>(best);
}

// Lets the owner's colour, state and action refine the emitter. The order matters: an alternative
// entry may replace the context and actions that the later steps read, and a context match rules
// out the final weight raise.
void SpfxCore::apply_owner(std::uint32_t i, SpfxEmitter& e) {
    const SpfxFrame& f = *frame_;
    const bool is_virtual = (e.flags & kEmitterVirtual) != 0;
    if (e.owner < 0) {
        if (slot_hint_[i] >= 0) std::copy_n(kSlotColours[std::min<int>(slot_hint_[i], 4)], 3, e.owner_colour);
        return;
    }
    const SpfxHero& owner = f.heroes[e.owner];
    std::copy_n(owner.colour, 3, e.owner_colour);
    if (!is_virtual) {
        // The first alternative whose condition the owner meets wins, so their order is their
        // priority. Ids count from 1, hence the id - 1 below.
        for (std::uint32_t k = 0; k < alt_count_[i]; ++k) {
            const std::uint16_t id = alts_[i][k];
            const FlagTest cond = map_.alt_cond(id);
            if (!cond.passes(hero_word(owner, cond.word))) continue;
            const ClassResult& alt = map_.entries[id - 1u].result;
            e.category = alt.category;
            e.tier = alt.tier;
            e.part = alt.part;
            e.weight = alt.weight;
            e.entry = id;
            // Element 0 in the alternative keeps the element already set.
            if (alt.element != 0) e.element = alt.element;
            actions_[i] = alt.actions;
            class_flags_[i] = alt.flags;
            context_[i] = alt.context;
            context_tier_[i] = alt.context_tier;
            context_part_[i] = alt.context_part;
            break;
        }
    }
    if (context_[i] != kContextNone && !is_virtual) {
        const std::uint8_t mode = context_[i];
        const std::uint32_t a = owner.action;
        bool ok = mode == kContextOwnerAction ? (turbo_action(a) || combo_action(a))
                  : mode == kContextOwnerCombo ? combo_action(a)
                                               : turbo_action(a);
        std::uint32_t chosen = a;
        // Except in turbo mode, a partner's combo can stand in when the owner's own action does
        // not qualify; the weight then comes from the partner's action.
        if (!ok && mode != kContextOwnerTurbo && owner.partner >= 0 && owner.partner < static_cast<int>(kHeroCount)) {
            const SpfxHero& partner = f.heroes[owner.partner];
            if (partner.active != 0 && combo_action(partner.action)) {
                chosen = partner.action;
                ok = true;
            }
        }
        if (ok) {
            const ActionClass c = action_class(chosen, false);
            if (c.weight != 0xFF && c.category != Category::none) {
                e.category = static_cast<std::uint8_t>(c.category);
                e.weight = c.weight;
                // 0xFF means that the context names no tier or part of its own, so the present one
                // stays.
                if (context_tier_[i] != 0xFF) e.tier = context_tier_[i];
                if (context_part_[i] != 0xFF) e.part = context_part_[i];
                e.flags |= kEmitterContext;
            }
        }
    }
    const auto cat = static_cast<Category>(e.category);
    // The owner's weight counts only if the action belongs to the emitter's category and, where
    // the entry lists actions, is one of them; an empty list accepts every action.
    if (!is_virtual && (e.flags & kEmitterContext) == 0 && owner.weight != 0xFF && owner.category == e.category &&
        (cat == Category::turbo || cat == Category::combo || cat == Category::magic) &&
        (actions_[i].empty() || actions_[i].has(owner.action))) {
        e.flags |= kEmitterOwnerRaised;
        // Light magic emitters keep their weight under a stronger spell: action 0x5C has weight 3,
        // yet an emitter of weight 2 stays at 2. The flag is set all the same.
        if (!(cat == Category::magic && owner.weight >= 2 && e.weight <= 2)) {
            e.weight = std::max(owner.weight, e.weight);
        }
    }
}

// Joins the emitter to its memory from earlier frames by id, then derives age, position history,
// velocity and relative intensity from it.
void SpfxCore::track(SpfxEmitter& e, Track*& out) {
    const SpfxFrame& f = *frame_;
    const float now = f.time;
    auto [it, fresh] = tracks_.try_emplace(e.id);
    Track& t = it->second;
    if (fresh) {
        t.first_seen = now;
        t.scale = 0.0f;
        t.peak = 0.0f;
        e.flags |= kEmitterNew;
    }
    ++t.frames;
    t.last_frame = f.frame;
    e.age = std::max(0.0f, now - t.first_seen);
    // Samples lie more than 1/120 s apart, so a fast or paused clock does not fill the history
    // with near-equal points.
    if (t.history_count == 0 || now - t.history_time[0] > 1.0f / 120.0f) {
        const std::uint32_t keep = std::min(t.history_count, kMaxHistory - 1);
        // The newest sample is at index 0. Shifting from the back avoids overwriting entries not
        // yet moved, and a full history drops its oldest.
        for (std::uint32_t k = keep; k > 0; --k) {
            std::copy_n(t.history[k - 1], 3, t.history[k]);
            t.history_time[k] = t.history_time[k - 1];
        }
        std::copy_n(e.pos, 3, t.history[0]);
        t.history_time[0] = now;
        t.history_count = keep + 1;
    }
    e.history_count = t.history_count;
    std::memcpy(e.history, t.history, sizeof(e.history));
    std::memcpy(e.history_time, t.history_time, sizeof(e.history_time));
    if (t.history_count >= 2 && t.history_time[0] > t.history_time[t.history_count - 1]) {
        // Velocity spans up to three samples back, which smooths jitter: 0.3 units in 0.05 s give
        // 6 per second, above the speed of 1 that sets the moving flag.
        const std::uint32_t k = std::min<std::uint32_t>(t.history_count - 1, 3);
        const float span = t.history_time[0] - t.history_time[k];
        if (span > 0.0001f) {
            float v2 = 0.0f;
            for (int c = 0; c < 3; ++c) {
                e.velocity[c] = (t.history[0][c] - t.history[k][c]) / span;
                v2 += e.velocity[c] * e.velocity[c];
            }
            if (v2 > 1.0f) e.flags |= kEmitterMoving;
        }
    }
    // The remembered peak fades to about half in a second (e^-0.7) and rises at once with a
    // stronger draw.
    const float decayed = f.dt > 0.0f ? t.peak * std::exp(-0.7f * f.dt) : t.peak;
    t.peak = std::max(e.intensity, decayed);
    // From here on, intensity is a share of the recent peak: 0.4 against 0.8 becomes 0.5. The
    // drawn strength remains in e.peak.
    e.intensity = t.peak > 0.0001f ? std::clamp(e.intensity / t.peak, 0.0f, 1.0f) : 0.0f;
    out = &t;
}

void SpfxCore::emitter_pass() {
    SpfxFrame& f = *frame_;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        SpfxEmitter& e = f.emitters[i];
        // Culling comes first, so a dropped emitter gets no owner and its track is not refreshed;
        // out of view for long enough, the track expires.
        if (cull(e)) {
            ++f.culled;
            remap_[i] = 0xFFFF;
            continue;
        }
        choose_owner(i, e);
        apply_owner(i, e);
        Track* t = nullptr;
        track(e, t);
        // Kept emitters close the gaps in place. As j never exceeds i, no emitter is overwritten
        // before it is read.
        const std::uint32_t j = kept++;
        track_of_[j] = t;
        class_flags_[j] = class_flags_[i];
        remap_[i] = static_cast<std::uint16_t>(j);
        if (j != i) f.emitters[j] = e;
    }
    // Draw slots still hold the old indices. With the second of four emitters culled, 0, 1, 2, 3
    // become 0, 0xFFFF, 1, 2. This must precede the new count, since the test needs the old one.
    for (SpfxFrameMap::Slot& s : frame_map_.slots) {
        if (s.generation == frame_map_.generation && s.index < f.count) s.index = remap_[s.index];
    }
    f.count = kept;
}

void SpfxCore::crowd_factors() {
    const SpfxFrame& f = *frame_;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        std::uint32_t n = 0;
        for (std::uint32_t k = 0; k < f.count; ++k) {
            n += f.emitters[k].entry == f.emitters[i].entry && f.emitters[k].owner == f.emitters[i].owner;
        }
        crowd_[i] = n > 1 ? 1.0f / std::sqrt(static_cast<float>(n)) : 1.0f;
    }
}

void SpfxCore::collect_tracks() {
    const SpfxFrame& f = *frame_;
    if (f.frame % 32 != 0) return;
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        // Checked every 32nd frame, a track goes once it was last seen 91 or more frames ago.
        // Adding to the stored frame, rather than subtracting, avoids unsigned wrap if the frame
        // number falls back.
        if (f.frame >= it->second.last_frame + 91) {
            it = tracks_.erase(it);
        } else {
            ++it;
        }
    }
}

// Forgets what links one frame to the next, on a clock jump or a flush; the model caches are left
// to flush().
void SpfxCore::reset_cross_frame() {
    tracks_.clear();
    flashes_.clear();
    accent_memory_.clear();
    virtuals_.clear();
    for (auto& rule : fire_time_) std::fill(std::begin(rule), std::end(rule), -1e9f);
    items_now_.clear();
    items_before_.clear();
    for (HeroWatch& w : watch_) w.valid = 0;
}

void SpfxCore::flush() {
    for (int p = 0; p < 2; ++p) {
        model_cache_[p].clear();
        scan_cache_[p].clear();
        // The last-model shortcuts are cleared with the caches, so no lookup can get a result from
        // before the flush.
        last_model[p] = nullptr;
        last_model_key[p] = 0;
    }
    reset_cross_frame();
}

// Closes the frame in a fixed order: virtual emitters join before emitter_pass so that they are
// culled and tracked like drawn ones, and the later stages work on the compacted list.
void SpfxCore::finish() {
    hero_weights();
    // Restarts the stage clock, so the time spent adding draws since begin() does not count as
    // trigger time.
    stage_mark_ = settings_.profiling ? now_ms() : stage_mark_;
    update_triggers();
    add_virtuals();
    mark(stages_.trig);
    emitter_pass();
    mark(stages_.emit);
    crowd_factors();
    match_recipes();
    mark(stages_.recipes);
    // Read only now, because emitter_pass has lowered the count to the kept emitters.
    const std::uint32_t n = frame_->count;
    group_moves(n);
    normalise(n);
    volley();
    mark(stages_.moves);
    budget();
    mark(stages_.scaler);
    build_lights();
    build_accents();
    // A log set explicitly wins even when it is null, which turns colour logging off.
    std::FILE* colours = color_log_set_ ? color_log_ : spfx_color_log();
    if (colours != nullptr) color_log(colours);
    mark(stages_.lights);
    collect_tracks();
    mark(stages_.gc);
    // Runs from begin(), so it includes the time between the add() calls, and is measured even
    // without profiling.
    total_ms_ = now_ms() - begin_ms_;
    sum_ms_ += total_ms_;
    ++finished_;
    if (settings_.log_level >= 1) {
        log_frame();
        if (frame_->pressure > 0.0f) log_adaptive();
    }
}

}  // namespace qel::spfx
