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

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A place an emitter can sit on: a snapshot source or an emitter box.
struct Place {
    std::uint32_t key;  // kind << 16 | id or tag
    float min[3], max[3];
    float speed;
};

void nearest_point(float const* lo, float const* hi, float const* p, float* out) {
    for (int a = 0; a < 3; ++a) out[a] = std::clamp(p[a], lo[a], hi[a]);
}

float distance(float const* a, float const* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

void SoundEngine::Impl::emit_resolve_scopes() {
    std::int32_t realm = stats.ambience_realm;
    bool has_level = stats.ambience_level != 0xFFFFFFFFu;
    std::int64_t key = realm < 0 ? -2 : (static_cast<std::int64_t>(realm) << 16 | (stats.ambience_level & 0xFFFF));
    if (key == emit_scope_key) return;
    emit_scope_key = key;
    emit_rule_scope.fill(-1);
    emit_shot_scope.fill(-1);
    if (realm < 0) return;
    std::int32_t level_scope = has_level ? static_cast<std::int32_t>(0x10000u | stats.ambience_level) : INT32_MIN;
    auto rank = [&](std::int32_t scope) {
        if (has_level && scope == level_scope) return 3;
        if (scope == realm) return 2;
        if (scope == kScopeDefault) return 1;
        return 0;
    };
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

void SoundEngine::Impl::emit_select() {
    std::uint32_t emitters = 0;
    std::vector<bool> chosen_voice(emit_voices.size(), false);
    bool snapshot_here = stats.ambience_level != 0xFFFFFFFFu && sources.level == static_cast<std::int32_t>(stats.ambience_level);
    for (std::size_t ri = 0; ri < emit_rules.size(); ++ri) {
        EmitRule const& e = emit_rules[ri];
        if (e.kind >= 26 || emit_rule_scope[e.kind] != e.scope || e.scope == -1) continue;
        // The places of this kind within reach, nearest first.
        std::vector<std::pair<float, Place>> near;
        auto consider = [&](Place const& p) {
            float q[3];
            nearest_point(p.min, p.max, listener, q);
            float d = distance(q, listener);
            if (d < e.far) near.push_back({d, p});
        };
        if (snapshot_here) {
            for (std::uint32_t i = 0; i < sources.count; ++i) {
                world_sound::Source const& s = sources.sources[i];
                if (s.kind != e.kind) continue;
                Place p{static_cast<std::uint32_t>(s.kind) << 16 | s.id, {}, {}, s.speed};
                std::copy(s.min, s.min + 3, p.min);
                std::copy(s.max, s.max + 3, p.max);
                consider(p);
            }
        }
        for (EmitBox const& b : emit_boxes) {
            if (b.kind != e.kind || b.scope != e.scope) continue;
            Place p{b.kind << 16 | b.tag, {}, {}, 0.0f};
            std::copy(b.min, b.min + 3, p.min);
            std::copy(b.max, b.max + 3, p.max);
            consider(p);
        }
        std::stable_sort(near.begin(), near.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        if (near.size() > e.voices) near.resize(e.voices);
        for (auto const& [d, place] : near) {
            auto it = std::find_if(emit_voices.begin(), emit_voices.end(), [&](EmitVoice const& v) {
                return v.rule == static_cast<std::int32_t>(ri) && v.source == place.key;
            });
            if (it != emit_voices.end()) {
                it->target = 1.0f;
                chosen_voice[static_cast<std::size_t>(it - emit_voices.begin())] = true;
                continue;
            }
            Bed const& bed = beds[static_cast<std::size_t>(e.bed)];
            EmitVoice v;
            v.rule = static_cast<std::int32_t>(ri);
            v.source = place.key;
            std::size_t n = bed.clips.size();
            v.bed_clip = bed.clips[static_cast<std::size_t>(std::floor(next_random() * static_cast<float>(n))) % n];
            v.pitch = 1.0f + e.pitch * (2.0f * next_random() - 1.0f);
            v.rate[0] = 0.05f + 0.1f * next_random();
            v.rate[1] = 0.03f + 0.07f * next_random();
            v.phase[0] = kTwoPi * next_random();
            v.phase[1] = kTwoPi * next_random();
            v.target = 1.0f;
            BedClip const& clip = bed_clips[static_cast<std::size_t>(v.bed_clip)];
            auto start = static_cast<std::uint64_t>(next_random() * static_cast<float>(clip.length()));
            if (clip.streamed() && clip.pcm.empty()) {
                v.stream = std::make_shared<BedStream>(clip, start);
            } else {
                v.read_pos = static_cast<double>(start);
            }
            emit_voices.push_back(std::move(v));
            chosen_voice.push_back(true);
        }
    }
    for (std::size_t i = 0; i < emit_voices.size(); ++i) {
        if (!chosen_voice[i]) emit_voices[i].target = 0.0f;
        if (emit_voices[i].target > 0.0f) ++emitters;
    }
    stats.emitters = emitters;
}

void SoundEngine::Impl::emit_run_shots(double dt) {
    bool snapshot_here = stats.ambience_level != 0xFFFFFFFFu && sources.level == static_cast<std::int32_t>(stats.ambience_level);
    for (EmitShot& s : emit_shots) {
        if (s.kind >= 26 || emit_shot_scope[s.kind] != s.scope || s.scope == -1) {
            s.next_time = -1.0;
            continue;
        }
        if (s.next_time < 0) {
            s.next_time = s.min_s + (s.max_s - s.min_s) * next_random();
            continue;
        }
        s.next_time -= dt;
        if (s.next_time > 0) continue;
        s.next_time = s.min_s + (s.max_s - s.min_s) * next_random();
        std::vector<Place> places;
        if (snapshot_here) {
            for (std::uint32_t i = 0; i < sources.count; ++i) {
                world_sound::Source const& src = sources.sources[i];
                if (src.kind != s.kind) continue;
                Place p{0, {}, {}, src.speed};
                std::copy(src.min, src.min + 3, p.min);
                std::copy(src.max, src.max + 3, p.max);
                float q[3];
                nearest_point(p.min, p.max, listener, q);
                if (distance(q, listener) < s.far) places.push_back(p);
            }
        }
        for (EmitBox const& b : emit_boxes) {
            if (b.kind != s.kind || b.scope != s.scope) continue;
            Place p{0, {}, {}, 0.0f};
            std::copy(b.min, b.min + 3, p.min);
            std::copy(b.max, b.max + 3, p.max);
            float q[3];
            nearest_point(p.min, p.max, listener, q);
            if (distance(q, listener) < s.far) places.push_back(p);
        }
        if (places.empty()) continue;
        std::size_t n = places.size();
        Place const& p = places[static_cast<std::size_t>(std::floor(next_random() * static_cast<float>(n))) % n];
        float ux = next_random(), uy = next_random(), uz = next_random();
        SoundEvent ev;
        ev.t = static_cast<float>(clock);
        ev.has_pos = true;
        ev.pos[0] = p.min[0] + (p.max[0] - p.min[0]) * ux;
        ev.pos[2] = p.min[2] + (p.max[2] - p.min[2]) * uz;
        ev.pos[1] = s.where == 0 ? p.min[1] + (p.max[1] - p.min[1]) * uy : p.max[1];
        if (s.where == 2) {  // on the rim: snap one horizontal axis to a side
            if (uy < 0.5f) ev.pos[0] = ux < 0.5f ? p.min[0] : p.max[0];
            else ev.pos[2] = uz < 0.5f ? p.min[2] : p.max[2];
        }
        std::uint64_t before = stats.started;
        start(s.rule, ev);
        if (stats.started != before) ++stats.emitter_shots;
    }
}

void SoundEngine::Impl::run_emitters(std::size_t frames, float ambience_gain) {
    double dt = static_cast<double>(frames) / output_rate;
    auto dtf = static_cast<float>(dt);
    emit_resolve_scopes();
    emit_timer -= dt;
    if (emit_timer <= 0) {
        emit_timer = 0.1;
        emit_select();
    }
    std::int32_t realm = stats.ambience_realm;
    if (!emit_shots.empty() && realm >= 0) emit_run_shots(dt);
    bool snapshot_here = stats.ambience_level != 0xFFFFFFFFu && sources.level == static_cast<std::int32_t>(stats.ambience_level);
    plan.emits.resize(emit_voices.size());
    for (std::size_t vi = 0; vi < emit_voices.size(); ++vi) {
        EmitVoice& v = emit_voices[vi];
        EmitRule const& e = emit_rules[static_cast<std::size_t>(v.rule)];
        std::uint32_t kind = v.source >> 16, id = v.source & 0xFFFF;
        Place const* found = nullptr;
        Place place{};
        if (snapshot_here) {
            for (std::uint32_t i = 0; i < sources.count && !found; ++i) {
                world_sound::Source const& s = sources.sources[i];
                if (s.kind == kind && s.id == id) {
                    place = Place{v.source, {}, {}, s.speed};
                    std::copy(s.min, s.min + 3, place.min);
                    std::copy(s.max, s.max + 3, place.max);
                    found = &place;
                }
            }
        }
        for (std::size_t i = 0; i < emit_boxes.size() && !found; ++i) {
            EmitBox const& b = emit_boxes[i];
            if (b.scope == e.scope && b.kind == kind && b.tag == id) {
                place = Place{v.source, {}, {}, 0.0f};
                std::copy(b.min, b.min + 3, place.min);
                std::copy(b.max, b.max + 3, place.max);
                found = &place;
            }
        }
        if (found) {
            nearest_point(place.min, place.max, listener, v.near);
            v.speed = place.speed;
            v.extent = std::max(place.max[0] - place.min[0], place.max[2] - place.min[2]);
            v.found = true;
        } else {
            v.found = false;
            v.target = 0.0f;
        }
        if (realm < 0) v.target = 0.0f;
        float dx = v.near[0] - listener[0], dz = v.near[2] - listener[2], dy = v.near[1] - listener[1];
        float right = dz * std::sin(listener_yaw) - dx * std::cos(listener_yaw);
        float front = -dx * std::sin(listener_yaw) - dz * std::cos(listener_yaw);
        float w = std::sqrt(right * right + front * front);
        float d = std::sqrt(w * w + dy * dy);
        for (int k = 0; k < 2; ++k) {
            v.phase[k] += kTwoPi * v.rate[k] * dtf;
            if (v.phase[k] > kTwoPi) v.phase[k] -= kTwoPi;
        }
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
        float inside = d < 0.5f ? 1.0f : std::clamp((v.extent / 2) / (d + v.extent / 2 + 1), 0.0f, 1.0f);
        float fc = 20000.0f / (d / 45.0f + 1.0f);
        float x = w > 0.001f ? right / w : 0.0f;
        if (front < 0 && w > 1) {
            fc = std::min(20000.0f - 13000.0f * std::min(-front / w, 1.0f), fc);
            g *= 0.88f;
        }
        float pan = x * std::min(w / 4.0f, 1.0f) * 0.85f * (1.0f - 0.7f * width * inside);
        float tl = std::sqrt((1 - pan) / 2) * g, tr = std::sqrt((1 + pan) / 2) * g;
        float ts = 0.8f * width * inside * g;
        float tc = std::min(1.0f - std::exp(-kTwoPi * fc / static_cast<float>(output_rate)), 1.0f);
        float tsend = (0.5f + 0.5f * std::min(d / 30.0f, 1.0f)) * g * 0.6f;
        if (!v.started) {
            v.gain_l = tl, v.gain_r = tr, v.spread = ts, v.coef = tc, v.send = tsend;
            v.started = true;
        }
        EmitJob& j = plan.emits[vi];
        float from[5] = {v.gain_l, v.gain_r, v.spread, v.coef, v.send};
        float to[5] = {tl, tr, ts, tc, tsend};
        std::copy(from, from + 5, j.from);
        std::copy(to, to + 5, j.to);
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
            level = level < target ? std::min(target, level + rise) : std::max(target, level - fall);
            float const f = ramp[i];
            float const gain_l = j.from[0] + d[0] * f, gain_r = j.from[1] + d[1] * f, spread = j.from[2] + d[2] * f;
            float const coef = j.from[3] + d[3] * f, send_gain = j.from[4] + d[4] * f;
            if (!stream && n == 0) break;
            float l, r;
            bed_frame_at(stream, pcm, n, read_pos, l, r);
            float mid = (l + r) / 2, side = (l - r) / 2;
            lp0 += coef * (mid - lp0);
            lp1 += coef * (side - lp1);
            dry_out[i * 2] += (lp0 * gain_l + lp1 * spread) * level;
            dry_out[i * 2 + 1] += (lp0 * gain_r - lp1 * spread) * level;
            send_out[i] += lp0 * send_gain * level;
            read_pos += advance;
            if (!stream && read_pos >= static_cast<double>(n)) read_pos -= static_cast<double>(n);
        }
        v.level = level;
        v.lp[0] = lp0, v.lp[1] = lp1;
        v.read_pos = read_pos;
    }
    emit_voices.erase(std::remove_if(emit_voices.begin(), emit_voices.end(),
                                     [](EmitVoice const& v) { return v.level <= 0.0f && v.target <= 0.0f; }),
                      emit_voices.end());
}

}  // namespace qel
