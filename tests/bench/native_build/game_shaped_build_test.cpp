// The native-build benchmark's game-shaped program is kept by what made it:
// the same inputs reuse the program made before, and a change to any of them
// (the generator, the linker script, a shared header its sources include)
// makes the program again instead of reusing the stale one.
#include "bench/native_build/game_shaped_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Each input's own copy in a scratch folder, a small program (40 functions,
// one file).
struct Inputs {
    qel::test::ScratchDir scratch{"qel-game-shaped"};
    qel::bench::GameShapedSources sources;
    Inputs() {
        const fs::path top = QEL_SOURCE_DIR;
        fs::create_directories(scratch.path() / "include");
        fs::copy_file(top / "bench/native_build/game_shaped_program.py", scratch.path() / "game_shaped_program.py");
        fs::copy_file(top / "bench/native_build/game_shaped.ld", scratch.path() / "game_shaped.ld");
        for (const auto& e : fs::directory_iterator(top / "tests/fixtures/mips"))
            if (e.path().extension() == ".h") fs::copy_file(e.path(), scratch.path() / "include" / e.path().filename());
        sources.generator = scratch.path() / "game_shaped_program.py";
        sources.linker_script = scratch.path() / "game_shaped.ld";
        sources.include_dir = scratch.path() / "include";
        sources.compiler = QEL_MIPS_GCC;
        sources.generator_args = {"--functions", "40", "--files", "1"};
    }
    fs::path programs() const { return scratch.path() / "programs"; }
};

// Regression: the benchmark kept one program in its work folder and reused it
// whatever generator or linker script had made it.
TEST(GameShapedBuild, AChangedInputMakesTheProgramAgainAndTheSameInputsReuseIt) {
    struct Case {
        const char* input;
        fs::path (*file)(const Inputs&);
        std::string from, to;  // replaced in the file; empty `from`: `to` appended
    };
    const Case cases[] = {
        // A change the program shows: its frame counter's name in its symbols.
        {"the generator", [](const Inputs& i) { return i.sources.generator; }, "gs_frames", "gs_frame_count"},
        {"the linker script", [](const Inputs& i) { return i.sources.linker_script; }, "",
         "/* the code's place */\n"},
        {"a shared header", [](const Inputs& i) { return i.sources.include_dir / "count_delay.h"; }, "",
         "/* the count delay */\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Inputs in;
        const qel::bench::GameShapedProgram first = qel::bench::game_shaped_program(in.sources, in.programs());
        ASSERT_EQ(first.error, "");
        ASSERT_TRUE(first.made);
        const std::string first_bytes = read_text(first.elf);
        ASSERT_FALSE(first_bytes.empty());

        const qel::bench::GameShapedProgram again = qel::bench::game_shaped_program(in.sources, in.programs());
        EXPECT_FALSE(again.made) << "the same inputs reuse the program";
        EXPECT_EQ(again.elf, first.elf);

        const fs::path file = c.file(in);
        std::string text = read_text(file);
        if (c.from.empty()) {
            text += c.to;
        } else {
            const std::size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            while (text.find(c.from) != std::string::npos) text.replace(text.find(c.from), c.from.size(), c.to);
        }
        write_text(file, text);

        const qel::bench::GameShapedProgram changed = qel::bench::game_shaped_program(in.sources, in.programs());
        ASSERT_EQ(changed.error, "");
        EXPECT_TRUE(changed.made) << "a changed input makes the program again";
        EXPECT_NE(changed.elf, first.elf);
        EXPECT_FALSE(fs::exists(first.elf)) << "the stale program is gone";
        const std::string changed_bytes = read_text(changed.elf);
        if (!c.from.empty()) {
            EXPECT_EQ(first_bytes.find(c.to), std::string::npos);
            EXPECT_NE(changed_bytes.find(c.to), std::string::npos) << "the program is the changed generator's";
        }
    }
}

// A make stopped halfway (here: a generator that writes its sources and then
// fails) leaves nothing the next make takes as made, and the next make with
// working inputs makes the program.
TEST(GameShapedBuild, AFailedMakeLeavesNothingTakenAsMade) {
    Inputs in;
    const std::string generator = read_text(in.sources.generator);
    write_text(in.sources.generator, generator + "\nraise SystemExit(1)\n");
    const qel::bench::GameShapedProgram failed = qel::bench::game_shaped_program(in.sources, in.programs());
    EXPECT_NE(failed.error, "");
    EXPECT_TRUE(failed.elf.empty());
    EXPECT_FALSE(fs::exists(in.programs() / qel::bench::game_shaped_key(in.sources) / "game_shaped.elf"));

    write_text(in.sources.generator, generator);
    const qel::bench::GameShapedProgram made = qel::bench::game_shaped_program(in.sources, in.programs());
    ASSERT_EQ(made.error, "");
    EXPECT_TRUE(made.made);
    EXPECT_TRUE(fs::exists(made.elf));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(in.programs())) ++entries;
    EXPECT_EQ(entries, 1) << "the failed make's folder is gone";
}

}  // namespace
