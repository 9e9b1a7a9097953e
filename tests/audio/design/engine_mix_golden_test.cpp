// The engine's mix against stored references: one busy scene (event voices
// of every kind, realm, level and weather beds, thunder, air, spots, emitters
// on boxes and on world-sound sources, a reverb zone, a rate change and odd
// block sizes) and many event voices in runs of one kind, each summarised
// (per window of 1024 frames each channel's mean, RMS level and peak, and
// every 1021st frame as it is) and compared with its reference under
// mix_references/ by a tolerance. A change to the mixer's arithmetic, its
// voices, beds, reverb, rate change or block handling that moves the output
// audibly moves the summary past the tolerance.
//
// The mixer works its gains, pans, filters, swells, reverb and the places of
// spots and thunder out with sinf, cosf, expf, powf, hypotf and exp, which
// another libm, another variant of glibc's (FMA or plain, picked by the CPU)
// or another CPU may round differently by an ulp, so the samples are never
// compared bit for bit. What comes from integer and
// plain float work alone is compared exactly: the fixture's clips are made
// with integer arithmetic, the listener moves along paths of plain float
// operations, and when voices start, end, are stolen or fire from emitters
// follows from those, the block sizes and the engine's integer draws; so the
// number of frames and the counters of started, stolen and emitter voices
// must match exactly. A streamed Opus bed is checked apart (libopus picks its
// SIMD code at run time from the CPU): exact within one run, and equal within
// a stated tolerance to the same loop held as decoded PCM.
//
// After a reviewed change of the mix, tools/accept_goldens.sh takes the
// summaries a failing run left beside the test program in as the new
// references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "runtime/audio/design/world/scene_audio_hints.h"
#include "tests/audio/design/audio_fixtures.h"
#include "tests/audio/design/engine_fixture.h"
#include "tests/audio/design/mix_reference.h"

namespace qel {
namespace {

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(void const* p, std::size_t n) {
        auto const* b = static_cast<unsigned char const*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    }
};

// A test signal in integer arithmetic only: a parabolic sine (a step of
// about 0.031 radians per sample times 1, 2 or 3) plus linear-congruential
// noise, at most `amp`.
std::vector<std::int16_t> pattern(std::size_t samples, std::uint32_t seed, int amp) {
    std::vector<std::int16_t> v(samples);
    std::uint32_t x = seed;
    std::uint32_t const step = 323u * (1 + seed % 3);  // 1/65536 turns per sample
    for (std::size_t i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        auto p = static_cast<std::int64_t>((static_cast<std::uint32_t>(i) * step) & 0xFFFFu) - 32768;
        std::int64_t tone = p * (32768 - std::llabs(p)) / 8192;  // within +-32768
        std::int64_t noise = static_cast<std::int64_t>(x >> 16) - 32768;
        v[i] = static_cast<std::int16_t>(amp * (7 * tone + 3 * noise) / (10 * 32768));
    }
    return v;
}

// A smooth swing close to sin(t), t >= 0, in plain float operations.
float swing(float t) {
    float u = std::fmod(t, 2.0f * std::numbers::pi_v<float>) / std::numbers::pi_v<float> - 1.0f;  // [-1, 1)
    return -4.0f * u * (1.0f - std::fabs(u));
}
float swing_cos(float t) { return swing(t + 0.5f * std::numbers::pi_v<float>); }

// What the level bed of the busy scene plays: a PCM loop of the pattern, or
// a raw Opus container streamed while the scene mixes, or that container
// decoded into PCM before the scene starts.
enum class LevelBed { pattern, opus_stream, opus_held };

void busy_scene(SoundEngine& e, LevelBed level_bed) {
    std::vector<Clip> clips(3);
    clips[0].pcm = pattern(20000, 1, 9000);
    clips[1].pcm = pattern(2 * 15000, 2, 7000);
    clips[1].channels = 2;
    clips[2].pcm = pattern(300, 3, 12000);
    std::vector<BedClip> bed_clips(3);
    bed_clips[0].pcm = pattern(2 * 9000, 4, 5000);
    if (level_bed == LevelBed::pattern) {
        bed_clips[1].pcm = pattern(2 * 28000, 6, 8000);
    } else {
        bed_clips[1].data = std::make_shared<std::string>(test::opus_container(2, 120, 30));
        bed_clips[1].opus = std::make_shared<OpusIndex>();
        if (!bed_clips[1].opus->parse(*bed_clips[1].data)) throw std::runtime_error("fixture container");
        bed_clips[1].frames = 28000;
        if (level_bed == LevelBed::opus_held) bed_clips[1].decoded();
    }
    bed_clips[2].pcm = pattern(2 * 7000, 5, 6000);
    std::vector<Bed> beds(6);
    beds[0].key = 3;                // realm bed
    beds[1].key = 0x10000 | 0x301;  // level bed
    beds[1].clips = {1};
    beds[2].key = 0x20000 | 1;      // rain
    beds[3].key = kScopeDefault;
    beds[4].key = 0x40000 | 4;      // emitter loops
    beds[5].key = 0x40000 | 5;
    beds[0].clips = beds[2].clips = beds[3].clips = {0};
    beds[4].clips = {2, 0};
    beds[5].clips = {2};
    beds[2].gain = 0.7f;
    std::vector<Rule> rules = {test::rule("FX/A", 2), test::rule("FX/B", 0), test::rule("FX/EXPLO_BIG", 1),
                               test::rule("WEATHER/THUNDER", 0), test::rule("AMBSPOT/S3_0.3_0.6_5_20_M15_1", 1),
                               test::rule("AMBSPOT/S3_0.4_0.8_5_20_2", 1), test::rule("AMBVERB/S3_2.0_0.5_0.3", 0),
                               test::rule("EMIT/S3_K6_R2_F30_V2_M1_P0.05_W0.5_N4", 0),
                               test::rule("EMIT/S3_K7_R3_F25_V3_M2_P0_W1_N5", 0),
                               test::rule("EMIT/S3_K8_R2_F20_V1_M3_P0.1_W0_N4", 0),
                               test::rule("EMITBOX/S3_K6_4_0_2_6_2_3_N1", 0),
                               test::rule("EMITBOX/S3_K6_-5_0_-4_-3_1_-2_N2", 0),
                               test::rule("EMITBOX/S3_K8_0_0_6_2_3_9_N3", 0),
                               test::rule("EMITSHOT/S3_K7_0.2_0.5_F20_W2_N10", 0)};
    rules[1].positional = false;
    rules[1].clips = {2};
    rules[2].clips = {0};
    rules[3].clips = {2};
    rules[13].clips = {2};
    rules[0].pitch_var = 0.2f;
    rules[1].delay = 0.05f;
    e.impl().install(std::move(clips), std::move(rules), std::move(bed_clips), std::move(beds), 0.9f);
    e.impl().stats.ambience_realm = 3;
    e.impl().stats.ambience_level = 0x301;
    world_sound::SourceSet& s = e.impl().sources;
    s.level = 0x301;
    s.count = 3;
    for (std::uint32_t i = 0; i < 3; ++i) {
        world_sound::Source& src = s.sources[i];
        src.kind = i == 2 ? 8 : 7;
        src.id = static_cast<std::uint16_t>(10 + i);
        float x = -6.0f + 5.0f * static_cast<float>(i);
        src.min[0] = x, src.min[1] = 0, src.min[2] = 3;
        src.max[0] = x + 2, src.max[1] = 2, src.max[2] = 5;
        src.speed = 0.4f + 3.0f * static_cast<float>(i);
    }
}

// A scene's output, every sample of every block in order; its hash (the
// samples, then the counters), for runs of the same scene within one process;
// and its counters.
struct SceneMix {
    std::vector<float> samples;
    std::uint64_t digest = 0;
    test::MixCounters counters;
};

// The mixer's clock in the scene: one reading, the weather channel's stamp,
// so the channel is fresh at every block however long the test's thread is
// held up between stamping it and mixing.
constexpr std::int64_t kSceneMs = 1'000'000;
std::int64_t scene_clock() { return kSceneMs; }

SceneMix run_scene(LevelBed level_bed) {
    auto& ch = scene_render::weather::live_channel();
    auto& wind = scene_render::scene_wind_gust_live();
    ch.kind = 1;
    ch.intensity = 0.7f;
    ch.storm = 0.6f;
    wind = 0.3f;
    g_ambience_gain = 0.8f;
    SoundEngine e;
    busy_scene(e, level_bed);
    e.impl().clock_ms = &scene_clock;
    Fnv h;
    SceneMix mix;
    std::vector<float> out;
    const std::size_t sizes[] = {480, 256, 1, 0, 1024, 333};
    for (int block = 0; block < 420; ++block) {
        ch.stamp = static_cast<std::uint64_t>(kSceneMs);
        if (block == 150) ch.storm = 0.1f;
        if (block == 160) ch.storm = 0.7f;
        float t = static_cast<float>(block) * 0.01f;
        float at[3] = {swing(t) * 3.0f, 0.5f, swing_cos(t * 0.7f) * 2.0f};
        e.set_listener(at, t * 0.4f);
        if (block % 7 == 0) {
            float pos[3] = {at[0] + 6.0f * swing_cos(t * 3), 0.0f, at[2] + 9.0f * swing(t * 2)};
            e.trigger("FX", "A", pos, 0, t);
        }
        if (block % 11 == 3) e.trigger("FX", "B", nullptr, 0, t);
        if (block % 29 == 5) {
            float pos[3] = {at[0] - 20.0f, 3.0f, at[2] + 5.0f};
            e.trigger("FX", "EXPLO_BIG", pos, 0, t);
        }
        if (block == 40) {  // a moving voice with Doppler
            float pos[3] = {at[0] + 30.0f, 0.0f, at[2]};
            e.trigger("FX", "A", pos, 0, t + 0.5f);
            Voice& v = e.impl().voices.back();
            v.moving = true;
            v.vel[0] = -40.0f;
        }
        if (block == 260) e.impl().stats.ambience_level = 0x302;  // level bed fades, realm bed comes in
        if (block == 380) e.impl().stats.ambience_realm = -1;     // everything fades
        double rate = block < 200 ? 48000.0 : 44100.0;
        std::size_t frames = sizes[block % 6];
        out.assign(frames * 2, 0.0f);
        e.mix(out.data(), frames, rate);
        h.bytes(out.data(), out.size() * sizeof(float));
        mix.samples.insert(mix.samples.end(), out.begin(), out.end());
    }
    SoundEngineStats st = e.stats();
    EXPECT_GT(st.emitter_shots, 0u);
    EXPECT_GT(st.stolen, 0u);
    EXPECT_GT(e.impl().rules[3].last_time, 0.0f) << "thunder";
    EXPECT_GT(e.impl().rules[4].last_time, 0.0f) << "a fly-by spot";
    h.bytes(&st.started, sizeof st.started);
    h.bytes(&st.emitter_shots, sizeof st.emitter_shots);
    h.bytes(&st.stolen, sizeof st.stolen);
    ch.stamp = 0;
    ch.kind = 0;
    ch.storm = 0.0f;
    wind = 0.0f;
    g_ambience_gain = 1.0f;
    mix.digest = h.h;
    mix.counters = {{"started", st.started}, {"emitter_shots", st.emitter_shots}, {"stolen", st.stolen}};
    return mix;
}

// Many event voices only, started in runs of one kind (mono or stereo, whole
// or fractional steps, short clips that end inside a block, start delays).
SceneMix run_voices() {
    SoundEngine e;
    std::vector<Clip> clips(3);
    clips[0].pcm = pattern(5000, 7, 11000);
    clips[1].pcm = pattern(2 * 4000, 8, 9000);
    clips[1].channels = 2;
    clips[2].pcm = pattern(700, 9, 15000);
    std::vector<Rule> rules;
    for (int i = 0; i < 12; ++i) {
        Rule r = test::rule("V/R" + std::to_string(i), 0);
        r.clips = {i < 4 ? 0 : i < 8 ? 1 : 2};
        r.pitch_var = (i % 2) ? 0.3f : 0.0f;
        r.positional = i % 3 != 2;
        r.delay = i == 9 ? 0.004f : 0.0f;
        rules.push_back(r);
    }
    e.impl().install(std::move(clips), std::move(rules), {}, {}, 1.0f);
    Fnv h;
    SceneMix mix;
    std::vector<float> out;
    for (int block = 0; block < 60; ++block) {
        float t = static_cast<float>(block) * 0.05f;
        if (block % 15 == 0) {
            for (int i = 0; i < 12; ++i) {
                for (int k = 0; k < 4; ++k) {
                    float pos[3] = {static_cast<float>(k * 3 - i), 0.0f, static_cast<float>(i - 5)};
                    e.trigger("V", "R" + std::to_string(i), pos, 0, t + 0.04f * static_cast<float>(k));
                }
            }
        }
        double rate = block < 30 ? 48000.0 : 44100.0;
        std::size_t frames = block % 4 == 3 ? 300 : 480;
        out.assign(frames * 2, 0.0f);
        e.mix(out.data(), frames, rate);
        h.bytes(out.data(), out.size() * sizeof(float));
        mix.samples.insert(mix.samples.end(), out.begin(), out.end());
    }
    SoundEngineStats st = e.stats();
    h.bytes(&st.started, sizeof st.started);
    h.bytes(&st.stolen, sizeof st.stolen);
    mix.digest = h.h;
    mix.counters = {{"started", st.started}, {"stolen", st.stolen}};
    return mix;
}

// The summaries compared with the references.
constexpr std::size_t kWindow = 1024;  // frames per window
constexpr std::size_t kEvery = 1021;   // a kept frame every so many frames, so that they fall all over the blocks

// Every libm result of the mixer moved by an ulp moves the busy scene's
// summary by at most 1.3e-5 (a moving voice's Doppler carries a moved
// distance into where its clip is read), a twentieth of the tolerance there;
// a gain 1 % off moves a window's RMS level by 1 %. The tolerance: 0.1 % of
// the window's RMS level, plus 2e-5 (two thirds of a 16-bit step) for quiet
// windows.
constexpr test::MixTolerance kMixTolerance{1e-3, 2e-5};

test::GoldenFolders mix_folders() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {QEL_MIX_REFERENCE_DIR, exe.parent_path() / "mix-references"};
}

// Whether the mix matches its reference; a match tells how near it came.
void expect_reference(const std::string& name, const SceneMix& mix) {
    const ::testing::AssertionResult matched = test::matches_mix_reference(
        name, test::summarise_mix(mix.samples, kWindow, kEvery, mix.counters), mix_folders(), kMixTolerance);
    EXPECT_TRUE(matched);
    if (matched) std::printf("%s\n", matched.message());
}

// Caught: a change of the mixer's arithmetic or order of work that moves
// the mix audibly (a gain, a filter, the reverb, the beds' swell or fades,
// the air, the limiter, the rate change, a block handled short), a voice
// started, stolen or ended otherwise, or a mix that changes from run to run.
TEST(MixGolden, ABusySceneMixesLikeItsReference) {
    const SceneMix first = run_scene(LevelBed::pattern);
    EXPECT_EQ(run_scene(LevelBed::pattern).digest, first.digest) << "the scene is deterministic";
    expect_reference("busy_scene", first);
}

// Caught: a voice in a run of one kind (mono or stereo, whole or fractional
// steps, short clips that end inside a block, start delays) rendered
// otherwise than the others, or changed from run to run.
TEST(MixGolden, VoicesInRunsOfOneKindMixLikeTheirReference) {
    const SceneMix first = run_voices();
    EXPECT_EQ(run_voices().digest, first.digest) << "the voices mix the same way every run";
    expect_reference("voices_in_runs", first);
}

// Caught: a streamed bed that reads the wrong frames (pre-skip, loop point,
// interpolation) or whose mix changes from run to run. libopus decodes
// differently on different CPUs, so the streamed scene is compared with
// itself and with the same loop decoded beforehand, not with a stored hash.
// A stream opened mid-loop decodes after an 80 ms pre-roll, so its frames
// differ from the continuous decode by a few 16-bit steps (1.3 steps of the
// bed here); the tolerance is ten full-scale 16-bit steps, while one frame
// of offset in the streamed tone moves the mix by more than 1e-3.
TEST(MixGolden, AStreamedOpusBedMixesLikeItsDecodedLoop) {
    const SceneMix streamed = run_scene(LevelBed::opus_stream);
    EXPECT_EQ(run_scene(LevelBed::opus_stream).digest, streamed.digest) << "the streamed scene is deterministic";
    const SceneMix held = run_scene(LevelBed::opus_held);
    ASSERT_EQ(held.samples.size(), streamed.samples.size());
    constexpr float kTolerance = 10.0f / 32767.0f;
    float worst = 0.0f;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < held.samples.size(); ++i) {
        float d = std::fabs(held.samples[i] - streamed.samples[i]);
        if (d > worst) worst = d, worst_at = i;
    }
    EXPECT_LE(worst, kTolerance) << "sample " << worst_at << " of " << held.samples.size();
}

}  // namespace
}  // namespace qel
