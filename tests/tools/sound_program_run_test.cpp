// The sound program's capture: qel_port --save-sound-program over a stand-in
// game that downloads a small DSP program to the sound board and starts it,
// and tools/run.sh's dry run, which captures the program once and builds its
// DSP handlers once: again only when the game program or the image differ
// from the ones the build recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/import/digest.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/dsp_rig.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/tools/program_disk.h"

namespace qel::tools_test {
// Generated from the probe's program image (fixtures/sound_download_image.txt).
std::span<const Adsp2104::FixedEntry> probe_handlers();
std::span<const Adsp2104::FixedBlock> probe_runs();

namespace {

namespace fs = std::filesystem;

// The words the probe downloads to 0x0100..0x010F: fifteen register loads
// and a jump to itself; the image the build generates the probe's handlers
// from holds them as the capture writes it.
std::vector<std::uint32_t> downloaded_words() {
    std::vector<std::uint32_t> words;
    for (std::uint32_t r = 0; r < 15; ++r) words.push_back(dspasm::ld(r, 0x111 * (r + 1)));
    words.push_back(dspasm::jump(0x010F));
    return words;
}

std::string expected_image() {
    std::string text = "0100:";
    char buf[16];
    for (std::uint32_t w : downloaded_words()) {
        std::snprintf(buf, sizeof buf, " %06X", static_cast<unsigned>(w));
        text += buf;
    }
    return text + "\n";
}

std::string file_text(const fs::path& path) {
    const Bytes bytes = read_file_bytes(path.string());
    return std::string(bytes.begin(), bytes.end());
}

class SoundProgram : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work() / "roms");
        // The disk's identity cache, which the disk fixture fills.
        ::setenv("XDG_CACHE_HOME", cache().c_str(), 1);
        write_game_files(QEL_SOUND_DOWNLOAD_ELF);
    }
    fs::path work() const { return scratch_.path() / "work"; }
    fs::path cache() const { return scratch_.path() / "cache"; }
    fs::path build() const { return scratch_.path() / "build"; }
    fs::path disk() const { return work() / "roms" / "tolvank.img"; }
    fs::path rom_zip() const { return work() / "roms" / "tolvank.zip"; }
    fs::path image() const { return build() / "sound_program" / "sound_program.txt"; }

    // The stand-in game on the disk, and a ROM set whose sound ROM boots the
    // DSP into a loop on itself.
    void write_game_files(const char* elf) {
        program_ = read_file_bytes(elf);
        testing::write_game_disk(disk(), program_);
        const std::vector<std::uint8_t> rom = qsn_test::synthetic_rom(qsn_test::place({{0x00, {dspasm::jump(0x00)}}}));
        const import_test::ZipLayout zip = import_test::build_zip({import_test::ZipEntry("marlosio.bin", rom)});
        write_file_bytes(rom_zip().string(), zip.bytes);
    }

    testing::ChildResult capture(const std::vector<std::string>& args) {
        return testing::run_child(QEL_PORT_BINARY, args, work(), {{"XDG_CACHE_HOME", cache().string()}});
    }

    testing::ChildResult run_script(const std::vector<std::string>& args,
                                    const std::string& capture_tool = QEL_PORT_BINARY) {
        std::vector<std::string> words{QEL_RUN_SCRIPT};
        words.insert(words.end(), args.begin(), args.end());
        return testing::run_child("/bin/bash", words, work(),
                                  {{"QEL_RUN_DRY", "1"},
                                   {"QEL_BUILD_DIR", build().string()},
                                   {"QEL_EXTRACT_TOOL", QEL_EXTRACT_PROGRAM},
                                   {"QEL_CAPTURE_TOOL", capture_tool},
                                   {"XDG_CACHE_HOME", cache().string()}});
    }

    // What a finished build leaves: the translated program's digest, the
    // handlers' record and both inputs named in the cache.
    void record_build(const std::string& image_digest) {
        const fs::path translated = build() / "translated" / "qel_translated_generated";
        fs::create_directories(translated);
        write_text(translated / "program.sha256", program_digest() + "\n");
        write_text(build() / "sound_program" / "built.txt", program_digest() + " " + image_digest + "\n");
        write_text(build() / "build.ninja", "");
        write_text(build() / "CMakeCache.txt", "QEL_GAME_ELF:FILEPATH=" +
                                                   (build() / "game_program" / "vmunix.elf").string() +
                                                   "\nQEL_SOUND_IMAGE:FILEPATH=" + image().string() + "\n");
    }

    std::string program_digest() const { return sha256_hex(program_.data(), program_.size()); }
    static void write_text(const fs::path& path, const std::string& text) {
        write_file_bytes(path.string(), Bytes(text.begin(), text.end()));
    }
    static bool has(const testing::ChildResult& r, const std::string& line) {
        return r.out.find("run.sh: " + line + "\n") != std::string::npos;
    }

    import_test::ScratchDir scratch_;
    Bytes program_;
};

TEST_F(SoundProgram, TheCaptureSavesTheProgramTheGameDownloadedAndStarted) {
    const fs::path out = scratch_.path() / "out" / "sound_program.txt";
    fs::create_directories(out.parent_path());
    const testing::ChildResult r =
        capture({"--save-sound-program", out.string(), "--disk", disk().string(), "--rom-zip", rom_zip().string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Sound program: 16 words downloaded to the DSP, saved to " + out.string() +
                         "; this build has pre-decoded handlers for "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(file_text(out), expected_image());
    EXPECT_EQ(file_text(QEL_SOUND_DOWNLOAD_IMAGE), expected_image());
    for (const auto& entry : fs::directory_iterator(out.parent_path()))
        EXPECT_EQ(entry.path(), out) << "nothing but the image is left";
}

// The handlers generated from the captured image cover each of its words,
// and a core with them runs the program through them (its compiled run) to
// the interpreter's result.
TEST(SoundProgramHandlers, TheImagesHandlersServeItsProgram) {
    for (std::uint32_t w : downloaded_words())
        EXPECT_NE(Adsp2104::fixed_lookup(w, probe_handlers()), nullptr) << std::hex << w;
    dsp_rig::Rig interpreter{0, {}}, handlers{2, probe_handlers()};
    handlers.dsp.set_block_table(probe_runs());
    for (dsp_rig::Rig* rig : {&interpreter, &handlers}) {
        const std::vector<std::uint32_t> words = downloaded_words();
        for (std::uint32_t k = 0; k < words.size(); ++k) rig->put(0x0100 + k, words[k]);
        rig->dsp.set_pc(0x0100);
        rig->dsp.execute(64);
    }
    EXPECT_GE(handlers.dsp.blocks_run(), 1u);
    EXPECT_EQ(interpreter.dsp.blocks_run(), 0u);
    for (unsigned r = 0; r < Adsp2104::BANK_WORDS; ++r)
        EXPECT_EQ(handlers.dsp.reg(r), interpreter.dsp.reg(r)) << "register cell " << r;
    EXPECT_EQ(handlers.dsp.reg(Adsp2104::AX0), 0x111);
    EXPECT_EQ(handlers.dsp.pc(), interpreter.dsp.pc());
    EXPECT_EQ(handlers.dsp.cycle_count(), interpreter.dsp.cycle_count());
}

TEST_F(SoundProgram, AGameThatNeverStartsItsProgramSavesNothing) {
    write_game_files(QEL_SOUND_DOWNLOAD_SILENT_ELF);
    const fs::path out = scratch_.path() / "sound_program.txt";
    const testing::ChildResult r = capture({"--save-sound-program", out.string(), "--disk", disk().string(),
                                            "--rom-zip", rom_zip().string(), "--cycle-budget", "30000000"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Sound program: the game did not start a downloaded sound program within 30000000 guest "
                         "cycles; no image saved\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// A run that stops before the game starts a sound program (here on a read
// where no device answers) is not taken for a game that never starts one:
// run.sh, which records that, would never capture again.
TEST_F(SoundProgram, ARunThatStopsBeforeTheProgramStartsSaysWhy) {
    write_game_files(QEL_SOUND_DOWNLOAD_STOPPING_ELF);
    const fs::path out = scratch_.path() / "sound_program.txt";
    const testing::ChildResult r = capture({"--save-sound-program", out.string(), "--disk", disk().string(),
                                            "--rom-zip", rom_zip().string(), "--cycle-budget", "30000000"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Sound program: the run stopped (unsupported_mmio_read: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(") before the game started a downloaded sound program; no image saved\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("the game did not start"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(SoundProgram, TheCaptureNeedsTheSoundRomAndNoWindow) {
    const fs::path out = scratch_.path() / "sound_program.txt";
    const struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--save-sound-program", out.string(), "--disk", disk().string()},
         "--save-sound-program needs --rom-zip or --qsn-rom"},
        {{"--save-sound-program", out.string(), "--disk", disk().string(), "--rom-zip", rom_zip().string(), "--window",
          "--headless"},
         "--save-sound-program runs without a window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::ChildResult r = capture(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(SoundProgram, RunScriptCapturesOnceAndLaterStartsCompareTheDigests) {
    const testing::ChildResult first = run_script({});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_TRUE(has(first, "ROM set: " + rom_zip().string())) << first.out;
    EXPECT_TRUE(has(first, "sound program: 16 words; handlers needed; image at " + image().string())) << first.out;
    EXPECT_NE(first.out.find(" -DQEL_SOUND_IMAGE=" + image().string() + "\n"), std::string::npos) << first.out;
    ASSERT_EQ(file_text(image()), expected_image());
    EXPECT_FALSE(fs::exists(image().string() + ".new"));

    // The build recorded this program and its image: the next start neither
    // captures nor configures.
    const Bytes image_bytes = read_file_bytes(image().string());
    record_build(sha256_hex(image_bytes.data(), image_bytes.size()));
    const fs::file_time_type placed = fs::last_write_time(image());
    const fs::file_time_type logged = fs::last_write_time(build() / "sound_program" / "capture.log");
    const testing::ChildResult second = run_script({});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_TRUE(has(second, "sound program: current")) << second.out;
    EXPECT_EQ(second.out.find("would configure"), std::string::npos) << second.out;
    EXPECT_EQ(fs::last_write_time(image()), placed);
    EXPECT_EQ(fs::last_write_time(build() / "sound_program" / "capture.log"), logged) << "no capture ran";

    // Handlers built from another image are out of date: the program is
    // captured again, the unchanged image keeps its time, and the cache
    // already names it, so only the build is needed.
    record_build(std::string(64, '0'));
    const testing::ChildResult third = run_script({});
    ASSERT_EQ(third.code, 0) << third.out << third.err;
    EXPECT_TRUE(has(third, "sound program: 16 words; handlers needed; image at " + image().string())) << third.out;
    EXPECT_EQ(third.out.find("would configure"), std::string::npos) << third.out;
    EXPECT_EQ(fs::last_write_time(image()), placed);
}

// A capture or a handler build that failed is not tried again at later
// starts (each would run the game once more) until what it was made of
// changes or run.sh is started with --native-again.
TEST_F(SoundProgram, AFailedCaptureIsTriedAgainOnlyWhenItsInputsChangeOrWhenAsked) {
    const testing::ChildResult first = run_script({}, "/bin/false");
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string log = (build() / "sound_program" / "capture.log").string();
    EXPECT_TRUE(has(first, "the sound program was not captured (the messages are in " + log +
                               "); the DSP runs in the interpreter"))
        << first.out;
    // What the failed capture recorded.
    const std::size_t at = first.out.find("run.sh: sound program inputs: ");
    ASSERT_NE(at, std::string::npos) << first.out;
    write_text(build() / "sound_program" / "failed.txt", first.out.substr(at + 30, 64) + " " + log + "\n");
    const fs::file_time_type logged = fs::last_write_time(log);

    const testing::ChildResult again = run_script({}, "/bin/false");
    EXPECT_TRUE(has(again, "the sound program's handlers failed before (the messages are in " + log +
                               "); the DSP runs in the interpreter; run.sh --native-again tries again"))
        << again.out;
    EXPECT_EQ(fs::last_write_time(log), logged) << "no capture ran";

    const testing::ChildResult asked = run_script({"--native-again"});
    ASSERT_EQ(asked.code, 0) << asked.out << asked.err;
    EXPECT_TRUE(has(asked, "sound program: 16 words; handlers needed; image at " + image().string())) << asked.out;

    // Another ROM set is another input.
    write_text(build() / "sound_program" / "failed.txt", first.out.substr(at + 30, 64) + " " + log + "\n");
    write_game_files(QEL_SOUND_DOWNLOAD_ELF);
    Bytes rom_set = read_file_bytes(rom_zip().string());
    rom_set.push_back(0);
    write_file_bytes(rom_zip().string(), rom_set);
    const testing::ChildResult changed = run_script({});
    EXPECT_FALSE(has(changed, "the sound program's handlers failed before (the messages are in " + log +
                                  "); the DSP runs in the interpreter; run.sh --native-again tries again"))
        << changed.out;
}

}  // namespace
}  // namespace qel::tools_test
