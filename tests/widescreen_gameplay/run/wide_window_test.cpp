// Window runs of the program over the widescreen run guest program, started
// as a user starts them (the settings file with the widescreen rows, the
// command line), under a private X server with the scene source drawing a
// 16:9 view: the guest's frame events reach the widescreen hook, which
// installs the guest patch when the settings ask for widescreen gameplay and
// the program recognises the game code. The guest shows by its background
// what its own code found (wide_run_guest.h); the exit report says what the
// hook did.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/import/importer/manifest.h"
#include "runtime/machine/machine.h"
#include "runtime/widescreen_gameplay/patch_image.h"
#include "tests/import/import_fixture.h"
#include "tests/widescreen_gameplay/run/wide_import_facts.h"
#include "wide_run_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The digests of the guest's stand-in game code, as the fixture build of the
// program takes them.
std::string guest_digests() {
    Machine m(8u << 20);
    m.load_elf(QEL_WIDE_RUN_GUEST_ELF);
    std::string text;
    for (const widescreen::Target& t : widescreen::kTargets) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s%016llx", text.empty() ? "" : ",",
                      static_cast<unsigned long long>(widescreen::routine_digest(m.ram.data(), t.address,
                                                                                 t.digest_words)));
        text += hex;
    }
    return text;
}

struct WideRun {
    WindowRun run;
    bool seen_patched = false, seen_changed = false, seen_untouched = false;
};

// Runs the guest until its background is `until` (or the run's bound), with
// the program built with the guest's translation unless another is named.
WideRun run_guest(const test::ScratchDir& scratch, const RunStart& how, std::uint32_t until,
                  const char* port_binary = QEL_WIDE_RUN_PORT_BINARY) {
    WideRun w;
    const scene_window::Guest guest{port_binary, QEL_WIDE_RUN_GUEST_ELF, until, {}};
    w.run = scene_window::run_window(
        scratch, guest, how,
        [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
            if (!p) return false;
            w.seen_patched |= scene_window::near_rgb(*p, WR_PATCHED & 0xFFFFFFu, 4);
            w.seen_changed |= scene_window::near_rgb(*p, WR_CHANGED & 0xFFFFFFu, 4);
            w.seen_untouched |= scene_window::near_rgb(*p, WR_UNTOUCHED & 0xFFFFFFu, 4);
            return scene_window::near_rgb(*p, until & 0xFFFFFFu, 4);
        });
    return w;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The release's game program made of the guest: its words, then zeros to
// the release's size (what lies past the load segments is never read).
void release_sized_program(const ReleaseFacts& facts, std::vector<std::uint8_t>& program) {
    program = scene_window::disk_program(QEL_WIDE_RUN_GUEST_ELF);
    ASSERT_LE(program.size(), facts.game_program_size);
    program.resize(facts.game_program_size, 0);
}

// The player's import, as a user runs it, of a disk whose game program is
// `program` and of a ROM set, into the data folder `data` below `root`: the
// import's manifest, with the widescreen routines' digests in it.
void import_program(const std::filesystem::path& root, const ReleaseFacts& facts,
                    const std::vector<std::uint8_t>& program, const std::filesystem::path& data,
                    std::map<std::string, std::string>& manifest) {
    const std::filesystem::path in = root / "in", cwd = root / "import";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(cwd);
    import_test::write_fixture_disk((in / "tolvank.img").string(), facts, program);
    import_test::write_fixture_rom_set((in / "tolvank.zip").string());
    const testing::ChildResult imported =
        testing::run_child(QEL_WIDE_IMPORT_PORT_BINARY,
                           {"--import-roms", (in / "tolvank.zip").string(), "--import-disk",
                            (in / "tolvank.img").string(), "--data-dir", data.string()},
                           cwd, {});
    ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
    manifest = import::read_ini(data / import::kManifestName);
    ASSERT_EQ(manifest.count("widescreen_routines_fnv1a64"), 1u);
}

TEST(WideWindowRun, WidescreenGameplayFromTheSettingsInstallsThePatchTheGameThenRuns) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const WideRun w = run_guest(scratch,
                                {"on", true, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=1\n", {},
                                 {{"QEL_FIXTURE_WIDE_DIGESTS", guest_digests()}}},
                                WR_PATCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_patched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed) << err;
    EXPECT_FALSE(has(err, "WIDE gameplay: not installed")) << err;
    EXPECT_TRUE(has(err, "WIDE census: ")) << err;
    EXPECT_TRUE(has(err, " view_extent 1.3333 play_extent 1.3333 safe_area 1.00 ")) << err;
    EXPECT_TRUE(has(err, " installs 1 uninstalls 0 ")) << err;
    EXPECT_FALSE(has(err, "EnemyIsOnScreen calls 0 ")) << err;
    EXPECT_FALSE(has(err, "wrapped draws 0 ")) << err;
}

// A build without the guest's translation: the interpreter runs all of it
// and raises the frame events itself, so the settings install the patch.
TEST(WideWindowRun, WithoutTranslatedCodeTheInterpreterStillInstallsThePatch) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const WideRun w = run_guest(scratch,
                                {"interpreted", true, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=1\n", {},
                                 {{"QEL_FIXTURE_WIDE_DIGESTS", guest_digests()}}},
                                WR_PATCHED, QEL_WIDE_RUN_INTERPRETED_BINARY);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_patched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed) << err;
    EXPECT_TRUE(has(err, "QEL interpreter: ")) << "the interpreter ran the guest\n" << err;
    EXPECT_FALSE(has(err, "WIDE gameplay: not installed")) << err;
    EXPECT_TRUE(has(err, " installs 1 uninstalls 0 ")) << err;
    EXPECT_FALSE(has(err, "wrapped draws 0 ")) << err;
}

TEST(WideWindowRun, WithWidescreenGameplayOffNothingIsWrittenToGuestRam) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const WideRun w = run_guest(scratch,
                                {"off", true, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=0\n", {},
                                 {{"QEL_FIXTURE_WIDE_DIGESTS", guest_digests()}}},
                                WR_UNTOUCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_untouched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed || w.seen_patched) << err;
    EXPECT_FALSE(has(err, "WIDE ")) << err;
}

// The player's own game, as a user has it: a disk whose game program is the
// guest (its routines begin with the words the patch expects) is imported on
// the command line, and a run of that program with the import's data
// folder, with no digest pinned by the build or given by the test, installs
// the patch from the digests the import recorded and reports it. An import
// made before the digests were recorded (its manifest without them) gets
// them at the start from the program it kept, recorded once in the manifest
// (such a start refused the patch before: "EnemyIsOnScreen differs from the
// expected game code").
TEST(WideWindowRun, TheImportedProgramsRoutinesLetThePatchInstall) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    namespace fs = std::filesystem;
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "an import without the digests" : "an import with them");
        test::ScratchDir scratch;
        const ReleaseFacts facts = wide_test::wide_import_facts();
        const fs::path data = scratch.path() / "data";
        std::vector<std::uint8_t> program;
        ASSERT_NO_FATAL_FAILURE(release_sized_program(facts, program));
        std::map<std::string, std::string> manifest;
        ASSERT_NO_FATAL_FAILURE(import_program(scratch.path(), facts, program, data, manifest));
        EXPECT_EQ(manifest.at("widescreen_routines_fnv1a64"), guest_digests());
        const fs::path ini = data / import::kManifestName;
        if (older) {
            std::ifstream in(ini, std::ios::binary);
            std::string kept, line;
            while (std::getline(in, line))
                if (line.rfind("widescreen_routines_fnv1a64=", 0) != 0) kept += line + "\n";
            in.close();
            std::ofstream(ini, std::ios::binary | std::ios::trunc) << kept;
            ASSERT_EQ(import::read_ini(ini).count("widescreen_routines_fnv1a64"), 0u);
        }

        WideRun w;
        const scene_window::Guest guest{QEL_WIDE_IMPORT_PORT_BINARY, (data / import::kExecutableName).string(),
                                        WR_PATCHED, {}};
        // The player plays the disk the import took in place.
        w.run = scene_window::run_window(
            scratch, guest,
            {"imported", false, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=1\n",
             {"--data-dir", data.string(), "--disk", (scratch.path() / "in" / "tolvank.img").string()}, {}},
            [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
                const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
                if (!p) return false;
                w.seen_patched |= scene_window::near_rgb(*p, WR_PATCHED & 0xFFFFFFu, 4);
                w.seen_changed |= scene_window::near_rgb(*p, WR_CHANGED & 0xFFFFFFu, 4);
                return w.seen_patched;
            });
        const std::string& err = w.run.result.err;
        EXPECT_TRUE(w.seen_patched) << "bound: " << w.run.bound << "\n" << err;
        EXPECT_FALSE(w.seen_changed) << err;
        EXPECT_FALSE(has(err, "WIDE gameplay: not installed")) << err;
        EXPECT_TRUE(has(err, " installs 1 uninstalls 0 ")) << err;
        EXPECT_FALSE(has(err, "EnemyIsOnScreen calls 0 ")) << err;
        EXPECT_EQ(has(w.run.result.out, "digests were taken from the imported program and recorded"), older)
            << w.run.result.out;
        EXPECT_EQ(import::read_ini(ini).at("widescreen_routines_fnv1a64"), guest_digests()) << "recorded once";
    }
}

// The same import of a program whose CameraFitExtent begins otherwise (the
// guest never calls it) records no digest for it: the run keeps the refusal
// and its message.
TEST(WideWindowRun, AnImportedProgramWithOtherWordsIsRefused) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    namespace fs = std::filesystem;
    const ReleaseFacts facts = wide_test::wide_import_facts();
    const fs::path data = scratch.path() / "data";
    std::vector<std::uint8_t> program;
    ASSERT_NO_FATAL_FAILURE(release_sized_program(facts, program));
    // The routine's first word as the machine loads it, found in the file.
    Machine m(8u << 20);
    m.load_elf(QEL_WIDE_RUN_GUEST_ELF);
    const widescreen::Target& fit = widescreen::kTargets[widescreen::kCameraFitExtent];
    const std::uint8_t* code = m.ram.data() + (fit.address - 0x80000000u);
    const auto at = std::search(program.begin(), program.end(), code, code + 4 * fit.digest_words);
    ASSERT_NE(at, program.end());
    at[4] ^= 0x04;  // its second word: sw $s5, 56($sp)
    std::map<std::string, std::string> manifest;
    ASSERT_NO_FATAL_FAILURE(import_program(scratch.path(), facts, program, data, manifest));
    EXPECT_EQ(manifest.at("widescreen_routines_fnv1a64").substr(17), "0000000000000000," + guest_digests().substr(34));

    const scene_window::Guest guest{QEL_WIDE_IMPORT_PORT_BINARY, (data / import::kExecutableName).string(),
                                    WR_UNTOUCHED, {}};
    bool untouched = false;
    const WindowRun run = scene_window::run_window(
        scratch, guest,
        {"refused", false, "widescreen=1\naspect_ratio=16:9\nwide_gameplay=1\n",
         {"--data-dir", data.string(), "--disk", (scratch.path() / "in" / "tolvank.img").string()}, {}},
        [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2);
            untouched |= p && scene_window::near_rgb(*p, WR_UNTOUCHED & 0xFFFFFFu, 4);
            return untouched;
        });
    const std::string& err = run.result.err;
    EXPECT_TRUE(untouched) << "bound: " << run.bound << "\n" << err;
    EXPECT_TRUE(has(err, "WIDE gameplay: not installed: CameraFitExtent differs from the expected game code\n"))
        << err;
    EXPECT_TRUE(has(err, " installs 0 uninstalls 0 ")) << err;
}

TEST(WideWindowRun, GameCodeTheBuildDoesNotRecogniseIsRefusedAndLeftUntouched) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    // No digests given: the build's own, which this guest's code does not match.
    const WideRun w = run_guest(scratch, {"unknown", true, "widescreen=1\naspect_ratio=16:9\n", {}, {}}, WR_UNTOUCHED);
    const std::string& err = w.run.result.err;
    EXPECT_TRUE(w.seen_untouched) << "bound: " << w.run.bound << "\n" << err;
    EXPECT_FALSE(w.seen_changed || w.seen_patched) << err;
    EXPECT_TRUE(has(err, "WIDE gameplay: not installed: EnemyIsOnScreen differs from the expected game code\n")) << err;
    EXPECT_TRUE(has(err, " installs 0 uninstalls 0 ")) << err;
}

}  // namespace
}  // namespace qel
