// The sound-design engine's mix: ambience beds with weather and thunder, the
// procedural air, ambient spots, event voices with distance, pan, filter and
// Doppler, ducking and widening of the ambience, the reverb, the master gain
// and a peak limiter.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/audio/design/clips/clip_codec.h"
#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/world/scene_audio_hints.h"

namespace qel {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// rt60 is the decay time in seconds. damp is the coefficient of the one-pole low-pass in each
// delay line, so a smaller value gives a darker tail.
struct Verb {
    float rt60, damp, wet;
};
// Indexed by realm 0 to 12 and used when no reverb zone matches. A realm outside that range takes
// entry 0.
constexpr Verb kRealmVerb[13] = {{1.2f, 0.45f, 0.16f}, {1.9f, 0.40f, 0.24f}, {0.9f, 0.55f, 0.12f}, {0.7f, 0.60f, 0.09f},
                                 {1.0f, 0.35f, 0.13f}, {3.6f, 0.38f, 0.30f}, {2.3f, 0.30f, 0.26f}, {1.3f, 0.45f, 0.15f},
                                 {1.0f, 0.50f, 0.13f}, {2.1f, 0.55f, 0.22f}, {3.0f, 0.35f, 0.28f}, {0.8f, 0.60f, 0.10f},
                                 {1.6f, 0.42f, 0.20f}};

// Takes off a single turn, so the phase may advance by at most one turn between calls.
float wrap(float phase) { return phase > kTwoPi ? phase - kTwoPi : phase; }

// Listener-relative right and front components of a point (yaw θ).
void relative(float const* listener, float yaw, float const* p, float& right, float& front, float& dy) {
    float dx = p[0] - listener[0], dz = p[2] - listener[2];
    dy = p[1] - listener[1];
    // At yaw 0 this reduces to right = -dx and front = -dz, so a point 5 units towards negative z
    // lies 5 units in front.
    right = dz * std::sin(yaw) - dx * std::cos(yaw);
    front = -dx * std::sin(yaw) - dz * std::cos(yaw);
}

}  // namespace

constexpr std::size_t Fdn::kLength[Fdn::kLines];

// Must run before run or run_block, because it allocates the delay lines and fills the gains that
// both read. Later calls cost little unless rt60 or the rate has moved.
void Fdn::prepare(double rate) {
    if (!allocated) {
        for (std::size_t i = 0; i < kLines; ++i) lines[i].assign(kLength[i], 0.0f);
        allocated = true;
    }
    // Each gain makes a signal lose 60 dB over rt60 seconds, however long its line is. A
    // 480-sample line at 48000 Hz with an rt60 of 1 s gets 10^(-0.03), about 0.933 per pass. While
    // rt60 glides the gains are recomputed on each call.
    if (!has_gains || gains_rt60 != rt60 || gains_rate != rate) {
        for (std::size_t i = 0; i < kLines; ++i)
            gains[i] = std::pow(10.0f, static_cast<float>(-3.0 * kLength[i] / (rate * std::max(rt60, 0.1f))));
        gains_rt60 = rt60;
        gains_rate = rate;
        has_gains = true;
    }
}

// Handles one sample and overwrites its two outputs, where run_block adds to its buffer. Both
// share the same state and arithmetic, so a change to one belongs in the other.
void Fdn::run(float in, float& out_l, float& out_r) {
    float s[kLines];
    float sum = 0.0f;
    for (std::size_t i = 0; i < kLines; ++i) {
        float y = lines[i][pos[i]];
        lp[i] += damp * (y - lp[i]);
        s[i] = lp[i] * gains[i];
        sum += s[i];
    }
    // Subtracting a quarter of the sum from each line is a Householder reflection for eight lines
    // (2/8). It mixes the lines without adding energy, so the decay is set by gains and damp
    // alone.
    float m = 0.25f * sum;
    for (std::size_t i = 0; i < kLines; ++i) {
        // The slot was read above before it is overwritten here, which makes the delay exactly
        // kLength samples.
        lines[i][pos[i]] = s[i] - m + in;
        if (++pos[i] == kLength[i]) pos[i] = 0;
    }
    out_l = 0.5f * wet * (s[0] + s[2] + s[4] + s[6]);
    out_r = 0.5f * wet * (s[1] + s[3] + s[5] + s[7]);
}

// Works on local copies of the positions and filter states and stores them back after the last
// frame. The wet signal is added to interleaved stereo, so dry must already hold valid samples.
// The lines must have been allocated by prepare.
void Fdn::run_block(float const* send, float* dry, std::size_t frames) {
    float* line[kLines];
    std::size_t at[kLines];
    float state[kLines];
    for (std::size_t i = 0; i < kLines; ++i) {
        line[i] = lines[i].data();
        at[i] = static_cast<std::size_t>(pos[i]);
        state[i] = lp[i];
    }
    float const d = damp;
    float const half_wet = 0.5f * wet;
    for (std::size_t f = 0; f < frames; ++f) {
        float s[kLines];
        float sum = 0.0f;
        for (std::size_t i = 0; i < kLines; ++i) {
            float y = line[i][at[i]];
            state[i] += d * (y - state[i]);
            s[i] = state[i] * gains[i];
            sum += s[i];
        }
        float m = 0.25f * sum;
        float in = send[f];
        for (std::size_t i = 0; i < kLines; ++i) {
            line[i][at[i]] = s[i] - m + in;
            if (++at[i] == kLength[i]) at[i] = 0;
        }
        dry[f * 2] += half_wet * (s[0] + s[2] + s[4] + s[6]);
        dry[f * 2 + 1] += half_wet * (s[1] + s[3] + s[5] + s[7]);
    }
    for (std::size_t i = 0; i < kLines; ++i) {
        pos[i] = at[i];
        lp[i] = state[i];
    }
}

// Compares with exact zero, so a very faint tail still counts as sounding. The scan stops at the
// first non-zero value and walks the whole network only when it is empty.
bool Fdn::silent() const {
    if (!allocated) return true;
    for (std::size_t i = 0; i < kLines; ++i) {
        if (lp[i] != 0.0f) return false;
        for (float v : lines[i]) {
            if (v != 0.0f) return false;
        }
    }
    return true;
}

// Adds filtered noise to the interleaved stereo buffer. Each channel has its own noise, filters
// and slow phase, which keeps the two sides uncorrelated. Gust g raises both the loudness and the
// pitch of the upper band.
void GothicAir::render(float* out, std::size_t frames, double rate, int realm, float g, float level) {
    if (frames == 0 || level <= 0.00001f) return;
    struct Row {
        float low_hz, low_gain, high_hz, high_damp, high_gain, sensitivity;
    };
    static constexpr Row kRows[12] = {
        {78, 0.042f, 340, 0.28f, 0.022f, 0.75f}, {95, 0.036f, 520, 0.24f, 0.032f, 1.0f},
        {105, 0.026f, 680, 0.35f, 0.028f, 0.9f}, {72, 0.034f, 410, 0.38f, 0.020f, 0.55f},
        {66, 0.046f, 270, 0.22f, 0.016f, 0.45f}, {58, 0.056f, 310, 0.30f, 0.026f, 0.8f},
        {82, 0.038f, 440, 0.26f, 0.026f, 0.85f}, {74, 0.048f, 490, 0.28f, 0.030f, 0.95f},
        {88, 0.034f, 640, 0.19f, 0.038f, 1.15f}, {68, 0.040f, 390, 0.14f, 0.024f, 0.65f},
        {92, 0.032f, 580, 0.24f, 0.034f, 1.05f}, {76, 0.032f, 330, 0.30f, 0.016f, 0.5f}};
    // Realms 1 to 11 take rows 0 to 10. Anything else, realm 0 included, takes the last row.
    Row const& row = (realm >= 1 && realm <= 11) ? kRows[realm - 1] : kRows[11];
    auto dt = static_cast<float>(static_cast<double>(frames) / rate);
    // The phases move once per block, with periods of about 13.7 s and 21.3 s, so the filter
    // coefficients below stay constant within a block.
    phase[0] = std::fmod(phase[0] + dt * 0.45867252f, kTwoPi);
    phase[1] = std::fmod(phase[1] + dt * 0.29530972f, kTwoPi);
    auto k = static_cast<float>(1.0 / std::max(rate, 8000.0));
    float pi = std::numbers::pi_v<float>;
    // This is the tuning coefficient of a state-variable filter; 78 Hz at 48000 Hz gives about
    // 0.0102. The caps here and on h keep the filters stable at low output rates.
    float r = std::min(2.0f * std::sin(pi * row.low_hz * k), 0.45f);
    float h[2];
    for (int c = 0; c < 2; ++c)
        h[c] = std::min(2.0f * std::sin(pi * row.high_hz * (0.78f + 0.48f * g + 0.14f * std::sin(phase[c])) * k), 0.55f);
    float a = (0.75f + 0.45f * g) * row.low_gain * level;
    float b = (0.55f + row.sensitivity * g) * row.high_gain * level;
    for (std::size_t i = 0; i < frames; ++i) {
        // Xorshift step. A state of zero would stay zero for good, so both seeds have to be
        // non-zero.
        for (auto& x : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        for (int c = 0; c < 2; ++c) {
            float n = static_cast<float>(static_cast<std::int32_t>(noise[c])) * (1.0f / 2147483648.0f);
            // Three leaky integrators with different leaks weight the white noise towards the low
            // end. The leaks are per sample, so the colour shifts somewhat with the output rate.
            rumble[c][0] = rumble[c][0] * 0.997f + 0.029f * n;
            rumble[c][1] = rumble[c][1] * 0.985f + 0.032f * n;
            drift[c] = 0.95f * drift[c] + 0.048f * n;
            float e = 0.018f * n + rumble[c][0] + rumble[c][1] + drift[c];
            // The band-pass state is updated from the old low-pass state, and the low-pass then
            // uses the new band-pass value. Keep this order, since the filter's tuning and
            // stability depend on it.
            low_bp[c] += r * (e - low_lp[c] - 0.55f * low_bp[c]);
            low_lp[c] += r * low_bp[c];
            high_bp[c] += h[c] * (e - high_lp[c] - row.high_damp * high_bp[c]);
            high_lp[c] += h[c] * high_bp[c];
            out[i * 2 + static_cast<std::size_t>(c)] += low_bp[c] * a + high_bp[c] * b;
        }
    }
}

// Counts down the spots of the one active scope and starts a voice when a wait runs out.
// plan_block calls it before plan_voices, so a spot that starts here is heard in the same block.
void SoundEngine::Impl::run_spots(std::size_t frames) {
    double dt = static_cast<double>(frames) / output_rate;
    clock += dt;
    std::int32_t realm = stats.ambience_realm;
    auto has = [&](std::int32_t scope) {
        return std::any_of(spots.begin(), spots.end(), [&](Spot const& s) { return s.scope == scope; });
    };
    std::int32_t active = kScopeNone;
    if (realm >= 0) {
        // A level scope is the level id with bit 16 set, for example 0x10203 for level 0x203. The
        // level wins over the realm, and the realm over the default; scopes are not mixed.
        std::int32_t level_key = static_cast<std::int32_t>(stats.ambience_level | 0x10000u);
        if (stats.ambience_level != 0xFFFFFFFFu && has(level_key)) active = level_key;
        else if (has(realm)) active = realm;
        else if (has(kScopeDefault)) active = kScopeDefault;
    }
    for (Spot& s : spots) {
        if (active == kScopeNone || s.scope != active) {
            // Forgetting the wait makes a spot draw a fresh first wait when its scope becomes
            // active again.
            s.next_time = -1.0;
            continue;
        }
        if (s.next_time < 0) {
            // The first wait is drawn differently from the later ones, so a spot can be heard soon
            // after arrival. With min_s 10 and max_s 20 it lies between 1.8 and 14.8 s, while
            // later waits lie between 7.8 and 15.6 s.
            s.next_time = 0.18 * s.min_s + 0.65 * s.max_s * next_random();
            continue;
        }
        s.next_time -= dt;
        if (s.next_time > 0) continue;
        s.next_time = (s.min_s + (s.max_s - s.min_s) * next_random()) * 0.78;
        float a = kTwoPi * next_random();
        float d = s.near + (s.far - s.near) * next_random();
        float y = listener[1] + 4.0f * (next_random() - 0.5f);
        SoundEvent ev;
        ev.t = static_cast<float>(clock);
        ev.has_pos = true;
        ev.pos[0] = listener[0] + d * std::cos(a), ev.pos[1] = y, ev.pos[2] = listener[2] + d * std::sin(a);
        float vel[3] = {0, 0, 0};
        // A moving spot starts at the far distance and heads for a point at the near distance, at
        // right angles to its bearing, so it passes beside the listener and not through it. With a
        // = 0, near 5, far 50 and side 1 it goes from (50, 0) towards (0, 5), relative to the
        // listener.
        if (s.move > 0) {
            float side = next_random() < 0.5f ? -1.0f : 1.0f;
            float sx = listener[0] + s.far * std::cos(a), sz = listener[2] + s.far * std::sin(a);
            float ax = listener[0] - side * s.near * std::sin(a), az = listener[2] + side * s.near * std::cos(a);
            float len = std::max(std::hypot(ax - sx, az - sz), 0.001f);
            ev.pos[0] = sx, ev.pos[2] = sz;
            vel[0] = s.move * (ax - sx) / len;
            vel[2] = s.move * (az - sz) / len;
        }
        // start may decline the request, and it raises serial only when it appends a voice.
        // Without this check the velocity could land on an unrelated voice at the back of the
        // list.
        std::uint64_t before = serial;
        start(s.rule, ev);
        if (serial != before && s.move > 0) {
            Voice& v = voices.back();
            std::copy(vel, vel + 3, v.vel);
            v.moving = true;
        }
    }
}

// Turns each live voice into a job holding the gains and filter coefficient at both ends of the
// block, so rendering can ramp between them without the voice list. Gains of non-ambient voices
// are summed into duck_sum.
void SoundEngine::Impl::plan_voices(std::size_t frames, float& duck_sum) {
    float amb_gain = g_ambience_gain.load(std::memory_order_relaxed);
    auto dt = static_cast<float>(static_cast<double>(frames) / output_rate);
    plan.voices.clear();
    for (Voice& v : voices) {
        Clip const& clip = clips[static_cast<std::size_t>(v.clip)];
        Rule const& rule = rules[static_cast<std::size_t>(v.rule)];
        if (v.moving)
            for (int a = 0; a < 3; ++a) v.pos[a] += v.vel[a] * dt;
        float target[2] = {v.gain, v.gain};
        float coef = 1.0f;
        float rel[3] = {v.pos[0] - listener[0], v.pos[1] - listener[1], v.pos[2] - listener[2]};
        float rel_len = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
        bool placed = v.positional && v.has_pos;
        if (placed) {
            float right, front, dy;
            relative(listener, listener_yaw, v.pos, right, front, dy);
            float h = std::sqrt(right * right + front * front);
            float d = std::sqrt(h * h + dy * dy);
            // Pan reaches at most 0.85 to either side and shrinks to the centre within 4 units,
            // which avoids jumps as a source passes the listener. A source 4 units to the right
            // gives p = 0.85 and gains of about 0.27 and 0.96; their squares sum to 1, so loudness
            // does not change with pan.
            float p = std::min(h / 4.0f, 1.0f) * 0.85f * (h > 0.001f ? right / h : 0.0f);
            float gl = std::sqrt((1 - p) / 2), gr = std::sqrt((1 + p) / 2);
            // Distance dulls the sound: the cutoff is 20000 Hz at the listener and 10000 Hz at 45
            // units.
            float fc = 20000.0f / (d / 45.0f + 1.0f);
            float behind = 1.0f;
            if (front < 0) {
                // A source directly behind is held to 7000 Hz, and the lower of this and the
                // distance cutoff wins.
                fc = std::min(20000.0f - 13000.0f * std::min(-front / std::max(h, 0.001f), 1.0f), fc);
                behind = 0.88f;
            }
            // Full level holds up to 18 units for explosions and 8 for other sounds. At 33 units
            // an ordinary sound is at 0.5 and an explosion at about 0.76.
            float dist = v.explosion ? 1.0f / (std::max(d - 18.0f, 0.0f) / 48.0f + 1.0f)
                                     : 1.0f / (std::max(d - 8.0f, 0.0f) / 25.0f + 1.0f);
            target[0] = dist * v.gain * behind * gl;
            target[1] = dist * v.gain * behind * gr;
            coef = std::min(1.0f - std::exp(-kTwoPi * fc / static_cast<float>(output_rate)), 1.0f);
        }
        float factor = 1.0f;
        if (rule.ambient) {
            // Ambient rules follow the ambience gain and are left out of the ducking sum,
            // otherwise the ambience would duck itself.
            factor = rule.bank == "AMBSPOT" ? 1.5f * amb_gain : amb_gain;
        } else {
            // Uses the gain before distance and pan, so a far voice ducks the ambience as much as
            // a near one.
            duck_sum += v.gain;
        }
        target[0] *= factor, target[1] *= factor;
        double step = v.step;
        if (v.moving && v.has_pos) {
            float dot = rel[0] * v.vel[0] + rel[1] * v.vel[1] + rel[2] * v.vel[2];
            // The dot product over the distance is the speed away from the listener. Approaching
            // at 11 units per second raises the pitch by 5 percent, and the clamp limits the shift
            // to 7 percent either way. The floor of 1 on the distance avoids a division by zero.
            step *= std::clamp(1.0f - dot / std::max(rel_len, 1.0f) / 220.0f, 0.93f, 1.07f);
        }
        // The send ignores distance attenuation and even rises up to 30 units, so far sounds
        // become more reverberant as their direct part fades.
        float send_level = (placed ? 0.5f + 0.5f * std::min(rel_len / 30.0f, 1.0f) : 0.35f) * factor * v.gain;
        // A new voice begins at its target values; ramping up from zero would soften its attack.
        if (!v.started) {
            v.cur_gain[0] = target[0], v.cur_gain[1] = target[1], v.cur_coef = coef;
            v.started = true;
        }
        std::size_t k = 0;
        if (v.delay > 0) {
            // k is the frame in this block at which the voice begins. A delay of 700 with
            // 512-frame blocks gives k = 512 and no job, then k = 188 in the next block.
            k = static_cast<std::size_t>(std::min<std::uint64_t>(v.delay, frames));
            v.delay -= k;
        }
        VoiceJob j;
        j.serial = v.serial;
        // The job keeps this pointer after the engine mutex is released, so clips must not be
        // moved or resized until the block is finished.
        j.clip = &clip;
        j.read_pos = v.read_pos;
        j.step = step;
        j.clip_frames = static_cast<double>(clip.pcm.size() / clip.channels);
        j.k = k;
        j.from[0] = v.cur_gain[0], j.from[1] = v.cur_gain[1], j.coef_from = v.cur_coef;
        j.to[0] = target[0], j.to[1] = target[1], j.coef_to = coef;
        j.send_level = send_level;
        j.lp[0] = v.lp[0], j.lp[1] = v.lp[1];
        // A voice that stays silent this block keeps its state as it is.
        if (k < frames && v.read_pos < j.clip_frames) plan.voices.push_back(j);
        // Also done for a voice without a job, so its next ramp starts from an up-to-date value.
        v.cur_gain[0] = target[0], v.cur_gain[1] = target[1], v.cur_coef = coef;
    }
}

// Chooses which beds should sound and prepares a job for each one that is audible or wanted. Keys
// below 0x20000 are place beds and the rest are weather beds, so one of each kind can have a
// target of 1 while others fade out.
void SoundEngine::Impl::plan_beds(std::size_t frames, float amb_gain, std::int32_t bed_key, bool has_bed_key,
                                  bool weather_on, std::int32_t weather_key, float weather_gain) {
    auto dtf = static_cast<float>(static_cast<double>(frames) / output_rate);
    plan.beds.clear();
    for (Bed& b : beds) {
        bool realm_bed = b.key < 0x20000;
        float target = ((realm_bed && has_bed_key && b.key == bed_key) || (!realm_bed && weather_on && b.key == weather_key))
                           ? 1.0f : 0.0f;
        // Dropping the clip once the bed has faded out means the next entry picks a new clip and a
        // new starting point.
        if (b.level <= 0.0f && target == 0.0f) {
            b.current_clip = -1;
            b.stream.reset();
            continue;
        }
        if (b.current_clip < 0) {
            if (b.clips.empty()) continue;
            std::size_t n = b.clips.size();
            b.current_clip = b.clips[static_cast<std::size_t>(std::floor(next_random() * static_cast<float>(n))) % n];
            BedClip const& c = bed_clips[static_cast<std::size_t>(b.current_clip)];
            b.position = next_random() * static_cast<double>(c.length());
            if (c.streamed() && c.pcm.empty()) {
                // A stream opens at the whole frame and the position keeps the fraction: a start
                // of 1234.6 opens at 1234 with position 0.6.
                auto whole = static_cast<std::uint64_t>(b.position);
                b.stream = std::make_shared<BedStream>(c, whole);
                b.position -= static_cast<double>(whole);
            }
        }
        b.phase_a = wrap(b.phase_a + kTwoPi * b.rate_a * dtf);
        b.phase_b = wrap(b.phase_b + kTwoPi * b.rate_b * dtf);
        // The weights 0.6 and 0.4 sum to 1, so the swell stays within depth_db either way; a depth
        // of 3 dB gives factors from about 0.71 to 1.41.
        float swell = std::pow(10.0f, (0.6f * std::sin(b.phase_a) + 0.4f * std::sin(b.phase_b)) * b.depth_db / 20.0f);
        // weather_gain is zero once the weather stops. The fixed 0.7 lets the old weather bed fade
        // out where that zero would cut it at once.
        float level_gain = realm_bed ? (0.9f + 0.24f * gust) * 1.26f
                                     : (target > 0 ? weather_gain * (0.86f + 0.24f * gust) : 0.7f);
        BedJob j;
        // render_beds writes level and position back through this pointer after the engine mutex
        // is released, so beds must stay in place until then.
        j.bed = &b;
        j.clip = &bed_clips[static_cast<std::size_t>(b.current_clip)];
        j.length = static_cast<double>(j.clip->length());
        // Level change per output frame, giving a full fade in 2.5 s.
        j.fade = static_cast<float>(1.0 / (2.5 * output_rate));
        j.gain = level_gain * swell * b.gain * amb_gain;
        j.target = target;
        j.advance = 48000.0 / output_rate;
        plan.beds.push_back(j);
    }
}

// Advances the engine by one block and leaves what rendering needs in plan. The caller holds the
// engine mutex. Steps that can start voices come before plan_voices so that their sounds join this
// block. A false result means there is nothing to render.
bool SoundEngine::Impl::plan_block(std::size_t frames, double rate) {
    if (rate > 1000.0 && rate != output_rate) {
        // Steps were computed against the old rate. Going from 48000 to 96000 Hz halves them and
        // keeps the pitch.
        for (Voice& v : voices) v.step *= output_rate / rate;
        output_rate = rate;
    }
    // Keeps blocks running for 4 s after the last voice so the reverb can ring out.
    if (!voices.empty() || !emit_voices.empty()) tail = static_cast<std::uint64_t>(4.0 * output_rate);
    bool beds_quiet = std::all_of(beds.begin(), beds.end(), [](Bed const& b) { return b.level <= 0.0f; });
    if (voices.empty() && emit_voices.empty() && beds_quiet && stats.ambience_realm == -1 && air_level <= 0.00001f &&
        !(tail > 0 && frames > 0))
        return false;
    if (frames == 0) return false;
    tail = tail > frames ? tail - frames : 0;
    plan.frames = frames;
    plan.rate = output_rate;
    plan.master_gain = master_gain;
    double dt = static_cast<double>(frames) / output_rate;
    auto dtf = static_cast<float>(dt);
    // The ramp runs from 1/frames to exactly 1, so a block ends on its target and the next one
    // continues without a step. It depends on the length alone and is rebuilt when that changes.
    if (plan.ramp.size() != frames) {
        plan.ramp.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            plan.ramp[i] = static_cast<float>(i + 1) / static_cast<float>(frames);
    }
    // The renderers add to these buffers, so they must start each block at zero.
    dry.assign(frames * 2, 0.0f);
    amb.assign(frames * 2, 0.0f);
    send.assign(frames, 0.0f);
    float wind = scene_render::scene_wind_gust_live().load(std::memory_order_relaxed);
    // Follows the wind with a time constant of about 0.7 s. The cap at 1 stops a long block from
    // overshooting.
    gust += std::min(1.4f * dtf, 1.0f) * (wind - gust);
    float amb_gain = g_ambience_gain.load(std::memory_order_relaxed);

    std::int32_t realm = stats.ambience_realm;
    std::int32_t level_id = stats.ambience_level == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(stats.ambience_level);
    auto bed_with = [&](std::int32_t key) {
        return std::any_of(beds.begin(), beds.end(), [&](Bed const& b) { return b.key == key; });
    };
    std::int32_t bed_key = kScopeNone;
    bool has_bed_key = false;
    if (realm >= 0) {
        if (level_id >= 0 && bed_with(level_id | 0x10000)) bed_key = level_id | 0x10000, has_bed_key = true;
        else if (bed_with(realm)) bed_key = realm, has_bed_key = true;
        else if (bed_with(kScopeDefault)) bed_key = kScopeDefault, has_bed_key = true;
    }
    // Weather, unless the place is indoors or the channel is stale.
    bool weather_on = false;
    std::int32_t weather_key = 0;
    float weather_gain = 0.0f;
    auto& channel = scene_render::weather::live_channel();
    if (realm >= 0) {
        int sub = level_id >= 0 ? (level_id & 0xFF) : 0;
        // The low byte of the level id tells the places of a realm apart, so level 0x102 in realm
        // 1 has sub 2 and counts as indoors. Realm 5 is indoors throughout.
        bool indoors = realm == 5 || (realm == 1 && sub >= 1 && sub <= 4) || ((realm == 2 || realm == 8) && sub == 2) ||
                       ((realm == 3 || realm == 4 || realm == 7) && sub == 3) || (realm == 9 && (sub == 2 || sub == 3));
        std::uint64_t stamp = channel.stamp.load(std::memory_order_relaxed);
        const auto now = static_cast<std::uint64_t>(clock_ms());
        int kind = channel.kind.load(std::memory_order_relaxed);
        float intensity = channel.intensity.load(std::memory_order_relaxed);
        // stamp <= now has to be tested before the unsigned subtraction, which would wrap for a
        // stamp in the future. Weather that has not been refreshed for more than 1200 ms is
        // ignored.
        if (!indoors && stamp != 0 && stamp <= now && now - stamp <= 1200 && kind >= 1 && kind <= 4 && intensity > 0.05f) {
            weather_on = true;
            weather_key = kind | 0x20000;
            weather_gain = 0.45f + 0.55f * intensity;
        }
    }
    // Thunder.
    if (thunder_cooldown > 0) thunder_cooldown = std::max(0.0f, thunder_cooldown - dtf);
    // Thunder belongs to weather kind 1. Leaving it cancels a pending clap, and a storm found on
    // return counts as a new one, still held back by the cooldown.
    if (!(weather_on && weather_key == (1 | 0x20000))) {
        thunder_countdown = -1.0f;
        storm_was = false;
    } else {
        bool storm = channel.storm.load(std::memory_order_relaxed) > 0.35f;
        // Only the rise above the threshold arms a clap, so a lasting storm does not repeat it.
        // The clap follows after 1.0 to 1.9 s, and the 10 s cooldown starts at arming.
        if (storm && !storm_was && thunder_cooldown <= 0 && thunder_countdown < 0) {
            thunder_countdown = 1.0f + 0.9f * next_random();
            thunder_cooldown = 10.0f;
        }
        storm_was = storm;
        if (thunder_countdown >= 0) {
            thunder_countdown -= dtf;
            if (thunder_countdown <= 0) {
                thunder_countdown = -1.0f;
                float a = kTwoPi * next_random();
                float d = 90.0f + 60.0f * next_random();
                SoundEvent ev;
                ev.t = static_cast<float>(clock);
                ev.has_pos = true;
                ev.pos[0] = listener[0] + std::cos(a) * d, ev.pos[1] = listener[1] + 18.0f;
                ev.pos[2] = listener[2] + std::sin(a) * d;
                fire("WEATHER", "THUNDER", ev);
            }
        }
    }
    plan_beds(frames, amb_gain, bed_key, has_bed_key, weather_on, weather_key, weather_gain);
    // Air.
    float air_target = realm >= 0 ? 1.0f : 0.0f;
    float air_step = static_cast<float>(static_cast<double>(frames) / (2.5 * output_rate));
    // Linear fade over 2.5 s that stops exactly on the target.
    air_level = air_level < air_target ? std::min(air_target, air_level + air_step)
                                       : std::max(air_target, air_level - air_step);
    plan.air = amb_gain > 0.00001f && air_level > 0.00001f;
    plan.air_realm = std::max(realm, 0);
    plan.air_gust = gust;
    plan.air_level = air_level * amb_gain;
    // Must stay ahead of plan_voices, which otherwise would miss the spots started here for one
    // block.
    if (!spots.empty()) run_spots(frames);
    plan.emitters = !emit_rules.empty() || !emit_voices.empty();
    if (plan.emitters) run_emitters(frames, amb_gain);

    float duck_sum = 0.0f;
    plan_voices(frames, duck_sum);
    // Ducking is complete once the summed gains reach about 2.2.
    float duck_target = std::min(0.45f * duck_sum, 1.0f);
    // The ambience gives way quickly, with a time constant of about 0.33 s, and returns slowly,
    // over about 2.4 s.
    float rate_k = duck_target > duck ? 3.0f : 0.42f;
    duck += std::min(rate_k * dtf, 1.0f) * (duck_target - duck);

    // Ambience bus: low shelf, gentle widening and a slow stereo drift.
    amb_phase = std::fmod(amb_phase + 0.32672566f * dtf, kTwoPi);
    plan.amb_s = 0.055f * std::sin(amb_phase);
    // One-pole coefficient for a corner at 95 Hz (596.9 is 2π times 95), used by the low shelf.
    plan.amb_c = std::min(1.0f - static_cast<float>(std::exp(-596.9026 / output_rate)), 1.0f);
    // The bus gain goes from 1.26 without ducking to 0.84 when fully ducked.
    plan.amb_g = 1.26f - 0.42f * duck;

    // Reverb settings: level zone, realm zone, default zone, realm table.
    Verb want = kRealmVerb[(realm >= 0 && realm < 13) ? realm : 0];
    // The first zone with a matching scope wins, so the order of amb_verbs matters for duplicates.
    auto zone = [&](std::int32_t scope) -> AmbVerb const* {
        for (AmbVerb const& v : amb_verbs)
            if (v.scope == scope) return &v;
        return nullptr;
    };
    AmbVerb const* z = nullptr;
    if (realm >= 0) {
        if (level_id >= 0) z = zone(level_id | 0x10000);
        if (!z) z = zone(realm);
        if (!z) z = zone(kScopeDefault);
    }
    if (z) want = {z->rt60, z->damp, z->wet};
    // These are targets; render_block glides the reverb towards them.
    plan.verb_rt60 = want.rt60, plan.verb_damp = want.damp, plan.verb_wet = want.wet;
    return true;
}

// Runs without the engine mutex and adds the beds to the ambience bus. The running level and
// position are stored back in each bed so the next block carries on from there.
void SoundEngine::Impl::render_beds() {
    std::size_t const frames = plan.frames;
    float* out = amb.data();
    for (BedJob const& j : plan.beds) {
        Bed& b = *j.bed;
        BedClip const& c = *j.clip;
        BedStream* stream = b.stream.get();
        std::int16_t const* pcm = stream ? nullptr : c.pcm.data();
        std::uint64_t const n = stream ? 0 : c.pcm.size() / 2;
        double const length = j.length, advance = j.advance;
        float const target = j.target, fade = j.fade, g = j.gain;
        float level = b.level;
        double position = b.position;
        for (std::size_t i = 0; i < frames; ++i) {
            level = level < target ? std::min(target, level + fade) : std::max(target, level - fade);
            if (!stream && length < 1) break;
            float l, r;
            bed_frame_at(stream, pcm, n, position, l, r);
            out[i * 2] += l * level * g;
            out[i * 2 + 1] += r * level * g;
            position += advance;
            // Subtracting the length keeps the fractional position, which makes the loop seamless
            // in timing. Streams are not wrapped here.
            if (!stream && position >= length) position -= length;
        }
        b.level = level;
        b.position = position;
    }
}

void SoundEngine::Impl::render_voices() {
    render_voice_jobs(plan.voices, plan.frames, plan.ramp.data(), dry.data(), send.data());
}

// Works from the plan and the mix buffers without the engine mutex. The order matters: the
// ambience bus must be filled before it is folded into dry and send, the reverb reads the finished
// send, and the limiter comes last so that it sees the whole sum.
void SoundEngine::Impl::render_block(float* out) {
    std::size_t const frames = plan.frames;
    render_beds();
    if (plan.air) air.render(amb.data(), frames, plan.rate, plan.air_realm, plan.air_gust, plan.air_level);
    if (plan.emitters) render_emitters();
    render_voices();

    float const s = plan.amb_s, c = plan.amb_c, g = plan.amb_g;
    for (std::size_t i = 0; i < frames; ++i) {
        float y[2];
        for (int ch = 0; ch < 2; ++ch) {
            float x = amb[i * 2 + static_cast<std::size_t>(ch)];
            amb_lp[ch] += c * (x - amb_lp[ch]);
            // Adding 0.34 of the low-passed signal lifts the lows by up to about 2.5 dB and leaves
            // the highs nearly untouched.
            y[ch] = x + 0.34f * amb_lp[ch];
        }
        // Raising the side signal by 1.24 widens the image, while the mono sum stays as it was
        // before the drift.
        float mid = (y[0] + y[1]) / 2, side = (y[0] - y[1]) / 2 * 1.24f;
        float l = (mid + side) * (1 - s) * g, r = (mid - side) * (1 + s) * g;
        dry[i * 2] += l;
        dry[i * 2 + 1] += r;
        send[i] += (l + r) * 0.075f;
    }

    // Derived from the block duration, so the 1.5 s glide does not depend on the block size.
    auto a = static_cast<float>(1.0 - std::exp(-static_cast<double>(frames) / (1.5 * plan.rate)));
    fdn.rt60 += a * (plan.verb_rt60 - fdn.rt60);
    fdn.damp += a * (plan.verb_damp - fdn.damp);
    fdn.wet += a * (plan.verb_wet - fdn.wet);
    // Has to follow the rt60 glide and precede run_block, or the gains would lag a block behind.
    fdn.prepare(plan.rate);
    bool send_silent = std::all_of(send.begin(), send.end(), [](float v) { return v == 0.0f; });
    if (!(send_silent && fdn.silent())) fdn.run_block(send.data(), dry.data(), frames);

    float lc = static_cast<float>(1.0 - std::exp(-1.0 / (0.15 * plan.rate)));
    float const master = plan.master_gain;
    float lim = limiter;
    for (std::size_t i = 0; i < frames; ++i) {
        float l = dry[i * 2] * master, r = dry[i * 2 + 1] * master;
        float p = std::max(std::fabs(l), std::fabs(r));
        // Recovery towards 1 takes about 0.15 s and comes before the peak check, so the check has
        // the last word on each sample.
        lim += (1.0f - lim) * lc;
        // Drops at once so that the peak lands on 0.89125, about 1 dB below full scale: a peak of
        // 2 gives a gain of about 0.446. Both channels share the gain, which keeps the stereo
        // image steady.
        if (lim * p > 0.89125f) lim = 0.89125f / p;
        // Added to what out already holds, so the ceiling applies to this engine's own signal.
        out[i * 2] += l * lim;
        out[i * 2 + 1] += r * lim;
    }
    limiter = lim;
}

// Writes the rendered positions and filter states back to the voices, then removes those that have
// ended. The caller holds the engine mutex again.
void SoundEngine::Impl::finish_block() {
    // The run thread may have started or stolen voices while the block
    // rendered: match by serial (the order of the survivors is unchanged).
    std::size_t at = 0;
    for (VoiceJob const& j : plan.voices) {
        std::size_t k = at;
        while (k < voices.size() && voices[k].serial != j.serial) ++k;
        // The voice was removed during rendering. Leaving at unchanged lets the following jobs
        // still find theirs.
        if (k == voices.size()) continue;
        voices[k].read_pos = j.read_pos;
        voices[k].lp[0] = j.lp[0], voices[k].lp[1] = j.lp[1];
        at = k + 1;
    }
    plan.voices.clear();
    voices.erase(std::remove_if(voices.begin(), voices.end(),
                                [&](Voice const& v) {
                                    Clip const& clip = clips[static_cast<std::size_t>(v.clip)];
                                    // A voice that is still waiting out its delay is kept.
                                    return v.delay == 0 && v.read_pos >= static_cast<double>(clip.pcm.size() / clip.channels);
                                }),
                 voices.end());
}

// mix_mutex covers the whole block and guards the plan and buffers against a second mix call. The
// engine mutex is held for planning and finishing, so events are not blocked during rendering.
// Take mix_mutex first wherever both are needed.
void SoundEngine::Impl::mix(float* out, std::size_t frames, double rate) {
    std::lock_guard mixing(mix_mutex);
    {
        std::lock_guard lock(mutex);
        if (!plan_block(frames, rate)) return;
    }
    render_block(out);
    std::lock_guard lock(mutex);
    finish_block();
}

void SoundEngine::mix(float* out, std::size_t frames, double rate) { impl_->mix(out, frames, rate); }

// The new position takes effect with the next block that is planned.
void SoundEngine::set_listener(float const* pos3, float yaw) {
    std::lock_guard lock(impl_->mutex);
    std::copy(pos3, pos3 + 3, impl_->listener);
    impl_->listener_yaw = yaw;
}

}  // namespace qel
