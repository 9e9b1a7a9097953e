// The sound-design engine joined to the game and the board: a game sound
// request drained from the guest RAM's ring reaches the engine, and the
// engine's suppression set reaches the sound board's glue, armed while the
// game is in play; the audio settings reach the host audio.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "runtime/app/routes/audio_route.h"
#include "runtime/app/routes/platform_sink.h"
#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/design/sound_engine_facade.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/board/hardware.h"
#include "runtime/sound/qsn2.h"
#include "tests/support/eventually.h"


namespace qel {
namespace {

namespace fs = std::filesystem;

// 0.1 s of a 16-bit mono 48 kHz tone.
void write_wav(const fs::path& path) {
    std::vector<std::int16_t> pcm(4800);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i % 48 < 24 ? 8000 : -8000);
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    f.write(reinterpret_cast<const char*>(pcm.data()), data);
}

struct GuestRam {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8u << 20, 0);
    void u32(std::uint32_t a, std::uint32_t v) { std::memcpy(&bytes[a & 0x1FFFFFFF], &v, 4); }
    void i16(std::uint32_t a, std::int16_t v) { std::memcpy(&bytes[a & 0x1FFFFFFF], &v, 2); }
    void u16(std::uint32_t a, std::uint16_t v) { std::memcpy(&bytes[a & 0x1FFFFFFF], &v, 2); }
    void str(std::uint32_t a, const char* s) { std::memcpy(&bytes[a & 0x1FFFFFFF], s, std::strlen(s) + 1); }
    // One board block's polls, in the audio route's order.
    void block() const {
        sound_events_poll(bytes.data(), bytes.size());
        sound_engine_poll(bytes.data(), bytes.size());
    }
};

TEST(SoundDesignBoard, GameRequestsReachTheEngineAndItsSuppressionReachesTheBoard) {
    ::unsetenv("QEL_SOUND_MAP");
    const fs::path dir = fs::temp_directory_path() / ("qel_sound_design_board_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_wav(dir / "grunt.wav");
    {
        std::ofstream(dir / "map.txt") << "orc/s_grunt replace 0 0 grunt.wav\n";
    }
    connect_sound_design(&qel_hardware_set_qsn_suppression);
    sound_engine_configure((dir / "map.txt").string());

    // The game: one bank "ORC" whose first sound, S_GRUNT, is board sound 70.
    GuestRam ram;
    const std::uint32_t d = 0x80300000;
    ram.u32(0x8021CDDC, d);
    ram.u32(d + 4, 1);
    ram.u32(d + 16, d + 0x100);
    ram.u32(d + 20, d + 0x1000);
    ram.str(d + 0x100 + 16, "ORC");
    ram.i16(d + 0x100 + 36, 1);
    ram.u16(d + 0x100 + 42, 70);
    ram.str(d + 0x1000, "S_GRUNT");
    ram.u32(0x801540FC, 0);  // ring head

    ASSERT_TRUE(test::eventually([&] {
        ram.block();
        return sound_engine_active();
    }));
    ram.block();  // the tap primes at head 0

    // Not in play: the set is known but not armed, so the board plays all.
    EXPECT_EQ(qsn_suppression.enabled.load(), 0);
    EXPECT_EQ(qsn_suppression.sounds[1].load(), 1ull << 6);

    // In play: armed. A request in the ring plays the engine's clip.
    ram.u32(0x8021CC00, 0x400F);
    ram.u32(0x8018E6C0 + 4, 0x00000000);  // entry 0: bank 0, sound 0
    ram.u32(0x801540FC, 1);
    ram.block();
    EXPECT_EQ(qsn_suppression.enabled.load(), 1);
    const SoundEngineStats s = host_sound_engine_stats();
    EXPECT_EQ(s.events, 1u);
    EXPECT_EQ(s.matched, 1u);
    EXPECT_EQ(s.started, 1u);
    EXPECT_EQ(s.suppressed_indices, 1u);

    // Dropping the engine gives every board sound back in the same block.
    sound_engine_configure("");
    ram.block();
    EXPECT_FALSE(sound_engine_active());
    EXPECT_EQ(qsn_suppression.enabled.load(), 0);
    EXPECT_EQ(qsn_suppression.sounds[1].load(), 0u);
    connect_sound_design(nullptr);
    sound_engine_shutdown();
    fs::remove_all(dir);
}

TEST(AudioSettings, BoostAppliesWhenItChangesAndTheEnvironmentWins) {
    PcSettings s;
    s.audio_boost_db = 6.0f;
    s.audio_music_volume = 50.0f;
    s.audio_ambience_volume = 50.0f;
    float last = -1.0f;
    set_host_output_gain_db(0.0f);
    apply_audio_boost(s, last, false);
    EXPECT_EQ(host_output_gain_db(), 6.0f);
    EXPECT_EQ(last, 6.0f);

    // Unchanged boost: the host's value (set elsewhere) is left alone.
    set_host_output_gain_db(2.0f);
    apply_audio_boost(s, last, false);
    EXPECT_EQ(host_output_gain_db(), 2.0f);

    // QEL_AUDIO_GAIN_DB set: a new boost is remembered but not applied.
    s.audio_boost_db = 30.0f;
    apply_audio_boost(s, last, true);
    EXPECT_EQ(host_output_gain_db(), 2.0f);
    EXPECT_EQ(last, 30.0f);

    // An unknown enhancement text is refused where the settings are read,
    // before any of them is put in force.
    PcSettings bad = s;
    bad.audio_spatial = "Stereo";
    EXPECT_THROW(bad.validate(), std::runtime_error);
    EXPECT_THROW(AudioEnhanceSettings::from_settings(bad), std::invalid_argument);
    set_host_output_gain_db(0.0f);
}

}  // namespace
}  // namespace qel
