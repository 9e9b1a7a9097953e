// The enhanced path's cost per board block (10 ms at 31,250 Hz with both
// stems): the run thread's conversion and record encoding, and the feeder's
// decoding and enhancer run, without a device.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/audio_enhancer.h"
#include "runtime/audio/host_pcm_output.h"

namespace qel {
namespace {

// 10 ms at 31,250 Hz is 312.5 frames, so the block is rounded up to 313.
constexpr std::uint32_t kFrames = 313;

// Interleaved stereo samples from -15000 to 14999. The subtraction wraps in size_t, and the
// narrowing to 16 bits brings the sign back: with i 0 and seed 1, 1 - 15000 becomes -14999.
std::vector<std::int16_t> board_block(int seed) {
    std::vector<std::int16_t> b(2 * kFrames);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>((i * 131 + seed) % 30000 - 15000);
    return b;
}

// The stem flags announce both music and voice, so encode must be given a block of kFrames stereo
// frames for each beside the mix.
AudioEnhanceRecord record() {
    AudioEnhanceRecord r;
    r.frames = kFrames;
    r.stems = AudioEnhanceRecord::kStemMode | AudioEnhanceRecord::kMusicPresent | AudioEnhanceRecord::kVoicePresent;
    r.source_rate = 31250.0;
    r.options.music = r.options.voice = 1;
    r.gain_db = 6.0f;
    r.host_rate = 31250;
    return r;
}

void BM_EnhanceRecordEncode(benchmark::State& state) {
    const auto mix = board_block(1), music = board_block(2), voice = board_block(3);
    HostPcmOutput host;
    std::vector<std::uint32_t> words;
    const AudioEnhanceRecord r = record();
    for (auto _ : state) {
        const auto m = host.to_stereo_unity(mix.data(), kFrames, 31250.0);
        const auto a = marlo_pcm_to_stereo(music.data(), kFrames);
        const auto v = marlo_pcm_to_stereo(voice.data(), kFrames);
        r.encode(m.data(), a.data(), v.data(), words);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_EnhanceRecordEncode);

void BM_EnhanceRecordFeederRun(benchmark::State& state) {
    const auto mix = marlo_pcm_to_stereo(board_block(1).data(), kFrames);
    const auto music = marlo_pcm_to_stereo(board_block(2).data(), kFrames);
    std::vector<std::uint32_t> words;
    // The music block also stands in for the voice, so both stems carry the same samples.
    record().encode(mix.data(), music.data(), music.data(), words);
    // Made once outside the loop, so its construction is not timed and each iteration runs on the
    // state the last one left.
    AudioEnhancer enhancer;
    std::vector<float> out;
    for (auto _ : state) {
        const AudioEnhanceRecord r = AudioEnhanceRecord::decode(words.data());
        // The samples follow the header in the same buffer and are read in place as floats, so
        // words must stay unchanged while the run reads them.
        r.run(enhancer, reinterpret_cast<const float*>(words.data() + AudioEnhanceRecord::kHeaderWords), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EnhanceRecordFeederRun);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
