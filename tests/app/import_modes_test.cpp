// Tests of the import modes that start the built program as a child: the
// console import of a raw image and of a CHD, rejections and what they leave
// behind, the launcher's --prepare protocol, the game-file gate after an
// import and --disk-info.
// Most runs use a build of the program held to fixture-sized release facts.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app/import/import_modes.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/importer/rom_set_check.h"
#include "tests/app/child_process.h"
#include "tests/import/import_fixture.h"
#include "tests/support/eventually.h"
#if QEL_HAVE_CHD_WRITER
#include "tests/import/chd/chd_writer.h"
#endif

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace qel::import_test;

using Result = testing::ChildResult;

// Runs `binary` with `args` in `cwd` with a small fixed environment plus `extra`.
Result run(const char* binary, const std::vector<std::string>& args, const fs::path& cwd,
           const std::map<std::string, std::string>& extra = {}) {
    return testing::run_child(binary, args, cwd, extra);
}

// Splits on line breaks, and a final break adds no empty entry, so back() is the last line
// printed. Empty text gives an empty vector, on which front() and back() are undefined; callers
// that index the result assert a minimum size first.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The error_code overload makes a folder that does not exist read as empty instead of throwing, so
// an "is empty" check covers both a folder that was not created and one that was cleaned up. The
// names are sorted because directory iteration has no fixed order and callers compare against
// literal lists.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own scratch tree with a small disk image and ROM set built from one set of
// release facts. The data folder is only named here, not created, so a test can see whether the
// program made it and what it left in it.
class ImportModes : public ::testing::Test {
protected:
    // The order matters: the program is built from the facts, and the disk image from the facts
    // and the program together.
    void SetUp() override {
        fs::create_directories(cwd_);
        fs::create_directories(in_);
        facts_ = small_release_facts();
        program_ = fixture_program(facts_);
        write_fixture_disk(disk_.string(), facts_, program_);
        write_fixture_rom_set(zip_.string());
    }

    // Runs the fixture-sized build in cwd_, which is apart from both the inputs and the data
    // folder. Entries in `extra` are added to the child's small environment for that run alone.
    Result fixture_port(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
        return run(QEL_FIXTURE_PORT_BINARY, args, cwd_, extra);
    }

    // Members are initialised in the order declared: scratch_ must come before the paths derived
    // from it, and in_ before disk_ and zip_.
    ScratchDir scratch_;
    fs::path cwd_ = scratch_.path() / "cwd";
    fs::path in_ = scratch_.path() / "in";
    fs::path data_ = scratch_.path() / "D";
    fs::path disk_ = in_ / "fx.img";
    fs::path zip_ = in_ / "fx.zip";
    ReleaseFacts facts_;
    Bytes program_;
};

TEST_F(ImportModes, RealProgramHoldsFixturesToTheReleaseSizes) {
    // The real program is never weakened for fixtures: a small disk is
    // refused by the release's own size, and nothing is left behind.
    const Result r = run(QEL_PORT_BINARY,
                         {"--import-roms", zip_.string(), "--import-disk", disk_.string(), "--import-copy",
                          "--data-dir", data_.string()},
                         cwd_);
    // Exit code 3 is what these tests expect for a rejected input; a command line without its data
    // folder gives 1 instead, as PrepareNeedsADataFolder shows.
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Import: REJECTED\nfx.img is neither a CHD nor the raw disk image (4194304 bytes; the raw "
                         "image is 3228696576 bytes)."),
              std::string::npos)
        << r.out;
    // This passes whether the data folder was not created or was created and left empty.
    EXPECT_TRUE(folder_names(data_).empty());
}

TEST_F(ImportModes, ConsoleImportThenTheGateUsesIt) {
    const Result r = fixture_port(
        {"--import-roms", zip_.string(), "--import-disk", disk_.string(), "--import-copy", "--data-dir", data_.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Guards front() and back() below, and makes sure that the progress line and the closing line
    // are two different lines.
    ASSERT_GE(lines(r.out).size(), 2u) << r.out;
    EXPECT_EQ(lines(r.out).front().rfind("Import: ", 0), 0u) << r.out;  // a progress line comes first
    // The stored files have fixed names: the source was fx.img, yet it lands as tolvank.img. The
    // word in brackets is the kind of disk source, raw_copy here and chd in the CHD tests.
    EXPECT_EQ(lines(r.out).back(), "Import: done. Disk image " + (data_ / "tolvank.img").string() +
                                       " (raw_copy), ROM set " + (data_ / "tolvank.zip").string() + ", program " +
                                       (data_ / "vmunix.elf").string());
    EXPECT_EQ(r.err, "");

    // A play start takes the imported files and holds them to the digests
    // recorded at import.
    const Result play = fixture_port({"--data-dir", data_.string()});
    // The second run gets nothing but the data folder, so whatever it reports about the game files
    // must come from what the first run stored there.
    EXPECT_EQ(play.out.rfind("Game files: imported ", 0), 0u) << play.out;
    EXPECT_NE(play.out.find(" (raw_copy) in " + data_.string() + "\n"), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("held to the digest recorded at import"), std::string::npos) << play.out;
    EXPECT_EQ(play.err.find("The game disk image"), std::string::npos) << play.err;
    EXPECT_EQ(play.code, 1);  // this build stops before the window opens
}

TEST_F(ImportModes, RejectedImportsExitThreeAndLeaveNoPartialFile) {
    const fs::path short_disk = in_ / "short.img";
    // One 512-byte sector short: 4194304 - 512 = 4193792, the size the message below must name.
    write_sparse(short_disk.string(), facts_.raw_disk_size - 512);
    const Result size = fixture_port({"--import-roms", zip_.string(), "--import-disk", short_disk.string(),
                                      "--import-copy", "--data-dir", data_.string()});
    EXPECT_EQ(size.code, 3);
    EXPECT_NE(size.out.find("Import: REJECTED\nshort.img is neither a CHD nor the raw disk image (4193792 bytes; "
                            "the raw image is 4194304 bytes)."),
              std::string::npos)
        << size.out;
    EXPECT_EQ(size.out.find("wrong-input"), std::string::npos);  // no launcher, no --prepare
    EXPECT_TRUE(folder_names(data_).empty());

    // Forty hex digits is the length of a SHA-1 in text form, so this is a well-formed digest that
    // the fixture disk does not have.
    const std::string pinned(40, 'd');
    // The disk has the right size this time, so the run gets past the size check and fails on the
    // digest. The environment variable sets the digest that the fixture build expects.
    const Result digest = fixture_port({"--import-roms", zip_.string(), "--import-disk", disk_.string(),
                                        "--import-copy", "--data-dir", data_.string()},
                                       {{"QEL_FIXTURE_RAW_SHA1", pinned}});
    EXPECT_EQ(digest.code, 3);
    EXPECT_NE(digest.out.find("Import: REJECTED\nfx.img is a wrong or damaged disk image: SHA-1 " +
                              sha1_of(read_bytes(disk_.string())) + ", expected " + pinned),
              std::string::npos)
        << digest.out;
    EXPECT_TRUE(folder_names(data_).empty());
}

TEST_F(ImportModes, TwoImportsStartedTogetherCannotTearTheImage) {
    // Both imports copy into the same folder. The one that takes the folder's
    // lock is held there (the fixture build waits on a FIFO) while the other
    // one runs to its end; then the first is let go.
    const fs::path hold = scratch_.path() / "hold";
    // The FIFO has to exist before either child starts, because whichever takes the lock will wait
    // on it.
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    const std::map<std::string, std::string> extra{{"QEL_FIXTURE_IMPORT_HOLD", hold.string()}};
    const std::vector<std::string> args{"--import-roms", zip_.string(), "--import-disk", disk_.string(),
                                        "--import-copy", "--data-dir", data_.string()};
    std::vector<testing::StartedChild> children;
    // Each child has its own working directory, so the data folder is what the two compete for.
    for (const char* name : {"cwd_a", "cwd_b"}) {
        fs::create_directories(scratch_.path() / name);
        children.push_back(testing::start_child(QEL_FIXTURE_PORT_BINARY, args, scratch_.path() / name, extra));
    }
    const fs::path held = hold.string() + ".held";
    // The holder writes its process id into this file. Waiting for a size above zero, not just for
    // the file to exist, avoids reading it between its creation and the write.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(held) && fs::file_size(held) > 0; }));
    const Bytes pid_text = read_bytes(held.string());
    const pid_t holder = std::stoi(std::string(pid_text.begin(), pid_text.end()));
    // Either child may win the lock, so the roles are settled by the process id and not by the
    // order of starting.
    testing::StartedChild& first = children[0].pid == holder ? children[0] : children[1];
    testing::StartedChild& second = children[0].pid == holder ? children[1] : children[0];

    // The refused child must be finished before the release below. The holder is still waiting on
    // the FIFO at this point, so its lock is certain to be in place while the other one runs.
    const Result refused = testing::finish_child(second);
    EXPECT_EQ(refused.code, 3) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("Import: REJECTED\nAnother import into " + data_.string() + " is running."),
              std::string::npos)
        << refused.out;
    {
        // Opening a FIFO for writing waits until a reader has it open, which the holder provides.
        // The inner scope closes the stream at its end, so the text is flushed and the reader sees
        // the end of the input before the holder is waited for.
        std::ofstream release(hold);
        release << "go";
    }
    const Result done = testing::finish_child(first);
    ASSERT_EQ(done.code, 0) << done.out << done.err;
    EXPECT_NE(done.out.find("Import: done."), std::string::npos) << done.out;

    // The image is whole, no working file or lock is left, and the import loads.
    EXPECT_EQ(sha1_of(read_bytes((data_ / "tolvank.img").string())), sha1_of(read_bytes(disk_.string())));
    // An exact list, not a search for the four names, so a leftover lock or partial file fails the
    // test too.
    EXPECT_EQ(folder_names(data_),
              (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
    import::GameData loaded;
    std::string error;
    EXPECT_TRUE(import::load(data_, loaded, &error, facts_)) << error;
}

TEST_F(ImportModes, ARandomBytesRomSetIsRefusedAndTheGoodImportKept) {
    const std::vector<std::string> good{"--import-roms", zip_.string(), "--import-disk", disk_.string(),
                                        "--import-copy", "--data-dir", data_.string()};
    ASSERT_EQ(fixture_port(good).code, 0);
    // The bytes of every file are kept, not just the names, since a refused import that rewrote a
    // file in place would leave the same list of names.
    std::map<std::string, Bytes> before;
    for (const std::string& name : folder_names(data_)) before[name] = read_bytes((data_ / name).string());

    // Members of the right sizes, with CRCs the archive agrees with, but of
    // other bytes: only the digests the first import recorded tell them apart.
    const fs::path random_zip = in_ / "random.zip";
    write_bytes(random_zip.string(), build_zip({ZipEntry("marlosio.bin", pattern(32768, 91)),
                                                ZipEntry("tolvank.bin", pattern(524288, 92))})
                                         .bytes);
    const Result r = fixture_port({"--import-roms", random_zip.string(), "--import-disk", disk_.string(),
                                   "--import-copy", "--data-dir", data_.string()});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Import: REJECTED\nmarlosio.bin in random.zip is not the marlosio.bin of the import in " +
                         data_.string()),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the earlier import is kept as it was"), std::string::npos) << r.out;

    std::map<std::string, Bytes> after;
    for (const std::string& name : folder_names(data_)) after[name] = read_bytes((data_ / name).string());
    EXPECT_TRUE(after == before) << "the good import is whole";
    const Result play = fixture_port({"--data-dir", data_.string()});
    EXPECT_EQ(play.out.rfind("Game files: imported ", 0), 0u) << play.out;

    // The same set again still imports.
    EXPECT_EQ(fixture_port(good).code, 0);
}

// Walks the launcher's exchange in one data root: a full preparation, repeats that find nothing to
// do, and calls with one input missing. With QUILLFEN set the program speaks in progress and
// wrong-input lines. The later runs depend on the first one having succeeded.
TEST_F(ImportModes, LauncherPrepareProtocol) {
    const std::map<std::string, std::string> launcher{{"QUILLFEN", "1"}};
    const Result r =
        fixture_port({"--prepare", "--data", data_.string(), "--disk", disk_.string(), "--rom-zip", zip_.string()},
                     launcher);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    // The checks below count back from the end; with fewer lines the unsigned subtraction would
    // wrap round and index far outside the vector.
    ASSERT_GE(out.size(), 4u) << r.out;
    EXPECT_EQ(out.front(), "progress 0 Checking the arcade disk and ROM set");
    EXPECT_EQ(out[1].rfind("progress ", 0), 0u) << r.out;
    // The closing lines have a fixed order: import done, castle preparer started, then "progress 1
    // Ready". With --data the files go into the "game" folder under the root, while --data-dir in
    // the console tests names the folder itself.
    EXPECT_EQ(out[out.size() - 3].rfind("Import: done. Disk image " + (data_ / "game" / "tolvank.img").string() +
                                            " (raw_copy)",
                                        0),
              0u)
        << r.out;
    // The castle preparer starts for the data root and is marked pending.
    EXPECT_EQ(out[out.size() - 2], "Import: preparing the first start's castle checkpoint in the background");
    {
        // The preparer outlives the import; it cannot boot this fixture's
        // program and ends by itself, before the folder goes away.
        std::ifstream mark(data_ / "saves" / "castle-boot.cache.pending", std::ios::binary);
        // The mark holds a key of 64 characters and a process id, separated by white space. The id
        // starts at 0, so a missing or unreadable mark fails at the assertion below and no wait is
        // tried on a made-up process.
        std::string key;
        long long pid = 0;
        mark >> key >> pid;
        EXPECT_EQ(key.size(), 64u);
        ASSERT_GT(pid, 0);
        // The preparer was started by the import and is not a child of this test, so waitpid
        // cannot be used on it. A pidfd becomes readable when its process ends, which poll can
        // wait for. A negative result, for example because the process is already gone, skips the
        // wait.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // Each poll waits up to 100 ms by itself and returns 1 once the process has ended.
            EXPECT_TRUE(test::eventually([&] { return ::poll(&p, 1, 100) == 1; }, std::chrono::milliseconds(0)))
                << "the preparer " << pid << " did not end";
            ::close(fd);
        }
    }
    EXPECT_EQ(out.back(), "progress 1 Ready");

    // Nothing more to do: with no inputs, or with the same inputs again.
    const Result built = fixture_port({"--prepare", "--data", data_.string()}, launcher);
    EXPECT_EQ(built.code, 0);
    EXPECT_EQ(built.out, "progress 1 Already built\n");
    // This run has no QUILLFEN in its environment, so the answer is a console line and not a
    // progress line.
    const Result same =
        fixture_port({"--prepare", "--data", data_.string(), "--disk", disk_.string(), "--rom-zip", zip_.string()});
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, "Import: already built in " + (data_ / "game").string() + "\n");

    // One input alone is the launcher's fault, said on the wrong-input line.
    const Result half = fixture_port({"--prepare", "--data", data_.string(), "--disk", disk_.string()}, launcher);
    // An incomplete pair is refused even though a finished import is present; only a call with
    // neither input counts as asking for what is already there.
    EXPECT_EQ(half.code, 3);
    EXPECT_EQ(half.out, "wrong-input rom-set --prepare needs --rom-zip (tolvank.zip)\nImport: REJECTED\n"
                        "--prepare needs --rom-zip (tolvank.zip)\n");
    // The same kind of mistake without the launcher: the rejection is printed, but no wrong-input
    // line comes before it.
    const Result other = fixture_port({"--prepare", "--data", data_.string(), "--rom-zip", zip_.string()});
    EXPECT_EQ(other.code, 3);
    EXPECT_EQ(other.out, "Import: REJECTED\n--prepare needs --disk (tolvank.chd or tolvank.img)\n");
}

TEST_F(ImportModes, PrepareWithoutCastleRefreshStartsNoPreparer) {
    const Result r =
        fixture_port({"--prepare", "--data", data_.string(), "--disk", disk_.string(), "--rom-zip", zip_.string()},
                     {{"QEL_NO_CASTLE_REFRESH", "1"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("castle checkpoint"), std::string::npos) << r.out;
    // With the preparer switched off and no launcher listening, neither the castle line nor
    // "progress 1 Ready" follows, so the import's own closing line is the last one.
    EXPECT_EQ(lines(r.out).back().rfind("Import: done. Disk image ", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(data_ / "saves" / "castle-boot.cache.pending"));
}

TEST_F(ImportModes, LauncherHearsWhichInputIsWrong) {
    const std::map<std::string, std::string> launcher{{"QUILLFEN", "1"}};
    const fs::path bad_zip = in_ / "bad.zip";
    // Ten zero bytes hold no ZIP signature, so the file fails as an archive before its members
    // matter.
    write_bytes(bad_zip.string(), Bytes(10, 0));
    const Result roms = fixture_port(
        {"--prepare", "--data", data_.string(), "--disk", disk_.string(), "--rom-zip", bad_zip.string()}, launcher);
    EXPECT_EQ(roms.code, 3);
    // The message is said twice, first on a line of its own for the launcher with the name of the
    // input at fault, then after "Import: REJECTED" for a person to read. The leading line break
    // in the expected text shows that other output came first.
    EXPECT_NE(roms.out.find("\nwrong-input rom-set bad.zip is not a ZIP archive.\nImport: REJECTED\nbad.zip is not a "
                            "ZIP archive.\n"),
              std::string::npos)
        << roms.out;

    // A message with line breaks is flattened on the wrong-input line only.
    const fs::path missing = in_ / "missing.img";
    const Result disk = fixture_port(
        {"--prepare", "--data", data_.string(), "--disk", missing.string(), "--rom-zip", zip_.string()}, launcher);
    EXPECT_EQ(disk.code, 3);
    // The tail comes from import::where(), the program's own function, so the expected text is not
    // a second copy that has to be kept in step.
    const std::string message = "The disk image was not found:\n" + missing.string() + import::where();
    std::string flat = message;
    for (char& c : flat)
        if (c == '\n') c = ' ';
    EXPECT_NE(disk.out.find("\nwrong-input disk " + flat + "\nImport: REJECTED\n" + message + "\n"),
              std::string::npos)
        << disk.out;
}

TEST_F(ImportModes, PrepareNeedsADataFolder) {
    const Result r = fixture_port({"--prepare"});
    // A usage error goes to stderr with code 1, unlike a rejected input, which goes to stdout with
    // code 3.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ERROR: --prepare needs --data or --data-dir\n");
}

TEST_F(ImportModes, DiskInfoListsTheProgramAndVersionFiles) {
    const Result r = fixture_port({"--disk-info", disk_.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Exactly three lines: one for the file system, then one for each of the two files listed.
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0].rfind("Kestro fsys: 4194304 bytes, ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "/CODE/vmunix 65536 bytes");
    EXPECT_EQ(out[2], "/DATA/VERSION.TXT 3 bytes");
}

#if QEL_HAVE_CHD_WRITER
// The fixture disk as a CHD of 4 KiB hunks that cycle through the hard-disk
// codecs and raw storage, written by the independent test writer.
class ChdImportMode : public ImportModes {
protected:
    void SetUp() override {
        // The base must run first, because write_chd reads the raw disk image that it writes.
        ImportModes::SetUp();
        good_ = write_chd({}, chd_);
    }

    // Packs the fixture disk into a CHD at `path`. An empty `damaged_hunk` gives a good file; a
    // number spoils the stored data of that one hunk. The returned record carries the digests that
    // the manifest is compared with.
    chd_test::ChdFile write_chd(std::optional<std::uint32_t> damaged_hunk, const fs::path& path) {
        chd_test::ChdOptions o;
        o.codecs = {chd_test::tag_lzma, chd_test::tag_zlib, chd_test::tag_huff, chd_test::tag_flac};
        o.hunks = {{chd_test::Store::lzma}, {chd_test::Store::zlib}, {chd_test::Store::huff},
                   {chd_test::Store::flac}, {chd_test::Store::raw}};
        // The geometry has to multiply out to the image size: 16 * 16 * 32 = 8192 sectors of 512
        // bytes, which is 4194304 bytes.
        o.metadata.push_back(chd_test::gddd(16, 16, 32, 512));  // 4 MiB
        o.corrupt_data_hunk = damaged_hunk;
        chd_test::ChdFile file = chd_test::build_chd(read_bytes(disk_.string()), o);
        chd_test::save_file(path, file.bytes);
        return file;
    }

    // Leaves out --import-copy, which the raw image tests pass: a CHD is decompressed into the
    // data folder without it.
    std::vector<std::string> import_args(const fs::path& chd, const fs::path& folder) const {
        return {"--import-roms", zip_.string(), "--import-disk", chd.string(), "--data-dir", folder.string()};
    }

    // Every file of a folder with its bytes and last-write time.
    struct Entry {
        Bytes bytes;
        fs::file_time_type written;
        bool operator==(const Entry&) const = default;
    };
    // The write times are kept along with the bytes so that a file rewritten with the same content
    // still counts as changed.
    static std::map<std::string, Entry> snapshot(const fs::path& folder) {
        std::map<std::string, Entry> files;
        for (const std::string& name : folder_names(folder))
            files[name] = {read_bytes((folder / name).string()), fs::last_write_time(folder / name)};
        return files;
    }

    fs::path chd_ = in_ / "fx.chd";
    chd_test::ChdFile good_;
};

TEST_F(ChdImportMode, ConsoleImportDecompressesTheChd) {
    const Result r = fixture_port(import_args(chd_, data_));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    // Without the launcher, progress and result lines alike carry the console prefix.
    for (const std::string& line : out) EXPECT_EQ(line.rfind("Import: ", 0), 0u) << line;
    EXPECT_EQ(out.back(), "Import: done. Disk image " + (data_ / "tolvank.img").string() + " (chd), ROM set " +
                              (data_ / "tolvank.zip").string() + ", program " + (data_ / "vmunix.elf").string());

    EXPECT_EQ(folder_names(data_),
              (std::vector<std::string>{"game_data.ini", "tolvank.img", "tolvank.zip", "vmunix.elf"}));
    EXPECT_TRUE(read_bytes((data_ / "tolvank.img").string()) == read_bytes(disk_.string()));
    EXPECT_TRUE(read_bytes((data_ / "vmunix.elf").string()) == program_);
    std::map<std::string, std::string> manifest = import::read_ini(data_ / "game_data.ini");
    EXPECT_EQ(manifest["disk_source"], "chd");
    EXPECT_EQ(manifest["disk_image"], (data_ / "tolvank.img").string());
    EXPECT_EQ(manifest["disk_bytes"], "4194304");
    // The raw digest is checked against two sources, the image file hashed here and the value the
    // CHD writer worked out, so a mistake in one of them shows up.
    EXPECT_EQ(manifest["disk_raw_sha1"], sha1_of(read_bytes(disk_.string())));
    EXPECT_EQ(manifest["disk_raw_sha1"], chd_test::hex(good_.raw_sha1));
    EXPECT_EQ(manifest["disk_chd_sha1"], chd_test::hex(good_.sha1));
    EXPECT_EQ(manifest["source_disk"], chd_.string());

    // A play start takes the decompressed image from the manifest.
    const Result play = fixture_port({"--data-dir", data_.string()});
    EXPECT_EQ(play.out.rfind("Game files: imported ", 0), 0u) << play.out;
    EXPECT_NE(play.out.find(" (chd) in " + data_.string() + "\n"), std::string::npos) << play.out;
}

TEST_F(ChdImportMode, DamagedHunkIsRejectedAndLeavesTheFolderAsItWas) {
    // An earlier good import, which a failed one must not touch.
    const fs::path built = scratch_.path() / "built";
    ASSERT_EQ(fixture_port(import_args(chd_, built)).code, 0);
    const std::map<std::string, Entry> before = snapshot(built);
    // Makes sure that the later comparisons are not between two empty snapshots.
    ASSERT_EQ(before.size(), 4u);

    // The state of the target folder before the damaged import: not there, holding a partial file
    // from a killed run, or holding the good import made above.
    enum class Folder { missing, stale_working_file, earlier_import };
    struct Case {
        std::uint32_t hunk;
        const char* codec;
        Folder folder;
    };
    // Hunk i is stored as the i mod 5th of lzma, zlib, huff, flac, raw; 1023
    // is the last hunk, in the last batch.
    for (const Case c : {Case{0, "lzma", Folder::missing}, Case{6, "zlib", Folder::stale_working_file},
                         Case{12, "huff", Folder::earlier_import}, Case{1023, "flac", Folder::earlier_import},
                         Case{4, "raw", Folder::missing}}) {
        SCOPED_TRACE(std::string("hunk ") + std::to_string(c.hunk) + " (" + c.codec + ")");
        const fs::path damaged = in_ / ("damaged" + std::to_string(c.hunk) + ".chd");
        write_chd(c.hunk, damaged);
        fs::path folder = scratch_.path() / ("fresh" + std::to_string(c.hunk));
        if (c.folder == Folder::stale_working_file) {
            fs::create_directories(folder);
            write_bytes((folder / "tolvank.img.partial").string(), Bytes(100, 0xEE));  // left by a killed import
        }
        // Two of the cases share this folder, so the second also starts from what the first failed
        // import left behind.
        if (c.folder == Folder::earlier_import) folder = built;

        const Result r = fixture_port(import_args(damaged, folder));
        EXPECT_EQ(r.code, 3) << r.out << r.err;
        const std::string name = damaged.filename().string();
        // The message is checked in three parts: a fixed head, a fixed tail, and between them the
        // reader's own reason, whose wording is left open.
        const std::string head = "Import: REJECTED\n" + name + " is damaged: hunk " + std::to_string(c.hunk) +
                                 " of 1024 is damaged (";
        const std::string tail = "). Get a good copy of the CHD (a CHD tool's verify command reports damaged CHDs)." +
                                 import::where() + "\n";
        const std::size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Keeps the unsigned length worked out below from wrapping, and rules out a tail that
        // overlaps the head.
        ASSERT_GE(r.out.size(), at + head.size() + tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        // The reader's reason sits on the message's first line.
        EXPECT_EQ(r.out.substr(at + head.size(), r.out.size() - tail.size() - at - head.size()).find('\n'),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("wrong-input"), std::string::npos);
        EXPECT_EQ(r.out.find("Import: done."), std::string::npos);

        if (c.folder == Folder::earlier_import) {
            EXPECT_TRUE(snapshot(folder) == before) << "the earlier import was changed";
        } else
            EXPECT_TRUE(folder_names(folder).empty()) << ::testing::PrintToString(folder_names(folder));
    }
}
#endif

TEST(ImportModeLines, ProgressLines) {
    using import::Stage;
    EXPECT_EQ(launcher_progress_line(Stage::checking_rom_set, 0, 0, "tolvank.zip"),
              "progress 0.010 Checking the ROM set: tolvank.zip\n");
    EXPECT_EQ(launcher_progress_line(Stage::checking_disk, 0, 0, ""), "progress 0.050 Checking the disk image\n");
    // Half of the bytes gives 0.425, not 0.5, because the launcher's fraction covers the whole
    // import and a stage fills only its own share of it.
    EXPECT_EQ(launcher_progress_line(Stage::copying_disk, 50, 100, "d.img"),
              "progress 0.425 Copying the disk image: d.img\n");
    // More bytes done than the total must not push the bar to its end: the fraction is 0.750 here,
    // and 1 is left for the done stage.
    EXPECT_EQ(launcher_progress_line(Stage::verifying_disk, 300, 100, "d.img"),
              "progress 0.750 Verifying the disk image: d.img\n");
    // A failure goes back to 0.000 whatever the byte counts say.
    EXPECT_EQ(launcher_progress_line(Stage::failed, 1, 2, ""), "progress 0.000 Failed\n");
    EXPECT_EQ(launcher_progress_line(Stage::done, 0, 0, "Imported"), "progress 1.000 Done: Imported\n");
    // The console rounds down to whole tens, so 59 of 100 shows as 50%. That keeps the number of
    // printed lines small when a line is printed on each change.
    EXPECT_EQ(console_progress_line(Stage::copying_disk, 59, 100, "d.img"), "Import: Copying the disk image d.img 50%\n");
    // A total of zero leaves the percentage out, so nothing is divided by it.
    EXPECT_EQ(console_progress_line(Stage::saving, 0, 0, "vmunix.elf"), "Import: Saving vmunix.elf\n");
    // The two spaces are expected: an empty item name still leaves the spaces on either side of
    // it.
    EXPECT_EQ(console_progress_line(Stage::reading_program, 5, 10, ""), "Import: Reading the game program  50%\n");
}

TEST(ImportModeLines, DataFolderFailuresAreNotTheInputsFault) {
    // The decision rests on the message text alone, in both spellings of "cannot". Failures to
    // create, write or replace point to the data folder, while "cannot open" points to an input. A
    // cancelled import is in this group because no input is to blame for it. Rewording such a
    // message means checking this function too.
    for (const char* m : {"Not enough free space in /d: ...", "cannot create /d/tolvank.img.partial",
                          "cannot write /d/vmunix.elf (is the disk full?)", "cannot replace /d/x: Permission denied",
                          "Cannot replace /d/tolvank.img. Close other programs", "Cannot create the data folder:\n/d",
                          "The import was cancelled. Nothing was changed."})
        EXPECT_TRUE(names_a_data_folder_failure(m)) << m;
    for (const char* m : {"fx.img is a wrong or damaged disk image: SHA-1 ...", "cannot open /in/fx.img",
                          "The ROM set was not found:\n/x.zip"})
        EXPECT_FALSE(names_a_data_folder_failure(m)) << m;
}

// Text written on one thread and read on another.
class SharedText final : public std::streambuf {
public:
    // Returns a copy made under the lock; a reference would be read after the lock is released,
    // while the writer may still be appending.
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    // No put area is ever set up, so written text arrives here or in overflow straight away and
    // needs no flush to become visible to the reading thread.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        // An end-of-file argument carries no character; returning anything but eof reports
        // success, as the stream buffer contract asks.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        // xsputn takes the mutex itself, and std::mutex is not recursive, so overflow must not
        // hold it here.
        xsputn(&ch, 1);
        return c;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

TEST(ImportModeLines, ProgressThreadPrintsOnChange) {
    import::Progress progress;
    // The values are filled in before the thread starts, so its first pass sees all of them.
    progress.stage = import::Stage::copying_disk;
    progress.total_bytes = 100;
    progress.done_bytes = 5;
    progress.item = "d.img";
    std::atomic<bool> stop{false};
    SharedText text;
    std::ostream out(&text);
    std::thread watcher([&] { watch_import_progress(stop, progress, false, out); });
    // Its first pass prints; the passes after it see no change.
    EXPECT_TRUE(test::eventually([&] { return !text.text().empty(); }));
    // Time for more passes over unchanged values; a watcher that printed on every pass would add
    // lines and fail the exact comparison below.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    stop = true;
    // The thread uses stop, progress and out by reference, so it has to end before they go out of
    // scope. After the join the text is final; 5 of 100 bytes rounds down to 0%.
    watcher.join();
    EXPECT_EQ(text.text(), "Import: Copying the disk image d.img 0%\n");

    std::ostringstream none;
    watch_import_progress(stop, progress, true, none);  // already stopped: returns at once
    EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace qel
