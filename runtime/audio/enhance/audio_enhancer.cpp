// Audio enhancer: configuration, stage preparation, stem separation and
// resampling, the stem mix with ducking, and the per-frame chain of gain,
// dynamics, room, spatial rendering, limiter and dither.
#include "runtime/audio/enhance/audio_enhancer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "runtime/audio/enhance/enhancer_limiter.h"
#include "runtime/audio/enhance/enhancer_room.h"
#include "runtime/audio/enhance/enhancer_spatial.h"
#include "runtime/audio/enhance/stem_chains.h"
#include "runtime/audio/enhance/stem_resampler.h"

namespace qel {
namespace {

// Gives the per-sample step of a one-pole follower, which covers about 63% of the remaining gap in
// `seconds`. For 5 ms at 48000 Hz that is 240 samples and a step of about 0.0042. The rate must be
// the one the follower runs at, so new rates need new coefficients.
float time_coefficient(double seconds, double rate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

constexpr float kDuckDepthDb = -4.5f;
constexpr float kCharacterDuck = 0.33f;     // character voices dip the music a third as far
constexpr float kVoicePresent = 0.0032f;    // about -50 dBFS
constexpr double kVoiceWindowSeconds = 6.0;
constexpr double kNarratorWindowSeconds = 4.0;
// Full width of the soft knee, centred on the threshold, so the curve bends from 4 dB below it to
// 4 dB above.
constexpr float kKneeDb = 8.0f;

}  // namespace

// Holds the state that runs on from one call to the next: resampler history, envelopes, windows
// and the dither generator. Blocks therefore have to arrive in playing order.
struct AudioEnhancer::Impl {
    // Configuration.
    AudioEnhanceOptions options;
    float music_gain = 1.0f;
    unsigned device_rate = 48000;
    unsigned device_channels = 2;
    unsigned out_channels = 2;
    unsigned s16 = 0;
    // Zero marks the stages as unprepared. No accepted block runs at rate 0, so the next
    // process_stems call sees a difference and calls prepare. chain_rate works the same way for
    // setup_chains.
    double prepared_rate = 0.0;
    // Rate of the latest accepted block, kept for latency_frames; zero until there has been one.
    double source_rate = 0.0;

    // Resamplers of the effects (main), the music and the voice.
    stemdsp::Resampler main, music, voice;

    // Work buffers.
    std::vector<float> residual;
    std::vector<float> e_left, e_right, m_left, m_right, v_left, v_right;
    std::vector<float> stereo;

    // Chains.
    stemdsp::MusicChain music_chain;
    stemdsp::VoiceChain voice_chain;
    double chain_rate = 0.0;

    // Stems and ducking.
    float duck_depth = kDuckDepthDb;
    float duck_attack = 0, duck_release = 0, env_attack = 0, env_release = 0;
    float voice_env = 0.0f;
    float duck_db = 0.0f;
    // Last play counts seen. A window opens when a count differs from these, so an unchanged count
    // lets the window run out.
    std::uint64_t last_voice_plays = 0, last_narrator_plays = 0;
    std::uint64_t voice_window = 0;     // source frames
    std::uint64_t narrator_window = 0;  // device frames
    bool music_was = false, voice_was = false;

    // Dynamics.
    bool dynamics = false;
    float threshold = 0, ratio = 1, make_up = 0, dyn_attack = 0, dyn_release = 0;
    float level_env = -120.0f;

    stemdsp::EnhancerRoom room;
    stemdsp::EnhancerSpatial spatial;
    stemdsp::EnhancerLimiter limiter;
    std::uint32_t dither = 0x12345678u;

    AudioEnhancerStats stats;

    // Either stem option forces resampling even if the resampler option doesn't ask for it,
    // because stems are split and mixed at the device rate.
    bool resamples() const { return options.resampler == AudioResampler::high_quality || options.music || options.voice; }

    void fresh_resamplers() {
        main.fresh();
        music.fresh();
        voice.fresh();
    }

    // Rebuilds what depends on the rate the final chain runs at, which is the device rate when
    // resampling and the rounded source rate otherwise. The level envelope restarts at -120 dB.
    void prepare(double rate) {
        dynamics = options.dynamics != AudioDynamics::full;
        if (options.dynamics == AudioDynamics::night) {
            threshold = -30.0f, ratio = 4.0f, make_up = 8.5f;
            dyn_attack = time_coefficient(0.008, rate), dyn_release = time_coefficient(0.300, rate);
        } else {
            threshold = -24.0f, ratio = 2.5f, make_up = 3.3f;
            dyn_attack = time_coefficient(0.015, rate), dyn_release = time_coefficient(0.350, rate);
        }
        level_env = -120.0f;
        room.prepare(rate);
        spatial.prepare(rate, static_cast<stemdsp::SpatialMode>(options.spatial),
                        static_cast<int>(out_channels));
        limiter.prepare(rate, static_cast<int>(out_channels));
        prepared_rate = rate;
    }

    // The stem chains and ducking run on resampled stems, so they use device_rate whatever rate
    // prepare was given. The dip restarts at 0 dB.
    void setup_chains() {
        const double r = device_rate;
        music_chain.setup(r, true, true);
        voice_chain.setup(r);
        duck_depth = kDuckDepthDb;
        duck_attack = time_coefficient(0.025, r);
        duck_release = time_coefficient(0.800, r);
        env_attack = time_coefficient(0.005, r);
        env_release = time_coefficient(0.120, r);
        duck_db = 0.0f;
        chain_rate = r;
    }

    // A stem that starts again joins the main resampler: as many zero
    // frames as the main one holds unconsumed, at the main position.
    void align(stemdsp::Resampler& stem) {
        const std::uint64_t n = main.unconsumed();
        stem.left.assign(n, 0.0f);
        stem.right.assign(n, 0.0f);
        stem.consumed = 0;
        stem.position = main.position;
    }
    // True when a stem can go through process_aligned with the main resampler: same fractional
    // position and same backlog. A stem with no buffered frames counts as not aligned and is
    // resampled separately.
    bool aligned(const stemdsp::Resampler& stem) const {
        return !stem.left.empty() && stem.position == main.position && stem.unconsumed() == main.unconsumed();
    }

    void process_frame(float* x, float g, float* out);
};

AudioEnhancer::AudioEnhancer() : impl_(std::make_unique<Impl>()) {}
AudioEnhancer::~AudioEnhancer() = default;

void AudioEnhancer::configure(const AudioEnhanceOptions& options, unsigned device_rate, unsigned device_channels,
                              unsigned device_s16) {
    Impl& m = *impl_;
    // Falls back to the widest layout the device can carry: 7.1 on a six-channel device gives 6
    // channels, and on a stereo device 2.
    unsigned channels = 2;
    if (options.spatial == AudioSpatial::surround_7_1)
        channels = device_channels >= 8 ? 8 : device_channels >= 6 ? 6 : 2;
    else if (options.spatial == AudioSpatial::surround_5_1)
        channels = device_channels >= 6 ? 6 : 2;
    const unsigned rate = device_rate == 0 ? 48000 : device_rate;
    // Must run before m.options is overwritten below, since both comparisons need the old
    // settings. Resampler history is dropped only when an option that changes the signal path
    // differs.
    if (options.resampler != m.options.resampler || options.music != m.options.music ||
        options.voice != m.options.voice)
        m.fresh_resamplers();
    // Compares the resolved channel count, not the device's: a stereo layout moving from a
    // 2-channel to a 4-channel device keeps its prepared stages.
    if (!(options == m.options) || rate != m.device_rate || channels != m.out_channels || device_s16 != m.s16) {
        m.prepared_rate = 0.0;
        m.chain_rate = 0.0;
    }
    m.options = options;
    m.device_rate = rate;
    m.device_channels = device_channels;
    m.out_channels = channels;
    m.s16 = device_s16;
}

// Linear factor, read once per block and applied to the separated music stem only. It needs no new
// preparation.
void AudioEnhancer::set_music_gain(float gain) { impl_->music_gain = gain; }

// Drops signal history and forces both preparations on the next block. Clearing the two stem flags
// makes returning stems line up with the main resampler again. Options, statistics and play counts
// stay.
void AudioEnhancer::reset() {
    Impl& m = *impl_;
    m.fresh_resamplers();
    m.prepared_rate = 0.0;
    m.chain_rate = 0.0;
    m.music_was = m.voice_was = false;
}

void AudioEnhancer::process_stems(const float* mix, const float* music, const float* voice, std::uint64_t frames,
                                  double source_rate, float gain_db, std::vector<float>& out) {
    process_stems(mix, music, voice, frames, source_rate, gain_db, AudioEnhanceInputs::current(), out);
}

// With no stems given, the mix is handled whole, without separation or ducking.
void AudioEnhancer::process(const float* mix, std::uint64_t frames, double source_rate, float gain_db,
                            std::vector<float>& out) {
    process_stems(mix, nullptr, nullptr, frames, source_rate, gain_db, AudioEnhanceInputs::current(), out);
}

void AudioEnhancer::process_stems(const float* mix, const float* music, const float* voice, std::uint64_t frames,
                                  double source_rate, float gain_db, const AudioEnhanceInputs& inputs,
                                  std::vector<float>& out) {
    // A null mix is accepted for an empty block.
    if (!mix && frames > 0) throw std::invalid_argument("missing audio samples");
    // Written as a negated range so that NaN is rejected too.
    if (!(source_rate >= 8000.0 && source_rate <= 192000.0))
        throw std::invalid_argument("audio source rate out of range");
    const auto started = std::chrono::steady_clock::now();
    Impl& m = *impl_;
    m.source_rate = source_rate;
    // Only positive gain counts: 6 dB gives about 2.0, while -6 dB leaves the level unchanged.
    const float g = gain_db > 0.0f ? std::pow(10.0f, gain_db / 20.0f) : 1.0f;

    const bool music_on = music && m.options.music;
    // Has to come before voice_on is computed, so the block that reports a new play already
    // separates the voice. At 44100 Hz the window is 264600 frames.
    if (inputs.voice_plays != m.last_voice_plays) {
        m.last_voice_plays = inputs.voice_plays;
        m.voice_window = static_cast<std::uint64_t>(kVoiceWindowSeconds * source_rate);
    }
    // A stem that is off is not subtracted from the mix, so its sound stays in the effects and is
    // still heard.
    const bool voice_on = voice && m.options.voice && m.voice_window > 0;
    // The minimum keeps the unsigned count from wrapping. With 1000 frames left and a block of
    // 1024, the whole block still has the voice on, then the window is 0.
    m.voice_window -= std::min(m.voice_window, frames);

    const float* stereo = mix;
    std::uint64_t n = frames;
    double rate;
    const double device = m.device_rate;
    if (!m.resamples()) {
        // Rounding keeps a source rate that wavers by a fraction of a hertz from preparing the
        // stages again.
        rate = static_cast<double>(std::lround(source_rate));
    } else if (!music_on && !voice_on) {
        m.e_left.clear();
        m.e_right.clear();
        m.main.process(mix, frames, source_rate, device, m.e_left, m.e_right);
        n = m.e_left.size();
        m.stereo.resize(2 * n);
        for (std::uint64_t i = 0; i < n; ++i) {
            m.stereo[2 * i] = m.e_left[i];
            m.stereo[2 * i + 1] = m.e_right[i];
        }
        stereo = m.stereo.data();
        rate = device;
    } else {
        // Stem separation: the effects are what the mix holds besides the stems.
        m.residual.assign(mix, mix + 2 * frames);
        for (std::uint64_t i = 0; i < 2 * frames; ++i) {
            if (music_on) m.residual[i] -= music[i];
            if (voice_on) m.residual[i] -= voice[i];
        }
        if (m.main.left.empty()) m.main.fresh();
        // Only a stem that was off in the previous block is lined up; a continuing one keeps its
        // history, which padding with zeros would erase.
        if (music_on && !m.music_was) m.align(m.music);
        if (voice_on && !m.voice_was) m.align(m.voice);
        const double cutoff = stemdsp::fir_cutoff(source_rate, device);
        if (cutoff != m.main.designed_cutoff) m.main.design(cutoff);

        // Slots are filled without gaps, main first. If only the voice is aligned it takes index 1
        // and outputs 2 and 3, so count always covers valid entries.
        stemdsp::Resampler* together[3] = {&m.main};
        const float* sources[3] = {m.residual.data()};
        std::vector<float>* outs[6] = {&m.e_left, &m.e_right};
        int count = 1;
        const bool music_with = music_on && m.aligned(m.music);
        const bool voice_with = voice_on && m.aligned(m.voice);
        for (auto* v : {&m.e_left, &m.e_right, &m.m_left, &m.m_right, &m.v_left, &m.v_right}) v->clear();
        if (music_with) {
            together[count] = &m.music;
            sources[count] = music;
            outs[2 * count] = &m.m_left;
            outs[2 * count + 1] = &m.m_right;
            ++count;
        }
        if (voice_with) {
            together[count] = &m.voice;
            sources[count] = voice;
            outs[2 * count] = &m.v_left;
            outs[2 * count + 1] = &m.v_right;
            ++count;
        }
        stemdsp::process_aligned(together, sources, count, frames, source_rate, device, outs);
        // A stem whose position or backlog differs from the main one's can't share its pass and is
        // resampled alone. It may then yield a different number of frames, hence the size checks
        // in the mix loop.
        if (music_on && !music_with) m.music.process(music, frames, source_rate, device, m.m_left, m.m_right);
        if (voice_on && !voice_with) m.voice.process(voice, frames, source_rate, device, m.v_left, m.v_right);

        if (device != m.chain_rate) m.setup_chains();
        if (inputs.narrator_plays != m.last_narrator_plays) {
            m.last_narrator_plays = inputs.narrator_plays;
            m.narrator_window = static_cast<std::uint64_t>(kNarratorWindowSeconds * device);
        }

        n = m.e_left.size();
        m.stereo.resize(2 * n);
        const float music_gain = m.music_gain;
        const bool ducking = m.options.ducking && voice_on;
        for (std::uint64_t i = 0; i < n; ++i) {
            float vl = 0, vr = 0, ml = 0, mr = 0;
            // The voice goes first because the ducking below measures its level after the voice
            // chain.
            if (voice_on && i < m.v_left.size()) {
                vl = m.v_left[i];
                vr = m.v_right[i];
                m.voice_chain.run(vl, vr);
            }
            if (music_on && i < m.m_left.size()) {
                ml = m.m_left[i];
                mr = m.m_right[i];
                m.music_chain.run(ml, mr);
                if (ducking) {
                    const float p = std::max(std::fabs(vl), std::fabs(vr));
                    m.voice_env += (p - m.voice_env) * (p > m.voice_env ? m.env_attack : m.env_release);
                    const bool speaking = m.voice_env > kVoicePresent;
                    const float target =
                        speaking ? m.duck_depth * (m.narrator_window > 0 ? 1.0f : kCharacterDuck) : 0.0f;
                    // Falls toward a deeper dip with the 25 ms attack and recovers with the 800 ms
                    // release.
                    m.duck_db += (target - m.duck_db) * (target < m.duck_db ? m.duck_attack : m.duck_release);
                    // Once the voice is quiet and the dip is within 0.0001 dB of zero, it snaps to
                    // 0 and the power call is skipped.
                    if (speaking || m.duck_db <= -0.0001f) {
                        const float d = std::pow(10.0f, m.duck_db / 20.0f);
                        ml *= d;
                        mr *= d;
                    } else {
                        m.duck_db = 0.0f;
                    }
                }
                ml *= music_gain;
                mr *= music_gain;
            }
            if (m.narrator_window > 0) --m.narrator_window;
            m.stereo[2 * i] = m.e_left[i] + ml + vl;
            m.stereo[2 * i + 1] = m.e_right[i] + mr + vr;
        }
        stereo = m.stereo.data();
        rate = device;
    }
    // Recorded on each path, so a stem that pauses for even one block is lined up again when it
    // returns.
    m.music_was = music_on;
    m.voice_was = voice_on;
    if (rate != m.prepared_rate) m.prepare(rate);

    if (m.options.reverb != AudioReverb::off) {
        const AudioRoom room = m.options.reverb == AudioReverb::realm ? inputs.room : AudioRoom{0};
        if (room != m.room.room()) m.room.set_room(room);
    }

    const unsigned c = m.out_channels;
    // Appends to `out` and keeps what the caller already has there. The write pointer is taken
    // after the resize, which may move the storage.
    const std::size_t base = out.size();
    out.resize(base + n * c);
    float* o = out.data() + base;
    for (std::uint64_t i = 0; i < n; ++i, o += c) {
        float x[2] = {stereo[2 * i], stereo[2 * i + 1]};
        m.process_frame(x, g, o);
    }
    m.stats.frames_in += frames;
    m.stats.frames_out += n;
    m.stats.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void AudioEnhancer::Impl::process_frame(float* x, float g, float* out) {
    x[0] *= g;
    x[1] *= g;
    if (dynamics) {
        // Both channels share the louder one's level and get the same gain, which keeps the stereo
        // balance. The small offset turns silence into -180 dB instead of minus infinity.
        const float level = 20.0f * std::log10(std::max(std::fabs(x[0]), std::fabs(x[1])) + 1e-9f);
        level_env += (level - level_env) * (level > level_env ? dyn_attack : dyn_release);
        const float d = level_env - threshold;
        float reduction = 0.0f;
        // The two branches meet at the knee's edge: with ratio 4 and d = 4, both give -3 dB. At
        // the threshold itself the reduction is 0.75 dB, and below the knee only the make-up gain
        // acts.
        if (2.0f * d >= kKneeDb)
            reduction = d / ratio - d;
        else if (2.0f * d > -kKneeDb)
            reduction = (1.0f / ratio - 1.0f) * (d + kKneeDb / 2.0f) * (d + kKneeDb / 2.0f) / (2.0f * kKneeDb);
        const float k = std::pow(10.0f, (reduction + make_up) / 20.0f);
        x[0] *= k;
        x[1] *= k;
    }
    float wl = 0.0f, wr = 0.0f;
    if (options.reverb != AudioReverb::off) room.run(x[0], x[1], wl, wr);
    spatial.run(x[0], x[1], wl, wr, out);
    if (limiter.run(out)) ++stats.limited_frames;
    const unsigned c = out_channels;
    // Dither follows the limiter so that its gain changes don't alter the noise. The difference of
    // two uniform draws is triangular noise within one 16-bit step either way, drawn separately
    // for each channel.
    if (s16 == 16) {
        for (unsigned i = 0; i < c; ++i) {
            auto next = [this] {
                // This xorshift never reaches zero from a nonzero seed; a zero state would stay
                // zero and silence the dither. Keeping the top 24 bits lets the float hold the
                // value exactly, in the range 0 up to but not including 1.
                dither ^= dither << 13;
                dither ^= dither >> 17;
                dither ^= dither << 5;
                return static_cast<float>(dither >> 8) * (1.0f / 16777216.0f);
            };
            const float u1 = next();
            const float u2 = next();
            out[i] += (u1 - u2) * (1.0f / 32768.0f);
        }
    }
    // Measured after limiting and dither, as a running maximum that reset() doesn't clear.
    for (unsigned i = 0; i < c; ++i) stats.peak = std::max(stats.peak, std::fabs(out[i]));
}

AudioEnhancerStats AudioEnhancer::stats() const { return impl_->stats; }

// Converts 64 source frames to device frames and adds the limiter's delay: from 44100 to 48000 Hz
// the first part is 70. Before the first block the source rate is unknown and only the limiter's
// part is returned.
std::uint64_t AudioEnhancer::latency_frames() const {
    const Impl& m = *impl_;
    std::uint64_t frames = 0;
    if (m.resamples() && m.source_rate > 0.0)
        frames = static_cast<std::uint64_t>(std::lround(m.device_rate * 64.0 / m.source_rate));
    return frames + m.limiter.window() - 1;
}

unsigned AudioEnhancer::output_channels() const { return impl_->out_channels; }
bool AudioEnhancer::resamples() const { return impl_->resamples(); }
unsigned AudioEnhancer::device_rate() const { return impl_->device_rate; }
AudioEnhanceOptions AudioEnhancer::options() const { return impl_->options; }

// Empty when reverb is off or the room stage holds a number above 4. A newly chosen room shows up
// only after the next processed block.
std::optional<AudioRoom> AudioEnhancer::room() const {
    const Impl& m = *impl_;
    if (m.options.reverb == AudioReverb::off || m.room.room() > 4) return std::nullopt;
    return m.room.room();
}

}  // namespace qel
