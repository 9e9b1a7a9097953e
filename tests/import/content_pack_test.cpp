// Content data packs: a good pack's lookups, and the refusals of bad
// manifests and of entry paths that leave the pack or go through links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/import/content_pack.h"
#include "runtime/import/digest.h"
#include "tests/import/scratch_dir.h"

namespace qel::mods {
namespace {

namespace fs = std::filesystem;
using import_test::ScratchDir;
using import_test::write_bytes;

// Gives the digest as the manifest spells it. The expected hashes are computed from the fixture's
// own bytes, so changing `a` or `b` keeps the digests in the manifest lines right, but not the
// lengths written there by hand.
std::string sha_of(const std::vector<std::uint8_t>& bytes) { return qel::sha256_hex(bytes.data(), bytes.size()); }

class DataPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name matters: it becomes the pack's name when the manifest has no `name`
        // line.
        pack = scratch.path() / "HiRes";
        fs::create_directories(pack / "textures");
        write_bytes((pack / "textures" / "a.bin").string(), a);
        write_bytes((pack / "b.bin").string(), b);
    }
    // The manifest: the header, then `body`.
    void manifest(const std::string& body, const std::string& header = "QEL_DATA_PACK_1\n") {
        // Opening the stream truncates the old manifest, so one test can write many in turn. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // the next load, and binary mode keeps `\r\n` exactly as given.
        std::ofstream(pack / "manifest.qelmod", std::ios::binary) << header << body;
    }
    // Builds a valid line by default, so a test can spoil one field and leave the rest correct.
    // The 4 is the width, the 9 the format and the 5 the byte length, which must equal `a.size()`.
    std::string texture_line(const std::string& id = "7", const std::string& path = "textures/a.bin") {
        return "texture " + id + " 4 2 9 1 5 " + sha_of(a) + " " + path + "\n";
    }
    // The 3 is the byte length and must equal `b.size()`. Length and hash always describe `b`,
    // whatever path is passed.
    std::string data_line(const std::string& key = "intro.text", const std::string& path = "b.bin") {
        return "data " + key + " 3 " + sha_of(b) + " " + path + "\n";
    }
    // The error of loading the pack folder; the pack is then empty.
    std::string load_error() {
        std::string error;
        // A new object for each call, so nothing from an earlier load can affect the emptiness
        // check below.
        DataPack p;
        // This text matches no expected error, so a pack that loads by mistake fails the caller's
        // comparison.
        if (p.load(pack, error)) return "(loaded)";
        EXPECT_TRUE(p.name().empty() && p.textures().empty() && p.data_entries().empty());
        return error;
    }

    ScratchDir scratch;
    fs::path pack;
    std::vector<std::uint8_t> a{1, 2, 3, 4, 5};
    std::vector<std::uint8_t> b{'x', 'y', 'z'};
};

TEST_F(DataPackTest, LoadsEntriesAndNamesThePackAfterItsFolder) {
    // The comment and the blank line both end in `\r\n` and must be skipped. Id 0 is a valid id,
    // not a marker for "none".
    manifest("# comment\r\n\r\n" + texture_line("0") + data_line());
    DataPack p;
    // Starts non-empty to prove that a successful load clears the caller's error string.
    std::string error = "stale";
    ASSERT_TRUE(p.load(pack, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(p.name(), "HiRes");
    ASSERT_NE(p.texture(0), nullptr);
    EXPECT_EQ(p.texture(0)->width, 4u);
    EXPECT_EQ(p.texture(0)->format, 9u);
    EXPECT_EQ(p.texture(0)->bytes, a);
    EXPECT_EQ(p.data("intro.text")->bytes, b);
    // Keys are case-sensitive, and an unknown key or id gives a null pointer.
    EXPECT_EQ(p.data("Intro.text"), nullptr);
    EXPECT_EQ(p.texture(7), nullptr);

    manifest("name Crisp_1.0\n" + data_line());
    // The manifest's own path is accepted as well as the folder, and here a `name` line replaces
    // the folder name.
    ASSERT_TRUE(p.load(pack / "manifest.qelmod", error)) << error;
    EXPECT_EQ(p.name(), "Crisp_1.0");

    // A failed load of the same object leaves it empty.
    manifest("");
    EXPECT_FALSE(p.load(pack, error));
    EXPECT_EQ(p.data("intro.text"), nullptr);
}

TEST_F(DataPackTest, RefusesBadManifests) {
    const std::string sa = sha_of(a);
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"# only a comment\n", "contains no entries"},
        {"Texture 7 4 2 9 1 5 " + sa + " textures/a.bin\n", "manifest has an unknown entry at line 2"},
        {"texture 7 4 2 9 1 5 " + sa + "\n", "texture entry is incomplete at line 2"},
        {"texture 7 4 2 9 1 5 " + sa + " textures/a.bin extra\n", "texture entry has trailing fields"},
        {texture_line() + texture_line(), "contains duplicate texture id 7"},
        {texture_line("4294967296"), "has an out-of-range texture id"},
        {texture_line("99999999999999999999999"), "has an out-of-range texture id"},
        {"texture 7 0 2 9 1 5 " + sa + " textures/a.bin\n", "texture dimensions and mip count must be nonzero"},
        {"texture 7 4 2 9 1 +5 " + sa + " textures/a.bin\n", "has an invalid entry byte length"},
        {"texture 7 4 2 9 1 6 " + sa + " textures/a.bin\n", "entry has the wrong byte length"},
        {"texture 7 4 2 9 1 5 " + std::string(64, 'A') + " textures/a.bin\n", "has an invalid SHA-256"},
        {"texture 7 4 2 9 1 5 " + std::string(64, 'a') + " textures/a.bin\n", "entry SHA-256 does not match"},
        {"data bad/key 3 " + sha_of(b) + " b.bin\n", "data entry is incomplete or has an invalid key"},
        {data_line() + data_line(), "contains duplicate data key intro.text"},
        {data_line("one") + data_line("two"), "uses the same file twice"},
        {"name A\nname B\n", "manifest has an invalid name at line 3"},
        {"name A B\n", "name has trailing fields"},
    };
    for (const Case& c : cases) {
        manifest(c.body);
        EXPECT_EQ(load_error(), "data pack " + c.error) << c.body;
    }
    // The body is valid, so only the changed header can cause the refusal.
    manifest(data_line(), "QEL_DATA_PACK_2\n");
    EXPECT_EQ(load_error(), "data pack has an unknown or missing format header");
}

TEST_F(DataPackTest, KeepsEntryPathsInsideThePack) {
    fs::create_symlink(pack / "b.bin", pack / "link.bin");
    fs::create_directory_symlink(pack / "textures", pack / "linked");
    ::link((pack / "b.bin").c_str(), (pack / "hard.bin").c_str());
    // Holds the same bytes as `b.bin`, so length and hash would match and only its location can
    // get it refused.
    write_bytes((scratch.path() / "outside.bin").string(), b);
    // Paths are judged by their spelling as well as their target: `textures/../b.bin` would
    // resolve to a good file inside the pack and is still refused. In `linked/a.bin` the link is a
    // parent folder, not the last part, so each part of the path has to be checked.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"textures/../b.bin", "contains a non-canonical path"},
        {"./b.bin", "contains a non-canonical path"},
        {"textures//a.bin", "contains a non-canonical path"},
        {"../outside.bin", "contains a non-canonical path"},
        {(scratch.path() / "outside.bin").string(), "path escapes its pack directory"},
        {"C:/b.bin", "contains an invalid path"},
        {"textures\\a.bin", "contains an invalid path"},
        {"missing.bin", "path is missing or contains a symbolic link"},
        {"link.bin", "path is missing or contains a symbolic link"},
        {"linked/a.bin", "path is missing or contains a symbolic link"},
        {"textures", "entry is not a regular file"},
    };
    for (const Case& c : cases) {
        manifest(data_line("k", c.path));
        EXPECT_EQ(load_error(), "data pack " + c.error) << c.path;
    }
    // One file under two names (a hard link) is still one file.
    manifest(data_line("one", "b.bin") + data_line("two", "hard.bin"));
    // Comparing path strings would miss this, and a hard link is not a symbolic link, so reuse has
    // to be recognised by the identity of the file itself.
    EXPECT_EQ(load_error(), "data pack uses the same file twice");
}

TEST_F(DataPackTest, RefusesLinkedSelectionsAndOversizedEntries) {
    manifest(data_line());
    // The link sits beside the pack and leads to a valid one, so following it would load
    // successfully.
    fs::create_directory_symlink(pack, scratch.path() / "packlink");
    std::string error;
    DataPack p;
    EXPECT_FALSE(p.load(scratch.path() / "packlink", error));
    EXPECT_EQ(error, "data pack selected path must not be a symbolic link");
    // A path that does not exist is reported as a manifest problem, not as a link.
    EXPECT_FALSE(p.load(scratch.path() / "nowhere", error));
    EXPECT_EQ(error, "data pack manifest is not a regular file");

    // Refused before a byte is read: one past the 512 MiB limit.
    import_test::write_sparse((pack / "huge.bin").string(), kDataPackEntryLimit + 1);
    // The declared length equals the file's real size, so a length mismatch cannot be what refuses
    // it.
    manifest("data huge " + std::to_string(kDataPackEntryLimit + 1) + " " + std::string(64, '0') + " huge.bin\n");
    EXPECT_EQ(load_error(), "data pack entry exceeds the 512 MiB limit");
}

// Regression: twelve sparse files of the entry limit (a few KB on disk) took
// 6 GiB at load. The declared lengths are added up before anything is read.
TEST_F(DataPackTest, EntriesThatAddUpPastWhatAPackHoldsAreRefusedBeforeReading) {
    std::string body;
    // Each entry is exactly at the single-entry limit, which is allowed, so only the sum can fail:
    // two entries reach 1 GiB and the third goes past it. Distinct keys and files keep the
    // duplicate checks from firing first.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "sparse" + std::to_string(i) + ".bin";
        import_test::write_sparse((pack / name).string(), kDataPackEntryLimit);
        body += "data key" + std::to_string(i) + " " + std::to_string(kDataPackEntryLimit) + " " +
                std::string(64, '0') + " " + name + "\n";
    }
    manifest(body);
    EXPECT_EQ(load_error(), "data pack entries add up to more than the 1 GiB a pack may hold");

    // A FIFO in an entry's place is refused, not waited on.
    ASSERT_EQ(::mkfifo((pack / "pipe.bin").c_str(), 0600), 0);
    manifest("data piped 3 " + sha_of(b) + " pipe.bin\n");
    EXPECT_EQ(load_error(), "data pack entry is not a regular file");
}

}  // namespace
}  // namespace qel::mods
