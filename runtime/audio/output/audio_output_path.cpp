// Audio output path: ring, feeder thread, device opening and outages, queue
// control (cushion, fade-in, resync, drift trim), diagnostics and trace.
#include "runtime/audio/output/audio_output_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "runtime/audio/design/sound_engine_facade.h"
#include "runtime/audio/output/audio_diagnostic_file.h"
#include "runtime/audio/output/audio_environment.h"
#include "runtime/platform/process/thread_priority.h"

namespace qel {

namespace {

// Carries audio blocks from the submitting thread through a ring of 32-bit words to a feeder
// thread, which puts them into a stream bound to the playback device. The first push creates the
// ring and starts the feeder. For each block the feeder opens the device if needed, measures the
// queue left by earlier blocks, trims the playback ratio and adds silence and a fade-in after a
// gap. The device, streams and statistics are guarded by audio_mutex_. Volume, fade, reserve and
// device choice are stored by other threads and picked up later, normally at the next block.
constexpr std::uint64_t kPcmHeaderWords = 4;
constexpr std::uint64_t kEnhanceHeaderWords = 20;
constexpr int kFeederNice = -10;  // the counterpart of "highest" thread priority
// Stands for "no block fed yet". audio_queue_ms has to test for it before subtracting, because a
// time minus INT64_MIN would overflow.
constexpr std::int64_t kNoFeed = INT64_MIN;
constexpr std::int64_t kQueueFreshNs = 250'000'000;

// The size test bounds one block to INT_MAX bytes of float data: with 8 channels, 67,108,863
// frames (2,147,483,616 bytes) pass and one more is refused. A throw reaches the caller of
// submit_audio, but on the feeder thread it ends the feeder.
void validate_block(std::uint64_t frames, std::uint32_t rate, float ratio, std::uint32_t channels) {
    if (channels != 2 && channels != 6 && channels != 8) throw std::runtime_error("invalid audio channel count");
    if (rate < 8000 || rate > 192000 || frames * channels * 4 > static_cast<std::uint64_t>(INT_MAX) ||
        !std::isfinite(ratio) || ratio < 0.01f || ratio > 100.0f)
        throw std::runtime_error("invalid audio buffer/rate");
}

void raise_feeder_priority() {
    const int error = set_thread_nice(kFeederNice);
    if (error == 0) return;
    // process-wide: the refusal is said once per process
    static std::atomic<bool> logged{false};
    // exchange returns the old value, so just one thread sees false even when several outputs
    // start their feeders at the same time.
    if (!logged.exchange(true))
        std::fprintf(stderr, "Audio feeder: priority not raised (%s); it runs at normal priority\n",
                     std::strerror(error));
}

// Carries a float's bits through the word ring unchanged; float_of reverses it. 1.0f travels as
// 0x3F800000, where a plain cast would give 1 and lose every fraction.
std::uint32_t word_of(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

float float_of(std::uint32_t word) {
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

}  // namespace

AudioEngineInput sound_design_engine_input() {
    AudioEngineInput in;
    in.active = [] { return sound_engine_active(); };
    in.mix = [](float* stereo, std::uint64_t frames, double rate) {
        sound_engine_mix(stereo, static_cast<std::size_t>(frames), rate);
    };
    in.set_start_delay = [](double seconds) { sound_engine_set_start_delay(seconds); };
    return in;
}

// Maps the queue length in ms, less the reserve, to a playback ratio: short queues get less than
// 1, long ones more. From 85 to 135 nothing is trimmed. An e of 55 gives 1 - 0.0035 * 0.5 =
// 0.99825, and 25 or less gives 0.9965. An e of 187.5 gives 1.002, 240 gives 1.004, and from 360
// on the result stays at 1.006. The pieces meet at their borders, so the target does not jump.
double drift_target(double e) {
    if (e < 85.0) return 1.0 - 0.0035 * std::min((85.0 - e) / 60.0, 1.0);
    if (e <= 135.0) return 1.0;
    if (e <= 240.0) return 1.0 + 0.004 * std::clamp((e - 135.0) / 105.0, 0.0, 1.0);
    return std::min(1.004 + (e - 240.0) * 0.002 / 120.0, 1.006);
}

// Moves at most 0.0003 per block so the pitch changes gradually: going from 1.0 to 1.004 takes 14
// blocks.
double drift_step(double drift, double target) {
    constexpr double kSlew = 0.0003;
    drift += std::clamp(target - drift, -kSlew, kSlew);
    // Snaps to exactly 1.0 because feed_locked compares with != 1.0, and a rounding remainder
    // would otherwise count as a trimmed block.
    if (std::fabs(drift - 1.0) <= 0.00001) drift = 1.0;
    return drift;
}

AudioOutputPath::AudioOutputPath(AudioOutputOptions options)
    : options_(std::move(options)),
      api_(options_.api ? *options_.api : sdl_audio_device_api()),
      created_(now()),
      device_(api_) {
    last_feed_ns_ = kNoFeed;
}

AudioOutputPath::~AudioOutputPath() {
    // The feeder looks at stop_ only when the ring holds no further record, so blocks already
    // queued are still fed before the join returns.
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
    // Locked only after the join: the feeder takes this mutex for each block, so joining while
    // holding it would deadlock.
    std::lock_guard<std::mutex> lock(audio_mutex_);
    close_device();
    trace_.reset();
}

std::chrono::steady_clock::time_point AudioOutputPath::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

// ---- run thread ----

bool AudioOutputPath::submit_audio(const float* samples, std::uint64_t frames, std::uint32_t rate,
                                   float frequency_ratio, std::uint32_t channels) {
    // An empty block counts as accepted, because false tells the caller that a block was dropped.
    if (!samples || frames == 0) return true;
    validate_block(frames, rate, frequency_ratio, channels);
    // Word 2 holds the channel count, which validate_block has just proved to be nonzero. The
    // feeder relies on that, since a zero there marks an enhancement record.
    const std::uint32_t header[kPcmHeaderWords] = {static_cast<std::uint32_t>(frames), rate, channels,
                                                   word_of(frequency_ratio)};
    return push_audio_record(header, kPcmHeaderWords, reinterpret_cast<const std::uint32_t*>(samples),
                             frames * channels);
}

// Touches ring_, feeder_ and overflowing_ without a lock, so the pushes must come from one thread.
// After the feeder has failed, a push throws the feeder's error text here instead of queueing.
bool AudioOutputPath::push_audio_record(const std::uint32_t* header, std::uint64_t header_words,
                                        const std::uint32_t* payload, std::uint64_t payload_words) {
    if (feeder_failed_) {
        std::lock_guard<std::mutex> lock(error_mutex_);
        throw std::runtime_error(error_text_);
    }
    if (!ring_) {
        // The ring must exist before the thread starts, because feeder_main uses it at once
        // without a null check.
        ring_ = std::make_unique<SpscWordRing>(options_.ring_words);
        feeder_ = std::thread([this] { feeder_main(); });
    }
    // A full ring drops the new block rather than making the submitting thread wait. Three
    // refusals in a row add 3 to overflow_blocks_ but print one message; the next accepted block
    // arms the message again.
    if (!ring_->push(header, header_words, payload, payload_words)) {
        overflow_blocks_.fetch_add(1, std::memory_order_relaxed);
        if (!overflowing_) {
            overflowing_ = true;
            std::fprintf(stderr,
                         "Host audio queue full: the audio feeder is behind; dropping blocks until it catches "
                         "up.\n");
        }
        return false;
    }
    overflowing_ = false;
    return true;
}

// ---- feeder ----

void AudioOutputPath::feeder_main() {
    raise_feeder_priority();
    std::vector<float> block;
    std::vector<std::uint32_t> header(kEnhanceHeaderWords);
    try {
        for (;;) {
            // Every record has at least four header words, so fewer than that means there is
            // nothing to read yet.
            if (ring_->readable() < kPcmHeaderWords) {
                if (stop_) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ring_->peek(header.data(), 0, kPcmHeaderWords);
            const std::uint64_t frames = header[0];
            if (header[2] != 0) {
                // The payload is one word per sample: 512 stereo frames are 1024 words, and the
                // record takes 1028 with its header.
                const std::uint64_t words = frames * header[2];
                block.resize(words);
                ring_->peek(reinterpret_cast<std::uint32_t*>(block.data()), kPcmHeaderWords, words);
                // Advancing gives the words back to the producer, so it must come after the
                // samples are copied out.
                ring_->advance(kPcmHeaderWords + words);
                feed_audio(block.data(), frames, header[1], float_of(header[3]), header[2]);
            } else {
                // An enhancement record (word 2 zero): run it through the
                // enhancer and play what it gives at the device rate when it
                // resamples, else at the record's own rate and ratio.
                ring_->peek(header.data(), 0, kEnhanceHeaderWords);
                // The first peek consumed nothing, so the full 20-word header is read again from
                // word 0 before decoding.
                const AudioEnhanceRecord record = AudioEnhanceRecord::decode(header.data());
                const std::uint64_t words = record.payload_words();
                block.resize(words);
                ring_->peek(reinterpret_cast<std::uint32_t*>(block.data()), kEnhanceHeaderWords, words);
                ring_->advance(kEnhanceHeaderWords + words);
                record.run(enhancer_, block.data(), enhanced_);
                report_room();
                const std::uint32_t c = enhancer_.output_channels();
                // The enhancer may return less than one whole frame. The record has already been
                // advanced past, so skipping it cannot repeat it, and testing c first keeps the
                // division below from dividing by zero.
                if (c == 0 || enhanced_.size() < c) continue;
                const std::uint64_t n = enhanced_.size() / c;
                if (enhancer_.resamples())
                    feed_audio(enhanced_.data(), n, enhancer_.device_rate(), 1.0f, c);
                else
                    feed_audio(enhanced_.data(), n, record.host_rate, record.host_ratio, c);
            }
        }
    } catch (const std::exception& e) {
        {
            // The text is stored before feeder_failed_ is raised, so a push that sees the flag
            // finds the message in place.
            std::lock_guard<std::mutex> lock(error_mutex_);
            error_text_ = e.what();
        }
        feeder_failed_ = true;
    }
}

void AudioOutputPath::report_room() {
    const std::optional<AudioRoom> room = enhancer_.room();
    // Called after each enhancement record, so it prints only when the room differs from the last
    // one reported.
    if (room == reported_room_) return;
    reported_room_ = room;
    std::ostream& err = options_.err ? *options_.err : std::cerr;
    if (!room) {
        err << "Host audio: room ambience off\n";
        return;
    }
    err << "Host audio: room ambience " << audio_choice_word(enhancer_.options().reverb) << ", room "
        << audio_room_name(*room) << "\n";
}

void AudioOutputPath::feed_audio(const float* samples, std::uint64_t frames, std::uint32_t rate,
                                 float frequency_ratio, std::uint32_t channels) {
    // Held for the whole block, so pausing, side streams and diagnostics act between blocks and
    // not in the middle of one.
    std::lock_guard<std::mutex> lock(audio_mutex_);
    feed_locked(samples, frames, rate, frequency_ratio, channels);
}

// Needs audio_mutex_ held. Dropping main_ is what makes the next block take the reopening path in
// feed_locked.
void AudioOutputPath::close_device() {
    if (main_) device_.unbind(main_);
    if (engine_) device_.unbind(engine_);
    main_.reset();
    engine_.reset();
    applied_engine_gain_ = -1.0;
    if (device_.is_open()) {
        device_.close();
        // Grows only when an open device is really closed. The holder of a side stream compares
        // device_epoch() with the epoch it was given to learn that the device under its stream is
        // gone.
        epoch_.fetch_add(1);
    }
    device_rate_ = 0;
    device_channels_ = 0;
    device_format_ = 0;
}

void AudioOutputPath::enter_outage(const std::string& reason) {
    std::ostream& err = options_.err ? *options_.err : std::cerr;
    if (!outage_reported_) {
        err << "Host audio playback unavailable: " << reason
            << ". Original DSP execution and PCM capture continue; playback blocks are discarded until a device "
               "opens.\n";
        err.flush();
        outage_reported_ = true;
    }
    // Until this time feed_locked drops blocks without asking the device API again, so a missing
    // device does not cost an open attempt per block.
    retry_after_ = now() + kRetryAfter;
    ++stats_.dropped_blocks;
}

// Needs audio_mutex_ held. Side streams pass announce as false, so only the game's stream prints
// the chosen device.
bool AudioOutputPath::open_device(bool announce, int channels, std::string& error) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(name_mutex_);
        // Read under name_mutex_ together with the name, because set_device_name changes both
        // under it; the generation then belongs to exactly this name.
        applied_generation_ = requested_generation_.load();
        name = device_name_;
    }
    bool found = false;
    if (!name.empty()) {
        // The last device of that exact name wins.
        for (const std::string& candidate : api_.playback_devices())
            if (candidate == name) found = true;
        if (announce) {
            std::ostream& out = options_.out ? *options_.out : std::cout;
            if (found)
                out << "Audio output: " << name << "\n";
            else
                out << "Audio output: system default (\"" << name << "\" is not connected)\n";
            out.flush();
        }
    }
    // A device another stream opened for the same choice is shared.
    if (device_.is_open() && device_generation_ == applied_generation_) return true;
    close_device();
    bool ok = device_.open(found ? name : std::string(), channels, error);
    // A named device that is present but does not open falls back to the system default. When the
    // name was not found, the first attempt was already the default, so there is no second one.
    if (!ok && found) ok = device_.open(std::string(), channels, error);
    if (!ok) return false;
    device_generation_ = applied_generation_;
    // Published as atomics so that other threads can read the device's format without waiting for
    // audio_mutex_.
    device_rate_ = static_cast<std::uint32_t>(device_.spec().rate);
    device_channels_ = static_cast<std::uint32_t>(device_.spec().channels);
    device_format_ = device_.spec().format;
    return true;
}

bool AudioOutputPath::open_main(std::uint32_t rate, std::uint32_t channels) {
    std::string error;
    if (!open_device(true, static_cast<int>(channels), error)) {
        enter_outage(error);
        return false;
    }
    main_ = std::make_shared<AudioStream>(
        StreamFormat{SampleFormat::f32, static_cast<int>(channels), static_cast<int>(rate)});
    // Set before binding, so a device opened while the output is paused does not start playing
    // this stream.
    main_->set_paused(paused_);
    device_.bind(main_);
    // Real gains are never negative and valid ratios are above zero, so -1 makes the first block
    // pass both on to the new stream.
    applied_gain_ = -1.0;
    applied_ratio_ = -1.0;
    drift_ = 1.0;
    stats_.device_opened = true;
    stats_.device_rate = device_rate_;
    stats_.device_channels = device_channels_;
    if (outage_reported_) {
        std::ostream& err = options_.err ? *options_.err : std::cerr;
        err << "Host audio playback recovered; playing current DSP output without an outage backlog.\n";
        err.flush();
        outage_reported_ = false;
    }
    retry_after_ = {};
    return true;
}

float AudioOutputPath::current_gain() const {
    const float curtain = options_.curtain ? options_.curtain() : 0.0f;
    // The three controls multiply: a curtain of 0.25, a volume of 0.8 and a fade of 0.5 give 0.75
    // * 0.8 * 0.5 = 0.3.
    return std::clamp(1.0f - curtain, 0.0f, 1.0f) * volume_.load() * game_fade_.load();
}

// Needs audio_mutex_ held. The queue is measured before this block is put, so the cushion, resync
// and drift decisions all concern what earlier blocks left behind.
void AudioOutputPath::feed_locked(const float* samples, std::uint64_t frames, std::uint32_t rate,
                                  float frequency_ratio, std::uint32_t channels) {
    if (!samples || frames == 0) return;
    validate_block(frames, rate, frequency_ratio, channels);

    // A changed device choice closes the device and reopens it at once.
    if (main_ && requested_generation_.load() != applied_generation_) {
        close_device();
        retry_after_ = {};
    }
    // A device that went away (unplugged, failed) is an outage like a
    // missing one.
    if (main_ && !device_.connected()) {
        close_device();
        ++stats_.device_losses;
        enter_outage("the device was lost");
        return;
    }
    if (!main_) {
        // A new device choice made during an outage also waits for this time, since the immediate
        // reopening above applies only while main_ exists.
        if (now() < retry_after_) {
            ++stats_.dropped_blocks;
            return;
        }
        if (!open_main(rate, channels)) return;
    } else {
        const StreamFormat want{SampleFormat::f32, static_cast<int>(channels), static_cast<int>(rate)};
        if (!(main_->input_format() == want)) main_->set_input_format(want);
    }

    const float gain = current_gain();
    if (gain != applied_gain_) {
        main_->set_gain(gain);
        applied_gain_ = gain;
    }

    const std::uint64_t b = 4ull * channels;
    const std::uint64_t q = main_->queued_bytes();
    // Bytes for ten seconds against the queue plus this block: at 48000 Hz stereo, b is 8 and the
    // bound is 3,840,000 bytes. The block itself is dropped and counted by enter_outage.
    if (b * rate * 10 < frames * b + q) {
        // The device stopped taking audio without reporting a loss.
        close_device();
        ++stats_.device_losses;
        enter_outage("the device stopped playing (over ten seconds queued)");
        return;
    }
    if (!first_feed_done_) {
        // Settled once, at the first block that gets this far with a working device. Values in the
        // options win over the environment, and a refused trace file costs only the trace, not
        // playback.
        first_feed_done_ = true;
        legacy_cushion_ = options_.legacy_cushion.value_or(audio_environment().legacy_cushion);
        const std::string trace = options_.trace_path.value_or(audio_environment().audio_trace);
        if (!trace.empty()) {
            try {
                trace_ = std::make_unique<AudioDiagnosticFile>(trace, "audio trace", options_.guard);
            } catch (const std::exception& e) {
                std::ostream& err = options_.err ? *options_.err : std::cerr;
                err << "Host audio trace disabled: " << e.what() << "\n";
            }
        }
    }

    // Queue length in ms: 38,400 bytes at 8 bytes a frame are 4800 frames, which is 100 ms at
    // 48000 Hz.
    const double v = static_cast<double>(q) / static_cast<double>(b) * 1000.0 / rate;
    const double old = smoothed_queue_ms_.load();
    // A negative old value means no reading yet, so the first one is taken whole. After that a
    // tenth of the difference is added: 100 followed by a reading of 50 gives 95.
    smoothed_queue_ms_ = old < 0.0 ? v : old + 0.1 * (v - old);
    // Stored after the smoothed value, so a reader that finds a feed time also finds a queue
    // reading.
    last_feed_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();

    const double reserve = reserve_ms_.load();
    // Three quarters of a second plus the reserve, cut to whole frames. At 48000 Hz stereo with a
    // reserve of 100 ms this is 288,000 + 38,400 = 326,400 bytes, or 850 ms.
    const std::uint64_t limit = b * rate * 3 / 4 + static_cast<std::uint64_t>(rate * reserve / 1000.0) * b;
    bool resynced = false;
    if (q > limit) {
        // Discards the backlog at once, because trimming by at most 0.6 percent would take minutes
        // to work off so much.
        main_->clear();
        ++stats_.resyncs;
        resynced = true;
    }

    if (legacy_cushion_) {
        drift_ = 1.0;
    } else {
        // The reserve is subtracted so that a queue kept long on purpose is not trimmed away.
        // After a resync the queue is empty although v still holds the old length, hence 0.
        const double e = resynced ? 0.0 : v - reserve;
        drift_ = drift_step(drift_, drift_target(e));
        if (drift_ != 1.0) ++stats_.trimmed_blocks;
    }
    const double ratio = static_cast<double>(frequency_ratio) * drift_;
    // Compared with the ratio last passed on, not with the previous block's, so tiny changes add
    // up until they are applied.
    if (std::fabs(ratio - applied_ratio_) > 0.000001) {
        main_->set_frequency_ratio(static_cast<float>(ratio));
        applied_ratio_ = ratio;
    }

    // blocks is raised only at the end of this method, so zero here means that nothing has been
    // put yet.
    const bool first_block = stats_.blocks == 0;
    // An empty or just cleared queue gets silence ahead of the block, so playback has some slack
    // before the next one arrives. The length depends on the case: the legacy value, the full
    // cushion after a resync, at near-silent gain or for the first block, and the underrun cushion
    // otherwise.
    if (q == 0 || resynced) {
        double c;
        if (legacy_cushion_)
            c = kLegacyCushionMs;
        else if (resynced || gain < 0.005f || first_block)
            c = kCushionMs;
        else
            c = kUnderrunCushionMs;
        // Rounded down to whole frames before multiplying by the channels; a partial frame would
        // shift every later sample to the wrong channel. A cushion of 60 ms at 48000 Hz is 2880
        // frames, or 5760 stereo values.
        const std::size_t count = channels * static_cast<std::size_t>(std::floor(rate * c / 1000.0));
        zeros_.assign(count, 0.0f);
        main_->put(zeros_.data(), count * sizeof(float));
        stats_.silence_ms += c;
    }
    const std::size_t values = static_cast<std::size_t>(frames) * channels;
    // After a gap the sound would start with a click, so the block is faded in. The caller's
    // samples are const, so this works on a copy.
    if (resynced || (q == 0 && !first_block)) {
        fade_scratch_.assign(samples, samples + values);
        // The fade lasts 12 ms, 576 frames at 48000 Hz, but no longer than the block. The minimum
        // of 1 keeps the division by m valid.
        const std::uint64_t m =
            std::min<std::uint64_t>(frames, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(rate * 12 / 1000)));
        for (std::uint64_t i = 0; i < m; ++i) {
            // A raised cosine: with m at 576 the weight is 0 at frame 0, 0.5 at frame 288 and just
            // under 1 at frame 575, where it meets the unfaded rest.
            const float w = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / m));
            for (std::uint32_t c = 0; c < channels; ++c) fade_scratch_[i * channels + c] *= w;
        }
        main_->put(fade_scratch_.data(), values * sizeof(float));
    } else {
        main_->put(samples, values * sizeof(float));
    }

    stats_.cushion_ms = kCushionMs;
    // The first block is left out because its queue is empty by nature and would be counted as an
    // underrun.
    if (!first_block) {
        const bool dry = v < 2.0;
        if (dry) {
            ++stats_.dry_blocks;
            // Counts runs rather than blocks: dry, dry, filled, dry gives three dry blocks and two
            // episodes.
            if (!previous_dry_) ++stats_.dry_episodes;
        }
        previous_dry_ = dry;
        if (q == 0) ++stats_.empty_queue_blocks;
        // A count of 1 means this is the second block and the first one measured, so it seeds the
        // minimum.
        stats_.queue_ms_min = stats_.blocks == 1 ? v : std::min(stats_.queue_ms_min, v);
        stats_.queue_ms_max = std::max(stats_.queue_ms_max, v);
    }
    stats_.queue_ms_last = v;
    stats_.game_rate = rate;
    ++stats_.blocks;
    stats_.frames += frames;

    sync_engine_audio(v);
    write_trace(v, frames);
}

void AudioOutputPath::sync_engine_audio(double queue_ms) {
    const AudioEngineInput& engine = options_.engine;
    // Passed on even while the engine is inactive, so it already knows the delay when it starts.
    // It is the queue measured before this block was put.
    if (engine.set_start_delay) engine.set_start_delay(queue_ms / 1000.0);
    if (!engine.active || !engine.mix || !engine.active()) {
        if (engine_) device_.unbind(engine_);
        engine_.reset();
        return;
    }
    if (!engine_) {
        engine_ = std::make_shared<AudioStream>(StreamFormat{SampleFormat::f32, 2, 48000});
        auto mix = engine.mix;
        std::vector<float> scratch;
        // The callback owns copies of mix and scratch, so it does not reach back into this object
        // and can reuse the buffer between calls.
        engine_->set_get_callback([mix, scratch](AudioStream& stream, int additional, int) mutable {
            if (additional < 8) return;
            // A stereo float frame is 8 bytes, so a request for 4096 bytes mixes 512 frames. The
            // buffer is zeroed first, so whatever mix leaves untouched is silent.
            const std::size_t n = static_cast<std::size_t>(additional) / 8;
            scratch.assign(2 * n, 0.0f);
            mix(scratch.data(), n, 48000.0);
            stream.put(scratch.data(), n * 8);
        });
        engine_->set_paused(paused_);
        device_.bind(engine_);
        applied_engine_gain_ = -1.0;
    }
    const float gain = current_gain();
    if (gain != applied_engine_gain_) {
        engine_->set_gain(gain);
        applied_engine_gain_ = gain;
    }
}

void AudioOutputPath::write_trace(double queue_ms, std::uint64_t frames) {
    // trace_ is null when no path was given or the file was refused. The result of the write is
    // ignored, so a failing trace does not disturb playback.
    if (!trace_) return;
    const double since = std::chrono::duration<double, std::milli>(now() - created_).count();
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%.3f %.3f %zu %.3f\n", since, queue_ms,
                                static_cast<std::size_t>(frames), simulation_cycles_.load() / 250000.0);
    if (n > 0) trace_->write(line, static_cast<std::size_t>(n));
}

// ---- other threads ----

double AudioOutputPath::audio_queue_ms() const {
    const std::int64_t last = last_feed_ns_.load();
    if (last == kNoFeed) return -1.0;
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
    // With no block for over 250 ms the last reading says nothing about the present queue, so -1
    // is returned, as before the first block.
    if (at - last > kQueueFreshNs) return -1.0;
    return smoothed_queue_ms_.load();
}

void AudioOutputPath::set_audio_reserve_ms(double ms) {
    // A NaN would pass through clamp unchanged and spoil the limit and drift sums, so non-finite
    // input becomes 0.
    reserve_ms_ = std::isfinite(ms) ? std::clamp(ms, 0.0, 400.0) : 0.0;
}

double AudioOutputPath::audio_reserve_ms() const { return reserve_ms_.load(); }

void AudioOutputPath::set_audio_paused(bool paused) {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    if (paused == paused_) return;
    // Without a stream only the flag is kept; open_main and sync_engine_audio apply it when they
    // create their streams.
    if (main_) {
        if (engine_) engine_->set_paused(paused);
        if (!paused) {
            // Volume or fade may have changed while no blocks were fed, so the current gain is set
            // before the stream resumes.
            applied_gain_ = current_gain();
            main_->set_gain(applied_gain_);
        }
        main_->set_paused(paused);
    }
    paused_ = paused;
}

bool AudioOutputPath::audio_paused() const {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    return paused_;
}

AudioDiagnostics AudioOutputPath::audio_diagnostics() const {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    AudioDiagnostics copy = stats_;
    // This counter is raised by the pushing thread without the mutex, so it lives outside stats_
    // and is merged into the copy here.
    copy.overflow_blocks = overflow_blocks_.load();
    return copy;
}

// A non-finite volume means full volume, while a non-finite game fade means silence.
void AudioOutputPath::set_volume(float volume) { volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f; }
float AudioOutputPath::volume() const { return volume_.load(); }
void AudioOutputPath::set_game_fade(float fade) { game_fade_ = std::isfinite(fade) ? std::clamp(fade, 0.0f, 1.0f) : 0.0f; }
float AudioOutputPath::game_fade() const { return game_fade_.load(); }

void AudioOutputPath::set_device_name(const std::string& name) {
    std::lock_guard<std::mutex> lock(name_mutex_);
    if (name == device_name_) return;
    device_name_ = name;
    // Raised only for a real change of name. The feeder compares it with the applied generation at
    // its next block and reopens the device; this call does not wait for audio_mutex_.
    requested_generation_.fetch_add(1);
}

std::uint64_t AudioOutputPath::requested_generation() const { return requested_generation_.load(); }
void AudioOutputPath::set_simulation_cycles(std::uint64_t cycles) { simulation_cycles_ = cycles; }
std::uint32_t AudioOutputPath::published_device_rate() const { return device_rate_.load(); }
std::uint32_t AudioOutputPath::published_device_channels() const { return device_channels_.load(); }
std::uint16_t AudioOutputPath::published_device_format() const { return device_format_.load(); }
bool AudioOutputPath::default_device_spec(AudioDeviceSpec& have) const { return api_.default_playback_spec(have); }
std::uint64_t AudioOutputPath::device_epoch() const { return epoch_.load(); }

std::shared_ptr<AudioStream> AudioOutputPath::open_side_stream(StreamFormat format, AudioStream::GetCallback callback,
                                                               std::uint64_t& epoch, std::string& error) {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    // An open device is shared as long as it matches the latest choice. Otherwise it is reopened
    // here for that choice, and a failure returns null without starting an outage for the game's
    // stream.
    if (!device_.is_open() || device_generation_ != requested_generation_.load()) {
        if (main_) {
            // The game's stream reopens the device at its next block.
            close_device();
            retry_after_ = {};
        }
        if (!open_device(false, format.channels, error)) return nullptr;
    }
    auto stream = std::make_shared<AudioStream>(format);
    // Set before binding, so the device never pulls from a stream that has no source.
    stream->set_get_callback(std::move(callback));
    device_.bind(stream);
    epoch = epoch_.load();
    return stream;
}

void AudioOutputPath::close_side_stream(const std::shared_ptr<AudioStream>& stream) {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    // Only the binding ends here: the device stays open for the other streams, and the stream
    // object lives as long as someone holds it.
    if (stream) device_.unbind(stream);
}

}  // namespace qel
