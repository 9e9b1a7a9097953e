// The option-preview manifest: its text both ways, the durable save and the
// load, and the clean-up of other versions' pictures and leftover saves.
#include "runtime/scene_source/previews/preview_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

// Shared fixture with all three kinds of entry and both header fields filled. The keys are given
// out of order on purpose: motion_blur stands before gpu_fx here but after it in the expected
// text, so the layout test would notice entries written in insertion order. The key scene:ice
// holds a colon, which must pass through unchanged because only tabs separate the fields.
Manifest sample() {
    Manifest m;
    m.version = "bda2faa7";
    m.complete = true;
    m.skipped = {{"motion_blur", "Seen only in motion"}, {"gpu_fx", "Seen only in motion"}};
    m.no_change = {{"sky_quality", "0.0000% of pixels changed"}};
    m.failed = {{"scene:ice", "capture stopped (exit 3)"}, {"water_quality", "not captured"}};
    return m;
}

TEST(PreviewManifestText, LaysOutTheLinesInKindAndKeyOrder) {
    EXPECT_EQ(format_manifest(sample()),
              "# Option preview thumbnails made on this PC from the player's own game (docs/option_previews.md). "
              "Safe to delete.\n"
              "version=bda2faa7\n"
              "complete=1\n"
              "skipped\tgpu_fx\tSeen only in motion\n"
              "skipped\tmotion_blur\tSeen only in motion\n"
              "no_change\tsky_quality\t0.0000% of pixels changed\n"
              "failed\tscene:ice\tcapture stopped (exit 3)\n"
              "failed\twater_quality\tnot captured\n");
    // The version sits right before the extension; remove_stale's test below relies on names of
    // this form to tell current pictures from old ones.
    EXPECT_EQ(thumb_name("gore", "extreme", "bda2faa7"), "gore.extreme.bda2faa7.png");
}

// The expected strings are fixed, so a change to anything that goes into the hash fails here. An
// empty build name still gets a full version of its own.
TEST(PreviewManifestText, CacheVersionHashesTheBuildWithTheRecipeVersion) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "bda2faa7"}, {"", "3d768435"}, {"dev", "8bcffd7c"}, {"qel_port 1.4.2", "df6ef29c"}};
    for (const auto& [build, version] : cases) EXPECT_EQ(cache_version(build), version) << build;
}

TEST(PreviewManifestText, ReadsBackWhatItWritesAlsoWithCrLf) {
    const std::string text = format_manifest(sample());
    Manifest m;
    m.version = "stale";  // reset by the reader
    ASSERT_TRUE(parse_manifest(text, m));
    EXPECT_EQ(m, sample());
    std::string crlf;
    // Turns each newline into CR LF. The comparison with sample() then holds only if the reader
    // drops the CR: a reason ending in a stray CR would not be equal, and "1" followed by CR would
    // not count as complete.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Manifest n;
    ASSERT_TRUE(parse_manifest(crlf, n));
    EXPECT_EQ(n, sample());
}

// The return value tells only whether a version line was found. Entries are filled in either way,
// as the first case shows: it returns false and still yields k=v, so a caller has to look at the
// result before using the manifest.
TEST(PreviewManifestText, LineCases) {
    struct Case {
        const char* text;
        bool has_version;
        bool complete;
        std::map<std::string, std::string> skipped;
    };
    const Case cases[] = {
        {"skipped\tk\tv\n", false, false, {{"k", "v"}}},                      // entries without a version
        {"version=a\ncomplete=true\n", true, false, {}},                       // only a lone 1 is complete
        {"version=a\ncomplete=1\ncomplete=0\nversion=b\n", true, false, {}},   // the last one counts
        {"version=a\nskipped\tk\n", true, false, {}},                          // one tab: ignored
        {"version=a\nskipped\tk\t\n", true, false, {{"k", ""}}},               // empty reason
        {"version=a\nskipped\tk\tx\ty\nskipped\tk\tz\ty", true, false, {{"k", "z\ty"}}},  // later wins, tabs kept
        {"version=a\nshown\tk\tv\n# skipped\tc\tv\n\n", true, false, {}},      // unknown kind, comment, empty
        {"", false, false, {}},
    };
    for (const Case& c : cases) {
        Manifest m;
        EXPECT_EQ(parse_manifest(c.text, m), c.has_version) << c.text;
        EXPECT_EQ(m.complete, c.complete) << c.text;
        EXPECT_EQ(m.skipped, c.skipped) << c.text;
    }
}

class PreviewCache : public ::testing::Test {
protected:
    // Removes the folder but does not create it: the tests below start from a cache that does not
    // exist yet. The process id in the name keeps test processes running at the same time apart.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_preview_manifest_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Creates no folders, and a stream that cannot open its file fails silently, so the parent
    // folder must exist before the call.
    void touch(const std::string& name) { std::ofstream(dir_ / name, std::ios::binary) << "x"; }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir_;
};

TEST_F(PreviewCache, SavesIntoANewFolderAndLoadsTheSame) {
    Manifest m;
    EXPECT_FALSE(load_manifest(dir_.string(), m));  // a new cache has none
    ASSERT_TRUE(save_manifest(dir_.string(), sample()));
    EXPECT_EQ(read(kManifestName), format_manifest(sample()));
    EXPECT_FALSE(fs::exists(dir_ / "manifest.txt.tmp"));
    // Cleared so that the true expected below can come only from the loaded file.
    m.complete = false;
    ASSERT_TRUE(load_manifest(dir_.string(), m));
    EXPECT_EQ(m, sample());
}

TEST_F(PreviewCache, AFailedSaveKeepsTheOldManifest) {
    ASSERT_TRUE(save_manifest(dir_.string(), sample()));
    // A folder where the save's temporary file would go makes the write fail.
    fs::create_directories(dir_ / "manifest.txt.tmp" / "inside");
    Manifest other;
    // A version unlike sample()'s, so a save that got through despite the blocked temporary file
    // would show in the load below.
    other.version = "3d768435";
    EXPECT_FALSE(save_manifest(dir_.string(), other));
    Manifest m;
    ASSERT_TRUE(load_manifest(dir_.string(), m));
    EXPECT_EQ(m, sample());
}

// Of the ten files touched in the top folder five go: the 3d768435 picture, x.png, bda2faa7.png,
// manifest.txt.tmp and a.tmp. The bare bda2faa7.png goes because no option and value stand before
// the version; a file called just .tmp stays, being a name without an extension to
// std::filesystem.
TEST_F(PreviewCache, RemovesOnlyOtherVersionsPicturesAndLeftoverSaves) {
    EXPECT_EQ(remove_stale(dir_.string(), "bda2faa7"), 0);  // no folder yet
    fs::create_directories(dir_ / "work");
    touch("work/old.3d768435.png");  // not looked into
    for (const char* name : {"gore.extreme.bda2faa7.png", "manifest.txt", "gore.extreme.3d768435.png",
                             "manifest.txt.tmp", "a.tmp", ".tmp", "x.png", "shot.bda2faa7.PNG", "notes.txt",
                             "bda2faa7.png"})
        touch(name);
    EXPECT_EQ(remove_stale(dir_.string(), "bda2faa7"), 5);
    std::set<std::string> left;
    // Lists the top folder only, so work appears as a single name and the old picture inside it
    // needs its own check below.
    for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"gore.extreme.bda2faa7.png", "manifest.txt", "work", ".tmp",
                                           "shot.bda2faa7.PNG", "notes.txt"}));
    EXPECT_TRUE(fs::exists(dir_ / "work/old.3d768435.png"));
}

}  // namespace
}  // namespace qel::previews
