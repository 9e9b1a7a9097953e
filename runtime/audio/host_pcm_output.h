// Host PCM output: turns a block of the sound board's 16-bit stereo frames
// into interleaved float stereo for the PC's audio device (the two board
// samples of a frame change places), mixes in the combat voices, and on the
// plain path applies the output boost with a peak limiter at -1 dBFS. It also
// keeps the output level statistics of the exit report and the optional raw
// dump of every converted block (the host audio tap).
//
// The process has one instance behind the free functions; tests build their
// own for a clean state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/audio/combat_voices.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {

// Combat-voice trigger bits (bit n starts voice n). Producers OR bits in;
// each conversion of a non-empty block takes the whole word.
// process-wide: voice triggers from the guest's sound hooks to the process's one output, which meet nowhere else
extern std::atomic<std::uint32_t> pending_combat_sounds;

struct HostAudioRate {
    std::uint32_t hz = 0;  // the rate rounded half up to whole Hz
    float ratio = 1.0f;    // exact rate / hz
};

struct HostOutputLevel {
    std::uint64_t frames = 0;
    std::uint64_t limited_frames = 0;
    float peak_in = 0.0f;
    float peak_out = 0.0f;
};

// The board's rational rate num/den as an integer device rate and a
// correcting ratio. Throws std::invalid_argument for a zero term or a rate
// outside 8000..192000 Hz.
HostAudioRate host_audio_rate(std::uint32_t num, std::uint32_t den);

// Pure conversion: 2 * count floats, each frame's samples swapped and scaled
// by 1/32768. Throws std::invalid_argument for null samples with a count or
// a count of 0x10000000 frames or more.
std::vector<float> marlo_pcm_to_stereo(const std::int16_t* samples, std::uint64_t count);

class HostPcmOutput {
public:
    static constexpr float kCeiling = 0.8912509f;  // -1 dBFS

    // `tap_path` empty: no tap. The tap is opened at the first conversion,
    // checked as a "host audio tap" output with a copy of `guard` (a fresh
    // guard when null).
    explicit HostPcmOutput(float gain_db = 0.0f, std::string tap_path = {}, const OutputPathGuard* guard = nullptr);
    ~HostPcmOutput();
    HostPcmOutput(const HostPcmOutput&) = delete;
    HostPcmOutput& operator=(const HostPcmOutput&) = delete;

    // Plain path: conversion, combat voices, boost and limiter.
    std::vector<float> to_stereo(const std::int16_t* samples, std::uint64_t count, double rate);
    // Unity path (an enhancer applies the boost): conversion and voices only.
    std::vector<float> to_stereo_unity(const std::int16_t* samples, std::uint64_t count, double rate);

    // Stores db clamped to 0..24; a non-finite value throws
    // std::invalid_argument "host output gain must be finite".
    void set_gain_db(float db);
    float gain_db() const { return gain_db_.load(std::memory_order_relaxed); }
    HostOutputLevel level_stats() const;
    float limiter_gain() const;
    // The flag that is true while a sound-design engine plays the gore sounds
    // itself (the engine's hd_gore_audio_active): trigger bits 3..9 are then
    // dropped before the voices see them. Null (the default): never.
    void set_gore_audio_flag(const std::atomic<bool>* flag);
    // Sets the guard the tap is checked with; effective before the first block.
    void set_guard(const OutputPathGuard& guard);
    // Moves a finished tap over its target (also done at destruction).
    void close_tap();

private:
    std::vector<float> convert(const std::int16_t* samples, std::uint64_t count, double rate, bool plain);
    void tap(const std::vector<float>& block, std::uint64_t count, double rate);

    struct Tap;
    std::atomic<float> gain_db_;
    std::atomic<const std::atomic<bool>*> gore_flag_{nullptr};
    mutable std::mutex mutex_;  // voices, statistics, limiter and tap
    CombatVoices voices_;
    float limiter_gain_ = 1.0f;
    HostOutputLevel level_;
    std::string tap_path_;
    OutputPathGuard guard_;
    bool have_guard_ = false;
    bool tap_checked_ = false;
    std::unique_ptr<Tap> tap_;
};

// The process's instance: its boost starts from QEL_AUDIO_GAIN_DB, its tap
// is QEL_HOST_AUDIO_TAP, and its gore voices follow hd_gore_audio_active.
HostPcmOutput& host_pcm_output();

void set_host_output_gain_db(float db);
float host_output_gain_db();
HostOutputLevel host_output_level_stats();

}  // namespace qel
