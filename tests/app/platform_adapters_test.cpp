// The platform adapters over a real platform (SDL's offscreen video and dummy
// audio drivers): the audio route's blocks reach the window's output path and
// its level statistics, the run hook's audio and status calls reach the
// platform, and live input reads the players in the game from the status word.
#include "runtime/app/run/platform_adapters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/profile/profile_play.h"
#include "runtime/settings/pc_settings.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// SDL's disk audio driver writes what the window's output plays to this file
// (each opened device starts it afresh).
const fs::path g_played = fs::temp_directory_path() / ("qel_adapters_audio_" + std::to_string(::getpid()) + ".raw");

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", g_played.c_str(), 1);
    return true;
}();

// The device's rate; the driver writes stereo float frames.
constexpr std::size_t kDeviceRate = 48000;

std::vector<float> played() {
    std::ifstream in(g_played, std::ios::binary);
    std::vector<float> samples(fs::exists(g_played) ? fs::file_size(g_played) / sizeof(float) : 0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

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

    // With no enhancement in force the blocks take the plain path, frame
    // for frame.
    PcSettings plain = settings;
    plain.audio_resampler = "standard";
    plain.audio_music = "original";
    platform.apply_settings(plain);
    const HostOutputLevel before = host_output_level_stats();
    constexpr std::uint64_t kFrames = 480;
    std::vector<std::int16_t> block(2 * kFrames, 8000);
    for (int i = 0; i < 6; ++i) sink.submit_qsn_audio(block.data(), kFrames, 48000, 1, nullptr, nullptr);

    // The feeder thread takes the blocks from the ring.
    test::eventually([&] { return platform.audio_diagnostics().blocks >= 6; });
    const AudioDiagnostics d = platform.audio_diagnostics();
    EXPECT_EQ(d.blocks, 6u);
    EXPECT_EQ(d.frames, 6 * kFrames);
    EXPECT_EQ(d.game_rate, 48000u);
    EXPECT_TRUE(d.device_opened);
    EXPECT_EQ(host_output_level_stats().frames - before.frames, 6 * kFrames);

    // A block the output cannot use is refused, not queued.
    EXPECT_THROW(sink.submit_qsn_audio(block.data(), kFrames, 0, 1, nullptr, nullptr), std::invalid_argument);
}

// Caught: the sink kept the realm room's choice of the settings the
// platform opened with, so "Room ambience" changed during a run reached the
// enhancer's options but never the realm's room. The choice follows the
// settings each Apply puts in force; the stems stay those of the start (the
// second sound board is made at start).
TEST(PlatformAdapters, TheRealmRoomFollowsTheAudioSettingsInForce) {
    PcSettings settings;
    settings.audio_reverb = "off";
    settings.audio_voice = "original";
    Platform platform(settings, nullptr, false, true, plain_options());
    PlatformSinkAdapter sink(platform);
    EXPECT_FALSE(sink.audio_enhancement().realm_reverb);
    for (const char* word : {"realm", "subtle", "realm", "off"}) {
        PcSettings applied = settings;
        applied.audio_reverb = word;
        applied.audio_music = "original";
        platform.apply_settings(applied);
        EXPECT_EQ(sink.audio_enhancement().realm_reverb, std::string(word) == "realm") << word;
        EXPECT_TRUE(sink.audio_enhancement().music) << "the stems of the start";
        EXPECT_FALSE(sink.audio_enhancement().voice);
    }
}

// The loudest sample the window played for `blocks` board blocks whose mix
// is all music (the music stem equals the mix), at the given music volume of
// the settings the window opened with, the music stem the one enhancement.
float loudest_with_music_stem(float music_volume, int blocks) {
    PcSettings settings;
    settings.audio_resampler = "standard";
    settings.audio_dynamics = "full";
    settings.audio_spatial = "stereo";
    settings.audio_reverb = "off";
    settings.audio_music = "enhanced";
    settings.audio_voice = "original";
    settings.audio_ducking = "off";
    settings.audio_music_volume = music_volume;
    float loudest = 0.0f;
    {
        Platform platform(settings, nullptr, false, true, plain_options());
        platform.audio().set_game_fade(1.0f);
        PlatformSinkAdapter sink(platform);
        constexpr std::uint64_t kFrames = 480;
        std::vector<std::int16_t> block(2 * kFrames);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * static_cast<double>(i / 2)));
        for (int i = 0; i < blocks; ++i) sink.submit_qsn_audio(block.data(), kFrames, 48000, 1, block.data(), nullptr);
        test::eventually([&] { return platform.audio_diagnostics().blocks >= static_cast<std::uint64_t>(blocks); });
        EXPECT_EQ(platform.audio_diagnostics().blocks, static_cast<std::uint64_t>(blocks));
        // The feeder has queued them on the device: once the driver wrote
        // that much more (the cushion, the blocks and its own buffers) they
        // have played out.
        const std::size_t queued = played().size();
        const std::size_t more = 2 * (kDeviceRate / 4 + static_cast<std::size_t>(blocks) * kFrames + 4096);
        EXPECT_TRUE(test::eventually([&] { return played().size() >= queued + more; }, std::chrono::milliseconds(10)));
    }
    for (float v : played()) loudest = std::max(loudest, std::fabs(v));
    return loudest;
}

// Caught: the sink dropped the music and voice stems, so the music volume
// never reached the enhanced output, and it ignored the room.
TEST(PlatformAdapters, StemsAndTheRoomReachTheEnhancedOutput) {
    const float silent = loudest_with_music_stem(0.0f, 8);
    const float full = loudest_with_music_stem(100.0f, 8);
    EXPECT_EQ(silent, 0.0f) << "music at 0 % takes the music out of the mix";
    EXPECT_GT(full, 0.1f) << "music at 100 % plays the mix as it is";

    PcSettings settings;
    Platform platform(settings, nullptr, false, true, plain_options());
    PlatformSinkAdapter sink(platform);
    const AudioRoom room = host_audio_room();
    sink.set_host_audio_room(3);
    EXPECT_EQ(host_audio_room(), 3u);
    EXPECT_EQ(AudioEnhanceInputs::current().room, 3u);
    sink.set_host_audio_room(room);
    fs::remove(g_played);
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
    // Seated means a profile hero plays the slot.
    EXPECT_FALSE(live.seated(0));
    profile_play::Seat hero;
    hero.name = "ADA";
    profile_play::set_seat(0, hero);
    EXPECT_TRUE(live.seated(0));
    EXPECT_FALSE(live.seated(1));
    EXPECT_FALSE(live.seated(4));
    profile_play::clear_seats();
    EXPECT_FALSE(live.seated(0));
    EXPECT_TRUE(live.pump());
    EXPECT_EQ(live.pads()[0].buttons, 0u);
}

}  // namespace
}  // namespace qel
