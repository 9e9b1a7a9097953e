// Board assembly: the lines each step prints, the start address, deferred
// placement for a fast boot, the optional boot EPROM, the disk handed to the
// scene source, and which window runs bridge the renderer settings early.
#include "runtime/app/run/board_assembly.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runtime/app/start/command_line.h"
#include "runtime/board/board.h"
#include "runtime/import/native_renderer.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/import/release_facts.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The extra parentheses around the first iterator keep the line from being parsed as a function
// declaration. A file that cannot be opened gives an empty vector, which is why SetUp checks for
// that.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Builds a small disk image holding the test program and sets options that a plain assemble()
// accepts. Each test then changes one option or input and reads the result from the returned board
// and from the captured `out` and `err` text.
class BoardAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        program = read_bytes(QEL_TEST_PROGRAM_ELF);
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty program.
        ASSERT_FALSE(program.empty());
        test::FsysImageBuilder b;
        // Folder and file name together give /CODE/vmunix, the path that the load line and
        // program_path are checked for.
        const std::uint32_t code = b.add_dir(test::FsysImageBuilder::kRoot, "CODE");
        const std::uint32_t vmunix = b.add_file(code, "vmunix", program);
        // The image has to be built before the boot record can be filled in, because the sectors
        // of the file's header copies are read from the build result.
        test::BuiltImage img = b.build();
        // The boot record names the program's header in each of its copies.
        for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(vmunix)[c]);
        img.write(disk.string(), release_facts().raw_disk_size);
        // Both sources of the program are set here. The ELF file is used as long as
        // program_from_disk stays false; tests that need the disk's copy switch that on.
        options.disk_image = disk.string();
        options.program_file = QEL_TEST_PROGRAM_ELF;
        options.native_boot = true;
    }

    // Clears both streams first, so a test that assembles twice sees only the text of the latest
    // assembly. The inputs are taken by value and then moved on, so a caller's named BoardInputs
    // keeps its contents and can be used again.
    AssembledBoard assemble(BoardInputs inputs = {}) {
        out.str("");
        err.str("");
        return assemble_board(options, settings, std::move(inputs), OutputPathGuard{}, out, err,
                              gpu::no_scene_source());
    }

    // The sound ROM entry has the accepted size of 32768 bytes. The optional boot.bin is there to
    // be refused, which lets a test see the warning without losing the sound ROM.
    fs::path rom_set(bool with_boot_eprom) {
        std::vector<import_test::ZipEntry> entries{import_test::ZipEntry("marlosio.bin", Bytes(32768, 0))};
        if (with_boot_eprom) entries.emplace_back("boot.bin", Bytes(16, 1));   // the wrong size: refused
        const fs::path path = scratch.path() / "set.zip";
        write_bytes(path, import_test::build_zip(entries).bytes);
        return path;
    }

    // Declared before `disk`, whose initializer needs the scratch path.
    import_test::ScratchDir scratch;
    fs::path disk = scratch.path() / "disk.img";
    Bytes program;
    CommandLineOptions options;
    PcSettings settings;
    std::ostringstream out, err;
};

TEST_F(BoardAssembly, ProgramFromTheElfFileWithNativeBoot) {
    const AssembledBoard board = assemble();
    EXPECT_TRUE(board.program_loaded);
    EXPECT_EQ(board.start_address, 0xA0000000u);
    EXPECT_EQ(board.program_bytes, program);
    const std::string text = out.str();
    EXPECT_NE(text.find("Native boot: boot ROM hand-off RAM words and CPU registers built from source constants; "
                        "no launch capture used\n"),
              std::string::npos);
    EXPECT_NE(text.find("Native boot: serial port and Nile registers, timers and pending watchdog interrupt set "
                        "from source constants\n"),
              std::string::npos);
    // The load line belongs to a program taken from the disk image; here the program came from the
    // ELF file, so the line must be missing.
    EXPECT_EQ(text.find("Loaded game executable"), std::string::npos);
    EXPECT_NE(text.find("; RTC subsecond phase is not imported\n"), std::string::npos);
}

TEST_F(BoardAssembly, ProgramFromTheDiskAndPreparedBytes) {
    options.program_from_disk = true;
    assemble();
    EXPECT_NE(out.str().find("Loaded game executable /CODE/vmunix (" + std::to_string(program.size()) +
                             " bytes) from the disk image\n"),
              std::string::npos);

    BoardInputs prepared;
    prepared.program_bytes = program;
    // Bytes prepared beforehand are used as they are, yet program_path still names where they
    // belong: the image path, a colon, then the path inside the image.
    const AssembledBoard board = assemble(prepared);
    EXPECT_EQ(board.program_bytes, program);
    EXPECT_EQ(board.machine->program_path, disk.string() + ":/CODE/vmunix");
}

TEST_F(BoardAssembly, AReadyFastBootDefersPlacementAndNativeBoot) {
    options.program_from_disk = true;
    BoardInputs inputs;
    // Says that a fast boot will supply the machine state, so placing the program and the native
    // boot set-up are both left out and the start address stays 0.
    inputs.fast_boot_ready = true;
    inputs.program_bytes = program;
    const AssembledBoard board = assemble(inputs);
    EXPECT_FALSE(board.program_loaded);
    EXPECT_EQ(board.start_address, 0u);
    EXPECT_EQ(board.program_bytes, program);   // kept for the fast-boot stage
    EXPECT_EQ(out.str().find("Loaded game executable"), std::string::npos);
    EXPECT_EQ(out.str().find("Native boot:"), std::string::npos);

    // An entry override is a state import: the program is placed after all.
    options.entry_given = true;
    options.entry = 0x80000010;
    inputs.program_bytes = program;
    // fast_boot_ready is still true in these inputs, so this shows that the entry override wins
    // over it. The start address is then the given 0x80000010, not the 0xA0000000 of a plain
    // assembly.
    const AssembledBoard placed = assemble(inputs);
    EXPECT_TRUE(placed.program_loaded);
    EXPECT_EQ(placed.start_address, 0x80000010u);
}

TEST_F(BoardAssembly, TheBootEpromIsOptionalAndTheSoundRomIsNot) {
    // Here boot.bin is present but has 16 bytes. The assembly goes on: the sound ROM line goes to
    // `out` and the warning with the reason to `err`.
    options.rom_zip = rom_set(true).string();
    assemble();
    EXPECT_NE(out.str().find("Attached original QSN2 ROM marlosio.bin from " + options.rom_zip +
                             "; DSP starts from board reset\n"),
              std::string::npos);
    EXPECT_EQ(err.str().rfind("WARNING: boot EPROM not attached; the operator test screen will stop the game: ", 0),
              0u);

    BoardInputs failed_prep;
    // An error found before the assembly is handed in as text and has to show up in the output to
    // `err`, so that the reason is not lost between the two steps.
    failed_prep.boot_eprom_error = "the boot EPROM is missing";
    assemble(failed_prep);
    EXPECT_NE(err.str().find("the boot EPROM is missing"), std::string::npos);

    const fs::path bad = scratch.path() / "bad.zip";
    // 100 bytes instead of 32768: a sound ROM of the wrong size ends the assembly with an
    // exception, where the boot EPROM only caused a warning.
    write_bytes(bad, import_test::build_zip({import_test::ZipEntry("marlosio.bin", Bytes(100, 0))}).bytes);
    options.rom_zip = bad.string();
    EXPECT_THROW(assemble(), std::runtime_error);
}

TEST_F(BoardAssembly, ABareSoundRomFileAttachesNoBootEprom) {
    const fs::path rom = scratch.path() / "qsn.bin";
    write_bytes(rom, Bytes(32768, 0));
    options.qsn_rom = rom.string();
    assemble();
    EXPECT_NE(out.str().find("Attached original QSN2 ROM: " + rom.string() +
                             "; DSP starts from board reset, not a full captured device snapshot\n"),
              std::string::npos);
    // A single ROM file is not a set that should hold a boot EPROM, so its absence brings no
    // warning.
    EXPECT_EQ(err.str(), "");
}

TEST_F(BoardAssembly, AMissingOverlayIsSkippedWithoutALineAndSavesKeepACmosBaseline) {
    BoardInputs inputs;
    // The file does not exist, which is no error: the assembly finishes and prints no overlay
    // line.
    inputs.disk_overlay = (scratch.path() / "none.qelovl").string();
    inputs.play_saves = true;
    const AssembledBoard board = assemble(inputs);
    EXPECT_EQ(out.str().find("Loaded persistent disk overlay"), std::string::npos);
    // With play_saves on, the board hands back a full 32768-byte CMOS image even though no overlay
    // was loaded.
    EXPECT_EQ(board.cmos_baseline.size(), 32768u);
}

TEST_F(BoardAssembly, RefusedRendererOptionsStopTheAssembly) {
    // An unusable worker count is refused with an exception; it is not lowered to a usable value.
    settings.render_workers = 99;
    EXPECT_THROW(assemble(), std::runtime_error);
}

// The run's record says whether a native renderer draws the game: exactly
// "native" given at start leaves the graphics chip out and the native
// renderer interface answers so; words the chip cannot take stop the
// assembly with its reason.
TEST_F(BoardAssembly, TheRunsRecordSaysWhetherANativeRendererDraws) {
    const char* refused = "Voodoo2 device: QEL_RENDERER must be native, arcade-exact, soft, both or gpu";
    // The words are matched exactly: a trailing space or a capital letter is refused, not trimmed
    // or folded. "soft" is accepted but is not native, so the graphics chip must be present.
    const struct {
        const char* words;
        bool native;
        const char* refusal;  // null: assembled
    } cases[] = {
        {"native", true, nullptr}, {"native ", false, refused}, {"Native", false, refused}, {"soft", false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("QEL_RENDERER='") + c.words + "'");
        ::setenv("QEL_RENDERER", c.words, 1);
        // Follows each change of the variable, so that the assembly works with this case's word
        // and not with the one before it.
        refresh_start_environment();
        if (c.refusal) {
            try {
                assemble();
                ADD_FAILURE() << "assembled";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
        } else {
            assemble();
            // Only "native" leaves the chip pointer null; for "soft" it must be set.
            EXPECT_EQ(board::the_board().voodoo == nullptr, c.native);
        }
        // Checked after refused words too: a failed assembly must not leave the renderer interface
        // answering 1.
        EXPECT_EQ(qel_renderer_mode_read(), c.native ? 1 : 0);
    }
    ::unsetenv("QEL_RENDERER");
    // Tests in one process share the environment, so the last case's "soft" is removed and the
    // stored state refreshed before another test assembles a board.
    refresh_start_environment();
}

// The scene source the run hands to the assembly: what it was told.
struct ToldSceneSource final : gpu::SceneSourceLink {
    void set_disk(const std::string& path) override { disk = path; }
    void start_if_asked_at_launch() override { started_after_disk = !disk.empty(); }
    // The starting text differs from an empty string, so a source that was never told a disk can
    // be told apart from one that was given an empty path.
    std::string disk = "(none)";
    bool started_after_disk = false;
};

TEST_F(BoardAssembly, TheSceneSourceIsToldTheDiskTheBoardRunsOn) {
    ToldSceneSource told;
    out.str("");
    err.str("");
    // Calls assemble_board directly because the fixture's assemble() passes no_scene_source() and
    // would leave `told` out.
    const AssembledBoard board = assemble_board(options, settings, {}, OutputPathGuard{}, out, err, told);
    ASSERT_TRUE(board.machine);
    EXPECT_EQ(told.disk, disk.string());
    EXPECT_TRUE(told.started_after_disk) << "a start asked for at launch follows the disk";
}

TEST(WindowRunBridge, AGameWindowBridgesEarlyAndAHeadlessOneOnlyForTheOffscreenPresenter) {
    struct Case {
        bool window, headless, settings_menu, offscreen, bridges;
    };
    const Case cases[] = {
        {true, false, false, false, true},   // a user's window run
        {true, false, false, true, true},
        {true, true, false, false, false},   // headless: the offscreen presenter only
        {true, true, false, true, true},
        {true, false, true, false, false},   // the settings menu draws no game
        {true, true, true, true, false},
        {false, false, false, false, false}, // no window: at board assembly
        {false, false, false, true, false},
    };
    // The table follows one rule: bridge early when there is a window, no settings menu, and
    // either the run is not headless or the offscreen presenter is used. For example, window with
    // headless gives false, and adding offscreen turns it to true; with the settings menu on as
    // well it is false again.
    for (const Case& c : cases) {
        CommandLineOptions o;
        o.window_run = c.window;
        o.headless = c.headless;
        o.settings_menu = c.settings_menu;
        EXPECT_EQ(window_run_bridges_renderer_settings(o, c.offscreen), c.bridges)
            << "window " << c.window << " headless " << c.headless << " menu " << c.settings_menu << " offscreen "
            << c.offscreen;
    }
}

}  // namespace
}  // namespace qel
