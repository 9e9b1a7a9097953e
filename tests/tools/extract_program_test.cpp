// qel_extract_program: copies /CODE/vmunix out of a disk image byte for byte,
// and refuses a disk that has none, a truncated image or an unsafe output
// with a clear message, a failing exit code and the old output untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/import/scratch_dir.h"
#include "tests/tools/program_disk.h"

namespace qel::tools_test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own instance, so the disk image and the outputs of one test are not there for
// the next; all of them lie under work(), which is also passed to the child.
class ExtractProgram : public ::testing::Test {
protected:
    // Must exist before a test body runs, because the disk images are written straight into it.
    void SetUp() override { fs::create_directories(work()); }
    fs::path work() const { return scratch_.path() / "work"; }
    std::string file(const std::string& name) const { return (work() / name).string(); }
    testing::ChildResult extract(const std::vector<std::string>& args) const {
        return testing::run_child(QEL_EXTRACT_PROGRAM, args, work());
    }

    import_test::ScratchDir scratch_;
};

TEST_F(ExtractProgram, WritesTheProgramByteForByte) {
    write_program_disk(file("disk.img"), fixture_elf());
    const testing::ChildResult r = extract({file("disk.img"), file("out/vmunix.elf")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Compared inside EXPECT_TRUE, so a mismatch prints the note and not the bytes of both
    // programs.
    EXPECT_TRUE(read_file_bytes(file("out/vmunix.elf")) == fixture_elf()) << "a missing folder is created";
    EXPECT_NE(r.out.find(std::to_string(fixture_elf().size()) + " bytes written to"), std::string::npos) << r.out;

    // A second program replaces the first whole.
    write_program_disk(file("disk.img"), other_elf());
    ASSERT_EQ(extract({file("disk.img"), file("out/vmunix.elf")}).code, 0);
    // Whole-file equality also fails if a tail of the first program were left behind the second.
    EXPECT_TRUE(read_file_bytes(file("out/vmunix.elf")) == other_elf());
}

TEST_F(ExtractProgram, RefusesBadDisksAndKeepsTheOldOutput) {
    // Filled in by program_disk through the pointer, so that call has to come before data_offset
    // is asked where the program's data begins.
    std::uint32_t program = 0;
    const test::BuiltImage good = program_disk(fixture_elf(), true, &program);
    const std::uint64_t program_data = good.data_offset(program);
    // `write` puts the case's disk at the given path, and `reason` is a piece of the message
    // expected on stderr. Two of the lambdas capture by reference, so `good` and `program_data`
    // must outlive the table.
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> write;
        const char* reason;
    } cases[] = {
        {"no /CODE/vmunix", [](const std::string& p) { program_disk(fixture_elf(), false).write(p); },
         "file not found: /CODE/vmunix"},
        {"cut inside the program's data",
         [&](const std::string& p) {
             Bytes b = good.bytes;
             // Keeps 512 bytes of the program's data, so the read begins inside the image and runs
             // past its end.
             b.resize(program_data + 512);
             write_file_bytes(p, b);
         },
         "outside image"},
        {"cut before the file table",
         [&](const std::string& p) { write_file_bytes(p, Bytes(good.bytes.begin(), good.bytes.begin() + 1024)); },
         "disk read outside image"},
        {"not a file system", [](const std::string& p) { write_file_bytes(p, Bytes(4096, 0)); },
         "missing TRAP signature"},
        {"missing", [](const std::string&) {}, "could not open disk image"},
        {"a program that is no ELF", [](const std::string& p) { write_program_disk(p, Bytes(600, 0x11)); },
         "holds no ELF program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "missing" case writes nothing, so a disk left by the case before it would be read
        // instead. On the first pass there is no file, which remove reports by returning false,
        // not by throwing.
        fs::remove(file("disk.img"));
        c.write(file("disk.img"));
        // Written anew for each case, so one that damages the output does not fail those after it.
        write_file_bytes(file("vmunix.elf"), {'o', 'l', 'd'});
        const testing::ChildResult r = extract({file("disk.img"), file("vmunix.elf")});
        EXPECT_EQ(r.code, 1);
        // rfind from position 0 can match only at the start: it gives 0 when stderr opens with
        // this sentence and npos otherwise, even if the sentence comes later.
        EXPECT_EQ(r.err.rfind("qel_extract_program: cannot read the game program /CODE/vmunix from the disk image " +
                                  file("disk.img") + ": ",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(read_file_bytes(file("vmunix.elf")) == Bytes({'o', 'l', 'd'}));
    }
}

TEST_F(ExtractProgram, NeverWritesOverTheDiskImage) {
    write_program_disk(file("disk.img"), fixture_elf());
    const Bytes before = read_file_bytes(file("disk.img"));
    // The added "." stays in the path, so the two arguments differ as text but name one file;
    // comparing the strings alone would miss it.
    const testing::ChildResult r = extract({file("disk.img"), (work() / "." / "disk.img").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("would overwrite immutable input: disk image"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file_bytes(file("disk.img")) == before);
}

TEST_F(ExtractProgram, WrongArgumentsShowTheUsage) {
    // No disk is written here, so exit code 2, not the 1 of a missing disk, shows that the
    // arguments are checked first.
    const testing::ChildResult r = extract({file("disk.img")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage: qel_extract_program DISK OUT"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qel::tools_test
