// A window run of the program over the limb view guest program, started as
// a user starts it (the settings file with gore and dismemberment on, the
// command line, no scene-source variables), under a private X server: the
// guest's monster dies, the capture's gore tracker sees the death and cuts
// each box of its body into pieces, the limb tracker puts the pieces (ids
// from 0xC0000000) into the captured frame in its place, and the renderer's
// object pass draws them, their cut faces capped with the bone wound (its
// audit names them). With the exact picture asked for, the body stays as
// the game drew it. The level's collision data holds a floor below the
// monster's feet: the pieces and the blood come to lie on it, where the
// picture shows them. With projectile feedback on, the death sounds its
// combat voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "limb_view_guest.h"
#include "tests/audio/tone_clips.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

const scene_window::Guest& limb_guest() {
    static const scene_window::Guest guest{QEL_LIMB_VIEW_PORT_BINARY, QEL_LIMB_VIEW_GUEST_ELF, SLV_BACKGROUND, {}};
    return guest;
}

// Whether the audit names piece `n` (1 for the first launched).
bool names_piece(const std::string& lines, unsigned n) {
    char id[16];
    std::snprintf(id, sizeof id, " C%07X ", 16 * n);
    for (std::size_t at = lines.find(id); at != std::string::npos; at = lines.find(id, at + 1))
        if (at == 1 && (lines[0] == 'O' || lines[0] == 'B')) return true;
        else if (at >= 2 && lines[at - 2] == '\n' && (lines[at - 1] == 'O' || lines[at - 1] == 'B')) return true;
    return false;
}

// Whether a piece's batch line says its cap was drawn with the bone wound.
bool cap_drawn(const std::string& lines) {
    for (std::size_t at = lines.find("\nB C"); at != std::string::npos; at = lines.find("\nB C", at + 1)) {
        const std::string line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
        if (line.find(" bone_wound drawn tex1 ") != std::string::npos) return true;
    }
    return false;
}

// The lines of the last whole frame of the audit (after its last but one
// "F" header), and that frame's time; -1 before two frames are written.
std::string last_frame(const std::string& lines, float& time) {
    time = -1;
    const std::size_t last = lines.rfind("\nF ");
    if (last == std::string::npos || last == 0) return {};
    const std::size_t before = lines.rfind("\nF ", last - 1);
    if (before == std::string::npos) return {};
    unsigned long long fence = 0;
    if (std::sscanf(lines.c_str() + before + 1, "F %llu %f", &fence, &time) != 2) time = -1;
    return lines.substr(before + 1, last - before);
}

TEST(LimbWindowRun, AMonstersDeathPutsItsLimbPiecesInTheCapturedFrame) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path audit = scratch.path() / "audit.txt";
    const RunStart how{"limbs", true, "gore=high\ndismemberment=on\n", {},
                       {{"QEL_SCENE_AUDIT", audit.string()}, {"QEL_SCENE_AUDIT_APPEND", "1"}}};
    std::string lines;
    const WindowRun run = scene_window::run_window(
        scratch, limb_guest(), how,
        [&](ServerView&, const testing::StartedChild&, WindowRun&) {
            lines = testing::read_child_file(audit);
            return cap_drawn(lines);
        });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    EXPECT_TRUE(cap_drawn(lines)) << "a piece's cut is capped with the bone wound";
    // Each box is cut into three to five pieces, each with its own id.
    for (unsigned n = 1; n <= 3 * SLV_PARTS; ++n) EXPECT_TRUE(names_piece(lines, n)) << n;
    EXPECT_FALSE(names_piece(lines, 5 * SLV_PARTS + 1)) << "a body bursts once";
    EXPECT_NE(run.result.out.find("Renderer option QEL_SCENE_GORE=high from settings"), std::string::npos)
        << run.result.out;
}

// The window rows in which the floor shows: the game's 384 rows scaled to
// the window's 480, the camera's centre row 192 and scale 256, the floor
// 1.5 below the eye over its depths, clear of the rows of the standing body
// (0.4 above and below the eye).
constexpr int floor_row(double depth) { return int((192.0 - 256.0 * SLV_FLOOR_Y / depth) * 480.0 / 384.0); }
constexpr int kFloorTop = floor_row(SLV_FLOOR_Z1), kFloorBottom = floor_row(SLV_FLOOR_Z0);
static_assert(kFloorTop > int((192.0 + 256.0 * 0.4 / SLV_BODY_Z) * 480.0 / 384.0) + 4);

// The pixels of the floor's rows that are not the background.
int drawn_on_floor(const std::vector<std::uint32_t>& picture) {
    int drawn = 0;
    if (picture.size() != std::size_t(scene_window::kWidth) * scene_window::kHeight) return 0;
    for (int y = kFloorTop; y <= kFloorBottom; ++y)
        for (int x = 0; x < scene_window::kWidth; ++x)
            if (!scene_window::shows_background(limb_guest(), picture[std::size_t(y) * scene_window::kWidth + x]))
                ++drawn;
    return drawn;
}

// The number of frames the audit has written.
std::size_t audit_frames(const std::string& lines) {
    std::size_t n = lines.rfind("F ", 0) == 0 ? 1 : 0;
    for (std::size_t at = lines.find("\nF "); at != std::string::npos; at = lines.find("\nF ", at + 1)) ++n;
    return n;
}

TEST(LimbWindowRun, ThePiecesAndTheBloodComeToLieOnTheLevelsFloor) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path audit = scratch.path() / "audit.txt";
    const RunStart how{"limbs-floor", true, "gore=high\ndismemberment=on\n", {},
                       {{"QEL_SCENE_AUDIT", audit.string()}, {"QEL_SCENE_AUDIT_APPEND", "1"}}};
    // Frames drawn when the first piece showed; the floor's pixels since.
    std::size_t cut_at = 0;
    int after = 0;
    const WindowRun run = scene_window::run_window(
        scratch, limb_guest(), how,
        [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::string lines = testing::read_child_file(audit);
            const std::size_t frames = audit_frames(lines);
            if (cut_at == 0 && !names_piece(lines, 1)) return frames > 3000;
            if (cut_at == 0) cut_at = frames;
            after = drawn_on_floor(view.picture());
            return after >= 200 || frames > cut_at + 600;
        });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    ASSERT_NE(cut_at, 0u) << "the monster's body was cut into pieces\n" << run.result.err;
    EXPECT_GE(after, 200) << "the pieces and their blood lie on the floor";
}

// The combat voices of a death, in SDL's disk audio output over a sound
// board that plays silence: with projectile feedback on, the capture's gore
// tracker takes the monster's death as a blow (voice 2, a 105 Hz thump) and
// its body bursting into pieces (voice 9, a low falling thump), and the
// frame carries them to the host output (its sound mask stayed empty
// before, so the output stayed silent).
TEST(LimbWindowRun, AMonstersDeathSoundsItsCombatVoices) {
    QEL_REQUIRE_DISPLAY();
    // A sound board whose program sends silent PCM blocks (the combat
    // voices are mixed into each block).
    std::vector<std::uint32_t> dsp = qsn_test::sound_program();
    for (std::uint32_t& w : dsp)
        if (w == dspasm::ld(dspasm::MX1, 0x1234)) w = dspasm::ld(dspasm::MX1, 0);
    dsp[0x50] = dspasm::nop();  // AR stays 0
    test::ScratchDir scratch;
    const std::filesystem::path audit = scratch.path() / "audit.txt", raw = scratch.path() / "out.raw";
    const std::filesystem::path board = scratch.path() / "tolvank.zip";
    import_test::write_bytes(
        board.string(),
        import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::synthetic_rom(dsp))}).bytes);
    const RunStart how{"limbs-sound",
                       true,
                       "gore=high\ndismemberment=on\nprojectile_feedback=on\n",
                       {"--rom-zip", board.string()},
                       {{"QEL_SCENE_AUDIT", audit.string()},
                        {"QEL_SCENE_AUDIT_APPEND", "1"},
                        {"SDL_AUDIODRIVER", "disk"},
                        {"SDL_DISKAUDIOFILE", raw.string()}}};
    // The sound's length when the first piece showed, and a second of
    // sound after it (SDL's disk driver keeps the pace of the sound).
    std::uintmax_t cut_at = 0;
    const auto bytes = [&] {
        std::error_code ec;
        const std::uintmax_t n = std::filesystem::file_size(raw, ec);
        return ec ? std::uintmax_t(0) : n;
    };
    const WindowRun run = scene_window::run_window(
        scratch, limb_guest(), how,
        [&](ServerView&, const testing::StartedChild&, WindowRun&) {
            const std::string lines = testing::read_child_file(audit);
            if (cut_at == 0 && !names_piece(lines, 1)) return audit_frames(lines) > 3000;
            if (cut_at == 0) cut_at = std::max<std::uintmax_t>(bytes(), 1);
            return bytes() >= cut_at + 48000 * 8;
        });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    ASSERT_NE(cut_at, 0u) << "the monster's body was cut into pieces\n" << run.result.err;
    const std::vector<float> left = test::left_channel(raw);
    ASSERT_FALSE(left.empty()) << run.result.err;
    // Against a tone no voice holds: a quiet machine gives 370-2,300 times
    // as much at the blow's pitch, a loaded one whose output dried out for
    // a moment (a click spreads over every pitch) about 45 times; silence
    // gives nothing.
    const double none = test::tone_energy(left, 1250.0) + 1e-9, blow = test::tone_energy(left, 105.0);
    EXPECT_GT(blow, 10.0 * none) << "the death's voices sound: " << blow << " against " << none;
}

// The exact 5-6-5 picture is the board's own: the dying body's boxes are
// still drawn after the death, and no piece is added.
TEST(LimbWindowRun, TheExactPictureKeepsTheGamesOwnBody) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const std::filesystem::path audit = scratch.path() / "audit.txt";
    const RunStart how{"limbs-exact",
                       true,
                       "gore=high\ndismemberment=on\n",
                       {},
                       {{"QEL_SCENE_AUDIT", audit.string()},
                        {"QEL_SCENE_AUDIT_APPEND", "1"},
                        {"QEL_SCENE_EXACT565", "1"}}};
    std::string lines, frame;
    float time = -1;
    const WindowRun run = scene_window::run_window(
        scratch, limb_guest(), how,
        [&](ServerView&, const testing::StartedChild&, WindowRun&) {
            lines = testing::read_child_file(audit);
            frame = last_frame(lines, time);
            return time > float(SLV_DEATH_FRAME + 5);
        });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    ASSERT_GT(time, float(SLV_DEATH_FRAME + 5)) << "frames long after the death were drawn";
    for (unsigned i = 0; i < SLV_PARTS; ++i) {
        char node[16];
        std::snprintf(node, sizeof node, "\nB %08X ", SLV_PART_NODE + SLV_PART_STRIDE * i);
        EXPECT_NE(frame.find(node), std::string::npos) << "part " << i << " is drawn\n" << frame;
    }
    EXPECT_FALSE(names_piece(lines, 1)) << "no piece";
}

}  // namespace
}  // namespace qel
