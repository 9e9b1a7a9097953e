// Host PCM output: conversion, combat voices, boost with peak limiter,
// level statistics and the host audio tap.
#include "runtime/audio/host_pcm_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/audio/output/audio_diagnostic_file.h"
#include "runtime/audio/design/world/world_sound_sources.h"
#include "runtime/audio/output/audio_environment.h"

namespace qel {

// process-wide: voice triggers from the guest's sound hooks to the process's one output, which meet nowhere else
std::atomic<std::uint32_t> pending_combat_sounds{0};

namespace {

constexpr std::uint32_t kGoreBits = 0x3F8;  // voices 3..9

float block_peak(const std::vector<float>& block) {
    float peak = 0.0f;
    for (float v : block) peak = std::max(peak, std::fabs(v));
    return peak;
}

void put_le(unsigned char* out, const void* value, std::size_t size) {
    // x86-64 and every target of this program is little-endian.
    std::memcpy(out, value, size);
}

}  // namespace

// Opening the file may throw, which tap() catches. The record buffer stays with the file so that
// blocks reuse its memory.
struct HostPcmOutput::Tap {
    AudioDiagnosticFile file;
    std::vector<unsigned char> record;
    Tap(const std::string& path, const OutputPathGuard* guard) : file(path, "host audio tap", guard) {}
};

HostAudioRate host_audio_rate(std::uint32_t num, std::uint32_t den) {
    if (num == 0 || den == 0) throw std::invalid_argument("audio source rate must be a positive rational");
    const double rate = static_cast<double>(num) / static_cast<double>(den);
    if (rate < 8000.0 || rate > 192000.0)
        throw std::invalid_argument("audio source rate is outside the host backend range");
    HostAudioRate out;
    // Rounds to the nearest whole rate, and the ratio keeps the rest: 93750/4 is 23437.5 Hz,
    // giving hz 23438 and a ratio of about 0.99998. The 64-bit sum cannot wrap for a large
    // numerator.
    out.hz = static_cast<std::uint32_t>((static_cast<std::uint64_t>(num) + den / 2) / den);
    out.ratio = static_cast<float>(rate / out.hz);
    return out;
}

// count is in stereo frames, so samples must hold 2 * count values. A null pointer is accepted
// only with a count of 0 and gives an empty block.
std::vector<float> marlo_pcm_to_stereo(const std::int16_t* samples, std::uint64_t count) {
    if (!samples && count != 0) throw std::invalid_argument("missing QSN PCM samples");
    if (count >= 0x10000000ull) throw std::invalid_argument("QSN PCM block exceeds host queue bounds");
    std::vector<float> out(static_cast<std::size_t>(count) * 2);
    constexpr float kScale = 1.0f / 32768.0f;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The source stores the right sample first, so the pair is swapped here. The scale maps
        // -32768 to exactly -1.0 and 32767 to just under 1.0.
        out[2 * i] = samples[2 * i + 1] * kScale;
        out[2 * i + 1] = samples[2 * i] * kScale;
    }
    return out;
}

// A gain that is not finite becomes 0 dB here, because set_gain_db() would throw. The tap file is
// not opened yet, so a guard can still be set before the first block.
HostPcmOutput::HostPcmOutput(float gain_db, std::string tap_path, const OutputPathGuard* guard)
    : gain_db_(0.0f), tap_path_(std::move(tap_path)) {
    if (guard) set_guard(*guard);
    set_gain_db(std::isfinite(gain_db) ? gain_db : 0.0f);
}

HostPcmOutput::~HostPcmOutput() = default;

// The output only boosts: negative values are held at 0 dB and large ones at 24 dB. The atomic
// store lets a control thread change the gain without waiting for a block in progress.
void HostPcmOutput::set_gain_db(float db) {
    if (!std::isfinite(db)) throw std::invalid_argument("host output gain must be finite");
    gain_db_.store(std::clamp(db, 0.0f, 24.0f), std::memory_order_relaxed);
}

HostOutputLevel HostPcmOutput::level_stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}

float HostPcmOutput::limiter_gain() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limiter_gain_;
}

// Keeps the pointer, not the value, so the flag must outlive its use here. Null means the gore
// voices are never masked.
void HostPcmOutput::set_gore_audio_flag(const std::atomic<bool>* flag) {
    gore_flag_.store(flag, std::memory_order_release);
}

// Counts only if set before the first block, since tap() opens its file once.
void HostPcmOutput::set_guard(const OutputPathGuard& guard) {
    std::lock_guard<std::mutex> lock(mutex_);
    guard_ = guard;
    have_guard_ = true;
}

// Once a block has gone through, tap_checked_ stays true, so later blocks do not open the file
// again.
void HostPcmOutput::close_tap() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tap_) tap_->file.close();
    tap_.reset();
}

std::vector<float> HostPcmOutput::to_stereo(const std::int16_t* samples, std::uint64_t count, double rate) {
    return convert(samples, count, rate, true);
}

std::vector<float> HostPcmOutput::to_stereo_unity(const std::int16_t* samples, std::uint64_t count, double rate) {
    return convert(samples, count, rate, false);
}

std::vector<float> HostPcmOutput::convert(const std::int16_t* samples, std::uint64_t count, double rate,
                                          bool plain) {
    std::vector<float> block = marlo_pcm_to_stereo(samples, count);
    // Read once, so the whole block gets one gain even if another thread changes it meanwhile.
    const float db = gain_db();
    std::lock_guard<std::mutex> lock(mutex_);
    if (count > 0) {
        // The exchange takes and clears all triggers in one step, so none is lost or played twice.
        // An empty block skips this and leaves them waiting for the next one with frames.
        std::uint32_t bits = pending_combat_sounds.exchange(0);
        const std::atomic<bool>* gore = gore_flag_.load(std::memory_order_acquire);
        // The masked triggers are already cleared, so they are dropped rather than played later.
        if (gore && gore->load(std::memory_order_relaxed)) bits &= ~kGoreBits;
        voices_.mix(block, rate, bits);
        level_.frames += count;
        level_.peak_in = std::max(level_.peak_in, block_peak(block));
    }
    if (plain) {
        if (db <= 0.0f) {
            level_.peak_out = std::max(level_.peak_out, block_peak(block));
        } else {
            const float boost = std::pow(10.0f, db / 20.0f);
            // Recovers with a 200 ms time constant. The floor of 8000 keeps a zero or negative
            // rate from spoiling the division.
            const float release = static_cast<float>(1.0 - std::exp(-1.0 / (0.2 * std::max(8000.0, rate))));
            float g = limiter_gain_;
            for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
                const float l = block[i] * boost;
                const float r = block[i + 1] * boost;
                const float p = std::max(std::fabs(l), std::fabs(r));
                // Release comes first, then the ceiling test, so the gain drops on the very frame
                // that would exceed it and no look-ahead is needed. Both channels share g, which
                // keeps the stereo balance.
                g = g + (1.0f - g) * release;
                if (g * p > kCeiling) {
                    ++level_.limited_frames;
                    g = kCeiling / p;
                }
                block[i] = l * g;
                block[i + 1] = r * g;
                level_.peak_out = std::max(level_.peak_out, g * p);
            }
            // Carried into the next block, so recovery continues without a jump at the boundary.
            limiter_gain_ = g;
        }
    }
    tap(block, count, rate);
    return block;
}

// Runs under the mutex that convert() holds, which protects tap_, guard_ and the record buffer.
void HostPcmOutput::tap(const std::vector<float>& block, std::uint64_t count, double rate) {
    if (!tap_checked_) {
        // Set before the attempt, so a path that fails is reported once and not retried with every
        // block; sound goes on without the tap.
        tap_checked_ = true;
        if (!tap_path_.empty()) {
            try {
                tap_ = std::make_unique<Tap>(tap_path_, have_guard_ ? &guard_ : nullptr);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Host audio tap disabled: %s\n", e.what());
            }
        }
    }
    if (!tap_ || count == 0) return;
    const std::size_t payload = block.size() * sizeof(float);
    // A record is the rate as a double (8 bytes), the frame count (4 bytes) and the interleaved
    // floats. A block of 100 frames takes 12 + 800 = 812 bytes.
    tap_->record.resize(12 + payload);
    const std::uint32_t frames32 = static_cast<std::uint32_t>(count);
    put_le(tap_->record.data(), &rate, 8);
    put_le(tap_->record.data() + 8, &frames32, 4);
    put_le(tap_->record.data() + 12, block.data(), payload);
    tap_->file.write(tap_->record.data(), tap_->record.size());
}

HostPcmOutput& host_pcm_output() {
    // process-wide: the process's one audio output, which the board's sound reaches through its C boundary
    static HostPcmOutput& output = []() -> HostPcmOutput& {
        static HostPcmOutput made(parse_gain_db(audio_environment().gain_db), audio_environment().host_audio_tap);
        // While a sound-design engine plays the gore sounds itself, the gore
        // voices stay quiet here.
        made.set_gore_audio_flag(&hd_gore_audio_active);
        return made;
    }();
    return output;
}

// This and the two functions below create the output if nothing has used it yet, which reads the
// audio environment at that moment.
void set_host_output_gain_db(float db) { host_pcm_output().set_gain_db(db); }
float host_output_gain_db() { return host_pcm_output().gain_db(); }
HostOutputLevel host_output_level_stats() { return host_pcm_output().level_stats(); }

}  // namespace qel
