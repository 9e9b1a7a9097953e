// World emitters: the scope chosen per world-sound kind, the choice of the
// sources near the listener that get looping voices, one-shot emitters, and
// the rendering of the emitter voices into the mix.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "runtime/audio/design/clips/clip_codec.h"
#include "runtime/audio/design/engine_state.h"

namespace qel {
namespace {

// Each call of run_emitters resolves the scopes, re-chooses the looping voices about ten times a
// second, counts down the one-shots and writes one job per voice into plan.emits. render_emitters
// then mixes those jobs, matching job to voice by index, so emit_voices must not change between
// the two calls. A voice's target (0 or 1) is set while planning, and its level follows it frame
// by frame while mixing. A voice is erased only once both are zero, so a source that drops out
// fades instead of clicking.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Clamps each axis separately, so a point inside the box comes back unchanged and its distance is
// 0. With a box spanning 0 to 10 on x and a listener at x 13, the result is x 10, 3 away.
void nearest_point(float const* lo, float const* hi, float const* p, float* out) {
    for (int a = 0; a < 3; ++a) out[a] = std::clamp(p[a], lo[a], hi[a]);
}

float distance(float const* a, float const* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

void SoundEngine::Impl::emit_resolve_scopes() {
    std::int32_t realm = stats.ambience_realm;
    bool has_level = static_cast<std::int32_t>(stats.ambience_level) >= 0;
    // Packs realm and level into one number so the tables are rebuilt only when either changes;
    // realm 3 with level 5 gives 196613. No realm gives -2, which a real pair cannot equal. The
    // key does not cover the rules themselves, so new rules go unnoticed until the place or this
    // key changes.
    std::int64_t key = realm < 0 ? -2 : (static_cast<std::int64_t>(realm) << 16 | (stats.ambience_level & 0xFFFF));
    if (key == emit_scope_key) return;
    emit_scope_key = key;
    emit_rule_scope.fill(-1);
    emit_shot_scope.fill(-1);
    if (realm < 0) return;
    // Level scopes sit above the realm numbers: level 5 is 0x10005.
    std::int32_t level_scope = has_level ? static_cast<std::int32_t>(0x10000u | stats.ambience_level) : INT32_MIN;
    auto rank = [&](std::int32_t scope) {
        if (has_level && scope == level_scope) return 3;
        if (scope == realm) return 2;
        if (scope == kScopeDefault) return 1;
        return 0;
    };
    // Picks one winning scope per kind, level over realm over default. The winner replaces the
    // others: if kind 4 has both a level rule and a default rule, only the level scope is heard
    // for kind 4. Rules and shots are resolved separately, so a kind may use different scopes in
    // each.
    auto choose = [&](auto const& records, std::array<std::int32_t, 26>& chosen) {
        std::array<int, 26> best{};
        for (auto const& r : records) {
            if (r.kind >= 26) continue;
            int k = rank(r.scope);
            if (k > best[r.kind]) best[r.kind] = k, chosen[r.kind] = r.scope;
        }
    };
    choose(emit_rules, emit_rule_scope);
    choose(emit_shots, emit_shot_scope);
}

// Visits the published sources first, and only if they belong to the current level, then the boxes
// whose scope equals the given one exactly. The order matters, because callers break ties and pick
// the first match by it. The visit cannot be stopped early, so a visitor that has enough must
// ignore the rest itself.
template <class Visit>
void SoundEngine::Impl::for_sources(std::uint32_t kind, std::int32_t scope, Visit&& visit) const {
    const auto level = static_cast<std::int32_t>(stats.ambience_level);
    if (level >= 0 && sources.level == level) {
        const std::uint32_t count = std::min<std::uint32_t>(sources.count, world_sound::kMaxPublished);
        for (std::uint32_t i = 0; i < count; ++i)
            if (sources.sources[i].kind == kind) visit(sources.sources[i]);
    }
    for (EmitBox const& b : emit_boxes) {
        if (b.kind != kind || b.scope != scope) continue;
        world_sound::Source s;
        s.kind = static_cast<std::uint8_t>(kind);
        s.id = b.tag;
        std::copy(b.min, b.min + 3, s.min);
        std::copy(b.max, b.max + 3, s.max);
        visit(s);
    }
}

float SoundEngine::Impl::emit_distance(world_sound::Source const& s) const {
    float q[3];
    nearest_point(s.min, s.max, listener, q);
    return distance(q, listener);
}

void SoundEngine::Impl::emit_select() {
    emit_cands.clear();
    for (std::size_t ri = 0; ri < emit_rules.size(); ++ri) {
        EmitRule const& e = emit_rules[ri];
        // The scope check comes first because -1 also marks a kind with no chosen scope; without
        // it, such a rule would match its own empty slot.
        if (e.scope == -1 || e.kind >= 26 || emit_rule_scope[e.kind] != e.scope) continue;
        const auto rule = static_cast<std::int32_t>(ri);
        // The sources of this kind within reach; the rule's count of them
        // (a count of 0 means one), nearest first, earlier first among equals.
        emit_near.clear();
        for_sources(e.kind, e.scope, [&](world_sound::Source const& s) {
            float d = emit_distance(s);
            if (d < e.far) emit_near.push_back({d, 0.0f, static_cast<std::uint32_t>(emit_near.size()), s});
        });
        const std::size_t most = std::min<std::size_t>(std::max<std::uint32_t>(1, e.voices), emit_near.size());
        // Only the front part that will be used gets sorted. The order field settles equal
        // distances, since partial_sort does not keep equal elements in place.
        std::partial_sort(emit_near.begin(), emit_near.begin() + static_cast<std::ptrdiff_t>(most), emit_near.end(),
                          [](EmitNear const& a, EmitNear const& b) {
                              return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
                          });
        for (std::size_t i = 0; i < most; ++i) {
            float const d = emit_near[i].distance;
            world_sound::Source const& s = emit_near[i].source;
            // Full strength up to ref, then ref / d, with a smooth fade to zero over the last 30
            // percent of far. With ref 5, far 100 and d 85, 5 / 85 is 0.059, t is 0.5 and the fade
            // halves it to 0.029. run_emitters repeats this curve and the modulation below, so
            // both must be changed together for the ranking to match what is heard.
            float att = d <= e.ref ? 1.0f : e.ref / d;
            if (d > 0.7f * e.far) {
                float t = std::clamp((e.far - d) / std::max(0.001f, e.far - 0.7f * e.far), 0.0f, 1.0f);
                att *= t * t * (3.0f - 2.0f * t);
            }
            float mod = 1.0f;
            switch (e.mod) {
                case 1: {
                    // Speed 4 gives 0.65, and 8 or more gives 1. A negative speed counts as
                    // standing still, at 0.3.
                    float v = s.speed * 0.125f;
                    mod = v < 0.0f ? 0.3f : std::min(1.0f, v) * 0.7f + 0.3f;
                    break;
                }
                case 2:
                    mod = gust * 0.55f + 0.65f;
                    break;
                case 3: {
                    float x = std::clamp(s.speed, 0.0f, 1.0f);
                    mod = (gust * 0.6f + 0.7f) * x * x;
                    break;
                }
                default:
                    break;
            }
            float gain = e.gain * att * mod;
            // The kind goes above the low 16 bits and the id within them, so kind 19 with id 7 is
            // 1245191. run_emitters splits the key the same way to find the source again.
            const std::uint32_t key = e.kind << 16 | s.id;
            // A source already playing keeps its place against a newcomer
            // that scores only a little higher, so emitters do not flicker.
            for (EmitVoice const& v : emit_voices)
                if (v.rule == rule && v.source == key && v.target > 0.0f) gain *= 1.3f;
            if (gain > 0.0001f) emit_cands.push_back({rule, key, gain});
        }
    }
    // Loudest first; an insertion sort keeps equal scores in the order found
    // and allocates nothing.
    for (std::size_t i = 1; i < emit_cands.size(); ++i) {
        EmitCand c = emit_cands[i];
        std::size_t j = i;
        for (; j > 0 && emit_cands[j - 1].gain < c.gain; --j) emit_cands[j] = emit_cands[j - 1];
        emit_cands[j] = c;
    }
    if (emit_cands.size() > kEmitKept) emit_cands.resize(kEmitKept);

    auto kept = [&](std::int32_t rule, std::uint32_t key) {
        return std::any_of(emit_cands.begin(), emit_cands.end(),
                           [&](EmitCand const& c) { return c.rule == rule && c.key == key; });
    };
    // A voice that is still fading out is revived here if its source is chosen again, continuing
    // from its present level rather than starting over.
    for (EmitVoice& v : emit_voices) v.target = kept(v.rule, v.source) ? 1.0f : 0.0f;

    for (EmitCand const& c : emit_cands) {
        bool playing = std::any_of(emit_voices.begin(), emit_voices.end(), [&](EmitVoice const& v) {
            return v.rule == c.rule && v.source == c.key && v.target > 0.0f;
        });
        // Voices still fading out count against the limit until the mixer drops them.
        if (playing || emit_voices.size() >= kEmitVoices) continue;
        EmitRule const& e = emit_rules[static_cast<std::size_t>(c.rule)];
        Bed const& bed = beds[static_cast<std::size_t>(e.bed)];
        EmitVoice v;
        v.rule = c.rule;
        v.source = c.key;
        // The draws, in this order: clip, start, pitch, two phases, two rates.
        const std::size_t n = bed.clips.size();
        // The modulo brings the index back to 0 should the draw reach 1. It also means the bed
        // must hold at least one clip.
        const auto pick = static_cast<std::size_t>(std::floor(static_cast<double>(next_random()) * static_cast<double>(n)));
        v.bed_clip = bed.clips[pick % n];
        BedClip const& clip = bed_clips[static_cast<std::size_t>(v.bed_clip)];
        const double at = static_cast<double>(next_random()) * static_cast<double>(clip.length());
        if (clip.streamed() && clip.pcm.empty()) {
            // A stream starts on a whole frame; the voice keeps the fraction.
            const double whole = std::floor(at);
            v.stream = std::make_shared<BedStream>(clip, static_cast<std::uint64_t>(whole));
            v.read_pos = at - whole;
        } else {
            v.read_pos = at;
        }
        // Spreads the pitch evenly around 1: with e.pitch at 0.05, a draw of 0 gives 0.95 and a
        // draw of 1 gives 1.05.
        v.pitch = 1.0f + (2.0f * next_random() - 1.0f) * e.pitch;
        v.phase[0] = kTwoPi * next_random();
        v.phase[1] = kTwoPi * next_random();
        // Cycles per second for the two slow waves of the swell, roughly 10 to 25 seconds and 23
        // to 77 seconds long. Differing rates keep neighbouring voices from swelling together.
        v.rate[0] = 0.04f + 0.06f * next_random();
        v.rate[1] = 0.013f + 0.03f * next_random();
        v.level = 0.0f;
        v.target = 1.0f;
        emit_voices.push_back(std::move(v));
    }
    stats.emitters = static_cast<std::uint32_t>(
        std::count_if(emit_voices.begin(), emit_voices.end(), [](EmitVoice const& v) { return v.target > 0.0f; }));
}

void SoundEngine::Impl::emit_run_shots(double dt) {
    for (EmitShot& s : emit_shots) {
        if (s.scope == -1 || s.kind >= 26 || emit_shot_scope[s.kind] != s.scope) {
            s.next_time = -1.0;  // disarmed
            continue;
        }
        if (s.next_time < 0) {
            // Just armed: the first shot comes sooner than the later ones.
            s.next_time = static_cast<double>(s.min_s) * 0.3 + static_cast<double>(s.max_s) * next_random() * 0.6;
            continue;
        }
        s.next_time -= dt;
        if (s.next_time > 0) continue;
        // The next wait is drawn before any source is looked for, so a shot with nothing in reach
        // loses its turn instead of trying again on each call.
        s.next_time = s.min_s + static_cast<double>(s.max_s - s.min_s) * next_random();
        // Up to 32 sources within reach, each weighted towards the listener.
        // A boat that is flagged as moving and runs below half speed is moored
        // and stays quiet.
        emit_gathered.clear();
        float total = 0.0f;
        for_sources(s.kind, s.scope, [&](world_sound::Source const& src) {
            if (emit_gathered.size() >= kShotSources) return;
            if (src.kind == 19 && (src.dynamic & 1) && src.speed < 0.5f) return;
            float d = emit_distance(src);
            if (!(d < s.far)) return;
            // Weight 1 at distance 0, 0.5 at 4 and 0.25 at 12, so far sources are still picked now
            // and then.
            float w = 1.0f / (1.0f + 0.25f * d);
            emit_gathered.push_back({d, w, 0, src});
            total += w;
        });
        if (emit_gathered.empty()) continue;
        // Walks the weights until the draw is used up. With weights 1, 0.5 and 0.25 and u at 1.2,
        // the first takes 1 and the remaining 0.2 falls in the second. The bound in the loop lets
        // the last source absorb any rounding excess.
        float u = next_random() * total;
        std::size_t pick = 0;
        while (pick + 1 < emit_gathered.size() && u > emit_gathered[pick].weight) u -= emit_gathered[pick++].weight;
        world_sound::Source const& p = emit_gathered[pick].source;
        SoundEvent ev;
        ev.id = 0xFFFFFFFFu;
        ev.qsn = 0;
        ev.t = static_cast<float>(clock);
        ev.has_pos = true;
        ev.pos[0] = p.min[0] + next_random() * (p.max[0] - p.min[0]);
        ev.pos[1] = p.min[1] + next_random() * (p.max[1] - p.min[1]);
        ev.pos[2] = p.min[2] + next_random() * (p.max[2] - p.min[2]);
        // Both settings put the sound at the box's highest y; 2 also moves it to the edge, while
        // other values keep the random point inside the box.
        if (s.where == 1 || s.where == 2) ev.pos[1] = p.max[1];
        if (s.where == 2) {
            // A point on the outline of the box's x-z rectangle: along min z,
            // along max z, then along min x and max x.
            float const dx = p.max[0] - p.min[0], dz = p.max[2] - p.min[2];
            // A distance along the perimeter, so long sides get proportionally more shots. With dx
            // 4 and dz 2 the perimeter is 12, and q at 9 lies on the min x side, 1 above min z.
            float const q = 2.0f * next_random() * (dx + dz);
            if (q < dx) {
                ev.pos[0] = p.min[0] + q, ev.pos[2] = p.min[2];
            } else if (q < 2.0f * dx) {
                ev.pos[0] = p.min[0] + q - dx, ev.pos[2] = p.max[2];
            } else if (q < 2.0f * dx + dz) {
                ev.pos[0] = p.min[0], ev.pos[2] = p.min[2] + q - 2.0f * dx;
            } else {
                ev.pos[0] = p.max[0], ev.pos[2] = p.min[2] + q - 2.0f * dx - dz;
            }
        }
        // start may begin nothing, so the shot is counted only when the started total has moved.
        std::uint64_t before = stats.started;
        start(s.rule, ev);
        if (stats.started != before) ++stats.emitter_shots;
    }
}

void SoundEngine::Impl::run_emitters(std::size_t frames, float ambience_gain) {
    double dt = static_cast<double>(frames) / output_rate;
    auto dtf = static_cast<float>(dt);
    // Must precede emit_select and emit_run_shots, which both read the scopes chosen here.
    emit_resolve_scopes();
    emit_timer -= dt;
    if (emit_timer <= 0) {
        emit_timer = 0.1;
        emit_select();
    }
    std::int32_t realm = stats.ambience_realm;
    if (!emit_shots.empty() && realm >= 0) emit_run_shots(dt);
    // Sized after the selection, which may have added voices.
    plan.emits.resize(emit_voices.size());
    for (std::size_t vi = 0; vi < emit_voices.size(); ++vi) {
        EmitVoice& v = emit_voices[vi];
        EmitRule const& e = emit_rules[static_cast<std::size_t>(v.rule)];
        // The voice follows the first source of its rule with its key.
        world_sound::Source place;
        bool found = false;
        for_sources(v.source >> 16, e.scope, [&](world_sound::Source const& s) {
            if (!found && s.id == (v.source & 0xFFFF)) place = s, found = true;
        });
        if (found) {
            nearest_point(place.min, place.max, listener, v.near);
            v.speed = place.speed;
            v.extent = std::max(place.max[0] - place.min[0], place.max[2] - place.min[2]);
            v.found = true;
        } else {
            // The last position, speed and extent stay in the voice, so it fades out where the
            // source was last seen.
            v.found = false;
            v.target = 0.0f;
        }
        if (realm < 0) v.target = 0.0f;
        float dx = v.near[0] - listener[0], dz = v.near[2] - listener[2], dy = v.near[1] - listener[1];
        // Turns the offset into the listener's own axes. At yaw 0 the listener faces negative z,
        // and an offset of dx 3, dz -4 becomes right -3, front 4.
        float right = dz * std::sin(listener_yaw) - dx * std::cos(listener_yaw);
        float front = -dx * std::sin(listener_yaw) - dz * std::cos(listener_yaw);
        float w = std::sqrt(right * right + front * front);
        float d = std::sqrt(w * w + dy * dy);
        for (int k = 0; k < 2; ++k) {
            v.phase[k] += kTwoPi * v.rate[k] * dtf;
            if (v.phase[k] > kTwoPi) v.phase[k] -= kTwoPi;
        }
        // The two sines sum to at most 1 in size, so the swell stays within 1.5 dB either way, a
        // factor of about 0.84 to 1.19.
        float swell = std::pow(10.0f, (0.6f * std::sin(v.phase[0]) + 0.4f * std::sin(v.phase[1])) * 1.5f / 20.0f);
        float t = d <= e.ref ? 1.0f : e.ref / d;
        if (d > 0.7f * e.far) {
            float o = std::clamp((e.far - d) / std::max(0.3f * e.far, 0.001f), 0.0f, 1.0f);
            t *= o * o * (3.0f - 2.0f * o);
        }
        float g0 = e.gain * t, p0 = v.pitch;
        switch (e.mod) {
            case 1: {
                float s = v.speed / 8.0f;
                float m = s < 0 ? 0.0f : std::min(s, 1.0f);
                g0 *= 0.3f + 0.7f * m;
                p0 *= 0.88f + 0.24f * m;
                break;
            }
            case 2:
                g0 *= 0.65f + 0.55f * gust;
                p0 *= 0.97f + 0.06f * gust;
                break;
            case 3: {
                float x = std::clamp(v.speed, 0.0f, 1.0f);
                g0 *= (0.7f + 0.6f * gust) * x * x;
                p0 *= 0.97f + 0.06f * gust;
                break;
            }
            default:
                break;
        }
        float g = swell * g0 * ambience_gain * (1.0f - 0.3f * duck);
        float width = std::clamp(e.width, 0.0f, 1.0f);
        // How far the listener counts as being within the source: 1 when closer than 0.5,
        // otherwise falling with distance and rising with size. An extent of 20 at distance 9
        // gives 10 / 20, or 0.5.
        float inside = d < 0.5f ? 1.0f : std::clamp((v.extent / 2) / (d + v.extent / 2 + 1), 0.0f, 1.0f);
        float fc = 20000.0f / (d / 45.0f + 1.0f);
        float x = w > 0.001f ? right / w : 0.0f;
        // Sources behind are duller and slightly quieter, down to a 7000 Hz cutoff directly
        // behind. Requiring w above 1 avoids a sudden change as the listener walks through the
        // source.
        if (front < 0 && w > 1) {
            fc = std::min(20000.0f - 13000.0f * std::min(-front / w, 1.0f), fc);
            g *= 0.88f;
        }
        // Panning eases to the centre within 4 units, so a source passing close by does not jump
        // from ear to ear. A wide source around the listener is centred further. The square roots
        // below keep the summed power constant: pan 0.425 gives 0.536 and 0.844, whose squares add
        // up to 1.
        float pan = x * std::min(w / 4.0f, 1.0f) * 0.85f * (1.0f - 0.7f * width * inside);
        float tl = std::sqrt((1 - pan) / 2) * g, tr = std::sqrt((1 + pan) / 2) * g;
        float ts = 0.8f * width * inside * g;
        float tc = std::min(1.0f - std::exp(-kTwoPi * fc / static_cast<float>(output_rate)), 1.0f);
        float tsend = (0.5f + 0.5f * std::min(d / 30.0f, 1.0f)) * g * 0.6f;
        // A new voice starts at its final values, as there is no earlier block to ramp from; its
        // level alone provides the fade in.
        if (!v.started) {
            v.gain_l = tl, v.gain_r = tr, v.spread = ts, v.coef = tc, v.send = tsend;
            v.started = true;
        }
        EmitJob& j = plan.emits[vi];
        // Each ramp begins where the previous block's ended, which keeps gains and filter free of
        // steps between blocks.
        float from[5] = {v.gain_l, v.gain_r, v.spread, v.coef, v.send};
        float to[5] = {tl, tr, ts, tc, tsend};
        std::copy(from, from + 5, j.from);
        std::copy(to, to + 5, j.to);
        // Per-frame steps for a full fade in of 0.9 seconds and a full fade out of 1.6 seconds.
        j.rise = static_cast<float>(1.0 / (0.9 * output_rate));
        j.fall = static_cast<float>(1.0 / (1.6 * output_rate));
        j.advance = p0 * 48000.0 / output_rate;
        v.gain_l = tl, v.gain_r = tr, v.spread = ts, v.coef = tc, v.send = tsend;
    }
}

void SoundEngine::Impl::render_emitters() {
    std::size_t const frames = plan.frames;
    float const* ramp = plan.ramp.data();
    float* dry_out = dry.data();
    float* send_out = send.data();
    for (std::size_t vi = 0; vi < emit_voices.size(); ++vi) {
        EmitVoice& v = emit_voices[vi];
        EmitJob const& j = plan.emits[vi];
        BedClip const& clip = bed_clips[static_cast<std::size_t>(v.bed_clip)];
        BedStream* stream = v.stream.get();
        std::int16_t const* pcm = stream ? nullptr : clip.pcm.data();
        std::uint64_t const n = stream ? 0 : clip.pcm.size() / 2;
        float d[5];
        for (int k = 0; k < 5; ++k) d[k] = j.to[k] - j.from[k];
        float const target = v.target, rise = j.rise, fall = j.fall;
        double const advance = j.advance;
        float level = v.level, lp0 = v.lp[0], lp1 = v.lp[1];
        double read_pos = v.read_pos;
        for (std::size_t i = 0; i < frames; ++i) {
            // The clamp makes the level land exactly on its target, which the removal test at the
            // end relies on.
            level = level < target ? std::min(target, level + rise) : std::max(target, level - fall);
            float const f = ramp[i];
            float const gain_l = j.from[0] + d[0] * f, gain_r = j.from[1] + d[1] * f, spread = j.from[2] + d[2] * f;
            float const coef = j.from[3] + d[3] * f, send_gain = j.from[4] + d[4] * f;
            if (!stream && n == 0) break;
            float l, r;
            bed_frame_at(stream, pcm, n, read_pos, l, r);
            // Splitting into mid and side lets the mid be panned while the side is added with
            // opposite signs, giving width without moving the centre. Both pass through the same
            // low-pass.
            float mid = (l + r) / 2, side = (l - r) / 2;
            lp0 += coef * (mid - lp0);
            lp1 += coef * (side - lp1);
            dry_out[i * 2] += (lp0 * gain_l + lp1 * spread) * level;
            dry_out[i * 2 + 1] += (lp0 * gain_r - lp1 * spread) * level;
            send_out[i] += lp0 * send_gain * level;
            read_pos += advance;
            // Subtracting the length rather than resetting to 0 keeps the fraction, so the loop
            // stays in step: in a 100-frame clip, 100.3 becomes 0.3.
            if (!stream && read_pos >= static_cast<double>(n)) read_pos -= static_cast<double>(n);
        }
        v.level = level;
        v.lp[0] = lp0, v.lp[1] = lp1;
        v.read_pos = read_pos;
    }
    // Done after the loop, since erasing inside it would shift voices away from their jobs. A
    // voice just added has level 0 but target 1, so it survives.
    emit_voices.erase(std::remove_if(emit_voices.begin(), emit_voices.end(),
                                     [](EmitVoice const& v) { return v.level <= 0.0f && v.target <= 0.0f; }),
                      emit_voices.end());
}

}  // namespace qel
