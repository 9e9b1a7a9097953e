// Publishing a scan-out through the frame store and presenting it with the
// SDL renderer, per frame, on SDL's offscreen video driver with the software
// renderer (no display needed).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/frame_store.h"
#include "runtime/host/platform.h"
#include "runtime/settings/pc_settings.h"

namespace {

// Timing covers both halves of a frame on this one thread: the publish into the store, then the
// present of whatever the store returns as latest.
void BM_PublishAndPresent(benchmark::State& state) {
    // SDL reads these hints when the video driver and the renderer are created, so both have to be
    // set before the Platform is constructed.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    qel::PcSettings s;
    s.width = static_cast<int>(state.range(0));
    s.height = static_cast<int>(state.range(1));
    s.vsync = false;
    s.integer_scaling = state.range(2) != 0;
    s.scaling_filter = s.integer_scaling ? "nearest" : "linear";
    qel::Platform::Options options;
    options.environment = qel::PlatformEnvironment{};
    qel::Platform platform(s, nullptr, false, false, options);
    qel::FrameStore store;
    std::vector<std::uint32_t> pixels(512 * 384);
    // The OR fixes the top byte at 0xFF, and the loop's XOR mask leaves that byte alone.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        // Indexed before the increment: the first frame changes pixel 0 and goes out as sequence
        // 1. After 196,608 frames the walk wraps to pixel 0.
        pixels[sequence % pixels.size()] ^= 0x00FFFFFFu;
        store.publish(pixels.data(), 512, 384, ++sequence, 0, 0);
        platform.present_frame(store.latest());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(s.integer_scaling ? "integer, nearest" : "original aspect, linear");
}
BENCHMARK(BM_PublishAndPresent)
    ->Args({1024, 768, 1})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
