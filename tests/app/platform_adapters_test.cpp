// The platform adapters over a real platform (SDL's offscreen video and dummy
// audio drivers): the audio route's blocks reach the window's output path and
// its level statistics, the run hook's audio and status calls reach the
// platform, and live input reads the players in the game from the status word.
#include "runtime/app/run/platform_adapters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

Platform::Options plain_options() {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    return o;
}

TEST(PlatformAdapters, TheBoardsSoundReachesTheWindowsAudioPath) {
    PcSettings settings;
    settings.audio_voice = "original";
    Platform platform(settings, nullptr, false, true, plain_options());
    PlatformSinkAdapter sink(platform);
    EXPECT_TRUE(sink.audio_enhancement().music) << "the settings' default";
    EXPECT_FALSE(sink.audio_enhancement().voice);

    const HostOutputLevel before = host_output_level_stats();
    constexpr std::uint64_t kFrames = 480;
    std::vector<std::int16_t> block(2 * kFrames, 8000);
    for (int i = 0; i < 6; ++i) sink.submit_qsn_audio(block.data(), kFrames, 48000, 1, nullptr, nullptr);

    // The feeder thread takes the blocks from the ring.
    AudioDiagnostics d = platform.audio_diagnostics();
    for (int i = 0; i < 300 && d.blocks < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        d = platform.audio_diagnostics();
    }
    EXPECT_EQ(d.blocks, 6u);
    EXPECT_EQ(d.frames, 6 * kFrames);
    EXPECT_EQ(d.game_rate, 48000u);
    EXPECT_TRUE(d.device_opened);
    EXPECT_EQ(host_output_level_stats().frames - before.frames, 6 * kFrames);

    // A block the output cannot use is refused, not queued.
    EXPECT_THROW(sink.submit_qsn_audio(block.data(), kFrames, 0, 1, nullptr, nullptr), std::invalid_argument);
}

TEST(PlatformAdapters, TheRunHooksCallsReachThePlatform) {
    PcSettings settings;
    Platform platform(settings, nullptr, false, true, plain_options());
    SessionPlatformAdapter session(platform);
    session.set_audio_reserve_ms(30);
    EXPECT_EQ(platform.audio().audio_reserve_ms(), 30.0);
    session.set_audio_paused(true);
    EXPECT_TRUE(platform.audio().audio_paused());
    session.set_audio_paused(false);
    EXPECT_FALSE(platform.audio().audio_paused());
    EXPECT_LT(session.audio_queue_ms(), 0.0) << "nothing was fed";
    session.set_game_status(0x80000123u);
    EXPECT_EQ(platform.game_status(), 0x80000123u);
    EXPECT_FALSE(session.multiplayer_active());

    LiveInputHostAdapter live(platform);
    struct Case {
        std::uint32_t status;
        std::uint32_t joined;
    };
    for (const Case& c : {Case{0, 0}, Case{0x000000F0u, 0}, Case{0x80000050u, 5}, Case{0x800003F0u, 15}}) {
        platform.set_game_status(c.status);
        EXPECT_EQ(live.players_joined(), c.joined) << std::hex << c.status;
    }
    EXPECT_TRUE(live.seated(0));
    EXPECT_FALSE(live.seated(4));
    EXPECT_TRUE(live.pump());
    EXPECT_EQ(live.pads()[0].buttons, 0u);
}

}  // namespace
}  // namespace qel
