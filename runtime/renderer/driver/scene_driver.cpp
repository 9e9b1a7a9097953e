// The scene driver: the capture ring with its re-timing and discontinuities,
// the cut probe of each new pair, the choice of capture or pair for a display
// time (a delay behind the newest capture, never backwards), the blend, the
// freshness and pairing with the previous picture, and the hand-over to the
// renderer with the title camera.
#include "runtime/renderer/driver/scene_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/renderer/driver/draw_distance.h"
#include "runtime/scene/interpolation/key_shapes.h"

namespace qel::scene_render {

// submit copies a capture into a ring of three slots, selects its objects and probes it against
// the capture before. advance swaps the last picture into the previous_ members, fills displayed_
// from a slot or a pair, and lets finish_picture compare the result with the last picture. present
// runs advance, then the effects and the title camera edit the displayed copy before it is
// rendered. Both paths share the ring, the pending cuts and last_shown_ with no lock, so their
// calls must not overlap.
static_assert(sizeof(InterpolatorTuning) >= scene::kInterpolatorTuningBytes);

SceneDriver::SceneDriver(DriverRenderer* renderer, const DriverOptions& options)
    : options_(options), renderer_(renderer) {
    for (Slot& s : slots_) s.frame.reserve_default();
    displayed_.reserve_default();
    previous_.reserve_default();
    probe_.reserve_default();
}

// Empties the ring through count_ alone; the slots keep their contents, and the time offset and
// statistics carry on. The next picture is fresh because have_previous_ is cleared, but it does
// not report a reset.
void SceneDriver::reset() {
    count_ = 0;
    reset_pending_ = false;
    newest_pair_flags_ = older_pair_flags_ = 0;
    pending_cuts_.clear();
    displayed_valid_ = false;
    have_previous_ = false;
    last_shown_ = -1.0e300;
    last_token_a_ = last_token_b_ = 0;
    last_t_ = -1.0f;
    last_kind_ = 0;
    if (effects_) effects_->clear_hit_reactions();
}

void SceneDriver::copy_tuning(scene::SceneInterpolator& interp) const {
    const InterpolatorTuning& t = options_.interp_tuning;
    float* fields[11] = {&interp.camera_scale_tolerance, &interp.camera_move_min,   &interp.camera_move_ratio,
                         &interp.camera_move_jump,       &interp.camera_turn_max,   &interp.object_move_min,
                         &interp.object_move_per_size,   &interp.object_move_ratio, &interp.object_turn_max,
                         &interp.object_scale_ratio,     &interp.state_cut_level};
    // Position ties the two lists together: values[4], 25 by default, lands in camera_turn_max.
    // Reordering one list alone would put the limits into the wrong fields.
    for (int i = 0; i < 11; ++i) *fields[i] = t.values[i];
    interp.hold_vanished = t.hold_vanished;
    interp.require_consecutive = true;
}

void SceneDriver::submit(const scene::SceneFrame& frame, uint64_t token, uint32_t tick, uint32_t restart,
                         const scene::GuestRam* ram, uint32_t corrected_tick) {
    ++stats_.submissions;
    if (count_ > 0) {
        Slot& newest = slot_back(0);
        // The correction belongs to the capture stored before this one. If that came in at tick
        // 100 and is corrected to 102, the offset becomes 2 and a new tick 101 is placed at 103.
        // Zero means no correction and leaves the last offset in force.
        if (corrected_tick != 0 && options_.retime) {
            time_offset_ = static_cast<double>(corrected_tick) - static_cast<double>(newest.tick);
            newest.time = corrected_tick;
        }
        // The subtraction is unsigned, so a tick that runs backwards turns into a huge gap and
        // breaks the sequence, while a counter wrapping from 0xFFFFFFFF to 2 counts as 3.
        if (restart != 0 || tick - newest.tick > options_.max_gap ||
            frame.capture_seq != newest.frame.capture_seq + 1) {
            ++stats_.discontinuities;
            if (renderer_) renderer_->rt_world_gap();
            // An empty ring keeps a pair from spanning the gap. last_shown_ must go too, or the
            // never-backwards clamp would pin pictures to the newest capture when ticks restart
            // lower.
            count_ = 0;
            reset_pending_ = true;
            pending_cuts_.clear();
            last_shown_ = -1.0e300;
        }
    }
    head_ = (head_ + 1) % 3;
    Slot& slot = slots_[head_];
    slot.frame = frame;
    slot.token = token;
    slot.tick = tick;
    slot.time = static_cast<double>(tick) + time_offset_;
    select_objects(slot, ram);
    // The pair that was newest becomes the older one, so its flags move before evaluate_pair
    // writes new ones. Flags from before a gap are gone again by the time three captures are
    // stored and advance reads the older set.
    older_pair_flags_ = newest_pair_flags_;
    newest_pair_flags_ = 0;
    const uint32_t before = count_ + 1;
    count_ = std::min(before, 3u);
    if (before >= 2) evaluate_pair();
}

void SceneDriver::select_objects(Slot& slot, const scene::GuestRam* ram) {
    scene::SceneFrame& f = slot.frame;
    const bool wide = options_.wide != 0;
    if (effects_ && options_.rt_world_radius > 0)
        effects_->collect_rt_world(ram, f, options_.rt_world_radius, options_.rt_world_budget, options_.aspect);
    if (ram && renderer_ && options_.draw_distance > 0) {
        select_draw_distance(*ram, f, renderer_->view_of(f), wide ? options_.aspect : 1.3333334f,
                             wide ? options_.cull_margin : 1.0f, wide && options_.fill_band, options_.draw_distance);
        return;
    }
    if (ram && renderer_ && wide) {
        select_wide(*ram, f, renderer_->view_of(f), options_.aspect, nullptr, options_.cull_margin,
                    options_.fill_band != 0);
        return;
    }
    // Removal shifts the indices, so the draw order is rebuilt. Selection happens once, at submit,
    // so an object's index, and with it its pairing key, stays the same while the capture is
    // stored.
    const auto end = std::remove_if(f.objects.begin(), f.objects.end(),
                                    [](const scene::SceneObject& o) { return (o.node_flags & kSelectedBit) == 0; });
    if (end != f.objects.end()) {
        f.objects.erase(end, f.objects.end());
        scene::rebuild_draw_order(f);
    }
}

void SceneDriver::evaluate_pair() {
    const Slot& a = slot_back(1);
    const Slot& b = slot_back(0);
    copy_tuning(probe_interp_);
    const scene::InterpolationReport r = probe_interp_.interpolate(a.frame, b.frame, 0.5f, probe_);
    newest_pair_flags_ = r.cut;
    ++stats_.probes;
    if (r.cut != 0) {
        ++stats_.cut_pairs;
        for (int bit = 0; bit < 10; ++bit)
            if (r.cut & (1u << bit)) ++stats_.cut_flag[bit];
        // The cut sits halfway, at 100.5 for captures at 100 and 101, the same point where
        // show_pair switches from the first capture to the second.
        pending_cuts_.push_back(a.time + (b.time - a.time) * 0.5);
    } else {
        stats_.probe_same += r.kept_same;
        stats_.probe_stepped += r.kept_stepped;
        stats_.probe_vanished += r.vanished;
        stats_.probe_appeared += r.appeared;
    }
}

void SceneDriver::show_captured(const Slot& slot, DisplayedFrame& out) {
    displayed_ = slot.frame;
    if (options_.interpolate) scene::apply_key_shapes(displayed_);
    object_origins(displayed_, nullptr, 0, slot.frame.capture_seq, origins_);
    out.kind = 1;
    out.fallback = 0;
    out.flags = 0;
    out.t = 1.0f;
    out.time = slot.time;
    out.token_a = 0;
    out.token_b = slot.token;
}

void SceneDriver::show_pair(const Slot& a, const Slot& b, float t, double shown, uint32_t pair_flags,
                            DisplayedFrame& out) {
    if (options_.hold && t < 1) {
        t = 0;
        shown = a.time;
    }
    if (pair_flags != 0) {
        // A cut lies between the two: the nearer capture whole.
        show_captured(t < 0.5f ? a : b, out);
        // The requested time replaces the slot's own. Between 100 and 101 at t = 0.6 the second
        // capture is shown, but at 100.6; keeping 101 would push last_shown_ ahead and stall the
        // pictures that follow.
        out.time = shown;
        out.t = t;
        out.fallback = 1;
        out.flags = pair_flags;
        out.token_a = a.token;
        out.token_b = b.token;
        return;
    }
    copy_tuning(display_interp_);
    const scene::InterpolationReport r = display_interp_.interpolate(a.frame, b.frame, t, displayed_);
    if (r.cut == 0) displayed_.rt_world = b.frame.rt_world;
    object_origins(displayed_, &display_interp_.info, a.frame.capture_seq, b.frame.capture_seq, origins_);
    out.kind = r.cut == 0 && t > 0.0f && t < 1.0f ? 2 : 1;
    out.fallback = r.cut != 0 ? 1 : 0;
    out.flags = r.cut;
    out.t = t;
    out.time = shown;
    out.token_a = a.token;
    out.token_b = b.token;
}

const scene::SceneFrame* SceneDriver::advance(double x, DisplayedFrame& out) {
    out = DisplayedFrame{};
    ++stats_.advances;
    if (displayed_valid_) {
        // Swapping avoids copying a frame and keeps the last picture together with its view and
        // origins, which the partner indices of the next picture refer to.
        std::swap(displayed_, previous_);
        std::swap(displayed_view_, previous_view_);
        std::swap(origins_, previous_origins_);
        have_previous_ = true;
        displayed_valid_ = false;
    }
    if (count_ == 0) {
        ++stats_.empty_advances;
        return nullptr;
    }
    const Slot& n = slot_back(0);
    bool from_pair = false;
    float pair_t = 1.0f;
    if (count_ == 1 || !options_.interpolate) {
        show_captured(n, out);
    } else {
        const Slot& p = slot_back(1);
        const double d = n.time - p.time;
        const Slot* s = count_ == 3 ? &slot_back(2) : nullptr;
        // Without a fixed delay the wait is the longer of the last two gaps. For captures at 98,
        // 100 and 101 it is 2, so time 102.5 aims at 100.5, halfway between the newest two.
        const double w = options_.delay > 0 ? static_cast<double>(options_.delay)
                                            : std::max(d, s ? p.time - s->time : 0.0);
        const double target = x - w;
        if (target > n.time) ++stats_.late_targets;
        const double shown = std::min(n.time, std::max(last_shown_, target));
        // The second test keeps equal or reversed capture times, which a correction can cause,
        // away from the division below.
        if (shown >= n.time || !(d > 0)) {
            show_captured(n, out);
        } else if (shown >= p.time) {
            pair_t = static_cast<float>((shown - p.time) / d);
            from_pair = true;
            show_pair(p, n, pair_t, shown, newest_pair_flags_, out);
        } else if (!s) {
            show_captured(p, out);
        } else if (shown >= s->time && p.time > s->time) {
            pair_t = static_cast<float>((shown - s->time) / (p.time - s->time));
            from_pair = true;
            show_pair(*s, p, pair_t, shown, older_pair_flags_, out);
        } else {
            show_captured(*s, out);
        }
        // With hold set, show_pair moves t back to 0, and the statistics need the t in effect.
        if (from_pair) pair_t = out.t;
    }
    displayed_view_ = renderer_ ? renderer_->view_of(displayed_) : ViewState{};
    out.objects = static_cast<uint32_t>(displayed_.objects.size());
    out.latency = x - out.time;
    finish_picture(out, from_pair, pair_t);
    displayed_valid_ = true;
    return &displayed_;
}

void SceneDriver::finish_picture(DisplayedFrame& out, bool from_pair, float pair_t) {
    bool fresh;
    if (reset_pending_) {
        out.reset = 1;
        reset_pending_ = false;
        fresh = true;
    } else {
        fresh = !have_previous_;
    }
    // Must run before last_shown_ is updated. A cut at 100.5 makes the picture fresh when time
    // goes from 100.4 to 100.6 and is then dropped; one that last_shown_ had already reached is
    // dropped without effect.
    const auto passed = std::remove_if(pending_cuts_.begin(), pending_cuts_.end(), [&](double cut) {
        if (cut > out.time) return false;
        if (cut > last_shown_) fresh = true;
        return true;
    });
    pending_cuts_.erase(passed, pending_cuts_.end());
    out.fresh = fresh ? 1 : 0;
    out.repeat = !fresh && out.kind == last_kind_ && out.token_a == last_token_a_ && out.token_b == last_token_b_ &&
                 out.t == last_t_;
    last_unpaired_ = fresh;
    last_kind_ = out.kind;
    last_token_a_ = out.token_a;
    last_token_b_ = out.token_b;
    last_t_ = out.t;
    last_shown_ = out.time;

    partners_.assign(displayed_.objects.size(), -1);
    if (!fresh && have_previous_) out.matched = pair_with_previous(origins_, previous_origins_, partners_);

    if (out.kind == 2) {
        ++stats_.interpolated;
        ++stats_.interpolated_buckets[std::min(static_cast<int>(std::floor(out.t * 10)), 9)];
    } else {
        ++stats_.not_interpolated;
        // A pair with a cut and a t between 0 and 1 shows one capture, yet counts as neither held
        // nor single.
        if (from_pair && pair_t == 0.0f) ++stats_.held;
        else if (!from_pair || pair_t >= 1.0f) ++stats_.single;
    }
    if (out.repeat) ++stats_.repeats;
    if (fresh) ++stats_.fresh;
}

bool SceneDriver::present(double x, const scene::GuestRam& ram, DisplayedFrame& out) {
    if (!advance(x, out) || !renderer_) return false;
    if (effects_) effects_->apply_hit_reactions(ram, displayed_, displayed_view_, renderer_->special_fx_level() > 0);
    // A weight above 0 keeps the camera running after the title has gone, so that it can fade out.
    // Its motion changes the picture even when the captures stay the same, so repeat is cleared.
    if (title_.weight > 0 || (title_.enabled && title_.title_showing)) {
        title_.apply(displayed_, displayed_view_, x / kGameFramesPerSecond, false, renderer_->game_width(),
                     options_.fill_band != 0);
        out.repeat = 0;
    }
    const float w = std::clamp(title_.weight, 0.0f, 1.0f);
    renderer_->set_title_finish(w * w * (3 - 2 * w));
    if (callback_) callback_(callback_context_, out.token_a, out.token_b);
    // Partners index into the previous frame, so frame, view and partners are passed or left out
    // together.
    const bool paired = have_previous_ && !out.fresh;
    renderer_->render(ram, displayed_, displayed_view_, paired ? &previous_ : nullptr,
                      paired ? &previous_view_ : nullptr, paired ? &partners_ : nullptr, &out.info);
    return true;
}

}  // namespace qel::scene_render
