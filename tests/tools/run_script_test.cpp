// tools/run.sh in its dry run: which disk image it finds, and that it
// translates a disk's game program once: again only when the program differs
// from the one the build recorded. Nothing is installed, configured or built.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/import/digest.h"
#include "tests/app/child_process.h"
#include "tests/import/scratch_dir.h"
#include "tests/tools/program_disk.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

// Runs the real script as a child process and judges it by its output, its exit code and the files
// it leaves. googletest makes a new fixture object for each test, so each starts with its own
// scratch folder and no build records from another test.
class RunScript : public ::testing::Test {
protected:
    // Only the work folder is made, since the child is started in it. The build folder stays
    // missing until a test or the script creates it, so a first start meets a tree that was never
    // configured.
    void SetUp() override { fs::create_directories(work()); }
    fs::path work() const { return scratch_.path() / "work"; }
    fs::path build() const { return scratch_.path() / "build"; }
    // Where the script puts the program it takes from the disk. The tests only read this file or
    // check that it is absent; they never write it themselves.
    fs::path elf() const { return build() / "game_program" / "vmunix.elf"; }

    // The environment is taken by value so that the three fixed settings can be added; they
    // replace entries of the same name, while others, such as QEL_SOURCE_DIR, pass through. The
    // script's path comes first because bash takes its first word as the script to run.
    testing::ChildResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> words{QEL_RUN_SCRIPT};
        words.insert(words.end(), args.begin(), args.end());
        env["QEL_RUN_DRY"] = "1";
        env["QEL_BUILD_DIR"] = build().string();
        env["QEL_EXTRACT_TOOL"] = QEL_EXTRACT_PROGRAM;
        return testing::run_child("/bin/bash", words, work(), env);
    }

    // What a finished build leaves: the translated program's digest, the
    // record run.sh writes once the build ended well, and the program named
    // in the cache.
    void record_build_of(const Bytes& program) {
        // The program file itself is not written here; if a test needs it in place, an earlier
        // run() must have put it there.
        fs::create_directories(build() / "translated" / "qel_translated_generated");
        fs::create_directories(build() / "game_program");
        write_file_bytes((build() / "translated" / "qel_translated_generated" / "program.sha256").string(),
                         text_bytes(sha256_hex(program.data(), program.size()) + "\n"));
        // Holds the same digest as program.sha256 but stands for a later stage, the end of the
        // build. Deleting this file alone therefore imitates a build that was stopped halfway.
        write_file_bytes((build() / "game_program" / "native_built.txt").string(),
                         text_bytes(sha256_hex(program.data(), program.size()) + "\n"));
        // An empty file is enough, because in the dry run nothing is built from it.
        write_file_bytes((build() / "build.ninja").string(), {});
        write_file_bytes((build() / "CMakeCache.txt").string(),
                         text_bytes("QEL_GAME_ELF:FILEPATH=" + elf().string() + "\n"));
    }

    static Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // The added prefix and newline make the match cover the line to its end: "disk: /a" is not
    // found in "disk: /a.img". Callers must therefore give the full rest of the line; for a part
    // of it they search r.out directly.
    static bool has(const testing::ChildResult& r, const std::string& line) {
        return r.out.find("run.sh: " + line + "\n") != std::string::npos;
    }

    import_test::ScratchDir scratch_;
};

// Three starts share one build folder and depend on their order: the first places the program, the
// second finds it recorded as built, the third finds a different one on the disk.
TEST_F(RunScript, TranslatesTheDisksProgramOnce) {
    fs::create_directories(work() / "roms");
    const std::string disk = (work() / "roms" / "tolvank.img").string();
    write_program_disk(disk, fixture_elf());

    const testing::ChildResult first = run({"--window"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_TRUE(has(first, "disk: " + disk)) << first.out;
    EXPECT_TRUE(has(first, "translation: needed; program at " + elf().string())) << first.out;
    EXPECT_NE(first.out.find("run.sh: would configure: cmake -S "), std::string::npos) << first.out;
    // The newline after the path shows that the program is the last argument of the configure
    // command and that its path is complete.
    EXPECT_NE(first.out.find(" -DQEL_GAME_ELF=" + elf().string() + "\n"), std::string::npos) << first.out;
    EXPECT_TRUE(has(first, "would start: " + (build() / "runtime" / "app" / "qel_port").string() + " --window"));
    // The dry run does extract the program, and the file must match byte for byte what was put
    // into the disk image.
    EXPECT_TRUE(read_file_bytes(elf().string()) == fixture_elf());

    // The build recorded this program: the second start goes straight on.
    record_build_of(fixture_elf());
    // Read after the first start and before the second; record_build_of does not touch this file,
    // so a changed time could only come from the script writing it again.
    const fs::file_time_type placed = fs::last_write_time(elf());
    const testing::ChildResult second = run({});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_TRUE(has(second, "translation: current")) << second.out;
    EXPECT_EQ(second.out.find("would configure"), std::string::npos) << second.out;
    EXPECT_TRUE(has(second, "would build: qel_port"));
    EXPECT_EQ(fs::last_write_time(elf()), placed) << "the program file was left alone";
    EXPECT_FALSE(fs::exists(elf().string() + ".new"));

    // Another program on the disk is translated again; the cache already
    // names the program file, so no configure is needed.
    write_program_disk(disk, other_elf());
    // The new program has the same size and differs only in its last byte, so the script has to
    // compare contents to notice it.
    const testing::ChildResult third = run({});
    EXPECT_TRUE(has(third, "translation: needed; program at " + elf().string())) << third.out;
    EXPECT_EQ(third.out.find("would configure"), std::string::npos) << third.out;
    EXPECT_TRUE(read_file_bytes(elf().string()) == other_elf());
}

// A build stopped after the translation left the program's digest but not
// run.sh's record of a build that ended: the next start builds on.
TEST_F(RunScript, ABuildStoppedAfterTheTranslationIsNotTakenAsDone) {
    fs::create_directories(work() / "roms");
    write_program_disk((work() / "roms" / "tolvank.img").string(), fixture_elf());
    record_build_of(fixture_elf());
    // program.sha256 still holds the right digest, so the answer "needed" shows that this digest
    // alone does not count as a finished build.
    fs::remove(build() / "game_program" / "native_built.txt");
    const testing::ChildResult r = run({});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "translation: needed; program at " + elf().string())) << r.out;
    EXPECT_EQ(r.out.find("would configure"), std::string::npos) << "the cache names the program already\n" << r.out;
}

// A native build that failed is tried again only when what it was made of
// changed (the program, the translation's lists, the toolchain, the
// project) or when run.sh is started with --native-again, which qel_port
// never sees; meanwhile the build goes without the translation.
TEST_F(RunScript, AFailedNativeBuildIsTriedAgainOnlyWhenItsInputsChangeOrWhenAsked) {
    // A project of its own, whose files the cases change.
    const fs::path project = scratch_.path() / "project";
    // The script is pointed here through QEL_SOURCE_DIR, so the cases can edit project files
    // without touching the real source tree.
    for (const char* dir : {"translated", "tools/translate", "runtime/cpu"}) fs::create_directories(project / dir);
    auto write = [](const fs::path& p, const std::string& text) { write_file_bytes(p.string(), text_bytes(text)); };
    write(project / "translated" / "game_hook_pcs.txt", "80001000\n");
    write(project / "tools" / "translate" / "translator.cpp", "// the translator\n");
    const fs::path compiler = scratch_.path() / "c++";
    write(compiler, "#!/bin/sh\necho 'c++ (Debian 12.2.0-14) 12.2.0'\n");
    // The file must be executable for its version to be asked. The later rewrite truncates this
    // same file, so the permission stays.
    fs::permissions(compiler, fs::perms::owner_all);
    // Lies outside the project and is named only by the cache entry QEL_GAME_FORCED_STUBS, so the
    // script has to follow the cache to notice a change in it.
    const fs::path stubs = scratch_.path() / "stubs.txt";
    write(stubs, "80002000\n");
    fs::create_directories(work() / "roms");
    const std::string disk = (work() / "roms" / "tolvank.img").string();
    write_program_disk(disk, fixture_elf());
    // Writes the state a configured build leaves. The argument is the program the build was
    // configured for; an empty string means that it was configured without a translation.
    auto cache = [&](const std::string& game_elf) {
        fs::create_directories(build());
        write(build() / "build.ninja", "");
        write(build() / "CMakeCache.txt", "CMAKE_CXX_COMPILER:FILEPATH=" + compiler.string() +
                                              "\nQEL_GAME_FORCED_STUBS:STRING=" + stubs.string() +
                                              "\nQEL_GAME_ELF:FILEPATH=" + game_elf + "\n");
    };
    const std::map<std::string, std::string> env{{"QEL_SOURCE_DIR", project.string()}};
    const std::string log = (build() / "game_program" / "translate.log").string();
    // The build failed: run.sh recorded the inputs' digest its dry run names.
    auto fail_the_build = [&]() {
        // The cache has to be in place before the run, because it names the compiler and the stub
        // list that belong to the inputs.
        cache(elf().string());
        const testing::ChildResult r = run({}, env);
        const std::size_t at = r.out.find("run.sh: translation inputs: ");
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // this lambda returns a string.
        EXPECT_NE(at, std::string::npos) << r.out;
        // The searched text is 28 characters long, so the digest starts at `at + 28`; a SHA-256 in
        // hex takes 64 characters.
        const std::string inputs = r.out.substr(at + 28, 64);
        // The record is one line: the digest, a space and the log's path. Its folder exists by now
        // because the run above placed the program there; the write itself creates no folders and
        // throws if the file can't be opened.
        write(build() / "game_program" / "native_failed.txt", inputs + " " + log + "\n");
        return inputs;
    };
    const std::string failed = "translation: failed before with the same inputs (the messages are in " + log + ")";
    const std::string needed = "translation: needed; program at " + elf().string();

    fail_the_build();
    const testing::ChildResult again = run({"--window"}, env);
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(has(again, failed)) << again.out;
    // Nothing may follow the last "=", since has() expects the line to end there: the build is
    // configured with an empty program, which turns the translation off.
    EXPECT_TRUE(has(again, "would configure: cmake -S " + project.string() + " -B " + build().string() +
                               " -DQEL_GAME_ELF="))
        << again.out;
    EXPECT_TRUE(has(again, "would build: qel_port"));
    EXPECT_TRUE(has(again, "would start: " + (build() / "runtime" / "app" / "qel_port").string() + " --window"));
    // Built without the translation before: nothing to configure.
    cache("");
    EXPECT_EQ(run({}, env).out.find("would configure"), std::string::npos);

    // Each row changes one thing after a recorded failure. Arguments are given only in the row
    // that changes no input, and the digest check in the loop relies on that.
    const struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> args;
    } changes[] = {
        {"asked with --native-again", [] {}, {"--native-again", "--window"}},
        {"another program on the disk", [&] { write_program_disk(disk, other_elf()); }, {}},
        {"a list of the translation", [&] { write(project / "translated" / "game_hook_pcs.txt", "80001004\n"); }, {}},
        {"a list the build names", [&] { write(stubs, "80002004\n"); }, {}},
        {"the compiler", [&] { write(compiler, "#!/bin/sh\necho 'c++ (Debian 12.2.0-15) 12.2.0'\n"); }, {}},
        {"the project", [&] { write(project / "tools" / "translate" / "translator.cpp", "// changed\n"); }, {}},
    };
    // Changes are not undone between rows: from the second row on, the disk keeps the other
    // program. Each round therefore begins with a new failure record made from the inputs as they
    // are then.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::string inputs = fail_the_build();
        // Confirms that the script holds back before the change, so that the "needed" below can
        // only be due to the change.
        ASSERT_TRUE(has(run({}, env), failed));
        c.make();
        const testing::ChildResult r = run(c.args, env);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(has(r, needed)) << r.out;
        // With arguments (the --native-again row) the same digest must be printed again, so the
        // retry came from the request alone. In the other rows the old digest must be gone.
        EXPECT_EQ(has(r, "translation inputs: " + inputs), c.args.size() > 0)
            << c.what << (c.args.empty() ? " is among the inputs" : " changes no input");
        const std::size_t start = r.out.find("run.sh: would start: ");
        ASSERT_NE(start, std::string::npos) << r.out;
        // Only the start line is cut out, up to its newline, so the check concerns the command for
        // qel_port and not other output that may mention the option.
        EXPECT_EQ(r.out.substr(start, r.out.find('\n', start) - start).find("--native-again"), std::string::npos)
            << "--native-again is run.sh's own\n"
            << r.out;
    }
}

// All four disks exist during every row, so each row shows which place wins and not merely which
// one is present.
TEST_F(RunScript, FindsTheDiskWhereQelPortLooks) {
    // Each place holds its own disk; the earlier rows win over the later ones.
    const fs::path named = scratch_.path() / "named.img";
    const fs::path data = scratch_.path() / "data";
    const fs::path own_image = scratch_.path() / "own.img";
    // The row for roms/ points XDG_DATA_HOME at a folder that holds nothing; otherwise this image
    // would be found first.
    const fs::path xdg_image = work() / "xdg" / "TolvaneAK" / "data" / "tolvank.img";
    const fs::path roms_image = work() / "roms" / "tolvank.img";
    for (const fs::path& p : {named, own_image, xdg_image, roms_image}) {
        fs::create_directories(p.parent_path());
        // The same program is in every image, so the path in the script's output is the only thing
        // that tells them apart.
        write_program_disk(p.string(), fixture_elf());
    }
    fs::create_directories(data / "game");
    // The import refers to its disk by path: own.img lies outside the data folder and is found
    // only by reading disk_image from this file.
    write_file_bytes((data / "game" / "game_data.ini").string(),
                     text_bytes("format=1\ndisk_image=" + own_image.string() + "\n"));
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        // Empty means that no disk may be reported. In the last row the per-user and roms/ images
        // exist, yet neither may replace the missing disk that was named.
        std::string disk;
    } cases[] = {
        {"--disk", {"--data", data.string(), "--disk", named.string()}, {}, named.string()},
        {"the import of --data", {"--data", data.string()}, {}, own_image.string()},
        {"the import of --data=", {"--data=" + data.string()}, {}, own_image.string()},
        {"the import of QEL_DATA_ROOT", {}, {{"QEL_DATA_ROOT", data.string()}}, own_image.string()},
        {"the per-user import", {}, {}, xdg_image.string()},
        {"roms/ of the current folder", {}, {{"XDG_DATA_HOME", (work() / "elsewhere").string()}},
         roms_image.string()},
        {"a named disk that is missing", {"--disk", (work() / "none.img").string()}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ChildResult r = run(c.args, c.env);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(has(r, c.disk.empty() ? "disk: none" : "disk: " + c.disk)) << r.out;
    }
}

// The image is 4096 zero bytes: it exists, so it is found, but no program can be read from it. The
// script must still exit with 0 and go on to build.
TEST_F(RunScript, AnUnreadableDiskStartsWithoutTranslating) {
    fs::create_directories(work() / "roms");
    write_file_bytes((work() / "roms" / "tolvank.img").string(), Bytes(4096, 0));
    const testing::ChildResult r = run({});
    EXPECT_EQ(r.code, 0) << r.err;
    // Searched without has(), because the tool's message may go on after this text.
    EXPECT_NE(r.out.find("run.sh: qel_extract_program: cannot read the game program /CODE/vmunix"), std::string::npos)
        << r.out;
    EXPECT_TRUE(has(r, "the game program is not translated; qel_port checks the disk itself")) << r.out;
    EXPECT_TRUE(has(r, "would build: qel_port"));
    // A failed extraction must not leave a file under the program's name.
    EXPECT_FALSE(fs::exists(elf()));
}

// A readable disk lies in roms/, so "disk: none" shows that --help skips the search and not that
// there was nothing to find.
TEST_F(RunScript, HelpNeedsNoTranslation) {
    fs::create_directories(work() / "roms");
    write_program_disk((work() / "roms" / "tolvank.img").string(), fixture_elf());
    const testing::ChildResult r = run({"--help"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r, "disk: none")) << r.out;
    EXPECT_FALSE(fs::exists(elf()));
}

// The build takes CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else every
// core; a value that is no count of jobs stops the script before anything runs.
TEST_F(RunScript, BuildJobsFollowTheParallelLevel) {
    // For code 0 the line is the opening of standard output; for code 1 it is the whole of
    // standard error.
    struct Case {
        std::string level;
        int code;
        std::string line;
    };
    // An empty variable counts as an unset one, so the first two rows expect the same line. "0" is
    // refused although it is a number, because counts start at 1.
    const Case cases[] = {
        {testing::kUnset, 0, "run.sh: build jobs: every core\n"},
        {"", 0, "run.sh: build jobs: every core\n"},
        {"3", 0, "run.sh: build jobs: 3\n"},
        {"12", 0, "run.sh: build jobs: 12\n"},
        {"0", 1, "run.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number of build jobs from 1 up, not \"0\"\n"},
        {"two", 1, "run.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number of build jobs from 1 up, not \"two\"\n"},
        {"-j4", 1, "run.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a whole number of build jobs from 1 up, not \"-j4\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // With --help no disk is searched or program extracted, so the rows differ only in the job
        // count.
        const testing::ChildResult r = run({"--help"}, {{"CMAKE_BUILD_PARALLEL_LEVEL", c.level}});
        EXPECT_EQ(r.code, c.code);
        if (c.code == 0) {
            // rfind with position 0 can match only at the very start, so the job count has to be
            // the first thing printed.
            EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.err, c.line);
            // Nothing on standard output means that the value was refused before the script
            // reported any other step.
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
}  // namespace qel::tools_test
