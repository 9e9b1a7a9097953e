// A window run of the program over the world sound guest program, started
// as a user starts it (the settings file with the HD sound design on, the
// sound design beside the program, a sound board that plays silence): the
// scene renderer's world-sound scan finds the guest's square by the name the
// game disk gives its texture, and the sound map's emitter for that kind
// plays its clip, found in SDL's disk audio output. A square whose texture
// names no kind plays nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio/tone_clips.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "window_run_harness.h"
#include "world_sound_guest.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The name table of a model set's objects.rom as the texture names are read
// from it: the header's table offset at 0x5C and name count at 0x64, then
// one 36-byte entry per name (the name, then its index at bytes 30 and 31).
std::vector<std::uint8_t> objects_rom(const std::string& texture_name) {
    constexpr std::uint32_t kTable = 0x68, kEntry = 36;
    std::vector<std::uint8_t> rom(kTable + kEntry, 0);
    rom[0x5C] = kTable;
    rom[0x64] = 1;
    for (std::size_t i = 0; i < texture_name.size() && i < 29; ++i) rom[kTable + i] = std::uint8_t(texture_name[i]);
    return rom;
}

// Seconds of sound SDL's disk output holds (32-bit float stereo, 48 kHz).
double seconds_in(const fs::path& raw) {
    std::error_code ec;
    const auto bytes = fs::file_size(raw, ec);
    return ec ? 0.0 : double(bytes) / (48000.0 * 8.0);
}

class WorldSoundWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The program beside its sound design, as an installed program is.
        const fs::path bin = scratch.path() / "install" / "bin";
        fs::create_directories(bin);
        program = bin / fs::path(QEL_WORLD_SOUND_PORT_BINARY).filename();
        std::error_code linked;
        fs::create_hard_link(QEL_WORLD_SOUND_PORT_BINARY, program, linked);
        if (linked) fs::copy_file(QEL_WORLD_SOUND_PORT_BINARY, program);
        const fs::path sound = bin / "hd_sound";
        fs::create_directories(sound);
        test::write_tone_wav(sound / "lava.wav", 2, 5.0, kLavaHz);
        // Lava emitters of the guest's realm, full loudness within 20 units.
        std::ofstream(sound / "sound_design.qelsnd")
            << "emitter " << WS_REALM << " lava -6 20 60 lava.wav\n";

        // A sound board whose program sends silent PCM blocks (the sound
        // design is polled once a block).
        std::vector<std::uint32_t> dsp = qsn_test::sound_program();
        for (std::uint32_t& w : dsp)
            if (w == dspasm::ld(dspasm::MX1, 0x1234)) w = dspasm::ld(dspasm::MX1, 0);
        dsp[0x50] = dspasm::nop();  // AR stays 0
        board = scratch.path() / "tolvank.zip";
        import_test::write_bytes(
            board.string(),
            import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::synthetic_rom(dsp))}).bytes);
    }

    // The left channel of SDL's disk output from `seconds` on.
    static std::vector<float> left_from(const fs::path& raw, double seconds) {
        std::vector<float> left = test::left_channel(raw);
        const auto from = std::size_t(std::max(seconds, 0.0) * 48000.0);
        left.erase(left.begin(), left.begin() + std::ptrdiff_t(std::min(from, left.size())));
        return left;
    }
    static bool sounds(const std::vector<float>& left) {
        return test::tone_energy(left, kLavaHz) > 50.0 * (test::tone_energy(left, kNoneHz) + 1e-9);
    }

    // Runs the guest with its texture called `texture_name` while SDL's
    // disk output holds less than kSeconds of sound after the scene picture
    // first showed (the scan runs in the scene renderer's frames), and
    // with `until_heard` on while that sound lacks the lava clip's tone, up
    // to kLongestSeconds (a loaded machine renders fewer frames in a
    // second of sound); the left channel of that sound.
    std::vector<float> play(const std::string& name, const std::string& texture_name, bool until_heard,
                            WindowRun& run) {
        const fs::path raw = scratch.path() / (name + ".raw");
        const scene_window::Guest guest{
            program.string(),
            QEL_WORLD_SOUND_GUEST_ELF,
            WS_BACKGROUND,
            {{WS_FOLDER, "textures.rom", std::vector<std::uint8_t>(WS_TEXTURE_SIDE * WS_TEXTURE_SIDE, WS_TEXEL)},
             {WS_FOLDER, "objects.rom", objects_rom(texture_name)}}};
        // SDL's disk driver keeps its own pace of one buffer per buffer's
        // time, so the file grows with the run and stays a few megabytes.
        const RunStart how{name,
                           true,
                           "audio_sound_design=enhanced\n",
                           {"--rom-zip", board.string()},
                           {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw.string()}}};
        double shown_at = -1;
        run = scene_window::run_window(scratch, guest, how,
                                       [&](ServerView&, const testing::StartedChild&, WindowRun& r) {
                                           if (!r.shown) return false;
                                           if (shown_at < 0) shown_at = seconds_in(raw);
                                           const double after = seconds_in(raw) - shown_at;
                                           if (after < kSeconds) return false;
                                           return !until_heard || after >= kLongestSeconds ||
                                                  sounds(left_from(raw, shown_at));
                                       });
        std::vector<float> left = left_from(raw, shown_at);
        fs::remove(raw);
        return left;
    }

    static constexpr double kLavaHz = 660.0, kNoneHz = 1250.0, kSeconds = 3.0, kLongestSeconds = 30.0;
    test::ScratchDir scratch;
    fs::path program, board;
};

TEST_F(WorldSoundWindowRun, ALavaTextureOfTheSceneSoundsTheMapsLavaEmitter) {
    QEL_REQUIRE_DISPLAY();
    WindowRun lava_run, stone_run;
    const std::vector<float> lava = play("lava", "LAVA_01", true, lava_run);
    EXPECT_TRUE(lava_run.shown) << lava_run.result.err;
    EXPECT_NE(lava_run.result.err.find("sound map: 1 rules"), std::string::npos) << lava_run.result.err;
    ASSERT_GE(double(lava.size()), 48000.0 * kSeconds) << lava_run.bound << "\n" << lava_run.result.err;
    const std::vector<float> stone = play("stone", "STONE_01", false, stone_run);
    EXPECT_TRUE(stone_run.shown) << stone_run.result.err;
    ASSERT_GE(double(stone.size()), 48000.0 * kSeconds) << stone_run.bound << "\n" << stone_run.result.err;

    const double tone = test::tone_energy(lava, kLavaHz), other = test::tone_energy(lava, kNoneHz) + 1e-9;
    const double stone_tone = test::tone_energy(stone, kLavaHz) + 1e-9;
    EXPECT_TRUE(sounds(lava)) << "the lava square sounds its clip: " << tone << " against " << other;
    EXPECT_GT(tone, 50.0 * stone_tone) << "a stone square has no world sound: " << tone << " against " << stone_tone;
}

}  // namespace
}  // namespace qel
